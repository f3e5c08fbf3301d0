// Journal replay on open: journals that are empty, complete, cut short or invalid; page
// and header records restoring exactly what they recorded; and a replay interrupted at
// any file call, which the next open finishes.
#include "db_test_support.h"

#include "db/journal_replay.h"
#include "db/open_list.h"
#include "tests/support/crash_sweep.h"

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr int32_t Length = 24;

std::string Bytes16(int16_t v) {
    std::string s(2, '\0');
    StoreI16(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}
std::string Bytes32(int32_t v) {
    std::string s(4, '\0');
    StoreI32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

// Journal records. A page record carries the page's entries in file form.
std::string PageRecord(int16_t count, uint8_t key, const std::string& entries, int32_t page,
                       int32_t left) {
    return Bytes16(count) + std::string(1, char(key)) + "\x7f\x7f\x7f" + entries + Bytes32(page) +
           Bytes32(left);
}
std::string HeaderRecord(int16_t key, const std::string& image, int32_t savedLink) {
    return Bytes16(Journal::HeaderKind) + Bytes16(key) + image + Bytes32(savedLink);
}
const std::string End = Bytes16(Journal::EndKind);
std::string JournalOf(const std::string& records) {
    return "\x5a" + records;
}

class JournalReplayTest : public EngineTest {
  protected:
    static std::string Key1(int32_t rec) { return "N" + std::to_string(10000 + rec * 7919 % 9000); }
    static std::string Key2(int32_t rec) { return std::string(1, char('A' + rec % 7)); }

    // A database with keys of 10 (no duplicates) and 5 characters (duplicates), several
    // pages each, and records on the free chain (9 heads it, then 5).
    std::string dat, ix;
    int32_t rowSize = 0, base2 = 0, pages1 = 0;

    void SetUp() override {
        EngineTest::SetUp();
        DbHandle db = Create("J", Length, {{10, 0}, {5, 1}});
        for (int32_t i = 1; i <= 300; ++i) {
            std::string r(size_t(Length), char('a' + i % 26));
            std::memset(r.data(), 0, 4);
            int32_t rec = 0;
            DbAddRecord(db, rec, r.data());
            DbAddKey(db, 1, rec, Key1(rec));
            DbAddKey(db, 2, rec, Key2(rec));
        }
        for (int32_t rec : {5, 9}) {
            DbDeleteKey(db, 1, rec, Key1(rec));
            DbDeleteKey(db, 2, rec, Key2(rec));
            DbDeleteRecord(db, rec);
        }
        rowSize = db->rowSize;
        base2 = db->desc[2].base;
        pages1 = db->desc[1].highest;
        Close(db);
        dat = ReadBytes("J.DAT");
        ix = ReadBytes("J.IX");
        ASSERT_GT(pages1, 4);
    }

    void Restore(const std::string& d, const std::string& i, const std::string& journal) {
        WriteBytes("J.DAT", d);
        WriteBytes("J.IX", i);
        WriteBytes("J.DIA", journal);
    }
    std::string IndexHeaderAt(const std::string& file, int32_t base) {
        return file.substr(size_t(base), IndexHeader::Size);
    }
    std::string PageAt(const std::string& file, int32_t page, int32_t base, size_t bytes) {
        return file.substr(size_t(page) * size_t(rowSize) + size_t(base), bytes);
    }
};

TEST_F(JournalReplayTest, AJournalOfOneByteIsReplayedAsEmptyAndDeleted) {
    Restore(dat, ix, "\x01");
    DbHandle db = Open("J");
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(fs::exists("J.DIA"));
    Close(db);
    EXPECT_EQ(ReadBytes("J.DAT"), dat);
    EXPECT_EQ(ReadBytes("J.IX"), ix);
}

TEST_F(JournalReplayTest, AnEndMarkerFirstWritesTheDataHeaderAgainWithFlagZero) {
    // Readers take the key count's low byte: the bytes above it are written as zero.
    std::string odd = dat;
    odd[DataHeader::KeyCount + 1] = '\x33';
    odd[DataHeader::KeyCount + 3] = '\x44';
    Restore(odd, ix, JournalOf(End + "anything after the end is not read"));
    DbHandle db = Open("J");
    EXPECT_FALSE(fs::exists("J.DIA"));
    EXPECT_EQ(ReadBytes("J.DAT"), dat);
    Close(db);
    EXPECT_EQ(ReadBytes("J.IX"), ix);
}

TEST_F(JournalReplayTest, AnInvalidRecordKindFailsTheOpenAndKeepsTheJournal) {
    std::string journal = JournalOf(Bytes16(70) + End);
    Restore(dat, ix, journal);
    DbHandle db = nullptr;
    DbOpen(db, "J");
    EXPECT_FALSE(DbOk);
    EXPECT_EQ(DbError, DbErrJournal);
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(OpenListHead(), nullptr);
    EXPECT_EQ(ReadBytes("J.DIA"), journal);
    EXPECT_EQ(ReadBytes("J.DAT"), dat);
    EXPECT_EQ(ReadBytes("J.IX"), ix);
}

TEST_F(JournalReplayTest, APageRecordRestoresExactlyItsPage) {
    // Three entries of key 2 (5 characters: 14 bytes each in the file).
    std::string entries;
    for (int k = 0; k < 3; ++k)
        entries += Bytes32(100 + k) + Bytes32(0) + "\x01" + std::string(1, char('P' + k)) + "    ";
    int32_t page = 2;
    Restore(dat, ix, JournalOf(PageRecord(3, 2, entries, page, 0) + End));
    DbHandle db = Open("J");
    Close(db);
    std::string want = ix;
    want.replace(size_t(page) * size_t(rowSize) + size_t(base2), 6 + entries.size(),
                 Bytes16(3) + Bytes32(0) + entries);
    EXPECT_EQ(ReadBytes("J.IX"), want);
    EXPECT_EQ(ReadBytes("J.DAT"), dat);
}

// An interrupted change as a journaling program leaves it: a record taken from the free
// chain and overwritten, a page and the index header changed. The journal holds what
// they were before, and its replay gives back the files of before, byte for byte.
class InterruptedChangeTest : public JournalReplayTest {
  protected:
    std::string changedDat, changedIx, journal;
    void SetUp() override {
        JournalReplayTest::SetUp();
        changedDat = dat;
        // Record 9 left the chain (head 5, one free record) and was overwritten.
        changedDat.replace(0, 8, Bytes32(5) + Bytes32(1));
        changedDat.replace(size_t(9 * Length), 4, Bytes32(0));
        changedIx = ix;
        int32_t page = 3;
        size_t pageBytes = 6 + 62 * (10 + 9);
        std::string before = PageAt(ix, page, 0, pageBytes);
        changedIx.replace(size_t(page) * size_t(rowSize), 40, std::string(40, '\x66'));
        changedIx.replace(IndexHeader::Entries, 4, Bytes32(12345));
        int16_t count = I16At(before, 0);
        std::string entries = before.substr(6, size_t(count) * 19);
        journal = JournalOf(HeaderRecord(0, dat.substr(0, 21) + std::string(5, '\0'), 5) +
                            PageRecord(count, 1, entries, page, I32At(before, 2)) +
                            HeaderRecord(1, IndexHeaderAt(ix, 0), Journal::NoSavedLink) + End);
    }
};

TEST_F(InterruptedChangeTest, TheReplayGivesBackTheFilesOfBefore) {
    Restore(changedDat, changedIx, journal);
    DbHandle db = Open("J");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(DbCheckConsistency(db), "");
    Close(db);
    EXPECT_EQ(ReadBytes("J.DAT"), dat);
    EXPECT_EQ(ReadBytes("J.IX"), ix);
    EXPECT_FALSE(fs::exists("J.DIA"));
}

TEST_F(InterruptedChangeTest, AJournalCutShortIsAppliedAsFarAsItGoes) {
    // Cut inside the page record: the data header record is applied, the page and the
    // index header are not.
    std::string cut = journal.substr(0, 1 + 34 + 20);
    Restore(changedDat, changedIx, cut);
    DbHandle db = Open("J");
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(fs::exists("J.DIA"));
    Close(db);
    EXPECT_EQ(ReadBytes("J.DAT"), dat);
    EXPECT_EQ(ReadBytes("J.IX"), changedIx);
}

// The replay of a whole journal and of one cut short, interrupted at every file call in
// every way (a stop, a failing call, a power cut in each form): the journal is still there
// for the next open (or the replay had finished and reached the disk), and that open ends
// with the files one uninterrupted open leaves.
TEST_F(InterruptedChangeTest, AnInterruptedReplayIsFinishedByTheNextOpen) {
    std::vector<std::string> ways = WaysKeeping({"J.DAT", "J.IX", "J.DIA"});
    ways.erase(std::remove(ways.begin(), ways.end(), "term"), ways.end());
    for (const std::string& replayed : {journal, journal.substr(0, 1 + 34 + 20)}) {
        SCOPED_TRACE("a journal of " + std::to_string(replayed.size()) + " bytes");
        Restore(changedDat, changedIx, replayed);
        ClearFileFault();
        DbHandle db = Open("J");
        Close(db);
        const std::string wantDat = ReadBytes("J.DAT"), wantIx = ReadBytes("J.IX");
        // The open replays; one that a failing call left open is closed once the fault
        // is gone.
        DbHandle opened = nullptr;
        auto closeOpened = [&] {
            if (opened) DbClose(opened);
            opened = nullptr;
        };
        CrashSweep sweep;
        sweep.putBack = [&] {
            closeOpened();
            Restore(changedDat, changedIx, replayed);
        };
        sweep.work = [&] { DbOpen(opened, "J"); };
        sweep.fewestCalls = 10;
        sweep.failHere = true;
        sweep.ended = [&](const SweepPoint& point) {
            if (!IsFailingCall(point.how)) return ExpectStopped(point);
            closeOpened();
            EXPECT_EQ(OpenListHead(), nullptr) << point.where;
        };
        sweep.left = [&](const std::string& where) {
            DbHandle again = nullptr;
            DbOpen(again, "J");
            ASSERT_TRUE(DbOk) << where << ": " << DbError;
            DbClose(again);
            EXPECT_EQ(ReadBytes("J.DAT"), wantDat) << where;
            EXPECT_EQ(ReadBytes("J.IX"), wantIx) << where;
            EXPECT_FALSE(fs::exists("J.DIA")) << where;
        };
        SweepEveryWay(sweep, ways, WayOrder::EachCallInEveryWay);
        closeOpened();
        if (HasFailure()) return;
    }
}

// Records that do not fit the open database are not replayed, whatever else they hold.
TEST_F(JournalReplayTest, RecordsThatDoNotFitTheDatabaseCannotBeReplayed) {
    std::string entry = Bytes32(1) + Bytes32(0) + "\x01" + "A" + std::string(9, ' ');
    std::string header1 = IndexHeaderAt(ix, 0);
    std::string header0 = dat.substr(0, 21) + std::string(5, '\0');
    auto with = [](std::string image, size_t at, const std::string& bytes) {
        return image.replace(at, bytes.size(), bytes);
    };
    struct Case {
        const char* what;
        std::string record;
    } cases[] = {
        {"page of key 0", PageRecord(1, 0, entry, 1, 0)},
        {"page of key 3", PageRecord(1, 3, entry, 1, 0)},
        {"page number 0", PageRecord(1, 1, entry, 0, 0)},
        {"page beyond the file", PageRecord(1, 1, entry, 5000, 0)},
        {"negative page number", PageRecord(1, 1, entry, -3, 0)},
        {"header of key 3", HeaderRecord(3, header1, Journal::NoSavedLink)},
        {"header of key -1", HeaderRecord(-1, header1, Journal::NoSavedLink)},
        {"other page size", HeaderRecord(1, with(header1, 12, Bytes32(2424)), -2)},
        {"other record length", HeaderRecord(0, with(header0, 12, Bytes32(72)), -2)},
        {"other key count", HeaderRecord(0, with(header0, 16, Bytes32(3)), -2)},
        {"negative highest", HeaderRecord(0, with(header0, 8, Bytes32(-1)), -2)},
        {"free head past highest", HeaderRecord(0, with(header0, 0, Bytes32(400)), -2)},
        {"root past highest", HeaderRecord(1, with(header1, 16, Bytes32(999)), -2)},
        {"pages past 2 GB", HeaderRecord(1, with(header1, 8, Bytes32(INT32_MAX / 4)), -2)},
        {"saved link past highest", HeaderRecord(0, header0, 301)},
        {"saved link without free head", HeaderRecord(0, with(header0, 0, Bytes32(-1)), 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string journal = JournalOf(c.record + End);
        Restore(dat, ix, journal);
        DbHandle db = nullptr;
        DbOpen(db, "J");
        EXPECT_EQ(DbError, DbErrJournal);
        EXPECT_EQ(db, nullptr);
        EXPECT_EQ(ReadBytes("J.DIA"), journal);
        EXPECT_EQ(ReadBytes("J.DAT"), dat);
        EXPECT_EQ(ReadBytes("J.IX"), ix);
    }
}

TEST_F(JournalReplayTest, ADatabaseWithoutKeysReplaysItsDataHeader) {
    DbHandle db = Create("K", Length, {});
    Close(db);
    std::string k = ReadBytes("K.DAT");
    std::string image = k.substr(0, 21) + std::string(5, '\0');
    WriteBytes("K.DIA", JournalOf(HeaderRecord(0, image, Journal::NoSavedLink) + End));
    db = Open("K");
    Close(db);
    EXPECT_EQ(ReadBytes("K.DAT"), k);
    EXPECT_FALSE(fs::exists("K.DIA"));
    WriteBytes("K.DIA", JournalOf(PageRecord(1, 1, std::string(19, 'x'), 1, 0)));
    DbOpen(db, "K");
    EXPECT_EQ(DbError, DbErrJournal);
}

} // namespace
