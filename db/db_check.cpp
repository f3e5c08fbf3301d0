// The consistency check of a database.
#include "db/db_check.h"

#include "db/disk_layout.h"
#include "db/index_page.h"
#include "db/page_cache.h"
#include "db/status_report.h"
#include "db/tree_check.h"
#include "platform/dos_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

std::string Describe(const std::string& what, int64_t a, int64_t b = INT64_MIN) {
    std::string s = what + " (" + std::to_string(a);
    if (b != INT64_MIN) s += ", " + std::to_string(b);
    return s + ")";
}

// The walks' reads: pages through the cache, links straight from the file.
struct OpenSection {
    DbHandle db;
    int section;
};

bool ReadCachedPage(void* context, int32_t page, uint8_t* image, std::string& problem) {
    const OpenSection& s = *static_cast<OpenSection*>(context);
    PageBuffer* b = FetchPage(s.db, s.section, page);
    if (!b) {
        problem = Describe("cannot be read", DbError);
        return false;
    }
    std::memcpy(image, b->page, Page::ImageSize);
    return true;
}

bool ReadOpenLink(void* context, int32_t n, int32_t& link) {
    const OpenSection& s = *static_cast<OpenSection*>(context);
    DosFile& f = s.section == 0 ? s.db->dataFile : s.db->indexFile;
    int32_t pos = 0;
    uint8_t bytes[4];
    if (!ItemPosition(s.db, s.section, n, pos, DbErrShortRead) || !FileReadAt(f, pos, 4, bytes))
        return false;
    link = LoadI32(bytes);
    return true;
}

std::string WalkSectionChain(DbHandle db, int section, std::vector<bool>& used) {
    const KeyDescriptor& d = db->desc[section];
    OpenSection s{db, section};
    return WalkFreeChain(d.freeHead, d.freeCount, d.highest, used, section == 0 ? "record" : "page",
                         &s, ReadOpenLink);
}

// The data file's check, keeping the records of its free chain.
std::string CheckDataFile(DbHandle db, std::vector<bool>& free) {
    ResetStatus();
    const KeyDescriptor& d = db->desc[0];
    if (d.highest < 0 || d.freeCount < 0 || d.freeCount > d.highest)
        return Describe("data header counts", d.highest, d.freeCount);
    free.assign(size_t(d.highest) + 1, false);
    std::string problem = WalkSectionChain(db, 0, free);
    if (!problem.empty()) return "data file: " + problem;
    uint32_t size = 0;
    if (DosFileSize(db->dataFile.handle, size) != 0) return "data file: size unknown";
    if (int64_t(size) < (int64_t(d.highest) + 1) * d.unitSize)
        return Describe("data file shorter than its records", size, d.highest);
    return {};
}

// Largest read of records at once.
constexpr int32_t RecordChunk = MaxTransfer;

// The live records of 1..H, from a data file whose free chain and size have been checked:
// slots whose first 4 bytes are 0 and that are not on the free chain.
std::string ReadLiveRecords(DbHandle db, const std::vector<bool>& free, std::vector<bool>& live) {
    const int32_t highest = db->desc[0].highest, length = db->desc[0].unitSize;
    live.assign(size_t(highest) + 1, false);
    // Records that fit are read many at a time; a longer one only for its first 4 bytes.
    const bool whole = length <= RecordChunk;
    const int32_t perRead = whole ? RecordChunk / length : 1;
    std::vector<uint8_t> chunk(whole ? size_t(perRead) * size_t(length) : 4);
    for (int32_t first = 1; first <= highest; first += perRead) {
        const int32_t n = std::min(perRead, highest - first + 1);
        const int64_t at = int64_t(first) * length;
        const int64_t bytes = whole ? int64_t(n) * length : 4;
        if (at + bytes > INT32_MAX) return Describe("data file: record beyond 2 GB", first);
        if (!FileReadAt(db->dataFile, int32_t(at), int32_t(bytes), chunk.data()))
            return Describe("data file: records cannot be read from", first, DbError);
        for (int32_t i = 0; i < n; ++i)
            live[size_t(first + i)] = DbRecordInUse(chunk.data() + size_t(i) * size_t(length)) &&
                                      !free[size_t(first + i)];
    }
    return {};
}

// One index held against the live records, after its structure has passed.
struct EntryWalk {
    DbHandle db;
    int key;
    const CheckOptions* options;
    const std::vector<bool>* live;
    std::vector<bool> seen;      // records met in this index so far
    std::vector<uint8_t> record; // the record an entry points to, for the key function
    std::string problem;
};

// The key function's key of record recNo, cut to 30 characters as the engine cuts keys.
bool ReadRecordKey(EntryWalk& w, int32_t recNo, std::string& key) {
    int32_t pos = 0;
    if (!ItemPosition(w.db, 0, recNo, pos, DbErrShortRead) ||
        !FileReadAt(w.db->dataFile, pos, w.db->desc[0].unitSize, w.record.data())) {
        w.problem = Describe("record cannot be read", recNo, DbError);
        return false;
    }
    key = w.options->keyFunc(w.record.data(), int16_t(w.key));
    if (key.size() > size_t(Page::MaxKeyLength)) key.resize(size_t(Page::MaxKeyLength));
    return true;
}

bool CheckEntry(EntryWalk& w, const uint8_t* entry) {
    const int32_t rec = EntryRecord(entry);
    const uint8_t* key = EntryKey(entry);
    const std::string shown = "entry " + QuoteText(key + 1, key[0]);
    const int32_t highest = w.db->desc[0].highest;
    if (rec < 1) {
        w.problem = shown + " points to record " + std::to_string(rec) + ", which is no record";
        return false;
    }
    if (rec > highest) {
        w.problem = shown + " points to record " + std::to_string(rec) + ", past the last record " +
                    std::to_string(highest);
        return false;
    }
    if (!(*w.live)[size_t(rec)]) {
        w.problem = shown + " points to deleted record " + std::to_string(rec);
        return false;
    }
    if (w.seen[size_t(rec)]) {
        w.problem = "record " + std::to_string(rec) + " is in the index twice, again as " + shown;
        return false;
    }
    w.seen[size_t(rec)] = true;
    if (!w.options->keyFunc) return true;
    std::string want;
    if (!ReadRecordKey(w, rec, want)) return false;
    if (want.size() != key[0] || std::memcmp(want.data(), key + 1, want.size()) != 0) {
        w.problem = shown + " points to record " + std::to_string(rec) + ", whose key is " +
                    QuoteText(want);
        return false;
    }
    return true;
}

// Every entry of the subtree at page, in key order. The tree's shape has been checked,
// so the descent ends; a page that can no longer be read is reported all the same.
bool WalkEntries(EntryWalk& w, int32_t page) {
    PageBuffer* b = FetchPage(w.db, w.key, page);
    if (!b) {
        w.problem = Describe("page cannot be read", page, DbError);
        return false;
    }
    // A copy: the walk below reuses buffers.
    std::vector<uint8_t> image(b->page, b->page + Page::ImageSize);
    const uint8_t* pg = image.data();
    const int size = FileEntrySize(w.db->desc[w.key].keyLength);
    const int count = PageCount(pg);
    const bool leaf = LeftChild(pg) == 0;
    for (int pos = 0; pos <= count; ++pos) {
        if (!leaf && !WalkEntries(w, ChildAt(pg, size, pos))) return false;
        if (pos < count && !CheckEntry(w, EntryAt(pg, size, pos + 1))) return false;
    }
    return true;
}

// The entries of index keyNo against the live records: each points to a live record,
// none twice, with its key when there is a key function; then every live record that
// may not be absent must have been met.
std::string CheckIndexRecords(DbHandle db, int keyNo, const CheckOptions& options,
                              const std::vector<bool>& live) {
    ResetStatus();
    const std::string name = "key " + std::to_string(keyNo) + ": ";
    const int32_t highest = db->desc[0].highest;
    EntryWalk w{db, keyNo, &options, &live, std::vector<bool>(size_t(highest) + 1), {}, {}};
    if (options.keyFunc) w.record.assign(size_t(db->desc[0].unitSize), 0);
    if (db->desc[keyNo].root != 0 && !WalkEntries(w, db->desc[keyNo].root)) return name + w.problem;
    if (keyNo == options.skippedKey) return {};
    const bool emptyMayLack = options.emptyKeysSkipped && options.keyFunc;
    int32_t firstMissing = 0, missing = 0;
    for (int32_t rec = 1; rec <= highest; ++rec) {
        if (!live[size_t(rec)] || w.seen[size_t(rec)]) continue;
        if (emptyMayLack) {
            std::string key;
            if (!ReadRecordKey(w, rec, key)) return name + w.problem;
            if (key.empty()) continue;
        }
        if (missing++ == 0) firstMissing = rec;
    }
    if (missing == 0) return {};
    std::string problem = name + "record " + std::to_string(firstMissing) + " is not in the index";
    if (missing > 1) problem += ", nor are " + std::to_string(missing - 1) + " more live records";
    return problem;
}

} // namespace

std::string DbCheckDataFile(DbHandle db) {
    std::vector<bool> free;
    return CheckDataFile(db, free);
}

std::string DbCheckIndex(DbHandle db, int keyNo) {
    ResetStatus();
    const KeyDescriptor& d = db->desc[keyNo];
    std::string name = "key " + std::to_string(keyNo) + ": ";
    if (d.highest < 0 || d.highest > db->highestRow)
        return name + Describe("highest page beyond the rows", d.highest, db->highestRow);
    OpenSection s{db, keyNo};
    TreeWalk w;
    w.keyLength = d.keyLength;
    w.duplicates = d.duplicates != 0;
    w.highest = d.highest;
    w.context = &s;
    w.readPage = ReadCachedPage;
    w.used.assign(size_t(d.highest) + 1, false);
    if (d.root != 0 && !WalkTree(w, d.root)) return name + w.problem;
    if (w.entries != d.entries) return name + Describe("entry count", w.entries, d.entries);
    std::string problem = WalkSectionChain(db, keyNo, w.used);
    if (!problem.empty()) return name + problem;
    if (w.pages + d.freeCount != d.highest)
        return name +
               Describe("pages neither in the tree nor free", d.highest - w.pages - d.freeCount);
    uint32_t size = 0;
    if (DosFileSize(db->indexFile.handle, size) != 0) return name + "index size unknown";
    if (int64_t(size) != (int64_t(db->highestRow) + 1) * db->rowSize)
        return name + Describe("index file not whole rows", size, db->highestRow);
    return {};
}

std::string DbCheckStructure(DbHandle db) {
    std::string problem = DbCheckDataFile(db);
    for (int i = 1; problem.empty() && i <= db->keyCount; ++i) problem = DbCheckIndex(db, i);
    return problem;
}

std::string DbCheckConsistency(DbHandle db, const CheckOptions& options) {
    std::vector<bool> free, live;
    std::string problem = CheckDataFile(db, free);
    if (problem.empty() && db->keyCount > 0) problem = ReadLiveRecords(db, free, live);
    for (int i = 1; problem.empty() && i <= db->keyCount; ++i) {
        problem = DbCheckIndex(db, i);
        if (problem.empty()) problem = CheckIndexRecords(db, i, options, live);
    }
    return problem;
}

std::string DbCheckConsistency(DbHandle db, KeyFunc keyFunc) {
    CheckOptions options;
    options.keyFunc = keyFunc;
    return DbCheckConsistency(db, options);
}
