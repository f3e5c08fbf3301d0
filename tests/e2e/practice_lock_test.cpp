// One program at a time per practice, end to end: a real koratool holds C:\KORA in one
// terminal while a second koratool, koraupdate and koratool --check start in others; the
// holder goes on untouched; killed, it blocks nobody; a normal exit removes its lock file.
#include "tests/e2e/tmux_driver.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct PracticeInUse : ::testing::Test {
    TempDir driveC{false};
    TempDir release{false}; // what koraupdate would install
    fs::path product = driveC.path / "KORA";
    TmuxSession holder, second;

    void SetUp() override {
        fs::create_directory(product);
        for (const char* name : {"KORA.EXE", "KORA.DX", "KORATOOL.EXE"})
            WriteBytes(release / name, "new");
        // Not configured: the holder waits at the first-run set-up's welcome.
        WriteBytes((product / "KORA.CFG").string(), std::string(272, '\0'));
    }
    void TearDown() override {
        StopTmux(holder);
        StopTmux(second);
    }
    std::string Env() const { return "KORA_DRIVE_C=" + driveC.path.string() + " "; }
    void StartKoratool(TmuxSession& s, const std::string& args = "") {
        StartTmux(s, product.string(), Env() + BuildDir() + "/tool/koratool" + args);
    }
    void Wait(TmuxSession& s, const std::string& text, bool history = false) {
        ASSERT_TRUE(WaitForText(s, text, 30000, history)) << "waiting for: " << text << "\n"
                                                          << ScreenDump(s);
    }
    std::string LockRecord() const { return ReadBytes((product / "KORA.LCK").string()); }
    // The line a start prints when the holder has the practice.
    std::string InUseLine(pid_t pid) const {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        return "KORA is in use in C:\\KORA by koratool, process " + std::to_string(pid) + " on " +
               host + ".";
    }
};

TEST_F(PracticeInUse, EveryOtherStartIsToldAndTheHolderGoesOn) {
    StartKoratool(holder);
    Wait(holder, "Any key to continue to configuration");
    const std::string record = LockRecord();
    ASSERT_EQ(record.rfind("koratool ", 0), 0u) << record;
    const pid_t pid = pid_t(std::stol(record.substr(9)));
    const std::string inUse = InUseLine(pid);

    // A second koratool: the line on the terminal it was started in, status 1.
    StartKoratool(second);
    Wait(second, inUse, true);
    EXPECT_EQ(WaitForExit(second), 1);
    StopTmux(second);

    // koraupdate, once it has found the product directory.
    StartTmux(second, driveC.path.string(),
              Env() + BuildDir() + "/updater/koraupdate " + release.path.string());
    Wait(second, "for KORA, press Enter, otherwise ESC.");
    SendKeys(second, "Enter");
    Wait(second, "Path:");
    SendKeys(second, "Enter"); // c:\kora
    Wait(second, inUse, true);
    EXPECT_EQ(WaitForExit(second), 1);
    StopTmux(second);

    // The check says so at the end of its summary (a line wider than the terminal).
    StartKoratool(second, " --check");
    Wait(second, "1 file checked: 0 sound, 1 damaged\n" + inUse, true);
    EXPECT_EQ(WaitForExit(second), 1);
    StopTmux(second);

    // The holder was not touched: its lock file is as it was, and it goes on.
    EXPECT_EQ(LockRecord(), record);
    EXPECT_EQ(std::string(272, '\0'), ReadBytes((product / "KORA.CFG").string()));
    SendKeys(holder, "x", true);
    Wait(holder, "OUTPUT WINDOW");

    // Killed, it leaves its file but blocks no start.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_EQ(WaitForExit(holder), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(product / "KORA.LCK"));
    StartKoratool(second);
    Wait(second, "Any key to continue to configuration");
    EXPECT_NE(LockRecord(), record);
    // Ended from outside, the exit procedures run: the lock file goes with it.
    SignalProgram(second, "koratool", SIGTERM);
    EXPECT_EQ(WaitForExit(second), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(product / "KORA.LCK"));
}

// A normal exit removes the lock file, so the directory holds what it held before: after
// the main menu's Quit, and after Esc at the first screen of a first run in an empty one.
TEST_F(PracticeInUse, ANormalExitLeavesNoLockFile) {
    auto names = [this] {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(product)) found.push_back(e.path().filename());
        return found;
    };
    std::string cfg(272, '\0');
    cfg[0] = 1;  // Configured
    cfg[66] = 1; // fixed colours
    WriteBytes((product / "KORA.CFG").string(), cfg);
    StartKoratool(holder);
    Wait(holder, "Hardware   Practice   Maintenance   Quit");
    EXPECT_TRUE(fs::exists(product / "KORA.LCK"));
    SendKeys(holder, "q", true);
    EXPECT_EQ(WaitForExit(holder), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"KORA.CFG"});
    StopTmux(holder);

    fs::remove(product / "KORA.CFG");
    StartKoratool(holder);
    Wait(holder, "Esc leaves without setting anything up.");
    EXPECT_EQ(names(), std::vector<std::string>{"KORA.LCK"});
    SendKeys(holder, "Escape");
    EXPECT_EQ(WaitForExit(holder), 0);
    EXPECT_TRUE(fs::is_empty(product));
}

} // namespace
