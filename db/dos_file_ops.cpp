// The engine's file layer over the platform's DOS file services.
#include "db/dos_file_ops.h"

#include "db/db_names.h"
#include "db/status_report.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/file_copy.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

// DOS function letters (the AH value as a character) for DbDosFunc.
constexpr char FuncCreate = DosFuncCreate;
constexpr char FuncOpen = DosFuncOpen;
constexpr char FuncClose = '>';
constexpr char FuncRead = '?';
constexpr char FuncWrite = '@';
constexpr char FuncDelete = DosFuncDelete;
constexpr char FuncSeek = 'B';
constexpr char FuncDuplicate = 'E';
constexpr char FuncRename = 'V';
constexpr char FuncCommit = 'h';
constexpr char FuncFileTime = 'W';

constexpr size_t MaxNameArgument = 128;
// The engine's copies are dated when made, as they always were: only the data moves. Its
// buffer is the largest free block up to 63488 bytes in whole units of 2048.
constexpr CopyOptions EngineCopy = {63488, 2048, false};
constexpr int32_t FillBlock = 1024;

// The DOS check, run after every DOS call before its result is looked at: a drive that
// was not ready (the critical-error handler set the flag, or the call came back with the
// run time's 152) fails the operation with DbErrDriveNotReady whatever DOS returned.
bool DriveWasReady(int err) {
    if (DbDriveNotReady || err == DosDriveNotReady) {
        DbDriveNotReady = false;
        FailWith(DbErrDriveNotReady);
        return false;
    }
    return true;
}

void FailDos(int err, char func) {
    StatusNow.dosError = int16_t(err);
    StatusNow.dosFunc = func;
    FailWith(DbErrDos);
}

// The common shape of the error mapping: the call's own codes first, DbErrDos otherwise.
bool Report(int err, char func, std::initializer_list<std::pair<int, int16_t>> mapping) {
    if (!DriveWasReady(err)) return false;
    if (err == 0) return true;
    for (auto [dos, code] : mapping) {
        if (dos == err) {
            FailWith(code);
            return false;
        }
    }
    FailDos(err, func);
    return false;
}

// The mappings of the calls that FileCopy makes too.
bool ReportOpen(int err) {
    return Report(err, FuncOpen,
                  {{DosFileNotFound, DbErrNotFound},
                   {DosPathNotFound, DbErrNotFound},
                   {DosTooManyOpenFiles, DbErrTooManyFiles},
                   {DosInvalidAccess, DbErrAccessDenied}});
}
bool ReportCreate(int err) {
    return Report(err, FuncCreate,
                  {{DosPathNotFound, DbErrNoPath}, {DosTooManyOpenFiles, DbErrTooManyFiles}});
}
bool ReportHandleCall(int err, char func) {
    return Report(err, func, {{DosInvalidHandle, DbErrBadHandle}});
}

// A copy's outcome in the engine's codes, each failed call reported as the engine's own
// call of that kind would report it.
bool ReportCopy(const CopyOutcome& copy) {
    switch (copy.failedAt) {
    case CopyStep::None: return true;
    case CopyStep::OpenSource: return ReportOpen(copy.dosError);
    case CopyStep::BeginTarget: return ReportCreate(copy.dosError);
    case CopyStep::TakeBuffer: FailWith(DbErrCopyBuffer); return false;
    case CopyStep::Read: return ReportHandleCall(copy.dosError, FuncRead);
    case CopyStep::Write:
        if (!ReportHandleCall(copy.dosError, FuncWrite)) return false;
        FailWith(DbErrShortWrite);
        return false;
    case CopyStep::GetDate:
    case CopyStep::SetDate: return ReportHandleCall(copy.dosError, FuncFileTime);
    case CopyStep::Commit:
    case CopyStep::CloseSource: return ReportHandleCall(copy.dosError, FuncClose);
    }
    return false;
}

std::string_view Cut(std::string_view s, size_t n) {
    return s.substr(0, std::min(s.size(), n));
}

} // namespace

SavedStatus SaveStatus() {
    return {DbOk, DbError};
}
void RestoreStatus(SavedStatus s) {
    StatusNow.ok = s.ok;
    StatusNow.error = s.error;
}

bool DatabaseNamesFit(std::string_view dataName, std::string_view indexName,
                      std::string_view thirdName, char func) {
    bool fit = MakeFileName(indexName, "IX").size() <= size_t(MaxDosPath);
    for (const char* ext : {"DAT", "DIA", "SAV", "MSG"})
        fit = fit && MakeFileName(dataName, ext).size() <= size_t(MaxDosPath);
    if (!thirdName.empty())
        for (const char* ext : {"SAV", "SA$"})
            fit = fit && MakeFileName(thirdName, ext).size() <= size_t(MaxDosPath);
    if (!fit) FailDos(DosPathNotFound, func);
    return fit;
}

void SetFileName(DosFile& f, std::string_view name) {
    name = Cut(name, MaxDosPath);
    std::memset(f.name, 0, sizeof f.name);
    std::memcpy(f.name, name.data(), name.size());
    f.handle = -1;
    f.mapped = false;
}

bool FileExists(DosFile& f) {
    uint8_t attr = 0;
    int err = DosGetAttributes(f.name, attr);
    if (!DriveWasReady(err)) return false;
    return err == 0;
}

bool FileCreate(DosFile& f) {
    DosHandle h = NoHandle;
    if (!ReportCreate(DosCreate(f.name, h))) return false;
    f.handle = h;
    if (f.mapped) DosMapFile(h);
    return true;
}

bool FileOpen(DosFile& f) {
    DosHandle h = NoHandle;
    if (!ReportOpen(DosOpen(f.name, AccessReadWrite, h))) return false;
    f.handle = h;
    if (f.mapped) DosMapFile(h);
    return true;
}

void FileMapTransfers(DosFile& f) {
    f.mapped = true;
    if (f.handle != -1) DosMapFile(f.handle);
}

bool FileClose(DosFile& f) {
    int err = DosClose(f.handle);
    if (!Report(err, FuncClose, {{DosInvalidHandle, DbErrBadHandle}})) return false;
    f.handle = -1;
    return true;
}

bool FileErase(DosFile& f) {
    int err = DosDelete(f.name);
    return Report(err, FuncDelete,
                  {{DosFileNotFound, DbErrNotFound}, {DosPathNotFound, DbErrNotFound}});
}

bool FileRename(DosFile& f, std::string_view newName) {
    std::string to(Cut(newName, MaxNameArgument));
    int err = DosRename(f.name, to);
    return Report(err, FuncRename,
                  {{DosFileNotFound, DbErrNotFound},
                   {DosPathNotFound, DbErrNotFound},
                   {DosNotSameDevice, DbErrNoPath}});
}

bool FileSyncDirectory(std::string_view name) {
    std::string path(Cut(name, MaxNameArgument));
    return Report(DosSyncDirectory(path), FuncCommit, {{DosPathNotFound, DbErrNotFound}});
}

bool FileSize(DosFile& f, int64_t& size) {
    uint32_t n = 0;
    if (!Report(DosFileSize(f.handle, n), FuncSeek, {{DosInvalidHandle, DbErrBadHandle}}))
        return false;
    size = n;
    return true;
}

bool FileSeek(DosFile& f, int32_t pos) {
    uint32_t newPos = 0;
    int err = DosSeek(f.handle, pos, SeekStart, newPos);
    return Report(err, FuncSeek, {{DosInvalidHandle, DbErrBadHandle}});
}

bool FileSeekEnd(DosFile& f) {
    uint32_t newPos = 0;
    int err = DosSeek(f.handle, 0, SeekEnd, newPos);
    return Report(err, FuncSeek, {{DosInvalidHandle, DbErrBadHandle}});
}

bool FileRead(DosFile& f, void* buffer, uint16_t count, uint16_t& got) {
    uint32_t n = 0;
    int err = DosRead(f.handle, buffer, count, n);
    if (!Report(err, FuncRead, {{DosInvalidHandle, DbErrBadHandle}})) return false;
    got = uint16_t(n);
    return true;
}

bool FileReadExact(DosFile& f, void* buffer, uint16_t count) {
    uint16_t got = 0;
    if (!FileRead(f, buffer, count, got)) return false;
    if (got != count) {
        FailWith(DbErrShortRead);
        return false;
    }
    return true;
}

bool FileWrite(DosFile& f, const void* buffer, uint16_t count) {
    uint32_t written = 0;
    int err = DosWrite(f.handle, buffer, count, written);
    if (!Report(err, FuncWrite, {{DosInvalidHandle, DbErrBadHandle}})) return false;
    if (written != count) {
        FailWith(DbErrShortWrite);
        return false;
    }
    return true;
}

bool FileCommit(DosFile& f, bool& viaDup) {
    DosHandle dup = NoHandle;
    int err = DosDuplicate(f.handle, dup);
    if (!DriveWasReady(err)) return false;
    if (err == 0) {
        viaDup = true;
        err = DosClose(dup);
        // A close that failed keeps the duplicate: one more try, so that a commit that
        // fails does not hold a handle for the rest of the program.
        if (err && err != DosInvalidHandle) DosClose(dup);
        if (!Report(err, FuncDuplicate, {{DosInvalidHandle, DbErrBadHandle}})) return false;
    } else {
        viaDup = false;
        if (!FileClose(f) || !FileOpen(f)) return false;
    }
    // The close brings DOS's buffers up to date; only the commit puts the file and its
    // directory entry on the disk, which is what a caller about to erase an older copy
    // relies on.
    return Report(DosCommit(f.handle), FuncCommit, {{DosInvalidHandle, DbErrBadHandle}});
}

bool FileReadAt(DosFile& f, int32_t pos, int32_t count, void* buffer) {
    if (!FileSeek(f, pos)) return false;
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > MaxTransfer) {
        if (!FileReadExact(f, p, uint16_t(MaxTransfer))) return false;
        p += MaxTransfer;
        count -= MaxTransfer;
    }
    return FileReadExact(f, p, uint16_t(count));
}

bool FileWriteAt(DosFile& f, int32_t pos, int32_t count, const void* buffer) {
    if (!FileSeek(f, pos)) return false;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (count > MaxTransfer) {
        if (!FileWrite(f, p, uint16_t(MaxTransfer))) return false;
        p += MaxTransfer;
        count -= MaxTransfer;
    }
    return FileWrite(f, p, uint16_t(count));
}

void FilePrefetchAt(const DosFile& f, int32_t pos, int32_t count) {
    if (f.handle != -1 && count > 0) DosPrefetch(f.handle, pos, uint32_t(count));
}

bool FileFillAt(DosFile& f, int32_t pos, int32_t count) {
    static const uint8_t fill[FillBlock] = {FillByte};
    if (!FileSeek(f, pos)) return false;
    while (count > FillBlock) {
        if (!FileWrite(f, fill, uint16_t(FillBlock))) return false;
        count -= FillBlock;
    }
    return FileWrite(f, fill, uint16_t(count));
}

void CloseQuietly(DosFile& f) {
    if (f.handle == -1) return;
    SavedStatus saved = SaveStatus();
    FileClose(f);
    RestoreStatus(saved);
    f.handle = -1;
}

bool FileCopy(std::string_view source, std::string_view target, bool moveIt) {
    DosFile from, to;
    SetFileName(from, source);
    SetFileName(to, target);
    // A drive found not ready since the last check fails the copy before it starts, as
    // it failed the first call of a copy made call by call.
    if (!DriveWasReady(DosOk)) return false;
    if (!ReportCopy(DosCopyFile(from.name, to.name, EngineCopy))) return false;
    return !moveIt || FileErase(from);
}
