// The fee update's operations return what happened and paint none of it: a run-time error
// comes back at the call that failed, with no file call after it; what a rebuild kept or
// mended comes back in the outcome, and the screen and the update's state get it only
// when the step is concluded.
#include "platform/dos_error.h"
#include "platform/fault.h"
#include "platform/heap.h"
#include "platform/runtime_errors.h"
#include "tests/maint/fee_fixture.h"
#include "tests/support/crash_sweep.h"

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

class FeeOutcomeTest : public FeeUpdateTest {
  protected:
    using Image = std::map<std::string, std::string>;

    void SetUp() override {
        FeeUpdateTest::SetUp();
        OpenWindow(0, 0, 9, 45, FrameColour, FrameColour, 4, 6);
    }
    static std::vector<ServfeeRow> Rows(int n) {
        std::vector<ServfeeRow> rows;
        for (int i = 0; i < n; ++i)
            rows.push_back({"K" + std::to_string(100 + i) + "A", "Code " + std::to_string(i), "1"});
        return rows;
    }
    static std::string Schedule(int first, int n) {
        std::vector<std::string> lines;
        for (int i = first; i < first + n; ++i)
            lines.push_back(ScheduleLine("K" + std::to_string(100 + i), {"2500"}));
        return ScheduleFile(lines);
    }
    Image Snapshot() const {
        Image image;
        for (const auto& e : fs::directory_iterator(dir.path))
            image[e.path().filename().string()] = ReadBytes(e.path().string());
        return image;
    }
    // The product directory as it was, and a program started again over it.
    void PutBack(const Image& image) {
        ResetAll();
        for (const auto& e : fs::directory_iterator(dir.path)) fs::remove_all(e.path());
        for (const auto& [name, bytes] : image) WriteBytes(dir / name, bytes);
        SetUp();
    }
    static bool Blank(int row, int col, size_t n) {
        return Text(row, col, n) == std::string(n, ' ');
    }
};

// Every file call of the processing of two schedule files failing in turn: whenever the
// outcome carries a run-time error, the failed call was the last file call made and its
// error is the one returned; the other failures come back as failed steps.
TEST_F(FeeOutcomeTest, ARunTimeErrorReturnsAtTheCallThatFailed) {
    MakeServfee(Rows(20));
    WriteBytes(dir / "TEMPFEE.001", Schedule(0, 10));
    WriteBytes(dir / "TEMPFEE.002", Schedule(10, 10));
    const Image image = Snapshot();
    ClearFileFault();
    const FeeOutcome clean = ProcessScheduleFiles();
    ASSERT_EQ(clean.failure.step, FeeStep::None);
    ASSERT_EQ(clean.runtimeError, 0);
    int stops = 0, failed = 0;
    FeeOutcome o;
    CrashSweep sweep;
    sweep.putBack = [&] { PutBack(image); };
    sweep.work = [&] { o = ProcessScheduleFiles(); };
    sweep.failHere = true;
    sweep.ended = [&](const SweepPoint& point) {
        if (o.runtimeError == 0) {
            failed += o.failure.step != FeeStep::None;
            return;
        }
        ++stops;
        EXPECT_TRUE(point.fired) << point.where;
        EXPECT_EQ(point.made, point.n) << point.where;
        EXPECT_EQ(o.runtimeError, std::stoi(point.how.substr(5))) << point.where;
    };
    SweepEveryWay(sweep, {FailingWith(DosDiskFull), FailingWith(DosAccessDenied)});
    EXPECT_GT(stops, 0);
    EXPECT_GT(failed, 0);
}

// The run-time errors of the copy and of the revision's walk, each returned before the
// next file call and before a word on the screen; nothing is recorded as a failed step.
TEST_F(FeeOutcomeTest, TheRunTimeErrorsOfTheCopyAndTheWalkComeBackNamed) {
    WriteBytes(diskette / "FEES.001", Schedule(0, 3000));
    MakeServfee(Rows(20));
    struct Case {
        const char* what;
        uint32_t call;    // the file call that fails (0: none), with DosAccessDenied
        bool heapLimited; // the heap's room cut to heapRoom bytes
        size_t heapRoom;
        bool walk; // the revision, instead of the copy
        int error;
        const char* file;
        uint32_t calls; // the file calls made by the copy
    } cases[] = {
        // The copy's calls: the open of the source, the replace that fails, the close of
        // the source.
        {"the copy's target cannot be created", 2, false, 0, false, DosAccessDenied, "tempfee.001",
         3},
        {"no heap block for the copy", 0, true, 0, false, HeapOverflowError, "", 0},
        {"no heap block for the walk", 0, true, 20000, true, HeapOverflowError, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetFeeUpdate();
        ClearFileFault();
        if (c.call) SetFileFault(c.call, DosAccessDenied);
        if (c.heapLimited) SetHeapBudget(HeapInUse() + c.heapRoom);
        const FeeOutcome o =
            c.walk ? ReviseServfeeFees() : CopyScheduleFile("A:\\FEES.001", "tempfee.001");
        const uint32_t made = FileCallCount();
        SetHeapBudget(DefaultHeapBudget);
        ClearFileFault();
        EXPECT_EQ(o.runtimeError, c.error);
        EXPECT_EQ(o.runtimeFile, c.file);
        EXPECT_EQ(o.failure.step, FeeStep::None);
        if (c.walk) {
            // The walk's block is refused before its first read: the open's calls were
            // the last, and the figures were never written.
            EXPECT_TRUE(Blank(9 + 4, 18 + 17, 5));
            DbCloseAll();
        } else {
            EXPECT_EQ(made, c.calls);
        }
        EXPECT_TRUE(Blank(9 + 1, 18 + 4, 20)); // no "Copying Fee File"
        EXPECT_FALSE(Exists("TEMPFEE.001"));
    }
}

// A set-aside file kept under another name and damage that the walk met and a rebuild
// mended come back in the outcome; screen rows 6 to 8 and the update's state get them when
// the step is concluded.
TEST_F(FeeOutcomeTest, WhatARebuildKeptOrMendedIsShownWhenConcluded) {
    struct Case {
        const char* what;
        bool setAside;    // a SERVFEE.SAV of no use beside a sound SERVFEE
        size_t cutTo;     // the data file cut to this size (0: whole)
        std::string kept; // the name it was kept under
        int16_t damage;   // the code of the damage mended (0: none)
        int32_t named, recovered;
        int row;           // the screen row that names it
        std::string shown; // what that row begins with
    } cases[] = {
        {"kept", true, 0, "SERVFEE.S01", 0, 0, 0, 6, "SERVFEE.SAV is now SERVFEE.S01:"},
        {"mended", false, 72 * 301 + 30, "", DbErrShortRead, 500, 300, 7,
         "SERVFEE.DAT was damaged (error 10070) and has been rebuilt:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutBack({});
        MakeServfee(Rows(c.setAside ? 12 : 500));
        if (c.setAside) WriteBytes(dir / "SERVFEE.SAV", std::string(43, '\x5A'));
        if (c.cutTo) fs::resize_file(Find("SERVFEE.DAT"), c.cutTo);
        const FeeOutcome o = ReviseServfeeFees();
        EXPECT_EQ(o.failure.step, FeeStep::None);
        EXPECT_TRUE(o.opened);
        EXPECT_EQ(o.keptFile, c.kept);
        EXPECT_EQ(o.damage.code, c.damage);
        EXPECT_EQ(o.damage.named, c.named);
        EXPECT_EQ(o.damage.recovered, c.recovered);
        for (int row : {6, 7, 8}) EXPECT_TRUE(Blank(row, 7, 70)) << row;
        EXPECT_EQ(FeeUpdate.KeptFile, "");
        EXPECT_EQ(FeeUpdate.DamageCode, 0);

        ClearFileFault();
        EXPECT_TRUE(ConcludeFeeStep(o));
        EXPECT_EQ(FileCallCount(), 0u);
        EXPECT_EQ(Text(c.row, 7, c.shown.size()), c.shown);
        EXPECT_EQ(FeeUpdate.KeptFile, c.kept);
        EXPECT_EQ(FeeUpdate.DamageCode, c.damage);
        EXPECT_EQ(FeeUpdate.DamageRecovered, c.recovered);
        if (c.damage) {
            EXPECT_EQ(Text(8, 7, 49), "its header named 500 records; 300 were recovered.");
        }
    }
}

// A failed step of the SERVFEE work learns where the records are when it fails: the
// outcome says SERVFEE.SAV was there even when it is gone by the time it is shown.
TEST_F(FeeOutcomeTest, AFailedRepairComesBackWithWhereTheRecordsWere) {
    MakeServfee(Rows(12));
    fs::create_directory(dir / "SERVFEE.SAV"); // in the way, and no file to take
    const FeeOutcome o = ReviseAndRebuildServfee();
    EXPECT_EQ(o.failure.step, FeeStep::Repair);
    EXPECT_EQ(o.failure.code, DbErrDos);
    EXPECT_EQ(o.failure.dosError, DosAccessDenied);
    EXPECT_TRUE(o.failure.setAsideThere);
    EXPECT_FALSE(o.opened);
    EXPECT_TRUE(Blank(9 + 7, 18 + 4, 30));
    EXPECT_EQ(FeeUpdate.FailedStep, FeeStep::None);
    fs::remove(dir / "SERVFEE.SAV");
    EXPECT_FALSE(ConcludeFeeStep(o));
    EXPECT_EQ(FeeUpdate.FailedStep, FeeStep::Repair);
    EXPECT_EQ(WindowText(7, 4, 30), "Repairing failed: error 10140.");
    EXPECT_EQ(Text(20, 7, 36), "The records are kept in SERVFEE.SAV.");
}

} // namespace
