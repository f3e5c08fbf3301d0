// The host calls under the DOS file services.
#include "platform/host_calls.h"

#include "platform/dos_error.h"
#include "platform/runtime.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int HostError(int err) {
    int dos = DosErrorFromErrno(err);
    // Only a drive that is not ready takes the critical-error path; its code is exchanged for
    // DosDriveNotReady once that returns. Other errors pass through as mapped.
    if (dos != DosDriveNotReadyDos) return dos;
    RaiseDriveNotReady();
    return DosDriveNotReady;
}

std::string BaseName(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

std::string JoinHost(const std::string& dir, std::string_view name) {
    std::string path = dir;
    // The root already ends in its slash; a second one would give "//name".
    if (path != "/") path += '/';
    path += name;
    return path;
}

std::string DirName(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/name" the slash is at 0 and the cut would be empty, so the root is named outright.
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

size_t ReadHostAt(int fd, void* buf, size_t count, int64_t at) {
    auto* p = static_cast<char*>(buf);
    size_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, p + got, count - got, off_t(at + int64_t(got)));
        if (n < 0 && errno == EINTR) continue;
        // An error ends the loop just as the end of the file does: the caller sees a short count,
        // not the cause.
        if (n <= 0) break;
        got += size_t(n);
    }
    return got;
}

bool WriteHostAt(int fd, const void* buf, size_t count, int64_t at) {
    const auto* p = static_cast<const char*>(buf);
    size_t put = 0;
    while (put < count) {
        ssize_t n = pwrite(fd, p + put, count - put, off_t(at + int64_t(put)));
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as failed; trying again could loop forever.
        if (n <= 0) return false;
        put += size_t(n);
    }
    return true;
}

int CloseHost(int fd) {
    // An interrupted close is not repeated, since the number may by then belong to another open
    // file.
    if (close(fd) == 0 || errno == EINTR) return DosOk;
    return HostError(errno);
}

namespace {
bool syncsSkipped = false;
}

void SetSyncsSkipped(bool skipped) {
    syncsSkipped = skipped;
}

bool SyncsSkipped() {
    return syncsSkipped;
}

int SyncHost(int fd) {
    if (syncsSkipped) return DosOk;
    if (fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return DosOk;
    return HostError(errno);
}

int SyncDirectoryOf(const std::string& hostPath) {
    if (syncsSkipped) return DosOk;
    int dirFd = open(DirName(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return DosPathNotFound;
        return HostError(errno);
    }
    // The result is taken before the close, which may change errno.
    int err = SyncHost(dirFd);
    close(dirFd);
    return err;
}

// realpath fails for a file that does not exist, so its links are then followed by hand and only
// the directory is resolved. If /a/x links to ../b/y and y is missing, the path becomes /a/../b/y
// and the result /b/y.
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
        // readlink cuts a long target without notice, so a full buffer may hold only part of it
        // and is not followed.
        if (n <= 0 || size_t(n) == sizeof link) break;
        std::string to(link, size_t(n));
        // A relative target counts from the directory of the link, not from the current one.
        path = to[0] == '/' ? to : JoinHost(DirName(path), to);
    }
    // The file does not exist: its directory by its real path, as the host would reach it.
    if (!realpath(DirName(path).c_str(), real)) return path;
    std::string dir = real;
    return JoinHost(dir, BaseName(path));
}
