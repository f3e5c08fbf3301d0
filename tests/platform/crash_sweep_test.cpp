// The sweep driver itself, on a small piece of work of its own on real files: a file
// replaced by a new one written beside it. Sound, it passes in every way; with a fault
// planted in the work or in its recovery, the driver must report the points where the
// fault shows, and only those.
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/fault.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/crash_sweep.h"

#include <filesystem>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string OldBytes = "the old contents", NewBytes = "the new contents, whole";

// D.DAT replaced through D.NEW: written and synced (unless the plant skips the sync),
// the old file deleted, the new one renamed into place. A failure leaves D.DAT as it was
// and takes D.NEW away.
void ReplaceData(bool syncs) {
    DosHandle h = NoHandle;
    if (DosCreate("D.NEW", h) != DosOk) return;
    uint32_t written = 0;
    int err = DosWrite(h, NewBytes.data(), uint32_t(NewBytes.size()), written);
    if (!err && written != NewBytes.size()) err = DosDiskFull;
    if (!err && syncs) err = DosCommit(h);
    if (DosClose(h) != DosOk && !err) err = DosAccessDenied;
    if (err || DosDelete("D.DAT") != DosOk) {
        DosDelete("D.NEW");
        return;
    }
    if (DosRename("D.NEW", "D.DAT") == DosOk) DosSyncDirectory("D.DAT");
}

// What a start does with what an interrupted replace left: a D.NEW standing alone is the
// whole new file (it was synced before the old one went), one beside D.DAT is not.
void FinishReplace() {
    if (!fs::exists("D.NEW")) return;
    if (fs::exists("D.DAT"))
        fs::remove("D.NEW");
    else
        fs::rename("D.NEW", "D.DAT");
}

// A recovery that trusts a D.NEW it finds, whole or not.
void TakeWhatIsLeft() {
    if (!fs::exists("D.NEW")) return ReplaceData(true);
    fs::remove("D.DAT");
    fs::rename("D.NEW", "D.DAT");
}

struct CrashSweepTest : PlatformFileTest {
    void SetUp() override { StartPlatform({}, c); }

    CrashSweep ReplaceSweep(bool syncs) {
        CrashSweep sweep;
        sweep.putBack = [this] { PutBackImage(c, {{"D.DAT", OldBytes}}); };
        sweep.work = [syncs] { ReplaceData(syncs); };
        sweep.restart = FinishReplace;
        sweep.recover = [] { ReplaceData(true); };
        sweep.failHere = true;
        sweep.reinterruptEvery = 3;
        sweep.reinterruptModulo = 5;
        sweep.left = [this](const std::string& where) {
            const DirectoryImage image = SnapshotOf(c);
            const DirectoryImage old{{"D.DAT", OldBytes}}, whole{{"D.DAT", NewBytes}};
            EXPECT_TRUE(image == old || image == whole)
                << where << ": " << ImageDifference(image, whole);
        };
        sweep.recovered = [this](const std::string& where) {
            EXPECT_EQ(ImageDifference(SnapshotOf(c), {{"D.DAT", NewBytes}}), "") << where;
        };
        return sweep;
    }
};

// The failures a sweep reported, with the points they name.
std::vector<std::string> FailuresOf(const testing::TestPartResultArray& results) {
    std::vector<std::string> failures;
    for (int i = 0; i < results.size(); ++i)
        if (results.GetTestPartResult(i).failed())
            failures.push_back(results.GetTestPartResult(i).message());
    return failures;
}

std::vector<std::string> FailuresOfSweep(const CrashSweep& sweep,
                                         const std::vector<std::string>& ways) {
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        SweepEveryWay(sweep, ways);
    }
    return FailuresOf(results);
}

bool AnyNames(const std::vector<std::string>& failures, const std::string& point) {
    for (const std::string& failure : failures)
        if (failure.find(point) != std::string::npos) return true;
    return false;
}

TEST_F(CrashSweepTest, TheSoundWorkPassesInEveryWay) {
    std::vector<std::string> ways = WaysKeeping({"D.NEW"});
    ways.push_back(FailingWith(DosAccessDenied));
    EXPECT_EQ(FailuresOfSweep(ReplaceSweep(true), ways), std::vector<std::string>{});
}

// The work without its sync (six calls: the create, the write, the close, the delete, the
// rename, the directory's sync): a stop, a failing call or a cut that keeps the newest
// first page cannot show it; a power cut after the old file went (at the rename or the
// directory's sync) leaves a new one without its contents.
TEST_F(CrashSweepTest, AWorkThatSkipsItsSyncIsCaughtByAPowerCut) {
    const CrashSweep sweep = ReplaceSweep(false);
    EXPECT_EQ(FailuresOfSweep(sweep, {"stop", "fail", "power:newhead"}),
              std::vector<std::string>{});
    const std::vector<std::string> failures = FailuresOfSweep(sweep, {"power", "power:oldhead"});
    for (const char* point : {"power at call 5", "power at call 6", "power:oldhead at call 5",
                              "power:oldhead at call 6"})
        EXPECT_TRUE(AnyNames(failures, point)) << point << testing::PrintToString(failures);
    for (const char* point : {"at call 1", "at call 2", "at call 3", "at call 4"})
        EXPECT_FALSE(AnyNames(failures, point)) << point << testing::PrintToString(failures);
}

// A recovery that takes a new file cut short: only a stop after the create and before the
// write leaves one, empty.
TEST_F(CrashSweepTest, ARecoveryThatLeavesAWrongFileIsCaught) {
    CrashSweep sweep = ReplaceSweep(true);
    sweep.restart = [] {};
    sweep.recover = TakeWhatIsLeft;
    sweep.left = [](const std::string&) {};
    sweep.reinterruptEvery = 0;
    const std::vector<std::string> failures = FailuresOfSweep(sweep, {"stop"});
    EXPECT_TRUE(AnyNames(failures, "stop at call 2")) << testing::PrintToString(failures);
    for (const char* point : {"at call 1", "at call 3", "at call 4", "at call 5", "at call 6"})
        EXPECT_FALSE(AnyNames(failures, point)) << point << testing::PrintToString(failures);
}

// The points a sweep visits: those chosen, in the order asked for, and past the counted
// calls while a failure run here still comes.
TEST_F(CrashSweepTest, ASweepVisitsThePointsAskedFor) {
    std::vector<std::pair<std::string, uint32_t>> seen;
    CrashSweep sweep = ReplaceSweep(true);
    sweep.ended = [&seen](const SweepPoint& point) {
        seen.push_back({point.how, point.n});
        if (point.status != -1) ExpectStopped(point);
    };
    sweep.choose = EveryStepOf(3);
    SweepEveryWay(sweep, {"stop", "fail"}, WayOrder::EachCallInEveryWay);
    using Seen = std::vector<std::pair<std::string, uint32_t>>;
    // Seven calls: create, write, sync, close, delete, rename, directory sync.
    EXPECT_EQ(seen,
              (Seen{{"stop", 1}, {"fail", 1}, {"stop", 4}, {"fail", 4}, {"stop", 7}, {"fail", 7}}));

    seen.clear();
    sweep.choose = SpreadAndLast(3, 2);
    sweep.untilNoneFires = true;
    std::vector<bool> fired;
    sweep.ended = [&](const SweepPoint& point) {
        seen.push_back({point.ofRecovery ? "recovery" : point.how, point.n});
        fired.push_back(point.fired);
    };
    SweepEveryCall(sweep, "fail");
    // Every third point, the recovery too, at call 1 + n % 5.
    EXPECT_EQ(seen, (Seen{{"fail", 1},
                          {"fail", 3},
                          {"recovery", 4},
                          {"fail", 5},
                          {"fail", 6},
                          {"recovery", 2},
                          {"fail", 7},
                          {"fail", 8}}));
    EXPECT_EQ(fired, (std::vector<bool>{true, true, true, true, true, true, true, false}));
}

} // namespace
