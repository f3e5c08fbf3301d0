// The engine's file layer: thin operations on DOS handles that report through the status
// variables (db_status.h). Each returns true when it succeeded; on failure DbOk is false
// and DbError holds the code of the table (DOS errors mapped per operation, anything
// unexpected as DbErrDos with DbDosError/DbDosFunc). Success leaves the status as it was,
// so a sequence of calls can be checked once at the end or after each call.
#pragma once
#include <cstdint>
#include <string_view>

// The file's path as DOS takes it: at most 64 characters and a NUL. handle is -1 from
// SetFileName until FileOpen/FileCreate succeed, and again after FileClose succeeds.
// mapped: every open of the file through FileOpen and FileCreate moves its transfers
// through a memory map (FileMapTransfers); SetFileName clears it.
struct DosFile {
    int16_t handle = -1;
    char name[65] = {};
    bool mapped = false;
};
static_assert(sizeof(DosFile::name) == 65);

constexpr int MaxDosPath = 64;
// Largest transfer in one DOS call; longer reads and writes are split into such pieces.
constexpr int32_t MaxTransfer = 65520;
// New space in files (FileFillAt) is filled with this byte.
constexpr uint8_t FillByte = 0;

// Cuts name to 64 characters, stores it NUL-terminated and marks the file not open.
void SetFileName(DosFile& f, std::string_view name);

// Whether every file of a database fits the 64 characters of a DOS path: the data name
// with DAT, DIA, SAV and MSG, the index name with IX, and a rebuild's third name (empty:
// none) with SAV and SA$. A name that SetFileName cut would lead the database to files of
// other names, each cut its own way, so a database whose longest name does not fit is
// refused before any file is touched: DbErrDos with DOS error 3 (path not found, DOS's
// answer to a path too long) and func, the DOS function the operation would have called.
bool DatabaseNamesFit(std::string_view dataName, std::string_view indexName,
                      std::string_view thirdName, char func);
constexpr char DosFuncCreate = '<', DosFuncOpen = '=', DosFuncDelete = 'A';

// Whether the name exists (get attributes). Changes the status only for a drive that is
// not ready (DbErrDriveNotReady).
bool FileExists(DosFile& f);
bool FileCreate(DosFile& f);
// Read/write, compatibility mode.
bool FileOpen(DosFile& f);
bool FileClose(DosFile& f);
// For a file read and written in place page by page (an index): its transfers become
// copies through a memory map of the file (DosMapFile), now if it is open and at each
// later open, the reopen of a commit among them. A file that cannot be mapped goes on as
// before; the bytes in the file are the same either way.
void FileMapTransfers(DosFile& f);
bool FileErase(DosFile& f);
// newName is cut to 128 characters.
bool FileRename(DosFile& f, std::string_view newName);
// Syncs the directory that holds the file named name (which need not exist), so that a
// rename or a delete there reaches the disk before the next step.
bool FileSyncDirectory(std::string_view name);
// The length of the open file.
bool FileSize(DosFile& f, int64_t& size);
bool FileSeek(DosFile& f, int32_t pos);
bool FileSeekEnd(DosFile& f);
bool FileRead(DosFile& f, void* buffer, uint16_t count, uint16_t& got);
// A read that gets fewer bytes than count fails with DbErrShortRead.
bool FileReadExact(DosFile& f, void* buffer, uint16_t count);
// A write that puts fewer bytes than count fails with DbErrShortWrite. A write of 0
// bytes cuts the file at the current position, as DOS does.
bool FileWrite(DosFile& f, const void* buffer, uint16_t count);
// Brings the directory entry and DOS buffers up to date by closing a duplicate of the
// handle, then commits the file (its data and directory entry reach the disk). viaDup
// tells whether the duplicate worked; when it did not, the file was closed and opened
// again and the caller must reposition it.
bool FileCommit(DosFile& f, bool& viaDup);

// Seek, then transfer count bytes in pieces of at most MaxTransfer.
bool FileReadAt(DosFile& f, int32_t pos, int32_t count, void* buffer);
bool FileWriteAt(DosFile& f, int32_t pos, int32_t count, const void* buffer);
// A hint that count bytes at pos are read soon (DosPrefetch): no file call, no status.
void FilePrefetchAt(const DosFile& f, int32_t pos, int32_t count);
// Seek, then write count fill bytes.
bool FileFillAt(DosFile& f, int32_t pos, int32_t count);

// Copies source to target (replacing it) through a heap buffer of up to 63488 bytes
// (DbErrCopyBuffer when not even 2048 can be had); moveIt erases the source afterwards.
// The copy is written under a temporary name beside target and renamed over it once
// complete (platform/file_copy.h): on a failure both files are closed, the source always
// stays and target is as it was, unless only the close of the source failed.
bool FileCopy(std::string_view source, std::string_view target, bool moveIt);

// Closes the file if it is open, leaving the status as it was: the clean-up on the way
// out of a failed operation, where the first failure is the one to report.
void CloseQuietly(DosFile& f);

// The status as one value, for clean-up steps that must not change what the caller sees.
struct SavedStatus {
    bool ok;
    int16_t error;
};
SavedStatus SaveStatus();
void RestoreStatus(SavedStatus s);
