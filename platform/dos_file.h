// The DOS file services on host files. Every call returns 0 or a DOS error number
// (dos_error.h), or 152 when the drive is not ready. Paths are DOS paths (drives.h).
// Every call counts as one file call for the fault hook (fault.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Symbolic links (a practice may keep a file of the product directory elsewhere on
// purpose) are followed for every write, so that such a file stays linked: DosCreate and
// DosOpen reach the file a link leads to, and BeginReplace writes its temporary beside that
// file and renames it over that file, never over the link (a link that dangles leads to
// the file it names, which the commit creates). DosRename and DosDelete act on the entry
// they name, as DOS sees it: a link is renamed or removed, not what it leads to.

using DosHandle = int16_t;
constexpr DosHandle NoHandle = -1;

enum DosAccess : uint8_t { AccessRead = 0, AccessWrite = 1, AccessReadWrite = 2 };
enum DosSeekFrom : uint8_t { SeekStart = 0, SeekCurrent = 1, SeekEnd = 2 };
enum DosAttribute : uint8_t {
    AttrReadOnly = 0x01,
    AttrHidden = 0x02,
    AttrSystem = 0x04,
    AttrVolume = 0x08,
    AttrDirectory = 0x10,
    AttrArchive = 0x20,
};

// Creates (or empties) a file with a normal attribute and opens it read/write.
int DosCreate(std::string_view path, DosHandle& h);
int DosOpen(std::string_view path, uint8_t access, DosHandle& h);

// A file that comes from outside the program's own making (a diskette, a release, a
// directory under check) may be anything: a FIFO whose open waits for a writer, a link
// to a device that never ends, a loop of links. Such files are opened with
// DosOpenRegular, which opens regular files only: the name is looked at first and what is
// not a regular file is refused without being opened; the open cannot wait and takes no
// terminal; and the handle must be the file looked at. A link to a regular file is that
// file. A handle opened so for reading (AccessRead) reads to the size the file had at the
// open and never past it, so that a file that grows meanwhile cannot keep a reader going;
// DosCheckUnchanged then tells whether the file still has that size.
//
// What makes a file refused, for the caller to name:
enum class FileRefusal : uint8_t {
    None,
    Missing,      // no such file
    DanglingLink, // a symbolic link that leads to no file
    LinkLoop,     // symbolic links that lead round in a loop (or too many in a row)
    Directory,
    Fifo,
    Device, // a character or block device
    Socket,
    NoPermission, // the user may not read it (or not write it, for a write access)
    TooLarge,     // 4 GiB or more: beyond what a DOS file can hold
    Changed,      // another size after the read than at the open, or replaced meanwhile
    Other,        // another failure: the DOS error tells which
};
// Refused without opening: DOS error 2 (missing, a dangling link), 3 (a loop of links),
// 5 (what is not a regular file, a file too large, no permission), or the error of the
// failed host call (why Other). h is NoHandle then.
int DosOpenRegular(std::string_view path, uint8_t access, DosHandle& h, FileRefusal& why);
// For a handle of DosOpenRegular: 0 when the file still has the size it had at the open;
// otherwise DosReadFault and why Changed (a file changed while it was read: nothing read
// from it may be used). One file call.
int DosCheckUnchanged(DosHandle h, FileRefusal& why);
// What is wrong with a refused file, for "<name> cannot be read: <text>.": "a FIFO, not a
// file", "a loop of symbolic links" ... Empty for None and Other (the DOS error says it).
const char* FileRefusalText(FileRefusal why);
int DosClose(DosHandle h);
// A read at the end gives got = 0 and no error.
int DosRead(DosHandle h, void* buf, uint32_t count, uint32_t& got);
// A write of 0 bytes truncates the file at the current position. A full disk gives a
// short count and no error, as DOS does.
int DosWrite(DosHandle h, const void* buf, uint32_t count, uint32_t& written);
int DosSeek(DosHandle h, int32_t offset, uint8_t from, uint32_t& newPos);
// Moves the transfers at h through a shared memory map of the file (file_map.h), for a
// file read and written in place many times over (an index): a read or write within the
// file is then a copy, not a host call, with the same bytes in the file. Each transfer is
// still a file call, for the fault hook and the call record, and the file still grows
// and is cut only by written bytes. A file the host cannot map keeps host reads and
// writes. Not a file call itself; a duplicate of h is not mapped.
void DosMapFile(DosHandle h);
// For a mapped handle: asks the processor for count bytes at pos of the file ahead of a
// read there (PrefetchMapped). A hint, not a file call: nothing is read, no fault fires.
void DosPrefetch(DosHandle h, int64_t pos, uint32_t count);
int DosDuplicate(DosHandle h, DosHandle& dup);
int DosDelete(std::string_view path);
int DosRename(std::string_view from, std::string_view to);
// Whether the name is a symbolic link: for a writer that would otherwise move the name
// (a rename) and must keep the link. A query of the host, no file call.
bool DosIsSymbolicLink(std::string_view path);
// Commit file: what was written through the handle reaches the disk, and so does the
// directory entry of the file (a file just created survives a power loss too). The
// directory is the one the file was opened in.
int DosCommit(DosHandle h);
// Syncs the directory that holds the file named by path (the file itself need not exist),
// so that a rename or a delete there reaches the disk before the next step.
int DosSyncDirectory(std::string_view dosPath);
int DosGetAttributes(std::string_view path, uint8_t& attr);
// Packed DOS date-time of an open file (clock.h).
int DosGetFileTime(DosHandle h, uint32_t& stamp);
int DosSetFileTime(DosHandle h, uint32_t stamp);
// Size of an open file (the DOS way would be a seek to the end; this does not move).
int DosFileSize(DosHandle h, uint32_t& size);
int DosChDir(std::string_view path);
// Free bytes on a drive ('A'..'Z', or 0 for the drive of the current directory).
int DosDiskFree(char drive, uint64_t& freeBytes);

// Find first/next over one directory with DOS wildcards ('*', '?', 8.3 names), matched
// case-insensitively. Names come back as the host spells them. No more entries: 18.
struct DosFindData {
    std::string name;
    uint8_t attr = 0;
    uint32_t stamp = 0;
    uint32_t size = 0;
    // Search state.
    std::vector<std::string> pending;
    std::string hostDir;
    uint8_t wantAttr = 0;
};
int DosFindFirst(std::string_view pattern, uint8_t attr, DosFindData& f);
int DosFindNext(DosFindData& f);
// Every name in one directory that matches a DOS wildcard pattern, in the order of find
// first/next, whatever it names: files, directories, FIFOs and devices, and links that
// lead nowhere or round in a loop (which a search passes over). For a caller that must
// say what each one is. 0, or the error of the directory's search (3 when it is none).
int DosListNames(std::string_view pattern, std::vector<std::string>& names);
// Whether a name matches a DOS wildcard pattern ("*.00?", "KORA.*").
bool MatchDosWildcard(std::string_view pattern, std::string_view name);

// Test support: closes every handle and forgets them; removes the open temporaries.
void ResetDosFiles();
