// The data file's header, the free-chain allocator of records and pages, and the record
// operations.
#include "db/data_file.h"

#include "db/disk_layout.h"
#include "db/status_report.h"
#include "platform/heap.h"

#include <climits>
#include <new>

namespace {

constexpr int32_t EndOfChain = -1;

KeyDescriptor& Section(DbHandle db, int section) {
    return db->desc[section];
}
DosFile& SectionFile(DbHandle db, int section) {
    return section == 0 ? db->dataFile : db->indexFile;
}

bool InChain(int32_t link, int32_t highest) {
    return link == EndOfChain || (link >= 1 && link <= highest);
}

} // namespace

void FailDamagedAt(DbHandle db, const char* file, int line, const char* rule) {
    db->damaged = true;
    FailRebuildAt(file, line, rule);
}

DbHandle TakeBlock() {
    void* mem = HeapTake(sizeof(DatabaseBlock));
    return mem ? new (mem) DatabaseBlock{} : nullptr;
}

bool TakeDescriptors(DbHandle db, int slots) {
    void* mem = HeapTake(size_t(slots) * sizeof(KeyDescriptor));
    if (!mem) return false;
    auto* table = static_cast<KeyDescriptor*>(mem);
    for (int i = 0; i < slots; ++i) new (&table[i]) KeyDescriptor{};
    db->desc = table;
    db->descSlots = int16_t(slots);
    return true;
}

void GiveBlock(DbHandle db) {
    if (db->desc) HeapGive(db->desc, size_t(db->descSlots) * sizeof(KeyDescriptor));
    HeapGive(db, sizeof(DatabaseBlock));
}

bool ItemPosition(DbHandle db, int section, int32_t n, int32_t& pos, int16_t code) {
    const KeyDescriptor& d = Section(db, section);
    int64_t at = section == 0 ? int64_t(n) * d.unitSize : int64_t(n) * db->rowSize + d.base;
    if (at < 0 || at > INT32_MAX) {
        FailWith(code);
        return false;
    }
    pos = int32_t(at);
    return true;
}

// The byte reaches the disk before the change it guards: a power cut after the change
// must find the flag set, or a clean flag would stand over pages half written.
bool MarkInUpdate(DbHandle db) {
    if (db->inUpdate) return true;
    static const uint8_t one = 1;
    bool viaDup = false;
    if (!FileWriteAt(db->dataFile, DataHeader::InUpdate, 1, &one) ||
        !FileCommit(db->dataFile, viaDup))
        return false;
    db->inUpdate = true;
    return true;
}

bool AllocateNumber(DbHandle db, int section, int32_t& n) {
    KeyDescriptor& d = Section(db, section);
    d.headerDirty = true;
    if (d.freeHead == EndOfChain) {
        if (d.highest == INT32_MAX) {
            FailWith(DbErrShortWrite);
            return false;
        }
        d.reused = false;
        n = ++d.highest;
        if (section > 0 && n > db->highestRow) {
            int64_t rowPos = (int64_t(db->highestRow) + 1) * db->rowSize;
            bool fits = rowPos + db->rowSize <= INT32_MAX;
            if (!fits) FailWith(DbErrShortWrite);
            if (!fits || !FileFillAt(db->indexFile, int32_t(rowPos), db->rowSize)) {
                --d.highest;
                return false;
            }
            ++db->highestRow;
        }
        return true;
    }

    // The head was range-checked when it was read or released; its link is checked here,
    // so that a damaged chain can never hand out a number outside the file or the same
    // number twice in a row.
    int32_t taken = d.freeHead, pos = 0;
    uint8_t link[4];
    if (d.freeCount < 1) {
        FAIL_DAMAGED(db, "free chain longer than its count");
        return false;
    }
    if (!ItemPosition(db, section, taken, pos, DbErrShortRead)) return false;
    if (!FileReadAt(SectionFile(db, section), pos, 4, link)) {
        if (DbError == DbErrShortRead) FAIL_DAMAGED(db, "free number beyond the end of the file");
        return false;
    }
    int32_t next = LoadI32(link);
    if (!InChain(next, d.highest)) {
        FAIL_DAMAGED(db, "free link outside 1..highest");
        return false;
    }
    if (next == taken) {
        FAIL_DAMAGED(db, "free chain links to itself");
        return false;
    }
    d.freeHead = next;
    d.reused = true;
    --d.freeCount;
    n = taken;
    return true;
}

bool ReleaseNumber(DbHandle db, int32_t n, int section) {
    KeyDescriptor& d = Section(db, section);
    d.headerDirty = true;
    int32_t pos = 0;
    uint8_t link[4];
    StoreI32(link, d.freeHead);
    if (!ItemPosition(db, section, n, pos, DbErrShortWrite)) return false;
    if (!FileWriteAt(SectionFile(db, section), pos, 4, link)) return false;
    d.freeHead = n;
    ++d.freeCount;
    return true;
}

bool ReadHeader(DbHandle db, int section) {
    KeyDescriptor& d = Section(db, section);
    if (section == 0) {
        uint8_t h[DataHeader::Size];
        if (!FileReadAt(db->dataFile, 0, DataHeader::Size, h)) return false;
        d.freeHead = LoadI32(h + DataHeader::FreeHead);
        d.freeCount = LoadI32(h + DataHeader::FreeCount);
        d.highest = LoadI32(h + DataHeader::Highest);
        d.unitSize = LoadI32(h + DataHeader::RecordLength);
        db->keyCount = int8_t(h[DataHeader::KeyCount]);
        db->flagAtOpen = h[DataHeader::InUpdate];
        return true;
    }
    uint8_t h[IndexHeader::Size];
    if (!FileReadAt(db->indexFile, d.base, IndexHeader::Size, h)) return false;
    d.freeHead = LoadI32(h + IndexHeader::FreeHead);
    d.freeCount = LoadI32(h + IndexHeader::FreeCount);
    d.highest = LoadI32(h + IndexHeader::Highest);
    d.unitSize = LoadI32(h + IndexHeader::PageSize);
    d.root = LoadI32(h + IndexHeader::Root);
    d.duplicates = h[IndexHeader::Duplicates];
    d.reserved = h[IndexHeader::Reserved];
    d.entries = LoadI32(h + IndexHeader::Entries);
    return true;
}

bool WriteHeader(DbHandle db, int section, uint8_t flag) {
    const KeyDescriptor& d = Section(db, section);
    if (section == 0) {
        uint8_t h[DataHeader::Size] = {};
        StoreI32(h + DataHeader::FreeHead, d.freeHead);
        StoreI32(h + DataHeader::FreeCount, d.freeCount);
        StoreI32(h + DataHeader::Highest, d.highest);
        StoreI32(h + DataHeader::RecordLength, d.unitSize);
        StoreI32(h + DataHeader::KeyCount, db->keyCount);
        h[DataHeader::InUpdate] = flag;
        return FileWriteAt(db->dataFile, 0, DataHeader::Size, h);
    }
    uint8_t h[IndexHeader::Size] = {};
    StoreI32(h + IndexHeader::FreeHead, d.freeHead);
    StoreI32(h + IndexHeader::FreeCount, d.freeCount);
    StoreI32(h + IndexHeader::Highest, d.highest);
    StoreI32(h + IndexHeader::PageSize, d.unitSize);
    StoreI32(h + IndexHeader::Root, d.root);
    h[IndexHeader::Duplicates] = d.duplicates;
    h[IndexHeader::Reserved] = d.reserved;
    StoreI32(h + IndexHeader::Entries, d.entries);
    return FileWriteAt(db->indexFile, d.base, IndexHeader::Size, h);
}

bool CheckHeader(DbHandle db, int section) {
    const KeyDescriptor& d = Section(db, section);
    if (d.highest < 0) {
        FAIL_DAMAGED(db, "header: highest number negative");
        return false;
    }
    if (d.freeCount < 0 || d.freeCount > d.highest) {
        FAIL_DAMAGED(db, "header: free count outside 0..highest");
        return false;
    }
    if (!InChain(d.freeHead, d.highest)) {
        FAIL_DAMAGED(db, "header: free head outside 1..highest");
        return false;
    }
    if (section == 0) {
        if (d.unitSize < MinRecordLength) {
            FAIL_DAMAGED(db, "header: record length below 21");
            return false;
        }
        if ((int64_t(d.highest) + 1) * d.unitSize > INT32_MAX) {
            FAIL_DAMAGED(db, "header: records past 2 GB");
            return false;
        }
    } else {
        if (d.root < 0 || d.root > d.highest) {
            FAIL_DAMAGED(db, "header: root outside 0..highest");
            return false;
        }
        if (d.entries < 0) {
            FAIL_DAMAGED(db, "header: entry count negative");
            return false;
        }
    }
    return true;
}

void DbAddRecord(DbHandle db, int32_t& recNo, const void* record) {
    ResetStatus();
    if (!MarkInUpdate(db) || !AllocateNumber(db, 0, recNo)) return;
    KeyDescriptor& d = Section(db, 0);
    int32_t pos = 0;
    if (!ItemPosition(db, 0, recNo, pos, DbErrShortWrite) ||
        !FileWriteAt(db->dataFile, pos, d.unitSize, record)) {
        // A new number is given back; one taken from the free chain stays taken.
        if (!d.reused) --d.highest;
        db->damaged = true;
    }
}

void DbGetRecord(DbHandle db, int32_t recNo, void* record) {
    ResetStatus();
    int32_t pos = 0;
    if (!ItemPosition(db, 0, recNo, pos, DbErrShortRead)) return;
    FileReadAt(db->dataFile, pos, Section(db, 0).unitSize, record);
}

void DbPutRecord(DbHandle db, int32_t recNo, const void* record) {
    ResetStatus();
    // Numbers below 1 are never records; writing there would overwrite the header or
    // land before the file's start.
    if (recNo <= 0) {
        FailWith(DbErrPutRecordZero);
        return;
    }
    int32_t pos = 0;
    if (!MarkInUpdate(db) || !ItemPosition(db, 0, recNo, pos, DbErrShortWrite)) return;
    if (!FileWriteAt(db->dataFile, pos, Section(db, 0).unitSize, record)) db->damaged = true;
}

void DbDeleteRecord(DbHandle db, int32_t recNo) {
    ResetStatus();
    if (recNo <= 0) {
        FailWith(DbErrDeleteRecordZero);
        return;
    }
    if (!MarkInUpdate(db)) return;
    if (!ReleaseNumber(db, recNo, 0)) db->damaged = true;
}

namespace {

// The position of a block of count records from first on, all within 1..H; otherwise
// fails with code.
bool BlockPosition(DbHandle db, int32_t first, int32_t count, int32_t& pos, int32_t& bytes,
                   int16_t code) {
    const KeyDescriptor& d = Section(db, 0);
    if (first < 1 || count < 0 || int64_t(first) + count - 1 > d.highest) {
        FailWith(code);
        return false;
    }
    bytes = int32_t(int64_t(count) * d.unitSize);
    return ItemPosition(db, 0, first, pos, code);
}

} // namespace

void DbGetRecords(DbHandle db, int32_t first, int32_t count, void* records) {
    ResetStatus();
    int32_t pos = 0, bytes = 0;
    if (!BlockPosition(db, first, count, pos, bytes, DbErrShortRead) || bytes == 0) return;
    FileReadAt(db->dataFile, pos, bytes, records);
}

void DbPutRecords(DbHandle db, int32_t first, int32_t count, const void* records) {
    ResetStatus();
    int32_t pos = 0, bytes = 0;
    if (!BlockPosition(db, first, count, pos, bytes, DbErrShortWrite) || bytes == 0) return;
    if (!MarkInUpdate(db)) return;
    if (!FileWriteAt(db->dataFile, pos, bytes, records)) db->damaged = true;
}

void DbReportDamage(DbHandle db) {
    ResetStatus();
    FAIL_DAMAGED(db, "files disagree, reported by the caller");
}

int32_t DbHighestRecord(DbHandle db) {
    ResetStatus();
    return Section(db, 0).highest;
}

int32_t DbRecordLength(DbHandle db) {
    ResetStatus();
    return Section(db, 0).unitSize;
}

int32_t DbUsedRecords(DbHandle db) {
    ResetStatus();
    const KeyDescriptor& d = Section(db, 0);
    return d.highest - d.freeCount;
}

namespace {

// Whether a caller's span holds count records of the open database exactly.
bool HoldsRecords(DbHandle db, int32_t count, size_t bytes) {
    ResetStatus();
    if (count >= 0 && uint64_t(bytes) == uint64_t(count) * uint64_t(Section(db, 0).unitSize))
        return true;
    FailWith(DbErrRecordSize);
    return false;
}

} // namespace

void DbAddRecord(DbHandle db, int32_t& recNo, std::span<const std::byte> record) {
    if (HoldsRecords(db, 1, record.size())) DbAddRecord(db, recNo, record.data());
}
void DbGetRecord(DbHandle db, int32_t recNo, std::span<std::byte> record) {
    if (HoldsRecords(db, 1, record.size())) DbGetRecord(db, recNo, record.data());
}
void DbPutRecord(DbHandle db, int32_t recNo, std::span<const std::byte> record) {
    if (HoldsRecords(db, 1, record.size())) DbPutRecord(db, recNo, record.data());
}
void DbGetRecords(DbHandle db, int32_t first, int32_t count, std::span<std::byte> records) {
    if (HoldsRecords(db, count, records.size())) DbGetRecords(db, first, count, records.data());
}
void DbPutRecords(DbHandle db, int32_t first, int32_t count, std::span<const std::byte> records) {
    if (HoldsRecords(db, count, records.size())) DbPutRecords(db, first, count, records.data());
}
