#include "platform/key_decoder.h"

#include "platform/keys.h"

#include <gtest/gtest.h>

// Only for the KEY_* codes, so that the table below is checked against the library's
// own values.
#include <curses.h>

#include <string>

namespace {

std::string Ext(int scan) {
    return std::string(1, '\0') + static_cast<char>(scan);
}
std::string Chr(char ch) {
    return std::string(1, ch);
}

// Shows DOS key bytes readably in failure messages: "0,72" for Up, "'a'" for a.
std::string Show(const std::string& keys) {
    std::string out;
    for (char c : keys) {
        if (!out.empty()) out += ",";
        unsigned char b = static_cast<unsigned char>(c);
        out += b >= 0x20 && b < 0x7F ? "'" + std::string(1, c) + "'" : std::to_string(b);
    }
    return out;
}

TEST(KeyDecoder, CursesKeysGiveDosKeys) {
    struct Case {
        int curses;
        std::string dos;
    } cases[] = {
        {KEY_UP, Ext(ScanUp)},
        {KEY_DOWN, Ext(ScanDown)},
        {KEY_LEFT, Ext(ScanLeft)},
        {KEY_RIGHT, Ext(ScanRight)},
        {KEY_HOME, Ext(ScanHome)},
        {KEY_END, Ext(ScanEnd)},
        {KEY_PPAGE, Ext(ScanPgUp)},
        {KEY_NPAGE, Ext(ScanPgDn)},
        {KEY_IC, Ext(ScanIns)},
        {KEY_DC, Ext(ScanDel)},
        // Keypad corners and the names some terminfo entries give Home and End.
        {KEY_A1, Ext(ScanHome)},
        {KEY_A3, Ext(ScanPgUp)},
        {KEY_C1, Ext(ScanEnd)},
        {KEY_C3, Ext(ScanPgDn)},
        {KEY_FIND, Ext(ScanHome)},
        {KEY_SELECT, Ext(ScanEnd)},
        // Shifted cursor keys are the cursor keys.
        {KEY_SR, Ext(ScanUp)},
        {KEY_SF, Ext(ScanDown)},
        {KEY_SLEFT, Ext(ScanLeft)},
        {KEY_SRIGHT, Ext(ScanRight)},
        {KEY_SHOME, Ext(ScanHome)},
        {KEY_SEND, Ext(ScanEnd)},
        {KEY_SPREVIOUS, Ext(ScanPgUp)},
        {KEY_SNEXT, Ext(ScanPgDn)},
        {KEY_SIC, Ext(ScanIns)},
        {KEY_SDC, Ext(ScanDel)},
        {KEY_F(1), Ext(ScanF1)},
        {KEY_F(2), Ext(ScanF2)},
        {KEY_F(10), Ext(ScanF10)},
        {KEY_F(11), Ext(ScanF11)},
        {KEY_F(12), Ext(ScanF12)},
        {KEY_F(13), Ext(ScanShiftF1)},
        {KEY_F(22), Ext(ScanShiftF1 + 9)},
        {KEY_F(23), Ext(135)},
        {KEY_F(25), Ext(ScanCtrlF1)},
        {KEY_F(34), Ext(ScanCtrlF1 + 9)},
        {KEY_F(37), Ext(ScanCtrlF1)},
        {KEY_F(49), Ext(ScanAltF1)},
        {KEY_F(50), Ext(ScanAltF2)},
        {KEY_F(58), Ext(ScanAltF1 + 9)},
        {KEY_F(60), Ext(140)},
        {KEY_F(63), Ext(ScanAltF1 + 2)},
        {KEY_BACKSPACE, Chr(KeyBackspace)},
        {KEY_ENTER, Chr(KeyEnter)},
        {KEY_BTAB, Ext(15)},
        // Keys the programs do not know give nothing.
        {KEY_F(0), ""},
        {KEY_F(64), ""},
        {KEY_RESIZE, ""},
        {KEY_MOUSE, ""},
        {KEY_PRINT, ""},
        {KEY_MAX + 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(DosKeyOfCursesKey(c.curses)), Show(c.dos)) << "curses key " << c.curses;
    }
}

struct SequenceCase {
    std::string bytes;
    std::string dos;
    size_t consumed;
    bool needMore;
};

void ExpectSequences(const std::vector<SequenceCase>& cases) {
    for (const SequenceCase& c : cases) {
        size_t consumed = 99;
        bool needMore = !c.needMore;
        std::string dos = DecodeEscapeSequence(c.bytes, consumed, needMore);
        std::string name = Show(c.bytes);
        EXPECT_EQ(Show(dos), Show(c.dos)) << name;
        EXPECT_EQ(consumed, c.consumed) << name;
        EXPECT_EQ(needMore, c.needMore) << name;
    }
}

TEST(KeyDecoder, RawSequencesOfCursorAndEditingKeys) {
    ExpectSequences({
        {"\x1b[A", Ext(ScanUp), 3, false},
        {"\x1b[B", Ext(ScanDown), 3, false},
        {"\x1b[C", Ext(ScanRight), 3, false},
        {"\x1b[D", Ext(ScanLeft), 3, false},
        {"\x1bOA", Ext(ScanUp), 3, false},
        {"\x1bOD", Ext(ScanLeft), 3, false},
        {"\x1b[H", Ext(ScanHome), 3, false},
        {"\x1b[F", Ext(ScanEnd), 3, false},
        {"\x1bOH", Ext(ScanHome), 3, false},
        {"\x1bOF", Ext(ScanEnd), 3, false},
        {"\x1b[1~", Ext(ScanHome), 4, false},
        {"\x1b[4~", Ext(ScanEnd), 4, false},
        {"\x1b[7~", Ext(ScanHome), 4, false},
        {"\x1b[8~", Ext(ScanEnd), 4, false},
        {"\x1b[2~", Ext(ScanIns), 4, false},
        {"\x1b[3~", Ext(ScanDel), 4, false},
        {"\x1b[5~", Ext(ScanPgUp), 4, false},
        {"\x1b[6~", Ext(ScanPgDn), 4, false},
        {"\x1b[Z", Ext(15), 3, false},
        // xterm modifiers: 2 Shift, 3 Alt, 5 Ctrl.
        {"\x1b[1;2A", Ext(ScanUp), 6, false},
        {"\x1b[1;5D", Ext(ScanCtrlLeft), 6, false},
        {"\x1b[1;5C", Ext(ScanCtrlRight), 6, false},
        {"\x1b[1;5H", Ext(ScanCtrlHome), 6, false},
        {"\x1b[1;5F", Ext(ScanCtrlEnd), 6, false},
        {"\x1b[5;5~", Ext(ScanCtrlPgUp), 6, false},
        {"\x1b[6;5~", Ext(ScanCtrlPgDn), 6, false},
        {"\x1b[3;3~", Ext(163), 6, false},
        // The keypad in application mode.
        {"\x1bOp", "0", 3, false},
        {"\x1bOy", "9", 3, false},
        {"\x1bOk", "+", 3, false},
        {"\x1bOM", "\r", 3, false},
    });
}

TEST(KeyDecoder, RawSequencesOfFunctionKeys) {
    ExpectSequences({
        {"\x1bOP", Ext(ScanF1), 3, false},
        {"\x1bOQ", Ext(ScanF2), 3, false},
        {"\x1bOR", Ext(ScanF3), 3, false},
        {"\x1bOS", Ext(ScanF4), 3, false},
        {"\x1b[11~", Ext(ScanF1), 5, false},
        {"\x1b[12~", Ext(ScanF2), 5, false},
        {"\x1b[15~", Ext(ScanF5), 5, false},
        {"\x1b[17~", Ext(ScanF6), 5, false},
        {"\x1b[21~", Ext(ScanF10), 5, false},
        {"\x1b[23~", Ext(ScanF11), 5, false},
        {"\x1b[24~", Ext(ScanF12), 5, false},
        {"\x1b[[A", Ext(ScanF1), 4, false},
        {"\x1b[[E", Ext(ScanF5), 4, false},
        {"\x1b[1;3P", Ext(ScanAltF1), 6, false},
        {"\x1b[1;3Q", Ext(ScanAltF2), 6, false},
        {"\x1b[1;3R", Ext(ScanAltF1 + 2), 6, false},
        {"\x1b[1;3S", Ext(ScanAltF1 + 3), 6, false},
        {"\x1b[12;3~", Ext(ScanAltF2), 7, false},
        {"\x1b[21;3~", Ext(ScanAltF1 + 9), 7, false},
        {"\x1b[1;2Q", Ext(ScanShiftF1 + 1), 6, false},
        {"\x1b[1;5Q", Ext(ScanCtrlF1 + 1), 6, false},
        {"\x1b[12;2~", Ext(ScanShiftF1 + 1), 7, false},
        {"\x1b[12;5~", Ext(ScanCtrlF1 + 1), 7, false},
        // Alt with Ctrl or Shift still counts as Alt.
        {"\x1b[1;7Q", Ext(ScanAltF2), 6, false},
        {"\x1b[1;4Q", Ext(ScanAltF2), 6, false},
    });
}

TEST(KeyDecoder, AltLetterAndDigitKeys) {
    const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
    const int scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                         33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
    for (size_t i = 0; i < letters.size(); ++i) {
        ExpectSequences({{std::string("\x1b") + letters[i], Ext(scans[i]), 2, false}});
    }
    ExpectSequences({
        {"\x1bU", Ext(ScanAltU), 2, false},
        {"\x1bu", Ext(ScanAltU), 2, false},
        {"\x1bQ", Ext(16), 2, false},
        {"\x1b"
         "1",
         Ext(120), 2, false},
        {"\x1b"
         "0",
         Ext(129), 2, false},
        {"\x1b=", Ext(131), 2, false},
        // Only the first key is decoded; the rest is left for the next call.
        {"\x1buv", Ext(ScanAltU), 2, false},
    });
}

TEST(KeyDecoder, EscAloneAndIncompleteSequences) {
    ExpectSequences({
        // A lone Esc: delivered as Esc, though more may still come.
        {"\x1b", "\x1b", 1, true},
        // Esc before a key without an Alt form stands alone.
        {"\x1b\x1b", "\x1b", 1, false},
        {"\x1b ", "\x1b", 1, false},
        {"\x1b\r", "\x1b", 1, false},
        // Prefixes of a sequence: nothing yet (dropped if nothing follows), except ESC O,
        // which is Alt-O when it stays alone.
        {"\x1b[", "", 2, true},
        {"\x1b[1", "", 3, true},
        {"\x1b[1;3", "", 5, true},
        {"\x1b[12;3", "", 6, true},
        {"\x1b[[", "", 3, true},
        {"\x1bO", Ext(24), 2, true},
        {"\x1bO1;", "", 4, true},
    });
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
    ExpectSequences({
        {"\x1b[200~", "", 6, false},  // bracketed paste
        {"\x1b[?1;2c", "", 7, false}, // a terminal's answer to a query
        {"\x1b[99X", "", 5, false},
        {"\x1b[2;3A", "", 6, false}, // a letter form with a number other than 1
        {"\x1b[1;5E", "", 6, false}, // keypad centre
        {"\x1b[9~", "", 4, false},
        {"\x1b[ q", "", 4, false}, // an intermediate byte
        {"\x1bOz", "", 3, false},
        {"\x1bO~", "", 3, false},
        {"\x1b[[Z", "", 4, false},
        {"\x1b[200~pasted", "", 6, false},
        // A byte that cannot belong to a sequence breaks it off before that byte.
        {"\x1b[1\x1b[A", "", 3, false},
        {"\x1b[1\x01", "", 3, false},
    });
}

// Decodes input the way the terminal presenter does: sequence by sequence until every
// byte is used. Every call must use at least one byte and at most what it was given.
std::string DecodeAll(std::string_view bytes) {
    std::string keys;
    while (!bytes.empty()) {
        size_t consumed = 0;
        bool needMore = false;
        keys += DecodeEscapeSequence(bytes, consumed, needMore);
        if (consumed == 0 || consumed > bytes.size()) {
            ADD_FAILURE() << "consumed " << consumed << " of " << bytes.size();
            break;
        }
        bytes.remove_prefix(consumed);
    }
    return keys;
}

TEST(KeyDecoder, InputOfSeveralSequences) {
    EXPECT_EQ(Show(DecodeAll("\x1b[A\x1bu\x1b[200~x\x1b[1;3Q\x1b")),
              Show(Ext(ScanUp) + Ext(ScanAltU) + "x" + Ext(ScanAltF2) + "\x1b"));
}

// Any short input starting with Esc: the decoder uses between one byte and all of it,
// and gives nothing, one character or one extended key.
TEST(KeyDecoder, EveryShortInputIsDecodedSafely) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            std::string bytes = {'\x1b', static_cast<char>(a), static_cast<char>(b)};
            for (size_t length = 2; length <= 3; ++length) {
                std::string_view input(bytes.data(), length);
                size_t consumed = 0;
                bool needMore = false;
                std::string dos = DecodeEscapeSequence(input, consumed, needMore);
                ASSERT_GE(consumed, 1u) << Show(std::string(input));
                ASSERT_LE(consumed, length) << Show(std::string(input));
                bool oneKey = dos.empty() || (dos.size() == 1 && dos[0] != '\0') ||
                              (dos.size() == 2 && dos[0] == '\0' && dos[1] != '\0');
                ASSERT_TRUE(oneKey) << Show(std::string(input)) << " gave " << Show(dos);
            }
        }
    }
}

TEST(KeyDecoder, TypedCharacters) {
    struct Case {
        char32_t typed;
        std::string dos;
    } cases[] = {
        {U'a', "a"},     {U'Z', "Z"},     {U'é', "\x82"},    {U'ô', "\x93"},
        {U'Ç', "\x80"},  {U'ü', "\x81"},  {U'€', ""},        {U'☺', ""},
        {U'\r', "\r"},   {U'\t', "\t"},   {U'\x19', "\x19"}, // Ctrl-Y
        {U'\x7F', "\b"},                                     // the Backspace key of most terminals
        {U'\b', "\b"},   {U'\0', Ext(3)},                    // Ctrl-@
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Show(DosKeyOfChar(c.typed)), Show(c.dos)) << "U+" << std::hex << int(c.typed);
    }
}

} // namespace
