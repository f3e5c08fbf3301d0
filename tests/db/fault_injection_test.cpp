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
};

TEST_F(FaultInjectionTest, EveryFailingFileCallLeavesARecoverableDatabase) {
    size_t heap = HeapInUse();
    for (int error : {int(DosAccessDenied), int(DosDiskFull), int(DosDriveNotReady)}) {
        bool fired = true;
        for (uint32_t n = 1; fired; ++n) {
            WriteBytes("FI.DAT", dat);
            WriteBytes("FI.IX", ix);
            Expected e = base;
            SetFileFault(n, error);
            Session(e);
            fired = FileFaultFired();
            ClearFileFault();
            std::string what = "error " + std::to_string(error) + " at call " + std::to_string(n);
            ASSERT_EQ(OpenListHead(), nullptr) << what;
            ASSERT_EQ(HeapInUse(), heap) << what;
            ExpectRecoverable(e, what);
            if (HasFailure()) return;
            ASSERT_LT(n, 5000u);
        }
    }
}

// A stop or a power cut (in each form of the model) at file calls across a session.
TEST_F(FaultInjectionTest, AStopOrAPowerCutAtAnyFileCallLeavesARecoverableDatabase) {
    // How many file calls the session makes, when nothing fails.
    Expected all = base;
    ClearFileFault();
    Session(all);
    uint32_t calls = FileCallCount();
    ExpectRecoverable(all, "no stop");
    ASSERT_GT(calls, 100u);
    std::vector<std::string> ways = WaysKeeping({"FI.DAT", "FI.IX"});
    for (const char* other : {"term", "fail"})
        ways.erase(std::remove(ways.begin(), ways.end(), other), ways.end());
    // Calls across the session, and every call of its end, where the close writes the
    // pages, the headers and the flag.
    std::set<uint32_t> points;
    for (uint32_t n = 1; n <= calls; n += calls / 60) points.insert(n);
    for (uint32_t n = calls > 40 ? calls - 40 : 1; n <= calls; ++n) points.insert(n);
    for (const std::string& how : ways) {
        for (uint32_t n : points) {
            const std::string what = how + " at " + std::to_string(n);
            WriteBytes("FI.DAT", dat);
            WriteBytes("FI.IX", ix);
            EXPECT_EXIT(
                {
                    Expected e = base;
                    ArmInterruption(how, n);
                    Session(e);
                    std::_Exit(0);
                },
                ::testing::ExitedWithCode(FaultStopExitCode), "")
                << what;
            // What the stopped session managed is unknown here: the database must ask for
            // a rebuild, or be consistent (stopped before the first change, or after the
            // close had written everything).
            DbHandle db = nullptr;
            DbOpen(db, "FI");
            if (DbOk) {
                EXPECT_EQ(DbCheckConsistency(db), "") << what;
                DbClose(db);
            } else {
                EXPECT_EQ(DbError, DbErrRebuild) << what;
            }
            if (HasFailure()) return;
        }
    }
}

} // namespace
