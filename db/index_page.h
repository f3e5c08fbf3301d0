// An index page in memory form (a page buffer's image): the entry count, the leftmost
// child and up to 62 entries at the 39-byte stride, each a record number, the child
// holding the entries between it and the next one, and the key as a length byte and
// up to 30 characters. Positions of children are 0 (leftmost) .. count.
#pragma once
#include "db/disk_layout.h"

#include <cstdint>
#include <cstring>

// One entry as it is moved between pages.
struct EntryImage {
    uint8_t b[Page::MemEntrySize];
};

inline int PageCount(const uint8_t* pg) {
    return LoadI16(pg + Page::Count);
}
inline void SetPageCount(uint8_t* pg, int n) {
    StoreI16(pg + Page::Count, int16_t(n));
}
inline int32_t LeftChild(const uint8_t* pg) {
    return LoadI32(pg + Page::Left);
}
inline void SetLeftChild(uint8_t* pg, int32_t c) {
    StoreI32(pg + Page::Left, c);
}

// Entry k, from 1.
inline uint8_t* EntryAt(uint8_t* pg, int k) {
    return pg + Page::Entries + (k - 1) * Page::MemEntrySize;
}
inline const uint8_t* EntryAt(const uint8_t* pg, int k) {
    return pg + Page::Entries + (k - 1) * Page::MemEntrySize;
}
inline int32_t EntryRecord(const uint8_t* e) {
    return LoadI32(e + Page::EntryRecord);
}
inline int32_t EntryChild(const uint8_t* e) {
    return LoadI32(e + Page::EntryChild);
}
inline void SetEntryChild(uint8_t* e, int32_t c) {
    StoreI32(e + Page::EntryChild, c);
}
// The key: length byte, then the characters.
inline const uint8_t* EntryKey(const uint8_t* e) {
    return e + Page::EntryKey;
}

// The child at position pos: the leftmost for 0, else entry pos's child.
inline int32_t ChildAt(const uint8_t* pg, int pos) {
    return pos == 0 ? LeftChild(pg) : EntryChild(EntryAt(pg, pos));
}

inline EntryImage GetEntry(const uint8_t* pg, int k) {
    EntryImage e;
    std::memcpy(e.b, EntryAt(pg, k), sizeof e.b);
    return e;
}
inline void PutEntry(uint8_t* pg, int k, const EntryImage& e) {
    std::memcpy(EntryAt(pg, k), e.b, sizeof e.b);
}
inline void PutEntries(uint8_t* pg, int k, const EntryImage* from, int n) {
    if (n > 0) std::memcpy(EntryAt(pg, k), from, size_t(n) * sizeof(EntryImage));
}
inline void GetEntries(const uint8_t* pg, int k, EntryImage* to, int n) {
    if (n > 0) std::memcpy(to, EntryAt(pg, k), size_t(n) * sizeof(EntryImage));
}
// Moves entries from..from+n-1 of a page to start at `to` (ranges may overlap).
inline void MoveEntries(uint8_t* pg, int to, int from, int n) {
    if (n > 0) std::memmove(EntryAt(pg, to), EntryAt(pg, from), size_t(n) * Page::MemEntrySize);
}
inline void SetChildOf(EntryImage& e, int32_t c) {
    SetEntryChild(e.b, c);
}
inline int32_t ChildOf(const EntryImage& e) {
    return EntryChild(e.b);
}

// The key order: the common prefix byte by byte (unsigned), then the shorter key first;
// equal keys are ordered by record number when duplicates are allowed and are the same
// entry otherwise. Keys are length-prefixed (length byte, characters).
int KeyCompare(const uint8_t* a, int32_t recA, const uint8_t* b, int32_t recB, bool duplicates);

// Binary search of one page for (key, recNo). found: entry hi + 1 equals it. Otherwise
// the search goes on in child (position hi), and hi + 1 is where a new entry goes.
struct PageSearchResult {
    bool found;
    int hi;
    int32_t child;
};
PageSearchResult PageSearch(const uint8_t* pg, const uint8_t* key, int32_t recNo, bool duplicates);

// A key being searched for, in the entries' form: length byte, 30 characters (those after
// the length zero). text must be at most 30 characters.
struct SearchKey {
    uint8_t b[1 + Page::MaxKeyLength];
};
inline SearchKey MakeSearchKey(const char* text, size_t length) {
    SearchKey k{};
    k.b[0] = uint8_t(length);
    std::memcpy(k.b + 1, text, length);
    return k;
}

// Copies n entries from page `from` (starting at entry k) to page `to` (starting at j).
inline void MoveEntriesBetween(uint8_t* to, int j, const uint8_t* from, int k, int n) {
    if (n > 0) std::memcpy(EntryAt(to, j), EntryAt(from, k), size_t(n) * Page::MemEntrySize);
}
