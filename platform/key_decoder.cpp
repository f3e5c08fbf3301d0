#include "platform/key_decoder.h"

#include "platform/cp437.h"
#include "platform/keys.h"

#include <cstdint>

namespace {

// The ncurses key codes this decoder knows. They are the library's fixed ABI values
// (curses.h is kept out of everything but the terminal presenter); the decoder's tests
// check them against the real header.
constexpr int CursesDown = 0402;
constexpr int CursesUp = 0403;
constexpr int CursesLeft = 0404;
constexpr int CursesRight = 0405;
constexpr int CursesHome = 0406;
constexpr int CursesBackspace = 0407;
constexpr int CursesF0 = 0410;
constexpr int CursesDc = 0512;
constexpr int CursesIc = 0513;
constexpr int CursesSf = 0520; // shifted Down
constexpr int CursesSr = 0521; // shifted Up
constexpr int CursesNpage = 0522;
constexpr int CursesPpage = 0523;
constexpr int CursesEnter = 0527;
constexpr int CursesA1 = 0534; // keypad upper left: Home
constexpr int CursesA3 = 0535; // keypad upper right: PgUp
constexpr int CursesC1 = 0537; // keypad lower left: End
constexpr int CursesC3 = 0540; // keypad lower right: PgDn
constexpr int CursesBtab = 0541;
constexpr int CursesEnd = 0550;
constexpr int CursesFind = 0552;   // sent for Home by terminals whose Home is ESC [ 1 ~
constexpr int CursesSdc = 0577;    // shifted Del
constexpr int CursesSelect = 0601; // sent for End by terminals whose End is ESC [ 4 ~
constexpr int CursesSend = 0602;
constexpr int CursesShome = 0607;
constexpr int CursesSic = 0610;
constexpr int CursesSleft = 0611;
constexpr int CursesSnext = 0614;
constexpr int CursesSprevious = 0616;
constexpr int CursesSright = 0622;

constexpr char Esc = 0x1B;

// A cursor or function key and the scan code that each shift state gives it.
// clang-format off
enum class KeyName : uint8_t {
    Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    None,
};
// clang-format on

struct ScanCodes {
    uint8_t plain, shift, ctrl, alt;
};

// Scan codes as an enhanced keyboard's BIOS reports them. Shift leaves the cursor keys
// as they are. Indexed by KeyName.
constexpr ScanCodes KeyScanCodes[] = {
    {ScanUp, ScanUp, 141, 152},
    {ScanDown, ScanDown, 145, 160},
    {ScanLeft, ScanLeft, ScanCtrlLeft, 155},
    {ScanRight, ScanRight, ScanCtrlRight, 157},
    {ScanHome, ScanHome, ScanCtrlHome, 151},
    {ScanEnd, ScanEnd, ScanCtrlEnd, 159},
    {ScanPgUp, ScanPgUp, ScanCtrlPgUp, 153},
    {ScanPgDn, ScanPgDn, ScanCtrlPgDn, 161},
    {ScanIns, ScanIns, 146, 162},
    {ScanDel, ScanDel, 147, 163},
    {ScanF1, ScanShiftF1, ScanCtrlF1, ScanAltF1},
    {ScanF2, ScanShiftF1 + 1, ScanCtrlF1 + 1, ScanAltF1 + 1},
    {ScanF3, ScanShiftF1 + 2, ScanCtrlF1 + 2, ScanAltF1 + 2},
    {ScanF4, ScanShiftF1 + 3, ScanCtrlF1 + 3, ScanAltF1 + 3},
    {ScanF5, ScanShiftF1 + 4, ScanCtrlF1 + 4, ScanAltF1 + 4},
    {ScanF6, ScanShiftF1 + 5, ScanCtrlF1 + 5, ScanAltF1 + 5},
    {ScanF7, ScanShiftF1 + 6, ScanCtrlF1 + 6, ScanAltF1 + 6},
    {ScanF8, ScanShiftF1 + 7, ScanCtrlF1 + 7, ScanAltF1 + 7},
    {ScanF9, ScanShiftF1 + 8, ScanCtrlF1 + 8, ScanAltF1 + 8},
    {ScanF10, ScanShiftF1 + 9, ScanCtrlF1 + 9, ScanAltF1 + 9},
    {ScanF11, 135, 137, 139},
    {ScanF12, 136, 138, 140},
};

enum class Shift : uint8_t { Plain, Shift, Ctrl, Alt };

std::string Extended(uint8_t scan) {
    std::string key(1, '\0');
    key += static_cast<char>(scan);
    return key;
}

std::string KeyOf(KeyName name, Shift shift) {
    if (name == KeyName::None) return {};
    const ScanCodes& codes = KeyScanCodes[static_cast<int>(name)];
    switch (shift) {
    case Shift::Plain: return Extended(codes.plain);
    case Shift::Shift: return Extended(codes.shift);
    case Shift::Ctrl: return Extended(codes.ctrl);
    case Shift::Alt: return Extended(codes.alt);
    }
    return {};
}

KeyName FunctionKey(int n) {
    return static_cast<KeyName>(static_cast<int>(KeyName::F1) + n - 1);
}

// An xterm modifier parameter is 1 + a bit set (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). A DOS key
// has one shift state: Alt wins over Ctrl, Ctrl over Shift.
Shift ShiftOfModifier(int modifier) {
    int bits = modifier - 1;
    if (bits & (2 | 8)) return Shift::Alt;
    if (bits & 4) return Shift::Ctrl;
    if (bits & 1) return Shift::Shift;
    return Shift::Plain;
}

// The final letter of ESC [ ... and ESC O ... forms.
KeyName KeyOfFinalLetter(char final) {
    switch (final) {
    case 'A': return KeyName::Up;
    case 'B': return KeyName::Down;
    case 'C': return KeyName::Right;
    case 'D': return KeyName::Left;
    case 'H': return KeyName::Home;
    case 'F': return KeyName::End;
    case 'P': return KeyName::F1;
    case 'Q': return KeyName::F2;
    case 'R': return KeyName::F3;
    case 'S': return KeyName::F4;
    default: return KeyName::None;
    }
}

// The number of ESC [ n ~ forms (VT220 and rxvt numbering).
KeyName KeyOfTildeNumber(int n) {
    if (n >= 11 && n <= 15) return FunctionKey(n - 10);
    if (n >= 17 && n <= 21) return FunctionKey(n - 11);
    if (n == 23 || n == 24) return FunctionKey(n - 12);
    switch (n) {
    case 1: return KeyName::Home;
    case 2: return KeyName::Ins;
    case 3: return KeyName::Del;
    case 4: return KeyName::End;
    case 5: return KeyName::PgUp;
    case 6: return KeyName::PgDn;
    case 7: return KeyName::Home;
    case 8: return KeyName::End;
    default: return KeyName::None;
    }
}

// Alt + letter: the scan code of the letter's key, by keyboard row.
uint8_t AltLetterScan(char letter) {
    static constexpr uint8_t Scans[26] = {
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, // A..M
        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, // N..Z
    };
    if (letter >= 'a' && letter <= 'z') return Scans[letter - 'a'];
    if (letter >= 'A' && letter <= 'Z') return Scans[letter - 'A'];
    return 0;
}

// Alt + a key of the digit row: 1..9, 0, -, = give 120..131.
uint8_t AltDigitRowScan(char ch) {
    if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(120 + (ch - '1'));
    if (ch == '0') return 129;
    if (ch == '-') return 130;
    if (ch == '=') return 131;
    return 0;
}

// The keypad in application mode: ESC O followed by a letter stands for the key's
// character.
char KeypadCharOfFinal(char final) {
    if (final >= 'p' && final <= 'y') return static_cast<char>('0' + (final - 'p'));
    switch (final) {
    case 'M': return '\r';
    case 'X': return '=';
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    default: return 0;
    }
}

bool IsParameterByte(char c) {
    return c >= 0x30 && c <= 0x3F;
}
bool IsIntermediateByte(char c) {
    return c >= 0x20 && c <= 0x2F;
}
bool IsFinalByte(char c) {
    return c >= 0x40 && c <= 0x7E;
}

// Reads the parameters "n" or "n;m" (missing numbers are 1). False for any other form.
bool ParseParameters(std::string_view params, int& first, int& modifier) {
    first = 1;
    modifier = 1;
    int values[2] = {-1, -1};
    int count = 0;
    int value = -1;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 9999) return false;
        } else if (c == ';') {
            if (count == 1) return false;
            values[count++] = value;
            value = -1;
        } else {
            return false;
        }
    }
    values[count++] = value;
    if (values[0] >= 0) first = values[0];
    if (count == 2 && values[1] >= 0) modifier = values[1];
    return true;
}

// A complete control sequence: the parameter text and the final byte.
std::string KeyOfControlSequence(std::string_view params, std::string_view intermediates,
                                 char final, bool ss3) {
    if (!intermediates.empty()) return {};
    int first = 1, modifier = 1;
    if (!ParseParameters(params, first, modifier)) return {};
    if (final == '~') {
        if (ss3 || params.empty()) return {};
        return KeyOf(KeyOfTildeNumber(first), ShiftOfModifier(modifier));
    }
    if (final == 'Z' && !ss3) return Extended(15); // Shift-Tab
    if (ss3 && params.empty()) {
        if (char ch = KeypadCharOfFinal(final)) return std::string(1, ch);
    }
    // The letter forms carry a number only as the placeholder 1 before the modifier.
    if (!params.empty() && first != 1) return {};
    return KeyOf(KeyOfFinalLetter(final), ShiftOfModifier(modifier));
}

// Decodes ESC [ ... or ESC O ... from bytes[2] on: parameter bytes, intermediate bytes,
// one final byte. A byte that fits none of them breaks the sequence off before it.
std::string DecodeControlSequence(std::string_view bytes, bool ss3, size_t& consumed,
                                  bool& needMore) {
    size_t i = 2;
    while (i < bytes.size() && IsParameterByte(bytes[i])) ++i;
    size_t paramsEnd = i;
    while (i < bytes.size() && IsIntermediateByte(bytes[i])) ++i;
    if (i == bytes.size()) {
        // Incomplete. Should nothing follow, ESC O alone was Alt-O, and any other
        // fragment is dropped.
        needMore = true;
        if (ss3 && bytes.size() == 2) {
            consumed = 2;
            return Extended(AltLetterScan('O'));
        }
        consumed = bytes.size();
        return {};
    }
    if (!IsFinalByte(bytes[i])) {
        consumed = i;
        return {};
    }
    consumed = i + 1;
    return KeyOfControlSequence(bytes.substr(2, paramsEnd - 2),
                                bytes.substr(paramsEnd, i - paramsEnd), bytes[i], ss3);
}

// The Linux console's F1..F5: ESC [ [ A .. ESC [ [ E.
std::string DecodeLinuxFunctionKey(std::string_view bytes, size_t& consumed, bool& needMore) {
    if (bytes.size() < 4) {
        needMore = true;
        consumed = bytes.size();
        return {};
    }
    consumed = 4;
    if (bytes[3] >= 'A' && bytes[3] <= 'E') return KeyOf(FunctionKey(bytes[3] - 'A' + 1), {});
    return {};
}

} // namespace

std::string DosKeyOfCursesKey(int cursesKey) {
    if (cursesKey > CursesF0 && cursesKey <= CursesF0 + 63) {
        // terminfo numbers the shifted function keys on: F13..F24 are Shift-F1..F12,
        // F25..F36 Ctrl, F37..F48 Ctrl-Shift, F49..F60 Alt, F61..F63 Alt-Shift.
        int n = cursesKey - CursesF0 - 1;
        static constexpr Shift Shifts[] = {Shift::Plain, Shift::Shift, Shift::Ctrl,
                                           Shift::Ctrl,  Shift::Alt,   Shift::Alt};
        return KeyOf(FunctionKey(n % 12 + 1), Shifts[n / 12]);
    }
    switch (cursesKey) {
    case CursesUp:
    case CursesSr: return KeyOf(KeyName::Up, {});
    case CursesDown:
    case CursesSf: return KeyOf(KeyName::Down, {});
    case CursesLeft:
    case CursesSleft: return KeyOf(KeyName::Left, {});
    case CursesRight:
    case CursesSright: return KeyOf(KeyName::Right, {});
    case CursesHome:
    case CursesShome:
    case CursesA1:
    case CursesFind: return KeyOf(KeyName::Home, {});
    case CursesEnd:
    case CursesSend:
    case CursesC1:
    case CursesSelect: return KeyOf(KeyName::End, {});
    case CursesPpage:
    case CursesSprevious:
    case CursesA3: return KeyOf(KeyName::PgUp, {});
    case CursesNpage:
    case CursesSnext:
    case CursesC3: return KeyOf(KeyName::PgDn, {});
    case CursesIc:
    case CursesSic: return KeyOf(KeyName::Ins, {});
    case CursesDc:
    case CursesSdc: return KeyOf(KeyName::Del, {});
    case CursesBackspace: return std::string(1, KeyBackspace);
    case CursesEnter: return std::string(1, KeyEnter);
    case CursesBtab: return Extended(15);
    default: return {};
    }
}

std::string DecodeEscapeSequence(std::string_view bytes, size_t& consumed, bool& needMore) {
    needMore = false;
    consumed = 0;
    if (bytes.empty()) return {};
    if (bytes[0] != Esc) {
        consumed = 1;
        return DosKeyOfChar(static_cast<uint8_t>(bytes[0]));
    }
    if (bytes.size() == 1) {
        // A lone Esc, unless the rest of a sequence is still on its way.
        needMore = true;
        consumed = 1;
        return std::string(1, Esc);
    }
    char next = bytes[1];
    if (next == '[') {
        if (bytes.size() >= 3 && bytes[2] == '[') {
            return DecodeLinuxFunctionKey(bytes, consumed, needMore);
        }
        return DecodeControlSequence(bytes, false, consumed, needMore);
    }
    if (next == 'O') return DecodeControlSequence(bytes, true, consumed, needMore);
    uint8_t scan = AltLetterScan(next);
    if (scan == 0) scan = AltDigitRowScan(next);
    if (scan != 0) {
        consumed = 2;
        return Extended(scan);
    }
    // Esc followed by a key that has no Alt form (another Esc, Enter, a blank): the Esc
    // stands alone and the next key is read on its own.
    consumed = 1;
    return std::string(1, Esc);
}

std::string DosKeyOfChar(char32_t ch) {
    if (ch == 0) return Extended(3); // Ctrl-@
    if (ch == 0x7F) return std::string(1, KeyBackspace);
    int cp = UnicodeToCp437(ch);
    if (cp < 0) return {};
    return std::string(1, static_cast<char>(cp));
}
