// The Hardware settings: the Colours screen (sample window, the 130-cell grid with its
// wrap rules, the remembered grid positions and the colour slots it saves) and the Drive
// screen.
#include "screen/text_helpers.h"
#include "tests/tool/settings_fixture.h"
#include "tool/settings_screens.h"

#include <string>

namespace {

// From the choice list: the grid of choice c (1..3), the keys in it, then back in the list
// (which opens on c again) down to Quit.
std::string EditColour(int choice, const std::string& gridKeys) {
    return Times(choice - 1, Down) + Enter + gridKeys + Times(4 - choice, Down) + Enter;
}
// A remembered grid cell as DriveAndGrid stores it: row and column, two digits each.
std::string GridPair(int row, int col) {
    return ZeroPad(std::to_string(row), 2) + ZeroPad(std::to_string(col), 2);
}

class ColoursScreenTest : public SettingsScreenTest {
  protected:
    // A configured record drawing with the stored slots: everything 0x07 but the menu
    // choice colour, and the grid positions given.
    void StartWithMenuChoice(uint8_t colour, const std::string& driveAndGrid) {
        ConfigRecord r = ConfiguredRecord();
        r.ColourScheme = StoredColourScheme;
        for (uint8_t& slot : r.ColourSlots) slot = 0x07;
        r.ColourSlots[SlotMenuChoice] = colour;
        r.DriveAndGrid.Set(driveAndGrid);
        StartWith(r);
    }
};

TEST_F(ColoursScreenTest, TheSampleWindowShowsTheBillingProgramsElementsInTheirColours) {
    ConfigRecord r = ConfiguredRecord();
    r.ColourScheme = StoredColourScheme;
    r.ColourSlots[SlotPrompt] = 0x1F;
    r.ColourSlots[SlotMenuChoice] = 0x4E;
    r.ColourSlots[SlotDataField] = 0x70;
    StartWith(r);
    RunUntilKeysRunOut(ColoursScreen, "");
    EXPECT_EQ(Text(4, 37, 40), "\xDA" + std::string(11, '\xC4') + " OUTPUT WINDOW " +
                                   std::string(12, '\xC4') + "\xBF");
    EXPECT_EQ(Text(5, 38, 38), " Patient    Ohip    Utilities    Exit ");
    EXPECT_EQ(Text(8, 40, 34), "Patient Name: Doe Jones           ");
    EXPECT_EQ(Text(20, 40, 30), "Errorline, any key to continue");
    for (int col : {39, 49, 54, 58, 71}) EXPECT_EQ(ScreenAttr(5, col), 0x4E) << col;
    for (int col : {38, 40, 48, 55, 70}) EXPECT_EQ(ScreenAttr(5, col), 0x1F) << col;
    EXPECT_EQ(ScreenAttr(8, 40), 0x1F);
    EXPECT_EQ(ScreenAttr(8, 54), 0x70);
    EXPECT_EQ(ScreenAttr(20, 40), 0x4E);
    // The choice list, opened on Menu choice.
    EXPECT_EQ(Text(7, 6, 15), " Menu choice   ");
    EXPECT_EQ(ScreenAttr(7, 6), 0x70);
    EXPECT_EQ(Text(10, 6, 6), " Quit ");
    EXPECT_EQ(ScreenAttr(10, 6), 15);
}

TEST_F(ColoursScreenTest, AColourWithoutAPositionStartsOnTheFirstCellWithAttributeOne) {
    StartWithMenuChoice(0x4E, "A");
    RunUntilKeysRunOut(ColoursScreen, Enter);
    EXPECT_EQ(MenuChoiceColour, 1);
    EXPECT_EQ(Text(7, 3, 3), "[*]");
    EXPECT_EQ(ScreenAttr(7, 3), 15);
    EXPECT_EQ(ScreenAttr(7, 4), 1);
    EXPECT_EQ(ScreenAttr(5, 49), 1); // " Ohip " redrawn in it at once
    // The other cells: cell v shows " . " in attribute v.
    EXPECT_EQ(Text(8, 3, 3), " . ");
    EXPECT_EQ(ScreenAttr(8, 4), 2);
    EXPECT_EQ(ScreenAttr(7, 7), 14);
    EXPECT_EQ(ScreenAttr(19, 31), 130);
    EXPECT_EQ(ScreenAttr(14, 31), 125);
}

TEST_F(ColoursScreenTest, TheGridWrapsAtItsEdges) {
    struct Case {
        const char* what;
        int row, col, value; // the remembered cell, and the colour's value
        std::string keys;    // in the grid, before Enter
        int wantRow, wantCol, wantValue;
    } cases[] = {
        {"Down from cell 13", 19, 3, 13, Down, 7, 6, 14},
        {"Down from cell 130", 19, 30, 130, Down, 7, 3, 1},
        {"Up from cell 1", 7, 3, 1, Up, 19, 30, 130},
        {"Right from cell 125", 14, 30, 125, Right, 14, 3, 8},
        {"Left from cell 8", 14, 3, 8, Left, 14, 30, 125},
        {"Up from cell 14", 7, 6, 14, Up, 19, 3, 13},
        {"Right inside the grid", 10, 9, 30, Right, 10, 12, 43},
        {"Down then Up come back", 10, 9, 30, Down + Up, 10, 9, 30},
        {"other keys do nothing", 10, 9, 30, "x" + Ext(ScanHome), 10, 9, 30},
        {"the stored value is kept with its position", 10, 9, 0x4E, "", 10, 9, 0x4E},
        {"Esc keeps the value too", 10, 9, 30, Right + Esc, 10, 12, 43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWithMenuChoice(uint8_t(c.value), "A" + GridPair(c.row, c.col) + "0000" + "0000");
        bool esc = !c.keys.empty() && c.keys.back() == '\x1b';
        Run(ColoursScreen, EditColour(1, esc ? c.keys : c.keys + Enter));
        EXPECT_EQ(Config.ColourSlots[SlotMenuChoice], c.wantValue);
        EXPECT_EQ(Config.DriveAndGrid.Str(),
                  "A" + GridPair(c.wantRow, c.wantCol) + "0000" + "0000");
        EXPECT_EQ(FileRecord().DriveAndGrid.Str(), Config.DriveAndGrid.Str());
        ResetConfigFile();
    }
}

TEST_F(ColoursScreenTest, TheMarkFollowsTheArrowsAndTheOldCellIsRedrawn) {
    StartWithMenuChoice(0x07, "A");
    RunUntilKeysRunOut(ColoursScreen, Enter + Down + Right);
    EXPECT_EQ(Text(7, 3, 3), " . ");
    EXPECT_EQ(ScreenAttr(7, 4), 1);
    EXPECT_EQ(Text(8, 3, 3), " . ");
    EXPECT_EQ(ScreenAttr(8, 4), 2);
    EXPECT_EQ(Text(8, 6, 3), "[*]");
    EXPECT_EQ(ScreenAttr(8, 7), 15);
    EXPECT_EQ(MenuChoiceColour, 15);
}

TEST_F(ColoursScreenTest, QuitSavesTheSlotsFromTheThreeColoursAndTheGridPositions) {
    LoadConfig(); // a blank file: the fixed colours
    // Menu choice: 5 right, 12 down = cell 78 (0x4E) at (19, 18); field prompt: 2 right,
    // 4 down = cell 31 (0x1F) at (11, 9); data field: 8 right, 7 down = 112 (0x70).
    Run(ColoursScreen, Enter + Times(5, Right) + Times(12, Down) + Enter + Down + Enter +
                           Times(2, Right) + Times(4, Down) + Enter + Down + Enter +
                           Times(8, Right) + Times(7, Down) + Enter + Down + Enter);
    const ConfigRecord saved = FileRecord();
    EXPECT_EQ(saved.Configured, 1);
    EXPECT_EQ(saved.ColourScheme, StoredColourScheme);
    const uint8_t wantSlots[8] = {0x1F, 0x1F, 0x4E, 0x1F, 0x4E, 0x1F, 0x70, 0x4E};
    for (int i = 0; i < 8; i++) EXPECT_EQ(saved.ColourSlots[i], wantSlots[i]) << "slot " << i + 1;
    // The drive letter's byte (0 in a blank record) and the three positions.
    EXPECT_EQ(saved.DriveAndGrid.Str(), std::string(1, '\0') + "191811091427");
    EXPECT_EQ(RecordBytes(saved), RecordBytes(Config));
    // The other colour variables wait for the next LoadConfig.
    EXPECT_EQ(FrameColour, 0x07);
    EXPECT_EQ(HotLetterColour, 0x70);
    // The sample window is gone and the cursor has shape 0.
    for (int row = 4; row <= 22; row++) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(GetCursorShape(), 0);
}

TEST_F(ColoursScreenTest, DriveAndGridHolds13CharactersAfterColoursAndOneAfterDrive) {
    StartWithMenuChoice(0x07, "B");
    Run(ColoursScreen, EditColour(2, Down + Enter));
    EXPECT_EQ(FileRecord().DriveAndGrid.Str(), "B" + std::string("0000") + "0803" + "0000");

    Run(DriveScreen, Enter); // stored B: the list opens on B Drive
    EXPECT_EQ(FileRecord().DriveAndGrid.Str(), "B");

    // Every choice starts on the first cell again.
    RunUntilKeysRunOut(ColoursScreen, Down + Enter);
    EXPECT_EQ(PromptColour, 1);
    EXPECT_EQ(Text(7, 3, 3), "[*]");
}

TEST_F(ColoursScreenTest, DamagedGridNumbersCountAsNoPosition) {
    for (const char* grid : {"A9999", "Ax7y3", "A0700", "A2003", "A0704", "A07"}) {
        SCOPED_TRACE(grid);
        StartWithMenuChoice(0x4E, grid);
        RunUntilKeysRunOut(ColoursScreen, Enter);
        EXPECT_EQ(MenuChoiceColour, 1);
        EXPECT_EQ(Text(7, 3, 3), "[*]");
        ResetWindows();
        InitWindows(0, true);
        ResetConfigFile();
    }
}

TEST_F(ColoursScreenTest, TheDriveScreenAsksAndStoresTheLetterAlone) {
    struct Case {
        std::string stored, keys, want;
    } cases[] = {
        {"", Enter, "A"},
        {"A0711", Down + Enter, "B"},
        {"B", Enter, "B"},
        {"B", Down + Enter, "A"},
        {std::string(1, '\0') + "071107110711", Enter, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + " then " + std::to_string(c.keys.size()) + " keys");
        ConfigRecord r = ConfiguredRecord();
        r.DriveAndGrid.Set(c.stored);
        StartWith(r);
        Run(DriveScreen, c.keys);
        EXPECT_EQ(FileRecord().DriveAndGrid.Str(), c.want);
        EXPECT_EQ(Text(7, 23, 44), " Which diskette drive will you use to send  ");
        EXPECT_EQ(Text(8, 23, 44), " submissions to OHIP, make a reconciliation ");
        EXPECT_EQ(Text(9, 23, 44), " and back-up the data files?                ");
        EXPECT_EQ(ScreenAttr(7, 23), PromptColour);
        ResetConfigFile();
    }
}

} // namespace
