// The consistency check of a database.
#include "db/db_check.h"

#include "db/db_status.h"
#include "db/disk_layout.h"
#include "db/index_page.h"
#include "db/page_cache.h"
#include "platform/dos_file.h"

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

} // namespace

std::string DbCheckDataFile(DbHandle db) {
    ResetStatus();
    const KeyDescriptor& d = db->desc[0];
    if (d.highest < 0 || d.freeCount < 0 || d.freeCount > d.highest)
        return Describe("data header counts", d.highest, d.freeCount);
    std::vector<bool> used(size_t(d.highest) + 1);
    std::string problem = WalkFreeChain(db, 0, used);
    if (!problem.empty()) return "data file: " + problem;
    uint32_t size = 0;
    if (DosFileSize(db->dataFile.handle, size) != 0) return "data file: size unknown";
    if (int64_t(size) < (int64_t(d.highest) + 1) * d.unitSize)
        return Describe("data file shorter than its records", size, d.highest);
    return {};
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

std::string DbCheckConsistency(DbHandle db) {
    std::string problem = DbCheckDataFile(db);
    for (int i = 1; problem.empty() && i <= db->keyCount; ++i) problem = DbCheckIndex(db, i);
    return problem;
}
