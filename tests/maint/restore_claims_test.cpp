// The claim file restore: its name from the month and year, which month's file is
// offered, and the question before a newer file on the hard drive is overwritten.
#include "maint/restore.h"
#include "tests/maint/restore_fixture.h"

namespace {

TEST(ClaimNames, TheYearOfAMonthAfterTheCurrentOneIsThePrevious) {
    struct Case {
        DosClock today;
        char letter;
        const char* year;
    } cases[] = {
        {Day(1994, 3, 10), 'A', "94"},  {Day(1994, 3, 10), 'C', "94"},
        {Day(1994, 3, 10), 'D', "93"},  {Day(1994, 3, 10), 'L', "93"},
        {Day(2000, 1, 1), 'L', "99"},   {Day(2005, 1, 31), 'L', "04"},
        {Day(2010, 12, 31), 'L', "10"}, {Day(2000, 1, 1), 'A', "00"},
    };
    for (const Case& c : cases) {
        SetFixedClock(c.today);
        EXPECT_EQ(ClaimYear(c.letter), c.year)
            << c.today.year << "-" << int(c.today.month) << " " << c.letter;
    }
    SetFixedClock(Day(1994, 3, 10));
    EXPECT_EQ(ClaimName(3), "Mar94");
    EXPECT_EQ(ClaimName(2), "Feb94");
    EXPECT_EQ(ClaimName(12), "Dec93");
    ClearFixedClock();
}

class RestoreClaimsTest : public MaintToolTest {
  protected:
    void Restore(const std::string& keys = "") {
        Run([] { RestoreClaims('A', BackgroundColour, FrameColour); }, keys);
    }
    void PutOnDiskette(const std::string& name, const std::string& data, const DosClock& stamp) {
        WriteBytes(diskette / (name + ".D!"), PackBytes(data));
        SetFileStamp(diskette / (name + ".D!"), stamp);
    }
    void PutOnHardDrive(const std::string& name, const std::string& data, const DosClock& stamp) {
        WriteBytes(dir / (name + ".DAT"), data);
        SetFileStamp(dir / (name + ".DAT"), stamp);
    }
    // The claim window (9 x 44, centred) has its interior from row 10, column 20.
    std::string WindowRow(int row) { return Text(9 + row, 20, 42); }
};

TEST_F(RestoreClaimsTest, TheCurrentMonthIsRestoredWhenTheDisketteHasIt) {
    SetFixedClock(Day(1994, 3, 10));
    PutOnDiskette("Mar94", "march claims", Day(1994, 3, 9));
    PutOnDiskette("Feb94", "february claims", Day(1994, 2, 27));
    Restore();
    EXPECT_EQ(Read("MAR94.DAT"), "march claims");
    EXPECT_FALSE(Exists("FEB94.DAT"));
}

TEST_F(RestoreClaimsTest, JanuaryWithoutItsFileOffersDecemberOfThePreviousYear) {
    SetFixedClock(Day(2000, 1, 5));
    PutOnDiskette("Dec99", "december claims", Day(1999, 12, 31));
    Restore();
    EXPECT_EQ(Read("DEC99.DAT"), "december claims");
}

TEST_F(RestoreClaimsTest, NothingIsRestoredWhenThereIsNoFileToOffer) {
    struct Case {
        const char* what;
        bool currentOnHardDrive, previousOnDiskette;
    } cases[] = {
        {"this month's file is on the hard drive only", true, true},
        {"no file anywhere", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFixedClock(Day(1994, 3, 10));
        std::error_code ec;
        std::filesystem::remove(Find("MAR94.DAT"), ec);
        std::filesystem::remove(diskette / "Feb94.D!");
        if (c.currentOnHardDrive) PutOnHardDrive("Mar94", "local march", Day(1994, 3, 9));
        if (c.previousOnDiskette) PutOnDiskette("Feb94", "february", Day(1994, 2, 27));
        Restore();
        EXPECT_FALSE(Exists("FEB94.DAT"));
        if (c.currentOnHardDrive) {
            EXPECT_EQ(Read("MAR94.DAT"), "local march");
        }
    }
}

TEST_F(RestoreClaimsTest, ANewerFileOnTheHardDriveIsOverwrittenOnlyAfterY) {
    SetFixedClock(Day(1994, 3, 10));
    PutOnDiskette("Mar94", "backed up", Day(1994, 3, 1));
    struct Case {
        const char* what;
        DosClock local;
        std::string keys;
        bool overwritten;
    } cases[] = {
        {"older: no question", Day(1994, 2, 28), "", true},
        {"as old: no question", Day(1994, 3, 1), "", true},
        {"newer, Esc", Day(1994, 3, 9), Esc, false},
        {"newer, other keys ask again, then y", Day(1994, 3, 9), "n" + Enter + Up + "y", true},
        {"newer, Y", Day(1994, 3, 9), "Y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutOnHardDrive("Mar94", "newer here", c.local);
        Restore(c.keys);
        EXPECT_EQ(Read("MAR94.DAT"), c.overwritten ? "backed up" : "newer here");
    }
}

TEST_F(RestoreClaimsTest, TheQuestionNamesTheFile) {
    SetFixedClock(Day(1994, 3, 10));
    PutOnDiskette("Mar94", "backed up", Day(1994, 3, 1));
    PutOnHardDrive("Mar94", "newer here", Day(1994, 3, 9));
    RunUntilKeysRunOut([] { RestoreClaims('A', BackgroundColour, FrameColour); }, "x");
    EXPECT_EQ(WindowRow(1), " MAR94 has been found.  The database on   ");
    EXPECT_EQ(WindowRow(2), " the hard drive has more recent data      ");
    EXPECT_EQ(WindowRow(3), " than the Back-Up version.                ");
    EXPECT_EQ(WindowRow(5), " To overwrite the more recent data and    ");
    EXPECT_EQ(WindowRow(6), " RESTORE from the Back-Up diskette        ");
    EXPECT_EQ(WindowRow(7), " press Y, or press ESC to abort.          ");
}

} // namespace
