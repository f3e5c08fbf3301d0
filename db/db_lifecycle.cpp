// Creating, opening, closing and erasing a database.
#include "db/db.h"

#include "db/db_names.h"
#include "db/disk_layout.h"
#include "db/dos_file_ops.h"
#include "db/journal_replay.h"
#include "db/open_list.h"
#include "db/page_cache.h"
#include "db/status_report.h"
#include "platform/heap.h"

#include <algorithm>
#include <climits>
#include <string>

namespace {

// The memory checked for per descriptor before the table is taken. These sizes, not the
// table's own, decide between the codes 10040/10030 and going on.
constexpr size_t CreateDescriptorBytes = 80;
constexpr size_t OpenDescriptorBytes = 76;

void EraseQuietly(DosFile& f) {
    SavedStatus saved = SaveStatus();
    FileErase(f);
    RestoreStatus(saved);
}

// A DbCreate that failed once its files exist: they are closed and erased, the block
// freed, and the caller's variable holds no database.
void AbandonCreate(DbHandle& db, bool withIndex) {
    DbHandle block = db;
    CloseQuietly(block->dataFile);
    EraseQuietly(block->dataFile);
    if (withIndex) {
        CloseQuietly(block->indexFile);
        EraseQuietly(block->indexFile);
    }
    GiveBlock(block);
    db = nullptr;
}

// Slot 0 of a new data file, committed: zeros but for the in-update byte 1. A slot that
// fits one transfer is one write; a longer one gets its header first, so that the file
// never holds a zero flag at offset 20.
bool WriteNewSlotZero(DosFile& data, int32_t recordLength) {
    constexpr int32_t OneWrite = 4096;
    uint8_t slot[OneWrite] = {};
    slot[DataHeader::InUpdate] = 1;
    bool viaDup = false;
    if (recordLength <= OneWrite)
        return FileWriteAt(data, 0, recordLength, slot) && FileCommit(data, viaDup);
    return FileWriteAt(data, 0, DataHeader::Size, slot) &&
           FileFillAt(data, DataHeader::Size, recordLength - DataHeader::Size) &&
           FileCommit(data, viaDup);
}

// The key length whose page size is pageSize, or 0 when there is none.
int KeyLengthOfPageSize(int32_t pageSize) {
    for (int k = 1; k <= Page::MaxKeyLength; ++k)
        if (PageSizeFor(k) == pageSize) return k;
    return 0;
}

// Opens the data and index files of an existing database into a new block; on success
// db receives it. On failure nothing stays open or allocated.
void InnerOpen(DbHandle& db, const std::string& dataName, const std::string& indexName) {
    if (ListContains(db)) {
        FailWith(DbErrAlreadyOpen);
        return;
    }
    DbHandle block = TakeBlock();
    if (!block) {
        FailWith(DbErrOpenMemory);
        return;
    }
    SetFileName(block->dataFile, MakeFileName(dataName, "DAT"));
    SetFileName(block->indexFile, MakeFileName(indexName, "IX"));
    FileMapTransfers(block->indexFile);
    SetFileName(block->journalFile, MakeFileName(dataName, "DIA"));
    if (!FileOpen(block->dataFile)) {
        GiveBlock(block);
        return;
    }

    // The data header is read before the descriptor table exists: descriptor 0 is
    // staged in a table of one and moved over once the key count is known.
    KeyDescriptor staged{};
    block->desc = &staged;
    bool ok = ReadHeader(block, 0);
    block->desc = nullptr;
    int keyCount = block->keyCount;
    if (ok && (keyCount < 0 || keyCount > MaxKeys)) {
        FailWith(DbErrTooManyKeys);
        ok = false;
    }
    if (ok && HeapLargest() < size_t(keyCount + 1) * OpenDescriptorBytes) {
        FailWith(DbErrOpenKeyMemory);
        ok = false;
    }
    if (ok && keyCount >= 1 && !FileOpen(block->indexFile)) {
        // A missing or unusable index is repaired by a rebuild; too many open files and
        // a drive that is not ready are not the database's fault and keep their codes.
        if (DbError != DbErrTooManyFiles && DbError != DbErrDriveNotReady)
            FAIL_REBUILD("index file missing or unusable");
        ok = false;
    }
    if (ok && !TakeDescriptors(block, keyCount + 1)) {
        FailWith(DbErrOpenKeyMemory);
        ok = false;
    }
    if (ok) {
        block->desc[0] = staged;
        block->rowSize = 0;
        block->highestRow = 0;
    }
    for (int i = 1; ok && i <= keyCount; ++i) {
        KeyDescriptor& d = block->desc[i];
        d.base = block->rowSize;
        if (!ReadHeader(block, i)) {
            // An index file too short for its headers is damaged like a missing one.
            if (DbError == DbErrShortRead) FAIL_REBUILD("index file shorter than its headers");
            ok = false;
            break;
        }
        int k = KeyLengthOfPageSize(d.unitSize);
        if (k == 0) {
            FailWith(DbErrPageSize);
            ok = false;
            break;
        }
        d.keyLength = int8_t(k);
        block->rowSize += d.unitSize;
        ok = CheckHeader(block, i);
        block->highestRow = std::max(block->highestRow, d.highest);
        d.depth = 0;
        d.headerDirty = false;
        d.positionValid = false;
    }
    // Every page of every key must lie within DOS's 32-bit reach.
    if (ok && (int64_t(block->highestRow) + 1) * block->rowSize > INT32_MAX) {
        FAIL_REBUILD("index rows past 2 GB");
        ok = false;
    }
    if (ok && block->flagAtOpen != 0) {
        FAIL_REBUILD("in-update flag set: not closed properly");
        ok = false;
    }
    if (ok) ok = CheckHeader(block, 0);
    if (ok) {
        block->inUpdate = false;
        block->damaged = false;
        ok = ListAdd(block);
    }
    if (!ok) {
        CloseQuietly(block->indexFile);
        CloseQuietly(block->dataFile);
        GiveBlock(block);
        return;
    }
    db = block;
}

} // namespace

void DbCreate(DbHandle& db, std::string_view name, int32_t recordLength, int16_t keyCount,
              const KeySpec& keySpec) {
    ResetStatus();
    std::string dataName, indexName;
    SplitDatabaseName(name, dataName, indexName);
    if (!DatabaseNamesFit(dataName, indexName, {}, DosFuncCreate)) return;
    if (recordLength < MinRecordLength) {
        FailWith(DbErrRecordLength);
        return;
    }
    if (keyCount < 0 || keyCount > MaxKeys) {
        FailWith(DbErrKeyCount);
        return;
    }
    DbHandle block = TakeBlock();
    if (!block) {
        FailWith(DbErrCreateMemory);
        return;
    }
    db = block;
    SetFileName(block->journalFile, MakeFileName(dataName, "DIA"));
    FileErase(block->journalFile);
    ResetStatus();

    auto giveUp = [&](int16_t code) {
        GiveBlock(block);
        db = nullptr;
        if (code) FailWith(code);
    };
    if (HeapLargest() < size_t(keyCount + 1) * CreateDescriptorBytes)
        return giveUp(DbErrCreateKeyMemory);
    SetFileName(block->dataFile, MakeFileName(dataName, "DAT"));
    if (!FileCreate(block->dataFile)) return giveUp(0);
    SetFileName(block->indexFile, MakeFileName(indexName, "IX"));
    FileMapTransfers(block->indexFile);
    if (keyCount >= 1) {
        if (!FileCreate(block->indexFile)) return AbandonCreate(db, false);
    } else {
        FileErase(block->indexFile);
        ResetStatus();
    }
    bool withIndex = keyCount >= 1;

    if (!TakeDescriptors(block, keyCount + 1)) {
        AbandonCreate(db, withIndex);
        FailWith(DbErrCreateKeyMemory);
        return;
    }
    KeyDescriptor& d0 = block->desc[0];
    d0.freeHead = -1;
    d0.freeCount = 0;
    d0.highest = 0;
    d0.unitSize = recordLength;
    d0.headerDirty = true;

    // Slot 0 is zero but for the in-update flag: the true header is written at close. It
    // reaches the disk before anything else is written, so that no crash or power cut
    // leaves a new data file whose header reads as a clean, empty database.
    block->inUpdate = true;
    if (!WriteNewSlotZero(block->dataFile, recordLength)) return AbandonCreate(db, withIndex);

    block->keyCount = int8_t(keyCount);
    block->rowSize = 0;
    block->highestRow = 0;
    for (int i = 1; i <= keyCount; ++i) {
        KeyDescriptor& d = block->desc[i];
        int length = keySpec.key[i - 1].length;
        if (length < 1 || length > Page::MaxKeyLength) {
            AbandonCreate(db, withIndex);
            FailWith(DbErrKeyLength);
            return;
        }
        d.keyLength = int8_t(length);
        d.unitSize = PageSizeFor(length);
        d.base = block->rowSize;
        block->rowSize += d.unitSize;
        d.entries = 0;
        d.freeHead = -1;
        d.freeCount = 0;
        d.highest = 0;
        d.root = 0;
        d.duplicates = keySpec.key[i - 1].duplicates;
        d.depth = 0;
        d.positionValid = false;
        d.headerDirty = true;
    }
    // Row 0 holds the index headers, written at the first close.
    if (withIndex && !FileFillAt(block->indexFile, 0, block->rowSize))
        return AbandonCreate(db, withIndex);
    if (!ListAdd(block)) {
        AbandonCreate(db, withIndex);
        FailWith(DbErrCreateMemory);
    }
}

void DbOpen(DbHandle& db, std::string_view name) {
    ResetStatus();
    std::string dataName, indexName;
    SplitDatabaseName(name, dataName, indexName);
    if (!DatabaseNamesFit(dataName, indexName, {}, DosFuncOpen)) return;
    InnerOpen(db, dataName, indexName);
    if (!DbOk) return;
    ReplayJournal(db);
    if (!DbOk) {
        SavedStatus saved = SaveStatus();
        DbClose(db);
        RestoreStatus(saved);
    }
}

void DbClose(DbHandle& db) {
    ResetStatus();
    if (!ListContains(db)) {
        FailWith(DbErrNotOpen);
        return;
    }
    // A drive that is not ready now would fail every step below: the database stays
    // open, so that the caller can close it once the drive is back.
    FileExists(db->dataFile);
    if (DbError == DbErrDriveNotReady) return;
    if (db->keyCount >= 1) {
        FileExists(db->indexFile);
        if (DbError == DbErrDriveNotReady) return;
    }
    ResetStatus();
    bool ok = true;

    if (FlushPages(db, true)) {
        for (int i = 1; i <= db->keyCount; ++i) {
            KeyDescriptor& d = db->desc[i];
            if (!d.headerDirty) continue;
            if (!WriteHeader(db, i, 0)) break;
            d.headerDirty = false;
        }
    } else {
        // The block is about to be freed: no buffer may go on naming it.
        DropPages(db);
        GatherFree();
    }
    ok = ok && DbOk;
    ResetStatus();
    // A changed database closes clean only over what is on the disk: its index pages and
    // headers, then its records, are committed before the flag 0 is written. The flag
    // itself needs no commit: lost, it leaves 1, which only asks for a rebuild.
    bool committing = ok && db->inUpdate && !db->damaged;
    bool viaDup = false;
    if (db->keyCount >= 1) {
        if (committing) {
            FileCommit(db->indexFile, viaDup);
            ok = ok && DbOk;
            ResetStatus();
        }
        FileClose(db->indexFile);
        ok = ok && DbOk;
        ResetStatus();
    }

    // The data header is written only when the database was changed (its flag byte is
    // 1), or to leave the flag at 1 when something failed.
    uint8_t flag = 1;
    bool flagKnown = ok && FileReadAt(db->dataFile, DataHeader::InUpdate, 1, &flag);
    if (ok && !flagKnown) {
        ok = false;
        flag = 1;
    }
    ResetStatus();
    bool clean = ok && !db->damaged;
    if (clean) {
        if (flag != 0) {
            if (committing) FileCommit(db->dataFile, viaDup);
            if (DbOk) WriteHeader(db, 0, 0);
            ok = ok && DbOk;
            ResetStatus();
        }
    } else if (!flagKnown || flag == 0) {
        // A close that is not clean writes the in-update byte alone: the counters on
        // disk stay those of the last clean close (the rebuild reads none of them), and
        // a data file that has never been closed cleanly keeps the record length 0 of
        // its creation, by which it is known for one (IsWholeDataFile).
        uint8_t one = 1;
        FileWriteAt(db->dataFile, DataHeader::InUpdate, 1, &one);
        ok = ok && DbOk;
        ResetStatus();
    }
    FileClose(db->dataFile);
    ok = ok && DbOk;
    CloseQuietly(db->journalFile);

    ListRemove(db);
    GiveBlock(db);
    db = nullptr;
    ResetStatus();
    if (!ok) FailWith(DbErrClose);
}

void DbErase(std::string_view name) {
    ResetStatus();
    std::string dataName, indexName;
    SplitDatabaseName(name, dataName, indexName);
    if (!DatabaseNamesFit(dataName, indexName, {}, DosFuncDelete)) return;
    DosFile f;
    SetFileName(f, MakeFileName(dataName, "DAT"));
    if (!FileErase(f)) return;
    SetFileName(f, MakeFileName(indexName, "IX"));
    FileErase(f);
    SetFileName(f, MakeFileName(dataName, "DIA"));
    FileErase(f);
    ResetStatus();
}
