// Turns what the terminal sends into DOS keys. ncurses decodes the sequences terminfo
// knows into KEY_* codes; sequences it left undecoded arrive as Esc and further bytes and
// are matched against a table of raw sequences (xterm modifier forms, Alt+letter).
#pragma once
#include <string>
#include <string_view>

// The DOS key bytes (a character, or 0 and a scan code) of an ncurses key code, or an
// empty string for a key the programs do not know.
std::string DosKeyOfCursesKey(int cursesKey);

// Matches the start of raw input bytes that began with Esc. Returns the DOS key bytes
// and sets consumed; a lone Esc (nothing follows) gives "\x1b" with consumed 1. An
// unknown sequence gives an empty string and consumed = its length (it is dropped).
// needMore is set when bytes may still be on their way (a prefix of a known sequence).
std::string DecodeEscapeSequence(std::string_view bytes, size_t& consumed, bool& needMore);

// The DOS key of a typed character (Unicode): its CP437 byte, or empty when the code page
// has none.
std::string DosKeyOfChar(char32_t ch);
