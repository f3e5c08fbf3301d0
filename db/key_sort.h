// The keys of a rebuild batch and their order: each key in the form of an index entry's
// key (length byte, characters, zeros after them) with the record it belongs to, sorted
// in the index's key order with the record number deciding between equal keys.
#pragma once
#include "db/disk_layout.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// One key of a batch. Every byte of key past its length is zero.
struct KeyEntry {
    int32_t rec;
    uint8_t key[1 + Page::MaxKeyLength];
};
static_assert(sizeof(KeyEntry::key) >= 1 + 8);

// The key order of the index (index_page.h), with the record number deciding between
// equal keys. The key bytes after the length are zero (all 30 of them), so comparing the
// first L bytes and then the lengths gives that order: where the shorter key has run out,
// its zeros meet the longer key's bytes, and a longer key that goes on with zeros only is
// greater by its length. The L bytes are compared 8 at a time as big-endian numbers; the
// last window is moved back to end at the key's last byte (byte 30), and the bytes it
// shares with the window before are equal by then.
struct KeyOrder {
    size_t keyLength;
    static uint64_t WordAt(const KeyEntry& e, size_t at) {
        uint64_t v;
        std::memcpy(&v, e.key + at, sizeof v);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        return v;
    }
    bool operator()(const KeyEntry& x, const KeyEntry& y) const {
        for (size_t at = 1; at <= keyLength; at += 8) {
            size_t window = std::min(at, sizeof x.key - 8);
            uint64_t wx = WordAt(x, window), wy = WordAt(y, window);
            if (wx != wy) return wx < wy;
        }
        if (x.key[0] != y.key[0]) return x.key[0] < y.key[0];
        return x.rec < y.rec;
    }
};

inline bool SameKey(const KeyEntry& x, const KeyEntry& y) {
    return x.key[0] == y.key[0] && std::memcmp(x.key + 1, y.key + 1, x.key[0]) == 0;
}

// Sorts entries[0..count) in KeyOrder for keys of keyLength (1..30), in place: a radix
// sort on the key bytes from the first, each group of entries that share the bytes so
// far sorted on the next, small groups by comparison. It takes no memory beyond the
// stack (a table of 256 counts per byte of the key, at most 30 deep).
void SortKeyEntries(KeyEntry* entries, size_t count, int keyLength);
