// The first-run set-up of KORATOOL end to end: the real binary in tmux, from an empty
// product directory through every question to the main menu, then the next start.
#include "tests/e2e/tmux_driver.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace {

struct FirstRunSetUp : ::testing::Test {
    TempDir product{false};
    TmuxSession tmux;

    void Start() { StartTmux(tmux, product.path.string(), BuildDir() + "/tool/koratool"); }
    void TearDown() override { StopTmux(tmux); }

    void Press(const std::string& key, int times = 1) {
        for (int i = 0; i < times; i++) SendKeys(tmux, key);
    }
    void Type(const std::string& text) { SendKeys(tmux, text, true); }
    void WaitFor(const std::string& text) {
        ASSERT_TRUE(WaitForText(tmux, text)) << "waiting for " << text << "\n" << ScreenDump(tmux);
    }
    // The first screen row with its colours, as the terminal shows it.
    std::string MenuBarRowWithColours() {
        std::string screen = CaptureScreenWithAttributes(tmux);
        return screen.substr(0, screen.find('\n'));
    }
};

// Whether an SGR sequence in the text selects this colour code (41: red background).
bool SelectsColour(const std::string& text, int code) {
    std::string c = std::to_string(code);
    for (const std::string& form : {"[" + c + "m", ";" + c + "m", "[" + c + ";", ";" + c + ";"})
        if (text.find(form) != std::string::npos) return true;
    return false;
}

std::string Pstr(const std::string& bytes, size_t offset) {
    return bytes.substr(offset + 1, uint8_t(bytes[offset]));
}

TEST_F(FirstRunSetUp, EveryQuestionAnsweredGivesTheWholeFileAndTheNextStartUsesIt) {
    Start();
    WaitFor("Any key to continue to configuration");
    Type("x");

    // Colours: menu choice 0x4E (cell 78), field prompt 0x1F (cell 31), data field 0x70
    // (cell 112), each reached from the first cell of the grid.
    WaitFor("OUTPUT WINDOW");
    Press("Enter");
    WaitFor("[*]");
    Press("Right", 5);
    Press("Down", 12);
    Press("Enter");
    Press("Down");
    Press("Enter");
    Press("Right", 2);
    Press("Down", 4);
    Press("Enter");
    Press("Down");
    Press("Enter");
    Press("Right", 8);
    Press("Down", 7);
    Press("Enter");
    Press("Down");
    Press("Enter");

    WaitFor("Which diskette drive will you use to send");
    Press("Down");
    Press("Enter");

    WaitFor("Enter the defaults");
    Type("A007");
    Press("Enter");
    Type("1");
    Type("401");
    Type("c");

    WaitFor("Where will you see patients?");
    Press("Down");
    Press("Enter");
    WaitFor("ESC: Escape; F2: Save");
    Type("Hôpital Montfor"); // fills the name, and the cursor goes on to the number
    Type("1234");
    Type("Hôtel-Dieu");
    Press("Tab");
    Type("5678");
    Press("F2");
    WaitFor("This is how the Locations menu will appear in the program");
    WaitFor("│ Hôpital     │");
    WaitFor("│ Hôtel-Dieu  │");
    Press("Enter");

    WaitFor("Are you Opted-In or Opted-Out?");
    Press("Down");
    Press("Enter");

    WaitFor("[ Record 1 of 33 ]");
    WaitFor("│ Anaesthesia                    01│");
    Type("p");
    WaitFor("[ Record 22 of 33 ]");
    Press("Enter");

    WaitFor("Which OHIP district area are you in?");
    Press("Up"); // Toronto
    Press("Enter");

    WaitFor("Hardware   Practice   Maintenance   Quit");
    const std::string cfg = ReadBytes(product / "KORA.CFG");
    ASSERT_EQ(cfg.size(), 1288u);
    EXPECT_EQ(cfg[0], 1);         // Configured
    EXPECT_EQ(Pstr(cfg, 1), "B"); // the drive alone, grid positions gone
    EXPECT_EQ(cfg[66], 2);        // ColourScheme
    EXPECT_EQ(cfg.substr(67, 8), "\x1F\x1F\x4E\x1F\x4E\x1F\x70\x4E");
    EXPECT_EQ(cfg[75], 2);                          // LocationCount
    EXPECT_EQ(Pstr(cfg, 76), "H\x93pital Montfor"); // code page 437
    EXPECT_EQ(Pstr(cfg, 92), "1234");
    EXPECT_EQ(Pstr(cfg, 97), "H\x93tel-Dieu");
    EXPECT_EQ(Pstr(cfg, 113), "5678");
    EXPECT_EQ(Pstr(cfg, 202), "2");    // opted out
    EXPECT_EQ(Pstr(cfg, 204), "26");   // Paediatrics
    EXPECT_EQ(Pstr(cfg, 207), "N");    // Toronto
    EXPECT_EQ(uint8_t(cfg[209]), 16u); // FirstRunMark
    EXPECT_EQ(Pstr(cfg, 260), "A007C");
    EXPECT_EQ(Pstr(cfg, 266), "1");
    EXPECT_EQ(Pstr(cfg, 268), "401");
    // The 145 built-in entries from byte 273: K99 (premium) first, A007 (visit) last.
    EXPECT_EQ(cfg.substr(273, 7), std::string("\x03K99\0\0\x02", 7));
    EXPECT_EQ(cfg.substr(1281, 7), std::string("\x04"
                                               "A007\0\x03",
                                               7));
    // The menu bar in the new colours: yellow on red for the choice, white on blue for
    // the items.
    std::string bar = MenuBarRowWithColours();
    EXPECT_TRUE(SelectsColour(bar, 41)) << bar;
    EXPECT_TRUE(SelectsColour(bar, 44)) << bar;
    Type("q");
    EXPECT_EQ(WaitForExit(tmux), 0);
    StopTmux(tmux);

    // The next start goes straight to the menu, in the same colours.
    Start();
    WaitFor("Hardware   Practice   Maintenance   Quit");
    EXPECT_EQ(ScreenDump(tmux).find("first time"), std::string::npos);
    bar = MenuBarRowWithColours();
    EXPECT_TRUE(SelectsColour(bar, 41)) << bar;
    EXPECT_TRUE(SelectsColour(bar, 44)) << bar;
    Type("q");
    EXPECT_EQ(WaitForExit(tmux), 0);
    EXPECT_EQ(ReadBytes(product / "KORA.CFG"), cfg);
}

// A set-up ended part way (here by SIGTERM after the Colours screen was saved) leaves the
// practice not configured: the next start asks the whole set-up again instead of
// starting with half the settings.
TEST_F(FirstRunSetUp, ASetUpEndedPartWayIsAskedAgainAtTheNextStart) {
    Start();
    WaitFor("Any key to continue to configuration");
    Type("x");
    WaitFor("OUTPUT WINDOW");
    Press("Up"); // Quit
    Press("Enter");
    WaitFor("Which diskette drive will you use to send");
    SignalProgram(tmux, "koratool", SIGTERM);
    EXPECT_EQ(WaitForExit(tmux), 128 + SIGTERM);
    StopTmux(tmux);
    const std::string cfg = ReadBytes(product / "KORA.CFG");
    ASSERT_GE(cfg.size(), 272u);
    EXPECT_EQ(cfg[0], 0); // not configured
    Start();
    WaitFor("This is the first time the program has been run.");
}

} // namespace
