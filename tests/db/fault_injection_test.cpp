// Every file call of a session of changes fails in turn (and, in a second run, the process
// stops there, as in a crash or a power loss). Afterwards the database either asks for a
// rebuild (10010) or opens consistent and holding exactly the changes that succeeded.
#include "db_test_support.h"

#include "db/open_list.h"
#include "tests/support/crash_sweep.h"

#include <algorithm>

#include <map>
#include <set>

namespace {

constexpr int32_t Length = 36;
using Entry = std::pair<std::string, int32_t>;

std::string RecordFor(int32_t n) {
    std::string r(size_t(Length), char('a' + n % 26));
    std::memset(r.data(), 0, 4);
    std::memcpy(r.data() + 4, &n, 4);
    return r;
}
std::string Key1(int32_t n) {
    return "N" + std::to_string(100000 + n * 37 % 1000);
}
std::string Key2(int32_t n) {
    return std::string(1, char('A' + n % 5));
}

// What the database holds when every change that reported success took effect.
struct Expected {
    std::map<int32_t, std::string> records;
    std::set<Entry> keys1, keys2; // key 2 allows duplicates: ordered by (key, record)
};

class FaultInjectionTest : public EngineTest {
  protected:
    int BufferCount() const override { return 8; }
    std::string dat, ix;
    Expected base;

    void SetUp() override {
        EngineTest::SetUp();
        DbHandle db = Create("FI", Length, {{10, 0}, {1, 1}});
        for (int32_t i = 1; i <= 150; ++i) Add(db, base);
        for (int32_t i = 10; i <= 40; i += 3) Remove(db, i, base);
        Close(db);
        dat = ReadBytes("FI.DAT");
        ix = ReadBytes("FI.IX");
    }

    // Adds a record and its keys; false at the first failure.
    bool Add(DbHandle db, Expected& e) {
        int32_t rec = 0;
        int32_t n = int32_t(e.records.size() + e.keys1.size() * 7 + 1);
        std::string r = RecordFor(n);
        DbAddRecord(db, rec, r.data());
        if (!DbOk) return false;
        e.records[rec] = r;
        DbAddKey(db, 1, rec, Key1(rec));
        if (!DbOk && DbError != DbErrDuplicate) return false;
        if (DbOk) e.keys1.insert({Key1(rec), rec});
        DbAddKey(db, 2, rec, Key2(rec));
        if (!DbOk) return false;
        e.keys2.insert({Key2(rec), rec});
        return true;
    }
    bool Remove(DbHandle db, int32_t rec, Expected& e) {
        if (!e.records.count(rec)) return true;
        if (e.keys1.count({Key1(rec), rec})) {
            DbDeleteKey(db, 1, rec, Key1(rec));
            if (!DbOk) return false;
            e.keys1.erase({Key1(rec), rec});
        }
        DbDeleteKey(db, 2, rec, Key2(rec));
        if (!DbOk) return false;
        e.keys2.erase({Key2(rec), rec});
        DbDeleteRecord(db, rec);
        if (!DbOk) return false;
        e.records.erase(rec);
        return true;
    }

    // The session: open, a mix of additions and removals, close. Stops at the first
    // failure and closes what is open.
    void Session(Expected& e) {
        DbHandle db = nullptr;
        DbOpen(db, "FI");
        if (!DbOk) return;
        bool ok = true;
        for (int32_t i = 0; ok && i < 20; ++i) {
            ok = Add(db, e);
            if (ok && i % 3 == 0) ok = Remove(db, 140 + i, e);
        }
        // A run of removals empties leaves, which then borrow or merge.
        for (int32_t rec = 30; ok && rec < 140; ++rec) ok = Remove(db, rec, e);
        DbClose(db);
        // A drive that was not ready at the close: it is closed once it is back.
        if (db) DbClose(db);
    }

    // After the session: a rebuild is asked for, or the database holds what succeeded.
    void ExpectRecoverable(const Expected& e, const std::string& what) {
        DbHandle db = nullptr;
        DbOpen(db, "FI");
        if (!DbOk) {
            EXPECT_EQ(DbError, DbErrRebuild) << what;
            return;
        }
        EXPECT_EQ(DbCheckConsistency(db), "") << what;
        std::vector<Entry> k1(e.keys1.begin(), e.keys1.end()), k2(e.keys2.begin(), e.keys2.end());
        std::sort(k1.begin(), k1.end(),
                  [](const Entry& a, const Entry& b) { return a.first < b.first; });
        EXPECT_EQ(Scan(db, 1), k1) << what;
        EXPECT_EQ(Scan(db, 2), k2) << what;
        for (const auto& [rec, bytes] : e.records) {
            std::string got(size_t(Length), '\0');
            DbGetRecord(db, rec, got.data());
            EXPECT_EQ(got, bytes) << what << " record " << rec;
        }
        // A number taken from the free chain whose write failed is lost, not reused.
        EXPECT_GE(DbUsedRecords(db), int32_t(e.records.size())) << what;
        DbClose(db);
    }

    // A session interrupted at each call: in a child for a stop or a power cut, which
    // must end it there, here for a failing call, with what succeeded in done.
    Expected done;
    CrashSweep SessionSweep() {
        CrashSweep sweep;
        sweep.putBack = [this] {
            WriteBytes("FI.DAT", dat);
            WriteBytes("FI.IX", ix);
            done = base;
        };
        sweep.work = [this] { Session(done); };
        sweep.failHere = true;
        sweep.ended = [](const SweepPoint& point) {
            if (!IsFailingCall(point.how)) ExpectStopped(point);
        };
        return sweep;
    }
};

// Every call failing in turn, in each way a call fails, and past the calls of a whole
// session for as long as the failure comes: no database is left open, no memory taken.
class SessionFailing : public FaultInjectionTest, public testing::WithParamInterface<int> {};

TEST_P(SessionFailing, EveryFailingFileCallLeavesARecoverableDatabase) {
    const size_t heap = HeapInUse();
    CrashSweep sweep = SessionSweep();
    sweep.untilNoneFires = true;
    sweep.ended = [heap](const SweepPoint& point) {
        ASSERT_EQ(OpenListHead(), nullptr) << point.where;
        ASSERT_EQ(HeapInUse(), heap) << point.where;
    };
    sweep.left = [this](const std::string& where) { ExpectRecoverable(done, where); };
    SweepEveryCall(sweep, FailingWith(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(EveryError, SessionFailing,
                         testing::Values(int(DosAccessDenied), int(DosDiskFull),
                                         int(DosDriveNotReady)));

// A stop or a power cut (in each form of the model) at file calls across a session, and
// at every call of its end, where the close writes the pages, the headers and the flag.
class SessionStopped : public FaultInjectionTest,
                       public testing::WithParamInterface<std::string> {};

TEST_P(SessionStopped, AStopOrAPowerCutAtAnyFileCallLeavesARecoverableDatabase) {
    // A whole session, as the sweep counts its calls.
    Expected all = base;
    ClearFileFault();
    Session(all);
    ExpectRecoverable(all, "no stop");
    CrashSweep sweep = SessionSweep();
    sweep.fewestCalls = 100;
    sweep.choose = SpreadAndLast(60, 40);
    // What the stopped session managed is unknown here: the database must ask for a
    // rebuild, or be consistent (stopped before the first change, or after the close had
    // written everything).
    sweep.left = [](const std::string& where) {
        DbHandle db = nullptr;
        DbOpen(db, "FI");
        if (DbOk) {
            EXPECT_EQ(DbCheckConsistency(db), "") << where;
            DbClose(db);
        } else {
            EXPECT_EQ(DbError, DbErrRebuild) << where;
        }
    };
    SweepEveryCall(sweep, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryWay, SessionStopped,
                         testing::Values("stop", "power", "power:newhead", "power:oldhead",
                                         "power:keep:FI.DAT", "power:keep:FI.IX"));

} // namespace
