// The menu bar and KORATOOL's menu loop, driven by scripted keys on the headless console.
#include "config/config_file.h"
#include "db/db.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/heap.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "screen/windows.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_dir.h"
#include "tool/koratool.h"
#include "tool/menu_bar.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const MenuBarItems MainItems = {MakeMenuItem(3, " Hardware "), MakeMenuItem(14, " Practice "),
                                MakeMenuItem(25, " Maintenance "), MakeMenuItem(39, " Quit ")};
constexpr uint8_t Hot = 0x70, Normal = 0x07, Selected = 0x1F;

struct MenuBarTest : ::testing::Test {
    void SetUp() override {
        ResetEverything();
        InitVideo();
    }
    void TearDown() override { ResetEverything(); }
    // Runs the main bar from item 1 with the keys; returns the choice.
    uint8_t Run(const std::string& keys, uint8_t selected = 1) {
        StartHeadless(keys);
        uint8_t choice = 0;
        MenuBar(selected, 1, Hot, Normal, Selected, 0, MainItems, 4, choice);
        return choice;
    }
};

TEST_F(MenuBarTest, KeysChooseWrapOrBeep) {
    using namespace std::string_literals;
    struct Case {
        std::string keys;
        uint8_t choice;
        size_t beeps;
    } cases[] = {
        {"m", 3, 0},               // a hot letter chooses at once
        {"M", 3, 0},               //
        {"x\r", 1, 1},             // an unknown letter beeps and keeps the bar
        {"\x1b\r", 1, 1},          // Esc cannot cancel
        {"\0K\r"s, 4, 0},          // Left on item 1 wraps to the last
        {"\0M\0M\0M\0M\r"s, 1, 0}, // Right past the last wraps to the first
        {"\0H\r"s, 1, 1},          // other extended keys beep
    };
    for (const Case& c : cases) {
        ClearRecordedBeeps();
        const std::string& keys = c.keys;
        SCOPED_TRACE(keys);
        EXPECT_EQ(Run(keys), c.choice);
        EXPECT_EQ(RecordedBeeps().size(), c.beeps);
        for (const BeepRecord& b : RecordedBeeps()) {
            EXPECT_EQ(b.hz, 300u);
            EXPECT_EQ(b.ms, 200u);
        }
    }
}

TEST_F(MenuBarTest, ExtendedKeysAndArrowsMoveTheHighlight) {
    StartHeadless(std::string("\0K\r", 3));
    uint8_t choice = 0;
    MenuBar(1, 1, Hot, Normal, Selected, 0, MainItems, 4, choice);
    EXPECT_EQ(choice, 4);
    // The chosen item stays highlighted; the others show their hot letter.
    EXPECT_EQ(ScreenAttr(1, 39), Selected);
    EXPECT_EQ(ScreenAttr(1, 3), Normal);
    EXPECT_EQ(ScreenAttr(1, 4), Hot);
    EXPECT_EQ(ScreenRowText(1).substr(0, 45), "   Hardware   Practice   Maintenance   Quit  ");
}

TEST_F(MenuBarTest, SameHotLetterAlwaysGivesTheFirstItem) {
    MenuBarItems items = {MakeMenuItem(3, " Print "), MakeMenuItem(11, " Purge "),
                          MakeMenuItem(19, " Quit ")};
    StartHeadless(std::string("\0M", 2) + "p");
    uint8_t choice = 0;
    MenuBar(1, 1, Hot, Normal, Selected, 0, items, 3, choice);
    EXPECT_EQ(choice, 1);
}

// The menu loop on a real KORA.CFG: the bars remember their choices for the run, and
// every Practice action, Quit included, stamps the file.
struct MenuLoopTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        ResetEverything();
        InitVideo();
        std::string cfg(272, '\0');
        cfg[0] = 1;
        cfg[66] = 1;
        WriteBytes(dir / "KORA.CFG", cfg);
        LoadConfig();
        InitWindows(0, true);
        OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
    }
    void TearDown() override {
        CloseConfig();
        ResetEverything();
    }
};

TEST_F(MenuLoopTest, PracticeQuitStampsTheFileWithTheLaterDate) {
    DosClock later;
    later.year = 2030;
    later.month = 6;
    later.day = 15;
    later.hour = 10;
    SetFixedClock(later);
    StartHeadless("pqq"); // Practice, its Quit, then the main Quit
    RunMenuLoop();
    struct stat st;
    ASSERT_EQ(stat((dir / "KORA.CFG").c_str(), &st), 0);
    DosClock got = UnpackDosDateTime(DosStampFromHostTime(st.st_mtime));
    EXPECT_EQ(got.year, 2030);
    EXPECT_EQ(got.month, 6);
    EXPECT_EQ(got.day, 15);
    EXPECT_EQ(got.hour, 10);
}

TEST_F(MenuLoopTest, BarsOpenOnTheirLastChoice) {
    // Hardware, its Quit; then the main bar opens on Hardware: Enter takes Hardware again,
    // whose bar now opens on Quit.
    StartHeadless("hq\r\r"
                  "q");
    RunMenuLoop();
    EXPECT_EQ(HeadlessKeysLeft(), 0u);
}

} // namespace

namespace {

TEST(StartUp, PageCacheTakesTwelveBuffersOrEndsQuietly) {
    ASSERT_TRUE(TakePageBuffers());
    EXPECT_EQ(DbBufferCount(), 12);
    DbDoneBuffers();
    // The cache takes at most 30000 bytes of what is free; with less free memory than
    // eight buffers need, the start-up ends quietly.
    SetHeapBudget(HeapInUse() + 10000);
    EXPECT_FALSE(TakePageBuffers());
    EXPECT_EQ(DbBufferCount(), 0);
    SetHeapBudget(DefaultHeapBudget);
}

} // namespace
