// Upper case as DOS and the run time have it: the ASCII letters a-z only. Every other byte,
// the accented letters of code page 437 among them, stays as it is, so that a name or a key
// compares the way the DOS original compared it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

constexpr char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
constexpr uint8_t UpperAscii(uint8_t c) {
    return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c;
}
inline std::string UpperAsciiText(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = UpperAscii(c);
    return upper;
}
