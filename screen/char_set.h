// Sets of character codes: 256 bits in 32 bytes, code c a member when bit (c mod 8) of
// byte (c div 8) is 1. The line editor takes one set for the characters a field accepts
// and one for the key codes that end the editing.
#pragma once
#include <cstdint>
#include <string_view>

struct CharSet {
    uint8_t bits[32] = {};
};
static_assert(sizeof(CharSet) == 32);

constexpr bool InCharSet(const CharSet& set, uint8_t c) {
    return (set.bits[c / 8] >> (c % 8)) & 1;
}
constexpr void AddChar(CharSet& set, uint8_t c) {
    set.bits[c / 8] |= uint8_t(1u << (c % 8));
}
// Adds the codes lo..hi, both included; nothing when hi < lo.
constexpr void AddCharRange(CharSet& set, uint8_t lo, uint8_t hi) {
    for (unsigned c = lo; c <= hi; c++) AddChar(set, uint8_t(c));
}

constexpr CharSet CharSetRange(uint8_t lo, uint8_t hi) {
    CharSet set;
    AddCharRange(set, lo, hi);
    return set;
}
// The set of the bytes of chars.
constexpr CharSet CharSetOf(std::string_view chars) {
    CharSet set;
    for (char c : chars) AddChar(set, uint8_t(c));
    return set;
}
