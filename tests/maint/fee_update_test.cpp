// The fee update as the user runs it: the prompts and their Esc, a drive that is not
// ready, one or two diskettes, the fees of every column revised, the repair of an unclean
// SERVFEE with its progress, a missing SERVFEE, and the closing rebuild's failure.
#include "platform/dos_error.h"
#include "platform/fault.h"
#include "platform/presenter.h"
#include "platform/video.h"
#include "tests/maint/fee_fixture.h"

#include <fstream>

namespace {

class UpdateFeesTest : public FeeUpdateTest {
  protected:
    // The SERVFEE of the revision table below.
    static std::vector<ServfeeRow> Rows() {
        return {
            {"A001A", "Office visit", "100"},         {"A001B", "Office visit, second", "100"},
            {"A001C", "Office visit, third", "100"},  {"B002B", "Consultation", "300"},
            {"C003A", "Not in the schedule", "4242"}, {"D004X", "No column letter", "77"},
            {"E005A", "Nine digits", "55"},           {"F006A", "Listed twice", "1"},
            {"G007A", "Eight digits", "2"},
        };
    }
    static std::string Schedule(size_t size = CompleteScheduleSize) {
        return ScheduleFile({ScheduleLine("A001", {"1500", "2500", "3500"}),
                             ScheduleLine("B002", {"700", "", "900"}),
                             ScheduleLine("D004", {"1", "2", "3"}),
                             ScheduleLine("E005", {"123456789"}), ScheduleLine("F006", {"10"}),
                             ScheduleLine("G007", {"12345678"}), ScheduleLine("F006", {"20"})},
                            size);
    }
    void RunUpdate(const std::string& keys) { Run(UpdateFees, keys); }
    // Leaves SERVFEE as a program that stopped in the middle of a change leaves it: the
    // in-update flag set, and its index gone.
    void MakeUnclean() {
        std::fstream dat(Find("SERVFEE.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        dat.seekp(20);
        dat.put(1);
        dat.close();
        std::filesystem::remove(Find("SERVFEE.IX"));
    }
};

TEST_F(UpdateFeesTest, TheFirstPromptAndItsEsc) {
    RunUntilKeysRunOut(UpdateFees, "");
    EXPECT_EQ(Text(4, 35, 13), " Update Fees ");
    EXPECT_EQ(WindowText(2, 2, 35), "The Services and Fees database will");
    EXPECT_EQ(WindowText(3, 2, 11), "be revised.");
    EXPECT_EQ(WindowText(5, 2, 37), "Place the diskette in your drive, and");
    EXPECT_EQ(WindowText(6, 2, 29), "press Enter, or ESC to abort.");
    EXPECT_EQ(ScreenAttr(11, 20), FrameColour);
    ASSERT_EQ(RecordedBeeps().size(), 1u);
    EXPECT_EQ(RecordedBeeps()[0].hz, 450u);
    EXPECT_EQ(RecordedBeeps()[0].ms, 300u);

    ResetWindows();
    InitWindows(0, true);
    WriteBytes(diskette / "FEES.001", Schedule());
    RunUpdate(Esc);
    EXPECT_FALSE(Exists("TEMPFEE.001"));
    EXPECT_EQ(GetCursorShape(), 0);
    for (int row = 1; row <= 25; row++) EXPECT_EQ(ScreenRowText(row), std::string(80, ' '));
}

TEST_F(UpdateFeesTest, ADriveThatIsNotReadyGivesTheRetryMessage) {
    RemoveDiskette();
    RunUntilKeysRunOut(UpdateFees, Enter + "x");
    EXPECT_EQ(WindowText(2, 2, 30), "Error: unable to read Drive A.");
    EXPECT_EQ(WindowText(4, 2, 32), "Place the diskette in the drive.");
    EXPECT_EQ(WindowText(5, 2, 40), "ESC to abort, any other key to continue.");
    EXPECT_EQ(RecordedBeeps().size(), 3u); // the first prompt and each message

    ResetWindows();
    InitWindows(0, true);
    RunUpdate(Enter + "x" + Esc);
    EXPECT_FALSE(Exists("TEMPFEE.001"));
    EXPECT_FALSE(Exists("SERVFEE.DAT"));
}

// A diskette that is read and holds no schedule says so, on the rows of the message of a
// drive that is not ready, and is asked for again.
TEST_F(UpdateFeesTest, ADisketteWithoutAScheduleIsAskedForAgain) {
    WriteBytes(diskette / "README.TXT", "no schedule here");
    std::filesystem::create_directory(diskette / "OLD.001"); // a directory is no schedule
    RunUntilKeysRunOut(UpdateFees, Enter + "x");
    EXPECT_EQ(WindowText(2, 2, 36), "No fee schedule (*.00?) on Drive A. ");
    EXPECT_EQ(WindowText(4, 2, 32), "Place the diskette in the drive.");
    EXPECT_EQ(WindowText(5, 2, 40), "ESC to abort, any other key to continue.");

    ResetWindows();
    InitWindows(0, true);
    std::filesystem::remove(diskette / "README.TXT"); // an empty diskette alike
    RunUntilKeysRunOut(UpdateFees, Enter);
    EXPECT_EQ(WindowText(2, 2, 36), "No fee schedule (*.00?) on Drive A. ");

    ResetWindows();
    InitWindows(0, true);
    RunUpdate(Enter + "x" + Esc);
    EXPECT_FALSE(Exists("TEMPFEE.001"));
}

TEST_F(UpdateFeesTest, EveryColumnGetsItsFee) {
    MakeServfee(Rows());
    WriteBytes(diskette / "FEES.001", Schedule());
    RunUntilKeysRunOut(UpdateFees, Enter);
    EXPECT_EQ(Text(19, 39, 33), "Finished.  Any key to continue...");
    EXPECT_EQ(WindowText(1, 2, 21), "        Codes: 8     ");
    // With one file the total row keeps its label alone.
    EXPECT_EQ(WindowText(2, 2, 21), "  Total codes:       ");
    EXPECT_EQ(WindowText(1, 25, 6), "Time: ");
    EXPECT_EQ(WindowText(5, 2, 16), "Total Revised: 6");
    EXPECT_EQ(WindowText(7, 4, 36), "Rebuilding the Database and Indexes.");
    EXPECT_EQ(FeeUpdate.RebuildError, 0);

    std::map<std::string, std::string> expected = {
        {"A001A", "1500"},     {"A001B", "2500"},
        {"A001C", "3500"},     {"B002B", ""}, // the schedule line has no fee B
        {"C003A", "4242"},                    // not in the schedule
        {"D004X", "77"},                      // no column letter
        {"E005A", "55"},                      // too long for the fee field
        {"F006A", "10"},                      // the first line of the code
        {"G007A", "12345678"},
    };
    EXPECT_EQ(ServfeeFees(), expected);
    EXPECT_FALSE(Exists("TEMPFEE.001"));
    EXPECT_EQ(ReadBytes(diskette / "FEES.001"), Schedule());
}

TEST_F(UpdateFeesTest, TheLastRevisionStaysOnTheScreen) {
    MakeServfee(Rows());
    WriteBytes(diskette / "FEES.001", Schedule());
    RunUntilKeysRunOut(UpdateFees, Enter);
    // The last code of the index is G007A, revised to $123,456.78.
    EXPECT_EQ(WindowText(4, 2, 32), "     Revising: G007A $123,456.78");
    EXPECT_EQ(GetCursorShape(), HiddenCursorShape);
    ResetWindows();
    InitWindows(0, true);
    MakeServfee(Rows());
    WriteBytes(diskette / "FEES.001", Schedule());
    RunUpdate(Enter + "x");
    EXPECT_EQ(GetCursorShape(), 0);
}

TEST_F(UpdateFeesTest, AnUncleanServfeeIsRepairedBeforeTheRevision) {
    MakeServfee(Rows());
    MakeUnclean();
    WriteBytes(diskette / "FEES.001", Schedule());
    RunUntilKeysRunOut(UpdateFees, Enter);
    EXPECT_EQ(Text(19, 10, 19), "Rebuilding: SERVFEE");
    // The progress procedure stays installed: the closing rebuild's last line.
    EXPECT_EQ(Text(20, 7, 55), "Working on key:  2   records read:    9   written:    9");
    EXPECT_EQ(Text(19, 39, 33), "Finished.  Any key to continue...");
    EXPECT_EQ(ServfeeFees()["A001B"], "2500");
    EXPECT_EQ(ServfeeFees().size(), 9u);
}

TEST_F(UpdateFeesTest, ARebuildLeftHalfWayIsFinishedNotReplacedByAnEmptyDatabase) {
    MakeServfee(Rows());
    std::filesystem::rename(Find("SERVFEE.DAT"), dir / "SERVFEE.SAV");
    std::filesystem::remove(Find("SERVFEE.IX"));
    WriteBytes(diskette / "FEES.001", Schedule());
    RunUpdate(Enter + "x");
    std::map<std::string, std::string> fees = ServfeeFees();
    EXPECT_EQ(fees.size(), 9u);
    EXPECT_EQ(fees["A001A"], "1500");
    EXPECT_FALSE(Exists("SERVFEE.SAV"));
}

TEST_F(UpdateFeesTest, AMissingServfeeIsCreatedEmptyAndNothingIsRevised) {
    WriteBytes(diskette / "FEES.001", Schedule());
    RunUntilKeysRunOut(UpdateFees, Enter);
    EXPECT_EQ(Text(19, 39, 33), "Finished.  Any key to continue...");
    EXPECT_EQ(FeeUpdate.Revised, 0);
    EXPECT_EQ(WindowText(7, 4, 36), std::string(36, ' ')); // no closing rebuild
    EXPECT_FALSE(Exists("TEMPFEE.001"));
    // Created, and closed at once: clean, and free for the billing program.
    std::string dat = Read("SERVFEE.DAT");
    ASSERT_EQ(dat.size(), 72u);
    EXPECT_EQ(dat[20], 0);
    EXPECT_TRUE(ServfeeFees().empty());
}

TEST_F(UpdateFeesTest, ASmallFirstFileAsksForTheNextDiskette) {
    MakeServfee(Rows());
    WriteBytes(diskette / "FEES.001", Schedule(CompleteScheduleSize - 1));
    RunUntilKeysRunOut(UpdateFees, Enter);
    EXPECT_EQ(WindowText(2, 2, 33), "Put the next diskette in Drive A.");
    EXPECT_EQ(WindowText(4, 2, 23), "Press Enter when ready.");
    EXPECT_EQ(WindowText(6, 2, 33), std::string(33, ' '));
    EXPECT_EQ(Text(9, 54, 6), std::string(6, '\xCD')); // " Wait " is gone meanwhile
    EXPECT_TRUE(Exists("TEMPFEE.001"));
}

// The second diskette is put in at once, after the first diskette was offered again, or
// never (Esc). Its file must end in 002; the first diskette's file again is said to be
// so, and Esc leaves with nothing revised and no copy left.
TEST_F(UpdateFeesTest, TheSecondDisketteMustHoldTheSecondFile) {
    const std::string first =
        ScheduleFile({ScheduleLine("A001", {"1500", "2500", "3500"})}, CompleteScheduleSize - 1);
    const std::string second =
        ScheduleFile({ScheduleLine("B002", {"700", "800"}), ScheduleLine("G007", {"12345678"})});
    struct Case {
        const char* name;
        std::string keys;
        size_t swapAfter; // the key after which the second diskette is in; 0: never
        bool revised;
    } cases[] = {
        {"at once", Enter + Enter + "x", 2, true},
        {"late", Enter + Enter + Enter + Enter + "x", 4, true},
        {"never", Enter + Enter + Enter + Esc, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWindows();
        InitWindows(0, true);
        MakeServfee(Rows());
        std::filesystem::remove(diskette / "FEES.002");
        WriteBytes(diskette / "FEES.001", first);
        std::vector<std::string> prompts;
        SetHeadlessKeyHook([&](size_t taken) {
            prompts.push_back(WindowText(6, 2, 33));
            if (taken != c.swapAfter) return;
            std::filesystem::remove(diskette / "FEES.001");
            WriteBytes(diskette / "FEES.002", second);
        });
        RunUpdate(c.keys);
        SetHeadlessKeyHook(nullptr);
        // From the third key on, the prompts answered found the first diskette again.
        for (size_t k = 2; k + 1 < c.keys.size() && c.swapAfter != 2; ++k)
            EXPECT_EQ(prompts.at(k), "This is the first diskette again.") << k;
        EXPECT_FALSE(Exists("TEMPFEE.001"));
        EXPECT_FALSE(Exists("TEMPFEE.002"));
        std::map<std::string, std::string> fees = ServfeeFees();
        if (c.revised) {
            // Both files together: codes of the first and of the second.
            EXPECT_EQ(fees["A001A"], "1500");
            EXPECT_EQ(fees["A001C"], "3500");
            EXPECT_EQ(fees["B002B"], "800");
            EXPECT_EQ(fees["G007A"], "12345678");
            EXPECT_EQ(FeeUpdate.LinesRead, 4); // with the first file's filler line
            EXPECT_EQ(FeeUpdate.FailedStep, FeeStep::None);
        } else {
            EXPECT_EQ(fees["A001A"], "100");
            EXPECT_EQ(fees["B002B"], "300");
            EXPECT_EQ(FeeUpdate.Revised, 0);
            EXPECT_EQ(GetCursorShape(), 0); // the windows are closed: the update ended
        }
    }
}

// A copy of the first or the second diskette's file that fails ends the update with
// what failed, SERVFEE as it was and no copy left; never "Files not found." nor
// "Finished.".
TEST_F(UpdateFeesTest, AFailedCopyEndsTheUpdateNamingTheFault) {
    const std::string second = ScheduleFile({ScheduleLine("B002", {"700", "800"})});
    struct Case {
        bool twoDiskettes;
        uint32_t call; // from the Enter that the copy follows: the search, then the copy's:
                       // the open, the replace, the first read, the first write
        int error;
        std::string shown;
    } cases[] = {
        {false, 2, DosAccessDenied, "A:\\FEES.001 cannot be read (DOS error 5)."},
        {false, 5, DosDiskFull, "The disk is full: the fee schedule was not copied."},
        {true, 2, DosAccessDenied, "A:\\FEES.002 cannot be read (DOS error 5)."},
        {true, 5, DosDiskFull, "The disk is full: the fee schedule was not copied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown + (c.twoDiskettes ? ", second diskette" : ""));
        ResetWindows();
        InitWindows(0, true);
        MakeServfee(Rows());
        std::filesystem::remove(diskette / "FEES.002");
        WriteBytes(diskette / "FEES.001",
                   Schedule(c.twoDiskettes ? CompleteScheduleSize - 1 : CompleteScheduleSize));
        SetHeadlessKeyHook([&](size_t taken) {
            if (taken != (c.twoDiskettes ? 2u : 1u)) return;
            if (c.twoDiskettes) {
                std::filesystem::remove(diskette / "FEES.001");
                WriteBytes(diskette / "FEES.002", second);
            }
            SetFileFault(c.call, c.error);
        });
        RunUntilKeysRunOut(UpdateFees, c.twoDiskettes ? Enter + Enter : Enter);
        SetHeadlessKeyHook(nullptr);
        ClearFileFault();
        EXPECT_EQ(Text(20, 7, c.shown.size() + 1), c.shown + " ");
        EXPECT_EQ(Text(19, 21, 17), std::string(17, ' ')); // not "Files not found. "
        EXPECT_EQ(Text(19, 39, 37), "Not finished.  Any key to continue...");
        EXPECT_FALSE(Exists("TEMPFEE.001"));
        EXPECT_FALSE(Exists("TEMPFEE.002"));
        EXPECT_EQ(ServfeeFees()["A001A"], "100");
    }
}

TEST_F(UpdateFeesTest, AFailingClosingRebuildIsShownWithItsCode) {
    OpenWindow(0, 0, 9, 45, FrameColour, FrameColour, 4, 6);
    RebuildServfee(); // there is no SERVFEE to set aside
    EXPECT_EQ(FeeUpdate.RebuildError, DbErrSetAside);
    EXPECT_EQ(WindowText(7, 4, 31), "Rebuilding failed: error 10410.");
}

// A failure is recorded without a word on the screen, and shown from the record without a
// file call: where the records were is learnt when the step failed, not when it is shown.
TEST_F(UpdateFeesTest, AFailureIsRecordedThenShownFromTheRecord) {
    OpenWindow(0, 0, 9, 45, FrameColour, FrameColour, 4, 6);
    WriteBytes(dir / "SERVFEE.SAV", "records");
    ClearFileFault();
    RecordFeeFailure(FeeStep::Open, DbErrSetAside);
    EXPECT_EQ(FileCallCount(), 1u); // the question whether SERVFEE.SAV is there
    EXPECT_EQ(FeeUpdate.FailedStep, FeeStep::Open);
    EXPECT_EQ(FeeUpdate.FailedCode, DbErrSetAside);
    EXPECT_TRUE(FeeUpdate.FailedSetAsideThere);
    EXPECT_EQ(WindowText(7, 4, 36), std::string(36, ' '));
    EXPECT_EQ(Text(20, 7, 36), std::string(36, ' '));
    std::filesystem::remove(dir / "SERVFEE.SAV");
    ClearFileFault();
    ShowFeeFailure();
    EXPECT_EQ(FileCallCount(), 0u);
    EXPECT_EQ(WindowText(7, 4, 36), "Opening SERVFEE failed: error 10410.");
    EXPECT_EQ(Text(20, 7, 36), "The records are kept in SERVFEE.SAV.");

    // A schedule step asks nothing of SERVFEE.
    RecordFeeFailure(FeeStep::ScheduleUnreadable, 0, "A:\\FEES.SCH", "a FIFO, not a file");
    EXPECT_EQ(FileCallCount(), 0u);
    EXPECT_FALSE(FeeUpdate.FailedSetAsideThere);
    ShowFeeFailure();
    EXPECT_EQ(WindowText(7, 4, 20), "Nothing was revised.");
    const std::string refused = "A:\\FEES.SCH cannot be read: a FIFO, not a file.";
    EXPECT_EQ(Text(20, 7, refused.size()), refused);
}

TEST(ServfeeKeys, KeysAreTheUpperCaseDescriptionAndTheCode) {
    ServfeeRecord r{};
    r.Code.Set("A007A");
    r.Description.Set("Intermediate assessment");
    EXPECT_EQ(ServfeeKey(&r, 1), "INTERMEDIATE ASSESSM");
    EXPECT_EQ(ServfeeKey(&r, 2), "A007A");
    r.Description.len = 200; // damaged: read as 20 characters
    EXPECT_EQ(ServfeeKey(&r, 1).size(), 20u);
    EXPECT_EQ(ServfeeKeySpec().key[0].length, 30);
    EXPECT_EQ(ServfeeKeySpec().key[1].length, 10);
    EXPECT_EQ(ServfeeKeySpec().key[0].duplicates + ServfeeKeySpec().key[1].duplicates, 0);
}

} // namespace
