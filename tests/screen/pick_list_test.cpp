#include "screen/pick_list.h"

#include "platform/console.h"
#include "platform/heap.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "screen/windows.h"
#include "tests/support/reset_all.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

std::string Ext(uint8_t scan) {
    return std::string{'\0', char(scan)};
}
const std::string Up = Ext(ScanUp), Down = Ext(ScanDown), Enter = "\r";

constexpr uint8_t NormalAttr = 15, SelectedAttr = 0x70, WindowAttr = 0x01, FrameAttr = 0x0E;

PickListItems Items(std::initializer_list<const char*> texts) {
    PickListItems items{};
    uint8_t pos = 1;
    for (const char* t : texts) {
        items[pos - 1] = MakeMenuItem(pos, t);
        pos++;
    }
    return items;
}

const PickListItems PaymentTypes = Items({" Opted-In ", " Opted-Out "});

// Every cell of the screen, characters and attributes.
std::vector<uint8_t> ScreenCells() {
    return {VideoMemory(), VideoMemory() + VideoBytes};
}

std::string Cells(int row, int col, int n) {
    return ScreenRowText(row).substr(col - 1, n);
}

class PickListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEverything();
        InitVideo();
        StartHeadless();
        InitWindows(0, true);
        // A screen where every cell differs from its neighbours, so that a cell put back
        // wrong shows.
        for (int row = 1; row <= 25; row++)
            for (int col = 1; col <= 80; col++)
                WriteAt(uint8_t(row), uint8_t(col), uint8_t(row * 7 + col),
                        std::string(1, char('A' + (row + col) % 26)));
        before = ScreenCells();
    }
    void TearDown() override { ResetEverything(); }

    // Runs the list to its choice; all keys must be read.
    uint8_t Pick(uint8_t selected, const PickListItems& items, uint8_t count,
                 const std::string& keys) {
        PushHeadlessKeys(keys);
        uint8_t choice = 99;
        PickList(selected, 7, 6, NormalAttr, SelectedAttr, WindowAttr, FrameAttr, items, count,
                 choice);
        EXPECT_EQ(HeadlessKeysLeft(), 0u);
        return choice;
    }
    // Starts the list and stops it at its first wait for a key with more keys wanted, so
    // that the list can be looked at; its window is still open.
    void ShowOnly(uint8_t selected, const PickListItems& items, uint8_t count,
                  const std::string& keys = {}) {
        PushHeadlessKeys(keys);
        uint8_t choice = 0;
        EXPECT_THROW(PickList(selected, 7, 6, NormalAttr, SelectedAttr, WindowAttr, FrameAttr,
                              items, count, choice),
                     HeadlessKeysExhausted);
    }

    std::vector<uint8_t> before;
};

TEST_F(PickListTest, ShadowedWindowOneCellOutsideTheItems) {
    ShowOnly(1, PaymentTypes, 2);
    // W = 12: the window is 14 wide and 4 high from row 6, column 5.
    EXPECT_EQ(Cells(6, 5, 14), "\xD5" + std::string(12, '\xCD') + "\xB8");
    EXPECT_EQ(Cells(7, 5, 14), "\xB3 Opted-In   \xB3");
    EXPECT_EQ(Cells(8, 5, 14), "\xB3 Opted-Out  \xB3");
    EXPECT_EQ(Cells(9, 5, 14), "\xD4" + std::string(12, '\xCD') + "\xBE");
    EXPECT_EQ(ScreenAttr(6, 5), FrameAttr);
    // The highlighted item is padded to W in its colour; the others are drawn as they are.
    for (int col = 6; col <= 17; col++) EXPECT_EQ(ScreenAttr(7, col), SelectedAttr) << col;
    for (int col = 6; col <= 16; col++) EXPECT_EQ(ScreenAttr(8, col), NormalAttr) << col;
    EXPECT_EQ(ScreenAttr(8, 17), WindowAttr);
    // Shadow: two columns on the right, one row below from column Left + 2.
    for (int row = 7; row <= 9; row++) {
        EXPECT_EQ(Cells(row, 19, 2), "  ");
        EXPECT_EQ(ScreenAttr(row, 19), 0);
        EXPECT_EQ(ScreenAttr(row, 20), 0);
    }
    EXPECT_EQ(Cells(10, 7, 14), std::string(14, ' '));
    EXPECT_EQ(ScreenAttr(10, 20), 0);
    EXPECT_EQ(ScreenAttr(10, 6), before[((10 - 1) * 80 + 5) * 2 + 1]);
    EXPECT_EQ(ScreenAttr(6, 19), before[((6 - 1) * 80 + 18) * 2 + 1]);
    EXPECT_TRUE(GetCursorShape() & HiddenCursorShape)
        << "the cursor is hidden while the list is up";
}

TEST_F(PickListTest, HighlightFollowsTheKeys) {
    ShowOnly(1, PaymentTypes, 2, Down);
    for (int col = 6; col <= 17; col++) {
        EXPECT_EQ(ScreenAttr(7, col), NormalAttr) << col; // padded to W when it lost the bar
        EXPECT_EQ(ScreenAttr(8, col), SelectedAttr) << col;
    }
}

TEST_F(PickListTest, KeysWrapChooseAndLeaveTheScreenAsItWas) {
    const PickListItems three = Items({" One ", " Two ", " Three "});
    struct {
        const char* what;
        uint8_t selected;
        std::string keys;
        uint8_t choice;
    } cases[] = {
        {"Enter takes the highlighted item", 2, Enter, 2},
        {"Down on the last goes to the first", 3, Down + Enter, 1},
        {"Up on the first goes to the last", 1, Up + Enter, 3},
        {"Down and Up step", 1, Down + Down + Up + Enter, 2},
        {"Esc, letters and other keys do nothing", 1,
         "\x1b"
         "T " +
             Ext(ScanLeft) + Ext(ScanF1) + Ext(ScanPgDn) + Enter,
         1},
        {"a full round", 2, Down + Down + Down + Enter, 2},
    };
    const uint16_t shape = GetCursorShape();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Pick(c.selected, three, 3, c.keys), c.choice);
        EXPECT_TRUE(ScreenCells() == before) << "the screen under the list is not restored";
        EXPECT_EQ(GetCursorShape(), shape);
    }
    EXPECT_TRUE(RecordedBeeps().empty());

    // The list set no options for the windows opened after it: no shadow is drawn.
    OpenWindow(3, 3, 4, 10, 0x07, 0x07, 4, 1);
    EXPECT_EQ(ScreenAttr(4, 13), before[((4 - 1) * 80 + 12) * 2 + 1]);
    CloseWindow();
}

TEST_F(PickListTest, ItemsAreCutAtThreeBlanksOnly) {
    const PickListItems restore =
        Items({" Patient Database ", " Service and Fees ", " Referring Doctor ",
               " Ohip Claim Info  ", " Configuration ", " Quit   (leave) "});
    ShowOnly(6, restore, 6);
    // The longest shown text is 18 characters: W = 19, the window 21 wide.
    EXPECT_EQ(Cells(6, 25, 1), "\xB8");
    EXPECT_EQ(Cells(10, 6, 19), " Ohip Claim Info   ");
    EXPECT_EQ(ScreenAttr(10, 23), NormalAttr); // its trailing blanks are part of the item
    EXPECT_EQ(ScreenAttr(10, 24), WindowAttr);
    EXPECT_EQ(Cells(12, 6, 19), " Quit              ");
}

TEST_F(PickListTest, CountsAndSelectionOutsideTheListAreKeptInIt) {
    PickListItems ten{};
    for (uint8_t i = 1; i <= 10; i++) ten[i - 1] = MakeMenuItem(i, " Item ");
    EXPECT_EQ(Pick(0, ten, 12, Up + Enter), 10); // selected 0 starts on 1; 12 items are 10
    EXPECT_EQ(Pick(5, PaymentTypes, 2, Enter), 1);
    EXPECT_EQ(Pick(1, PaymentTypes, 0, ""), 0); // nothing to choose
    EXPECT_TRUE(ScreenCells() == before);
}

uint8_t lastWindowError = 0;
void NoteWindowError(uint8_t code) {
    lastWindowError = code;
}

TEST_F(PickListTest, WithoutMemoryForItsWindowTheListStillAsksAndClosesNothing) {
    OpenWindow(3, 3, 20, 60, 0x07, 0x07, 2, 9);
    const std::vector<uint8_t> withWindow = ScreenCells();
    WindowErrorHook = NoteWindowError;
    lastWindowError = 0;
    SetHeapBudget(HeapInUse());

    EXPECT_EQ(Pick(1, PaymentTypes, 2, Down + Enter), 2);
    EXPECT_EQ(lastWindowError, WindowNoMemory) << "the program's hook still hears of it";
    EXPECT_EQ(WindowErrorHook, &NoteWindowError);
    EXPECT_EQ(CurrentWindow.Id, 9) << "the caller's window must stay open and current";
    EXPECT_TRUE(ScreenCells() == withWindow);
    CloseWindow();
    EXPECT_TRUE(ScreenCells() == before);
}

TEST_F(PickListTest, WithTheWindowTableFullTheListClosesNothing) {
    for (uint8_t id = 1; id <= 5; id++) OpenWindow(2 + id, 2 + id, 5, 30, 0x07, 0x07, 2, id);
    const std::vector<uint8_t> withWindows = ScreenCells();
    EXPECT_EQ(Pick(2, PaymentTypes, 2, Up + Enter), 1);
    EXPECT_EQ(CurrentWindow.Id, 5);
    EXPECT_TRUE(ScreenCells() == withWindows);
}

} // namespace
