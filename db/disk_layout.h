// The engine's on-disk layouts: little-endian loads and stores, and the offsets of the
// data header, the index header and the index page. Everything the engine writes to or
// reads from a file goes through these, so each byte's place is stated once.
#pragma once
#include <cstdint>

inline int16_t LoadI16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | p[1] << 8));
}
inline int32_t LoadI32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}
inline void StoreI16(uint8_t* p, int16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(uint16_t(v) >> 8);
}
inline void StoreI32(uint8_t* p, int32_t v) {
    uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

// Data file header: the first 21 bytes of slot 0.
namespace DataHeader {
constexpr int FreeHead = 0;      // int32: most recently deleted record, -1 when none
constexpr int FreeCount = 4;     // int32: records in the free chain
constexpr int Highest = 8;       // int32: highest record number allocated (H)
constexpr int RecordLength = 12; // int32: R
constexpr int KeyCount = 16;     // int32 written, low byte read
constexpr int InUpdate = 20;     // byte: 1 from the first change until a clean close
constexpr int Size = 21;
} // namespace DataHeader

// Index header of key i: 26 bytes at base(i) in row 0 of the index file.
namespace IndexHeader {
constexpr int FreeHead = 0;    // int32: first free page, -1 when none
constexpr int FreeCount = 4;   // int32
constexpr int Highest = 8;     // int32: highest page number allocated
constexpr int PageSize = 12;   // int32: S(i), from which the key length follows
constexpr int Root = 16;       // int32: 0 when the index is empty
constexpr int Duplicates = 20; // byte: 1 when duplicate keys are allowed
constexpr int Reserved = 21;   // byte: not interpreted, kept as read
constexpr int Entries = 22;    // int32
constexpr int Size = 26;
} // namespace IndexHeader

// Index page, in the file and in a page buffer alike: the count, the leftmost child, then
// the entries, each L + 9 bytes for key length L. A buffer holds ImageSize bytes, the
// largest page (keys of 30 characters).
namespace Page {
constexpr int Count = 0;   // int16: entries, 0..62
constexpr int Left = 2;    // int32: leftmost child, 0 in a leaf
constexpr int Entries = 6; // entry 1
constexpr int MaxEntries = 62;
constexpr int MinEntries = 31; // in every page but the root
constexpr int MaxKeyLength = 30;
constexpr int MaxEntrySize = MaxKeyLength + 9;
constexpr int ImageSize = Entries + MaxEntries * MaxEntrySize;
// Within an entry.
constexpr int EntryRecord = 0; // int32
constexpr int EntryChild = 4;  // int32: entries between this one and the next
constexpr int EntryKey = 8;    // length byte, then L characters
} // namespace Page
static_assert(Page::ImageSize == 2424);

inline int FileEntrySize(int keyLength) {
    return keyLength + 9;
}
// S(i) = 62 x (L + 9) + 6.
inline int32_t PageSizeFor(int keyLength) {
    return Page::MaxEntries * FileEntrySize(keyLength) + Page::Entries;
}
