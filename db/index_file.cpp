// Key order, the page search, and stepping through an index.
#include "db/db.h"

#include "db/index_page.h"
#include "db/page_cache.h"
#include "db/status_report.h"

#include <cstring>

int KeyCompare(const uint8_t* a, int32_t recA, const uint8_t* b, int32_t recB, bool duplicates) {
    int lenA = a[0], lenB = b[0];
    int common = lenA < lenB ? lenA : lenB;
    for (int i = 1; i <= common; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (lenA != lenB) return lenA < lenB ? -1 : 1;
    if (!duplicates || recA == recB) return 0;
    return recA < recB ? -1 : 1;
}

PageSearchResult PageSearch(const uint8_t* pg, int size, const uint8_t* key, int32_t recNo,
                            bool duplicates) {
    int count = PageCount(pg);
    // Only a damaged page is empty; it has nothing to compare with.
    if (count <= 0) return {false, 0, LeftChild(pg)};
    unsigned lo = 1, hi = unsigned(count);
    do {
        unsigned mid = (lo + hi) / 2;
        const uint8_t* e = EntryAt(pg, size, int(mid));
        int r = KeyCompare(key, recNo, EntryKey(e), EntryRecord(e), duplicates);
        if (r <= 0) hi = mid - 1;
        if (r >= 0) lo = mid + 1;
    } while (int(hi) >= int(lo));
    bool found = int(lo) - int(hi) >= 2;
    return {found, int(hi), found ? 0 : ChildAt(pg, size, int(hi))};
}

void DbClearKey(DbHandle db, int16_t keyNo) {
    ResetStatus();
    if (keyNo < 1 || keyNo > db->keyCount) {
        FailWith(DbErrClearKeyNumber);
        return;
    }
    KeyDescriptor& d = db->desc[keyNo];
    d.depth = 0;
    d.positionValid = true;
}

void DbNextKey(DbHandle db, int16_t keyNo, int32_t& recNo, std::string& key) {
    ResetStatus();
    if (keyNo < 1 || keyNo > db->keyCount) {
        FailWith(DbErrNextKeyNumber);
        return;
    }
    KeyDescriptor& d = db->desc[keyNo];
    if (!d.positionValid) {
        FailWith(DbErrPositionLost);
        return;
    }
    // Invalid while working: a failure on the way leaves the position lost.
    d.positionValid = false;

    ForgetStaleBuffers(d);

    // The subtree right of the last entry returned: descend to its leftmost leaf.
    const int size = FileEntrySize(d.keyLength);
    int32_t next = d.root;
    PageBuffer* b = nullptr;
    if (d.depth > 0) {
        CursorLevel& at = d.path[d.depth - 1];
        if (!(b = at.buffer = FetchPageAgain(at.buffer, db, keyNo, at.page))) return;
        next = at.index <= PageCount(b->page) ? ChildAt(b->page, size, at.index) : 0;
    }
    bool descended = next != 0;
    while (next != 0) {
        if (d.depth == MaxTreeDepth) {
            FAIL_DAMAGED(db, "tree deeper than 8 levels");
            return;
        }
        d.path[d.depth] = {next, 0, nullptr};
        if (!(b = d.path[d.depth++].buffer = FetchPage(db, keyNo, next))) return;
        next = LeftChild(b->page);
    }
    // A new leaf: the scan reaches its right sibling once this one's entries are returned,
    // so that page is asked for now, a leaf's worth of keys ahead. Its parent's buffer is
    // the one fetched just before the leaf (invariant 1 of page_cache.h).
    if (descended && d.depth >= 2) {
        const CursorLevel& parent = d.path[d.depth - 2];
        const uint8_t* pp = parent.buffer->page;
        if (parent.index < PageCount(pp))
            AskForPage(db, keyNo, ChildAt(pp, size, parent.index + 1));
    }

    // Up past the pages whose entries are all returned, then the next entry. With depth
    // above 0, b holds the page of the deepest level: the descent's last page, or the
    // level's own page when there was nothing to descend into.
    if (d.depth > 0) {
        while (d.depth >= 2 && d.path[d.depth - 1].index >= PageCount(b->page)) {
            CursorLevel& up = d.path[--d.depth - 1];
            if (!(b = up.buffer = FetchPageAgain(up.buffer, db, keyNo, up.page))) return;
        }
        CursorLevel& at = d.path[d.depth - 1];
        if (at.index < PageCount(b->page)) {
            const uint8_t* e = EntryAt(b->page, size, ++at.index);
            const uint8_t* k = EntryKey(e);
            // Most steps hand back a key as long as the one before: then the characters
            // are copied over it, with no call into the string's general assignment.
            if (key.size() != k[0]) key.resize(k[0]);
            CopyShort(key.data(), k + 1, k[0]);
            recNo = EntryRecord(e);
        } else {
            d.depth = 0;
        }
    }
    d.positionValid = true;
    if (d.depth == 0) FailWith(DbErrEndOfIndex);
}

int32_t DbKeyEntries(DbHandle db, int16_t keyNo) {
    ResetStatus();
    return keyNo >= 1 && keyNo <= db->keyCount ? db->desc[keyNo].entries : 0;
}
