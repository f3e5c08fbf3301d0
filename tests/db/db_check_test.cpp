// The consistency check holds every index against the live records: damaged databases
// whose trees are each sound but whose entries do not match the records must each be
// reported with the index, the record or key and what is wrong; sound databases, after
// changes and after a rebuild, must pass.
#include "db/rebuild.h"
#include "db_test_support.h"

#include <cstdio>
#include <functional>

namespace {

// Records of 24 bytes: in-use word, key 1 as string[10] at 4, key 2 as string[3] at 15.
constexpr int32_t Length = 24;
constexpr int Key1At = 4, Key1Capacity = 10, Key2At = 15, Key2Capacity = 3;
// Enough records for trees of a root over several leaves, so that entries of inner pages
// are checked as well as those of leaves.
constexpr int32_t Records = 300;

std::string Key1(int32_t n) {
    char b[12];
    std::snprintf(b, sizeof b, "K%03d", int(n));
    return b;
}
std::string Key2(int32_t n) {
    return "G" + std::to_string(n % 5);
}

std::string RecordBytes(const std::string& key1, const std::string& key2) {
    std::string r(size_t(Length), '\0');
    r[Key1At] = char(key1.size());
    r.replace(size_t(Key1At + 1), key1.size(), key1);
    r[Key2At] = char(key2.size());
    r.replace(size_t(Key2At + 1), key2.size(), key2);
    return r;
}

std::string RecordKey(void* record, int16_t keyNo) {
    const auto* r = static_cast<const uint8_t*>(record);
    const int at = keyNo == 1 ? Key1At : Key2At;
    return std::string(reinterpret_cast<const char*>(r + at + 1), r[at]);
}

const KeySpec Shape = Keys({{Key1Capacity, 0}, {Key2Capacity, 1}});

class CheckTest : public EngineTest {
  protected:
    // Record j holds the keys of number n(j): j itself, or Records + 1 - j when reversed.
    // The records of every seventh number are deleted with their keys, so that the free
    // chain is not empty. Since Records + 1 is a multiple of 7, both orders leave the same
    // record numbers live.
    void Build(const std::string& name, bool reversed,
               const std::function<std::string(int32_t)>& key1 = Key1) {
        auto number = [&](int32_t rec) { return reversed ? Records + 1 - rec : rec; };
        DbHandle db = nullptr;
        DbCreate(db, name, Length, 2, Shape);
        ASSERT_TRUE(DbOk) << DbError;
        for (int32_t j = 1; j <= Records; ++j) {
            const int32_t n = number(j);
            int32_t rec = 0;
            DbAddRecord(db, rec, RecordBytes(key1(n), Key2(n)).data());
            ASSERT_EQ(rec, j);
            DbAddKey(db, 1, rec, key1(n));
            ASSERT_TRUE(DbOk || (DbError == DbErrDuplicate && key1(n).empty())) << j;
            DbAddKey(db, 2, rec, Key2(n));
            ASSERT_TRUE(DbOk) << j;
        }
        for (int32_t rec = 1; rec <= Records; ++rec) {
            const int32_t n = number(rec);
            if (n % 7 != 0) continue;
            DbDeleteKey(db, 1, rec, key1(n));
            DbDeleteKey(db, 2, rec, Key2(n));
            DbDeleteRecord(db, rec);
            ASSERT_TRUE(DbOk) << rec;
        }
        Close(db);
    }
    // The index file of database `from` put beside the data file of D.
    void TakeIndex(DbHandle& db, const std::string& from) {
        Close(db);
        WriteBytes("D.IX", ReadBytes(from + ".IX"));
        db = Open("D");
    }
};

constexpr int32_t Live = Records - Records / 7;

TEST_F(CheckTest, IndexesThatDoNotMatchTheRecordsAreReported) {
    struct Case {
        const char* what;
        std::function<void(DbHandle&)> damage;
        // The fault shows only in the keys: the check needs the key function.
        bool keyed;
        std::string want;
    };
    const Case cases[] = {
        {"an entry missing", [](DbHandle& db) { DbDeleteKey(db, 1, 8, Key1(8)); }, false,
         "key 1: record 8 is not in the index"},
        {"the index of an empty database",
         [&](DbHandle& db) {
             DbHandle empty = nullptr;
             DbCreate(empty, "E", Length, 2, Shape);
             Close(empty);
             TakeIndex(db, "E");
         },
         false,
         "key 1: record 1 is not in the index, nor are " + std::to_string(Live - 1) +
             " more live records"},
        {"a record deleted, its keys kept", [](DbHandle& db) { DbDeleteRecord(db, 8); }, false,
         "key 1: entry \"K008\" points to deleted record 8"},
        {"an entry past the last record",
         [](DbHandle& db) { DbAddKey(db, 1, Records + 5, "K999"); }, false,
         "key 1: entry \"K999\" points to record 305, past the last record 300"},
        {"an entry for record 0", [](DbHandle& db) { DbAddKey(db, 2, 0, "G0"); }, false,
         "key 2: entry \"G0\" points to record 0, which is no record"},
        {"a record in an index twice", [](DbHandle& db) { DbAddKey(db, 1, 8, "K008\x01"); }, false,
         "key 1: record 8 is in the index twice, again as entry \"K008\\x01\""},
        {"twice in an index with duplicates", [](DbHandle& db) { DbAddKey(db, 2, 8, "G4"); }, false,
         "key 2: record 8 is in the index twice, again as entry \"G4\""},
        {"an entry under another key",
         [](DbHandle& db) {
             DbDeleteKey(db, 1, 8, Key1(8));
             DbAddKey(db, 1, 8, "X008");
         },
         true, "key 1: entry \"X008\" points to record 8, whose key is \"K008\""},
        {"a record rewritten, its keys kept",
         [&](DbHandle& db) { DbPutRecord(db, 8, RecordBytes(Key1(8), "G9").data()); }, true,
         "key 2: entry \"G3\" points to record 8, whose key is \"G9\""},
        {"the index of the same records in another order",
         [&](DbHandle& db) {
             Build("R", true);
             TakeIndex(db, "R");
         },
         true, "key 1: entry \"K001\" points to record 300, whose key is \"K300\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build("D", false);
        DbHandle db = Open("D");
        ASSERT_EQ(DbCheckConsistency(db, RecordKey), "");
        c.damage(db);
        ASSERT_NE(db, nullptr);
        // Every tree is still sound: only the comparison with the records finds the fault.
        EXPECT_EQ(DbCheckStructure(db), "");
        EXPECT_EQ(DbCheckConsistency(db, RecordKey), c.want);
        if (!c.keyed) {
            EXPECT_EQ(DbCheckConsistency(db), c.want);
        }
        DbClose(db);
    }
}

TEST_F(CheckTest, ASoundDatabasePassesAfterChangesAndAfterARebuild) {
    Build("D", false);
    DbHandle db = Open("D");
    EXPECT_EQ(DbCheckConsistency(db), "");
    EXPECT_EQ(DbCheckConsistency(db, RecordKey), "");
    // A deleted number reused, a record rewritten under a new key, a new record.
    int32_t rec = 0;
    DbAddRecord(db, rec, RecordBytes("NEW", "G1").data());
    ASSERT_EQ(rec, 294); // the last one deleted heads the free chain
    DbAddKey(db, 1, rec, "NEW");
    DbAddKey(db, 2, rec, "G1");
    DbDeleteKey(db, 1, 10, Key1(10));
    DbPutRecord(db, 10, RecordBytes("TEN", Key2(10)).data());
    DbAddKey(db, 1, 10, "TEN");
    DbAddRecord(db, rec, RecordBytes("LAST", "G2").data());
    DbAddKey(db, 1, rec, "LAST");
    DbAddKey(db, 2, rec, "G2");
    ASSERT_TRUE(DbOk) << DbError;
    EXPECT_EQ(DbCheckConsistency(db, RecordKey), "");
    Close(db);
    db = Open("D");
    EXPECT_EQ(DbCheckConsistency(db, RecordKey), "");
    Close(db);

    ResetRebuildState();
    DbRebuild("D", Length, 2, Shape, RecordKey);
    ASSERT_TRUE(DbOk) << DbError;
    db = Open("D");
    EXPECT_EQ(DbUsedRecords(db), Live + 2);
    EXPECT_EQ(DbCheckConsistency(db), "");
    EXPECT_EQ(DbCheckConsistency(db, RecordKey), "");
    Close(db);
}

// A rebuild may leave records out of an index: those with an empty key when empty keys
// are not wanted, and every record from the index it was told to skip. The check accepts
// exactly those absences when it is told of them, and still checks every entry.
TEST_F(CheckTest, RecordsThatARebuildLeftOutPassOnlyWhenTheCheckIsToldOfThem) {
    // Every 50th number has an empty key 1; of those, 203 is deleted, 5 stay live.
    auto key1 = [](int32_t n) { return n % 50 == 3 ? std::string() : Key1(n); };
    Build("D", false, key1);
    ResetRebuildState();
    RebuildEmptyKeys = false;
    RebuildSkipKey = 2;
    DbRebuild("D", Length, 2, Shape, RecordKey);
    ASSERT_TRUE(DbOk) << DbError;
    ResetRebuildState();
    DbHandle db = Open("D");
    ASSERT_EQ(db->desc[2].entries, 0);
    // Rebuilt: the live records renumbered 1..Live; number 3, before the first deleted
    // one, is still record 3.
    CheckOptions told;
    told.keyFunc = RecordKey;
    told.emptyKeysSkipped = true;
    told.skippedKey = 2;
    EXPECT_EQ(DbCheckConsistency(db, told), "");

    CheckOptions noSkip = told;
    noSkip.skippedKey = 0;
    EXPECT_EQ(DbCheckConsistency(db, noSkip), "key 2: record 1 is not in the index, nor are " +
                                                  std::to_string(Live - 1) + " more live records");
    CheckOptions noEmpty = told;
    noEmpty.emptyKeysSkipped = false;
    EXPECT_EQ(DbCheckConsistency(db, noEmpty),
              "key 1: record 3 is not in the index, nor are 4 more live records");
    // Without the key function the check cannot tell an empty key from a lost entry.
    CheckOptions unkeyed = told;
    unkeyed.keyFunc = nullptr;
    EXPECT_EQ(DbCheckConsistency(db, unkeyed),
              "key 1: record 3 is not in the index, nor are 4 more live records");

    // A record with a key missing is still reported, and so are wrong entries in the
    // skipped index.
    std::string four(size_t(Length), '\0');
    DbGetRecord(db, 4, four.data());
    DbDeleteKey(db, 1, 4, RecordKey(four.data(), 1));
    EXPECT_EQ(DbCheckConsistency(db, told), "key 1: record 4 is not in the index");
    DbAddKey(db, 1, 4, RecordKey(four.data(), 1));
    DbAddKey(db, 2, Live + 1, "G1");
    EXPECT_EQ(DbCheckConsistency(db, told), "key 2: entry \"G1\" points to record " +
                                                std::to_string(Live + 1) +
                                                ", past the last record " + std::to_string(Live));
    Close(db);
}

} // namespace
