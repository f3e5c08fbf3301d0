// The page cache: sizing, least-recently-used order, write-back, freeing at close, the
// file form of pages, and pages that cannot be trusted.
#include "db_test_support.h"

#include "db/index_page.h"

#include <iterator>
#include <set>

namespace {

std::vector<PageBuffer*> Ring() {
    std::vector<PageBuffer*> out;
    PageBuffer* b = LeastRecentBuffer();
    for (int i = 0; i < PageBufferCount(); ++i, b = b->next) out.push_back(b);
    return out;
}

// Fills a buffer as a leaf of one entry (key, rec) and marks it dirty.
void MakeLeaf(PageBuffer* b, const std::string& key, int32_t rec) {
    SetPageCount(b->page, 1);
    SetLeftChild(b->page, 0);
    uint8_t* e = EntryAt(b->page, FileEntrySize(b->owner->desc[b->keyNumber].keyLength), 1);
    StoreI32(e + Page::EntryRecord, rec);
    SetEntryChild(e, 0);
    e[Page::EntryKey] = uint8_t(key.size());
    std::memcpy(e + Page::EntryKey + 1, key.data(), key.size());
    MarkDirty(b);
}

class PageCacheTest : public EngineTest {
  protected:
    int BufferCount() const override { return 8; }
    // A database of one 10-character key with `pages` pages on disk, closed and opened
    // again so that nothing is cached. Page p holds one entry with key "P<p>" and rec p.
    DbHandle WithPages(const std::string& name, int pages) {
        DbHandle db = Create(name, 30, {{10, 0}});
        for (int p = 1; p <= pages; ++p) {
            int32_t no = 0;
            PageBuffer* b = NewPage(db, 1, no);
            EXPECT_EQ(no, p);
            MakeLeaf(b, "P" + std::to_string(p), p);
        }
        Close(db);
        return Open(name);
    }
    int32_t PageAt(DbHandle db, int32_t p) const { return p * db->rowSize + db->desc[1].base; }
};

TEST_F(PageCacheTest, BuffersAreTakenDownToTheMemoryFloor) {
    DbDoneBuffers();
    size_t heap = HeapInUse();
    // The utility gives the cache 30000 bytes: twelve buffers.
    EXPECT_EQ(DbInitBuffers(int32_t(HeapFree() - 30000)), 12);
    EXPECT_TRUE(DbOk);
    std::vector<PageBuffer*> ring = Ring();
    ASSERT_EQ(ring.size(), 12u);
    for (size_t i = 0; i < ring.size(); ++i) {
        EXPECT_EQ(ring[i]->owner, nullptr);
        EXPECT_EQ(ring[(i + 1) % 12]->prev, ring[i]);
    }
    DbDoneBuffers();
    EXPECT_EQ(PageBufferCount(), 0);
    EXPECT_EQ(HeapInUse(), heap);

    EXPECT_EQ(DbInitBuffers(FloorFor(8)), 8);
    DbDoneBuffers();
    EXPECT_EQ(DbInitBuffers(FloorFor(8) + 1), DbErrFewBuffers);
    EXPECT_FALSE(DbOk);
    EXPECT_EQ(DbError, DbErrFewBuffers);
    EXPECT_EQ(PageBufferCount(), 0);
    EXPECT_EQ(HeapInUse(), heap);
    // The largest free block counts too, not only the floor.
    SetHeapBudget(heap + 7 * PageBufferSize + 100);
    EXPECT_EQ(DbInitBuffers(-1000000), DbErrFewBuffers);
    SetHeapBudget(DefaultHeapBudget);
    EXPECT_EQ(HeapInUse(), heap);

    // Without buffers, index pages cannot be had.
    DbHandle db = Create("NOBUF", 30, {{10, 0}});
    DbAddKey(db, 1, 1, "A");
    EXPECT_EQ(DbError, DbErrFewBuffers);
    ResetDbEngine();
}

TEST_F(PageCacheTest, ACacheOfTenThousandBuffersWorksLikeASmallOne) {
    DbDoneBuffers();
    EXPECT_EQ(DbInitBuffers(FloorFor(10000)), 10000);
    EXPECT_TRUE(DbOk); // the count, not the error code of the same value
    DbHandle db = Create("LARGE", 30, {{10, 0}});
    for (int i = 0; i < 5000; ++i) DbAddKey(db, 1, i + 1, std::to_string(100000 + i * 7919 % 5000));
    EXPECT_EQ(DbCheckStructure(db), "");
    Close(db);
    db = Open("LARGE");
    EXPECT_EQ(Scan(db, 1).size(), 5000u);
    Close(db);
}

TEST_F(PageCacheTest, AFetchedPageIsFoundAgainWithoutReadingTheFile) {
    DbHandle db = WithPages("TWICE", 3);
    PageBuffer* b = FetchPage(db, 1, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, LeastRecentBuffer()->prev); // the most recently used
    EXPECT_EQ(PageCount(b->page), 1);
    EXPECT_EQ(EntryRecord(EntryAt(b->page, 19, 1)), 2);
    FetchPage(db, 1, 3);
    ClearFileFault();
    EXPECT_EQ(FetchPage(db, 1, 2), b);
    EXPECT_EQ(FileCallCount(), 0u);
    EXPECT_EQ(b, LeastRecentBuffer()->prev);
    Close(db);
}

TEST_F(PageCacheTest, TheLeastRecentlyUsedBufferIsWrittenBackAndReused) {
    DbHandle db = WithPages("LRU", 9);
    std::vector<PageBuffer*> got;
    for (int p = 1; p <= 8; ++p) got.push_back(FetchPage(db, 1, p));
    EXPECT_EQ(Ring(), got);
    // Page 1 is the least recently used; it is changed, then page 9 needs a buffer.
    MakeLeaf(got[0], "CHANGED", 77);
    PageBuffer* nine = FetchPage(db, 1, 9);
    EXPECT_EQ(nine, got[0]);
    EXPECT_EQ(nine->pageNumber, 9);
    EXPECT_EQ(FindPage(db, 1, 1), nullptr);
    std::string ix = ReadBytes("LRU.IX");
    int32_t at = PageAt(db, 1);
    EXPECT_EQ(I16At(ix, size_t(at)), 1);
    EXPECT_EQ(I32At(ix, size_t(at) + 6), 77);
    EXPECT_EQ(ix.substr(size_t(at) + 14, 8), std::string("\x07"
                                                         "CHANGED"));
    // Fetching page 1 again takes the next oldest, page 2's buffer.
    EXPECT_EQ(FetchPage(db, 1, 1), got[1]);
    EXPECT_EQ(EntryRecord(EntryAt(got[1]->page, 19, 1)), 77);
    Close(db);
}

TEST_F(PageCacheTest, MakeRecentMovesABufferToTheNewestEnd) {
    std::vector<PageBuffer*> r = Ring();
    MakeRecent(r[7]); // already the newest
    EXPECT_EQ(Ring(), r);
    MakeRecent(r[0]); // the head: the ring stays, the head moves on
    EXPECT_EQ(LeastRecentBuffer(), r[1]);
    EXPECT_EQ(Ring(), (std::vector<PageBuffer*>{r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[0]}));
    MakeRecent(r[4]);
    EXPECT_EQ(Ring(), (std::vector<PageBuffer*>{r[1], r[2], r[3], r[5], r[6], r[7], r[0], r[4]}));
}

TEST_F(PageCacheTest, GatherFreeKeepsTheRingOrderOfBothKinds) {
    DbHandle db = WithPages("GATHER", 4);
    std::vector<PageBuffer*> r = Ring();
    // Owned buffers at ring positions 1, 3, 4 and 6, free ones at 0, 2, 5, 7.
    int pos[] = {1, 3, 4, 6};
    for (int i = 0; i < 4; ++i) AttachBuffer(r[size_t(pos[i])], db, 1, i + 1);
    GatherFree();
    EXPECT_EQ(Ring(), (std::vector<PageBuffer*>{r[0], r[2], r[5], r[7], r[1], r[3], r[4], r[6]}));
    for (PageBuffer* b : r) DetachBuffer(b);
    Close(db);
}

TEST_F(PageCacheTest, AClosedDatabasesBuffersAreReusedFirstAndOthersKeepTheirPages) {
    DbHandle a = WithPages("A", 3);
    DbHandle b = WithPages("B", 5);
    std::vector<PageBuffer*> mine;
    for (int p = 1; p <= 3; ++p) {
        mine.push_back(FetchPage(a, 1, p));
        FetchPage(b, 1, p);
    }
    MakeLeaf(mine[1], "DIRTY", 5);
    Close(a);
    EXPECT_EQ(I32At(ReadBytes("A.IX"), size_t(2 * PageSizeFor(10) + 6)), 5); // written at close
    std::vector<PageBuffer*> r = Ring();
    // Two never-used buffers, then A's three (free, in their old order), then B's.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r[size_t(i)]->owner, nullptr) << i;
    EXPECT_EQ(std::vector<PageBuffer*>(r.begin() + 2, r.begin() + 5), mine);
    ClearFileFault();
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(FetchPage(b, 1, p), r[size_t(4 + p)]);
    EXPECT_EQ(FileCallCount(), 0u);
    FetchPage(b, 1, 4);
    FetchPage(b, 1, 5);
    EXPECT_EQ(LeastRecentBuffer(), mine[0]);
    Close(b);
}

TEST_F(PageCacheTest, AReleasedPagesBufferIsReusedBeforeAnyOther) {
    DbHandle db = WithPages("REL", 4);
    for (int p = 1; p <= 4; ++p) FetchPage(db, 1, p);
    for (int i = 0; i < 4; ++i) {
        int32_t no = 0;
        MakeLeaf(NewPage(db, 1, no), "N", no);
    }
    PageBuffer* three = FindPage(db, 1, 3);
    ASSERT_TRUE(ReleasePage(db, 1, three));
    EXPECT_EQ(LeastRecentBuffer(), three);
    EXPECT_EQ(three->owner, nullptr);
    EXPECT_EQ(db->desc[1].freeHead, 3);
    int32_t no = 0;
    EXPECT_EQ(NewPage(db, 1, no), three);
    EXPECT_EQ(no, 3);
    MakeLeaf(three, "AGAIN", 3);
    Close(db);
}

TEST_F(PageCacheTest, PagesOfShortKeysAreWrittenInFileFormUpToTheirLastEntry) {
    DbHandle db = Create("FORM", 30, {{10, 0}});
    int32_t no = 0;
    PageBuffer* b = NewPage(db, 1, no);
    SetPageCount(b->page, 3);
    SetLeftChild(b->page, 0);
    for (int k = 1; k <= 3; ++k) {
        uint8_t* e = EntryAt(b->page, 19, k);
        StoreI32(e + Page::EntryRecord, 100 + k);
        SetEntryChild(e, 0);
        e[Page::EntryKey] = uint8_t(k);
        std::memset(e + Page::EntryKey + 1, 'a' + k, size_t(k));
        std::memset(e + Page::EntryKey + 1 + k, 0, size_t(10 - k));
    }
    MarkDirty(b);
    int32_t at = PageAt(db, 1);
    FlushPages(db, false);
    std::string ix = ReadBytes("FORM.IX");
    std::string want(6 + 3 * 19, '\0');
    auto* w = reinterpret_cast<uint8_t*>(want.data());
    StoreI16(w, 3);
    for (int k = 1; k <= 3; ++k) {
        uint8_t* e = w + 6 + (k - 1) * 19;
        StoreI32(e, 100 + k);
        e[8] = uint8_t(k);
        std::memset(e + 9, 'a' + k, size_t(k));
    }
    EXPECT_EQ(ix.substr(size_t(at), want.size()), want);
    EXPECT_EQ(ix.size(), size_t(2 * 1184));

    // A shorter page is written only up to its last entry; read back, it is what the
    // file holds.
    SetPageCount(b->page, 1);
    MarkDirty(b);
    FlushPages(db, true);
    std::string after = ReadBytes("FORM.IX");
    EXPECT_EQ(after.substr(size_t(at) + 6 + 19, 38), want.substr(6 + 19, 38)); // not rewritten
    b = FetchPage(db, 1, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PageCount(b->page), 1);
    EXPECT_EQ(EntryRecord(EntryAt(b->page, 19, 1)), 101);
    Close(db);
}

// A page is held as the file holds it, whatever its key length (23 and 24: either side
// of a 32-byte entry), and written back as the buffer holds it up to its last entry: the
// bytes after that, in the buffer and in the file, are not written.
TEST_F(PageCacheTest, PagesAreHeldAndWrittenInTheirFileForm) {
    for (int length : {1, 10, 23, 24, 29, 30}) {
        const int size = length + 9;
        const int32_t pageSize = PageSizeFor(length);
        DbHandle db = Create("HELD", 30, {{length, 1}});
        int32_t no = 0;
        MakeLeaf(NewPage(db, 1, no), "", 1);
        Close(db);
        // Page 1 of row 1: five entries with keys of every length up to the longest, then
        // bytes that mean nothing up to the end of the page.
        std::string ix = ReadBytes("HELD.IX");
        auto* page = reinterpret_cast<uint8_t*>(ix.data()) + pageSize;
        for (int i = 2; i < pageSize; ++i) page[i] = uint8_t(i * 31 + length);
        StoreI16(page, 5);
        StoreI32(page + Page::Left, 0);
        for (int k = 1; k <= 5; ++k) {
            uint8_t* e = page + 6 + (k - 1) * size;
            SetEntryChild(e, 0);
            e[Page::EntryKey] = uint8_t(k == 5 ? length : k % (length + 1));
        }
        WriteBytes("HELD.IX", ix);

        db = Open("HELD");
        PageBuffer* b = FetchPage(db, 1, 1);
        ASSERT_NE(b, nullptr) << length;
        EXPECT_EQ(std::memcmp(b->page, page, size_t(pageSize)), 0) << length;
        EXPECT_EQ(EntryKey(EntryAt(b->page, size, 5))[0], length);
        const int used = 6 + 5 * size;
        for (int i = used; i < pageSize; ++i) b->page[i] = 0xAA;
        b->page[used - 1] ^= 0xFF; // the last key's last character
        MarkDirty(b);
        ASSERT_TRUE(FlushPages(db, true));
        std::string after = ReadBytes("HELD.IX");
        page[used - 1] ^= 0xFF;
        EXPECT_EQ(after, ix) << length;
        Close(db);
    }
}

TEST_F(PageCacheTest, PagesThatCannotBeTrustedAreReportedForARebuild) {
    DbHandle db = WithPages("BAD", 3);
    Close(db);
    const std::string ix = ReadBytes("BAD.IX");
    int32_t page2 = 2 * PageSizeFor(10);
    struct Case {
        const char* what;
        size_t at;
        std::string bytes;
    } cases[] = {
        {"count 63", size_t(page2), std::string("\x3F\x00", 2)},
        {"negative count", size_t(page2), std::string("\xFF\xFF", 2)},
        {"leftmost child past highest", size_t(page2) + 2, std::string("\x04\x00\x00\x00", 4)},
        {"negative child", size_t(page2) + 10, std::string("\xFF\xFF\xFF\xFF", 4)},
        {"key longer than the key length", size_t(page2) + 14, std::string("\x0B", 1)},
    };
    for (const Case& c : cases) {
        std::string bad = ix;
        bad.replace(c.at, c.bytes.size(), c.bytes);
        WriteBytes("BAD.IX", bad);
        db = Open("BAD");
        EXPECT_EQ(FetchPage(db, 1, 2), nullptr) << c.what;
        EXPECT_EQ(DbError, DbErrRebuild) << c.what;
        EXPECT_EQ(FindPage(db, 1, 2), nullptr) << c.what;
        EXPECT_NE(FetchPage(db, 1, 3), nullptr) << c.what;
        DbClose(db);
        // Found damaged, the database asks for a rebuild at the next open.
        DbOpen(db, "BAD");
        EXPECT_EQ(DbError, DbErrRebuild) << c.what;
        WriteBytes("BAD.DAT", std::string(ReadBytes("BAD.DAT")).replace(20, 1, "\0", 1));
    }
    WriteBytes("BAD.IX", ix);
    db = Open("BAD");
    for (int32_t p : {0, -1, 4}) {
        EXPECT_EQ(FetchPage(db, 1, p), nullptr) << p;
        EXPECT_EQ(DbError, DbErrRebuild) << p;
    }
    DbClose(db);
    // A file cut short of a page the header says exists.
    WriteBytes("BAD.DAT", std::string(ReadBytes("BAD.DAT")).replace(20, 1, "\0", 1));
    WriteBytes("BAD.IX", ix.substr(0, size_t(3 * PageSizeFor(10) + 10)));
    db = Open("BAD");
    EXPECT_EQ(FetchPage(db, 1, 3), nullptr);
    EXPECT_EQ(DbError, DbErrRebuild);
    DbClose(db);
}

TEST_F(PageCacheTest, AFailedReadLeavesTheReusedBufferFree) {
    DbHandle db = WithPages("READ", 9);
    for (int p = 1; p <= 8; ++p) FetchPage(db, 1, p);
    PageBuffer* oldest = LeastRecentBuffer();
    SetFileFault(2, DosAccessDenied); // seek, then the read
    EXPECT_EQ(FetchPage(db, 1, 9), nullptr);
    ClearFileFault();
    EXPECT_EQ(DbError, DbErrDos);
    EXPECT_EQ(oldest->owner, nullptr);
    EXPECT_EQ(FindPage(db, 1, 1), nullptr);
    // Page 1 comes back from the file, whole.
    PageBuffer* one = FetchPage(db, 1, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(EntryRecord(EntryAt(one->page, 19, 1)), 1);
    Close(db);
}

TEST_F(PageCacheTest, AFailedWriteBackMarksTheDatabaseForARebuild) {
    DbHandle db = WithPages("WB", 9);
    for (int p = 1; p <= 8; ++p) FetchPage(db, 1, p);
    MakeLeaf(FindPage(db, 1, 1), "LOST", 1);
    SetFileFault(2, DosDiskFull); // the write-back's seek, then its write
    EXPECT_EQ(FetchPage(db, 1, 9), nullptr);
    ClearFileFault();
    EXPECT_EQ(DbError, DbErrShortWrite);
    EXPECT_TRUE(db->damaged);
    Close(db); // every step of the close works ...
    DbOpen(db, "WB");
    EXPECT_EQ(DbError, DbErrRebuild); // ... but the lost page asks for a rebuild
}

TEST_F(PageCacheTest, DropPagesForgetsWithoutWriting) {
    DbHandle db = WithPages("DROP", 2);
    MakeLeaf(FetchPage(db, 1, 1), "GONE", 9);
    std::string before = ReadBytes("DROP.IX");
    DropPages(db);
    EXPECT_EQ(FindPage(db, 1, 1), nullptr);
    Close(db);
    EXPECT_EQ(ReadBytes("DROP.IX"), before);
}

TEST_F(PageCacheTest, DoneBuffersWritesBackPagesOfADatabaseStillOpen) {
    DbHandle db = Create("LATE", 30, {{10, 0}});
    DbAddKey(db, 1, 1, "LATE");
    DbDoneBuffers();
    ASSERT_EQ(DbInitBuffers(FloorFor(8)), 8);
    Close(db);
    db = Open("LATE");
    auto all = Scan(db, 1);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, "LATE");
    Close(db);
}

// The key operations remember the buffers of the root and of a scan's position between
// calls; buffers taken again (another count, another block) are never looked at through
// those of before.
TEST_F(PageCacheTest, KeyOperationsGoOnAcrossBuffersTakenAgain) {
    DbHandle db = Create("AGAIN", 30, {{10, 0}});
    std::set<std::string> want;
    for (int i = 0; i < 300; ++i) {
        std::string k = "K" + std::to_string(i * 7919 % 1000);
        DbAddKey(db, 1, i + 1, k);
        ASSERT_TRUE(DbOk);
        want.insert(k);
    }
    int32_t rec = 0;
    std::string key;
    for (int count : {12, 9}) {
        DbClearKey(db, 1);
        for (int i = 0; i < 40; ++i) DbNextKey(db, 1, rec, key);
        ASSERT_TRUE(DbOk);
        DbDoneBuffers();
        ASSERT_EQ(DbInitBuffers(FloorFor(count)), count);
        // The scan goes on where it was, reading its pages afresh.
        DbNextKey(db, 1, rec, key);
        ASSERT_TRUE(DbOk);
        EXPECT_EQ(key, *std::next(want.begin(), 40));
        DbDoneBuffers();
        ASSERT_EQ(DbInitBuffers(FloorFor(count)), count);
        DbAddKey(db, 1, 1000 + count, "NEW" + std::to_string(count));
        ASSERT_TRUE(DbOk);
        want.insert("NEW" + std::to_string(count));
        DbDoneBuffers();
        ASSERT_EQ(DbInitBuffers(FloorFor(count)), count);
        DbDeleteKey(db, 1, 0, *want.begin());
        ASSERT_TRUE(DbOk);
        want.erase(want.begin());
    }
    std::vector<std::string> got;
    for (auto& [k, r] : Scan(db, 1)) got.push_back(k);
    EXPECT_EQ(got, std::vector<std::string>(want.begin(), want.end()));
    Close(db);
}

} // namespace
