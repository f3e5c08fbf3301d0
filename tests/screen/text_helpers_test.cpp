#include "screen/text_helpers.h"

#include "platform/clock.h"
#include "tests/support/reset_all.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct FormatCase {
    const char* cents;
    uint8_t width;
    const char* shown;
};

TEST(FormatCents, DollarsWithCommasAndPoint) {
    const FormatCase cases[] = {
        {"", 0, "$0.00"},
        {"5", 0, "$0.05"},
        {"42", 0, "$0.42"},
        {"100", 0, "$1.00"},
        {"99999", 0, "$999.99"},
        {"100000", 0, "$1,000.00"},
        {"123456", 0, "$1,234.56"},
        {"12345678", 0, "$123,456.78"},
        {"123456789", 0, "$1,234,567.89"},
        {"1234567890", 0, "$12,345,678.90"},
        {"123456", 12, "   $1,234.56"},
        {"1234567890", 12, "$12,345,678.90"}, // too long for the width: shown whole
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(FormatCents(c.cents, c.width), c.shown) << "cents \"" << c.cents << "\"";
}

struct PadCase {
    const char* s;
    uint8_t width;
    const char* left;
    const char* right;
    const char* zero;
};

TEST(Padding, LeftRightAndZeros) {
    const PadCase cases[] = {
        {"7", 2, " 7", "7 ", "07"},   {"12345", 2, "12345", "12", "12"},
        {"", 3, "   ", "   ", "000"}, {"abc", 3, "abc", "abc", "abc"},
        {"abc", 0, "abc", "", ""},
    };
    for (const PadCase& c : cases) {
        EXPECT_EQ(PadLeft(c.s, c.width), c.left) << c.s << " / " << int(c.width);
        EXPECT_EQ(PadRight(c.s, c.width), c.right) << c.s << " / " << int(c.width);
        EXPECT_EQ(ZeroPad(c.s, c.width), c.zero) << c.s << " / " << int(c.width);
    }
}

TEST(TextCuts, FirstWordAndTripleSpace) {
    EXPECT_EQ(FirstWord("St Joseph Health Centre"), "St");
    EXPECT_EQ(FirstWord("Toronto"), "Toronto");
    EXPECT_EQ(FirstWord(" leading"), "");
    EXPECT_EQ(FirstWord(""), "");

    EXPECT_EQ(CutAtTripleSpace(" Opted-In "), " Opted-In ");
    EXPECT_EQ(CutAtTripleSpace(" Ohip Claim Info  "), " Ohip Claim Info  ");
    EXPECT_EQ(CutAtTripleSpace(" Quit   and more"), " Quit");
    EXPECT_EQ(CutAtTripleSpace("A  B   C   D"), "A  B");
    EXPECT_EQ(CutAtTripleSpace("   all gone"), "");
}

TEST(UpperStr, AsciiLettersOnly) {
    // 0x82 (e acute) and 0x84 (a diaeresis) are code page 437 letters: they stay.
    EXPECT_EQ(UpperStr("montr\x82"
                       "al h\x84pital z{}`@"),
              "MONTR\x82"
              "AL H\x84PITAL Z{}`@");
}

TEST(NumToText, RightAlignedAndNeverCut) {
    EXPECT_EQ(NumToText(42, 4), "  42");
    EXPECT_EQ(NumToText(42, 0), "42");
    EXPECT_EQ(NumToText(12345, 2), "12345");
    EXPECT_EQ(NumToText(-7, 3), " -7");
    EXPECT_EQ(NumToText(INT32_MIN, 0), "-2147483648");
    EXPECT_EQ(NumToText(5, -3), "5");
}

class ClockHelpers : public ::testing::Test {
  protected:
    void TearDown() override { ResetEverything(); }
    void FixDate(uint16_t year, uint8_t month, uint8_t day) {
        DosClock c;
        c.year = year;
        c.month = month;
        c.day = day;
        SetFixedClock(c);
    }
};

TEST_F(ClockHelpers, TodayAsSixDigits) {
    FixDate(1994, 3, 5);
    EXPECT_EQ(TodayAsYYMMDD(), "940305");
    FixDate(2000, 12, 31);
    EXPECT_EQ(TodayAsYYMMDD(), "001231");
    FixDate(2007, 1, 9);
    EXPECT_EQ(TodayAsYYMMDD(), "070109");
}

TEST_F(ClockHelpers, MonthLetterFollowsTheMonth) {
    for (uint8_t m = 1; m <= 12; m++) {
        FixDate(1994, m, 1);
        EXPECT_EQ(MonthLetter(), std::string(1, char('A' + m - 1)));
        EXPECT_FALSE(MonthNames[m].empty());
    }
    EXPECT_EQ(MonthNames[1], "January");
    EXPECT_EQ(MonthNames[3].substr(0, 3), "Mar");
    EXPECT_EQ(MonthNames[12], "December");
}

} // namespace
