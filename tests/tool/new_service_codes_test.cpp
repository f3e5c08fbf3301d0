// New service codes: the explanation and its Esc, the codes refused by letter or by their
// 99, the service types and the kinds they store, the confirmation, and the entries
// appended at the end of KORA.CFG through its 7-byte view.
#include "platform/video.h"
#include "tests/tool/settings_fixture.h"
#include "tool/settings_screens.h"

#include <string>

namespace {

// An entry's 7 bytes as the file holds them.
std::string EntryBytes(const std::string& code, uint8_t kind) {
    std::string bytes(7, '\0');
    bytes[0] = char(code.size());
    bytes.replace(1, code.size(), code);
    bytes[6] = char(kind);
    return bytes;
}

// The type pick list: choice 1 premiums, 2 procedures, 3 consultations, 4 visits.
std::string Type(int choice) {
    return Times(choice - 1, Down) + Enter;
}

class NewServiceCodesTest : public SettingsScreenTest {
  protected:
    std::string before;
    // A configured practice whose file holds its record and the built-in entries.
    void StartConfigured() {
        StartWith(ConfiguredRecord());
        CloseConfig();
        AppendBuiltInCodes();
        LoadConfig();
        before = FileBytes();
        ASSERT_EQ(before.size(), 1288u);
    }
    // After the screen: KORA.CFG is open again as KORATOOL keeps it, and reloaded.
    void ExpectReloaded() {
        EXPECT_FALSE(CodeViewIsOpen());
        EXPECT_TRUE(ConfigIsOpen());
        EXPECT_EQ(RecordBytes(Config), FileBytes().substr(0, 272));
    }
};

TEST_F(NewServiceCodesTest, TheExplanationAndEscLeaveTheFileOpenAndUntouched) {
    StartConfigured();
    RunUntilKeysRunOut(NewServiceCodesScreen, "");
    // The window: rows 8-17, columns 22-59, its text from column 24.
    EXPECT_EQ(Text(8, 30, 21), "[ New Service Codes ]");
    EXPECT_EQ(Text(9, 24, 31), "A new service and type must be ");
    EXPECT_EQ(Text(13, 24, 32), "D,E,F,G,J,L,M,N,R,S,Z are aleady");
    EXPECT_EQ(Text(14, 24, 12), "recognized. ");
    EXPECT_EQ(Text(16, 24, 29), "press Enter, or ESC to abort.");
    EXPECT_EQ(ScreenAttr(9, 24), FrameColour);
    ASSERT_EQ(RecordedBeeps().size(), 1u);
    EXPECT_EQ(RecordedBeeps()[0].hz, 450u);
    EXPECT_EQ(RecordedBeeps()[0].ms, 300u);

    ResetWindows();
    InitWindows(0, true);
    Run(NewServiceCodesScreen, Esc);
    EXPECT_EQ(FileBytes(), before);
    EXPECT_TRUE(ConfigIsOpen());
    EXPECT_FALSE(CodeViewIsOpen());
    Config.PaymentType.Set("1");
    SaveConfig(); // still the open 272-byte view
    EXPECT_EQ(FileBytes().substr(202, 2), "\x01"
                                          "1");
    for (int row = 1; row <= 25; row++) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
}

TEST_F(NewServiceCodesTest, CodesAreAcceptedOrEndTheScreen) {
    struct Case {
        const char* what;
        std::string keys; // after the explanation
        std::string appended;
    } cases[] = {
        {"E409 is one of the listed codes", "E409" + Type(1) + Enter + Esc, EntryBytes("E409", 2)},
        {"G313, E030 and E410 too",
         "G313" + Type(2) + Enter + "E030" + Type(3) + Enter + "E410" + Type(4) + Enter + Esc,
         EntryBytes("G313", 1) + EntryBytes("E030", 4) + EntryBytes("E410", 3)},
        {"E408 starts with a recognised letter", "E408", ""},
        {"the letter test looks for upper case", "e408" + Type(2) + Enter + Esc,
         EntryBytes("e408", 1)},
        {"K999 has 99 in characters 2 and 3", "K999", ""},
        {"a short code with 99 likewise", "A99" + Enter, ""},
        {"H123 as a visit", "H123" + Type(4) + Enter + Esc, EntryBytes("H123", 3)},
        {"a three-character code ended with Enter", "K12" + Enter + Type(1) + Enter + Esc,
         EntryBytes("K12", 2)},
        {"F2 ends the field as Enter does", "H1" + F2 + Type(2) + Enter + Esc, EntryBytes("H1", 1)},
        {"an empty code is refused", Enter, ""},
        {"a refused code after an accepted one", "H123" + Type(1) + Enter + "Z100",
         EntryBytes("H123", 2)},
        {"Esc at the confirmation discards only that code",
         "H123" + Type(1) + Esc + "H124" + Type(2) + Enter + Esc, EntryBytes("H124", 1)},
        {"the confirmation waits for Enter or Esc", "H125" + Type(3) + "x" + Down + Enter + Esc,
         EntryBytes("H125", 4)},
        {"Esc in the code field ends the screen", "H1" + Esc, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartConfigured();
        Run(NewServiceCodesScreen, Enter + c.keys);
        EXPECT_EQ(FileBytes(), before + c.appended);
        ExpectReloaded();
        for (int row = 1; row <= 25; row++) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
        ResetConfigFile();
    }
}

TEST_F(NewServiceCodesTest, TheScreensOfOneCodeInTurn) {
    StartConfigured();
    RunUntilKeysRunOut(NewServiceCodesScreen, Enter);
    EXPECT_EQ(Text(20, 21, 40), " Enter the Service Code or Esc to abort ");
    EXPECT_EQ(Text(12, 26, 18), "Service Code:     ");
    EXPECT_EQ(ScreenAttr(12, 40), HotLetterColour);
    EXPECT_EQ(GetCursorShape(), NormalCursor);
    EXPECT_EQ(CursorRow(), 12);
    EXPECT_EQ(CursorCol(), 40);
    EXPECT_EQ(Text(9, 24, 31), std::string(31, ' ')); // the explanation is cleared

    ResetWindows();
    InitWindows(0, true);
    RunUntilKeysRunOut(NewServiceCodesScreen, Enter + "H123");
    EXPECT_EQ(Text(20, 6, 72),
              std::string(22, ' ') + " Select the type of Service " + std::string(22, ' '));
    EXPECT_EQ(Text(13, 46, 22), " Premiums Codes       ");
    EXPECT_EQ(ScreenAttr(13, 46), HotLetterColour);
    EXPECT_EQ(Text(16, 46, 17), " Visits, Reports ");

    ResetWindows();
    InitWindows(0, true);
    ClearRecordedBeeps();
    RunUntilKeysRunOut(NewServiceCodesScreen, Enter + "H123" + Type(4));
    EXPECT_EQ(Text(19, 25, 22), "You have written: H123");
    EXPECT_EQ(Text(21, 25, 30), "Enter to save or Esc to abort ");
    EXPECT_EQ(Text(20, 6, 17), std::string(17, ' ')); // the prompt row is blanked
    EXPECT_EQ(GetCursorShape() & HiddenCursorShape, HiddenCursorShape);
    EXPECT_EQ(RecordedBeeps().size(), 2u); // the explanation's and the confirmation's
    EXPECT_EQ(FileBytes(), before);        // nothing written before Enter
}

TEST_F(NewServiceCodesTest, AFileWithoutEntriesGetsItsFirstAtRecord39) {
    StartWith(ConfiguredRecord());
    const std::string record = FileBytes();
    ASSERT_EQ(record.size(), 272u);
    Run(NewServiceCodesScreen, Enter + "H123" + Type(4) + Enter + "H124" + Type(1) + Enter + Esc);
    EXPECT_EQ(FileBytes(),
              record + std::string(1, '\0') + EntryBytes("H123", 3) + EntryBytes("H124", 2));
    ExpectReloaded();
}

} // namespace
