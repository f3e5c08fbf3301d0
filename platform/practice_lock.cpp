#include "platform/practice_lock.h"

#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/host_calls.h"
#include "platform/host_name.h"
#include "platform/runtime.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A holder found is asked again this many times, this far apart, before it counts.
constexpr int TakeAttempts = 10;
constexpr useconds_t RetryMicroseconds = 10000;
// Removals between taking the lock and checking the name, each a holder ending or a
// file removed by hand, before the take gives up: far more than ever happen.
constexpr int RenamedAttempts = 100;

// The lock this process holds. Fixed fields, because the release runs in a signal handler.
struct HeldLock {
    volatile sig_atomic_t held = 0;
    int fd = -1;
    pid_t owner = 0; // the process that took it: a forked child shares it and must not remove it
    dev_t dev = 0;
    ino_t ino = 0;
    char path[PATH_MAX] = {};
};
HeldLock heldLock;
bool releaseAdded = false;

// Why the last LockPracticeOrEnd went on without the lock; empty once said.
std::string lockNote;

int refusedLockErrno = 0;
void (*lockTakenHook)() = nullptr;

// flock with the test's refusal; interrupted calls are made again.
int FlockHost(int fd, int operation) {
    if (refusedLockErrno) {
        errno = refusedLockErrno;
        return -1;
    }
    int r;
    do r = flock(fd, operation);
    while (r != 0 && errno == EINTR);
    return r;
}

// The host path of the lock file of the practice in dosDirectory, or false.
bool LockFilePath(std::string_view dosDirectory, std::string& path) {
    std::string dir;
    if (ResolveDosPath(dosDirectory, dir) != DosOk) return false;
    path = JoinHost(dir, PracticeLockFileName);
    return path.size() < PATH_MAX;
}

// Opens the lock file, a plain file only: a link or anything else at its name is no lock
// file, and nothing is written through it.
int OpenLockFile(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

PracticeLockHolder ReadHolder(int fd) {
    char bytes[MaxPracticeLockRecord];
    ssize_t n;
    do n = pread(fd, bytes, sizeof bytes, 0);
    while (n < 0 && errno == EINTR);
    return n > 0 ? ParsePracticeLockRecord(std::string_view(bytes, size_t(n)))
                 : PracticeLockHolder{};
}

// Whether the name still leads to the file open at fd.
bool NamesFile(const std::string& path, int fd, struct stat& st) {
    struct stat named {};
    return fstat(fd, &st) == 0 && lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
           named.st_ino == st.st_ino;
}

std::string HostErrorText(int err) {
    switch (err) {
    case ENOLCK:
    case EOPNOTSUPP: return "the file system refuses locks";
    case EACCES:
    case EPERM: return "no permission to write there";
    case EROFS: return "the directory is read-only";
    case ELOOP:
    case EINVAL: return std::string(PracticeLockFileName) + " is not a plain file";
    default: return std::strerror(err);
    }
}

PracticeLockResult NotLockable(int err) {
    PracticeLockResult r;
    r.state = PracticeLockState::NotLockable;
    r.why = HostErrorText(err);
    return r;
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char ch : text)
        if (ch < '0' || ch > '9') return false;
    return true;
}

// The words of a line, split at blanks.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The directory as the messages name it: its DOS path when a drive holds it, else the
// host path.
std::string ShownDirectory(std::string_view dosDirectory) {
    std::string dir;
    if (ResolveDosPath(dosDirectory, dir) != DosOk) return std::string(dosDirectory);
    char real[PATH_MAX];
    if (realpath(dir.c_str(), real)) dir = real;
    std::string dos = DosPathOfHost(dir);
    return dos.empty() ? dir : dos;
}

// A line on stderr, its text made safe (the holder's words come from a file, the
// directory from the user).
void WriteLine(const std::string& text) {
    WriteSafeStderr(text);
    ssize_t n;
    do n = write(STDERR_FILENO, "\n", 1);
    while (n < 0 && errno == EINTR);
}

} // namespace

std::string FormatPracticeLockRecord(const PracticeLockHolder& holder) {
    return holder.program + " " + holder.pid + " " + holder.host + "\r\n";
}

PracticeLockHolder ParsePracticeLockRecord(std::string_view bytes) {
    bytes = bytes.substr(0, std::min(bytes.size(), MaxPracticeLockRecord));
    size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos) return {}; // cut short: not written whole yet
    std::vector<std::string_view> words = Words(bytes.substr(0, end));
    if (words.size() != 3 || !AllDigits(words[1]) || words[1].size() > 10) return {};
    return {std::string(words[0]), std::string(words[1]), std::string(words[2])};
}

PracticeLockResult TakePracticeLock(std::string_view dosDirectory, std::string_view program) {
    ReleasePracticeLock();
    std::string path;
    if (!LockFilePath(dosDirectory, path)) return NotLockable(ENOENT);
    int busyTries = 0;
    for (int renamed = 0; renamed < RenamedAttempts;) {
        // Created when missing; a file left by a holder that was killed is taken as it is.
        bool created = true;
        int fd = OpenLockFile(path, O_RDWR | O_CREAT | O_EXCL);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = OpenLockFile(path, O_RDWR);
        }
        if (fd < 0) return NotLockable(errno);
        if (FlockHost(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            if (err == EWOULDBLOCK) {
                PracticeLockHolder holder = ReadHolder(fd);
                close(fd);
                if (++busyTries < TakeAttempts) {
                    usleep(RetryMicroseconds);
                    continue;
                }
                PracticeLockResult r;
                r.state = PracticeLockState::InUse;
                r.holder = holder;
                return r;
            }
            // Going on without the lock, the directory keeps no file of it.
            if (created) unlink(path.c_str());
            close(fd);
            return NotLockable(err);
        }
        if (lockTakenHook) lockTakenHook();
        struct stat st {};
        if (!NamesFile(path, fd, st)) {
            // The file was removed (or replaced) after it was opened here: whoever comes
            // next locks the file the name leads to now, so this lock means nothing.
            close(fd);
            ++renamed;
            continue;
        }
        PracticeLockHolder self{std::string(program), std::to_string(getpid()), HostName()};
        std::string record = FormatPracticeLockRecord(self);
        // A lock whose record could not be written (a full disk) keeps others out all the
        // same; they are told "another program".
        if (ftruncate(fd, 0) == 0) WriteHostAt(fd, record.data(), record.size(), 0);
        std::memcpy(heldLock.path, path.c_str(), path.size() + 1);
        heldLock.fd = fd;
        heldLock.owner = getpid();
        heldLock.dev = st.st_dev;
        heldLock.ino = st.st_ino;
        heldLock.held = 1;
        if (!releaseAdded) {
            AddExitProc(ReleasePracticeLock);
            releaseAdded = true;
        }
        PracticeLockResult r;
        r.state = PracticeLockState::Taken;
        return r;
    }
    return NotLockable(EAGAIN);
}

void ReleasePracticeLock() {
    if (!heldLock.held || heldLock.owner != getpid()) return;
    heldLock.held = 0;
    // Removed while still locked, so that nobody locks the old file after the removal
    // without finding its name gone; only when it is still the file this process locked.
    struct stat st {};
    if (lstat(heldLock.path, &st) == 0 && st.st_dev == heldLock.dev && st.st_ino == heldLock.ino)
        unlink(heldLock.path);
    close(heldLock.fd);
    heldLock.fd = -1;
}

bool IsPracticeInUse(std::string_view dosDirectory, PracticeLockHolder& holder) {
    holder = PracticeLockHolder{};
    std::string path;
    if (!LockFilePath(dosDirectory, path)) return false;
    int fd = OpenLockFile(path, O_RDONLY);
    if (fd < 0) return false; // no lock file: nobody holds the practice
    bool inUse = false;
    if (FlockHost(fd, LOCK_SH | LOCK_NB) == 0) {
        flock(fd, LOCK_UN);
    } else if (errno == EWOULDBLOCK) {
        inUse = true;
        holder = ReadHolder(fd);
    }
    close(fd);
    return inUse;
}

std::string PracticeInUseText(std::string_view dosDirectory, const PracticeLockHolder& holder) {
    std::string by = holder.program.empty()
                         ? "another program"
                         : holder.program + ", process " + holder.pid + " on " + holder.host;
    return "KORA is in use in " + ShownDirectory(dosDirectory) + " by " + by + ".";
}

void LockPracticeOrEnd(std::string_view dosDirectory, std::string_view program) {
    PracticeLockResult r = TakePracticeLock(dosDirectory, program);
    switch (r.state) {
    case PracticeLockState::Taken: lockNote.clear(); return;
    case PracticeLockState::NotLockable:
        lockNote = "KORA could not lock " + ShownDirectory(dosDirectory) + " (" + r.why +
                   "): make sure no other KORA program uses it at the same time.";
        return;
    case PracticeLockState::InUse:
        RestoreTextMode();
        WriteLine(PracticeInUseText(dosDirectory, r.holder));
        ExitProgram(1);
    }
}

void SayPracticeLockNote() {
    if (lockNote.empty()) return;
    WriteLine(lockNote);
    lockNote.clear();
}

void RefusePracticeLocks(int err) {
    refusedLockErrno = err;
}

void SetPracticeLockTakenHook(void (*hook)()) {
    lockTakenHook = hook;
}

void ResetPracticeLock() {
    ReleasePracticeLock();
    if (heldLock.held) close(heldLock.fd); // a forked child's copy of its parent's lock
    heldLock.held = 0;
    heldLock.fd = -1;
    heldLock.owner = 0;
    releaseAdded = false;
    lockNote.clear();
    refusedLockErrno = 0;
    lockTakenHook = nullptr;
}
