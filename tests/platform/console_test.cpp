#include "platform/console.h"

#include "platform/keys.h"
#include "platform/presenter.h"
#include "platform/video.h"
#include "tests/support/reset_all.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

class HeadlessConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEverything();
        StartHeadless();
    }
    void TearDown() override { ResetEverything(); }

    static void WriteText(int row, int col, const std::string& text, uint8_t attr) {
        uint8_t* cell = VideoMemory() + ((row - 1) * VideoCols + (col - 1)) * 2;
        for (char c : text) {
            *cell++ = static_cast<uint8_t>(c);
            *cell++ = attr;
        }
    }
};

TEST_F(HeadlessConsole, KeysComeFromTheScriptInDosForm) {
    StartHeadless("a\0H\r"s);
    EXPECT_TRUE(IsHeadless());
    EXPECT_EQ(HeadlessKeysLeft(), 4u);
    EXPECT_EQ(ReadKey(), 'a');
    // An extended key: 0, then its scan code is waiting.
    EXPECT_EQ(ReadKey(), '\0');
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(static_cast<uint8_t>(ReadKey()), ScanUp);
    EXPECT_EQ(ReadKey(), KeyEnter);
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
}

TEST_F(HeadlessConsole, ExhaustedScriptThrowsInsteadOfWaiting) {
    StartHeadless("x");
    EXPECT_EQ(ReadKey(), 'x');
    EXPECT_THROW(ReadKey(), HeadlessKeysExhausted);
    // More keys can be given after the script ran out.
    PushHeadlessKeys("\0;"s);
    EXPECT_EQ(HeadlessKeysLeft(), 2u);
    EXPECT_EQ(ReadKey(), '\0');
    EXPECT_EQ(static_cast<uint8_t>(ReadKey()), ScanF1);
    EXPECT_THROW(ReadKey(), HeadlessKeysExhausted);
}

TEST_F(HeadlessConsole, PushedKeysFollowThoseNotYetRead) {
    StartHeadless("ab");
    EXPECT_EQ(ReadKey(), 'a');
    PushHeadlessKeys("c");
    EXPECT_EQ(HeadlessKeysLeft(), 2u);
    EXPECT_EQ(ReadKey(), 'b');
    EXPECT_EQ(ReadKey(), 'c');
}

TEST_F(HeadlessConsole, StartingAgainReplacesTheScriptAndForgetsTheBells) {
    StartHeadless("abc");
    Beep(300, 200);
    StartHeadless("z");
    EXPECT_TRUE(RecordedBeeps().empty());
    EXPECT_EQ(ReadKey(), 'z');
    EXPECT_THROW(ReadKey(), HeadlessKeysExhausted);
}

TEST_F(HeadlessConsole, BeepsAreRecordedInOrder) {
    Beep(300, 200);
    for (int i = 0; i < 3; ++i) Beep(450, 300);
    Delay(1000);
    const std::vector<BeepRecord>& beeps = RecordedBeeps();
    ASSERT_EQ(beeps.size(), 4u);
    EXPECT_EQ(beeps[0].hz, 300u);
    EXPECT_EQ(beeps[0].ms, 200u);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(beeps[i].hz, 450u);
        EXPECT_EQ(beeps[i].ms, 300u);
    }
    ClearRecordedBeeps();
    EXPECT_TRUE(RecordedBeeps().empty());
}

// The text mode and the presenter are the terminal's: headless they touch nothing (the
// test would end if they tried to open a terminal it does not have).
TEST_F(HeadlessConsole, TextModeAndPresentingDoNothing) {
    SaveTextMode();
    PresentScreen();
    RestoreTextMode();
    RestoreTextMode();
    EXPECT_TRUE(IsHeadless());
}

TEST_F(HeadlessConsole, ScreenIsReadFromTheVideoMemory) {
    EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
    EXPECT_EQ(ScreenAttr(25, 80), 0x07);
    WriteText(3, 78, "\xC9\xCD\xBB", 0x1F);
    EXPECT_EQ(ScreenRowText(3).substr(77), "\xC9\xCD\xBB");
    EXPECT_EQ(ScreenAttr(3, 78), 0x1F);
    EXPECT_EQ(ScreenAttr(3, 77), 0x07);
    // Outside the screen there is nothing to read.
    EXPECT_EQ(ScreenRowText(0), "");
    EXPECT_EQ(ScreenRowText(26), "");
    EXPECT_EQ(ScreenAttr(1, 81), 0);
}

TEST(Video, ResetBlanksTheScreenAndHomesTheCursor) {
    VideoMemory()[0] = 'X';
    VideoMemory()[VideoBytes - 1] = 0x4E;
    SetHardwareCursor(12, 40);
    SetHardwareCursorShape(0x2000);
    SetVideoHasColour(false);
    ResetVideo();
    for (int i = 0; i < VideoBytes; i += 2) {
        ASSERT_EQ(VideoMemory()[i], 0x20) << "cell " << i / 2;
        ASSERT_EQ(VideoMemory()[i + 1], 0x07) << "cell " << i / 2;
    }
    EXPECT_EQ(HardwareCursorRow(), 1);
    EXPECT_EQ(HardwareCursorCol(), 1);
    EXPECT_EQ(HardwareCursorShape(), BiosStartCursor);
    EXPECT_TRUE(VideoHasColour());
}

class LineInput : public HeadlessConsole {
  protected:
    // A field of 20 cells in 0x70 at row 7, column 9, the cursor on its first cell.
    void SetUp() override {
        HeadlessConsole::SetUp();
        WriteText(7, 9, std::string(20, '.'), 0x70);
        SetHardwareCursor(7, 9);
    }
};

TEST_F(LineInput, EchoesAtTheCursorAndEndsOnEnter) {
    StartHeadless("Kora\r");
    EXPECT_EQ(ReadLineInput(30, 0x07), "Kora");
    EXPECT_EQ(ScreenRowText(7).substr(8, 6), "Kora..");
    EXPECT_EQ(ScreenAttr(7, 9), 0x07);
    EXPECT_EQ(ScreenAttr(7, 12), 0x07);
    EXPECT_EQ(ScreenAttr(7, 13), 0x70);
    EXPECT_EQ(HardwareCursorRow(), 7);
    EXPECT_EQ(HardwareCursorCol(), 13);
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
}

TEST_F(LineInput, EmptyLine) {
    StartHeadless("\rnext");
    EXPECT_EQ(ReadLineInput(30, 0x07), "");
    EXPECT_EQ(ScreenRowText(7).substr(8, 2), "..");
    EXPECT_EQ(HeadlessKeysLeft(), 4u);
}

TEST_F(LineInput, BackspaceRemovesTheLastCharacter) {
    StartHeadless("\b\bab\bcd\b\bx\r");
    EXPECT_EQ(ReadLineInput(30, 0x07), "ax");
    // The erased cells are blanked in the echo colour.
    EXPECT_EQ(ScreenRowText(7).substr(8, 5), "ax ..");
    EXPECT_EQ(ScreenAttr(7, 11), 0x07);
    EXPECT_EQ(ScreenAttr(7, 12), 0x70);
    EXPECT_EQ(HardwareCursorCol(), 11);
}

TEST_F(LineInput, TakesAtMostMaxLenCharacters) {
    StartHeadless("abcdef\bXY\r");
    EXPECT_EQ(ReadLineInput(3, 0x07), "abX");
    EXPECT_EQ(ScreenRowText(7).substr(8, 4), "abX.");
    EXPECT_EQ(ScreenAttr(7, 12), 0x70);
    EXPECT_EQ(HardwareCursorCol(), 12);
}

// Within a width the echo scrolls: the tail of the line shows, the cursor keeps a cell of
// its own, the line comes back whole, and nothing is written past the width.
TEST_F(LineInput, WithinAWidthTheEchoScrollsAndStaysInside) {
    struct Case {
        std::string keys, line, shown; // shown: the 5 cells of the width, then 2 past it
        int cursorCol;
    } cases[] = {
        {"abc\r", "abc", "abc....", 12},
        {"abcdefg\r", "abcdefg", "defg...", 13},
        {"abcdefg\b\b\b\r", "abcd", "abcd...", 13},
        {"abcdefg\b\b\b\b\r", "abc", "abc ...", 12},
        {"abcdefghijklmnop\r", "abcdefghij", "ghij...", 13}, // maxLen 10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        StartHeadless(c.keys);
        EXPECT_EQ(ReadLineInput(10, 0x07, 5), c.line);
        EXPECT_EQ(ScreenRowText(7).substr(8, 7), c.shown);
        EXPECT_EQ(ScreenAttr(7, 14), 0x70);
        EXPECT_EQ(ScreenAttr(7, 15), 0x70);
        EXPECT_EQ(HardwareCursorRow(), 7);
        EXPECT_EQ(HardwareCursorCol(), c.cursorCol);
    }
}

TEST_F(LineInput, ExtendedAndControlKeysAreIgnored) {
    // Left arrow (its scan code 'K' is not typed), Esc, Tab, Ctrl-Y.
    StartHeadless("a\0Kb\x1b\t\x19"
                  "c\r"s);
    EXPECT_EQ(ReadLineInput(30, 0x07), "abc");
    EXPECT_EQ(ScreenRowText(7).substr(8, 4), "abc.");
}

// A caller that asks for it is told of an Esc, which then ends the input as Enter does.
TEST_F(LineInput, EscEndsTheInputWhenTheCallerAsks) {
    const struct {
        std::string keys, line;
        bool escaped;
        size_t left;
    } cases[] = {
        {"ab\x1b"
         "cd\r",
         "ab", true, 3},
        {"\x1b", "", true, 0},
        {"ab\0Kc\r"s, "abc", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        StartHeadless(c.keys);
        bool escaped = !c.escaped;
        EXPECT_EQ(ReadLineInput(30, 0x07, 0, &escaped), c.line);
        EXPECT_EQ(escaped, c.escaped);
        EXPECT_EQ(HeadlessKeysLeft(), c.left);
        EXPECT_EQ(ScreenRowText(7).substr(8, c.line.size() + 1), c.line + ".");
    }
}

TEST_F(LineInput, AcceptsCodePageCharacters) {
    StartHeadless("H\x93pital\r");
    EXPECT_EQ(ReadLineInput(30, 0x07), "H\x93pital");
}

TEST_F(LineInput, RunsOnToTheNextRowAndStopsAtTheEndOfTheScreen) {
    SetHardwareCursor(3, 79);
    StartHeadless("abcd\r");
    EXPECT_EQ(ReadLineInput(10, 0x07), "abcd");
    EXPECT_EQ(ScreenRowText(3).substr(78), "ab");
    EXPECT_EQ(ScreenRowText(4).substr(0, 3), "cd ");
    EXPECT_EQ(HardwareCursorRow(), 4);
    EXPECT_EQ(HardwareCursorCol(), 3);

    SetHardwareCursor(25, 79);
    StartHeadless("xyz\r");
    EXPECT_EQ(ReadLineInput(10, 0x07), "xy");
    EXPECT_EQ(ScreenRowText(25).substr(78), "xy");
    EXPECT_EQ(HardwareCursorRow(), 25);
    EXPECT_EQ(HardwareCursorCol(), 80);
}

TEST_F(LineInput, ScriptRunningOutEndsTheInput) {
    StartHeadless("abc");
    EXPECT_THROW(ReadLineInput(30, 0x07), HeadlessKeysExhausted);
}

// Without a terminal, the console says so and ends instead of waiting for keys.
TEST(TerminalConsoleDeathTest, WithoutATerminalTheProgramEndsWithAReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
            ReadKey();
        },
        ::testing::ExitedWithCode(1), "needs a terminal");
}

// The small-terminal message at the sizes a user meets: broken only at blanks, every line
// within the width, nothing lost; a word wider than the terminal is cut, never dropped.
TEST(TerminalMessage, WrapsAtWordBoundariesWithinTheWidth) {
    const std::string text = "Please make the terminal at least 80 x 25 (it is now 40 x 10)";
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        int width;
        Lines lines;
    } cases[] = {
        {text, 80, {text}},
        {text, 40, {"Please make the terminal at least 80 x", "25 (it is now 40 x 10)"}},
        {text, 20, {"Please make the", "terminal at least 80", "x 25 (it is now 40 x", "10)"}},
        {"a  b", 1, {"a", "b"}},
        {"abcdefgh ij", 3, {"abc", "def", "gh", "ij"}},
        {"  ", 5, {}},
        {"abc", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        EXPECT_EQ(WrapWords(c.text, c.width), c.lines);
    }
}

// The request for the terminal's size: the rows first, then the columns.
TEST(TerminalSize, RequestIsTheWindowOperationOfRowsThenColumns) {
    EXPECT_EQ(WindowSizeRequest(25, 80), "\x1b[8;25;80t");
    EXPECT_EQ(WindowSizeRequest(24, 132), "\x1b[8;24;132t");
}

TEST(TerminalStyle, SixteenColours) {
    struct Case {
        uint8_t attr;
        int foreground, background;
        bool blink;
    } cases[] = {
        {0x07, 7, 0, false},  {0x70, 0, 7, false}, {0x1F, 15, 4, false}, {0x4E, 11, 1, false},
        {0x2A, 10, 2, false}, {0x36, 3, 6, false}, {0x51, 4, 5, false},  {0x08, 8, 0, false},
        {0x8F, 15, 0, true},  {0xF0, 0, 7, true},
    };
    for (const Case& c : cases) {
        TerminalCellStyle s = StyleOfAttribute(c.attr, TerminalColours::Sixteen);
        EXPECT_EQ(s.foreground, c.foreground) << std::hex << int(c.attr);
        EXPECT_EQ(s.background, c.background) << std::hex << int(c.attr);
        EXPECT_EQ(s.blink, c.blink) << std::hex << int(c.attr);
        EXPECT_FALSE(s.bold || s.underline || s.reverse || s.invisible);
    }
}

TEST(TerminalStyle, EightColoursShowBrightAsBold) {
    TerminalCellStyle s = StyleOfAttribute(0x1E, TerminalColours::Eight);
    EXPECT_EQ(s.foreground, 3);
    EXPECT_EQ(s.background, 4);
    EXPECT_TRUE(s.bold);
    s = StyleOfAttribute(0x14, TerminalColours::Eight);
    EXPECT_EQ(s.foreground, 1);
    EXPECT_FALSE(s.bold);
    s = StyleOfAttribute(0xC7, TerminalColours::Eight);
    EXPECT_EQ(s.background, 1);
    EXPECT_TRUE(s.blink);
}

TEST(TerminalStyle, MonochromeAsOnAMonochromeDisplay) {
    struct Case {
        uint8_t attr;
        bool bold, underline, reverse, blink, invisible;
    } cases[] = {
        {0x07, false, false, false, false, false}, {0x0F, true, false, false, false, false},
        {0x01, false, true, false, false, false},  {0x09, true, true, false, false, false},
        {0x70, false, false, true, false, false},  {0x78, true, false, true, false, false},
        {0x00, false, false, false, false, true},  {0x87, false, false, false, true, false},
        {0xF0, false, false, true, true, false},   {0x74, false, false, true, false, false},
        {0x30, false, false, true, false, false},  {0x1F, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        TerminalCellStyle s = StyleOfAttribute(c.attr, TerminalColours::None);
        EXPECT_EQ(s.bold, c.bold) << std::hex << int(c.attr);
        EXPECT_EQ(s.underline, c.underline) << std::hex << int(c.attr);
        EXPECT_EQ(s.reverse, c.reverse) << std::hex << int(c.attr);
        EXPECT_EQ(s.blink, c.blink) << std::hex << int(c.attr);
        EXPECT_EQ(s.invisible, c.invisible) << std::hex << int(c.attr);
    }
}

} // namespace
