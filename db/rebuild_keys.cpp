// The key phase of the rebuild: every index built from the records of the new data file,
// and the report and removal of records whose key duplicates an earlier record's in an
// index without duplicates.
//
// An index is built from its keys sorted, batch by batch: the keys of a run of records
// are taken in record order and sorted by key, ties by record number. Into an empty index
// the sorted batch is loaded bottom-up, each page written once; into one that already
// holds entries (a later batch) it is inserted in key order, so that the insertions walk
// the tree from left to right and find their pages in the cache. Either way the entries,
// and which record keeps a key that several records share, are those of inserting every
// key in record order: the earliest record comes first among equal keys and every later
// one is a duplicate. What follows for each record (its duplicate report and removal, the
// progress procedure) then runs in record order, as in a rebuild that inserts one record
// at a time. A batch is as large as the largest free block allows, normally every
// record; down to one record, which is exactly that rebuild.
#include "db/db.h"
#include "db/db_names.h"
#include "db/disk_layout.h"
#include "db/index_page.h"
#include "db/key_sort.h"
#include "db/rebuild_run.h"
#include "db/status_report.h"
#include "platform/heap.h"
#include "platform/runtime_errors.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What became of each record of a batch, by its place in the batch.
enum EntryState : uint8_t { NoEntry, Inserted, Duplicate };

// A batch: the keys of records first..last, and a state per record.
struct KeyBatch {
    KeyEntry* entries;
    uint8_t* states;
    int32_t first = 0, last = 0;
    int32_t count = 0;                // entries in use
    std::vector<KeyEntry> duplicates; // refused entries, in record order
};

// The bytes of a batch block: the entries, then one state byte per record.
constexpr int32_t BatchUnit = int32_t(sizeof(KeyEntry)) + 1;

KeyBatch BatchOf(const RecordBlock& b) {
    KeyBatch k;
    k.entries = reinterpret_cast<KeyEntry*>(b.data);
    k.states = b.data + size_t(b.units) * sizeof(KeyEntry);
    return k;
}

// Writes one page of index keyNo in file form: count entries taken from items (indexes
// into entries), with the children given by `children` (count + 1 of them, or none in a
// leaf). The page number comes from the allocator, which extends the index file by whole
// zeroed rows.
bool WritePage(RebuildRun& r, int keyNo, const KeyEntry* entries, const int32_t* items,
               const int32_t* children, int count, int32_t& pageNo) {
    const KeyDescriptor& d = r.db->desc[keyNo];
    if (!AllocateNumber(r.db, keyNo, pageNo)) return false;
    uint8_t image[Page::ImageSize];
    int size = FileEntrySize(d.keyLength);
    StoreI16(image + Page::Count, int16_t(count));
    StoreI32(image + Page::Left, children ? children[0] : 0);
    for (int t = 0; t < count; ++t) {
        uint8_t* e = image + Page::Entries + t * size;
        const KeyEntry& k = entries[items[t]];
        StoreI32(e + Page::EntryRecord, k.rec);
        StoreI32(e + Page::EntryChild, children ? children[t + 1] : 0);
        std::memcpy(e + Page::EntryKey, k.key, size_t(1 + d.keyLength));
    }
    int32_t at = int32_t(int64_t(pageNo) * r.db->rowSize + d.base);
    return FileWriteAt(r.db->indexFile, at, Page::Entries + count * size, image);
}

// The pages LoadIndex makes for m entries.
int64_t PagesFor(int64_t m) {
    int64_t total = 0;
    for (;;) {
        int64_t pages = (m + 1 + Page::MaxEntries) / (Page::MaxEntries + 1);
        total += pages;
        if (pages <= 1) return total;
        m = pages - 1;
    }
}

// Gives the index file room for `rows` rows (zeroed) in large writes, where the page
// allocator would add them one by one as the pages are made.
bool ExtendIndexFile(RebuildRun& r, int64_t rows) {
    static const uint8_t zeros[RebuildBlockBytes] = {};
    DbHandle db = r.db;
    if (rows <= db->highestRow) return true;
    int64_t at = (int64_t(db->highestRow) + 1) * db->rowSize;
    int64_t end = (rows + 1) * db->rowSize;
    if (end > INT32_MAX) {
        FailWith(DbErrShortWrite);
        return false;
    }
    for (int64_t pos = at; pos < end; pos += RebuildBlockBytes) {
        int32_t n = int32_t(std::min<int64_t>(RebuildBlockBytes, end - pos));
        if (!FileWriteAt(db->indexFile, int32_t(pos), n, zeros)) return false;
    }
    db->highestRow = int32_t(rows);
    return true;
}

// Loads the sorted entries, free of duplicates, into the empty index keyNo bottom-up.
// Each level's entries are cut into pages of nearly equal size with one entry between
// neighbours, which goes up to the next level; a level of at most 62 entries is the
// root. With k = ceil((M + 1) / 63) pages for M entries every page holds 31..62 of them,
// and all leaves lie at one depth.
bool LoadIndex(RebuildRun& r, int keyNo, const KeyEntry* entries, int32_t count) {
    KeyDescriptor& d = r.db->desc[keyNo];
    d.headerDirty = true;
    d.positionValid = false;
    if (count == 0) return true;
    if (!ExtendIndexFile(r, int64_t(d.highest) + PagesFor(count))) return false;
    // items: the level's entries (indexes into entries); below: its child pages.
    std::vector<int32_t> items(static_cast<size_t>(count)), below;
    for (int32_t i = 0; i < count; ++i) items[size_t(i)] = i;
    for (;;) {
        int64_t m = int64_t(items.size());
        int64_t pages = (m + 1 + Page::MaxEntries) / (Page::MaxEntries + 1);
        int64_t inPages = m - (pages - 1);
        std::vector<int32_t> up, made;
        size_t pos = 0;
        for (int64_t j = 0; j < pages; ++j) {
            int n = int(inPages / pages + (j < inPages % pages ? 1 : 0));
            int32_t pageNo = 0;
            if (!WritePage(r, keyNo, entries, items.data() + pos,
                           below.empty() ? nullptr : below.data() + pos, n, pageNo))
                return false;
            made.push_back(pageNo);
            pos += size_t(n);
            if (j + 1 < pages) up.push_back(items[pos++]);
        }
        if (pages == 1) {
            d.root = made[0];
            d.entries = count;
            return true;
        }
        items.swap(up);
        below.swap(made);
    }
}

// Reads records of the new data file in blocks: the block holds records first..first +
// count - 1. Records 1..used all exist, since the copy phase wrote them.
struct RecordReader {
    RebuildRun& r;
    int32_t first = 0, count = 0;

    // Record j, reading a block that starts there (up to record last) when it is not
    // held; null when the read failed.
    uint8_t* Get(int32_t j, int32_t last) {
        int32_t length = r.recordLength;
        if (j < first || j >= first + count) {
            int32_t n = int32_t(std::min<int64_t>(r.slots.units, int64_t(last) - j + 1));
            count = 0;
            if (!FileReadAt(r.db->dataFile, j * length, n * length, r.slots.data)) return nullptr;
            first = j;
            count = n;
        }
        return r.slots.data + size_t(j - first) * size_t(length);
    }
    void Forget() { count = 0; }
};

// The record handed to the key function and the progress procedure is the rebuild's
// record buffer, so that what they change stays in one place.
void LoadRecord(RebuildRun& r, const uint8_t* from) {
    if (from != r.record) std::memcpy(r.record, from, size_t(r.recordLength));
}

std::string KeyOf(RebuildRun& r, int keyNo) {
    std::string key = r.keyFunc(r.record, int16_t(keyNo));
    if (key.size() > size_t(Page::MaxKeyLength)) key.resize(size_t(Page::MaxKeyLength));
    return key;
}

// Writes one duplicate to the report (data name with MSG), creating it at the first
// duplicate of this rebuild: the key, its number, and the record exactly as stored.
bool ReportDuplicate(RebuildRun& r, std::string_view key, int keyNo) {
    if (!r.reportOpen) {
        if (int err = TextRewrite(r.report, MakeFileName(r.dataName, "MSG")))
            return FailRebuild(r, int16_t(err));
        r.reportOpen = true;
    }
    std::string lines[] = {
        "Key " + std::string(key), "with the number " + std::to_string(keyNo) + " duplicate!",
        "Data record - Dump follows", "",
        std::string(reinterpret_cast<const char*>(r.record), size_t(r.recordLength))};
    for (const std::string& line : lines)
        if (TextWriteLine(r.report, line)) return FailRebuild(r, DiskWriteError);
    return true;
}

// Removes a duplicate record: its entries in the indexes built before this one, then the
// record itself. An entry that is not there (an empty key left out, a skipped index) is
// no failure; any other failure stops the rebuild, since a record left half removed
// would reach the later indexes.
bool RemoveRecord(RebuildRun& r, int keyNo, int32_t recNo) {
    for (int k = 1; k < keyNo; ++k) {
        DbDeleteKey(r.db, int16_t(k), recNo, KeyOf(r, k));
        if (!DbOk && DbError != DbErrNoEntry) return FailRebuild(r, DbError);
    }
    DbDeleteRecord(r.db, recNo);
    if (!DbOk) return FailRebuild(r, DbError);
    return true;
}

// The keys of index keyNo for the batch's records, in record order. A record removed
// earlier in this phase (its first 4 bytes not zero) has none, nor, unless empty keys
// are wanted, one whose key is empty.
bool CollectKeys(RebuildRun& r, int keyNo, KeyBatch& b) {
    RecordReader in{r};
    int keyLength = r.db->desc[keyNo].keyLength;
    b.count = 0;
    for (int32_t j = b.first; j <= b.last; ++j) {
        const uint8_t* rec = in.Get(j, b.last);
        if (!rec) return FailRebuild(r, DbError);
        b.states[j - b.first] = NoEntry;
        if (!DbRecordInUse(rec)) continue;
        LoadRecord(r, rec);
        std::string key = KeyOf(r, keyNo);
        if (RebuildAbort) return FailRebuild(r, DbErrRebuildAborted);
        if (!RebuildEmptyKeys && key.empty()) continue;
        // Refused as DbAddKey refuses it.
        if (int(key.size()) > keyLength) return FailRebuild(r, DbErrKeyTooLong);
        KeyEntry& e = b.entries[b.count++];
        std::memset(&e, 0, sizeof e);
        e.rec = j;
        e.key[0] = uint8_t(key.size());
        std::memcpy(e.key + 1, key.data(), key.size());
    }
    return true;
}

// Sorts the batch and puts its keys into the index: loaded when the index is still
// empty, inserted in key order otherwise. Refused keys are kept in record order.
bool StoreKeys(RebuildRun& r, int keyNo, KeyBatch& b) {
    const KeyDescriptor& d = r.db->desc[keyNo];
    SortKeyEntries(b.entries, size_t(b.count), d.keyLength);
    b.duplicates.clear();
    if (d.root == 0 && d.highest == 0) {
        // Without duplicates, only the first of equal keys stays.
        int32_t kept = 0;
        for (int32_t k = 0; k < b.count; ++k) {
            const KeyEntry& e = b.entries[k];
            if (!d.duplicates && kept > 0 && SameKey(b.entries[kept - 1], e)) {
                b.states[e.rec - b.first] = Duplicate;
                b.duplicates.push_back(e);
            } else {
                b.states[e.rec - b.first] = Inserted;
                b.entries[kept++] = e;
            }
        }
        if (!LoadIndex(r, keyNo, b.entries, kept)) return FailRebuild(r, DbError);
    } else {
        for (int32_t k = 0; k < b.count; ++k) {
            const KeyEntry& e = b.entries[k];
            DbAddKey(r.db, int16_t(keyNo), e.rec,
                     std::string_view(reinterpret_cast<const char*>(e.key + 1), e.key[0]));
            if (DbOk) {
                b.states[e.rec - b.first] = Inserted;
            } else if (DbError == DbErrDuplicate) {
                b.states[e.rec - b.first] = Duplicate;
                b.duplicates.push_back(e);
            } else {
                return FailRebuild(r, DbError);
            }
        }
    }
    std::sort(b.duplicates.begin(), b.duplicates.end(),
              [](const KeyEntry& x, const KeyEntry& y) { return x.rec < y.rec; });
    return true;
}

// The batch's records in record order once more: each duplicate is reported and removed,
// and the progress procedure hears of every record.
bool FinishBatch(RebuildRun& r, int keyNo, KeyBatch& b, int32_t& written) {
    RecordReader in{r};
    size_t next = 0;
    for (int32_t j = b.first; j <= b.last; ++j) {
        const uint8_t* rec = in.Get(j, b.last);
        if (!rec) return FailRebuild(r, DbError);
        if (!DbRecordInUse(rec)) continue;
        LoadRecord(r, rec);
        uint8_t state = b.states[j - b.first];
        if (state == Inserted) {
            ++written;
        } else if (state == Duplicate) {
            const KeyEntry& e = b.duplicates[next++];
            std::string_view key(reinterpret_cast<const char*>(e.key + 1), e.key[0]);
            if (!ReportDuplicate(r, key, keyNo) || !RemoveRecord(r, keyNo, j)) return false;
        }
        if (RebuildProgress)
            RebuildProgress(int16_t(keyNo), j, written, r.record, uint16_t(r.recordLength));
        if (RebuildAbort) return FailRebuild(r, DbErrRebuildAborted);
    }
    return true;
}

bool BuildIndex(RebuildRun& r, int keyNo, KeyBatch& b, int32_t used) {
    int32_t written = 0;
    for (int64_t first = 1; first <= used; first += r.batch.units) {
        b.first = int32_t(first);
        b.last = int32_t(std::min<int64_t>(used, first + r.batch.units - 1));
        if (!CollectKeys(r, keyNo, b) || !StoreKeys(r, keyNo, b)) return false;
        if (RebuildProgress || !b.duplicates.empty()) {
            if (!FinishBatch(r, keyNo, b, written)) return false;
        } else {
            written += b.count - int32_t(b.duplicates.size());
        }
    }
    return true;
}

} // namespace

bool BuildIndexes(RebuildRun& r, int16_t skipKey) {
    // The new data file has no deleted records yet: its records are 1..used.
    int32_t used = DbUsedRecords(r.db);
    TakeRecordBlock(r.slots, r.recordLength, std::max(1, RebuildBlockBytes / r.recordLength),
                    r.record);
    alignas(KeyEntry) uint8_t one[BatchUnit];
    int64_t fits = int64_t(HeapLargest()) / BatchUnit;
    TakeRecordBlock(r.batch, BatchUnit, int32_t(std::clamp<int64_t>(fits, 1, std::max(used, 1))),
                    one);
    KeyBatch b = BatchOf(r.batch);
    for (int i = 1; i <= r.keyCount; ++i)
        if (i != skipKey && !BuildIndex(r, i, b, used)) return false;
    GiveRecordBlock(r.batch);
    GiveRecordBlock(r.slots);
    return true;
}
