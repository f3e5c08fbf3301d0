// The rebuild: setting the data file aside, creating the new database, copying the live
// records, and the way out of a rebuild that fails or is aborted.
//
// Crash safety rests on these invariants of the files of one database name.
//
// R1. The data exists in the set-aside file until the new data file holds every record
//     and has been committed (file and directory synced); only then is the set-aside
//     file erased.
// R2. The new database keeps its in-update flag at 1 from its creation until the final
//     close, so that a rebuild that stops anywhere (failure, abort, signal, crash) leaves
//     a database that DbOpen refuses with DbErrRebuild until a rebuild completes, never
//     one that opens with part of its records or indexes.
// R3. A data file that has never been closed cleanly has record length 0 in its header:
//     DbCreate writes the header as zeros and the in-update byte, only a clean close
//     writes the true values, and a close that is not clean writes the in-update byte
//     alone. The rebuild's new data file is closed cleanly only after R1's erase.
// R4. Hence, while a set-aside file that a rebuild made exists, the data file beside it
//     is missing, shorter than a header, or the new data file of that rebuild being
//     filled in order: in every case its live records are the first as many live
//     records of the set-aside file (R1, R2), a copy of it cut short. Another program's
//     rebuild that stops while copying leaves the same, with a data file it may even have
//     closed. A set-aside file is the source of a rebuild exactly then, whatever the data
//     file's flag says: nothing of the data file is lost, since all of it is in the
//     set-aside file. A power cut may leave the rebuild's new data file with pages lost
//     (zeros where records were written), no longer a byte-for-byte start of the set-
//     aside file; it still has the header of DbCreate (R3), and a data file never closed
//     cleanly is taken for a rebuild's own.
// R5. Any other set-aside file (a restore or a copy made by hand came since, or damage)
//     may hold the only copy of some records, and is never erased for it: only when it
//     is whole and the data file holds every one of its live records does it go. Otherwise
//     it is kept under a name no rule of this system takes or deletes (D.S01 to D.S99,
//     the first free; RebuildKeptFile names it for the caller to show), the directory is
//     synced, and the data file is set aside and rebuilt as usual.
// R6. A file too short for its header slot holds no record. Such a data file is left as
//     it is and the rebuild fails with DbErrShortRead before anything is moved; such a
//     set-aside file is kept as in R5 and nothing is taken from it. Neither is ever
//     turned into an empty database that would stand for the records lost.
// R7. A data file that is a symbolic link (a practice keeps it elsewhere on purpose) is
//     set aside by a whole copy instead of a rename, and the new database is created
//     through the link, so the link stays. Until the creation empties it, the linked file
//     holds the same records as the set-aside file beside it: a copy cut short at its full
//     length, which R4 takes the set-aside file for.
#include "db/rebuild.h"

#include "db/db.h"
#include "db/db_names.h"
#include "db/disk_layout.h"
#include "db/rebuild_run.h"
#include "db/set_aside.h"
#include "db/status_report.h"
#include "platform/dos_file.h"
#include "platform/heap.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

RebuildProgressProc RebuildProgress = nullptr;
bool RebuildEmptyKeys = true;
bool RebuildAbort = false;
int16_t RebuildSkipKey = 0;

namespace {

constexpr int32_t MaxRebuildLength = 65535;

void EraseQuietly(std::string_view name) {
    SavedStatus saved = SaveStatus();
    DosFile f;
    SetFileName(f, name);
    FileErase(f);
    RestoreStatus(saved);
}

// Closes the database; a drive that was not ready at the first try (which leaves it
// open) gets one more.
void CloseDatabase(DbHandle& db) {
    if (!db) return;
    DbClose(db);
    if (db) DbClose(db);
}

// A data file too short for its header slot is refused before anything is moved (R6);
// a missing one is no concern here.
bool RefuseShortDataFile(const RebuildRun& r) {
    DosFile data;
    SetFileName(data, MakeFileName(r.dataName, "DAT"));
    if (!FileOpen(data)) {
        if (DbError != DbErrNotFound) return false;
        ResetStatus();
        return true;
    }
    int64_t size = 0;
    const bool sized = FileSize(data, size);
    if (!sized) {
        CloseQuietly(data);
        return false;
    }
    if (!FileClose(data)) return false;
    if (size >= r.readLength) return true;
    FailWith(DbErrShortRead);
    return false;
}

// Moves D.DAT to the set-aside name. A set-aside file there already is judged first: it
// is the data to rebuild only when the data file is a copy of it cut short (R4); it goes
// only when the data file holds all of it; otherwise it is kept under another name (R5).
// A set-aside file on another drive is written under a temporary name and renamed once
// complete, so that a set-aside file, when it exists, always holds the whole data file.
bool SetAside(const RebuildRun& r, bool* renamed = nullptr) {
    DosFile data, saved;
    const std::string dataFileName = MakeFileName(r.dataName, "DAT");
    SetFileName(data, dataFileName);
    SetFileName(saved, r.setAsideName);
    if (FileExists(saved)) {
        SetAsideVerdict verdict = SetAsideVerdict::Keep;
        if (!JudgeSetAside(r, verdict)) return false;
        if (verdict == SetAsideVerdict::Source) return true;
        if (verdict == SetAsideVerdict::Erase ? !FileErase(saved) : !KeepSetAside(r)) return false;
    } else if (!DbOk) {
        return false; // the drive is not ready
    }
    if (!RefuseShortDataFile(r)) return false;
    // A data file that is a symbolic link stays one (R7): it is copied aside whole, and
    // the new database is created through the link.
    const bool linked = !r.distinctThird && DosIsSymbolicLink(dataFileName);
    if (linked) return FileCopy(dataFileName, r.setAsideName, false);
    if (FileRename(data, r.setAsideName)) {
        if (renamed) *renamed = true;
        return true;
    }
    if (DbError == DbErrDriveNotReady) return false;
    if (!r.distinctThird) {
        // No data file: the only data was a set-aside file too short to hold a record,
        // now kept (R6), or there was none at all.
        FailWith(RebuildKeptFile.empty() ? DbErrSetAside : DbErrShortRead);
        return false;
    }
    ResetStatus();
    EraseQuietly(MakeFileName(r.indexName, "IX"));
    std::string temporary = MakeFileName(r.thirdName, "SA$");
    DosFile copy;
    SetFileName(copy, temporary);
    if (!FileCopy(data.name, temporary, false) || !FileRename(copy, r.setAsideName)) {
        EraseQuietly(temporary);
        return false;
    }
    return FileErase(data);
}

} // namespace

void TakeRecordBlock(RecordBlock& b, int32_t unitBytes, int32_t wantUnits, uint8_t* fallback) {
    GiveRecordBlock(b);
    int64_t units = std::min<int64_t>(wantUnits, int64_t(HeapLargest()) / unitBytes);
    if (units >= 2) {
        b.taken = size_t(units) * size_t(unitBytes);
        b.data = static_cast<uint8_t*>(HeapTake(b.taken));
    }
    if (b.data) {
        b.units = int32_t(units);
    } else {
        b.taken = 0;
        b.data = fallback;
        b.units = 1;
    }
}

uint8_t* SlotReader::Next() {
    if (have - next < length) {
        // The part of a slot left at the end of the block moves to its start.
        int32_t rest = have - next;
        std::memmove(block.data, block.data + next, size_t(rest));
        have = rest;
        next = 0;
        int32_t room = block.units * length - have;
        while (have < length) {
            uint16_t got = 0;
            if (!FileRead(file, block.data + have, uint16_t(room), got)) {
                failed = true;
                return nullptr;
            }
            if (got == 0) return nullptr;
            have += got;
            room -= got;
        }
    }
    uint8_t* slot = block.data + next;
    next += length;
    return slot;
}

void GiveRecordBlock(RecordBlock& b) {
    if (b.taken) HeapGive(b.data, b.taken);
    b = RecordBlock{};
}

void FreeRebuildMemory(RebuildRun& r) {
    GiveRecordBlock(r.slots);
    GiveRecordBlock(r.output);
    GiveRecordBlock(r.batch);
    if (r.readBuffer) HeapGive(r.readBuffer, size_t(r.readLength));
    if (r.record) HeapGive(r.record, size_t(r.recordLength));
    r.readBuffer = r.record = nullptr;
}

bool FailRebuild(RebuildRun& r, int16_t code) {
    CloseQuietly(r.setAside);
    FreeRebuildMemory(r);
    if (r.db) {
        // Incomplete: the flag stays 1, so the database asks for a rebuild when opened.
        r.db->damaged = true;
        CloseDatabase(r.db);
    }
    if (r.reportOpen) {
        TextClose(r.report);
        r.reportOpen = false;
    }
    ResetStatus();
    if (code == DbErrRebuildAborted) {
        if (r.phase == RebuildPhase::Copy) {
            // The set-aside file still holds everything: the new database goes.
            DbErase(r.databaseName);
        } else {
            // The new data file holds everything: it becomes the set-aside file again.
            EraseQuietly(MakeFileName(r.indexName, "IX"));
            if (!SetAside(r)) code = DbError;
        }
    }
    FailWith(code);
    return false;
}

bool RebuildMends(int16_t openError) {
    switch (openError) {
    case DbErrRebuild:
    case DbErrShortRead:
    case DbErrTooManyKeys:
    case DbErrPageSize:
    case DbErrJournal: return true;
    default: return false;
    }
}

bool LiveRecordFilter(void* oldRecord, int32_t readLength, void* newRecord, int32_t recordLength) {
    uint8_t inUse[4] = {};
    std::memcpy(inUse, oldRecord, size_t(std::min(readLength, int32_t(sizeof inUse))));
    if (!DbRecordInUse(inUse)) return false;
    int32_t n = std::min(readLength, recordLength);
    std::memcpy(newRecord, oldRecord, size_t(n));
    std::memset(static_cast<uint8_t*>(newRecord) + n, 0, size_t(recordLength - n));
    return true;
}

void DbRebuild(std::string_view name, int32_t recordLength, int16_t keyCount,
               const KeySpec& keySpec, KeyFunc keyFunc) {
    RebuildCore(name, recordLength, keyCount, keySpec, recordLength, keyFunc, LiveRecordFilter);
}

namespace {

// The shape DbCreate will be given, checked before anything on disk is touched: a call
// that cannot create the database must not move the data file aside first.
bool ShapeIsValid(int32_t recordLength, int16_t keyCount, const KeySpec& keySpec) {
    if (recordLength < MinRecordLength) {
        FailWith(DbErrRecordLength);
        return false;
    }
    if (keyCount < 0 || keyCount > MaxKeys) {
        FailWith(DbErrKeyCount);
        return false;
    }
    for (int i = 0; i < keyCount; ++i) {
        int length = keySpec.key[i].length;
        if (length < 1 || length > Page::MaxKeyLength) {
            FailWith(DbErrKeyLength);
            return false;
        }
    }
    return true;
}

// Writes the new records at the end of the new data file, as many per file call as the
// output block holds: the same numbers and bytes as one DbAddRecord per record, since a
// new database has no free chain and numbers its records H + 1, H + 2, ...
struct RecordWriter {
    RebuildRun& r;
    int32_t waiting = 0;

    bool Add(const uint8_t* record) {
        if (r.output.data != record)
            std::memcpy(r.output.data + size_t(waiting) * size_t(r.recordLength), record,
                        size_t(r.recordLength));
        ++waiting;
        return waiting < r.output.units || Flush();
    }
    bool Flush() {
        if (waiting == 0) return true;
        KeyDescriptor& d = r.db->desc[0];
        assert(d.freeHead == -1);
        int64_t at = (int64_t(d.highest) + 1) * r.recordLength;
        int64_t bytes = int64_t(waiting) * r.recordLength;
        if (at + bytes > INT32_MAX) {
            FailWith(DbErrShortWrite);
            return false;
        }
        d.headerDirty = true;
        if (!FileWriteAt(r.db->dataFile, int32_t(at), int32_t(bytes), r.output.data)) return false;
        d.highest += waiting;
        waiting = 0;
        return true;
    }
};

// The copy phase: every slot of the set-aside file after slot 0, through the filter,
// into the new database.
bool CopyRecords(RebuildRun& r) {
    TakeRecordBlock(r.slots, r.readLength, std::max(1, RebuildBlockBytes / r.readLength),
                    r.readBuffer);
    TakeRecordBlock(r.output, r.recordLength, std::max(1, RebuildBlockBytes / r.recordLength),
                    r.record);
    SlotReader in{r.setAside, r.slots, r.readLength};
    RecordWriter out{r};
    int32_t count = 0, written = 0;
    while (uint8_t* slot = in.Next()) {
        ++count;
        if (r.filter(slot, r.readLength, r.record, r.recordLength) && !RebuildAbort) {
            if (!out.Add(r.record)) return FailRebuild(r, DbError);
            ++written;
        }
        if (!RebuildAbort && RebuildProgress)
            RebuildProgress(0, count, written, r.record, uint16_t(r.recordLength));
        if (RebuildAbort) return FailRebuild(r, DbErrRebuildAborted);
    }
    if (in.failed || !out.Flush()) return FailRebuild(r, DbError);
    GiveRecordBlock(r.slots);
    GiveRecordBlock(r.output);
    ResetStatus();
    return true;
}

// Between the phases: the new data file is committed, and only then the set-aside file
// closed and erased. The database stays open, its flag still 1.
bool LetGoOfSetAside(RebuildRun& r) {
    bool viaDup = false;
    if (!FileCommit(r.db->dataFile, viaDup) || !FileClose(r.setAside) || !FileErase(r.setAside))
        return FailRebuild(r, DbError);
    r.phase = RebuildPhase::Keys;
    return true;
}

} // namespace

void RebuildCore(std::string_view name, int32_t recordLength, int16_t keyCount,
                 const KeySpec& keySpec, int32_t readLength, KeyFunc keyFunc, RecordFilter filter) {
    ResetStatus();
    RebuildAbort = false;
    RebuildKeptFile.clear();
    int16_t skipKey = RebuildSkipKey;
    RebuildSkipKey = 0;
    assert(filter && (keyFunc || keyCount <= 0));

    RebuildRun r;
    std::string rest;
    SplitNames(name, r.dataName, rest);
    SplitNames(rest, r.indexName, r.thirdName);
    r.distinctThird = r.thirdName != r.indexName;
    r.setAsideName = DbFilesOf(name).setAside;
    r.databaseName = r.dataName + ";" + r.indexName;
    r.recordLength = recordLength;
    r.readLength = readLength;
    r.keyCount = keyCount;
    r.keyFunc = keyFunc;
    r.filter = filter;

    if (!DatabaseNamesFit(r.dataName, r.indexName, r.distinctThird ? r.thirdName : "", DosFuncOpen))
        return;
    if (readLength > MaxRebuildLength || recordLength > MaxRebuildLength || readLength < 1) {
        FailWith(DbErrRebuildRecordLength);
        return;
    }
    if (!ShapeIsValid(recordLength, keyCount, keySpec)) return;
    bool renamed = false; // the data file was moved aside now, not left by a rebuild
    if (!SetAside(r, &renamed)) return;
    DbCreate(r.db, r.databaseName, recordLength, keyCount, keySpec);
    if (!DbOk) {
        // Nothing was created (DbCreate erases what it made): the data file goes back
        // under its own name, so that the billing program does not find it missing.
        SavedStatus saved = SaveStatus();
        DosFile setAside;
        SetFileName(setAside, r.setAsideName);
        if (renamed) FileRename(setAside, MakeFileName(r.dataName, "DAT"));
        RestoreStatus(saved);
        return;
    }
    // The index headers are written now rather than at the close, so that the index
    // file names its page sizes from the start: a database left by a rebuild that fails
    // later, even in its last close, then asks for a rebuild when opened instead of
    // failing on headers of zeros.
    for (int i = 1; i <= keyCount; ++i) {
        if (!WriteHeader(r.db, i, 0)) {
            r.db->damaged = true;
            SavedStatus saved = SaveStatus();
            CloseDatabase(r.db);
            RestoreStatus(saved);
            return;
        }
    }

    r.readBuffer = static_cast<uint8_t*>(HeapTake(size_t(readLength)));
    r.record = static_cast<uint8_t*>(HeapTake(size_t(recordLength)));
    if (!r.readBuffer || !r.record) {
        FreeRebuildMemory(r);
        r.db->damaged = true;
        CloseDatabase(r.db);
        FailWith(DbErrRebuildMemory);
        return;
    }

    SetFileName(r.setAside, r.setAsideName);
    if (!FileOpen(r.setAside)) {
        FailRebuild(r, DbError);
        return;
    }
    // The old header slot is skipped: SetAside has made sure there is one (R6).
    if (!FileReadExact(r.setAside, r.readBuffer, uint16_t(readLength))) {
        FailRebuild(r, DbError);
        return;
    }
    if (!CopyRecords(r) || !LetGoOfSetAside(r) || !BuildIndexes(r, skipKey)) return;

    FreeRebuildMemory(r);
    if (r.reportOpen) {
        TextClose(r.report);
        r.reportOpen = false;
    }
    ResetStatus();
    CloseDatabase(r.db);
}

void ResetRebuildState() {
    RebuildProgress = nullptr;
    RebuildKeptFile.clear();
    RebuildEmptyKeys = true;
    RebuildAbort = false;
    RebuildSkipKey = 0;
}
