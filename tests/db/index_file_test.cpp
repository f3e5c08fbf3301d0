// Index files: the shape of the B-tree page for page, the key order, duplicates, the
// cursor, and emptying a tree again.
#include "db_test_support.h"

#include "db/index_page.h"

#include <algorithm>
#include <cstdio>

namespace {

using Entries = std::vector<std::pair<std::string, int32_t>>;

std::string Num(int i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", i);
    return buf;
}

// One page of key i as the file holds it.
struct FilePage {
    int count;
    int32_t left;
    std::vector<int32_t> rec, child;
    std::vector<std::string> key;
};
FilePage ReadPage(const std::string& ix, int32_t rowSize, int32_t base, int keyLength, int32_t p) {
    size_t at = size_t(p) * size_t(rowSize) + size_t(base);
    FilePage fp{I16At(ix, at), I32At(ix, at + 2), {}, {}, {}};
    for (int k = 0; k < fp.count; ++k) {
        size_t e = at + 6 + size_t(k) * size_t(keyLength + 9);
        fp.rec.push_back(I32At(ix, e));
        fp.child.push_back(I32At(ix, e + 4));
        fp.key.push_back(ix.substr(e + 9, size_t(uint8_t(ix[e + 8]))));
    }
    return fp;
}

class IndexTest : public EngineTest {};

TEST_F(IndexTest, SixtyThreeAscendingKeysMakeARootOverTwoLeavesOf31) {
    DbHandle db = Create("ASC", 30, {{10, 0}});
    for (int i = 1; i <= 63; ++i) {
        DbAddKey(db, 1, 1000 + i, "K" + Num(i));
        ASSERT_TRUE(DbOk) << i;
    }
    Close(db);
    std::string ix = ReadBytes("ASC.IX");
    const int32_t S = PageSizeFor(10);
    ASSERT_EQ(ix.size(), size_t(4 * S)); // row 0 and pages 1..3
    EXPECT_EQ(I32At(ix, 0), -1);         // no free page
    EXPECT_EQ(I32At(ix, 8), 3);          // highest page
    EXPECT_EQ(I32At(ix, 16), 3);         // root
    EXPECT_EQ(I32At(ix, 22), 63);        // entries

    FilePage root = ReadPage(ix, S, 0, 10, 3);
    EXPECT_EQ(root.count, 1);
    EXPECT_EQ(root.left, 1);
    EXPECT_EQ(root.key[0], "K032");
    EXPECT_EQ(root.rec[0], 1032);
    EXPECT_EQ(root.child[0], 2);
    FilePage left = ReadPage(ix, S, 0, 10, 1), right = ReadPage(ix, S, 0, 10, 2);
    ASSERT_EQ(left.count, 31);
    ASSERT_EQ(right.count, 31);
    EXPECT_EQ(left.left, 0);
    EXPECT_EQ(right.left, 0);
    for (int k = 0; k < 31; ++k) {
        EXPECT_EQ(left.key[size_t(k)], "K" + Num(k + 1));
        EXPECT_EQ(right.key[size_t(k)], "K" + Num(k + 33));
        EXPECT_EQ(left.child[size_t(k)], 0);
        EXPECT_EQ(right.rec[size_t(k)], 1033 + k);
    }
}

TEST_F(IndexTest, AFullLeafPassesEntriesToItsSiblingBeforeItSplits) {
    DbHandle db = Create("ROT", 30, {{10, 0}});
    for (int i = 1; i <= 95; ++i) DbAddKey(db, 1, i, "K" + Num(i));
    // The right leaf held 62 (K033..K094) and took K095 by rotating into the left one:
    // c = (31 + 64) div 2 = 47 entries stay, the left leaf ends with 31 + 63 - 47 = 47.
    Close(db);
    std::string ix = ReadBytes("ROT.IX");
    const int32_t S = PageSizeFor(10);
    FilePage root = ReadPage(ix, S, 0, 10, 3);
    ASSERT_EQ(root.count, 1);
    FilePage left = ReadPage(ix, S, 0, 10, 1), right = ReadPage(ix, S, 0, 10, 2);
    EXPECT_EQ(left.count, 47);
    EXPECT_EQ(right.count, 47);
    EXPECT_EQ(root.key[0], "K048");
    EXPECT_EQ(left.key.back(), "K047");
    EXPECT_EQ(right.key.front(), "K049");

    // Descending: the left leaf fills and passes entries to its right sibling. After
    // K095..K033 the root is K064 over K033..K063 and K065..K095; K032..K002 fill the left
    // leaf, and K001 makes it keep X[1..47] and send X[48] = K048 up.
    DbHandle down = Create("ROTDOWN", 30, {{10, 0}});
    for (int i = 95; i >= 1; --i) DbAddKey(down, 1, i, "K" + Num(i));
    Close(down);
    std::string dix = ReadBytes("ROTDOWN.IX");
    root = ReadPage(dix, S, 0, 10, 3);
    left = ReadPage(dix, S, 0, 10, 1);
    right = ReadPage(dix, S, 0, 10, 2);
    EXPECT_EQ(root.key[0], "K048");
    EXPECT_EQ(root.left, 1);
    EXPECT_EQ(left.count, 47);
    EXPECT_EQ(left.key.back(), "K047");
    EXPECT_EQ(right.count, 47);
    EXPECT_EQ(right.key.front(), "K049");
    EXPECT_EQ(right.key[15], "K064"); // the old separator, after X[49..63]

    // A sibling of 32: c = (32 + 64) div 2 = 48 stay, X[15] = K047 goes up, and the left
    // leaf ends with 32 + 63 - 48 = 47.
    DbHandle even = Create("ROTEVEN", 30, {{10, 0}});
    for (int i = 1; i <= 63; ++i) DbAddKey(even, 1, i, "K" + Num(i));
    DbAddKey(even, 1, 99, "K010a");
    for (int i = 64; i <= 95; ++i) DbAddKey(even, 1, i, "K" + Num(i));
    Close(even);
    std::string eix = ReadBytes("ROTEVEN.IX");
    root = ReadPage(eix, S, 0, 10, 3);
    left = ReadPage(eix, S, 0, 10, 1);
    right = ReadPage(eix, S, 0, 10, 2);
    EXPECT_EQ(root.key[0], "K047");
    EXPECT_EQ(left.count, 47);
    EXPECT_EQ(left.key.back(), "K046");
    EXPECT_EQ(right.count, 48);
    EXPECT_EQ(right.key.front(), "K048");

    db = Open("ROT");
    EXPECT_EQ(DbCheckStructure(db), "");
    // Once both leaves are full, a split follows.
    for (int i = 96; i <= 200; ++i) DbAddKey(db, 1, i, "K" + Num(i));
    EXPECT_EQ(DbCheckStructure(db), "");
    Close(db);
}

TEST_F(IndexTest, KeysCompareAsUnsignedBytesAndAShorterKeyFirst) {
    DbHandle db = Create("ORDER", 30, {{30, 0}});
    std::vector<std::string> keys = {"AB ", "AB", "", "Ab", "A", "\xE9t\xE9", "z", "AB\x01", "~"};
    for (size_t i = 0; i < keys.size(); ++i) DbAddKey(db, 1, int32_t(i + 1), keys[i]);
    std::vector<std::string> want = {"", "A", "AB", "AB\x01", "AB ", "Ab", "z", "~", "\xE9t\xE9"};
    Entries all = Scan(db, 1);
    std::vector<std::string> got;
    for (auto& e : all) got.push_back(e.first);
    EXPECT_EQ(got, want);
    Close(db);
}

// The scan hands each key back through one string, copied over the one before: every
// length from 0 to 30, after a longer, a shorter and an equally long key, each character
// telling its place so that a piece copied to the wrong place shows.
TEST_F(IndexTest, TheScanHandsBackKeysOfEveryLengthWhole) {
    DbHandle db = Create("LENGTHS", 30, {{30, 0}});
    std::vector<std::string> want;
    for (int n = 0; n <= 30; ++n)
        for (char first : {'A', 'B'}) {
            std::string k(size_t(n), ' ');
            for (int j = 0; j < n; ++j) k[size_t(j)] = j == 0 ? first : char('a' + (n + j) % 26);
            if (n == 0 && first == 'B') continue;
            want.push_back(k);
        }
    for (size_t i = 0; i < want.size(); ++i) DbAddKey(db, 1, int32_t(i + 1), want[i]);
    ASSERT_TRUE(DbOk);
    std::sort(want.begin(), want.end());
    std::vector<std::string> got;
    for (auto& e : Scan(db, 1)) got.push_back(e.first);
    EXPECT_EQ(got, want);
    Close(db);
}

TEST_F(IndexTest, WithoutDuplicatesTheKeyAloneIdentifiesAnEntry) {
    DbHandle db = Create("UNIQ", 30, {{10, 0}});
    DbAddKey(db, 1, 5, "SAME");
    ASSERT_TRUE(DbOk);
    DbAddKey(db, 1, 6, "SAME");
    EXPECT_FALSE(DbOk);
    EXPECT_EQ(DbError, DbErrDuplicate);
    EXPECT_EQ(db->desc[1].entries, 1);
    DbDeleteKey(db, 1, 999, "SAME");
    EXPECT_TRUE(DbOk);
    EXPECT_TRUE(Scan(db, 1).empty());
    DbDeleteKey(db, 1, 5, "SAME");
    EXPECT_EQ(DbError, DbErrNoEntry);
    Close(db);
}

TEST_F(IndexTest, WithDuplicatesEqualKeysComeOutByRecordNumber) {
    DbHandle db = Create("DUPS", 30, {{10, 1}});
    for (int32_t rec : {40, 7, 300, 12, 7}) DbAddKey(db, 1, rec, "K");
    EXPECT_EQ(DbError, DbErrDuplicate); // the same key and number again
    DbAddKey(db, 1, 1, "J");
    EXPECT_EQ(Scan(db, 1), (Entries{{"J", 1}, {"K", 7}, {"K", 12}, {"K", 40}, {"K", 300}}));
    DbDeleteKey(db, 1, 13, "K");
    EXPECT_EQ(DbError, DbErrNoEntry);
    DbDeleteKey(db, 1, 12, "K");
    EXPECT_TRUE(DbOk);
    EXPECT_EQ(Scan(db, 1), (Entries{{"J", 1}, {"K", 7}, {"K", 40}, {"K", 300}}));
    Close(db);
}

TEST_F(IndexTest, LongKeysAreCutTo30BeforeTheLengthCheck) {
    DbHandle db = Create("LONG", 30, {{30, 0}, {10, 0}});
    std::string key(35, 'x');
    key[29] = 'y';
    DbAddKey(db, 1, 1, key);
    EXPECT_TRUE(DbOk);
    EXPECT_EQ(Scan(db, 1), (Entries{{key.substr(0, 30), 1}}));
    DbDeleteKey(db, 1, 1, key.substr(0, 30) + "zz");
    EXPECT_TRUE(DbOk);
    DbAddKey(db, 2, 1, key);
    EXPECT_EQ(DbError, DbErrKeyTooLong);
    DbAddKey(db, 2, 1, "ELEVENCHARS");
    EXPECT_EQ(DbError, DbErrKeyTooLong);
    DbAddKey(db, 2, 1, "TENCHARSXX");
    EXPECT_TRUE(DbOk);
    Close(db);
}

TEST_F(IndexTest, KeyNumbersOutsideTheKeysAreRefused) {
    DbHandle db = Create("NUMS", 30, {{10, 0}, {10, 0}});
    for (int16_t bad : {0, 3, -1}) {
        int32_t rec = 0;
        std::string key;
        DbAddKey(db, bad, 1, "A");
        EXPECT_EQ(DbError, DbErrAddKeyNumber);
        DbDeleteKey(db, bad, 1, "A");
        EXPECT_EQ(DbError, DbErrDeleteKeyNumber);
        DbClearKey(db, bad);
        EXPECT_EQ(DbError, DbErrClearKeyNumber);
        DbNextKey(db, bad, rec, key);
        EXPECT_EQ(DbError, DbErrNextKeyNumber);
    }
    Close(db);
}

TEST_F(IndexTest, TheCursorStartsOverAfterTheEndAndIsLostByChanges) {
    DbHandle db = Create("CUR", 30, {{10, 0}, {10, 0}});
    int32_t rec = 0;
    std::string key;
    DbNextKey(db, 1, rec, key);
    EXPECT_EQ(DbError, DbErrPositionLost); // never set since the create
    DbClearKey(db, 1);
    DbNextKey(db, 1, rec, key);
    EXPECT_EQ(DbError, DbErrEndOfIndex); // empty
    for (int i = 1; i <= 100; ++i) {
        DbAddKey(db, 1, i, "A" + Num(i));
        DbAddKey(db, 2, i, "B" + Num(i));
    }
    DbClearKey(db, 1);
    DbClearKey(db, 2);
    for (int i = 1; i <= 100; ++i) {
        DbNextKey(db, 1, rec, key);
        ASSERT_TRUE(DbOk);
        EXPECT_EQ(key, "A" + Num(i));
        EXPECT_EQ(rec, i);
    }
    DbNextKey(db, 1, rec, key);
    EXPECT_EQ(DbError, DbErrEndOfIndex);
    DbNextKey(db, 1, rec, key);
    EXPECT_TRUE(DbOk);
    EXPECT_EQ(key, "A001");

    // A change of key 2 leaves key 1's position; a change of key 1 loses it, even when
    // the change is refused.
    DbNextKey(db, 2, rec, key);
    EXPECT_EQ(key, "B001");
    DbAddKey(db, 1, 1, "A001");
    EXPECT_EQ(DbError, DbErrDuplicate);
    DbNextKey(db, 1, rec, key);
    EXPECT_EQ(DbError, DbErrPositionLost);
    DbNextKey(db, 1, rec, key);
    EXPECT_EQ(DbError, DbErrPositionLost);
    DbNextKey(db, 2, rec, key);
    EXPECT_EQ(key, "B002");
    DbDeleteKey(db, 2, 0, "NONE");
    DbNextKey(db, 2, rec, key);
    EXPECT_EQ(DbError, DbErrPositionLost);
    // Reading records leaves cursors alone.
    DbClearKey(db, 1);
    DbNextKey(db, 1, rec, key);
    std::string slot(30, '\0');
    DbGetRecord(db, 0, slot.data());
    DbNextKey(db, 1, rec, key);
    EXPECT_EQ(key, "A002");
    Close(db);

    db = Open("CUR");
    DbNextKey(db, 1, rec, key);
    EXPECT_EQ(DbError, DbErrPositionLost);
    EXPECT_EQ(Scan(db, 2).size(), 100u);
    Close(db);
}

// Two positions stepped in turn with the smallest cache, a third key changed between
// their steps, and the cache's buffers freed and taken again half way: each position
// finds its pages again wherever they went, and both return every entry in order.
TEST_F(IndexTest, PositionsFindTheirPagesWhereverTheCacheMovedThem) {
    DbDoneBuffers();
    ASSERT_EQ(DbInitBuffers(FloorFor(MinPageBuffers)), MinPageBuffers);
    DbHandle db = Create("MOVE", 30, {{10, 0}, {10, 0}, {10, 0}});
    const int n = 5000;
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[size_t(i)] = i + 1;
    std::reverse(order.begin() + n / 3, order.end());
    Entries want1, want2;
    for (int i : order) {
        DbAddKey(db, 1, i, "A" + std::to_string(i * 7919 % n));
        DbAddKey(db, 2, i, "B" + std::to_string(i));
        ASSERT_TRUE(DbOk) << i;
        want1.emplace_back("A" + std::to_string(i * 7919 % n), i);
        want2.emplace_back("B" + std::to_string(i), i);
    }
    std::sort(want1.begin(), want1.end());
    std::sort(want2.begin(), want2.end());
    DbClearKey(db, 1);
    DbClearKey(db, 2);
    Entries got1, got2;
    int32_t rec = 0;
    std::string key;
    for (int round = 0; got1.size() < want1.size() || got2.size() < want2.size(); ++round) {
        for (int s = 0; s < 7 && got1.size() < want1.size(); ++s) {
            DbNextKey(db, 1, rec, key);
            ASSERT_TRUE(DbOk) << DbError;
            got1.emplace_back(key, rec);
        }
        for (int s = 0; s < 5 && got2.size() < want2.size(); ++s) {
            DbNextKey(db, 2, rec, key);
            ASSERT_TRUE(DbOk) << DbError;
            got2.emplace_back(key, rec);
        }
        DbAddKey(db, 3, round, "C" + std::to_string(round * 104729 % 100003));
        ASSERT_TRUE(DbOk) << DbError;
        if (round == 300) {
            DbDoneBuffers();
            ASSERT_EQ(DbInitBuffers(FloorFor(MinPageBuffers)), MinPageBuffers);
        }
    }
    EXPECT_EQ(got1, want1);
    EXPECT_EQ(got2, want2);
    DbNextKey(db, 1, rec, key);
    EXPECT_EQ(DbError, DbErrEndOfIndex);
    EXPECT_EQ(DbCheckStructure(db), "");
    Close(db);
}

TEST_F(IndexTest, DeletingEveryEntryEmptiesTheTreeAndFreesEveryPage) {
    DbHandle db = Create("EMPTY", 30, {{10, 0}});
    const int n = 3000;
    for (int i = 0; i < n; ++i) DbAddKey(db, 1, i + 1, std::to_string(10000 + (i * 7 % n)));
    EXPECT_EQ(DbCheckStructure(db), "");
    int32_t pages = db->desc[1].highest;
    EXPECT_GT(pages, 60);
    for (int i = 0; i < n; ++i) {
        DbDeleteKey(db, 1, 0, std::to_string(10000 + (i * 13 % n)));
        ASSERT_TRUE(DbOk) << i;
    }
    EXPECT_EQ(db->desc[1].root, 0);
    EXPECT_EQ(db->desc[1].entries, 0);
    EXPECT_EQ(db->desc[1].freeCount, pages);
    EXPECT_EQ(DbCheckStructure(db), "");
    int32_t lastReleased = db->desc[1].freeHead;
    Close(db);
    std::string ix = ReadBytes("EMPTY.IX");
    EXPECT_EQ(I32At(ix, 0), lastReleased);
    EXPECT_EQ(I32At(ix, 4), pages);
    EXPECT_EQ(I32At(ix, 16), 0);

    db = Open("EMPTY");
    DbAddKey(db, 1, 1, "AGAIN");
    EXPECT_EQ(db->desc[1].root, lastReleased);
    EXPECT_EQ(db->desc[1].freeCount, pages - 1);
    EXPECT_EQ(db->desc[1].highest, pages);
    EXPECT_EQ(DbCheckStructure(db), "");
    Close(db);
}

// After 63 ascending keys (root K032 over two leaves of 31), removing from the left
// leaf makes it borrow from or merge with its sibling.
TEST_F(IndexTest, AShortLeafBorrowsFromARichSiblingOrMergesWithAPoorOne) {
    const int32_t S = PageSizeFor(10);
    {
        DbHandle db = Create("BORROW", 30, {{10, 0}});
        for (int i = 1; i <= 65; ++i) DbAddKey(db, 1, i, "K" + Num(i));
        DbDeleteKey(db, 1, 0, "K001"); // right leaf has 33: k = 1
        Close(db);
        std::string ix = ReadBytes("BORROW.IX");
        FilePage root = ReadPage(ix, S, 0, 10, 3), left = ReadPage(ix, S, 0, 10, 1),
                 right = ReadPage(ix, S, 0, 10, 2);
        EXPECT_EQ(root.key[0], "K033");
        EXPECT_EQ(left.count, 31);
        EXPECT_EQ(left.key.back(), "K032");
        EXPECT_EQ(right.count, 32);
        EXPECT_EQ(right.key.front(), "K034");
    }
    {
        // The last child borrows from its left sibling: L holds K001..K010, K010a..c,
        // K011..K031 (34), so k = 2: L's 33rd entry K030 goes up, K031 and the old
        // separator K032 come down.
        DbHandle db = Create("LBORROW", 30, {{10, 0}});
        for (int i = 1; i <= 63; ++i) DbAddKey(db, 1, i, "K" + Num(i));
        for (const char* k : {"K010a", "K010b", "K010c"}) DbAddKey(db, 1, 99, k);
        DbDeleteKey(db, 1, 0, "K063");
        Close(db);
        std::string ix = ReadBytes("LBORROW.IX");
        FilePage root = ReadPage(ix, S, 0, 10, 3), left = ReadPage(ix, S, 0, 10, 1),
                 right = ReadPage(ix, S, 0, 10, 2);
        EXPECT_EQ(root.key[0], "K030");
        EXPECT_EQ(left.count, 32);
        EXPECT_EQ(left.key.back(), "K029");
        ASSERT_EQ(right.count, 32);
        EXPECT_EQ(right.key[0], "K031");
        EXPECT_EQ(right.key[1], "K032");
        EXPECT_EQ(right.key[2], "K033");
    }
    // Either leaf going short with a sibling of 31 merges the two into page 1; the
    // emptied root and the other leaf are released, the root last.
    for (const char* gone : {"K063", "K001"}) {
        DbHandle db = Create("MERGE", 30, {{10, 0}});
        for (int i = 1; i <= 63; ++i) DbAddKey(db, 1, i, "K" + Num(i));
        DbDeleteKey(db, 1, 0, gone);
        Close(db);
        std::string ix = ReadBytes("MERGE.IX");
        EXPECT_EQ(I32At(ix, 16), 1) << gone; // root: the merged leaf
        EXPECT_EQ(I32At(ix, 0), 3) << gone;  // free: the old root, then the right leaf
        EXPECT_EQ(I32At(ix, 4), 2) << gone;
        EXPECT_EQ(I32At(ix, size_t(3 * S)), 2) << gone;
        EXPECT_EQ(I32At(ix, size_t(2 * S)), -1) << gone;
        FilePage leaf = ReadPage(ix, S, 0, 10, 1);
        ASSERT_EQ(leaf.count, 62) << gone;
        EXPECT_EQ(leaf.key[0], gone == std::string("K001") ? "K002" : "K001");
        EXPECT_EQ(leaf.key[61], gone == std::string("K001") ? "K063" : "K062");
    }
    {
        // Deleting an inner entry takes its predecessor from the leaf below.
        DbHandle db = Create("INNER", 30, {{10, 0}});
        for (int i = 1; i <= 66; ++i) DbAddKey(db, 1, i, "K" + Num(i));
        for (int i = 1; i <= 33; ++i) DbAddKey(db, 1, 100 + i, "J" + Num(i)); // left leaf grows
        DbDeleteKey(db, 1, 0, "K032");
        EXPECT_TRUE(DbOk);
        EXPECT_EQ(DbCheckStructure(db), "");
        Entries all = Scan(db, 1);
        EXPECT_EQ(all.size(), 98u);
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& e) { return e.first == "K032"; }),
                  0);
        Close(db);
    }
}

TEST_F(IndexTest, ADamagedTreeIsReportedNotFollowed) {
    DbHandle db = Create("LOOP", 30, {{10, 0}});
    for (int i = 1; i <= 63; ++i) DbAddKey(db, 1, i, "K" + Num(i));
    Close(db);
    const int32_t S = PageSizeFor(10);
    std::string ix = ReadBytes("LOOP.IX");
    // The left leaf's leftmost child points back at the root: an endless descent.
    std::string bad = ix;
    bad.replace(size_t(S + 2), 4, std::string("\x03\x00\x00\x00", 4));
    WriteBytes("LOOP.IX", bad);
    db = Open("LOOP");
    int32_t rec = 0;
    std::string key;
    DbClearKey(db, 1);
    DbNextKey(db, 1, rec, key);
    EXPECT_EQ(DbError, DbErrRebuild);
    DbAddKey(db, 1, 1, "A");
    EXPECT_EQ(DbError, DbErrRebuild);
    DbDeleteKey(db, 1, 1, "A");
    EXPECT_EQ(DbError, DbErrRebuild);
    EXPECT_NE(DbCheckConsistency(db), "");
    DbClose(db);
    DbOpen(db, "LOOP");
    EXPECT_EQ(DbError, DbErrRebuild);
}

TEST_F(IndexTest, TheCheckWalksFreeChainsWithAStepLimit) {
    DbHandle db = Create("CYCLE", 30, {{10, 0}});
    for (int i = 1; i <= 63; ++i) DbAddKey(db, 1, i, "K" + Num(i));
    for (int i = 1; i <= 63; ++i) DbDeleteKey(db, 1, 0, "K" + Num(i));
    for (int i = 1; i <= 4; ++i) {
        int32_t rec = 0;
        DbAddRecord(db, rec, std::string(30, '\0').data());
    }
    DbDeleteRecord(db, 2);
    DbDeleteRecord(db, 3);
    ASSERT_EQ(DbCheckStructure(db), "");
    Close(db);
    const int32_t S = PageSizeFor(10);
    std::string ix = ReadBytes("CYCLE.IX"), dat = ReadBytes("CYCLE.DAT");
    // Free pages 1 -> 3 -> 2; page 2 is made to link back to page 1, and the last free
    // record (2) to itself.
    ASSERT_EQ(I32At(ix, 0), 1);
    ASSERT_EQ(I32At(ix, size_t(1 * S)), 3);
    ASSERT_EQ(I32At(ix, size_t(3 * S)), 2);
    std::string badIx = ix, badDat = dat;
    badIx.replace(size_t(2 * S), 4, std::string("\x01\x00\x00\x00", 4));
    badDat.replace(2 * 30, 4, std::string("\x02\x00\x00\x00", 4));
    WriteBytes("CYCLE.IX", badIx);
    db = Open("CYCLE");
    EXPECT_NE(DbCheckIndex(db, 1), "");
    Close(db);
    WriteBytes("CYCLE.IX", ix);
    WriteBytes("CYCLE.DAT", badDat);
    db = Open("CYCLE");
    EXPECT_NE(DbCheckDataFile(db), "");
    EXPECT_EQ(DbCheckIndex(db, 1), "");
    Close(db);
}

TEST_F(IndexTest, EntriesSurviveCloseAndOpen) {
    DbHandle db = Create("KEEP", 30, {{3, 1}, {30, 0}});
    Entries want1, want2;
    for (int i = 1; i <= 500; ++i) {
        std::string k1 = std::to_string(i % 37), k2 = "KEY" + std::to_string(i * 31);
        DbAddKey(db, 1, i, k1);
        DbAddKey(db, 2, i, k2);
        want1.emplace_back(k1, i);
        want2.emplace_back(k2, i);
    }
    std::sort(want1.begin(), want1.end());
    std::sort(want2.begin(), want2.end());
    Close(db);
    db = Open("KEEP");
    EXPECT_EQ(Scan(db, 1), want1);
    EXPECT_EQ(Scan(db, 2), want2);
    EXPECT_EQ(DbCheckStructure(db), "");
    Close(db);
}

} // namespace
