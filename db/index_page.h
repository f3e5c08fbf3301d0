// An index page in its file form, as it lies in the file and in a page buffer: the entry
// count, the leftmost child and up to 62 entries of `size` = L + 9 bytes for key length
// L, each a record number, the child holding the entries between it and the next one,
// and the key as a length byte and L characters. Every function that reaches an entry
// takes the page's entry size. Positions of children are 0 (leftmost) .. count.
#pragma once
#include "db/disk_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The first and the last w bytes of n (w <= n <= 2w): the whole n, by two moves of a size
// known when compiled.
template <size_t w> inline void CopyEnds(uint8_t* d, const uint8_t* s, size_t n) {
    std::memcpy(d, s, w);
    std::memcpy(d + n - w, s + n - w, w);
}

// Copies n bytes (at most 64) between places that do not overlap, by two moves of a fixed
// size that may overlap each other. An entry or a key is a few bytes of a length known
// only at run time: left to the compiler, such a copy becomes a string instruction whose
// start-up costs more than the copy, on every key an operation handles.
inline void CopyShort(void* to, const void* from, size_t n) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    if (n >= 32)
        CopyEnds<32>(d, s, n);
    else if (n >= 16)
        CopyEnds<16>(d, s, n);
    else if (n >= 8)
        CopyEnds<8>(d, s, n);
    else if (n >= 4)
        CopyEnds<4>(d, s, n);
    else if (n >= 2)
        CopyEnds<2>(d, s, n);
    else if (n == 1)
        d[0] = s[0];
}

// One entry as it is moved between pages: the first `size` bytes of its page's entries
// are the entry, the rest means nothing.
struct EntryImage {
    uint8_t b[Page::MaxEntrySize];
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

// Entry k, from 1, of a page whose entries are size bytes.
inline uint8_t* EntryAt(uint8_t* pg, int size, int k) {
    return pg + Page::Entries + (k - 1) * size;
}
inline const uint8_t* EntryAt(const uint8_t* pg, int size, int k) {
    return pg + Page::Entries + (k - 1) * size;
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
inline int32_t ChildAt(const uint8_t* pg, int size, int pos) {
    return pos == 0 ? LeftChild(pg) : EntryChild(EntryAt(pg, size, pos));
}

inline EntryImage GetEntry(const uint8_t* pg, int size, int k) {
    EntryImage e;
    CopyShort(e.b, EntryAt(pg, size, k), size_t(size));
    return e;
}
inline void PutEntry(uint8_t* pg, int size, int k, const EntryImage& e) {
    CopyShort(EntryAt(pg, size, k), e.b, size_t(size));
}
// Moves entries from..from+n-1 of a page to start at `to` (ranges may overlap).
inline void MoveEntries(uint8_t* pg, int size, int to, int from, int n) {
    if (n > 0) std::memmove(EntryAt(pg, size, to), EntryAt(pg, size, from), size_t(n * size));
}
// Copies n entries from page `from` (starting at entry k) to page `to` (starting at j).
// In a damaged tree the two may be one page, so the ranges may overlap.
inline void MoveEntriesBetween(uint8_t* to, int j, const uint8_t* from, int k, int size, int n) {
    if (n > 0) std::memmove(EntryAt(to, size, j), EntryAt(from, size, k), size_t(n * size));
}
inline void SetChildOf(EntryImage& e, int32_t c) {
    SetEntryChild(e.b, c);
}
inline int32_t ChildOf(const EntryImage& e) {
    return EntryChild(e.b);
}

// Entries of one size in a row, as a page's entries lie but without its count and
// leftmost child: the 63 of a full page with the pending entry placed, or a sibling's
// entries while it is rewritten. X(k) is entry k, from 1; k may be one past the last
// when nothing is taken from there.
struct EntryRun {
    int size;
    uint8_t b[(Page::MaxEntries + 1) * Page::MaxEntrySize];
    uint8_t* X(int k) { return b + (k - 1) * size; }
    const uint8_t* X(int k) const { return b + (k - 1) * size; }
    EntryImage Get(int k) const {
        EntryImage e;
        CopyShort(e.b, X(k), size_t(size));
        return e;
    }
};
// Copies n entries of a run, from its entry k on, into a page from entry j on, or n
// entries of a page into a run.
inline void PutEntries(uint8_t* pg, int j, const EntryRun& run, int k, int n) {
    if (n > 0) std::memcpy(EntryAt(pg, run.size, j), run.X(k), size_t(n * run.size));
}
inline void GetEntries(const uint8_t* pg, int k, EntryRun& run, int j, int n) {
    if (n > 0) std::memcpy(run.X(j), EntryAt(pg, run.size, k), size_t(n * run.size));
}

// The key order: the common prefix byte by byte (unsigned), then the shorter key first;
// equal keys are ordered by record number when duplicates are allowed and are the same
// entry otherwise. Keys are length-prefixed (length byte, characters).
int KeyCompare(const uint8_t* a, int32_t recA, const uint8_t* b, int32_t recB, bool duplicates);

// Binary search of one page (entries of size bytes) for (key, recNo). found: entry hi + 1
// equals it. Otherwise the search goes on in child (position hi), and hi + 1 is where a
// new entry goes.
struct PageSearchResult {
    bool found;
    int hi;
    int32_t child;
};
PageSearchResult PageSearch(const uint8_t* pg, int size, const uint8_t* key, int32_t recNo,
                            bool duplicates);

// A key being searched for, in the entries' form: length byte, 30 characters (those after
// the length zero). text must be at most 30 characters.
struct SearchKey {
    uint8_t b[1 + Page::MaxKeyLength];
};
inline SearchKey MakeSearchKey(const char* text, size_t length) {
    SearchKey k{};
    k.b[0] = uint8_t(length);
    CopyShort(k.b + 1, text, length);
    return k;
}
