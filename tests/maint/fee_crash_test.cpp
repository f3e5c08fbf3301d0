// The fee update and the restore of SERVFEE interrupted at every file call: by a stop (a
// crash or a power loss, as kill -9), by SIGTERM through the real signal path, and by a
// failing call (disk full). After each, the program is started again and the same work
// run to its end; the files must then hold exactly what one uninterrupted run on the
// state before would have written: the live records byte for byte, an index sound and
// complete with every key leading to its record, the in-update flag 0, no set-aside file
// and no temporary left. A run that says "Finished." must have done its work.
#include "maint/restore.h"
#include "platform/dos_error.h"
#include "platform/file_call_record.h"
#include "platform/replace_file.h"
#include "tests/maint/fee_fixture.h"
#include "tests/support/crash_sweep.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <tuple>

namespace {

namespace fs = std::filesystem;

class FeeCrashTest : public FeeUpdateTest {
  protected:
    DirectoryImage before;

    void SetUp() override {
        FeeUpdateTest::SetUp();
        InstallSignalHandlers();
    }

    static std::vector<ServfeeRow> Rows(int n, int seed) {
        std::vector<ServfeeRow> rows;
        for (int i = 0; i < n; ++i) {
            int k = (i * 7 + seed) % n; // the record order differs from the code order
            std::string code = "K" + std::to_string(100 + k) + "ABC"[k % 3];
            rows.push_back({code, "Service " + std::to_string(k * 3 + seed), std::to_string(k)});
        }
        return rows;
    }
    static std::string Schedule(int n) {
        std::vector<std::string> lines;
        for (int k = 0; k < n; k += 2)
            lines.push_back(ScheduleLine(
                "K" + std::to_string(100 + k),
                {std::to_string(1000 + k), std::to_string(2000 + k), std::to_string(3000 + k)}));
        return ScheduleFile(lines, CompleteScheduleSize);
    }

    DirectoryImage Snapshot() const {
        DirectoryImage image;
        for (const auto& e : fs::directory_iterator(dir.path))
            image[e.path().filename().string()] = ReadBytes(e.path().string());
        return image;
    }
    void PutBack(const DirectoryImage& image) {
        ResetAll();
        for (const auto& e : fs::directory_iterator(dir.path)) fs::remove_all(e.path());
        for (const auto& [name, bytes] : image) WriteBytes(dir / name, bytes);
        FeeCrashTest::SetUp();
    }

    // The fee update as the user runs it, from the menu entry to its last key.
    static void RunFees() {
        PushHeadlessKeys(Enter + "xxxxxx");
        try {
            UpdateFees();
        } catch (const HeadlessKeysExhausted&) {
        }
    }
    static void RunRestore() {
        PushHeadlessKeys("xxxxxx");
        try {
            RestoreDatabase('A', BackgroundColour, FrameColour, "Servfee");
        } catch (const HeadlessKeysExhausted&) {
        }
    }
    // A new start of the program: what a process that no longer runs left goes.
    void Restart() {
        PutBack(Snapshot());
        RemoveStaleTemporaries(".");
    }

    // SERVFEE as the billing program finds it: the live records in record order, or a
    // description of what is wrong ("!" first). Reads and checks without test macros, so
    // that a child process can use it too.
    std::string ServfeeState() const {
        for (const auto& e : fs::directory_iterator(dir.path)) {
            std::string name = e.path().filename().string();
            if (name.find(".~") != std::string::npos) return "! temporary left: " + name;
            if (strcasecmp(name.c_str(), "SERVFEE.SAV") == 0) return "! set-aside file left";
            if (strcasecmp(name.c_str(), "TEMPFEE.001") == 0) return "! schedule copy left";
        }
        DbHandle db = nullptr;
        DbOpen(db, "SERVFEE");
        if (!DbOk) return "! open gives " + std::to_string(DbError);
        std::string problem = DbCheckConsistency(db, ServfeeKey);
        std::string records;
        for (int32_t n = 1; problem.empty() && n <= DbUsedRecords(db); ++n) {
            ServfeeRecord r;
            DbGetRecord(db, n, &r);
            if (!DbOk) problem = "record " + std::to_string(n) + " unreadable";
            records.append(reinterpret_cast<const char*>(&r), sizeof r);
        }
        DbClose(db);
        if (!problem.empty()) return "! " + problem;
        std::string dat = Read("SERVFEE.DAT");
        if (dat.size() < 21 || dat[20] != 0) return "! the in-update flag is not 0";
        // A set-aside file kept under another name is part of the outcome, byte for byte.
        for (const auto& e : fs::directory_iterator(dir.path)) {
            std::string name = e.path().filename().string();
            if (strncasecmp(name.c_str(), "SERVFEE.S", 9) == 0 && name.size() == 11)
                records += "\n" + name + ": " + ReadBytes(e.path().string());
        }
        return records;
    }

    // What the billing program trusts before any recovery: a SERVFEE.DAT whose flag says
    // clean has a header a clean close wrote (a record length), and stands beside an index
    // that is sound and complete, or one that its open refuses as damaged. "" when so.
    std::string CleanFlagProblem() const {
        if (!fs::exists(Find("SERVFEE.DAT"))) return "";
        std::string dat = Read("SERVFEE.DAT");
        if (dat.size() < 21 || dat[20] != 0) return "";
        int32_t length = 0;
        std::memcpy(&length, dat.data() + 12, 4);
        if (length != int32_t(sizeof(ServfeeRecord)))
            return "a clean flag over a header of record length " + std::to_string(length);
        DbHandle db = nullptr;
        DbOpen(db, "SERVFEE");
        if (!DbOk) return DbError == DbErrRebuild ? "" : "open gives " + std::to_string(DbError);
        std::string problem = DbCheckConsistency(db, ServfeeKey);
        DbClose(db);
        return problem.empty() ? "" : "a clean flag over " + problem;
    }

    // A child whose work came to its end checks that a "Finished." screen tells the
    // truth (the database in the expected state), exiting 99 when it does not.
    void JudgeTheFinishedScreen(CrashSweep& sweep, const std::string& expected) {
        sweep.endChild = [this, expected] {
            ClearFileFault();
            bool finished = ScreenRowText(19).find("Finished.") != std::string::npos &&
                            ScreenRowText(19).find("Not finished.") == std::string::npos &&
                            ScreenRowText(19).find("Files not found.") == std::string::npos;
            std::_Exit(finished && ServfeeState() != expected ? 99 : 0);
        };
        sweep.ended = [](const SweepPoint& point) {
            EXPECT_FALSE(WIFEXITED(point.status) && WEXITSTATUS(point.status) == 99)
                << point.where << ": \"Finished.\" without the work done";
        };
    }

    // Sweeps every file call of work (counted in an uninterrupted run from the state
    // before), interrupting it there, then starting again and running recovery, which must
    // give what recovery alone gives from the state before; before any recovery no clean
    // flag may stand over a wrong index, and every seventh point interrupts the recovery
    // once more. A child that says "Finished." must have done the work.
    template <typename Work, typename Recovery>
    void Sweep(Work work, Recovery recovery, const std::string& how) {
        PutBack(before);
        ClearFileFault();
        recovery();
        const std::string expected = ServfeeState();
        ASSERT_NE(expected.substr(0, 1), "!") << expected;
        CrashSweep sweep;
        sweep.putBack = [&] { PutBack(before); };
        sweep.work = work;
        sweep.restart = [&] { Restart(); };
        sweep.recover = recovery;
        sweep.reinterruptModulo = 23;
        sweep.fewestCalls = 20;
        JudgeTheFinishedScreen(sweep, expected);
        sweep.left = [&](const std::string& where) {
            EXPECT_EQ(CleanFlagProblem(), "") << where << ", before any recovery";
        };
        sweep.recovered = [&](const std::string& where) {
            EXPECT_EQ(ServfeeState(), expected) << where;
        };
        SweepEveryCall(sweep, how);
    }
};

class FeesInterrupted : public FeeCrashTest, public testing::WithParamInterface<std::string> {
  protected:
    void SetUp() override {
        FeeCrashTest::SetUp();
        MakeServfee(Rows(30, 3));
        WriteBytes(diskette / "FEES.001", Schedule(30));
        before = Snapshot();
    }
};

TEST_P(FeesInterrupted, RecoversToTheResultOfOneWholeRun) {
    Sweep(RunFees, RunFees, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryWay, FeesInterrupted,
                         testing::ValuesIn(WaysKeeping({"SERVFEE.IX", "SERVFEE.DAT"})));

// Fees beside a set-aside file: a SERVFEE.DAT that is a copy of SERVFEE.SAV cut short
// (another program's rebuild stopped while copying), whose set-aside file is the data; and
// a SERVFEE.DAT beside a SERVFEE.SAV each holding records the other lacks, where the data
// file is revised and the set-aside file kept as SERVFEE.S01. Interrupted anywhere, the
// next Fees ends as one whole run does, the kept file included.
class FeesBesideASetAsideInterrupted
    : public FeeCrashTest,
      public testing::WithParamInterface<std::tuple<const char*, std::string>> {
  protected:
    void SetUp() override {
        FeeCrashTest::SetUp();
        const std::vector<ServfeeRow> rows = Rows(30, 3);
        MakeServfee(rows);
        fs::rename(Find("SERVFEE.DAT"), dir / "SERVFEE.SAV");
        fs::remove(Find("SERVFEE.IX"));
        if (std::string(std::get<0>(GetParam())) == "cut short") {
            MakeServfee(std::vector<ServfeeRow>(rows.begin(), rows.begin() + 8));
        } else {
            std::vector<ServfeeRow> other(rows.begin(), rows.begin() + 24);
            other[5].description += " (revised)";
            MakeServfee(other);
        }
        WriteBytes(diskette / "FEES.001", Schedule(30));
        before = Snapshot();
    }
};

TEST_P(FeesBesideASetAsideInterrupted, RecoversToTheResultOfOneWholeRun) {
    Sweep(RunFees, RunFees, std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, FeesBesideASetAsideInterrupted,
    testing::Combine(testing::Values("cut short", "both sides"),
                     testing::ValuesIn(WaysKeeping({"SERVFEE.DAT", "SERVFEE.SAV"}))),
    [](const testing::TestParamInfo<FeesBesideASetAsideInterrupted::ParamType>& test) {
        return FixtureAndWayName(test.param);
    });

// A restore puts a SERVFEE in place whose records lie in another order than the old one's;
// the next Fees revises it. Interrupted anywhere, restoring again and running Fees must
// give what the uninterrupted pair gives; and even without restoring again, the next Fees
// must find either the old database or the restored one whole, never the restored records
// with the old index.
class RestoreInterrupted : public FeeCrashTest, public testing::WithParamInterface<std::string> {
  protected:
    std::string feesOnOld, feesOnRestored;

    void SetUp() override {
        FeeCrashTest::SetUp();
        WriteBytes(diskette / "FEES.001", Schedule(30));
        MakeServfee(Rows(30, 11));
        const std::string restored = Read("SERVFEE.DAT");
        WriteBytes(diskette / "Servfee.D!", PackBytes(restored));
        fs::remove(Find("SERVFEE.DAT"));
        fs::remove(Find("SERVFEE.IX"));
        MakeServfee(Rows(30, 3));
        before = Snapshot();
    }
    static void RestoreThenFees() {
        RunRestore();
        RunFees();
    }
};

TEST_P(RestoreInterrupted, RecoversToTheRestoredDatabase) {
    Sweep(RunRestore, RestoreThenFees, GetParam());
}

TEST_P(RestoreInterrupted, TheNextFeesFindsTheOldOrTheRestoredDatabaseWhole) {
    PutBack(before);
    RunFees();
    const std::string onOld = ServfeeState();
    PutBack(before);
    RestoreThenFees();
    const std::string onRestored = ServfeeState();
    ASSERT_NE(onOld, onRestored);
    CrashSweep sweep;
    sweep.putBack = [&] { PutBack(before); };
    sweep.work = RunRestore;
    sweep.restart = [&] { Restart(); };
    sweep.recover = RunFees;
    sweep.reinterruptEvery = 0;
    JudgeTheFinishedScreen(sweep, "");
    sweep.recovered = [&](const std::string& where) {
        std::string state = ServfeeState();
        EXPECT_TRUE(state == onOld || state == onRestored) << where << ": " << state.substr(0, 60);
    };
    SweepEveryCall(sweep, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryWay, RestoreInterrupted,
                         testing::ValuesIn(WaysKeeping({"SERVFEE.IX", "SERVFEE.DAT"})));

// The same restore beside the set-aside file of an interrupted rebuild, whose records are
// neither the old database's nor the restored one's: the restore keeps it as SERVFEE.S01
// before the restored data takes its place, wherever it is interrupted.
class RestoreBesideASetAsideInterrupted : public RestoreInterrupted {
  protected:
    void SetUp() override {
        RestoreInterrupted::SetUp();
        const std::string old = Read("SERVFEE.DAT"), index = Read("SERVFEE.IX");
        fs::remove(Find("SERVFEE.DAT"));
        fs::remove(Find("SERVFEE.IX"));
        MakeServfee(Rows(20, 5));
        fs::rename(Find("SERVFEE.DAT"), dir / "SERVFEE.SAV");
        fs::remove(Find("SERVFEE.IX"));
        WriteBytes(dir / "SERVFEE.DAT", old);
        WriteBytes(dir / "SERVFEE.IX", index);
        before = Snapshot();
    }
};

TEST_P(RestoreBesideASetAsideInterrupted, RecoversToTheRestoredDatabaseAndTheKeptFile) {
    Sweep(RunRestore, RestoreThenFees, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryWay, RestoreBesideASetAsideInterrupted,
                         testing::ValuesIn(WaysKeeping({"SERVFEE.DAT", "SERVFEE.SAV"})));

// The order in which the work reaches the disk: what replaces an older copy is synced
// before the older copy goes.
TEST_F(FeeCrashTest, WhatReplacesAnOlderCopyIsSyncedBeforeItGoes) {
    MakeServfee(Rows(30, 3));
    WriteBytes(diskette / "FEES.001", Schedule(30));
    StartFileCallRecord();
    RunFees();
    std::vector<std::string> calls = TakeFileCallRecord();
    auto at = [&](const std::string& line) {
        return std::find(calls.begin(), calls.end(), line) - calls.begin();
    };
    ASSERT_LT(at("delete SERVFEE.SAV"), calls.size());
    EXPECT_LT(at("commit SERVFEE.DAT"), at("delete SERVFEE.SAV"));

    WriteBytes(diskette / "Servfee.D!", PackBytes(Read("SERVFEE.DAT")));
    StartFileCallRecord();
    RunRestore();
    calls = TakeFileCallRecord();
    ASSERT_LT(at("replace SERVFEE.DAT"), calls.size());
    EXPECT_LT(at("delete SERVFEE.IX"), at("syncdir SERVFEE.DAT"));
    EXPECT_LT(at("syncdir SERVFEE.DAT"), at("commit SERVFEE.DAT"));
    EXPECT_LT(at("commit SERVFEE.DAT"), at("replace SERVFEE.DAT"));
}

} // namespace
