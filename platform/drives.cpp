// The drive table and the resolution of DOS paths to host paths.
#include "platform/drives.h"

#include "platform/ascii.h"
#include "platform/dos_error.h"
#include "platform/host_calls.h"
#include "platform/runtime.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The root directory of each drive A..Z as mapped (absolute, without a trailing '/'), or
// empty when the letter is not mapped. Whether the directory exists is asked at each use,
// so that a "diskette" directory can come and go during a run.
std::string driveRoots[26];
bool driveTableLoaded = false;

void EnsureDriveTable() {
    if (!driveTableLoaded) LoadDriveTable();
}

int DriveIndex(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

std::string UpperName(std::string_view name) {
    std::string out(name);
    for (char& ch : out) ch = UpperAscii(ch);
    return out;
}

std::string AbsoluteRoot(const std::string& dir) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(dir, ec);
    if (ec) return {};
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The canonical form of a host path (symbolic links resolved as far as the path exists).
std::string CanonicalHost(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec) return {};
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The rest of path below root ("" for root itself), or false when root does not hold it.
bool PathBelow(const std::string& root, const std::string& path, std::string& rest) {
    if (root == "/") {
        rest = path.size() > 1 ? path.substr(1) : "";
        return !path.empty() && path[0] == '/';
    }
    if (path.compare(0, root.size(), root) != 0) return false;
    if (path.size() == root.size()) {
        rest.clear();
        return true;
    }
    if (path[root.size()] != '/') return false;
    rest = path.substr(root.size() + 1);
    return true;
}

// The ready drive whose root holds the canonical host path (the longest root wins), with
// its canonical root; 0 when none does.
char DriveHolding(const std::string& canonicalPath, std::string& canonicalRoot) {
    char best = 0;
    std::string rest;
    for (int i = 0; i < 26; ++i) {
        std::string root = DriveRoot(char('A' + i));
        if (root.empty()) continue;
        std::string canon = CanonicalHost(root);
        if (canon.empty() || !PathBelow(canon, canonicalPath, rest)) continue;
        if (best == 0 || canon.size() > canonicalRoot.size()) {
            best = char('A' + i);
            canonicalRoot = canon;
        }
    }
    return best;
}

std::string CurrentHostDir() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

void SplitComponents(std::string_view text, std::vector<std::string>& parts) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            // ".." stops at the floor of the path (a drive's root): it never climbs out.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
}

// The host spelling of component name in dir: the name itself when it exists, else the
// first entry (in byte order) that equals it as DOS compares names. 0 with the name found;
// for the last component of a path a missing name is taken in upper case; 3 otherwise.
int MatchComponent(const std::string& dir, const std::string& name, bool last, std::string& found) {
    struct stat st {};
    if (lstat(JoinHost(dir, name).c_str(), &st) == 0) {
        found = name;
        return DosOk;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) return DosPathNotFound;
    found.clear();
    while (dirent* e = readdir(d)) {
        std::string_view entry = e->d_name;
        if (SameDosName(entry, name) && (found.empty() || entry < found)) found = entry;
    }
    closedir(d);
    if (!found.empty()) return DosOk;
    if (!last) return DosPathNotFound;
    found = UpperName(name);
    return DosOk;
}

} // namespace

void LoadDriveTable() {
    driveTableLoaded = true;
    for (int i = 0; i < 26; ++i) {
        std::string var = std::string("KORA_DRIVE_") + char('A' + i);
        const char* value = std::getenv(var.c_str());
        // An empty value unmaps the letter, the home default of C: included.
        if (!value && i == 'C' - 'A') value = std::getenv("HOME");
        driveRoots[i] = value && *value ? AbsoluteRoot(value) : std::string();
    }
}

void ResetDrives() {
    for (std::string& root : driveRoots) root.clear();
    driveTableLoaded = false;
}

std::string DriveRoot(char letter) {
    EnsureDriveTable();
    int i = DriveIndex(letter);
    if (i < 0 || driveRoots[i].empty() || !IsDirectory(driveRoots[i])) return {};
    return driveRoots[i];
}

bool DriveReady(char letter) {
    return !DriveRoot(letter).empty();
}

void MapDrive(char letter, const std::string& hostDir) {
    EnsureDriveTable();
    int i = DriveIndex(letter);
    if (i >= 0) driveRoots[i] = hostDir.empty() ? std::string() : AbsoluteRoot(hostDir);
}

std::string DosPathOfHost(const std::string& hostPath) {
    std::string canon = CanonicalHost(hostPath);
    if (canon.empty()) return {};
    std::string root, rest;
    char letter = DriveHolding(canon, root);
    if (!letter || !PathBelow(root, canon, rest)) return {};
    std::string out = std::string(1, letter) + ":\\";
    for (char ch : rest) out += ch == '/' ? '\\' : UpperAscii(ch);
    return out;
}

int ResolveDosPath(std::string_view dosPath, std::string& hostPath) {
    hostPath.clear();
    // DOS takes a path as a NUL-terminated text: nothing after a NUL is part of it.
    dosPath = dosPath.substr(0, dosPath.find('\0'));
    if (dosPath.empty()) return DosPathNotFound;
    if (dosPath[0] == '/') {
        hostPath = dosPath;
        return DosOk;
    }

    // The path is resolved as floor + parts: floor is a host directory that ".." never
    // climbs above, parts the components below it.
    std::string floor;
    std::vector<std::string> parts;
    std::string_view rest = dosPath;
    if (rest.size() >= 2 && rest[1] == ':' && DriveIndex(rest[0]) >= 0) {
        // "C:NAME" and "C:\NAME" both start at the drive's root: a drive has no current
        // directory of its own here.
        floor = DriveRoot(rest[0]);
        rest.remove_prefix(2);
    } else {
        std::string cwd = CurrentHostDir();
        if (cwd.empty()) return DosPathNotFound;
        std::string canonicalRoot;
        char current = DriveHolding(CanonicalHost(cwd), canonicalRoot);
        if (rest[0] == '\\') {
            // The root of the current drive: the drive that holds the current directory.
            floor = DriveRoot(current ? current : 'C');
        } else if (current) {
            floor = canonicalRoot;
            std::string below;
            PathBelow(canonicalRoot, CanonicalHost(cwd), below);
            SplitComponents(below, parts);
        } else {
            floor.assign(1, '/');
            SplitComponents(cwd, parts);
        }
    }
    if (floor.empty()) {
        RaiseDriveNotReady();
        return DosDriveNotReady;
    }
    SplitComponents(rest, parts);

    std::string path = floor;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string found;
        if (int err = MatchComponent(path, parts[i], i + 1 == parts.size(), found)) return err;
        path = JoinHost(path, found);
    }
    hostPath = path;
    return DosOk;
}

bool SameDosName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

std::string CurrentHostDirectory() {
    return CurrentHostDir();
}

std::string AbsoluteHostPath(const std::string& path) {
    return path.empty() ? std::string() : AbsoluteRoot(path);
}

bool IsHostDirectory(const std::string& path) {
    return IsDirectory(path);
}

bool SameHostDirectory(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string ProgramHostPath() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}
