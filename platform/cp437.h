// Code page 437 <-> Unicode. Every byte has a glyph: the control positions 0x00-0x1F and
// 0x7F show as their PC glyphs (NUL as a blank), so no byte can act as a control code.
#pragma once
#include <cstdint>

char32_t Cp437ToUnicode(uint8_t ch);
// The CP437 byte of a Unicode character typed at the keyboard, or -1 when the code page
// has none. Characters below 0x20 and 0x7F map to themselves (they are keys, not glyphs).
int UnicodeToCp437(char32_t u);
