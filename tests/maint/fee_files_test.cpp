// The schedule files of the fee update: the copy from the diskette (its date, and no
// partial or stale copy after a failure), reading one or two files with their counters,
// and the files not found.
#include "platform/dos_error.h"
#include "tests/maint/fee_fixture.h"
#include "tests/support/crash_sweep.h"

#include <cstring>
#include <sys/wait.h>

namespace {

class FeeFilesTest : public FeeUpdateTest {
  protected:
    void SetUp() override {
        FeeUpdateTest::SetUp();
        OpenWindow(0, 0, 9, 45, FrameColour, FrameColour, 4, 6);
    }
    static std::vector<std::string> Lines(int n, int first = 0) {
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i)
            lines.push_back(ScheduleLine("K" + std::to_string(1000 + first + i).substr(1),
                                         {std::to_string(i + 1)}));
        return lines;
    }
};

TEST_F(FeeFilesTest, ACopyIsByteForByteWithTheSourcesDateAndTime) {
    std::string schedule = ScheduleFile(Lines(2000));
    WriteBytes(diskette / "FEES.001", schedule);
    SetFileStamp(diskette / "FEES.001", Day(1994, 11, 3, 9));
    EXPECT_TRUE(CopyFeeFile("A:\\fees.001", "tempfee.001"));
    EXPECT_EQ(Read("TEMPFEE.001"), schedule);
    DosFindData copy;
    ASSERT_EQ(DosFindFirst("tempfee.001", 0, copy), DosOk);
    EXPECT_EQ(copy.stamp, PackDosDateTime(Day(1994, 11, 3, 9)));
    EXPECT_EQ(WindowText(1, 4, 29), "Copying Fee File A:\\FEES.001 ");
}

// A full disk or an unreadable diskette at any file call of the copy: either the copy is
// whole, or there is no tempfee.001 at all (an older one is gone too), or the program
// stopped because the copy could not be created; never a part of a schedule.
TEST_F(FeeFilesTest, AFailedCopyLeavesNoScheduleBehind) {
    const std::string schedule = ScheduleFile(Lines(3000)); // two buffers' worth and more
    WriteBytes(diskette / "FEES.001", schedule);
    ClearFileFault();
    EXPECT_TRUE(CopyFeeFile("A:\\FEES.001", "tempfee.001"));
    bool copied = false;
    CrashSweep sweep;
    sweep.putBack = [this] { WriteBytes(dir / "TEMPFEE.001", "an older schedule"); };
    sweep.work = [&] { copied = CopyFeeFile("A:\\FEES.001", "tempfee.001"); };
    sweep.endChild = [&] { std::exit(copied ? 0 : 1); };
    sweep.ended = [&](const SweepPoint& point) {
        EXPECT_TRUE(WIFEXITED(point.status)) << point.where;
        std::string now = ReadBytes(dir / "TEMPFEE.001");
        EXPECT_TRUE(now.empty() || now == schedule || now == "an older schedule")
            << point.where << ": " << now.size();
        EXPECT_EQ(Listing().find(".~"), std::string::npos) << point.where << ": " << Listing();
    };
    SweepEveryWay(sweep, {FailingWith(DosDiskFull), FailingWith(DosDriveNotReadyDos)});
}

TEST_F(FeeFilesTest, ADiskFullCopyDeletesTheTarget) {
    WriteBytes(diskette / "FEES.001", ScheduleFile(Lines(3000)));
    WriteBytes(dir / "TEMPFEE.001", "an older schedule");
    // Calls: open, date, the replace, the first read, the first write.
    SetFileFault(5, DosDiskFull);
    EXPECT_FALSE(CopyFeeFile("A:\\FEES.001", "tempfee.001"));
    EXPECT_FALSE(Exists("TEMPFEE.001"));
    EXPECT_EQ(Listing(), "KORA.CFG ");
}

// A failed copy names what failed: the diskette's file that cannot be read with its DOS
// error, or the disk that filled; the step is recorded, so the update is not finished.
TEST_F(FeeFilesTest, AFailedCopySaysWhatFailed) {
    WriteBytes(diskette / "FEES.001", ScheduleFile(Lines(3000)));
    // Calls: the open, the replace, the first read, the first write.
    struct Case {
        uint32_t call;
        int error;
        FeeStep step;
        std::string shown;
    } cases[] = {
        {1, DosAccessDenied, FeeStep::ScheduleUnreadable,
         "A:\\FEES.001 cannot be read (DOS error 5)."},
        {3, DosDriveNotReadyDos, FeeStep::ScheduleUnreadable,
         "A:\\FEES.001 cannot be read (DOS error 21)."},
        {4, DosDiskFull, FeeStep::ScheduleNotCopied,
         "The disk is full: the fee schedule was not copied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ResetFeeUpdate();
        SetFileFault(c.call, c.error);
        EXPECT_FALSE(CopyFeeFile("A:\\FEES.001", "tempfee.001"));
        EXPECT_EQ(FeeUpdate.FailedStep, c.step);
        EXPECT_EQ(WindowText(7, 4, 20), "Nothing was revised.");
        EXPECT_EQ(Text(20, 7, c.shown.size() + 1), c.shown + " ");
        EXPECT_FALSE(Exists("TEMPFEE.001"));
    }
}

TEST_F(FeeFilesTest, TwoFilesAreCountedTogether) {
    SetFixedClock(Day(1994, 3, 10, 14));
    WriteBytes(dir / "TEMPFEE.001", ScheduleFile(Lines(1200)));
    WriteBytes(dir / "TEMPFEE.002", ScheduleFile(Lines(800, 1200)));
    ProcessFeeFiles();
    EXPECT_EQ(WindowText(1, 17, 6), "1200  ");
    EXPECT_EQ(WindowText(2, 17, 6), "2000  ");
    EXPECT_EQ(WindowText(1, 32, 9), "0.00 secs");
    EXPECT_EQ(WindowText(2, 32, 9), "0.00 secs");
    EXPECT_EQ(FeeUpdate.LinesRead, 2000);
    EXPECT_FALSE(Exists("TEMPFEE.001"));
    EXPECT_FALSE(Exists("TEMPFEE.002"));
    EXPECT_EQ(FeeUpdate.Schedule.Head, nullptr); // the list is freed
}

TEST_F(FeeFilesTest, AFirstFileOf360000BytesIsComplete) {
    struct Case {
        size_t size;
        bool secondRead;
    } cases[] = {{360000, false}, {359999, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        WriteBytes(dir / "TEMPFEE.001", ScheduleFile(Lines(100), c.size));
        WriteBytes(dir / "TEMPFEE.002", ScheduleFile(Lines(50, 100)));
        ProcessFeeFiles();
        EXPECT_EQ(FeeUpdate.LinesRead, c.secondRead ? 151 : 101);
        EXPECT_EQ(Exists("TEMPFEE.002"), !c.secondRead);
        EXPECT_FALSE(Exists("TEMPFEE.001"));
    }
}

// A first file that asks for a second one is only half a schedule: without a second file
// that can be read, nothing is revised, the window says which file, and the first goes.
TEST_F(FeeFilesTest, ASecondFileThatCannotBeReadRevisesNothing) {
    struct Case {
        const char* what;
        bool directory; // a directory of that name: found, but no file to read
        int error;
    } cases[] = {{"missing", false, DosFileNotFound}, {"a directory", true, DosAccessDenied}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetFeeUpdate();
        MakeServfee({{"K000A", "Kept", "5"}});
        WriteBytes(dir / "TEMPFEE.001", ScheduleFile(Lines(10)));
        if (c.directory) std::filesystem::create_directory(dir / "TEMPFEE.002");
        ProcessFeeFiles();
        EXPECT_EQ(FeeUpdate.FailedStep, FeeStep::ScheduleUnreadable);
        EXPECT_EQ(WindowText(7, 4, 20), "Nothing was revised.");
        EXPECT_EQ(Text(20, 7, 70).substr(0, 40),
                  "tempfee.002 cannot be read (DOS error " + std::to_string(c.error) + ")");
        EXPECT_EQ(Text(21, 7, 40), "Check the diskette, then run Fees again.");
        EXPECT_EQ(FeeUpdate.Revised, 0);
        EXPECT_EQ(ServfeeFees()["K000A"], "5");
        EXPECT_FALSE(Exists("TEMPFEE.001"));
        EXPECT_EQ(FeeUpdate.Schedule.Head, nullptr);
        std::filesystem::remove(dir / "TEMPFEE.002");
    }
}

// A schedule file not read whole (its last line cut short by a copy that stopped, or more
// lines than the heap holds) revises nothing: the file is named, the copies go, and the
// update is not finished. A last line with no end is cut only when it is shorter than
// every other line; the short-line rules hold for the lines that end.
TEST_F(FeeFilesTest, AScheduleNotReadWholeRevisesNothing) {
    const std::string full = ScheduleFile(Lines(4));
    const std::string line = ScheduleLine("K900", {"777"});
    struct Case {
        const char* name;
        std::string first, second; // second "": one complete first file
        size_t heapRoom;           // 0: the default budget
        FeeStep step;              // None: read whole, K900A revised
        const char* shown;
    } cases[] = {
        {"first file cut", ScheduleFile(Lines(4), CompleteScheduleSize) + line.substr(0, 20), "", 0,
         FeeStep::ScheduleCut, "TEMPFEE.001 is cut short: its last line is not whole."},
        {"second file cut", full, full + line.substr(0, 30), 0, FeeStep::ScheduleCut,
         "TEMPFEE.002 is cut short: its last line is not whole."},
        {"too large", ScheduleFile(Lines(4), CompleteScheduleSize) + std::string(40000, '\n'), "",
         30000, FeeStep::ScheduleTooLarge, "TEMPFEE.001 is too large: its lines do not fit in"},
        {"a short last line that ends", full, full + line.substr(0, 30) + "\x1a", 0, FeeStep::None,
         ""},
        {"a whole last line with no end", full, full + line, 0, FeeStep::None, ""},
        {"one line with no end", full, line.substr(0, 30), 0, FeeStep::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetFeeUpdate();
        std::filesystem::remove(dir / "SERVFEE.DAT");
        std::filesystem::remove(dir / "SERVFEE.IX");
        MakeServfee({{"K000A", "Kept", "5"}, {"K900A", "Last line", "5"}});
        WriteBytes(dir / "TEMPFEE.001", c.first);
        if (!c.second.empty()) WriteBytes(dir / "TEMPFEE.002", c.second);
        if (c.heapRoom) SetHeapBudget(HeapInUse() + c.heapRoom);
        ProcessFeeFiles();
        SetHeapBudget(DefaultHeapBudget);
        EXPECT_EQ(FeeUpdate.FailedStep, c.step);
        EXPECT_FALSE(Exists("TEMPFEE.001"));
        EXPECT_FALSE(Exists("TEMPFEE.002"));
        EXPECT_EQ(FeeUpdate.Schedule.Head, nullptr);
        if (c.step == FeeStep::None) {
            EXPECT_EQ(ServfeeFees()["K900A"], "777");
            continue;
        }
        EXPECT_EQ(WindowText(7, 4, 20), "Nothing was revised.");
        EXPECT_EQ(Text(20, 7, std::strlen(c.shown)), c.shown);
        EXPECT_EQ(Text(21, 7, 40), "Check the diskette, then run Fees again.");
        EXPECT_EQ(FeeUpdate.Revised, 0);
        const auto fees = ServfeeFees();
        EXPECT_EQ(fees.at("K000A"), "5");
        EXPECT_EQ(fees.at("K900A"), "5");
    }
}

TEST_F(FeeFilesTest, WithoutTheFirstFileNothingIsDone) {
    WriteBytes(dir / "TEMPFEE.002", ScheduleFile(Lines(10)));
    ProcessFeeFiles();
    EXPECT_EQ(Text(19, 21, 17), "Files not found. ");
    ASSERT_EQ(RecordedBeeps().size(), 1u);
    EXPECT_EQ(RecordedBeeps()[0].hz, 450u);
    EXPECT_TRUE(Exists("TEMPFEE.002"));
    EXPECT_FALSE(Exists("SERVFEE.DAT")); // SERVFEE was not even opened
}

TEST(FeeClock, ElapsedSecondsCountHundredthsAndCrossMidnight) {
    DosClock start = Day(1994, 3, 10, 23);
    start.minute = 59;
    start.second = 59;
    start.hundredths = 50;
    SetFixedClock(start);
    ResetFeeUpdate();
    FeeUpdate.StartSeconds = ClockSeconds();
    EXPECT_DOUBLE_EQ(FeeUpdate.StartSeconds, 86399.5);
    DosClock later = Day(1994, 3, 11, 0);
    later.second = 1;
    later.hundredths = 25;
    SetFixedClock(later);
    EXPECT_NEAR(ElapsedSeconds(), 1.75, 1e-9);
    ClearFixedClock();
}

} // namespace
