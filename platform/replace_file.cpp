// The replace of whole files, and the table of the temporaries written for it.
#include "platform/replace_file.h"

#include "platform/dos_error.h"
#include "platform/dos_handles.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/file_call_record.h"
#include "platform/host_calls.h"
#include "platform/host_name.h"
#include "platform/power_loss.h"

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
#include <unistd.h>
#include <vector>

namespace {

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
    int fd = ReleaseHostFile(r.h);
    if (fd >= 0) close(fd);
    if (!r.tempHost.empty()) {
        unlink(r.tempHost.c_str());
        ForgetTemporary(r.tempHost);
    }
    r = ReplaceFile{};
}

uint32_t replaceSequence = 0;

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
        std::string host = JoinHost(dir, name);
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
        std::string path = JoinHost(dir, e->d_name);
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
    int tempSlot = FreeTemporarySlot();
    if (!HandleSlotFree() || tempSlot < 0) return DosTooManyOpenFiles;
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
    r.h = AdoptHostFile(fd, temp);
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
    int fd = r.tempHost.empty() ? -1 : ReleaseHostFile(r.h);
    if (fd < 0) {
        DropReplace(r);
        return DosInvalidHandle;
    }
    r.h = NoHandle;
    int err = SyncHost(fd);
    if (!err) NoteSynced(fd, r.tempHost);
    int closeErr = CloseHost(fd);
    if (!err) err = closeErr;
    if (!err) RecordFileCall("commit", r.namedHost);
    // The rename.
    if (!err) err = CountFileCall();
    if (!err) NoteBeforeUnlink(r.targetHost);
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

void ResetReplaceFiles() {
    RemoveOpenTemporaries();
    for (OpenTemporary& t : openTemporaries) t.used = 0;
}
