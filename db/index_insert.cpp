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

// The 63 entries of a full page with the pending entry placed after entry hi.
EntryRun MakeRun(const uint8_t* pg, int size, int hi, const EntryImage& pending) {
    EntryRun run;
    run.size = size;
    GetEntries(pg, 1, run, 1, hi);
    CopyShort(run.X(hi + 1), pending.b, size_t(size));
    GetEntries(pg, hi + 1, run, hi + 2, Page::MaxEntries - hi);
    return run;
}

// Passes entries of the full page P (child at position pos of Q) to a sibling that has
// room, so that the run fits: P keeps c entries, the sibling ends with n + 63 - c, one
// entry moves up into Q in place of the separator. Sets rotated false when the sibling
// is full too. p is the buffer P was last fetched into.
bool Rotate(DbHandle db, int key, PageBuffer* p, int32_t pNo, int32_t qNo, int pos,
            const EntryRun& run, bool& rotated) {
    rotated = false;
    const int size = run.size;
    PageBuffer* q = FetchPage(db, key, qNo);
    if (!q) return false;
    int qCount = PageCount(q->page);
    if (qCount < 1 || pos > qCount) return true;
    bool right = pos < qCount;
    int sepAt = right ? pos + 1 : pos;
    int32_t sNo = right ? ChildAt(q->page, size, pos + 1) : ChildAt(q->page, size, pos - 1);
    PageBuffer* s = FetchPage(db, key, sNo);
    if (!s) return false;
    int n = PageCount(s->page);
    if (n >= Page::MaxEntries) return true;
    if (!(p = FetchPageAgain(p, db, key, pNo)) || !(q = FetchPageAgain(q, db, key, qNo)) ||
        !(s = FetchPageAgain(s, db, key, sNo)))
        return false;
    // The three pages fetched one after the other are all still held (page_cache.h,
    // invariants 1 and 2); in a damaged tree two of them may be the same page.
    assert(p->owner == db && p->pageNumber == pNo && q->owner == db && q->pageNumber == qNo &&
           s->owner == db && s->pageNumber == sNo);

    int c = (n + 64) / 2;
    EntryImage sep = GetEntry(q->page, size, sepAt);
    EntryRun sibling;
    sibling.size = size;
    GetEntries(s->page, 1, sibling, 1, n);
    if (right) {
        // P keeps X[1..c]; X[c+1] goes up; R becomes X[c+2..63], the old separator over
        // R's old leftmost child, then R's old entries.
        EntryImage up = run.Get(c + 1);
        SetChildOf(sep, LeftChild(s->page));
        PutEntries(s->page, 1, run, c + 2, Page::MaxEntries - c);
        PutEntry(s->page, size, Page::MaxEntries - c + 1, sep);
        PutEntries(s->page, Page::MaxEntries - c + 2, sibling, 1, n);
        SetLeftChild(s->page, ChildOf(up));
        SetChildOf(up, sNo);
        PutEntry(q->page, size, sepAt, up);
        PutEntries(p->page, 1, run, 1, c);
    } else {
        // P keeps X[64-c..63]; X[63-c] goes up; L gets the old separator over P's old
        // leftmost child, then X[1..62-c].
        EntryImage up = run.Get(63 - c);
        SetChildOf(sep, LeftChild(p->page));
        PutEntry(s->page, size, n + 1, sep);
        PutEntries(s->page, n + 2, run, 1, 62 - c);
        SetLeftChild(p->page, ChildOf(up));
        SetChildOf(up, pNo);
        PutEntry(q->page, size, sepAt, up);
        PutEntries(p->page, 1, run, 64 - c, c);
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
    KeyDescriptor& d = db->desc[key];
    const int size = FileEntrySize(d.keyLength);
    PageBuffer* b = depth == 1 ? d.rootBuffer = FetchPageAgain(d.rootBuffer, db, key, pageNo)
                               : FetchPage(db, key, pageNo);
    if (!b) return Insert::Failed;
    PageSearchResult s = PageSearch(b->page, size, sk.b, recNo, d.duplicates != 0);
    if (s.found) {
        FailWith(DbErrDuplicate);
        return Insert::Failed;
    }
    Insert r = InsertEntry(db, key, s.child, pageNo, s.hi, sk, recNo, depth + 1, pending);
    if (r != Insert::Grows) return r;

    // The page may have left the cache while the levels below worked.
    if (!(b = FetchPageAgain(b, db, key, pageNo))) return Insert::Failed;
    int count = PageCount(b->page);
    int hi = s.hi;
    // Only a damaged file changes this page below it (a free chain that hands out a page
    // still in the tree): the place found before may lie past its entries now.
    if (hi > count) {
        FAIL_DAMAGED(db, "insertion place past the page's entries");
        return Insert::Failed;
    }
    if (count < Page::MaxEntries) {
        MoveEntries(b->page, size, hi + 2, hi + 1, count - hi);
        PutEntry(b->page, size, hi + 1, pending);
        SetPageCount(b->page, count + 1);
        MarkDirty(b);
        return Insert::Placed;
    }

    EntryRun run = MakeRun(b->page, size, hi, pending);
    if (parentNo != 0) {
        bool rotated = false;
        if (!Rotate(db, key, b, pageNo, parentNo, pos, run, rotated)) return Insert::Failed;
        if (rotated) return Insert::Placed;
    }

    // Split: the page keeps X[1..31], a new page takes X[33..63], X[32] goes up.
    int32_t newNo = 0;
    PageBuffer* n = NewPage(db, key, newNo);
    if (!n || !(b = FetchPageAgain(b, db, key, pageNo))) return Insert::Failed;
    assert(n->owner == db && n->pageNumber == newNo);
    constexpr int Half = Page::MinEntries;
    PutEntries(b->page, 1, run, 1, Half);
    SetPageCount(b->page, Half);
    pending = run.Get(Half + 1);
    SetLeftChild(n->page, ChildOf(pending));
    PutEntries(n->page, 1, run, Half + 2, Half);
    SetPageCount(n->page, Half);
    MarkDirty(b);
    MarkDirty(n);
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
    ForgetStaleBuffers(d);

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
            PutEntry(b->page, FileEntrySize(d.keyLength), 1, pending);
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
