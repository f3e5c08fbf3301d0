// Damaged index files that send a change the wrong way: each must end with the rebuild
// code and leave the engine's memory intact, the database asking for a rebuild.
#include "db_test_support.h"

#include "db/index_page.h"

namespace {

class DamagedIndexTest : public EngineTest {
  protected:
    // Page p of key 1 (key length 1) written by hand: count entries with one-character
    // keys from `first` up, every child (leftmost included) `child`.
    void WritePage(DbHandle db, int32_t p, int count, uint8_t first, int32_t left, int32_t child) {
        PageBuffer* b = FetchPage(db, 1, p);
        ASSERT_NE(b, nullptr) << DbError;
        SetPageCount(b->page, count);
        SetLeftChild(b->page, left);
        for (int k = 1; k <= count; ++k) {
            uint8_t* e = EntryAt(b->page, FileEntrySize(1), k);
            StoreI32(e + Page::EntryRecord, k);
            SetEntryChild(e, child);
            e[Page::EntryKey] = 1;
            e[Page::EntryKey + 1] = uint8_t(first + k - 1);
        }
        MarkDirty(b);
    }
};

// A free chain that hands out a page still in the tree: the split of a full leaf takes
// its full parent's number for the new page, so the parent, fetched again to receive the
// middle entry, holds the new page's 31 entries. The entry must not go after entry 62 of
// the parent as it was, past the end of the page image.
TEST_F(DamagedIndexTest, ASplitIntoAPageStillInTheTreeIsRefused) {
    DbHandle db = Create("SPLIT", 21, {{1, 0}});
    for (int i = 0; i < 2; ++i) {
        int32_t no = 0;
        ASSERT_NE(NewPage(db, 1, no), nullptr);
    }
    // Root 1: 62 entries over leaf 2 (also its own left sibling); its leftmost child
    // 65536 makes the link read from the page's first 4 bytes 62, a number in range.
    WritePage(db, 1, Page::MaxEntries, 0x21, 65536, 2);
    WritePage(db, 2, Page::MaxEntries, 0x60, 0, 0);
    db->desc[1].root = 1;
    Close(db);
    std::string ix = ReadBytes("SPLIT.IX");
    auto put = [&](size_t at, int32_t v) {
        uint8_t b[4];
        StoreI32(b, v);
        ix.replace(at, 4, reinterpret_cast<char*>(b), 4);
    };
    put(0, 1);      // free head: the root
    put(4, 1);      // free count
    put(8, 200000); // highest page
    WriteBytes("SPLIT.IX", ix);

    db = Open("SPLIT");
    DbAddKey(db, 1, 99, "\xFF");
    EXPECT_FALSE(DbOk);
    EXPECT_EQ(DbError, DbErrRebuild);
    // Every buffer still names this database or none, and the ring is whole.
    PageBuffer* b = LeastRecentBuffer();
    for (int i = 0; i < PageBufferCount(); ++i, b = b->next) {
        EXPECT_TRUE(b->owner == nullptr || b->owner == db);
        EXPECT_EQ(b->next->prev, b);
    }
    DbClose(db);
    DbOpen(db, "SPLIT");
    EXPECT_EQ(DbError, DbErrRebuild);
}

} // namespace
