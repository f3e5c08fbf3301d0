#include "screen/line_editor.h"

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen/forms.h"
#include "screen/screen_output.h"
#include "tests/support/reset_all.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An extended key as the console delivers it: 0, then the scan code.
std::string Ext(uint8_t scan) {
    return std::string{'\0', char(scan)};
}
const std::string CtrlA = "\x01", CtrlD = "\x04", CtrlF = "\x06", CtrlG = "\x07", CtrlS = "\x13",
                  CtrlY = "\x19";

const CharSet Ascii = CharSetRange(32, 127);
const CharSet Digits = CharSetRange('0', '9');
const CharSet AllChars = CharSetRange(32, 255);

class LineEditor : public ::testing::Test {
  protected:
    static constexpr uint8_t Row = 10, Col = 20, Attr = 0x70;

    void SetUp() override {
        ResetEverything();
        InitVideo();
        StartHeadless();
    }
    void TearDown() override { ResetEverything(); }

    // Edits slot with the keys, which must all be read. The row is dotted first, so that
    // the field cells show exactly what the editor wrote.
    uint8_t Edit(FieldSlot& slot, const std::string& keys, const CharSet& terminators = FormKeys) {
        WriteAt(Row, 1, 0x07, std::string(80, '.'));
        slot.Row = Row;
        slot.Col = Col;
        PushHeadlessKeys(keys);
        uint8_t key = 0;
        EditField(Attr, slot, terminators, key);
        EXPECT_EQ(HeadlessKeysLeft(), 0u) << "the editor stopped before the script ended";
        return key;
    }
    static std::string FieldCells(size_t n) { return ScreenRowText(Row).substr(Col - 1, n); }
};

struct EditCase {
    const char* what;
    const char* value;
    uint8_t maxLen;
    CharSet allowed;
    uint8_t upper;
    std::string keys;
    const char* result;
    uint8_t key;
    size_t beeps;
    const char* cells; // the field's cells and the ones after it, as left on the screen
};

TEST_F(LineEditor, KeysAndTheirEffects) {
    const EditCase cases[] = {
        {"four characters fill the field and end it as Enter", "", 4, Ascii, 0, "abcd", "abcd", 13,
         0, "abcd."},
        {"typing at the start of a full field drops its last character", "ABCD", 4, Ascii, 0, "X\r",
         "XABC", 13, 0, "XABC."},
        {"a refused character beeps and changes nothing", "", 3, Digits, 0, "a5\r", "5", 13, 1,
         "5..."},
        {"the set is tested before upper-casing", "", 1, CharSetOf("CM"), 1, "cm\r", "", 13, 2,
         ".."},
        {"an allowed lower-case letter is upper-cased", "", 1, CharSetOf("CMcm"), 1, "m", "M", 13,
         0, "M."},
        {"End on a full field ends it as Enter", "AB", 2, Ascii, 0, Ext(ScanEnd), "AB", 13, 0,
         "AB."},
        {"Backspace and Left at the start do nothing", "AB", 5, Ascii, 0,
         "\b" + Ext(ScanLeft) + "Z\r", "ZAB", 13, 0, "ZAB..."},
        {"Right stops after the last character", "AB", 5, Ascii, 0,
         Ext(ScanRight) + Ext(ScanRight) + Ext(ScanRight) + "Z\r", "ABZ", 13, 0, "ABZ..."},
        {"Del at the end does nothing, at the start deletes", "ABC", 5, Ascii, 0,
         Ext(ScanEnd) + Ext(ScanDel) + Ext(ScanHome) + Ext(ScanDel) + "\r", "BC", 13, 0, "BC ..."},
        {"Backspace deletes before the cursor", "ABC", 5, Ascii, 0,
         Ext(ScanRight) + Ext(ScanRight) + "\b\r", "AC", 13, 0, "AC ..."},
        {"the control-key twins of the cursor keys", "ABC", 5, Ascii, 0,
         CtrlF + "X" + CtrlA + "Y" + CtrlD + CtrlG + CtrlS + "\r", "YACX", 13, 0, "YACX ."},
        {"Ctrl-Y deletes to the end and shows what remains", "ABCD", 6, Ascii, 0,
         Ext(ScanRight) + Ext(ScanRight) + CtrlY + "\r", "AB", 13, 0, "AB    ."},
        {"Ctrl-Y at the start empties the field", "ABCD", 6, Ascii, 0, CtrlY + "\r", "", 13, 0,
         "      ."},
        {"a value longer than the field is cut to it", "ABCDEFG", 4, Ascii, 0, "\x1b", "ABCD", 27,
         0, "ABCD."},
        {"Esc ends", "AB", 5, Ascii, 0, "\x1b", "AB", 27, 0, "AB..."},
        {"F2 ends", "AB", 5, Ascii, 0, "Q" + Ext(ScanF2), "QAB", 188, 0, "QAB..."},
        {"Up ends", "", 5, Ascii, 0, Ext(ScanUp), "", 200, 0, "....."},
        {"a typed accented letter goes in where the set allows it", "", 15, AllChars, 0,
         "Qu\x82"
         "bec\r",
         "Qu\x82"
         "bec",
         13, 0,
         "Qu\x82"
         "bec         ."},
        {"an accented letter outside the set beeps", "", 15, Ascii, 0, "\x82\r", "", 13, 1, "."},
        {"a typed box character is a character, not the cursor key of its code", "", 5, AllChars, 0,
         "\xC8\r", "\xC8", 13, 0, "\xC8    ."},
        {"an extended key never types the character of its code", "", 5, AllChars, 0,
         Ext(ScanAltU) + "\r", "", 13, 0, "....."},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClearRecordedBeeps();
        FieldSlot slot;
        slot.Value = c.value;
        slot.MaxLen = c.maxLen;
        slot.Allowed = c.allowed;
        slot.UpperCase = c.upper;
        EXPECT_EQ(Edit(slot, c.keys), c.key);
        EXPECT_EQ(slot.Value, c.result);
        EXPECT_EQ(FieldCells(std::string(c.cells).size()), c.cells);
        ASSERT_EQ(RecordedBeeps().size(), c.beeps);
        for (const BeepRecord& b : RecordedBeeps()) {
            EXPECT_EQ(b.hz, 300u);
            EXPECT_EQ(b.ms, 200u);
        }
        EXPECT_EQ(CursorRow(), Row);
        EXPECT_EQ(CursorCol(), Col + std::string(c.result).size());
    }
}

TEST_F(LineEditor, WritesInItsAttributeAndKeepsTheCursorOnTheEditPoint) {
    FieldSlot slot;
    slot.MaxLen = 4;
    slot.Allowed = Ascii;
    EXPECT_THROW(Edit(slot, "ab" + Ext(ScanLeft)), HeadlessKeysExhausted);
    EXPECT_EQ(CursorCol(), Col + 1); // waiting for the next key between a and b
    for (int col = Col; col < Col + 4; col++) EXPECT_EQ(ScreenAttr(Row, col), Attr);
    EXPECT_EQ(ScreenAttr(Row, Col + 4), 0x07);
}

TEST_F(LineEditor, TerminatorsAreMatchedInUpperCase) {
    FieldSlot slot;
    slot.MaxLen = 5;
    slot.Allowed = Ascii;
    EXPECT_EQ(Edit(slot, "abq", CharSetOf("Q")), 'Q');
    EXPECT_EQ(slot.Value, "ab");
}

TEST_F(LineEditor, ReadKeyCodeFoldsExtendedKeys) {
    struct {
        std::string keys;
        uint8_t code;
    } cases[] = {
        {"a", 'a'},
        {"\r", 13},
        {Ext(ScanUp), 200},
        {Ext(ScanF10), 196},
        {Ext(ScanDel), 211},
        {Ext(ScanF11), 133}, // a second code of 128 or more comes back unchanged
        {std::string(1, '\0'), 0},
    };
    for (const auto& c : cases) {
        PushHeadlessKeys(c.keys);
        EXPECT_EQ(ReadKeyCode(), c.code) << "key bytes of length " << c.keys.size();
        EXPECT_EQ(HeadlessKeysLeft(), 0u);
    }
    PushHeadlessKeys("\x82");
    KeyPress typed = ReadKeyPress();
    EXPECT_EQ(typed.Code, 0x82);
    EXPECT_FALSE(typed.Extended);
}

} // namespace
