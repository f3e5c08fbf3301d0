// The consistency check of a database.
#include "db/db_check.h"

#include "db/disk_layout.h"
#include "db/index_page.h"
#include "db/page_cache.h"
#include "db/status_report.h"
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

struct TreeWalk {
    DbHandle db;
    int key;
    const KeyDescriptor* d;
    std::vector<bool> used; // pages met so far, in the tree or on the free chain
    int leafDepth = 0;
    int64_t entries = 0;
    int64_t pages = 0;
    std::string problem;
};

bool Fail(TreeWalk& w, const std::string& what) {
    if (w.problem.empty()) w.problem = what;
    return false;
}

// Checks the subtree at page; every entry must lie strictly between low and high (null:
// no bound).
bool WalkPage(TreeWalk& w, int32_t page, int depth, const EntryImage* low, const EntryImage* high) {
    if (depth > MaxTreeDepth) return Fail(w, Describe("tree deeper than 8 levels at page", page));
    if (page < 1 || page > w.d->highest) return Fail(w, Describe("child outside the pages", page));
    if (w.used[size_t(page)]) return Fail(w, Describe("page reached twice", page));
    w.used[size_t(page)] = true;
    ++w.pages;
    PageBuffer* b = FetchPage(w.db, w.key, page);
    if (!b) return Fail(w, Describe("page cannot be read", page, DbError));
    // A copy: the walk below reuses buffers.
    std::vector<uint8_t> image(b->page, b->page + Page::ImageSize);
    const uint8_t* pg = image.data();
    int count = PageCount(pg);
    int least = depth == 1 ? 1 : Page::MinEntries;
    if (count < least || count > Page::MaxEntries)
        return Fail(w, Describe("entry count out of bounds on page", page, count));
    bool dup = w.d->duplicates != 0;
    std::vector<EntryImage> e(size_t(count) + 2);
    for (int k = 1; k <= count; ++k) e[size_t(k)] = GetEntry(pg, k);
    for (int k = 1; k <= count; ++k) {
        const uint8_t* key = EntryKey(e[size_t(k)].b);
        int32_t rec = EntryRecord(e[size_t(k)].b);
        if (key[0] > w.d->keyLength) return Fail(w, Describe("key too long on page", page, k));
        const EntryImage* before = k == 1 ? low : &e[size_t(k) - 1];
        if (before && KeyCompare(EntryKey(before->b), EntryRecord(before->b), key, rec, dup) >= 0)
            return Fail(w, Describe("entries out of order on page", page, k));
    }
    if (high && KeyCompare(EntryKey(e[size_t(count)].b), EntryRecord(e[size_t(count)].b),
                           EntryKey(high->b), EntryRecord(high->b), dup) >= 0)
        return Fail(w, Describe("entries out of order below their parent on page", page));
    w.entries += count;

    bool leaf = LeftChild(pg) == 0;
    for (int pos = 0; pos <= count; ++pos)
        if ((ChildAt(pg, pos) == 0) != leaf)
            return Fail(w, Describe("leaf and inner children mixed on page", page, pos));
    if (leaf) {
        if (w.leafDepth == 0) w.leafDepth = depth;
        if (depth != w.leafDepth) return Fail(w, Describe("leaves at different depths", depth));
        return true;
    }
    for (int pos = 0; pos <= count; ++pos) {
        const EntryImage* lo = pos == 0 ? low : &e[size_t(pos)];
        const EntryImage* hi = pos == count ? high : &e[size_t(pos) + 1];
        if (!WalkPage(w, ChildAt(pg, pos), depth + 1, lo, hi)) return false;
    }
    return true;
}

// Follows a free chain from head through the first 4 bytes of each item, at most
// `count` steps; every link must be a fresh number of 1..highest.
std::string WalkFreeChain(DbHandle db, int section, std::vector<bool>& used) {
    const KeyDescriptor& d = db->desc[section];
    DosFile& f = section == 0 ? db->dataFile : db->indexFile;
    int32_t at = d.freeHead;
    for (int64_t steps = 0; at != -1; ++steps) {
        if (steps >= d.freeCount) return Describe("free chain longer than its count", d.freeCount);
        if (at < 1 || at > d.highest) return Describe("free chain leaves the numbers", at);
        if (used[size_t(at)]) return Describe("free chain meets a number twice", at);
        used[size_t(at)] = true;
        int32_t pos = 0;
        uint8_t link[4];
        if (!ItemPosition(db, section, at, pos, DbErrShortRead) || !FileReadAt(f, pos, 4, link))
            return Describe("free chain link cannot be read", at, DbError);
        at = LoadI32(link);
        if (at == -1 && steps + 1 != d.freeCount)
            return Describe("free chain shorter than its count", steps + 1, d.freeCount);
    }
    if (d.freeHead == -1 && d.freeCount != 0)
        return Describe("empty free chain with count", d.freeCount);
    return {};
}

// A key for a message: printable ASCII as it is, every other byte as \xNN, so that no byte
// of a file reaches a terminal as a control sequence.
std::string Quote(const uint8_t* text, size_t length) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s = "\"";
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = text[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += char(c);
        } else {
            s += "\\x";
            s += hex[c >> 4];
            s += hex[c & 15];
        }
    }
    return s + "\"";
}
std::string Quote(const std::string& text) {
    return Quote(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The data file's check, keeping the records of its free chain.
std::string CheckDataFile(DbHandle db, std::vector<bool>& free) {
    ResetStatus();
    const KeyDescriptor& d = db->desc[0];
    if (d.highest < 0 || d.freeCount < 0 || d.freeCount > d.highest)
        return Describe("data header counts", d.highest, d.freeCount);
    free.assign(size_t(d.highest) + 1, false);
    std::string problem = WalkFreeChain(db, 0, free);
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
            live[size_t(first + i)] =
                LoadI32(chunk.data() + size_t(i) * size_t(length)) == 0 && !free[size_t(first + i)];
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
    const std::string shown = "entry " + Quote(key + 1, key[0]);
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
        w.problem =
            shown + " points to record " + std::to_string(rec) + ", whose key is " + Quote(want);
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
    const int count = PageCount(pg);
    const bool leaf = LeftChild(pg) == 0;
    for (int pos = 0; pos <= count; ++pos) {
        if (!leaf && !WalkEntries(w, ChildAt(pg, pos))) return false;
        if (pos < count && !CheckEntry(w, EntryAt(pg, pos + 1))) return false;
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
    TreeWalk w{db, keyNo, &d, std::vector<bool>(size_t(d.highest) + 1), 0, 0, 0, {}};
    if (d.root != 0 && !WalkPage(w, d.root, 1, nullptr, nullptr)) return name + w.problem;
    if (w.entries != d.entries) return name + Describe("entry count", w.entries, d.entries);
    std::string problem = WalkFreeChain(db, keyNo, w.used);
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
