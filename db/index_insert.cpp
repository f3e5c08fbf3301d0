// Insertion into a B-tree: the entry goes into its leaf; a full page first tries to pass
// entries to a sibling (Rotate) and otherwise splits, sending its middle entry up.
#include "db/db.h"
#include "db/index_page.h"
#include "db/page_cache.h"
#include "db/status_report.h"

#include <algorithm>
#include <cassert>

namespace {

enum class Insert { Placed, Grows, Failed };

// The 63 entries of a full page with the pending entry placed after entry hi; X[1..63]
// as x[0..62].
struct FullRun {
    EntryImage x[Page::MaxEntries + 1];
    const EntryImage& X(int k) const { return x[k - 1]; }
    // X[k] onwards; k may be 64 when nothing is taken from there.
    const EntryImage* From(int k) const { return x + (k - 1); }
};

FullRun MakeRun(const uint8_t* pg, int hi, const EntryImage& pending) {
    FullRun run;
    GetEntries(pg, 1, run.x, hi);
    run.x[hi] = pending;
    GetEntries(pg, hi + 1, run.x + hi + 1, Page::MaxEntries - hi);
    return run;
}

// Passes entries of the full page P (child at position pos of Q) to a sibling that has
// room, so that the run fits: P keeps c entries, the sibling ends with n + 63 - c, one
// entry moves up into Q in place of the separator. Sets rotated false when the sibling
// is full too.
bool Rotate(DbHandle db, int key, int32_t pNo, int32_t qNo, int pos, const FullRun& run,
            bool& rotated) {
    rotated = false;
    PageBuffer* q = FetchPage(db, key, qNo);
    if (!q) return false;
    int qCount = PageCount(q->page);
    if (qCount < 1 || pos > qCount) return true;
    bool right = pos < qCount;
    int sepAt = right ? pos + 1 : pos;
    int32_t sNo = right ? ChildAt(q->page, pos + 1) : ChildAt(q->page, pos - 1);
    PageBuffer* s = FetchPage(db, key, sNo);
    if (!s) return false;
    int n = PageCount(s->page);
    if (n >= Page::MaxEntries) return true;
    PageBuffer* p = FetchPage(db, key, pNo);
    if (!p || !(q = FetchPage(db, key, qNo)) || !(s = FetchPage(db, key, sNo))) return false;
    // The three pages fetched one after the other are all still held (page_cache.h,
    // invariants 1 and 2); in a damaged tree two of them may be the same page.
    assert(p->owner == db && p->pageNumber == pNo && q->owner == db && q->pageNumber == qNo &&
           s->owner == db && s->pageNumber == sNo);

    int c = (n + 64) / 2;
    EntryImage sep = GetEntry(q->page, sepAt);
    EntryImage sibling[Page::MaxEntries];
    GetEntries(s->page, 1, sibling, n);
    if (right) {
        // P keeps X[1..c]; X[c+1] goes up; R becomes X[c+2..63], the old separator over
        // R's old leftmost child, then R's old entries.
        EntryImage up = run.X(c + 1);
        SetChildOf(sep, LeftChild(s->page));
        PutEntries(s->page, 1, run.From(c + 2), Page::MaxEntries - c);
        PutEntry(s->page, Page::MaxEntries - c + 1, sep);
        PutEntries(s->page, Page::MaxEntries - c + 2, sibling, n);
        SetLeftChild(s->page, ChildOf(up));
        SetChildOf(up, sNo);
        PutEntry(q->page, sepAt, up);
        PutEntries(p->page, 1, run.From(1), c);
    } else {
        // P keeps X[64-c..63]; X[63-c] goes up; L gets the old separator over P's old
        // leftmost child, then X[1..62-c].
        EntryImage up = run.X(63 - c);
        SetChildOf(sep, LeftChild(p->page));
        PutEntry(s->page, n + 1, sep);
        PutEntries(s->page, n + 2, run.From(1), 62 - c);
        SetLeftChild(p->page, ChildOf(up));
        SetChildOf(up, pNo);
        PutEntry(q->page, sepAt, up);
        PutEntries(p->page, 1, run.From(64 - c), c);
    }
    SetPageCount(p->page, c);
    SetPageCount(s->page, n + Page::MaxEntries + 1 - c);
    MarkDirty(s);
    MarkDirty(p);
    MarkDirty(q);
    rotated = true;
    return true;
}

// Inserts into the subtree at pageNo (child at position pos of parentNo, 0 for the root).
// Grows: pending holds the entry this level sends up to its parent.
Insert InsertEntry(DbHandle db, int key, int32_t pageNo, int32_t parentNo, int pos,
                   const SearchKey& sk, int32_t recNo, int depth, EntryImage& pending) {
    if (pageNo == 0) {
        pending = EntryImage{};
        StoreI32(pending.b + Page::EntryRecord, recNo);
        std::memcpy(pending.b + Page::EntryKey, sk.b, sizeof sk.b);
        return Insert::Grows;
    }
    if (depth > MaxTreeDepth) {
        FAIL_DAMAGED(db, "tree deeper than 8 levels");
        return Insert::Failed;
    }
    bool dup = db->desc[key].duplicates != 0;
    PageBuffer* b = FetchPage(db, key, pageNo);
    if (!b) return Insert::Failed;
    PageSearchResult s = PageSearch(b->page, sk.b, recNo, dup);
    if (s.found) {
        FailWith(DbErrDuplicate);
        return Insert::Failed;
    }
    Insert r = InsertEntry(db, key, s.child, pageNo, s.hi, sk, recNo, depth + 1, pending);
    if (r != Insert::Grows) return r;

    // The page may have left the cache while the levels below worked.
    if (!(b = FetchPage(db, key, pageNo))) return Insert::Failed;
    int count = PageCount(b->page);
    int hi = s.hi;
    // Only a damaged file changes this page below it (a free chain that hands out a page
    // still in the tree): the place found before may lie past its entries now.
    if (hi > count) {
        FAIL_DAMAGED(db, "insertion place past the page's entries");
        return Insert::Failed;
    }
    if (count < Page::MaxEntries) {
        MoveEntries(b->page, hi + 2, hi + 1, count - hi);
        PutEntry(b->page, hi + 1, pending);
        SetPageCount(b->page, count + 1);
        MarkDirty(b);
        return Insert::Placed;
    }

    FullRun run = MakeRun(b->page, hi, pending);
    if (parentNo != 0) {
        bool rotated = false;
        if (!Rotate(db, key, pageNo, parentNo, pos, run, rotated)) return Insert::Failed;
        if (rotated) return Insert::Placed;
    }

    // Split: the page keeps X[1..31], a new page takes X[33..63], X[32] goes up.
    int32_t newNo = 0;
    PageBuffer* n = NewPage(db, key, newNo);
    if (!n || !(b = FetchPage(db, key, pageNo))) return Insert::Failed;
    assert(n->owner == db && n->pageNumber == newNo);
    constexpr int Half = Page::MinEntries;
    PutEntries(b->page, 1, run.From(1), Half);
    SetPageCount(b->page, Half);
    SetLeftChild(n->page, ChildOf(run.X(Half + 1)));
    PutEntries(n->page, 1, run.From(Half + 2), Half);
    SetPageCount(n->page, Half);
    MarkDirty(b);
    MarkDirty(n);
    pending = run.X(Half + 1);
    SetChildOf(pending, newNo);
    return Insert::Grows;
}

} // namespace

void DbAddKey(DbHandle db, int16_t keyNo, int32_t recNo, std::string_view key) {
    ResetStatus();
    if (keyNo < 1 || keyNo > db->keyCount) {
        FailWith(DbErrAddKeyNumber);
        return;
    }
    key = key.substr(0, std::min<size_t>(key.size(), Page::MaxKeyLength));
    KeyDescriptor& d = db->desc[keyNo];
    if (int(key.size()) > d.keyLength) {
        FailWith(DbErrKeyTooLong);
        return;
    }
    if (!MarkInUpdate(db)) return;
    d.positionValid = false;

    SearchKey sk = MakeSearchKey(key.data(), key.size());
    EntryImage pending;
    Insert r = InsertEntry(db, keyNo, d.root, 0, 0, sk, recNo, 1, pending);
    if (r == Insert::Grows) {
        // The tree grows by a level: a new root over the old one.
        int32_t rootNo = 0;
        PageBuffer* b = NewPage(db, keyNo, rootNo);
        if (b) {
            SetPageCount(b->page, 1);
            SetLeftChild(b->page, d.root);
            PutEntry(b->page, 1, pending);
            MarkDirty(b);
            d.root = rootNo;
            r = Insert::Placed;
        } else {
            r = Insert::Failed;
        }
    }
    if (r == Insert::Failed) {
        // A refused duplicate changed nothing; any other failure may have left the tree
        // half changed.
        if (DbError != DbErrDuplicate) db->damaged = true;
        return;
    }
    ++d.entries;
    d.headerDirty = true;
}
