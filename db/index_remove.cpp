// Removal from a B-tree: an entry of an inner page is replaced by its predecessor from
// the leaf below; a page left with 30 entries or fewer borrows from a sibling or is
// merged with it (Rebalance), which may leave its parent short in turn.
#include "db/db.h"
#include "db/index_page.h"
#include "db/page_cache.h"
#include "db/status_report.h"

#include <algorithm>
#include <cassert>

namespace {

enum class Remove { Done, Underflow, Failed };

// A page with this many entries or fewer must be rebalanced.
constexpr int UnderflowAt = Page::MinEntries - 1;

Remove AfterShrink(int count) {
    return count <= UnderflowAt ? Remove::Underflow : Remove::Done;
}

// Child P at position c of Q has 30 entries (or fewer, in a damaged tree): it borrows
// k = (sibling's count - 30) div 2 entries through the separator when the sibling has
// 32 or more, and is merged with the sibling otherwise. q is the buffer Q was last
// fetched into.
Remove Rebalance(DbHandle db, int key, PageBuffer* q, int32_t qNo, int c) {
    const int size = FileEntrySize(db->desc[key].keyLength);
    if (!(q = FetchPageAgain(q, db, key, qNo))) return Remove::Failed;
    int qCount = PageCount(q->page);
    if (qCount < 1 || c > qCount) {
        FAIL_DAMAGED(db, "child position past the parent's entries");
        return Remove::Failed;
    }
    int32_t pNo = ChildAt(q->page, size, c);
    bool right = c < qCount;
    int32_t sNo = right ? ChildAt(q->page, size, c + 1) : ChildAt(q->page, size, c - 1);
    int sepAt = right ? c + 1 : c;
    PageBuffer* p = FetchPage(db, key, pNo);
    PageBuffer* s = p ? FetchPage(db, key, sNo) : nullptr;
    if (!s || !(q = FetchPageAgain(q, db, key, qNo)) || !(p = FetchPageAgain(p, db, key, pNo)))
        return Remove::Failed;
    // The three pages fetched one after the other are all still held (page_cache.h,
    // invariants 1 and 2); in a damaged tree two of them may be the same page.
    assert(p->owner == db && p->pageNumber == pNo && q->owner == db && q->pageNumber == qNo &&
           s->owner == db && s->pageNumber == sNo);
    int pCount = PageCount(p->page);
    int n = PageCount(s->page);
    if (pCount > UnderflowAt) {
        FAIL_DAMAGED(db, "page to rebalance not short");
        return Remove::Failed;
    }
    int k = (n - UnderflowAt) / 2;
    EntryImage sep = GetEntry(q->page, size, sepAt);

    if (right) {
        // Sibling R to the right, separator entry c+1.
        SetChildOf(sep, LeftChild(s->page));
        PutEntry(p->page, size, pCount + 1, sep);
        if (k > 0) {
            MoveEntriesBetween(p->page, pCount + 2, s->page, 1, size, k - 1);
            EntryImage up = GetEntry(s->page, size, k);
            SetLeftChild(s->page, ChildOf(up));
            SetChildOf(up, sNo);
            PutEntry(q->page, size, sepAt, up);
            MoveEntries(s->page, size, 1, k + 1, n - k);
            SetPageCount(s->page, n - k);
            SetPageCount(p->page, pCount + k);
            MarkDirty(p);
            MarkDirty(s);
            MarkDirty(q);
            return Remove::Done;
        }
        MoveEntriesBetween(p->page, pCount + 2, s->page, 1, size, n);
        SetPageCount(p->page, pCount + 1 + n);
        MoveEntries(q->page, size, sepAt, sepAt + 1, qCount - sepAt);
        SetPageCount(q->page, qCount - 1);
        MarkDirty(p);
        MarkDirty(q);
        if (!ReleasePage(db, key, s)) return Remove::Failed;
        return AfterShrink(qCount - 1);
    }

    // P is Q's last child: sibling L to the left, separator entry c.
    SetChildOf(sep, LeftChild(p->page));
    if (k > 0) {
        MoveEntries(p->page, size, k + 1, 1, pCount);
        PutEntry(p->page, size, k, sep);
        MoveEntriesBetween(p->page, 1, s->page, n - k + 2, size, k - 1);
        EntryImage up = GetEntry(s->page, size, n - k + 1);
        SetLeftChild(p->page, ChildOf(up));
        SetChildOf(up, pNo);
        PutEntry(q->page, size, sepAt, up);
        SetPageCount(s->page, n - k);
        SetPageCount(p->page, pCount + k);
        MarkDirty(p);
        MarkDirty(s);
        MarkDirty(q);
        return Remove::Done;
    }
    PutEntry(s->page, size, n + 1, sep);
    MoveEntriesBetween(s->page, n + 2, p->page, 1, size, pCount);
    SetPageCount(s->page, n + 1 + pCount);
    SetPageCount(q->page, qCount - 1);
    MarkDirty(s);
    MarkDirty(q);
    if (!ReleasePage(db, key, p)) return Remove::Failed;
    return AfterShrink(qCount - 1);
}

// Takes the last entry of the subtree at pageNo (its rightmost leaf's last entry) into
// taken, rebalancing on the way back up.
Remove RemoveLast(DbHandle db, int key, int32_t pageNo, int depth, EntryImage& taken) {
    if (depth > MaxTreeDepth) {
        FAIL_DAMAGED(db, "tree deeper than 8 levels");
        return Remove::Failed;
    }
    const int size = FileEntrySize(db->desc[key].keyLength);
    PageBuffer* b = FetchPage(db, key, pageNo);
    if (!b) return Remove::Failed;
    int count = PageCount(b->page);
    if (count < 1) {
        FAIL_DAMAGED(db, "empty page on the way to a leaf");
        return Remove::Failed;
    }
    int32_t child = EntryChild(EntryAt(b->page, size, count));
    if (child == 0) {
        taken = GetEntry(b->page, size, count);
        SetPageCount(b->page, count - 1);
        MarkDirty(b);
        return AfterShrink(count - 1);
    }
    Remove r = RemoveLast(db, key, child, depth + 1, taken);
    if (r != Remove::Underflow) return r;
    return Rebalance(db, key, b, pageNo, count);
}

Remove RemoveEntry(DbHandle db, int key, int32_t pageNo, const SearchKey& sk, int32_t recNo,
                   int depth) {
    if (pageNo == 0) {
        FailWith(DbErrNoEntry);
        return Remove::Failed;
    }
    if (depth > MaxTreeDepth) {
        FAIL_DAMAGED(db, "tree deeper than 8 levels");
        return Remove::Failed;
    }
    KeyDescriptor& desc = db->desc[key];
    const int size = FileEntrySize(desc.keyLength);
    PageBuffer* b = depth == 1 ? desc.rootBuffer = FetchPageAgain(desc.rootBuffer, db, key, pageNo)
                               : FetchPage(db, key, pageNo);
    if (!b) return Remove::Failed;
    PageSearchResult s = PageSearch(b->page, size, sk.b, recNo, desc.duplicates != 0);
    if (!s.found) {
        Remove r = RemoveEntry(db, key, s.child, sk, recNo, depth + 1);
        if (r != Remove::Underflow) return r;
        return Rebalance(db, key, b, pageNo, s.hi);
    }

    int d = s.hi + 1;
    int count = PageCount(b->page);
    int32_t left = ChildAt(b->page, size, d - 1);
    if (left == 0) {
        MoveEntries(b->page, size, d, d + 1, count - d);
        SetPageCount(b->page, count - 1);
        MarkDirty(b);
        return AfterShrink(count - 1);
    }
    // Inner page: the greatest entry below on the left takes entry d's place (its record
    // number and key; entry d keeps its child).
    EntryImage taken;
    Remove r = RemoveLast(db, key, left, depth + 1, taken);
    if (r == Remove::Failed) return r;
    if (!(b = FetchPageAgain(b, db, key, pageNo))) return Remove::Failed;
    uint8_t* e = EntryAt(b->page, size, d);
    std::memcpy(e + Page::EntryRecord, taken.b + Page::EntryRecord, 4);
    std::memcpy(e + Page::EntryKey, taken.b + Page::EntryKey, size_t(size - Page::EntryKey));
    MarkDirty(b);
    if (r != Remove::Underflow) return Remove::Done;
    return Rebalance(db, key, b, pageNo, d - 1);
}

} // namespace

void DbDeleteKey(DbHandle db, int16_t keyNo, int32_t recNo, std::string_view key) {
    ResetStatus();
    if (keyNo < 1 || keyNo > db->keyCount) {
        FailWith(DbErrDeleteKeyNumber);
        return;
    }
    key = key.substr(0, std::min<size_t>(key.size(), Page::MaxKeyLength));
    if (!MarkInUpdate(db)) return;
    KeyDescriptor& d = db->desc[keyNo];
    d.positionValid = false;
    ForgetStaleBuffers(d);

    SearchKey sk = MakeSearchKey(key.data(), key.size());
    bool ok = RemoveEntry(db, keyNo, d.root, sk, recNo, 1) != Remove::Failed;
    if (ok) {
        // An emptied root gives way to its only child (none when it was a leaf).
        PageBuffer* root = d.rootBuffer = FetchPageAgain(d.rootBuffer, db, keyNo, d.root);
        ok = root != nullptr;
        if (ok && PageCount(root->page) == 0) {
            int32_t below = LeftChild(root->page);
            ok = ReleasePage(db, keyNo, root);
            if (ok) d.root = below;
        }
    }
    if (!ok) {
        // Nothing was found, so nothing changed; any other failure may have left the
        // tree half changed.
        if (DbError != DbErrNoEntry) db->damaged = true;
        return;
    }
    --d.entries;
    d.headerDirty = true;
}
