// The B-trees against a simple in-memory model: thousands of random inserts and deletes
// on two keys of one database, with and without duplicates, with the smallest cache and
// a large one. After every step the tree must pass the consistency check and a full scan
// must equal the model; now and then the database is closed and opened again.
#include "db_test_support.h"

#include "db/index_page.h"

#include <random>
#include <set>

namespace {

using Entry = std::pair<std::string, int32_t>;

// The key order of the index, on the model's side.
struct EntryLess {
    bool duplicates;
    bool operator()(const Entry& a, const Entry& b) const {
        const std::string &x = a.first, &y = b.first;
        size_t common = std::min(x.size(), y.size());
        for (size_t i = 0; i < common; ++i)
            if (x[i] != y[i]) return uint8_t(x[i]) < uint8_t(y[i]);
        if (x.size() != y.size()) return x.size() < y.size();
        return duplicates && a.second < b.second;
    }
};

struct KeyModel {
    int length;
    bool duplicates;
    std::set<Entry, EntryLess> entries;
    KeyModel(int l, bool d) : length(l), duplicates(d), entries(EntryLess{d}) {}
};

struct Config {
    const char* name;
    int length1, length2;
    bool dup1, dup2;
    int buffers;
    unsigned seed;
    int steps;
};

class RandomModelTest : public EngineTest, public ::testing::WithParamInterface<Config> {
  protected:
    int BufferCount() const override { return GetParam().buffers; }

    std::mt19937 rng;
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // Short keys from a small alphabet collide often; longer ones rarely.
    std::string RandomKey(int length) {
        static const char alphabet[] = {'A', 'B', 'a', ' ', '\xE9', '\x01'};
        int n = Pick(0, 1) ? Pick(0, std::min(3, length)) : Pick(0, length);
        std::string k;
        for (int i = 0; i < n; ++i) k += alphabet[Pick(0, 5)];
        return k;
    }

    void ExpectSame(DbHandle db, int keyNo, const KeyModel& m, int step) {
        ASSERT_EQ(DbCheckIndex(db, keyNo), "") << "step " << step;
        std::vector<Entry> want(m.entries.begin(), m.entries.end());
        ASSERT_EQ(Scan(db, keyNo), want) << "step " << step << " key " << keyNo;
        ASSERT_EQ(db->desc[keyNo].entries, int32_t(want.size()));
    }

    // One random change of key keyNo, checked against the model.
    void Step(DbHandle db, int keyNo, KeyModel& m, bool growing, int step) {
        bool insert = Pick(1, 100) <= (growing ? 65 : 35) || m.entries.empty();
        if (insert) {
            Entry e{RandomKey(m.length), Pick(1, m.duplicates ? 40 : 100000)};
            bool present = m.entries.count(e) > 0;
            DbAddKey(db, int16_t(keyNo), e.second, e.first);
            ASSERT_EQ(DbOk, !present) << "step " << step << " " << DbError;
            if (present) {
                ASSERT_EQ(DbError, DbErrDuplicate);
            } else {
                m.entries.insert(e);
            }
            return;
        }
        Entry e;
        if (Pick(1, 10) <= 7) {
            auto it = m.entries.begin();
            std::advance(it, Pick(0, int(m.entries.size()) - 1));
            e = *it;
            if (!m.duplicates) e.second = Pick(1, 100000); // the key alone decides
        } else {
            e = {RandomKey(m.length), Pick(1, 40)};
        }
        auto found = m.entries.find(e);
        DbDeleteKey(db, int16_t(keyNo), e.second, e.first);
        ASSERT_EQ(DbOk, found != m.entries.end()) << "step " << step << " " << DbError;
        if (found != m.entries.end()) {
            m.entries.erase(found);
        } else {
            ASSERT_EQ(DbError, DbErrNoEntry);
        }
    }
};

TEST_P(RandomModelTest, TreesMatchTheModelAfterEveryStep) {
    const Config& c = GetParam();
    rng.seed(c.seed);
    KeyModel m1(c.length1, c.dup1), m2(c.length2, c.dup2);
    DbHandle db = Create("MODEL", 40, {{c.length1, c.dup1}, {c.length2, c.dup2}});
    for (int step = 1; step <= c.steps; ++step) {
        // Growing for the first half, shrinking for the second.
        bool growing = step <= c.steps / 2;
        int keyNo = Pick(1, 2);
        KeyModel& m = keyNo == 1 ? m1 : m2;
        Step(db, keyNo, m, growing, step);
        if (HasFatalFailure()) return;
        ExpectSame(db, keyNo, m, step);
        if (HasFatalFailure()) return;
        if (step % 1000 == 0) {
            Close(db);
            db = Open("MODEL");
            ExpectSame(db, 1, m1, step);
            ExpectSame(db, 2, m2, step);
            ASSERT_EQ(DbCheckStructure(db), "");
        }
    }
    // Empty both trees to the end: every page on the free chain.
    for (KeyModel* m : {&m1, &m2}) {
        int keyNo = m == &m1 ? 1 : 2;
        while (!m->entries.empty()) {
            Entry e = *m->entries.begin();
            m->entries.erase(m->entries.begin());
            DbDeleteKey(db, int16_t(keyNo), e.second, e.first);
            ASSERT_TRUE(DbOk) << DbError;
        }
        EXPECT_EQ(db->desc[keyNo].root, 0);
        EXPECT_EQ(db->desc[keyNo].freeCount, db->desc[keyNo].highest);
    }
    EXPECT_EQ(DbCheckStructure(db), "");
    Close(db);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, RandomModelTest,
    ::testing::Values(Config{"UniqueSmallCache", 10, 4, false, true, 8, 11, 4000},
                      Config{"DuplicatesSmallCache", 6, 30, true, false, 8, 23, 4000},
                      Config{"UniqueLargeCache", 30, 10, false, true, 3000, 37, 4000},
                      Config{"DuplicatesLargeCache", 3, 1, true, true, 3000, 41, 3000}),
    [](const ::testing::TestParamInfo<Config>& seed) { return std::string(seed.param.name); });

// Trees of three levels: enough entries that the root's children are inner pages, so that
// rotation, splitting, borrowing and merging happen between inner pages too.
class DeepTreeTest : public EngineTest {
  protected:
    int BufferCount() const override { return 8; }
};

TEST_F(DeepTreeTest, GrowsToThreeLevelsAndShrinksToNothing) {
    std::mt19937 rng(7);
    EntryLess less{false};
    std::set<Entry, EntryLess> model(less);
    DbHandle db = Create("DEEP", 40, {{8, 0}});
    auto key = [&](int n) { return std::to_string(10000000 + n); };
    const int n = 9000;
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (int i = 0; i < n; ++i) {
        DbAddKey(db, 1, i + 1, key(order[size_t(i)]));
        ASSERT_TRUE(DbOk) << i;
        model.insert({key(order[size_t(i)]), i + 1});
        if (i % 1500 == 0) {
            ASSERT_EQ(DbCheckStructure(db), "") << i;
        }
    }
    ASSERT_EQ(DbCheckStructure(db), "");
    // Three levels: the root's leftmost child is not a leaf.
    PageBuffer* root = FetchPage(db, 1, db->desc[1].root);
    ASSERT_NE(root, nullptr);
    PageBuffer* below = FetchPage(db, 1, LeftChild(root->page));
    ASSERT_NE(below, nullptr);
    EXPECT_NE(LeftChild(below->page), 0);
    ASSERT_EQ(Scan(db, 1), std::vector<Entry>(model.begin(), model.end()));

    // Removing the root's entries takes their replacements from leaves two levels down,
    // and the level between rebalances on the way back.
    for (int i = 0; i < 200; ++i) {
        PageBuffer* top = FetchPage(db, 1, db->desc[1].root);
        ASSERT_NE(top, nullptr);
        const uint8_t* k = EntryKey(EntryAt(top->page, FileEntrySize(8), 1));
        std::string text(reinterpret_cast<const char*>(k + 1), k[0]);
        DbDeleteKey(db, 1, 0, text);
        ASSERT_TRUE(DbOk) << i;
        model.erase({text, 0});
        ASSERT_EQ(DbCheckIndex(db, 1), "") << i;
    }
    ASSERT_EQ(Scan(db, 1), std::vector<Entry>(model.begin(), model.end()));
    for (const Entry& e : model) DbDeleteKey(db, 1, 0, e.first);
    ASSERT_EQ(db->desc[1].root, 0);
    for (int i = 0; i < n; ++i) DbAddKey(db, 1, i + 1, key(order[size_t(i)]));

    std::shuffle(order.begin(), order.end(), rng);
    for (int i = 0; i < n; ++i) {
        DbDeleteKey(db, 1, 0, key(order[size_t(i)]));
        ASSERT_TRUE(DbOk) << i;
        if (i % 1500 == 0) {
            ASSERT_EQ(DbCheckStructure(db), "") << i;
            Close(db);
            db = Open("DEEP");
        }
    }
    EXPECT_EQ(db->desc[1].root, 0);
    EXPECT_EQ(DbCheckStructure(db), "");
    Close(db);
}

} // namespace
