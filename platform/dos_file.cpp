// The DOS file services over host files: a handle table like a DOS process's, DOS paths,
// DOS error numbers, find first/next and the replace-whole-file helper.
#include "platform/dos_file.h"

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/file_call_record.h"
#include "platform/file_map.h"
#include "platform/host_name.h"
#include "platform/power_loss.h"
#include "platform/runtime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Handles 0-4 are the standard devices in DOS; files get 5 and up, the lowest free first,
// and at most HandleSlots files are open at once (DOS's FILES limit), then error 4.
constexpr int FirstHandle = 5;
constexpr int HandleSlots = 20;

// The file pointer of one open of a file. DOS keeps one per open, shared by the handles
// duplicated from it. It is kept here rather than in the host descriptor, and transfers go
// through pread and pwrite at it, so that a seek costs no host call: the engine seeks
// before every page it reads or writes.
struct FilePointer {
    int64_t pos = 0;
    int users = 0; // handles that share it; 0: the entry is free
};
FilePointer filePointers[HandleSlots];

struct OpenFile {
    int fd = -1; // -1: the slot is free
    uint8_t access = AccessRead;
    int pointer = -1; // its entry in filePointers
    std::string host; // the host path it was opened by: its directory is synced by a commit
    FileMap map;      // empty unless DosMapFile asked for it and the host could map the file
};
OpenFile openFiles[HandleSlots];

OpenFile* FindOpenFile(DosHandle h) {
    if (h < FirstHandle || h >= FirstHandle + HandleSlots) return nullptr;
    OpenFile* f = &openFiles[h - FirstHandle];
    return f->fd >= 0 ? f : nullptr;
}

int FreeSlot() {
    for (int i = 0; i < HandleSlots; ++i)
        if (openFiles[i].fd < 0) return i;
    return -1;
}

// Fills a free slot; sharedPointer is the file pointer of the handle it duplicates, or -1
// for a new open, which starts at 0. There are as many pointers as slots, so one is free.
DosHandle TakeSlot(int slot, int fd, uint8_t access, const std::string& host,
                   int sharedPointer = -1) {
    int p = sharedPointer;
    if (p < 0) {
        for (p = 0; filePointers[p].users > 0; ++p) {
        }
        filePointers[p].pos = 0;
    }
    ++filePointers[p].users;
    openFiles[slot].fd = fd;
    openFiles[slot].access = access;
    openFiles[slot].pointer = p;
    openFiles[slot].host = host;
    return DosHandle(FirstHandle + slot);
}

// Frees a slot and gives back its share of the file pointer; returns the host descriptor.
int ReleaseSlot(OpenFile* f) {
    UnmapHostFile(f->map);
    int fd = f->fd;
    if (f->pointer >= 0) --filePointers[f->pointer].users;
    *f = OpenFile{};
    return fd;
}

// The DOS error of a failed host call. A medium that is missing is a drive that is not
// ready: it takes the critical-error path and gives 152, as a DOS drive without diskette.
int HostError(int err) {
    int dos = DosErrorFromErrno(err);
    if (dos != DosDriveNotReadyDos) return dos;
    RaiseDriveNotReady();
    return DosDriveNotReady;
}

std::string BaseName(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

std::string DirName(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// DOS attributes of a host entry. Host names starting with a dot are hidden, so that a
// search for normal files passes over them; anything but files and directories (devices,
// pipes, sockets) counts as a system file.
uint8_t AttributesOf(const std::string& name, const struct stat& st) {
    uint8_t attr;
    if (S_ISDIR(st.st_mode))
        attr = AttrDirectory;
    else if (S_ISREG(st.st_mode))
        attr = AttrArchive | ((st.st_mode & S_IWUSR) ? 0 : AttrReadOnly);
    else
        attr = AttrSystem;
    if (!name.empty() && name[0] == '.') attr |= AttrHidden;
    return attr;
}

uint32_t Size32(off_t size) {
    return size > off_t(UINT32_MAX) ? UINT32_MAX : uint32_t(size);
}

// The drive a DOS path lies on: its letter, or the drive holding the host path or the
// current directory; 0 when no drive holds it.
char DriveOfPath(std::string_view dosPath, const std::string& hostPath) {
    if (dosPath.size() >= 2 && dosPath[1] == ':') {
        char letter = dosPath[0];
        return UpperAscii(letter);
    }
    std::string dos = DosPathOfHost(hostPath);
    return dos.empty() ? 0 : dos[0];
}

// Closes a host descriptor; an interrupted close has released it all the same.
int CloseHost(int fd) {
    if (close(fd) == 0 || errno == EINTR) return DosOk;
    return HostError(errno);
}

// Makes what was written through a host descriptor (a file's data, a directory's entries)
// durable. A descriptor that cannot be synced (a device, a pipe) holds nothing to lose.
int SyncHost(int fd) {
    if (fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return DosOk;
    return HostError(errno);
}

// Syncs the directory that holds a host path, so that an entry created, renamed or
// removed there survives a power loss.
int SyncDirectoryOf(const std::string& hostPath) {
    int dirFd = open(DirName(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return DosPathNotFound;
        return HostError(errno);
    }
    int err = SyncHost(dirFd);
    close(dirFd);
    return err;
}

// Fills f with the next pending entry that can still be read; 18 when none is left.
int TakeNextFound(DosFindData& f) {
    while (!f.pending.empty()) {
        std::string name = std::move(f.pending.back());
        f.pending.pop_back();
        struct stat st {};
        if (stat((f.hostDir + "/" + name).c_str(), &st) != 0) continue; // gone meanwhile
        f.name = name;
        f.attr = AttributesOf(name, st);
        f.stamp = DosStampFromHostTime(int64_t(st.st_mtime));
        f.size = S_ISREG(st.st_mode) ? Size32(st.st_size) : 0;
        return DosOk;
    }
    f.name.clear();
    return DosNoMoreFiles;
}

bool MatchWildcardPart(std::string_view pattern, std::string_view part) {
    size_t j = 0;
    for (char p : pattern) {
        if (p == '*') return true; // fills the rest of the part
        if (j < part.size()) {
            if (p != '?' && UpperAscii(p) != UpperAscii(part[j])) return false;
            ++j;
        } else if (p != '?') {
            return false; // a '?' past the end of the part matches the blank padding
        }
    }
    return j == part.size();
}

// Name and extension of a name: split at its last dot; no dot, no extension.
void SplitExtension(std::string_view name, std::string_view& base, std::string_view& ext) {
    size_t dot = name.rfind('.');
    base = dot == std::string_view::npos ? name : name.substr(0, dot);
    ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// The temporary files of the replaces begun and not yet committed or abandoned, so that
// every way out of the program removes them (RemoveOpenTemporaries). Fixed arrays, because
// the exit path of a terminating signal walks the table: no heap, no locks. An entry is
// marked used only once its path is complete, and freed only once its file is gone or
// renamed, so that a signal arriving in between removes the file or finds nothing there.
constexpr int MaxOpenTemporaries = 32;
struct OpenTemporary {
    volatile sig_atomic_t used = 0;
    pid_t owner = 0; // a forked child's exit leaves its parent's temporaries alone
    char path[PATH_MAX] = {};
};
OpenTemporary openTemporaries[MaxOpenTemporaries];
bool temporariesRemovedAtExit = false;

int FreeTemporarySlot() {
    for (int i = 0; i < MaxOpenTemporaries; ++i)
        if (!openTemporaries[i].used) return i;
    return -1;
}

void NoteTemporary(int slot, const std::string& hostPath) {
    OpenTemporary& t = openTemporaries[slot];
    std::memcpy(t.path, hostPath.c_str(), hostPath.size() + 1);
    t.owner = getpid();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t.used = 1;
    // A return from main: the table's own exit function (std::exit runs it for the
    // run-time error exit and ExitProgram as well, after they removed the files).
    if (!temporariesRemovedAtExit) {
        std::atexit(RemoveOpenTemporaries);
        temporariesRemovedAtExit = true;
    }
}

void ForgetTemporary(const std::string& hostPath) {
    for (OpenTemporary& t : openTemporaries)
        if (t.used && hostPath == t.path) t.used = 0;
}

bool IsOpenTemporary(const std::string& hostPath) {
    for (const OpenTemporary& t : openTemporaries)
        if (t.used && t.owner == getpid() && hostPath == t.path) return true;
    return false;
}

// Removes the temporary file of a replace and forgets the replace; the target stays.
void DropReplace(ReplaceFile& r) {
    if (OpenFile* f = FindOpenFile(r.h)) {
        close(ReleaseSlot(f));
    }
    if (!r.tempHost.empty()) {
        unlink(r.tempHost.c_str());
        ForgetTemporary(r.tempHost);
    }
    r = ReplaceFile{};
}

uint32_t replaceSequence = 0;

// The file that a write through a host path reaches (the link policy of dos_file.h): an
// existing file by its real path, a link that dangles by the path it leads to, which a
// write creates; any other path as it is.
std::string FollowLinks(const std::string& hostPath) {
    char real[PATH_MAX];
    if (realpath(hostPath.c_str(), real)) return real;
    std::string path = hostPath;
    // The host's own limit on links followed in one lookup; a loop ends here, at a link
    // whose stat then fails.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char link[PATH_MAX];
        ssize_t n = readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || size_t(n) == sizeof link) break;
        std::string to(link, size_t(n));
        path = to[0] == '/' ? to : DirName(path) + "/" + to;
    }
    // The file does not exist: its directory by its real path, as the host would reach it.
    if (!realpath(DirName(path).c_str(), real)) return path;
    std::string dir = real;
    return dir == "/" ? "/" + BaseName(path) : dir + "/" + BaseName(path);
}

// The owner named by a temporary, "<anything>.~<host>-<pid>-<n>" (the host as
// HostNameInFileNames gives it): its host and process id, or pid 0 when the name is not one.
struct TemporaryOwner {
    std::string host;
    pid_t pid = 0;
};

TemporaryOwner TemporaryOwnerOf(const std::string& name) {
    size_t mark = name.rfind(".~");
    if (mark == std::string::npos) return {};
    size_t lastDash = name.rfind('-');
    if (lastDash == std::string::npos || lastDash <= mark + 2) return {};
    size_t pidDash = name.rfind('-', lastDash - 1);
    if (pidDash == std::string::npos || pidDash <= mark + 2) return {};
    auto digits = [&](size_t from, size_t to) {
        if (to <= from || to - from > 9) return false;
        for (size_t i = from; i < to; ++i)
            if (name[i] < '0' || name[i] > '9') return false;
        return true;
    };
    if (!digits(pidDash + 1, lastDash) || !digits(lastDash + 1, name.size())) return {};
    TemporaryOwner owner;
    owner.host = name.substr(mark + 2, pidDash - mark - 2);
    for (char ch : owner.host) {
        bool safe = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
        if (!safe) return {};
    }
    owner.pid = pid_t(std::strtol(name.c_str() + pidDash + 1, nullptr, 10));
    return owner;
}

// The name of a temporary of this process beside target.
std::string TemporaryName(const std::string& target, uint32_t sequence) {
    return target + ".~" + HostNameInFileNames() + "-" + std::to_string(getpid()) + "-" +
           std::to_string(sequence);
}

// Removes the temporaries in one host directory that a process of this host left and that
// no longer runs. Those of running processes, and every one of another host (whose
// processes cannot be asked here), stay.
void RemoveStaleTemporariesIn(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    pid_t self = getpid();
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        TemporaryOwner owner = TemporaryOwnerOf(name);
        if (owner.pid <= 0 || owner.host != HostNameInFileNames()) continue;
        std::string host = dir == "/" ? "/" + name : dir + "/" + name;
        // A temporary of this process that is not open was left by an earlier process
        // that had the same id.
        bool keep =
            owner.pid == self ? IsOpenTemporary(host) : (kill(owner.pid, 0) == 0 || errno != ESRCH);
        if (keep) continue;
        struct stat st {};
        if (lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(host.c_str());
    }
    closedir(d);
}

// The directories that hold what the links in dir lead to (links to directories aside),
// each once and none of them dir itself: where a replace through such a link wrote its
// temporary.
std::vector<std::string> LinkTargetDirectories(const std::string& dir) {
    std::vector<std::string> dirs;
    DIR* d = opendir(dir.c_str());
    if (!d) return dirs;
    std::string self = FollowLinks(dir);
    while (dirent* e = readdir(d)) {
        std::string path = dir == "/" ? std::string("/") + e->d_name : dir + "/" + e->d_name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        std::string targetDir = DirName(FollowLinks(path));
        if (targetDir != self && std::find(dirs.begin(), dirs.end(), targetDir) == dirs.end())
            dirs.push_back(targetDir);
    }
    closedir(d);
    return dirs;
}

} // namespace

int DosCreate(std::string_view path, DosHandle& h) {
    h = NoHandle;
    if (int err = CountFileCall()) return err;
    std::string host;
    if (int err = ResolveDosPath(path, host)) return err;
    int slot = FreeSlot();
    if (slot < 0) return DosTooManyOpenFiles;
    NoteBeforeCreate(host);
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return HostError(errno);
    NoteOpenedForWrite(fd, host);
    h = TakeSlot(slot, fd, AccessReadWrite, host);
    RecordFileCall("create", host);
    return DosOk;
}

int DosOpen(std::string_view path, uint8_t access, DosHandle& h) {
    h = NoHandle;
    if (int err = CountFileCall()) return err;
    // Bits 0-2 are the access; the sharing and inheritance bits above them mean nothing
    // to a single program.
    uint8_t mode = access & 0x07;
    if (mode > AccessReadWrite) return DosInvalidAccess;
    std::string host;
    if (int err = ResolveDosPath(path, host)) return err;
    int slot = FreeSlot();
    if (slot < 0) return DosTooManyOpenFiles;
    int flags = mode == AccessRead ? O_RDONLY : mode == AccessWrite ? O_WRONLY : O_RDWR;
    int fd = open(host.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return HostError(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return DosAccessDenied; // DOS opens no directory
    }
    if (mode != AccessRead) NoteOpenedForWrite(fd, host);
    h = TakeSlot(slot, fd, mode, host);
    RecordFileCall("open", host);
    return DosOk;
}

int DosClose(DosHandle h) {
    if (int err = CountFileCall()) return err;
    OpenFile* f = FindOpenFile(h);
    if (!f) return DosInvalidHandle;
    std::string host = std::move(f->host);
    int err = CloseHost(ReleaseSlot(f));
    if (!err) RecordFileCall("close", host);
    return err;
}

int DosRead(DosHandle h, void* buf, uint32_t count, uint32_t& got) {
    got = 0;
    if (int err = CountFileCall()) return err;
    OpenFile* f = FindOpenFile(h);
    if (!f) return DosInvalidHandle;
    if (f->access == AccessWrite) return DosAccessDenied;
    char* out = static_cast<char*>(buf);
    int64_t& pos = filePointers[f->pointer].pos;
    if (ReadMapped(f->map, pos, buf, count)) got = count;
    while (got < count) {
        ssize_t n = pread(f->fd, out + got, count - got, off_t(pos + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return HostError(errno);
        }
        if (n == 0) break;
        got += uint32_t(n);
    }
    pos += got;
    RecordFileCall("read", f->host);
    return DosOk;
}

int DosWrite(DosHandle h, const void* buf, uint32_t count, uint32_t& written) {
    written = 0;
    if (int err = CountFileCall()) return err == DosDiskFull ? DosOk : err;
    OpenFile* f = FindOpenFile(h);
    if (!f) return DosInvalidHandle;
    if (f->access == AccessRead) return DosAccessDenied;
    NoteBeforeWrite(f->fd, f->host);
    int64_t& pos = filePointers[f->pointer].pos;
    if (count == 0) {
        if (ftruncate(f->fd, off_t(pos)) != 0) return HostError(errno);
        NoteHostCut(f->map, pos);
        RecordFileCall("write", f->host);
        return DosOk;
    }
    const char* in = static_cast<const char*>(buf);
    if (WriteMapped(f->map, pos, buf, count)) written = count;
    while (written < count) {
        ssize_t n = pwrite(f->fd, in + written, count - written, off_t(pos + written));
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk is a short count, not an error, as DOS reports it.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
            return HostError(errno);
        }
        written += uint32_t(n);
    }
    NoteHostWrite(f->map, pos + written);
    pos += written;
    RecordFileCall("write", f->host);
    return DosOk;
}

void DosMapFile(DosHandle h) {
    OpenFile* f = FindOpenFile(h);
    if (!f || f->map.base) return;
    MapHostFile(f->fd, f->access != AccessRead, f->map);
}

int DosSeek(DosHandle h, int32_t offset, uint8_t from, uint32_t& newPos) {
    newPos = 0;
    if (int err = CountFileCall()) return err;
    OpenFile* f = FindOpenFile(h);
    if (!f) return DosInvalidHandle;
    if (from > SeekEnd) return DosInvalidFunction;
    int64_t& pos = filePointers[f->pointer].pos;
    int64_t base = from == SeekStart ? 0 : pos;
    if (from == SeekEnd) {
        struct stat st {};
        if (fstat(f->fd, &st) != 0) return HostError(errno);
        base = int64_t(st.st_size);
    }
    // A position before the start of the file is refused, as the host refuses it.
    if (base + offset < 0) return HostError(EINVAL);
    pos = base + offset;
    newPos = uint32_t(pos);
    RecordFileCall("seek", f->host);
    return DosOk;
}

int DosDuplicate(DosHandle h, DosHandle& dup) {
    dup = NoHandle;
    if (int err = CountFileCall()) return err;
    OpenFile* f = FindOpenFile(h);
    if (!f) return DosInvalidHandle;
    int slot = FreeSlot();
    if (slot < 0) return DosTooManyOpenFiles;
    int fd = fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return HostError(errno);
    dup = TakeSlot(slot, fd, f->access, f->host, f->pointer);
    return DosOk;
}

int DosDelete(std::string_view path) {
    if (int err = CountFileCall()) return err;
    std::string host;
    if (int err = ResolveDosPath(path, host)) return err;
    if (unlink(host.c_str()) != 0) return HostError(errno);
    RecordFileCall("delete", host);
    return DosOk;
}

int DosRename(std::string_view from, std::string_view to) {
    if (int err = CountFileCall()) return err;
    std::string fromHost, toHost;
    if (int err = ResolveDosPath(from, fromHost)) return err;
    if (int err = ResolveDosPath(to, toHost)) return err;
    char fromDrive = DriveOfPath(from, fromHost), toDrive = DriveOfPath(to, toHost);
    if (fromDrive && toDrive && fromDrive != toDrive) return DosNotSameDevice;
    struct stat st {};
    if (lstat(fromHost.c_str(), &st) != 0) return HostError(errno);
    // DOS renames onto no existing name; rename(2) would replace it silently.
    if (lstat(toHost.c_str(), &st) == 0) return DosAccessDenied;
    if (rename(fromHost.c_str(), toHost.c_str()) != 0) return HostError(errno);
    NoteRenamedTo(toHost);
    RecordFileCall("rename", fromHost, toHost);
    return DosOk;
}

int DosCommit(DosHandle h) {
    if (int err = CountFileCall()) return err;
    OpenFile* f = FindOpenFile(h);
    if (!f) return DosInvalidHandle;
    if (int err = SyncMapped(f->map)) return HostError(err);
    if (int err = SyncHost(f->fd)) return err;
    NoteSynced(f->fd, f->host);
    if (int err = SyncDirectoryOf(f->host)) return err;
    RecordFileCall("commit", f->host);
    return DosOk;
}

int DosSyncDirectory(std::string_view dosPath) {
    if (int err = CountFileCall()) return err;
    std::string host;
    if (int err = ResolveDosPath(dosPath, host)) return err;
    if (int err = SyncDirectoryOf(host)) return err;
    RecordFileCall("syncdir", host);
    return DosOk;
}

bool DosIsSymbolicLink(std::string_view path) {
    std::string host;
    struct stat st {};
    return ResolveDosPath(path, host) == DosOk && lstat(host.c_str(), &st) == 0 &&
           S_ISLNK(st.st_mode);
}

int DosGetAttributes(std::string_view path, uint8_t& attr) {
    attr = 0;
    if (int err = CountFileCall()) return err;
    std::string host;
    if (int err = ResolveDosPath(path, host)) return err;
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return HostError(errno);
    attr = AttributesOf(BaseName(host), st);
    return DosOk;
}

int DosGetFileTime(DosHandle h, uint32_t& stamp) {
    stamp = 0;
    if (int err = CountFileCall()) return err;
    OpenFile* f = FindOpenFile(h);
    if (!f) return DosInvalidHandle;
    struct stat st {};
    if (fstat(f->fd, &st) != 0) return HostError(errno);
    stamp = DosStampFromHostTime(int64_t(st.st_mtime));
    return DosOk;
}

int DosSetFileTime(DosHandle h, uint32_t stamp) {
    if (int err = CountFileCall()) return err;
    OpenFile* f = FindOpenFile(h);
    if (!f) return DosInvalidHandle;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // the access time is no DOS notion
    times[1].tv_sec = time_t(HostTimeFromDosStamp(stamp));
    times[1].tv_nsec = 0;
    if (futimens(f->fd, times) != 0) return HostError(errno);
    return DosOk;
}

int DosFileSize(DosHandle h, uint32_t& size) {
    size = 0;
    if (int err = CountFileCall()) return err;
    OpenFile* f = FindOpenFile(h);
    if (!f) return DosInvalidHandle;
    struct stat st {};
    if (fstat(f->fd, &st) != 0) return HostError(errno);
    size = Size32(st.st_size);
    return DosOk;
}

int DosChDir(std::string_view path) {
    if (int err = CountFileCall()) return err;
    std::string host;
    if (int err = ResolveDosPath(path, host)) return err;
    if (chdir(host.c_str()) != 0) {
        // DOS names any directory it cannot find "path not found".
        if (errno == ENOENT || errno == ENOTDIR) return DosPathNotFound;
        return HostError(errno);
    }
    return DosOk;
}

int DosDiskFree(char drive, uint64_t& freeBytes) {
    freeBytes = 0;
    if (int err = CountFileCall()) return err;
    std::string dir = ".";
    if (drive != 0) {
        bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
        if (!letter) return DosInvalidDrive;
        dir = DriveRoot(drive);
        if (dir.empty()) {
            RaiseDriveNotReady();
            return DosDriveNotReady;
        }
    }
    struct statvfs vfs {};
    if (statvfs(dir.c_str(), &vfs) != 0) return HostError(errno);
    freeBytes = uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
    return DosOk;
}

int DosFindFirst(std::string_view pattern, uint8_t attr, DosFindData& f) {
    f = DosFindData{};
    if (int err = CountFileCall()) return err;
    pattern = pattern.substr(0, pattern.find('\0'));
    // The directory part ends at the last separator, or after a drive letter ("A:*.*").
    size_t cut = pattern.find_last_of("\\/");
    if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
    std::string_view dirPart = cut == std::string_view::npos ? "" : pattern.substr(0, cut + 1);
    std::string_view namePart = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    if (namePart.empty()) return DosNoMoreFiles;

    std::string hostDir;
    if (int err = ResolveDosPath(dirPart.empty() ? "." : dirPart, hostDir)) return err;
    DIR* d = opendir(hostDir.c_str());
    if (!d) {
        if (errno == ENOENT || errno == ENOTDIR) return DosPathNotFound;
        return HostError(errno);
    }
    // A search for normal files passes over hidden and system files and directories
    // unless attr asks for them.
    const uint8_t special = AttrHidden | AttrSystem | AttrDirectory;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || !MatchDosWildcard(namePart, name)) continue;
        struct stat st {};
        if (stat((hostDir + "/" + name).c_str(), &st) != 0) continue;
        if (AttributesOf(name, st) & special & ~attr) continue;
        f.pending.push_back(std::move(name));
    }
    closedir(d);
    // Entries come back in a stable order: by name as DOS compares names, the host's
    // spelling breaking ties. Stored last first, so that the next is taken off the end.
    std::sort(f.pending.begin(), f.pending.end(), [&](const std::string& a, const std::string& b) {
        std::string ua = UpperAsciiText(a), ub = UpperAsciiText(b);
        return ua != ub ? ua > ub : a > b;
    });
    f.hostDir = hostDir;
    f.wantAttr = attr;
    return TakeNextFound(f);
}

int DosFindNext(DosFindData& f) {
    if (int err = CountFileCall()) return err;
    return TakeNextFound(f);
}

bool MatchDosWildcard(std::string_view pattern, std::string_view name) {
    std::string_view patBase, patExt, nameBase, nameExt;
    SplitExtension(pattern, patBase, patExt);
    SplitExtension(name, nameBase, nameExt);
    return MatchWildcardPart(patBase, nameBase) && MatchWildcardPart(patExt, nameExt);
}

int BeginReplace(std::string_view path, ReplaceFile& r) {
    r = ReplaceFile{};
    if (int err = CountFileCall()) return err;
    std::string named;
    if (int err = ResolveDosPath(path, named)) return err;
    std::string target = FollowLinks(named);
    struct stat st {};
    bool exists = stat(target.c_str(), &st) == 0;
    if (!exists && errno == ELOOP) return HostError(errno);
    // As a DOS create of the target would be refused: a directory, or a file that may
    // not be written.
    if (exists && (S_ISDIR(st.st_mode) || access(target.c_str(), W_OK) != 0))
        return DosAccessDenied;
    int slot = FreeSlot();
    int tempSlot = FreeTemporarySlot();
    if (slot < 0 || tempSlot < 0) return DosTooManyOpenFiles;
    // The name with the longest process id and sequence number must fit the table.
    if (target.size() + HostNameInFileNames().size() + 26 >= PATH_MAX)
        return HostError(ENAMETOOLONG);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TemporaryName(target, ++replaceSequence);
        fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // A link that leads into a directory that does not exist.
        if (fd < 0 && errno == ENOENT) return DosPathNotFound;
        if (fd < 0 && errno != EEXIST) return HostError(errno);
    }
    if (fd < 0) return DosAccessDenied;
    NoteTemporary(tempSlot, temp);
    NoteOpenedForWrite(fd, temp);
    // The new version keeps the permissions of the file it replaces.
    if (exists) fchmod(fd, st.st_mode & 07777);
    r.h = TakeSlot(slot, fd, AccessReadWrite, temp);
    r.namedHost = named;
    r.targetHost = target;
    r.tempHost = temp;
    RecordFileCall("create", temp);
    return DosOk;
}

int CommitReplace(ReplaceFile& r) {
    // The close: the data reaches the disk before the new name does, so that even a
    // power loss leaves either the old file or the complete new one.
    if (int err = CountFileCall()) {
        DropReplace(r);
        return err;
    }
    OpenFile* f = FindOpenFile(r.h);
    if (!f || r.tempHost.empty()) {
        DropReplace(r);
        return DosInvalidHandle;
    }
    int fd = ReleaseSlot(f);
    r.h = NoHandle;
    int err = SyncHost(fd);
    if (!err) NoteSynced(fd, r.tempHost);
    int closeErr = CloseHost(fd);
    if (!err) err = closeErr;
    if (!err) RecordFileCall("commit", r.namedHost);
    // The rename.
    if (!err) err = CountFileCall();
    if (!err && rename(r.tempHost.c_str(), r.targetHost.c_str()) != 0) err = HostError(errno);
    if (err) {
        DropReplace(r);
        return err;
    }
    NoteRenamedTo(r.targetHost);
    RecordFileCall("replace", r.namedHost);
    ForgetTemporary(r.tempHost);
    // The directory entry itself: a sync of the directory makes the rename durable. The
    // target holds the new contents whatever this gives, so the commit has succeeded.
    SyncDirectoryOf(r.targetHost);
    r = ReplaceFile{};
    return DosOk;
}

// The close and the delete count as file calls (a stop can end the process here), but a
// fault that fails them is not applied: nobody could learn of it, and the temporary file
// would stay behind.
void AbandonReplace(ReplaceFile& r) {
    if (r.h != NoHandle) CountFileCall();
    if (!r.tempHost.empty()) CountFileCall();
    DropReplace(r);
}

void RemoveOpenTemporaries() {
    pid_t self = getpid();
    for (OpenTemporary& t : openTemporaries) {
        if (!t.used || t.owner != self) continue;
        unlink(t.path);
        t.used = 0;
    }
}

void RemoveStaleTemporaries(std::string_view dosDirectory) {
    // A drive that is not ready holds nothing to remove, and is no error at a start.
    if (dosDirectory.size() >= 2 && dosDirectory[1] == ':' && !DriveReady(dosDirectory[0])) return;
    std::string dir;
    if (ResolveDosPath(dosDirectory, dir) != DosOk) return;
    RemoveStaleTemporariesIn(dir);
    for (const std::string& targetDir : LinkTargetDirectories(dir))
        RemoveStaleTemporariesIn(targetDir);
}

void ResetDosFiles() {
    for (OpenFile& f : openFiles) {
        UnmapHostFile(f.map);
        if (f.fd >= 0) close(f.fd);
        f = OpenFile{};
    }
    for (FilePointer& p : filePointers) p = FilePointer{};
    RemoveOpenTemporaries();
    for (OpenTemporary& t : openTemporaries) t.used = 0;
}
