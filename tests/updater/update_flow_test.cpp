// The updater from its first question to its end, on real directories mapped as drives.
#include "tests/updater/updater_fixture.h"

#include "platform/dos_error.h"

#include <filesystem>

namespace {

using UpdateFlow = UpdaterTest;

const std::string Down = Ext(ScanDown), Up = Ext(ScanUp), F3 = Ext(ScanF3);

// The service-code entries as AppendBuiltInCodes leaves them after a 272-byte record.
constexpr size_t FileWithCodes = 1288;

TEST_F(UpdateFlow, EnterAtPathUpdatesCKora) {
    const std::string record = ConfigBytes();
    Run(Enter + Enter + "x");

    EXPECT_EQ(ProductPath, "c:\\kora");
    EXPECT_EQ(std::filesystem::current_path(), product);
    EXPECT_EQ(ProductFile("KORA.EXE"), newExe);
    EXPECT_EQ(ProductFile("KORATOOL.EXE"), newTool);
    EXPECT_EQ(ProductFile("KORA.DX"), oldDx) << "the practice's diagnosis list is kept";
    // Drive B and period M: no question was asked (the keys were all used by the three
    // screens above), and the record went back as it was.
    const std::string cfg = ConfigBytes();
    ASSERT_EQ(cfg.size(), FileWithCodes);
    EXPECT_EQ(cfg.substr(0, 272), record);
    EXPECT_EQ(cfg.substr(273, 4), std::string("\x03K99", 4));
    EXPECT_EQ(ProductNames(),
              (std::set<std::string>{"KORA.CFG", "KORA.DX", "KORA.EXE", "KORATOOL.EXE"}));
    EXPECT_TRUE(ScreenIsBlank());
}

TEST_F(UpdateFlow, TheScreensOfAPlainUpdate) {
    RunUntilWaiting("");
    EXPECT_EQ(Row(9).substr(18, 44).find("[ KORA  Update ]"), 14u);
    EXPECT_EQ(WindowLine(2), "         KORA will be updated.");
    EXPECT_EQ(ScreenAttr(11, 29), 0x70);
    EXPECT_EQ(ScreenAttr(11, 33), 0x07);
    EXPECT_EQ(WindowLine(4), "  If you know the drive and directory");
    EXPECT_EQ(WindowLine(5), "  for KORA, press Enter, otherwise ESC.");

    RestartSession();
    RunUntilWaiting(Enter);
    EXPECT_EQ(WindowLine(1), "  Is KORA in C:\\KORA on your hard drive?");
    EXPECT_EQ(WindowLine(3), "  If the directory has a different name,");
    EXPECT_EQ(WindowLine(5), "  press ENTER when you have finished.");
    EXPECT_EQ(WindowLine(7), "  Path:");
    EXPECT_EQ(ScreenAttr(16, 28), 0x70);
    EXPECT_EQ(ScreenAttr(16, 47), 0x70);
    EXPECT_EQ(ScreenAttr(16, 48), 0x07);
    EXPECT_EQ(CursorRow(), 16);
    EXPECT_EQ(CursorCol(), 28);

    RestartSession();
    RunUntilWaiting(Enter + Enter);
    EXPECT_EQ(WindowLine(2), "  Update has been successful.");
    EXPECT_EQ(WindowLine(4), "              press any key ...");
}

TEST_F(UpdateFlow, AnyOtherKeyAtTheFirstQuestionRingsThreeBells) {
    RunUntilWaiting("x");
    EXPECT_EQ(WindowLine(6), "  Must press either ENTER or ESC...");
    EXPECT_EQ(RecordedBeeps().size(), 3u);

    RestartSession();
    // The key after the warning is tested like any other: here another refusal.
    RunUntilWaiting("x" + Ext(ScanF1));
    EXPECT_EQ(WindowLine(6), "  Must press either ENTER or ESC...");
    EXPECT_EQ(RecordedBeeps().size(), 6u);

    RestartSession();
    Run("x" + Enter + Enter + "x");
    EXPECT_EQ(ProductFile("KORA.EXE"), newExe);
}

// Esc at the first question, or at either "try again" of the directory questions: nothing
// on disk changes, the current directory stays, and the window is closed.
TEST_F(UpdateFlow, EscBeforeTheProductIsFoundChangesNothing) {
    const std::string escapes[] = {
        Esc,
        Enter + "nowhere" + Enter + Esc,
        Enter + "nowhere" + Enter + "x" + "Q:" + Enter + Esc,
    };
    const std::string cfg = ConfigBytes();
    for (const std::string& keys : escapes) {
        RestartSession();
        Run(keys);
        EXPECT_EQ(LastKey, 27);
        EXPECT_EQ(std::filesystem::current_path(), startDir);
        EXPECT_EQ(ConfigBytes(), cfg);
        EXPECT_EQ(ProductFile("KORA.EXE"), oldExe);
        EXPECT_EQ(ProductFile("KORATOOL.EXE"), oldTool);
        EXPECT_TRUE(ScreenIsBlank()) << "the window is closed";
        EXPECT_FALSE(ConfigIsOpen());
    }
}

// A path that cannot be entered leads to the second form; a one-character answer is asked
// again; "C:" looks in C:\, where there is no KORA.CFG, which leads back to the first
// question; the right path then updates.
TEST_F(UpdateFlow, WrongDirectoriesLeadBackToTheQuestions) {
    RunUntilWaiting(Enter + "c:\\nowhere" + Enter);
    EXPECT_EQ(WindowLine(3), "  Path - drive and directory not found.");
    EXPECT_EQ(WindowLine(4).substr(2), std::string(37, '\xCD'));
    EXPECT_EQ(WindowLine(7), "    Try again, or press ESC to stop...");

    RestartSession();
    RunUntilWaiting(Enter + "c:\\nowhere" + Enter + "x");
    EXPECT_EQ(WindowLine(2), "  What drive and directory is KORA");
    EXPECT_EQ(WindowLine(3), "  installed in?");
    EXPECT_EQ(WindowLine(5), "  Drive and directory:");
    EXPECT_EQ(CursorCol(), 19 + 24);

    RestartSession();
    RunUntilWaiting(Enter + "c:\\nowhere" + Enter + "x" + "C" + Enter);
    EXPECT_EQ(WindowLine(2), "  What drive and directory is KORA") << "asked again, no message";
    EXPECT_EQ(WindowLine(5), "  Drive and directory:") << "the answer field is blank again";

    RestartSession();
    RunUntilWaiting(Enter + "c:\\nowhere" + Enter + "x" + "C" + Enter + "C:" + Enter);
    EXPECT_EQ(ProductPath, "C:\\");
    EXPECT_EQ(std::filesystem::current_path(), driveC.path);
    EXPECT_EQ(WindowLine(2), "  Not the right directory.  Try again or");
    EXPECT_EQ(WindowLine(6), "  start over.");
    EXPECT_EQ(WindowLine(7), "                       press any key...");

    RestartSession();
    RunUntilWaiting(Enter + "c:\\nowhere" + Enter + "x" + "C" + Enter + "C:" + Enter + "x");
    EXPECT_EQ(WindowLine(1), "  Is KORA in C:\\KORA on your hard drive?");

    RestartSession();
    Run(Enter + "c:\\nowhere" + Enter + "x" + "C" + Enter + "C:" + Enter + "x" + "C:\\KORA" +
        Enter + "x");
    EXPECT_EQ(std::filesystem::current_path(), product);
    EXPECT_EQ(ProductFile("KORA.EXE"), newExe);
}

TEST_F(UpdateFlow, SecondFormFailureAsksAgain) {
    RunUntilWaiting(Enter + "nowhere" + Enter + "x" + "C:\\NOWHERE" + Enter);
    EXPECT_EQ(ProductPath, "C:\\NOWHERE\\");
    EXPECT_EQ(WindowLine(2), "  Path and directory not found.");
    EXPECT_EQ(WindowLine(3), "  Try again, or ESC.  Any key...");

    RestartSession();
    Run(Enter + "nowhere" + Enter + "x" + "C:\\NOWHERE" + Enter + "x" + "c:/kora" + Enter + "x");
    EXPECT_EQ(std::filesystem::current_path(), product);
    EXPECT_EQ(ProductFile("KORATOOL.EXE"), newTool);
}

// A path that starts with '/' is a host path, in both forms; the second form ends it with
// the host's separator.
TEST_F(UpdateFlow, HostPathsAreTakenAsTheyAre) {
    const std::string host = product.string();
    ASSERT_LE(host.size(), 29u);
    Run(Enter + host + Enter + "x");
    EXPECT_EQ(ProductFile("KORA.EXE"), newExe);

    WriteProduct("KORA.EXE", oldExe);
    RestartSession();
    Run(Enter + "nowhere" + Enter + "x" + host + Enter + "x");
    EXPECT_EQ(ProductPath, host + "/");
    EXPECT_EQ(ProductFile("KORA.EXE"), newExe);
}

TEST_F(UpdateFlow, DirectoryWithoutConfigurationIsNotTheProduct) {
    std::filesystem::remove(product / "KORA.CFG");
    RunUntilWaiting(Enter + Enter);
    EXPECT_EQ(WindowLine(2), "  Not the right directory.  Try again or");
    EXPECT_EQ(ProductFile("KORA.EXE"), oldExe);
}

TEST_F(UpdateFlow, ShortConfigurationStopsTheProgram) {
    WriteProduct("KORA.CFG", std::string(100, '\0'));
    EXPECT_EXIT(
        {
            PushHeadlessKeys(Enter + Enter);
            RunUpdaterSession();
        },
        testing::ExitedWithCode(100), "Runtime error 100");
}

TEST_F(UpdateFlow, DriveQuestionStoresTheLetterAsTheWholeText) {
    struct Case {
        std::string stored, keys, expected;
    } cases[] = {
        {"", Enter, "A"},
        {"", Down + Enter, "B"},
        {"C01020304", Down + Down + Up + Enter, "B"},
    };
    for (const Case& c : cases) {
        ConfigRecord r = PlainRecord();
        r.DriveAndGrid.Set(c.stored);
        WriteConfig(r);
        RestartSession();
        Run(Enter + Enter + c.keys + "x");
        ConfigRecord saved = FileRecord();
        EXPECT_EQ(saved.DriveAndGrid.Str(), c.expected) << c.stored;
        EXPECT_EQ(saved.ServiceCodeAndPeriod.Str(), "A007M");
        EXPECT_EQ(std::memcmp(&saved.ColourScheme, &r.ColourScheme, 209 - 66), 0)
            << "nothing else of the record changes";
    }
}

TEST_F(UpdateFlow, TheDriveQuestionScreen) {
    ConfigRecord r = PlainRecord();
    r.DriveAndGrid.Set("");
    WriteConfig(r);
    RunUntilWaiting(Enter + Enter);
    EXPECT_EQ(Row(5), "    \xB3 A Drive  \xB3       Which Drive will you use to send");
    EXPECT_EQ(Row(6), "    \xB3 B Drive  \xB3       the submissions to OHIP, and make");
    EXPECT_EQ(Row(7).substr(22), " reconciliations?");
    EXPECT_EQ(ScreenAttr(5, 6), 0x70) << "the highlighted choice";
    EXPECT_EQ(ScreenAttr(6, 6), 0x0F);
    EXPECT_FALSE(ScreenShows("KORA  Update")) << "the updater window is off the screen";
}

TEST_F(UpdateFlow, DefaultsFormAsksOnlyForTheBillingPeriod) {
    struct Case {
        std::string stored, keys, expected;
        size_t beeps;
    } cases[] = {
        {"A007", "m", "A007M", 0},
        {"A007", "C", "A007C", 0},
        {"A007", "x" + std::string("M"), "A007M", 1},
        {"A007", Up + "c", "A007C", 0},
        {"A007", Esc, "A007", 0},
        {"A007", F3, "A007", 0},
        {"A007", Enter, "A007", 0},
        // The code of fewer than four characters: the period still goes to character 5.
        {"", "M", "A   M", 0},
    };
    for (const Case& c : cases) {
        ConfigRecord r = PlainRecord();
        r.ServiceCodeAndPeriod.Set(c.stored);
        WriteConfig(r);
        RestartSession();
        Run(Enter + Enter + c.keys + "x");
        ConfigRecord saved = FileRecord();
        EXPECT_EQ(saved.ServiceCodeAndPeriod.Str(), c.expected) << c.stored << " " << c.keys;
        EXPECT_EQ(saved.ServiceCount.Str(), "1");
        EXPECT_EQ(saved.DiagnosisCode.Str(), "250");
        EXPECT_EQ(saved.DriveAndGrid.Str(), "B");
        EXPECT_EQ(RecordedBeeps().size(), c.beeps) << c.keys;
    }
}

TEST_F(UpdateFlow, TheDefaultsFormScreen) {
    ConfigRecord r = PlainRecord();
    r.ServiceCodeAndPeriod.Set("A007");
    WriteConfig(r);
    RunUntilWaiting(Enter + Enter);
    EXPECT_NE(Row(5).find("[ Updating Defaults ]"), std::string::npos);
    EXPECT_NE(Row(7).find("Enter the defaults"), std::string::npos);
    EXPECT_EQ(Row(10).substr(25, 19), "Service Code: A007A");
    EXPECT_EQ(Row(12).substr(19, 21), "Number of Services: 1");
    EXPECT_EQ(Row(14).substr(28, 14), "Diagnosis: 250");
    EXPECT_EQ(Row(17).substr(21, 39), "Are you billing on a Calendar month, or");
    EXPECT_EQ(Row(20).substr(23, 17), "Billing Period:  ");
    EXPECT_EQ(ScreenAttr(10, 40), 0x70);
    EXPECT_EQ(CursorRow(), 20);
    EXPECT_EQ(CursorCol(), 40);
}

TEST_F(UpdateFlow, BothQuestionsInTurn) {
    ConfigRecord r = PlainRecord();
    r.DriveAndGrid.Set("");
    r.ServiceCodeAndPeriod.Set("A007");
    WriteConfig(r);
    Run(Enter + Enter + Down + Enter + "m" + "x");
    EXPECT_EQ(FileRecord().DriveAndGrid.Str(), "B");
    EXPECT_EQ(FileRecord().ServiceCodeAndPeriod.Str(), "A007M");
    EXPECT_EQ(ProductFile("KORA.EXE"), newExe);
}

TEST_F(UpdateFlow, ServiceCodesAreAddedOnce) {
    Run(Enter + Enter + "x");
    const std::string first = ConfigBytes();
    ASSERT_EQ(first.size(), FileWithCodes);
    EXPECT_EQ(first.substr(1281, 7), std::string("\x04"
                                                 "A007\0\x03",
                                                 7));

    RestartSession();
    Run(Enter + Enter + "x");
    EXPECT_EQ(ConfigBytes(), first);
}

TEST_F(UpdateFlow, OldProgramLosesItsPatientIndex) {
    struct Case {
        size_t installedSize;
        bool indexKept;
    } cases[] = {{82383, false}, {82384, true}, {0, true}};
    for (const Case& c : cases) {
        std::filesystem::remove(product / "KORA.EXE");
        if (c.installedSize) WriteProduct("KORA.EXE", std::string(c.installedSize, 'o'));
        WriteProduct("PATIENT.IX", "index");
        WriteProduct("PATIENT.DAT", "data");
        RestartSession();
        Run(Enter + Enter + "x");
        EXPECT_EQ(std::filesystem::exists(product / "PATIENT.IX"), c.indexKept) << c.installedSize;
        EXPECT_TRUE(std::filesystem::exists(product / "PATIENT.DAT"));
        EXPECT_EQ(ProductFile("KORA.EXE"), newExe);
    }
}

// The product directory itself, reached as the release (the updater started there) is
// refused with a message, and the questions start again; Esc then leaves it untouched.
TEST_F(UpdateFlow, TheReleaseDirectoryIsRefusedAsTheProduct) {
    std::string note;
    ASSERT_EQ(FindRelease("", (product / ".." / "KORA").c_str(), note), 0) << note;
    const std::string cfg = ConfigBytes();
    PushHeadlessKeys(Enter + Enter);
    bool waiting = false;
    try {
        RunUpdaterSession();
    } catch (const HeadlessKeysExhausted&) {
        waiting = true;
    }
    ASSERT_TRUE(waiting);
    EXPECT_EQ(WindowLine(2), "  That is the release directory itself,");
    EXPECT_EQ(WindowLine(6), "  koraupdate.  Try again or press ESC.");
    EXPECT_EQ(WindowLine(7), "                       press any key...");
    EXPECT_FALSE(ConfigIsOpen());

    RestartSession();
    ASSERT_EQ(FindRelease("", product.c_str(), note), 0) << note;
    Run(Enter + Enter + "x" + "c:\\kora" + Enter + Esc);
    EXPECT_EQ(LastKey, 27);
    EXPECT_EQ(ConfigBytes(), cfg);
    EXPECT_EQ(ProductFile("KORA.EXE"), oldExe);
    EXPECT_EQ(ProductNames(),
              (std::set<std::string>{"KORA.CFG", "KORA.DX", "KORA.EXE", "KORATOOL.EXE"}));
}

// A release without KORA.DX serves a product that has its own; for one that has none the
// update stops once the product is known, before the index, the record or the service
// codes are touched.
TEST_F(UpdateFlow, AReleaseWithoutTheDiagnosisListStopsBeforeAnyChangeWhereOneIsNeeded) {
    std::filesystem::remove(driveA.path / "KORA.DX");
    RestartSession();
    Run(Enter + Enter + "x");
    EXPECT_EQ(ProductFile("KORA.DX"), oldDx);
    EXPECT_EQ(ProductFile("KORA.EXE"), newExe);

    std::filesystem::remove(product / "KORA.DX");
    WriteProduct("KORA.EXE", std::string(1000, 'o')); // an old release: the index would go
    WriteProduct("PATIENT.IX", "index");
    ConfigRecord r = PlainRecord();
    r.DriveAndGrid.Set("");
    r.ServiceCodeAndPeriod.Set("A007");
    WriteConfig(r);
    const std::string cfg = ConfigBytes();
    RestartSession();
    PushHeadlessKeys(Enter + Enter);
    EXPECT_EXIT(RunUpdaterSession(), testing::ExitedWithCode(DosFileNotFound),
                "^KORA.DX is not in .*, and c:.kora has none: a first installation needs the"
                " release's diagnosis list. Nothing has been changed. .*\nRuntime error 2\n$");
    EXPECT_EQ(ConfigBytes(), cfg);
    EXPECT_EQ(ProductFile("PATIENT.IX"), "index");
    EXPECT_EQ(ProductNames(),
              (std::set<std::string>{"KORA.CFG", "KORA.EXE", "KORATOOL.EXE", "PATIENT.IX"}));
}

TEST_F(UpdateFlow, FullDiskAtTheFirstWriteKeepsTheInstalledFiles) {
    // The plain update of the end-to-end test: the service codes are there already.
    Run(Enter + Enter + "x");
    WriteProduct("KORA.EXE", oldExe);
    WriteProduct("KORATOOL.EXE", oldTool);
    const std::string cfg = ConfigBytes();

    RestartSession();
    SetFileFault(FirstKoraExeWriteCall, DosDiskFull);
    RunUntilWaiting(Enter + Enter);
    EXPECT_TRUE(FileFaultFired());
    EXPECT_EQ(WindowLine(2), "  The disk is full: KORA.EXE")
        << "FirstKoraExeWriteCall no longer reaches the first write of KORA.EXE";
    EXPECT_EQ(WindowLine(3), "  was not copied.  The program files that");
    EXPECT_EQ(WindowLine(4), "  were not copied are left as they were.");
    EXPECT_EQ(WindowLine(6), "              press any key ...");
    EXPECT_FALSE(ScreenShows("successful"));
    EXPECT_EQ(ProductFile("KORA.EXE"), oldExe);
    EXPECT_EQ(ProductFile("KORATOOL.EXE"), oldTool);
    EXPECT_EQ(ConfigBytes(), cfg);
    // Waiting at its last screen, the updater still holds the practice.
    EXPECT_EQ(ProductNames(), (std::set<std::string>{"KORA.CFG", "KORA.DX", "KORA.EXE", "KORA.LCK",
                                                     "KORATOOL.EXE"}));
}

} // namespace
