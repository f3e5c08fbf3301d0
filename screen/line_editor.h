// Keyboard input for data entry: every key press as one 8-bit code, and the editor of one
// text field in place on the screen.
#pragma once
#include "platform/ascii.h"
#include "screen/char_set.h"

#include <cstdint>
#include <string>

// Key codes: an ordinary key is its character code; an extended key (cursor and function
// keys), which the console delivers as 0 and then a scan code, is 128 + the scan code.
enum KeyCode : uint8_t {
    KeyCodeCtrlA = 1,
    KeyCodeCtrlD = 4,
    KeyCodeCtrlE = 5,
    KeyCodeCtrlF = 6,
    KeyCodeCtrlG = 7,
    KeyCodeBackspace = 8,
    KeyCodeTab = 9,
    KeyCodeEnter = 13,
    KeyCodeCtrlS = 19,
    KeyCodeCtrlX = 24,
    KeyCodeCtrlY = 25,
    KeyCodeEsc = 27,
    KeyCodeF2 = 188,
    KeyCodeF3 = 189,
    KeyCodeF4 = 190,
    KeyCodeF9 = 195,
    KeyCodeF10 = 196,
    KeyCodeHome = 199,
    KeyCodeUp = 200,
    KeyCodeLeft = 203,
    KeyCodeRight = 205,
    KeyCodeEnd = 207,
    KeyCodeDown = 208,
    KeyCodeDel = 211,
};

// One key press: its code, and whether it came as an extended key. The flag tells a typed
// code page 437 character (an ordinary key of 128 or more, such as an accented letter)
// from the extended key that folds onto the same code (e-acute 130 is also 128 + 2).
struct KeyPress {
    uint8_t Code = 0;
    bool Extended = false;
};

// Reads a key. A 0 with another key waiting reads that one too and gives it + 128 (a
// second code of 128 or more comes back unchanged); a 0 with nothing waiting gives 0.
KeyPress ReadKeyPress();
uint8_t ReadKeyCode();

// Upper case as the editor compares keys: ASCII a-z only.
constexpr uint8_t UpCaseCode(uint8_t c) {
    return UpperAscii(c);
}

// One editable field of a form.
struct FieldSlot {
    std::string Value; // the text, at most 255 characters; the editor keeps it to MaxLen
    uint8_t MaxLen = 0;
    uint8_t Col = 0, Row = 0; // screen position of the first character
    CharSet Allowed;          // characters that may be typed
    uint8_t UpperCase = 0;    // 1: typed letters a-z become A-Z
    // A form (forms.h) leaves this field forwards only once it holds MaxLen characters; the
    // editor itself ignores it.
    bool MustFill = false;
};

// Edits slot.Value in place at (slot.Row, slot.Col) in attr until a key whose upper-case
// code is in terminators, or until the cursor reaches slot.MaxLen (the field filled up,
// which ends as Enter, 13). Returns the upper-case code of the ending key in key and the
// edited text in slot.Value. Typed characters are the ASCII ones 32..126 and the code page
// 437 ones 128..255, each only when slot.Allowed holds it; a refused one beeps (300 Hz,
// 200 ms). Typing always inserts; a full field drops its last character. The cursor shape
// is left to the caller.
void EditField(uint8_t attr, FieldSlot& slot, const CharSet& terminators, uint8_t& key);
