// A rebuild interrupted anywhere: the process stopped at every file call in turn (a crash
// or a power loss), every file call failing in turn, and an abort at every record of
// both phases. Each time the database must not open with part of its data, and the next
// rebuild of the same name must end with every live record of the original data file,
// none lost and none doubled, and every key leading to its record.
#include "rebuild_fixture.h"
#include "tests/support/crash_sweep.h"

#include "db/open_list.h"

#include <filesystem>
#include <functional>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using namespace rebuild_test;

class RebuildCrashTest : public RebuildFixture {
  protected:
    std::vector<Slot> slots = ManySlots(400, 23);
    std::string original;
    Outcome outcome;

    void SetUp() override {
        RebuildFixture::SetUp();
        original = DataFileBytes(slots);
        outcome = Model(slots, false, false);
        ASSERT_GT(outcome.removed.size(), 5u);
    }
    void Restore() {
        for (const char* f : {"D.DAT", "D.IX", "D.SAV", "D.MSG", "D.S01"}) fs::remove(f);
        WriteBytes("D.DAT", original);
    }

    // What an interrupted rebuild leaves: a database that does not open (it asks to be
    // rebuilt; or it is missing, or its data file was cut short of its header when the
    // stop came inside its creation, while the data waits in the set-aside file), or one
    // that is complete.
    void ExpectOpenableOrRefused(const std::string& what) {
        DbHandle db = nullptr;
        DbOpen(db, "D");
        if (DbOk) {
            DbClose(db);
            ExpectRebuilt(outcome, what + " (opened before the rebuild)", false);
        } else {
            EXPECT_TRUE(DbError == DbErrRebuild || DbError == DbErrNotFound ||
                        DbError == DbErrShortRead)
                << what << ": " << DbError;
        }
    }
    // From there the next rebuild makes the whole database.
    void ExpectRebuiltWhole(const std::string& what) {
        ASSERT_TRUE(DbOk) << what << ": the next rebuild gives " << DbError;
        ExpectRebuilt(outcome, what, false);
        // What an interrupted rebuild leaves beside its set-aside file is a copy of it cut
        // short: never a state in which the set-aside file would be kept aside.
        EXPECT_FALSE(fs::exists("D.S01")) << what;
    }
    void ExpectRecoverable(const std::string& what) {
        ExpectOpenableOrRefused(what);
        Rebuild();
        ExpectRebuiltWhole(what);
    }
    // A rebuild interrupted at each call: in a child for a stop or a power cut, which
    // must end it there, here for a failing call.
    CrashSweep RebuildSweep() {
        CrashSweep sweep;
        sweep.work = [this] { Rebuild(); };
        sweep.recover = [this] { Rebuild(); };
        sweep.reinterruptEvery = 0;
        sweep.fewestCalls = 30;
        sweep.failHere = true;
        sweep.ended = [](const SweepPoint& point) {
            if (!IsFailingCall(point.how)) ExpectStopped(point);
        };
        return sweep;
    }
};

class RebuildStopped : public RebuildCrashTest, public testing::WithParamInterface<std::string> {};

TEST_P(RebuildStopped, AtAnyFileCallLeavesARecoverableState) {
    CrashSweep sweep = RebuildSweep();
    sweep.putBack = [this] { Restore(); };
    sweep.left = [this](const std::string& where) { ExpectOpenableOrRefused(where); };
    sweep.recovered = [this](const std::string& where) { ExpectRebuiltWhole(where); };
    SweepEveryCall(sweep, GetParam());
}

// A stop as a crash, or a power cut in each form of the model.
INSTANTIATE_TEST_SUITE_P(EveryWay, RebuildStopped,
                         testing::Values("stop", "power", "power:newhead", "power:oldhead",
                                         "power:keep:D.DAT", "power:keep:D.SAV"));

// Every call failing in turn, in each way a call fails, and past the calls of a whole
// rebuild for as long as the failure comes: no database is left open, no memory taken.
class RebuildFailing : public RebuildCrashTest, public testing::WithParamInterface<int> {};

TEST_P(RebuildFailing, AFailureOfAnyFileCallLeavesARecoverableState) {
    const size_t heap = HeapInUse();
    CrashSweep sweep = RebuildSweep();
    sweep.putBack = [this] { Restore(); };
    sweep.untilNoneFires = true;
    sweep.mostCalls = 2000;
    sweep.ended = [heap](const SweepPoint& point) {
        ASSERT_EQ(OpenListHead(), nullptr) << point.where;
        ASSERT_EQ(HeapInUse(), heap) << point.where;
    };
    sweep.left = [this](const std::string& where) { ExpectOpenableOrRefused(where); };
    sweep.recovered = [this](const std::string& where) { ExpectRebuiltWhole(where); };
    SweepEveryCall(sweep, FailingWith(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(EveryError, RebuildFailing,
                         testing::Values(int(DosDiskFull), int(DosAccessDenied),
                                         int(DosDriveNotReady)));

// A rebuild that starts beside a set-aside file, stopped, cut by a power loss or failing
// at every file call: the next rebuild ends as one whole rebuild does. Where the data file
// is a copy of the set-aside file cut short (the first live records, as another program's
// rebuild that stopped while copying leaves it), that is from the set-aside file; where
// each holds records the other lacks, from the data file, with the set-aside file kept as
// D.S01.
class RebuildBesideASetAside
    : public RebuildCrashTest,
      public testing::WithParamInterface<std::tuple<const char*, std::string>> {};

TEST_P(RebuildBesideASetAside, TheNextRebuildEndsAsOneWholeRebuild) {
    const bool cutShort = std::string(std::get<0>(GetParam())) == "cut short";
    const std::string how = std::get<1>(GetParam());
    const std::string setAside = original;
    std::string dat = DataFileBytes({});
    dat[DataHeader::InUpdate] = 0;
    for (size_t i = 0, copied = 0; i < slots.size() && copied < 150; ++i) {
        if (!slots[i].live) continue;
        dat += SlotBytes(slots[i], int(i) + 1);
        ++copied;
    }
    const std::vector<Slot> others = ManySlots(90, 7);
    const Outcome ofOthers = Model(others, false, false);
    if (!cutShort) dat = DataFileBytes(others);
    auto putBack = [&] {
        for (const char* f : {"D.DAT", "D.IX", "D.SAV", "D.MSG", "D.S01"}) fs::remove(f);
        WriteBytes("D.SAV", setAside);
        WriteBytes("D.DAT", dat);
    };
    auto expectWhole = [&](const std::string& what) {
        ExpectRebuilt(cutShort ? outcome : ofOthers, what, false);
        EXPECT_EQ(fs::exists("D.S01") ? ReadBytes("D.S01") : "", cutShort ? "" : setAside) << what;
        EXPECT_FALSE(fs::exists("D.S02")) << what;
    };
    putBack();
    ClearFileFault();
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    expectWhole("uninterrupted");
    CrashSweep sweep = RebuildSweep();
    sweep.putBack = putBack;
    sweep.recovered = [&](const std::string& where) {
        ASSERT_TRUE(DbOk) << where << ": the next rebuild gives " << DbError;
        expectWhole(where);
    };
    SweepEveryCall(sweep, how);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, RebuildBesideASetAside,
                         testing::Combine(testing::Values("cut short", "both sides"),
                                          testing::Values("stop", "fail", "power", "power:newhead",
                                                          "power:oldhead", "power:keep:D.DAT",
                                                          "power:keep:D.SAV")),
                         [](const testing::TestParamInfo<RebuildBesideASetAside::ParamType>& test) {
                             return FixtureAndWayName(test.param);
                         });

// Aborts at each record, through the progress procedure.
int32_t abortAt = 0, progressSeen = 0;
void AbortAtCall(int16_t, int32_t, int32_t, void*, uint16_t) {
    if (++progressSeen == abortAt) RebuildAbort = true;
}

TEST_F(RebuildCrashTest, AnAbortAtAnyRecordLeavesARecoverableState) {
    slots = ManySlots(60, 29);
    original = DataFileBytes(slots);
    outcome = Model(slots, false, false);
    Restore();
    RebuildProgress = AbortAtCall;
    abortAt = 0;
    progressSeen = 0;
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    int32_t calls = progressSeen;
    for (abortAt = 1; abortAt <= calls; ++abortAt) {
        std::string what = "abort at call " + std::to_string(abortAt);
        Restore();
        progressSeen = 0;
        Rebuild();
        EXPECT_EQ(DbError, DbErrRebuildAborted) << what;
        // Aborted, the data is in the set-aside file alone.
        EXPECT_FALSE(fs::exists("D.DAT")) << what;
        EXPECT_TRUE(fs::exists("D.SAV")) << what;
        progressSeen = -1000000;
        ExpectRecoverable(what);
        if (HasFailure()) return;
    }
}

} // namespace

namespace {

// A data file that a practice linked elsewhere stays a link through a rebuild, and
// through one stopped or cut by a power loss at every third file call and run again: the
// linked file receives the new database, and no set-aside file is left.
class LinkedRebuildStopped : public RebuildCrashTest,
                             public testing::WithParamInterface<std::string> {};

TEST_P(LinkedRebuildStopped, ALinkedDataFileStaysLinkedWhereverTheRebuildStops) {
    TempDir elsewhere{false};
    const std::string real = elsewhere / "servfee.dat";
    auto link = [&] {
        for (const char* f : {"D.DAT", "D.IX", "D.SAV", "D.MSG"}) fs::remove(f);
        WriteBytes(real, original);
        fs::create_symlink(real, "D.DAT");
    };
    auto expectLinkedAndWhole = [&](const std::string& what) {
        EXPECT_TRUE(fs::is_symlink("D.DAT")) << what;
        EXPECT_FALSE(fs::exists("D.SAV")) << what;
        ExpectRebuilt(outcome, what, false);
        EXPECT_EQ(ReadBytes(real), ReadBytes("D.DAT")) << what;
    };
    link();
    ClearFileFault();
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    expectLinkedAndWhole("uninterrupted");
    CrashSweep sweep = RebuildSweep();
    sweep.putBack = link;
    sweep.choose = EveryStepOf(3);
    sweep.recovered = [&](const std::string& where) {
        ASSERT_TRUE(DbOk) << where << ": " << DbError;
        expectLinkedAndWhole(where);
    };
    SweepEveryCall(sweep, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryWay, LinkedRebuildStopped,
                         testing::Values("stop", "power", "power:newhead", "power:oldhead",
                                         "power:keep:servfee.dat"));

} // namespace
