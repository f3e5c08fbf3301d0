// The length-prefixed string of the stored records: one length byte, then a fixed
// capacity of N character bytes (code page 437). The bytes after the current length are
// kept as they are, because the files store them too; a record round-trips byte for byte.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <int N> struct PString {
    static_assert(N >= 1 && N <= 255);
    uint8_t len = 0;
    char ch[N] = {};

    // Characters of the current length; a length byte above N (a damaged file) is read
    // as N, so a stored record can never make a reader run past the field.
    std::string Str() const { return std::string(ch, len <= N ? len : N); }
    std::string_view View() const { return std::string_view(ch, len <= N ? len : N); }
    int Length() const { return len <= N ? len : N; }
    // Stores s cut to N characters; the unused bytes keep their old contents.
    void Set(std::string_view s) {
        size_t n = s.size() < size_t(N) ? s.size() : size_t(N);
        std::memcpy(ch, s.data(), n);
        len = uint8_t(n);
    }
    // The 1-based character i, or 0 beyond the current length.
    char At(int i) const { return i >= 1 && i <= Length() ? ch[i - 1] : '\0'; }
};
static_assert(sizeof(PString<15>) == 16);
static_assert(sizeof(PString<64>) == 65);
