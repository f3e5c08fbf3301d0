// The settings saves and the first run of KORATOOL interrupted at every file call by a
// stop, a SIGTERM, a failing call or a power cut. KORA.CFG is rewritten in place, record 0 in one
// write, so what an interruption may leave is the record of any save before it, never a part of
// one: the file keeps its size and its service codes, the next start reads it, and the user who
// gives the same answers again gets exactly the file of one uninterrupted session.
#include "tests/support/crash_sweep.h"
#include "tests/tool/settings_fixture.h"
#include "tool/koratool.h"

#include <set>

namespace {

constexpr char DistrictLetters[] = "GJPEFDRUN";

// The pick-list keys that move from the item the list opens on to item want of count.
std::string PickKeys(int opensOn, int want, int count) {
    return Times((want - opensOn + count) % count, Down) + Enter;
}

// A session of the user who sets the practice opted out, in Ottawa, seen at the office
// only, the defaults as they stand, the back-ups on drive B and the colours as they are.
// The keys follow what the screens open on, which is what the file holds: the same
// answers give the same file however often they are given.
std::string SettingsKeys(const ConfigRecord& r) {
    const std::string letters = DistrictLetters;
    const size_t district =
        r.DistrictLetter.Str().empty() ? std::string::npos : letters.find(r.DistrictLetter.Str());
    return "p" + std::string("p") + PickKeys(r.PaymentType.Str() == "2" ? 2 : 1, 2, 2) + "o" +
           PickKeys(district == std::string::npos ? 1 : int(district) + 1, 6, 9) + "l" + Enter +
           "d" + Esc + "q" + "h" + "d" + PickKeys(r.DriveAndGrid.At(1) == 'B' ? 2 : 1, 2, 2) + "c" +
           Up + Enter + "q" + "q";
}

class SettingsInterrupted : public SettingsScreenTest,
                            public testing::WithParamInterface<std::string> {
  protected:
    DirectoryImage before;

    void SetUp() override {
        SettingsScreenTest::SetUp();
        DosClock now;
        now.year = 2024;
        now.month = 5;
        now.day = 6;
        SetFixedClock(now);
        ConfigRecord r = ConfiguredRecord();
        r.DriveAndGrid.Set("A");
        r.PaymentType.Set("1");
        r.DistrictLetter.Set("J");
        r.Hospitals[0].Name.Set("General Hospital");
        r.Hospitals[0].OhipNumber.Set("1234");
        r.LocationCount = 1;
        r.ServiceCodeAndPeriod.Set("A007C");
        WriteBytes(dir / "KORA.CFG", RecordBytes(r));
        AppendBuiltInCodes();
        ResetServiceCodes();
        before = SnapshotOf(dir.path);
    }

    // KORATOOL from its start to the Quit of the main menu, with the user's answers.
    static void Session() {
        ResetWindows();
        ResetConfigFile();
        ResetDosFiles();
        InitWindows(0, true);
        RemoveStaleTemporaries(".");
        LoadConfig();
        PushHeadlessKeys(SettingsKeys(Config));
        OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
        try {
            RunMenuLoop();
        } catch (const HeadlessKeysExhausted&) {
        }
        CloseConfig();
    }
    // Whether the next start reads the file: in a child, since a start that cannot stops
    // the program.
    static void ExpectTheNextStartReadsIt(const std::string& where) {
        EXPECT_EXIT(
            {
                ResetConfigFile();
                LoadConfig();
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), "")
            << where << ": the next start stops";
    }
};

TEST_P(SettingsInterrupted, EveryCallLeavesAWholeRecordAndTheSameAnswersGiveOneSessionsFile) {
    const std::string how = GetParam();
    const std::string old = before.at("KORA.CFG");
    ClearFileFault();
    Session();
    const uint32_t calls = FileCallCount();
    const DirectoryImage expected = SnapshotOf(dir.path);
    ASSERT_NE(expected, before);
    ASSERT_GT(calls, 10u);
    const std::string codes = old.substr(ConfigRecordSize);

    CrashSweep sweep;
    sweep.putBack = [&] { PutBackImage(dir.path, before); };
    sweep.work = Session;
    sweep.restart = [] {
        ResetDosFiles();
        RemoveStaleTemporaries(".");
    };
    sweep.recover = Session;
    sweep.left = [&](const std::string& where) {
        DirectoryImage left = SnapshotOf(dir.path);
        ASSERT_EQ(left.size(), 1u) << where << ": " << ImageDifference(left, before);
        const std::string& cfg = left["KORA.CFG"];
        ASSERT_EQ(cfg.size(), old.size()) << where;
        EXPECT_EQ(cfg.substr(ConfigRecordSize), codes) << where << ": the service codes changed";
        ExpectTheNextStartReadsIt(where);
    };
    sweep.recovered = [&](const std::string& where) {
        EXPECT_EQ(ImageDifference(SnapshotOf(dir.path), expected), "") << where;
    };
    SweepEveryCall(sweep, how);
}

// The first start finds no KORA.CFG and creates it blank. Interrupted there, the next
// start must find no file (and create it) or the blank record whole: a file without its
// record would stop every later start until it were removed by hand.
TEST_P(SettingsInterrupted, TheFirstStartInterruptedLeavesAFileTheNextStartReads) {
    const std::string how = GetParam();
    std::filesystem::remove(dir / "KORA.CFG");
    ClearFileFault();
    ResetConfigFile();
    LoadConfig();
    CloseConfig();
    const DirectoryImage expected = SnapshotOf(dir.path);
    auto start = [] {
        ResetConfigFile();
        LoadConfig();
    };
    CrashSweep sweep;
    sweep.putBack = [&] { std::filesystem::remove(dir / "KORA.CFG"); };
    sweep.work = start;
    sweep.restart = [] {
        ResetDosFiles();
        RemoveStaleTemporaries(".");
    };
    sweep.recover = [&] {
        start();
        CloseConfig();
    };
    sweep.reinterruptEvery = 0;
    sweep.left = [&](const std::string& where) {
        DirectoryImage left = SnapshotOf(dir.path);
        EXPECT_TRUE(left.empty() || left == expected)
            << where << ": " << ImageDifference(left, expected);
        ExpectTheNextStartReadsIt(where);
    };
    sweep.recovered = [&](const std::string& where) {
        EXPECT_EQ(ImageDifference(SnapshotOf(dir.path), expected), "") << where;
    };
    SweepEveryCall(sweep, how);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, SettingsInterrupted,
                         testing::ValuesIn(WaysKeeping({"KORA.CFG"})));

// The first run in an empty product directory, from the first screen to its last answer:
// every answer the screens open on, the colours kept (Quit), the specialty kept (Esc).
// Interrupted anywhere, a KORA.CFG that says configured holds the whole set-up with every
// service code, and the next start, which asks the set-up again when it is not
// configured, gives exactly the file of one uninterrupted first run.
class FirstRunInterrupted : public SettingsScreenTest,
                            public testing::WithParamInterface<std::string> {
  protected:
    static void FirstStart() {
        ResetWindows();
        ResetConfigFile();
        ResetServiceCodes();
        ResetDosFiles();
        InitWindows(0, true);
        RemoveStaleTemporaries(".");
        LoadConfig();
        if (!Config.Configured) {
            PushHeadlessKeys("x" + Up + Enter + Enter + Esc + Enter + Enter + Esc + Enter);
            try {
                RunFirstRunSetup();
            } catch (const HeadlessKeysExhausted&) {
            }
        }
        CloseConfig();
    }
};

TEST_P(FirstRunInterrupted, ConfiguredMeansWholeAndTheNextStartFinishesIt) {
    const std::string how = GetParam();
    ClearFileFault();
    FirstStart();
    const DirectoryImage expected = SnapshotOf(dir.path);
    ASSERT_EQ(expected.size(), 1u);
    const std::string whole = expected.at("KORA.CFG");
    ASSERT_EQ(whole[0], 1) << "the first run did not end";
    ASSERT_GT(whole.size(), size_t(ConfigRecordSize) + 100);
    CrashSweep sweep;
    sweep.putBack = [&] { PutBackImage(dir.path, {}); };
    sweep.work = FirstStart;
    sweep.restart = [] {
        ResetDosFiles();
        RemoveStaleTemporaries(".");
    };
    sweep.recover = FirstStart;
    sweep.reinterruptEvery = 0;
    sweep.left = [&](const std::string& where) {
        DirectoryImage left = SnapshotOf(dir.path);
        const std::string cfg = left.count("KORA.CFG") ? left["KORA.CFG"] : "";
        if (!cfg.empty() && cfg[0] == 1) {
            EXPECT_EQ(cfg, whole) << where << ": configured, and not whole";
        }
    };
    sweep.recovered = [&](const std::string& where) {
        EXPECT_EQ(ImageDifference(SnapshotOf(dir.path), expected), "") << where;
    };
    SweepEveryCall(sweep, how);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, FirstRunInterrupted,
                         testing::ValuesIn(WaysKeeping({"KORA.CFG"})));

} // namespace
