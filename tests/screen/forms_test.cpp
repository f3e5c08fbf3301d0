#include "screen/forms.h"

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "tests/support/reset_all.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Ext(uint8_t scan) {
    return std::string{'\0', char(scan)};
}
const std::string Enter = "\r", Tab = "\t", Esc = "\x1b", CtrlE = "\x05", CtrlX = "\x18";

// The program's colour variables that the forms read.
uint8_t PromptAttr = 0x1E, ValueAttr = 0x4F;

// The form of the practice settings: field 1 the data path, fields 2i and 2i + 1 the name
// and OHIP number of hospital line i (a number must be filled to go on), fields 14-17 the
// billing defaults.
FormPrompts PracticePrompts() {
    FormPrompts p{};
    p[1] = {4, 6, 50, "    Data Path: "};
    static const char* const hospitals[] = {"HOSPITAL 1: ", "HOSPITAL 2: ", "HOSPITAL 3: ",
                                            "HOSPITAL 4: ", "HOSPITAL 5: ", "HOSPITAL 6: "};
    for (int line = 1; line <= 6; line++) {
        uint8_t row = uint8_t(6 + 2 * line);
        p[2 * line] = {4, row, 15, hospitals[line - 1]};
        p[2 * line + 1] = {33, row, 4, "OHIP #: "};
    }
    p[14] = {26, 10, 5, "Service Code: "};
    p[15] = {20, 12, 1, "Number of Services: "};
    p[16] = {29, 14, 3, "Diagnosis: "};
    p[17] = {24, 20, 1, "Billing Period: "};
    return p;
}

FieldSlot Slot(uint8_t col, uint8_t row, uint8_t maxLen, CharSet allowed) {
    FieldSlot s;
    s.Col = col;
    s.Row = row;
    s.MaxLen = maxLen;
    s.Allowed = allowed;
    return s;
}

FormSlots PracticeSlots() {
    FormSlots s{};
    s[1] = Slot(19, 6, 50, CharSetRange(32, 127));
    for (int line = 1; line <= 6; line++) {
        uint8_t row = uint8_t(6 + 2 * line);
        s[2 * line] = Slot(16, row, 15, CharSetRange(32, 127));
        s[2 * line + 1] = Slot(41, row, 4, CharSetRange(line == 6 ? 48 : 32, 127));
        s[2 * line + 1].MustFill = true;
    }
    s[14] = Slot(40, 10, 5, CharSetRange(48, 127));
    s[15] = Slot(40, 12, 1, CharSetRange('0', '9'));
    s[16] = Slot(40, 14, 3, CharSetRange('0', '9'));
    s[17] = Slot(40, 20, 1, CharSetOf("CMcm"));
    return s;
}

class Forms : public ::testing::Test {
  protected:
    FormSlots slots = PracticeSlots();

    void SetUp() override {
        ResetEverything();
        InitVideo();
        StartHeadless();
        PromptAttr = 0x1E;
        ValueAttr = 0x4F;
        UseFormColours(&PromptAttr, &ValueAttr);
        for (int row = 1; row <= 25; row++) WriteAt(uint8_t(row), 1, 0x07, std::string(80, '.'));
    }
    void TearDown() override { ResetEverything(); }

    uint8_t Run(uint8_t first, uint8_t last, const std::string& keys, uint8_t clearFirst = 0) {
        PushHeadlessKeys(keys);
        uint8_t key = 0;
        EditFields(slots, first, last, key, clearFirst);
        EXPECT_EQ(HeadlessKeysLeft(), 0u) << "the form ended before the script did";
        return key;
    }
};

TEST_F(Forms, PromptsWithTheirFieldBlanks) {
    FormPrompts prompts = PracticePrompts();
    ShowFieldPrompts(prompts, 5, 3); // last below first: three prompts from 5
    EXPECT_EQ(ScreenRowText(10).substr(32, 14), "OHIP #:     ..");
    EXPECT_EQ(ScreenRowText(10).substr(0, 6), "......"); // prompt 4 is not shown
    EXPECT_EQ(ScreenRowText(12).substr(3, 28), "HOSPITAL 3:                .");
    EXPECT_EQ(ScreenRowText(12).substr(32, 13), "OHIP #:     .");
    EXPECT_EQ(ScreenRowText(14), std::string(80, '.')); // nor prompt 8
    for (int col = 33; col <= 44; col++) EXPECT_EQ(ScreenAttr(10, col), PromptAttr);
    EXPECT_EQ(ScreenAttr(10, 45), 0x07);

    ShowFieldPrompts(prompts, 17, 17);
    EXPECT_EQ(ScreenRowText(20).substr(23, 18), "Billing Period:  .");
}

TEST_F(Forms, OhipNumberFieldIsLeftForwardsOnlyWithFourCharacters) {
    // Tab to field 3; three characters and Down stay there; the fourth fills it and moves
    // on to field 4, which takes Z; Up goes back to field 3 whatever it holds; F2 ends.
    uint8_t key = Run(2, 13,
                      Tab + "123" + Ext(ScanDown) + Tab + Enter + CtrlX + Ext(ScanEnd) + "4" + "Z" +
                          Ext(ScanUp) + "\b" + Ext(ScanUp) + Ext(ScanF2));
    EXPECT_EQ(key, 188);
    EXPECT_EQ(slots[3].Value, "1234");
    EXPECT_EQ(slots[4].Value, "Z");
    EXPECT_EQ(slots[2].Value, "");
}

TEST_F(Forms, MustFillOfTheSlotAloneDecidesWhetherAShortValueIsLeftForwards) {
    // "12", Tab, then Z: Z goes to the next field when the short field was left, else it
    // is typed at the start of the same field.
    const struct {
        const char* what;
        uint8_t field;
        bool mustFill;
        bool stays;
    } cases[] = {
        {"a number field as the practice form flags it", 3, true, true},
        {"the same slot without the flag", 3, false, false},
        {"a wider field flagged", 14, true, true},
        {"a name field flagged", 2, true, true},
        {"a name field as the form leaves it", 2, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        slots = PracticeSlots();
        slots[c.field].MustFill = c.mustFill;
        EXPECT_EQ(Run(c.field, uint8_t(c.field + 1), "12" + Tab + "Z" + Ext(ScanF2)), 188);
        EXPECT_EQ(slots[c.field].Value, c.stays ? "Z12" : "12");
        EXPECT_EQ(slots[c.field + 1].Value, c.stays ? "" : "Z");
    }
}

TEST_F(Forms, EnterThroughTheLastFieldEndsAndUpWrapsToTheLast) {
    slots[14].Value = "A007A";
    slots[15].Value = "1";
    slots[16].Value = "123";
    EXPECT_EQ(Run(14, 17, Enter + Enter + Enter + Enter), 13);
    EXPECT_EQ(slots[14].Value, "A007A");

    // Up on the first field goes to the last; C fills it up, which ends the form there.
    EXPECT_EQ(Run(14, 17, CtrlE + "c"), 13);
    EXPECT_EQ(slots[17].Value, "c");
    EXPECT_EQ(ScreenRowText(20).substr(39, 2), "c.");
    EXPECT_EQ(ScreenAttr(20, 40), ValueAttr);
}

TEST_F(Forms, EscAndF2EndFromAnyFieldOtherFunctionKeysStay) {
    slots[14].Value = "A007A";
    EXPECT_EQ(Run(14, 17, Tab + Esc), 27);
    EXPECT_EQ(Run(14, 17, Ext(ScanDown) + Ext(ScanDown) + Ext(ScanF2)), 188);

    // F3, F4, F9 and F10 end the field but the form goes on with the same one: each
    // restart puts the cursor at the start, and a full field drops its last character.
    EXPECT_EQ(Run(14, 17, Ext(ScanF3) + "X" + Ext(ScanF9) + "Y" + Ext(ScanF4) + Ext(ScanF10) + Esc),
              27);
    EXPECT_EQ(slots[14].Value, "YXA00");
    EXPECT_EQ(slots[15].Value, "");
}

TEST_F(Forms, OneFieldForm) {
    EXPECT_EQ(Run(1, 1, Enter), 13);
    EXPECT_EQ(Run(1, 1, Esc), 27);
    EXPECT_EQ(Run(1, 1, Ext(ScanUp) + Ext(ScanDown) + Tab + Enter), 13);
    // Alone in its form, even an OHIP number field ends on Enter with fewer than four.
    slots[3].Value = "12";
    EXPECT_EQ(Run(3, 3, Enter), 13);
    EXPECT_EQ(slots[3].Value, "12");
}

TEST_F(Forms, ClearFirstEmptiesOnlyTheFormsFields) {
    for (int i = 13; i <= 16; i++) slots[i].Value = "7";
    // Last below first: two fields from 14; 5 fills field 15, which wraps back and ends.
    EXPECT_EQ(Run(14, 2, Enter + "5", 1), 13);
    EXPECT_EQ(slots[13].Value, "7");
    EXPECT_EQ(slots[14].Value, "");
    EXPECT_EQ(slots[15].Value, "5");
    EXPECT_EQ(slots[16].Value, "7");
}

TEST_F(Forms, ColoursAreTheProgramsAtEachCall) {
    FormPrompts prompts = PracticePrompts();
    ShowFieldPrompts(prompts, 15, 15);
    EXPECT_EQ(ScreenAttr(12, 20), 0x1E);
    PromptAttr = 0x30; // the program's colours changed since start-up
    ShowFieldPrompts(prompts, 16, 16);
    EXPECT_EQ(ScreenAttr(14, 29), 0x30);
    ResetFormColours();
    ShowFieldPrompts(prompts, 17, 17);
    EXPECT_EQ(ScreenAttr(20, 24), 0x07);
    EXPECT_EQ(Run(17, 17, "m"), 13);
    EXPECT_EQ(ScreenAttr(20, 40), 0x70);
}

TEST_F(Forms, RangesBeyondTheTableStayInIt) {
    // 17 fields at most: a count running past the end stops at field 17.
    slots[17].Value = "M";
    EXPECT_EQ(Run(17, 5, Enter), 13);
    FormPrompts prompts = PracticePrompts();
    ShowFieldPrompts(prompts, 16, 9);
    EXPECT_EQ(ScreenRowText(20).substr(23, 16), "Billing Period: ");
    ShowFieldPrompts(prompts, 4, 0); // a count of 0 shows nothing
    EXPECT_EQ(ScreenRowText(10), std::string(80, '.'));
}

} // namespace
