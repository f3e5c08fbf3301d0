// KORATOOL end to end: the real binary in tmux, from an empty product directory.
#include "tests/e2e/tmux_driver.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <unistd.h>

namespace {

struct KoraToolRun : ::testing::Test {
    TempDir product{false};
    TempDir driveA{false};
    TmuxSession tmux;

    // Runs koratool in the product directory, recording the terminal modes before and
    // after it, so a test can check that the program left the terminal as it found it.
    void Start(const std::string& env = "") {
        std::string bin = BuildDir() + "/tool/koratool";
        StartTmux(tmux, product.path.string(),
                  "sh -c 'stty -g > stty.before; " + env + " KORA_DRIVE_A=" + driveA.path.string() +
                      " " + bin + "; status=$?; stty -g > stty.after; exit $status'");
    }
    void TearDown() override { StopTmux(tmux); }

    std::string Row(int row) { return CaptureScreen(tmux)[row - 1]; }
    void ExpectTerminalRestored() {
        std::string before = ReadBytes(product / "stty.before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(before, ReadBytes(product / "stty.after"));
    }
    void WaitForMainBar() {
        ASSERT_TRUE(WaitForText(tmux, "Hardware   Practice   Maintenance   Quit"))
            << ScreenDump(tmux);
    }
    // A configured KORA.CFG: the first-run set-up is skipped.
    void WriteConfiguredConfig(const std::string& specialty = "00") {
        std::string cfg(272, '\0');
        cfg[0] = 1;  // Configured
        cfg[66] = 1; // fixed colours
        cfg[204] = char(specialty.size());
        cfg.replace(205, specialty.size(), specialty);
        WriteBytes(product / "KORA.CFG", cfg);
    }
};

// The first start names the directory where the practice would be set up; KORA.CFG is
// created only by the first answer stored, the Colours screen's.
TEST_F(KoraToolRun, FirstStartShowsTheWelcomeTexts) {
    Start();
    ASSERT_TRUE(WaitForText(tmux, "Any key to continue to configuration")) << ScreenDump(tmux);
    std::vector<std::string> screen = CaptureScreen(tmux);
    EXPECT_EQ(screen[4], "    This is the first time the program has been run.");
    EXPECT_EQ(screen[6], "    You must now configure KORA to function properly on your system.");
    EXPECT_EQ(screen[8], "    The program can be reconfigured at any time by typing KORATOOL");
    EXPECT_EQ(screen[9], "    at the dos prompt in the KORA directory.");
    EXPECT_EQ(screen[11], "    Any key to continue to configuration");
    EXPECT_EQ(screen[13], "    The new practice will be set up in this directory:");
    EXPECT_EQ(screen[14], "    " + product.path.string());
    EXPECT_EQ(screen[16], "    Esc leaves without setting anything up.");
    EXPECT_FALSE(std::filesystem::exists(product / "KORA.CFG"));
    SendKeys(tmux, "x", true);
    ASSERT_TRUE(WaitForText(tmux, "OUTPUT WINDOW")) << ScreenDump(tmux);
    EXPECT_FALSE(std::filesystem::exists(product / "KORA.CFG"));
    SendKeys(tmux, "Up"); // Quit
    SendKeys(tmux, "Enter");
    ASSERT_TRUE(WaitForText(tmux, "Which diskette drive will you use to send")) << ScreenDump(tmux);
    EXPECT_EQ(std::filesystem::file_size(product / "KORA.CFG"), 272u);
}

// Esc at the first screen of a first start ends the program with the directory as it was
// (here holding only the terminal modes the shell around it wrote); a directory whose
// name holds control bytes is shown with '?' for them.
TEST_F(KoraToolRun, EscAtTheFirstScreenLeavesTheDirectoryAsItWas) {
    const std::filesystem::path odd = product.path / "dr\x1b[2Jx";
    std::filesystem::create_directory(odd);
    const std::string bin = BuildDir() + "/tool/koratool";
    StartTmux(tmux, odd.string(),
              "sh -c 'stty -g > ../stty.before; " + bin +
                  "; status=$?; stty -g > ../stty.after; "
                  "exit $status'");
    ASSERT_TRUE(WaitForText(tmux, "Esc leaves without setting anything up.")) << ScreenDump(tmux);
    EXPECT_EQ(CaptureScreen(tmux)[14], "    " + product.path.string() + "/dr?[2Jx");
    SendKeys(tmux, "Escape");
    EXPECT_EQ(WaitForExit(tmux), 0);
    ExpectTerminalRestored();
    EXPECT_TRUE(std::filesystem::is_empty(odd));
}

// Ctrl-C arrives as a key and ends the program as SIGINT does: on a menu bar, and on the
// message of a terminal too small at start, where Esc also ends it.
TEST_F(KoraToolRun, CtrlCEndsTheProgramAsAnInterrupt) {
    WriteConfiguredConfig();
    const std::string cfg = ReadBytes(product / "KORA.CFG");
    Start();
    WaitForMainBar();
    SendKeys(tmux, "m", true);
    ASSERT_TRUE(WaitForText(tmux, "Restore   Codes   Diagnoses   Fees   Journal   Quit"));
    SendKeys(tmux, "C-c");
    EXPECT_EQ(WaitForExit(tmux), 130);
    ExpectTerminalRestored();
    EXPECT_EQ(ReadBytes(product / "KORA.CFG"), cfg);
}

TEST_F(KoraToolRun, EscAndCtrlCEndTheProgramOnTheMessageOfATerminalTooSmall) {
    WriteConfiguredConfig();
    for (const char* key : {"Escape", "C-c"}) {
        SCOPED_TRACE(key);
        std::filesystem::remove(product / "go");
        Start("while [ ! -e go ]; do sleep 0.05; done;");
        ResizeTmux(tmux, 80, 24);
        WriteBytes(product / "go", "");
        ASSERT_TRUE(WaitForText(tmux, "Esc or Ctrl-C ends the program.")) << ScreenDump(tmux);
        EXPECT_TRUE(WaitForText(tmux, "XTerm*allowWindowOps: true")) << ScreenDump(tmux);
        SendKeys(tmux, "x", true); // dropped
        SendKeys(tmux, key);
        EXPECT_EQ(WaitForExit(tmux), std::string(key) == "C-c" ? 130 : 0);
        ExpectTerminalRestored();
        StopTmux(tmux);
    }

    // Made too small during a screen, the message stays until the size is back; Esc there
    // belongs to the screen under it and is dropped, Ctrl-C still ends the program.
    Start();
    WaitForMainBar();
    ResizeTmux(tmux, 70, 25);
    ASSERT_TRUE(WaitForText(tmux, "Ctrl-C ends the program.")) << ScreenDump(tmux);
    EXPECT_FALSE(WaitForText(tmux, "Esc or Ctrl-C", 100));
    SendKeys(tmux, "Escape");
    SendKeys(tmux, "q", true);
    EXPECT_EQ(WaitForExit(tmux, 500), -1) << "Esc and q are dropped";
    SendKeys(tmux, "C-c");
    EXPECT_EQ(WaitForExit(tmux), 130);
    ExpectTerminalRestored();
}

TEST_F(KoraToolRun, MenuBarsAreWalkedByHotLettersAndArrows) {
    WriteConfiguredConfig();
    Start();
    WaitForMainBar();
    // The main window's frame is drawn with box-drawing characters.
    EXPECT_EQ(
        Row(4), "  ┌" + [] {
            std::string line;
            for (int i = 0; i < 75; i++) line += "─";
            return line;
        }() + "┐");

    SendKeys(tmux, "h", true);
    ASSERT_TRUE(WaitForText(tmux, "Colours   Drive   Quit")) << ScreenDump(tmux);
    SendKeys(tmux, "Q", true);
    WaitForMainBar();
    SendKeys(tmux, "Right");
    SendKeys(tmux, "Right");
    SendKeys(tmux, "Enter");
    ASSERT_TRUE(WaitForText(tmux, "Restore   Codes   Diagnoses   Fees   Journal   Quit"))
        << ScreenDump(tmux);
    SendKeys(tmux, "Left");
    SendKeys(tmux, "Enter"); // Quit, reached by wrapping left from Restore
    WaitForMainBar();
    SendKeys(tmux, "p", true);
    ASSERT_TRUE(WaitForText(tmux, "Defaults   Locations   Payment type   Specialty"))
        << ScreenDump(tmux);
    SendKeys(tmux, "q", true);
    WaitForMainBar();
    SendKeys(tmux, "q", true);
    EXPECT_EQ(WaitForExit(tmux), 0);
    ExpectTerminalRestored();
}

TEST_F(KoraToolRun, ControlBytesFromTheConfigurationShowAsGlyphs) {
    WriteConfiguredConfig("\x1b[");
    Start();
    WaitForMainBar();
    SendKeys(tmux, "p", true);
    SendKeys(tmux, "s", true);
    ASSERT_TRUE(WaitForText(tmux, "The specialty flag is now set to: ←[")) << ScreenDump(tmux);
    std::string raw = CaptureScreenWithAttributes(tmux);
    EXPECT_EQ(raw.find("\x1b[2J"), std::string::npos);
    SendKeys(tmux, "Escape");
    SendKeys(tmux, "q", true);
    WaitForMainBar();
    SendKeys(tmux, "q", true);
    EXPECT_EQ(WaitForExit(tmux), 0);
}

TEST_F(KoraToolRun, ShortConfigurationEndsWithARuntimeErrorAndARestoredTerminal) {
    WriteBytes(product / "KORA.CFG", std::string(100, '\0'));
    Start();
    EXPECT_EQ(WaitForExit(tmux), 100);
    EXPECT_TRUE(WaitForText(tmux, "Runtime error 100", 5000, true)) << ScreenDump(tmux);
    EXPECT_TRUE(WaitForText(tmux, "KORA.CFG is damaged", 5000, true)) << ScreenDump(tmux);
    ExpectTerminalRestored();
}

TEST_F(KoraToolRun, TerminationSignalsRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP}) {
        WriteConfiguredConfig();
        Start();
        WaitForMainBar();
        SignalProgram(tmux, "koratool", sig);
        EXPECT_EQ(WaitForExit(tmux), 128 + sig);
        ExpectTerminalRestored();
        StopTmux(tmux);
    }
}

// A terminal without an alternate screen (the Linux console) is left clean at Quit: no
// piece of the last frame, and the cursor at the top left, where the shell's next output
// (here a mark) then goes.
TEST_F(KoraToolRun, QuitLeavesACleanScreenWithoutAnAlternateScreen) {
    WriteConfiguredConfig();
    StartTmux(tmux, product.path.string(),
              "sh -c 'TERM=linux KORA_DRIVE_A=" + driveA.path.string() + " " + BuildDir() +
                  "/tool/koratool; status=$?; printf mark; read wait; exit $status'");
    WaitForMainBar();
    SendKeys(tmux, "q", true);
    ExpectCleanScreenAfterExit(tmux);
}

// Ended by a signal on a terminal without an alternate screen, koratool leaves the screen
// as clean as Quit does.
TEST_F(KoraToolRun, ASignalLeavesACleanScreenWithoutAnAlternateScreen) {
    WriteConfiguredConfig();
    StartTmux(tmux, product.path.string(),
              "sh -c 'TERM=linux KORA_DRIVE_A=" + driveA.path.string() + " " + BuildDir() +
                  "/tool/koratool; printf mark; read wait; exit 0'");
    WaitForMainBar();
    SignalProgram(tmux, "koratool", SIGTERM);
    ExpectCleanScreenAfterExit(tmux);
}

// A terminal a row short is asked once to grow to 80 x 25 and, at exit, for its size at
// start back. tmux keeps its size, so the message shows until the test resizes it.
TEST_F(KoraToolRun, ATerminalARowShortIsAskedToGrowAndItsSizePutBack) {
    WriteConfiguredConfig();
    Start("while [ ! -e go ]; do sleep 0.05; done;");
    ResizeTmux(tmux, 80, 24);
    const std::string sent = product / "sent";
    RecordPaneOutput(tmux, sent);
    WriteBytes(product / "go", "");
    ASSERT_TRUE(WaitForText(tmux, "(it is now 80 x 24)")) << ScreenDump(tmux);
    ResizeTmux(tmux, 80, 25);
    WaitForMainBar();
    SendKeys(tmux, "q", true);
    EXPECT_EQ(WaitForExit(tmux), 0);
    ExpectTerminalRestored();

    const std::string grow = "\x1b[8;25;80t", back = "\x1b[8;24;80t";
    std::string bytes;
    for (int i = 0; i < 200 && bytes.find(back) == std::string::npos; i++) {
        if (i > 0) usleep(25000);
        bytes = ReadBytes(sent);
    }
    const size_t asked = bytes.find(grow);
    ASSERT_NE(asked, std::string::npos) << "asked to grow";
    EXPECT_EQ(bytes.find(grow, asked + 1), std::string::npos) << "asked once";
    const size_t putBack = bytes.find(back);
    ASSERT_NE(putBack, std::string::npos) << "its size put back";
    EXPECT_GT(putBack, asked);
    EXPECT_EQ(bytes.find(back, putBack + 1), std::string::npos) << "put back once";
}

TEST_F(KoraToolRun, SmallTerminalGetsAMessageUntilResized) {
    WriteConfiguredConfig();
    Start();
    WaitForMainBar();
    // Broken at blanks only: every number stays whole on its line.
    struct Size {
        int cols, rows;
        std::vector<std::string> lines;
    } sizes[] = {
        {60, 20, {"Please make the terminal at least 80 x 25 (it is now 60 x", "20)"}},
        {40, 10, {"Please make the terminal at least 80 x", "25 (it is now 40 x 10)"}},
    };
    for (const Size& size : sizes) {
        ResizeTmux(tmux, size.cols, size.rows);
        ASSERT_TRUE(WaitForText(tmux, size.lines.back())) << ScreenDump(tmux);
        std::vector<std::string> screen = CaptureScreen(tmux);
        EXPECT_EQ(screen[0], size.lines[0]) << ScreenDump(tmux);
        EXPECT_EQ(screen[1], size.lines[1]) << ScreenDump(tmux);
    }
    ResizeTmux(tmux, 80, 25);
    WaitForMainBar();
    SendKeys(tmux, "q", true);
    EXPECT_EQ(WaitForExit(tmux), 0);
}

} // namespace
