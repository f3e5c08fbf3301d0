// The DOS file services over host files: a handle table like a DOS process's, DOS paths,
// DOS error numbers, find first/next.
#include "platform/dos_file.h"

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_handles.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/file_call_record.h"
#include "platform/file_map.h"
#include "platform/host_calls.h"
#include "platform/power_loss.h"
#include "platform/replace_file.h"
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
    int64_t sizeAtOpen = -1;
    // Reads end here (DosOpenRegular for reading); -1: at the end of the file.
    int64_t readLimit = -1;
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

// What a host entry that is not a regular file is, as a refusal.
FileRefusal RefusalOfType(mode_t mode) {
    if (S_ISDIR(mode)) return FileRefusal::Directory;
    if (S_ISFIFO(mode)) return FileRefusal::Fifo;
    if (S_ISSOCK(mode)) return FileRefusal::Socket;
    return FileRefusal::Device;
}

// The refusal of a stat or an open of a host path that failed with err.
FileRefusal RefusalOfError(int err, const std::string& hostPath) {
    struct stat st {};
    switch (err) {
    case ENOENT:
        return lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? FileRefusal::DanglingLink
                                                                        : FileRefusal::Missing;
    case ENOTDIR: return FileRefusal::Missing;
    case ELOOP: return FileRefusal::LinkLoop;
    case EACCES:
    case EPERM: return FileRefusal::NoPermission;
    default: return FileRefusal::Other;
    }
}

// A file no 32-bit DOS position reaches the end of.
bool TooLargeForDos(off_t size) {
    return uint64_t(size) > UINT32_MAX;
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

// Fills f with the next pending entry that can still be read; 18 when none is left.
int TakeNextFound(DosFindData& f) {
    while (!f.pending.empty()) {
        std::string name = std::move(f.pending.back());
        f.pending.pop_back();
        struct stat st {};
        if (stat(JoinHost(f.hostDir, name).c_str(), &st) != 0) continue; // gone meanwhile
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

// The names in the directory of a search pattern that match its last part and that keep
// takes (given the name and what stat found, null when it found nothing), in the order of
// find first/next: by name as DOS compares names, the host's spelling breaking ties.
// hostDir is the directory on the host.
template <typename Keep>
int MatchingNames(std::string_view pattern, std::string& hostDir, std::vector<std::string>& names,
                  Keep keep) {
    names.clear();
    pattern = pattern.substr(0, pattern.find('\0'));
    // The directory part ends at the last separator, or after a drive letter ("A:*.*").
    size_t cut = pattern.find_last_of("\\/");
    if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
    std::string_view dirPart = cut == std::string_view::npos ? "" : pattern.substr(0, cut + 1);
    std::string_view namePart = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    if (namePart.empty()) return DosNoMoreFiles;

    if (int err = ResolveDosPath(dirPart.empty() ? "." : dirPart, hostDir)) return err;
    DIR* d = opendir(hostDir.c_str());
    if (!d) {
        if (errno == ENOENT || errno == ENOTDIR) return DosPathNotFound;
        return HostError(errno);
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || !MatchDosWildcard(namePart, name)) continue;
        struct stat st {};
        const bool found = stat(JoinHost(hostDir, name).c_str(), &st) == 0;
        if (keep(name, found ? &st : nullptr)) names.push_back(std::move(name));
    }
    closedir(d);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::string ua = UpperAsciiText(a), ub = UpperAsciiText(b);
        return ua != ub ? ua < ub : a < b;
    });
    return DosOk;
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
    openFiles[slot].sizeAtOpen = int64_t(st.st_size);
    RecordFileCall("open", host);
    return DosOk;
}

int DosOpenRegular(std::string_view path, uint8_t access, DosHandle& h, FileRefusal& why) {
    h = NoHandle;
    why = FileRefusal::Other;
    if (int err = CountFileCall()) return err;
    uint8_t mode = access & 0x07;
    if (mode > AccessReadWrite) return DosInvalidAccess;
    std::string host;
    if (int err = ResolveDosPath(path, host)) {
        if (err == DosFileNotFound || err == DosPathNotFound) why = FileRefusal::Missing;
        return err;
    }
    // Looked at before it is opened: the open of a FIFO would wait for a writer, that of
    // a device could take the terminal or never end.
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) {
        const int err = errno;
        why = RefusalOfError(err, host);
        return HostError(err);
    }
    if (!S_ISREG(st.st_mode)) {
        why = RefusalOfType(st.st_mode);
        return DosAccessDenied;
    }
    if (TooLargeForDos(st.st_size)) {
        why = FileRefusal::TooLarge;
        return DosAccessDenied;
    }
    int slot = FreeSlot();
    if (slot < 0) return DosTooManyOpenFiles;
    int flags = mode == AccessRead ? O_RDONLY : mode == AccessWrite ? O_WRONLY : O_RDWR;
    int fd = open(host.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        why = RefusalOfError(err, host);
        return HostError(err);
    }
    // The handle must be the file looked at: a name given another file between the look
    // and the open is refused as what it now is.
    struct stat at {};
    if (fstat(fd, &at) != 0) {
        const int err = errno;
        close(fd);
        return HostError(err);
    }
    const bool same = at.st_dev == st.st_dev && at.st_ino == st.st_ino;
    if (!S_ISREG(at.st_mode) || !same || TooLargeForDos(at.st_size)) {
        close(fd);
        why = !S_ISREG(at.st_mode) ? RefusalOfType(at.st_mode)
              : !same              ? FileRefusal::Changed
                                   : FileRefusal::TooLarge;
        return why == FileRefusal::Changed ? int(DosReadFault) : int(DosAccessDenied);
    }
    h = TakeSlot(slot, fd, mode, host);
    openFiles[slot].sizeAtOpen = int64_t(at.st_size);
    if (mode == AccessRead) openFiles[slot].readLimit = int64_t(at.st_size);
    why = FileRefusal::None;
    RecordFileCall("open", host);
    return DosOk;
}

int DosCheckUnchanged(DosHandle h, FileRefusal& why) {
    why = FileRefusal::Other;
    if (int err = CountFileCall()) return err;
    OpenFile* f = FindOpenFile(h);
    if (!f) return DosInvalidHandle;
    struct stat st {};
    if (fstat(f->fd, &st) != 0) return HostError(errno);
    if (int64_t(st.st_size) != f->sizeAtOpen) {
        why = FileRefusal::Changed;
        return DosReadFault;
    }
    why = FileRefusal::None;
    return DosOk;
}

const char* FileRefusalText(FileRefusal why) {
    switch (why) {
    case FileRefusal::None:
    case FileRefusal::Other: return "";
    case FileRefusal::Missing: return "not found";
    case FileRefusal::DanglingLink: return "a symbolic link to nothing";
    case FileRefusal::LinkLoop: return "a loop of symbolic links";
    case FileRefusal::Directory: return "a directory";
    case FileRefusal::Fifo: return "a FIFO, not a file";
    case FileRefusal::Device: return "a device, not a file";
    case FileRefusal::Socket: return "a socket, not a file";
    case FileRefusal::NoPermission: return "permission denied";
    case FileRefusal::TooLarge: return "larger than any DOS file";
    case FileRefusal::Changed: return "changed while it was read";
    }
    return "";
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
    if (f->readLimit >= 0) count = uint32_t(std::clamp<int64_t>(f->readLimit - pos, 0, count));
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

void DosPrefetch(DosHandle h, int64_t pos, uint32_t count) {
    if (OpenFile* f = FindOpenFile(h)) PrefetchMapped(f->map, pos, count);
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
    NoteBeforeUnlink(host);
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
    if (int err = SyncsSkipped() ? 0 : SyncMapped(f->map)) return HostError(err);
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
    // A search for normal files passes over hidden and system files and directories
    // unless attr asks for them, and over names that lead to nothing it can look at.
    const uint8_t special = AttrHidden | AttrSystem | AttrDirectory;
    std::string hostDir;
    int err = MatchingNames(pattern, hostDir, f.pending,
                            [&](const std::string& name, const struct stat* st) {
                                return st && !(AttributesOf(name, *st) & special & ~attr);
                            });
    if (err) return err;
    // Stored last first, so that the next is taken off the end.
    std::reverse(f.pending.begin(), f.pending.end());
    f.hostDir = hostDir;
    f.wantAttr = attr;
    return TakeNextFound(f);
}

int DosListNames(std::string_view pattern, std::vector<std::string>& names) {
    names.clear();
    if (int err = CountFileCall()) return err;
    std::string hostDir;
    return MatchingNames(pattern, hostDir, names,
                         [](const std::string&, const struct stat*) { return true; });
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

bool HandleSlotFree() {
    return FreeSlot() >= 0;
}

DosHandle AdoptHostFile(int fd, const std::string& hostPath) {
    int slot = FreeSlot();
    return slot < 0 ? NoHandle : TakeSlot(slot, fd, AccessReadWrite, hostPath);
}

int ReleaseHostFile(DosHandle h) {
    OpenFile* f = FindOpenFile(h);
    return f ? ReleaseSlot(f) : -1;
}

void ResetDosFiles() {
    for (OpenFile& f : openFiles) {
        UnmapHostFile(f.map);
        if (f.fd >= 0) close(f.fd);
        f = OpenFile{};
    }
    for (FilePointer& p : filePointers) p = FilePointer{};
    ResetReplaceFiles();
}
