// The updater end to end: the real binary in tmux, started from a diskette folder that
// holds a release, updating a product directory C:\KORA.
#include "tests/e2e/tmux_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/update_fault_point.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

struct KoraUpdateRun : ::testing::Test {
    TempDir diskette{false}; // holds the updater and the release
    TempDir driveC{false};
    TempDir start{false}; // where the updater is started from
    fs::path product;
    TmuxSession tmux;

    const std::string newExe = std::string(90000, 'N');
    const std::string newDx = "NEW DIAGNOSES\r\n";
    const std::string newTool = std::string(70000, 'T');
    const std::string oldExe = std::string(85000, 'o');
    const std::string oldDx = "OWN DIAGNOSES\r\n";
    const std::string oldTool = std::string(60000, 't');

    void SetUp() override {
        fs::copy_file(BuildDir() + "/updater/koraupdate", diskette.path / "koraupdate");
        WriteBytes(diskette / "KORA.EXE", newExe);
        WriteBytes(diskette / "KORA.DX", newDx);
        WriteBytes(diskette / "KORATOOL.EXE", newTool);
        product = driveC.path / "KORA";
        fs::create_directory(product);
        Install("KORA.EXE", oldExe);
        Install("KORA.DX", oldDx);
        Install("KORATOOL.EXE", oldTool);
        WriteConfig("B", "A007M");
    }
    void TearDown() override { StopTmux(tmux); }

    void Install(const std::string& name, const std::string& bytes) {
        WriteBytes((product / name).string(), bytes);
    }
    std::string Installed(const std::string& name) const {
        return ReadBytes((product / name).string());
    }
    // A configured record with the drive and the code-and-period texts, and after it the
    // service-code entries when codes is true.
    void WriteConfig(const std::string& drive, const std::string& codeAndPeriod,
                     bool codes = false) {
        std::string cfg(272, '\0');
        cfg[0] = 1;  // Configured
        cfg[66] = 1; // fixed colours
        cfg[1] = char(drive.size());
        cfg.replace(2, drive.size(), drive);
        cfg[260] = char(codeAndPeriod.size());
        cfg.replace(261, codeAndPeriod.size(), codeAndPeriod);
        cfg[266] = 1;
        cfg[267] = '1';
        if (codes) cfg += std::string(1288 - 272, '\x01');
        Install("KORA.CFG", cfg);
    }

    // Runs the command (a program and its arguments) in dir with C:\KORA's drive mapped,
    // recording the terminal modes before and after it in the start folder.
    void Launch(const std::string& dir, const std::string& command) {
        const std::string modes = start.path.string();
        StartTmux(tmux, dir,
                  "sh -c 'stty -g > " + modes +
                      "/stty.before; KORA_DRIVE_C=" + driveC.path.string() + " " + command +
                      "; status=$?; stty -g > " + modes + "/stty.after; exit $status'");
    }
    // Runs the updater from the diskette folder, mapped as drive A: unless mapA is false,
    // and waits for its first question.
    void Start(const std::string& env = "", bool mapA = true) {
        Launch(start.path.string(),
               env + " " + (mapA ? "KORA_DRIVE_A=" + diskette.path.string() + " " : "") +
                   (diskette.path / "koraupdate").string());
        FirstQuestion();
    }
    void FirstQuestion() {
        ASSERT_TRUE(WaitForText(tmux, "for KORA, press Enter, otherwise ESC.")) << ScreenDump(tmux);
    }
    // Every file of the product directory with its bytes.
    std::map<std::string, std::string> ProductFiles() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(product))
            files[e.path().filename().string()] = ReadBytes(e.path().string());
        return files;
    }
    void Wait(const std::string& text) {
        ASSERT_TRUE(WaitForText(tmux, text)) << "waiting for: " << text << "\n" << ScreenDump(tmux);
    }
    // Answers the first question with a path that does not exist, so that the updater
    // asks for the drive and directory KORA is in.
    void ReachTheDirectoryQuestion() {
        SendKeys(tmux, "Enter");
        Wait("Path:");
        SendKeys(tmux, "c:\\nowhere", true);
        SendKeys(tmux, "Enter");
        Wait("Path - drive and directory not found.");
        SendKeys(tmux, "x", true);
        Wait("What drive and directory is KORA");
    }
    void ExpectTerminalRestored() {
        std::string before = ReadBytes(start / "stty.before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(before, ReadBytes(start / "stty.after"));
    }
    void ExpectNothingChanged(const std::string& cfg) {
        EXPECT_EQ(Installed("KORA.CFG"), cfg);
        EXPECT_EQ(Installed("KORA.EXE"), oldExe);
        EXPECT_EQ(Installed("KORA.DX"), oldDx);
        EXPECT_EQ(Installed("KORATOOL.EXE"), oldTool);
    }
    // Enter at the first question and at "Path: ", which takes c:\kora.
    void AcceptTheDefaultPath() {
        SendKeys(tmux, "Enter");
        Wait("Path:");
        SendKeys(tmux, "Enter");
    }
};

TEST_F(KoraUpdateRun, EnterAtPathUpdatesCKora) {
    const std::string cfg = Installed("KORA.CFG");
    Install("PATIENT.IX", "index");
    Start();
    std::vector<std::string> screen = CaptureScreen(tmux);
    EXPECT_EQ(screen[8], std::string(18, ' ') + "╒═════════════[ KORA  Update ]═════════════╕")
        << ScreenDump(tmux);
    EXPECT_EQ(screen[10], std::string(18, ' ') + "│         KORA will be updated.            │");
    SendKeys(tmux, "Enter");
    Wait("Is KORA in C:\\KORA on your hard drive?");
    SendKeys(tmux, "Enter");
    Wait("Update has been successful.");
    EXPECT_TRUE(WaitForText(tmux, "press any key ..."));
    SendKeys(tmux, "x", true);
    EXPECT_EQ(WaitForExit(tmux), 0);
    ExpectTerminalRestored();

    EXPECT_EQ(Installed("KORA.EXE"), newExe);
    EXPECT_EQ(Installed("KORATOOL.EXE"), newTool);
    EXPECT_EQ(Installed("KORA.DX"), oldDx);
    EXPECT_TRUE(fs::exists(product / "PATIENT.IX")) << "an installed KORA.EXE of 85000 bytes";
    // B and M: neither question was asked; the record is as it was, the entries added.
    std::string after = Installed("KORA.CFG");
    ASSERT_EQ(after.size(), 1288u);
    EXPECT_EQ(after.substr(0, 272), cfg);
    EXPECT_EQ(after.substr(1281, 5), "\x04"
                                     "A007");

    // A second update adds no entries.
    StopTmux(tmux);
    Start();
    AcceptTheDefaultPath();
    Wait("Update has been successful.");
    SendKeys(tmux, "Enter");
    EXPECT_EQ(WaitForExit(tmux), 0);
    EXPECT_EQ(Installed("KORA.CFG"), after);
}

// A terminal without an alternate screen (the Linux console) is left clean after the
// last window: the cursor at the top left, where the shell's next output (a mark) goes.
TEST_F(KoraUpdateRun, TheEndLeavesACleanScreenWithoutAnAlternateScreen) {
    StartTmux(tmux, start.path.string(),
              "sh -c 'TERM=linux KORA_DRIVE_C=" + driveC.path.string() + " KORA_DRIVE_A=" +
                  diskette.path.string() + " " + (diskette.path / "koraupdate").string() +
                  "; status=$?; printf mark; read wait; exit $status'");
    Wait("for KORA, press Enter, otherwise ESC.");
    AcceptTheDefaultPath();
    Wait("Update has been successful.");
    SendKeys(tmux, "x", true);
    ExpectCleanScreenAfterExit(tmux);
}

TEST_F(KoraUpdateRun, EscAtTheFirstQuestionChangesNothing) {
    const std::string cfg = Installed("KORA.CFG");
    Start();
    SendKeys(tmux, "Escape");
    EXPECT_EQ(WaitForExit(tmux), 0);
    ExpectTerminalRestored();
    ExpectNothingChanged(cfg);
}

// Ctrl-C at a key wait ends the updater as an interrupt; at the directory question
// nothing has changed yet.
TEST_F(KoraUpdateRun, CtrlCEndsTheUpdateAsAnInterrupt) {
    const std::string cfg = Installed("KORA.CFG");
    Start();
    SendKeys(tmux, "Enter");
    Wait("Path:");
    SendKeys(tmux, "c:\\", true);
    SendKeys(tmux, "C-c");
    EXPECT_EQ(WaitForExit(tmux), 130);
    ExpectTerminalRestored();
    ExpectNothingChanged(cfg);
}

TEST_F(KoraUpdateRun, WrongDirectoriesAskAgainAndEscChangesNothing) {
    const std::string cfg = Installed("KORA.CFG");
    Start();
    ReachTheDirectoryQuestion();
    SendKeys(tmux, "C", true);
    Wait("Drive and directory: C");
    SendKeys(tmux, "Enter");
    // A one-character answer is asked again on the same screen, without a message.
    ASSERT_TRUE(WaitForText(tmux, "Drive and directory:                   ")) << ScreenDump(tmux);
    EXPECT_TRUE(WaitForText(tmux, "What drive and directory is KORA"));
    SendKeys(tmux, "C:", true);
    SendKeys(tmux, "Enter");
    // C:\ holds no KORA.CFG.
    Wait("Not the right directory.  Try again or");
    SendKeys(tmux, "x", true);
    Wait("Is KORA in C:\\KORA on your hard drive?");
    SendKeys(tmux, "c:\\nowhere", true);
    SendKeys(tmux, "Enter");
    Wait("Path - drive and directory not found.");
    SendKeys(tmux, "Escape");
    EXPECT_EQ(WaitForExit(tmux), 0);
    ExpectTerminalRestored();
    ExpectNothingChanged(cfg);
}

// A long answer at "Drive and directory: " scrolls within the window: the right frame
// stays, nothing is drawn beside it, and the next screen has no tail of the answer.
TEST_F(KoraUpdateRun, ALongAnswerStaysInsideTheWindow) {
    const std::string cfg = Installed("KORA.CFG");
    Start();
    ReachTheDirectoryQuestion();
    const std::string answer = "c:\\abcdefghijklmnopqrstuvwxyz1"; // 30 characters
    SendKeys(tmux, answer, true);
    Wait("wxyz1 │");
    // Every row of the window ends at its frame, 18 + 44 columns from the left.
    auto expectInside = [&] {
        for (const std::string& row : CaptureScreen(tmux)) {
            if (row.find("│") == std::string::npos) continue;
            EXPECT_EQ(row.substr(row.size() - 3), "│") << ScreenDump(tmux);
            EXPECT_EQ(row.find("xyz1"), row.npos) << ScreenDump(tmux); // no tail of the answer
        }
    };
    for (const std::string& row : CaptureScreen(tmux)) {
        if (row.find("Drive and directory:") == std::string::npos) continue;
        EXPECT_EQ(row.substr(row.size() - 3), "│") << ScreenDump(tmux);
    }
    SendKeys(tmux, "Enter");
    Wait("Path and directory not found.");
    expectInside();
    SendKeys(tmux, "Escape");
    EXPECT_EQ(WaitForExit(tmux), 0);
    ExpectNothingChanged(cfg);
}

TEST_F(KoraUpdateRun, MissingSettingsAreAskedAndStored) {
    WriteConfig("", "A007");
    Start();
    AcceptTheDefaultPath();
    Wait("Which Drive will you use to send");
    EXPECT_TRUE(WaitForText(tmux, "│ B Drive  │"));
    SendKeys(tmux, "Down");
    SendKeys(tmux, "Enter");
    Wait("[ Updating Defaults ]");
    EXPECT_TRUE(WaitForText(tmux, "Service Code: A007A"));
    SendKeys(tmux, "m", true);
    Wait("Update has been successful.");
    SendKeys(tmux, "Enter");
    EXPECT_EQ(WaitForExit(tmux), 0);
    std::string cfg = Installed("KORA.CFG");
    ASSERT_EQ(cfg.size(), 1288u);
    EXPECT_EQ(cfg.substr(1, 2), "\x01"
                                "B");
    EXPECT_EQ(cfg.substr(260, 6), "\x05"
                                  "A007M");
    EXPECT_EQ(Installed("KORA.EXE"), newExe);
}

// Started from a folder that no drive maps: that folder is drive A: for the run.
TEST_F(KoraUpdateRun, OldProgramLosesItsPatientIndex) {
    for (size_t size : {size_t(82383), size_t(82384)}) {
        Install("KORA.EXE", std::string(size, 'o'));
        Install("PATIENT.IX", "index");
        Start("", false);
        AcceptTheDefaultPath();
        Wait("Update has been successful.");
        SendKeys(tmux, "Enter");
        EXPECT_EQ(WaitForExit(tmux), 0);
        StopTmux(tmux);
        EXPECT_EQ(fs::exists(product / "PATIENT.IX"), size == 82384) << size;
        EXPECT_EQ(Installed("KORA.EXE"), newExe);
    }
}

TEST_F(KoraUpdateRun, FullDiskKeepsTheInstalledFilesAndSaysSo) {
    WriteConfig("B", "A007M", true);
    Start("KORA_TEST_FAULT=fail:" + std::to_string(ReleaseSearchCalls + FirstKoraExeWriteCall) +
          ":39");
    AcceptTheDefaultPath();
    Wait("The disk is full: KORA.EXE");
    EXPECT_TRUE(WaitForText(tmux, "were not copied are left as they were."));
    EXPECT_FALSE(WaitForText(tmux, "successful", 200));
    SendKeys(tmux, "Enter");
    EXPECT_EQ(WaitForExit(tmux), 0);
    ExpectTerminalRestored();
    EXPECT_EQ(Installed("KORA.EXE"), oldExe);
    EXPECT_EQ(Installed("KORATOOL.EXE"), oldTool);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(product)) files++;
    EXPECT_EQ(files, 4u) << "no temporary copy is left behind";
}

// Started from a release that lacks a file, the updater says so and where to start it
// before it asks anything: KORA.EXE missing, or KORATOOL.EXE a directory of that name.
TEST_F(KoraUpdateRun, StartedWhereNoReleaseIsSaysWhereToStartIt) {
    const auto files = ProductFiles();
    fs::remove(diskette.path / "KORA.EXE");
    Launch(start.path.string(), "KORA_DRIVE_A=" + diskette.path.string() + " " +
                                    (diskette.path / "koraupdate").string());
    EXPECT_EQ(WaitForExit(tmux), 2);
    EXPECT_TRUE(WaitForText(tmux, "KORA.EXE is not in " + diskette.path.string(), 5000, true))
        << ScreenDump(tmux);
    EXPECT_TRUE(WaitForText(tmux, "Runtime error 2", 5000, true)) << ScreenDump(tmux);
    EXPECT_FALSE(WaitForText(tmux, "KORA will be updated", 200, true));
    ExpectTerminalRestored();
    StopTmux(tmux);

    WriteBytes(diskette / "KORA.EXE", newExe);
    fs::remove(diskette.path / "KORATOOL.EXE");
    fs::create_directory(diskette.path / "KORATOOL.EXE");
    Launch(start.path.string(), "KORA_DRIVE_A=" + diskette.path.string() + " " +
                                    (diskette.path / "koraupdate").string());
    // A directory of the name is there, and is named as what it is: DOS's access denied.
    EXPECT_EQ(WaitForExit(tmux), 5);
    EXPECT_TRUE(WaitForText(
        tmux, "KORATOOL.EXE in " + diskette.path.string() + " cannot be read: a directory.", 5000,
        true))
        << ScreenDump(tmux);
    EXPECT_EQ(ProductFiles(), files);
}

// The updater as the package installs it: in the bin directory of a prefix that no drive
// holds, so that the release is the directory it is started in, or the one named.
struct InstalledKoraUpdate : KoraUpdateRun {
    static inline TempDir* prefix = nullptr;
    static void SetUpTestSuite() {
        prefix = new TempDir(false);
        const std::string install =
            "cmake --install " + BuildDir() + " --prefix " + prefix->path.string() + " >/dev/null";
        ASSERT_EQ(std::system(install.c_str()), 0) << install;
    }
    static void TearDownTestSuite() {
        delete prefix;
        prefix = nullptr;
    }
    static std::string Installed() { return (prefix->path / "bin" / "koraupdate").string(); }
    void Update() {
        FirstQuestion();
        AcceptTheDefaultPath();
        Wait("Update has been successful.");
        SendKeys(tmux, "x", true);
        EXPECT_EQ(WaitForExit(tmux), 0);
        ExpectTerminalRestored();
        EXPECT_EQ(KoraUpdateRun::Installed("KORA.EXE"), newExe);
        EXPECT_EQ(KoraUpdateRun::Installed("KORATOOL.EXE"), newTool);
        EXPECT_EQ(KoraUpdateRun::Installed("KORA.DX"), oldDx);
    }
};

TEST_F(InstalledKoraUpdate, UpdatesFromTheDirectoryItIsStartedIn) {
    Launch(diskette.path.string(), Installed());
    Update();
}

TEST_F(InstalledKoraUpdate, UpdatesFromTheDirectoryNamed) {
    Launch(start.path.string(), Installed() + " " + diskette.path.string());
    Update();
}

// An incomplete release changes nothing in the product directory: one without
// KORATOOL.EXE stops before the first question; one without KORA.DX, for a product that
// has none, once the product is known. The record needs both questions and the installed
// KORA.EXE is old, so that any step taken would show.
TEST_F(InstalledKoraUpdate, AnIncompleteReleaseChangesNothing) {
    fs::remove(product / "KORA.DX");
    Install("KORA.EXE", std::string(1000, 'o'));
    Install("PATIENT.IX", "index");
    WriteConfig("", "A007");
    const auto files = ProductFiles();

    fs::remove(diskette.path / "KORATOOL.EXE");
    Launch(diskette.path.string(), Installed());
    EXPECT_EQ(WaitForExit(tmux), 2);
    EXPECT_TRUE(WaitForText(tmux, "KORATOOL.EXE is not in " + diskette.path.string(), 5000, true))
        << ScreenDump(tmux);
    ExpectTerminalRestored();
    EXPECT_EQ(ProductFiles(), files);
    StopTmux(tmux);

    WriteBytes(diskette / "KORATOOL.EXE", newTool);
    fs::remove(diskette.path / "KORA.DX");
    Launch(start.path.string(), Installed() + " " + diskette.path.string());
    FirstQuestion();
    AcceptTheDefaultPath();
    EXPECT_EQ(WaitForExit(tmux), 2);
    EXPECT_TRUE(WaitForText(tmux, "Nothing has been changed.", 5000, true)) << ScreenDump(tmux);
    ExpectTerminalRestored();
    EXPECT_EQ(ProductFiles(), files);
}

// Started in the product directory, which holds an installed release, the updater takes
// it for the release and refuses it as the product; named, it is refused alike.
TEST_F(InstalledKoraUpdate, TheProductDirectoryIsRefusedAsTheRelease) {
    const auto files = ProductFiles();
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "started there");
        Launch(named ? start.path.string() : product.string(),
               Installed() + (named ? " " + product.string() : ""));
        FirstQuestion();
        AcceptTheDefaultPath();
        Wait("That is the release directory itself,");
        SendKeys(tmux, "Escape");
        EXPECT_EQ(WaitForExit(tmux), 0);
        ExpectTerminalRestored();
        EXPECT_EQ(ProductFiles(), files);
        StopTmux(tmux);
    }
}

} // namespace
