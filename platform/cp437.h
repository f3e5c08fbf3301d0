// Code page 437 <-> Unicode. Every byte has a glyph: the control positions 0x00-0x1F and
// 0x7F show as their PC glyphs (NUL as a blank), so no byte can act as a control code.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

char32_t Cp437ToUnicode(uint8_t ch);
// The CP437 byte of a Unicode character typed at the keyboard, or -1 when the code page
// has none. Characters below 0x20 and 0x7F map to themselves (they are keys, not glyphs).
int UnicodeToCp437(char32_t u);
// A text of the host (UTF-8: a path, a name) for the screen in code page 437: each
// character the code page has becomes its byte, and every other one, a control character
// (below 0x20, 0x7F, 0x80-0x9F) or a byte that is no part of a UTF-8 character, becomes
// '?', as WriteSafeStderr treats them.
std::string Cp437OfHostText(std::string_view text);
