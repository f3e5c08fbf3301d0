#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct GlyphCase {
    uint8_t ch;
    char32_t glyph;
};

TEST(Cp437, ControlPositionsShowTheirPcGlyphs) {
    const GlyphCase cases[] = {
        {0x00, U' '}, {0x01, U'☺'}, {0x07, U'•'}, {0x08, U'◘'}, {0x0A, U'◙'},
        {0x0D, U'♪'}, {0x10, U'►'}, {0x18, U'↑'}, {0x19, U'↓'}, {0x1A, U'→'},
        {0x1B, U'←'}, {0x1F, U'▼'}, {0x7F, U'⌂'},
    };
    for (const GlyphCase& c : cases) {
        EXPECT_EQ(Cp437ToUnicode(c.ch), c.glyph) << "byte " << int(c.ch);
    }
}

TEST(Cp437, UpperHalfHasTheStandardGlyphs) {
    const GlyphCase cases[] = {
        {0x80, U'Ç'}, {0x82, U'é'}, {0x85, U'à'}, {0x8A, U'è'}, {0x93, U'ô'},
        {0x9E, U'₧'}, {0xB0, U'░'}, {0xB3, U'│'}, {0xBA, U'║'}, {0xBB, U'╗'},
        {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xDA, U'┌'}, {0xDB, U'█'},
        {0xE1, U'ß'}, {0xE6, U'µ'}, {0xF8, U'°'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
    };
    for (const GlyphCase& c : cases) {
        EXPECT_EQ(Cp437ToUnicode(c.ch), c.glyph) << "byte " << int(c.ch);
    }
}

// No byte, whatever a file holds, can reach the terminal as a C0 or C1 control.
TEST(Cp437, NoGlyphIsAControlCharacter) {
    for (int ch = 0; ch < 256; ++ch) {
        char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(ch));
        EXPECT_GE(glyph, U' ') << "byte " << ch;
        EXPECT_FALSE(glyph >= 0x7F && glyph <= 0x9F) << "byte " << ch;
    }
}

TEST(Cp437, PrintableBytesRoundTrip) {
    std::set<char32_t> seen;
    for (int ch = 0x20; ch <= 0xFF; ++ch) {
        if (ch == 0x7F) continue; // DEL is a key, not a character typed for its glyph
        char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(ch));
        EXPECT_TRUE(seen.insert(glyph).second) << "byte " << ch << " shares its glyph";
        EXPECT_EQ(UnicodeToCp437(glyph), ch) << "byte " << ch;
    }
}

TEST(Cp437, TypedCharacters) {
    struct Case {
        char32_t typed;
        int expected;
    } cases[] = {
        {U'a', 'a'},
        {U'~', '~'},
        {U'é', 0x82},
        {U'ô', 0x93},
        {U'Ç', 0x80},
        {U'È', -1},
        {U'€', -1},
        {U'中', -1},
        {U'\x1B', 0x1B},
        {U'\b', 0x08},
        {U'\x7F', 0x7F},
        {U'\u00A0', 0xFF},
        // Pictures of control positions are not typed as the control they stand for.
        {U'☺', -1},
        {U'←', -1},
        {U'⌂', -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnicodeToCp437(c.typed), c.expected) << "U+" << std::hex << int(c.typed);
    }
}

} // namespace

// Host text for the screen: what the code page has is kept, control characters and bytes
// that are no UTF-8 character become '?', one for each byte of a broken sequence.
TEST(Cp437, HostTextForTheScreen) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"/home/dr/KORA", "/home/dr/KORA"},
        {"/home/Hôtel-Dieu", "/home/H\x93tel-Dieu"},
        {"/tmp/\x1b[2J", "/tmp/?[2J"},
        {"a\xc2\x9b"
         "b",
         "a?b"}, // C1 control (CSI) as UTF-8
        {"a\x9b"
         "b",
         "a?b"},         // a lone continuation byte
        {"a\xc3", "a?"}, // cut short
        {"a\xe2\x82"
         "b",
         "a??b"},                  // cut short in the middle
        {"a\xc0\xaf", "a??"},      // overlong '/'
        {"\xf0\x9f\x98\x80", "?"}, // no glyph in the code page
        {"\xe2\x94\x80", "\xc4"},  // box drawing
        {std::string("a\0b", 3), "a?b"},
    };
    for (const auto& c : cases) EXPECT_EQ(Cp437OfHostText(c.in), c.out) << c.in;
}
