// The fee update as the user runs it: the prompts and their Esc, a drive that is not
// ready, one or two diskettes, the fees of every column revised, the repair of an unclean
// SERVFEE with its progress, a missing SERVFEE, and the closing rebuild's failure.
#include "platform/dos_error.h"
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

TEST_F(UpdateFeesTest, ADisketteWithoutAScheduleIsAskedForAgain) {
    WriteBytes(diskette / "README.TXT", "no schedule here");
    std::filesystem::create_directory(diskette / "OLD.001"); // a directory is no schedule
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
    EXPECT_EQ(Text(9, 54, 6), std::string(6, '\xCD')); // " Wait " is gone meanwhile
    EXPECT_TRUE(Exists("TEMPFEE.001"));

    // Esc does not leave the question; Enter with a schedule found goes on.
    ResetWindows();
    InitWindows(0, true);
    RunUpdate(Enter + Esc + Enter + "x");
    EXPECT_EQ(ServfeeFees()["A001A"], "1500");
}

TEST_F(UpdateFeesTest, AFailingClosingRebuildIsShownWithItsCode) {
    OpenWindow(0, 0, 9, 45, FrameColour, FrameColour, 4, 6);
    RebuildServfee(); // there is no SERVFEE to set aside
    EXPECT_EQ(FeeUpdate.RebuildError, DbErrSetAside);
    EXPECT_EQ(WindowText(7, 4, 31), "Rebuilding failed: error 10410.");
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
