// The read-only check of a database's files: a sound database passes, and every kind of
// damage it looks for is caught, each shown by one small change to the files of a sound
// database. The database X: records of 24 bytes holding their two keys, key 1 of 10
// characters without duplicates (a root over several leaves, with free pages from the
// merges of deleting the lowest keys), key 2 of 4 characters with duplicates.
#include "tests/db/db_test_support.h"

#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int32_t Length = 24;
constexpr int Added = 300, Deleted = 100; // records 1..100 deleted, 101..300 live
const int32_t Row = PageSizeFor(10) + PageSizeFor(4);

std::string Key1(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "K%05d", i);
    return text;
}
std::string Key2(int i) {
    return "D" + std::to_string(i % 7);
}

// Key 1 is bytes 4-9 of the record, key 2 bytes 10-11.
std::string RecordKey(void* record, int16_t keyNo) {
    const char* r = static_cast<const char*>(record);
    return keyNo == 1 ? std::string(r + 4, 6) : std::string(r + 10, 2);
}

struct Files {
    std::string dat, ix;
    bool withIndex = true;
};

class FileCheckTest : public EngineTest {
  public:
    Files sound;

    void SetUp() override {
        EngineTest::SetUp();
        DbHandle db = Create("X", Length, {{10, 0}, {4, 1}});
        for (int i = 1; i <= Added; ++i) {
            char r[Length] = {};
            std::memcpy(r + 4, Key1(i).data(), 6);
            std::memcpy(r + 10, Key2(i).data(), 2);
            int32_t rec = 0;
            DbAddRecord(db, rec, r);
            DbAddKey(db, 1, rec, Key1(i));
            DbAddKey(db, 2, rec, Key2(i));
        }
        for (int i = 1; i <= Deleted; ++i) {
            DbDeleteRecord(db, i);
            DbDeleteKey(db, 1, i, Key1(i));
            DbDeleteKey(db, 2, i, Key2(i));
        }
        ASSERT_TRUE(DbOk);
        Close(db);
        sound = {ReadBytes(dir / "X.DAT"), ReadBytes(dir / "X.IX"), true};
        // The fixture is as the cases below take it.
        ASSERT_GT(I32At(sound.ix, IndexHeader::FreeCount), 0);
        ASSERT_NE(
            LoadI32(reinterpret_cast<const uint8_t*>(sound.ix.data()) + Root1() * Row + Page::Left),
            0);
    }

    int32_t Root1() const { return I32At(sound.ix, IndexHeader::Root); }
    // Offset of page p of key 1, and of its entry k (file form, 19 bytes each).
    static size_t Page1(int32_t p) { return size_t(p) * size_t(Row); }
    static size_t Entry1(int32_t p, int k) { return Page1(p) + 6 + size_t(k - 1) * 19; }
    int32_t FirstLeaf1() const { return I32At(sound.ix, Page1(Root1()) + Page::Left); }
    int32_t SecondLeaf1() const { return I32At(sound.ix, Entry1(Root1(), 1) + 4); }

    DbFileReport Check(const Files& f, KeyFunc keyFunc = RecordKey) {
        WriteBytes(dir / "X.DAT", f.dat);
        if (f.withIndex)
            WriteBytes(dir / "X.IX", f.ix);
        else
            std::filesystem::remove(dir / "X.IX");
        return DbCheckFiles(dir.path.string(), "X", keyFunc, Length);
    }
};

void PutI32(std::string& bytes, size_t at, int32_t v) {
    StoreI32(reinterpret_cast<uint8_t*>(bytes.data()) + at, v);
}
void PutI16(std::string& bytes, size_t at, int16_t v) {
    StoreI16(reinterpret_cast<uint8_t*>(bytes.data()) + at, v);
}

std::string Joined(const DbFileReport& r) {
    std::string s;
    for (const std::string& p : r.problems) s += p + "\n";
    return s;
}

TEST_F(FileCheckTest, SoundDatabasePassesWithItsCounts) {
    DbFileReport r = Check(sound);
    EXPECT_EQ(Joined(r), "");
    EXPECT_EQ(r.records, Added - Deleted);
    EXPECT_EQ(r.keys, 2);
    EXPECT_TRUE(r.notes.empty());
    // Without a key function the same files pass as well.
    EXPECT_EQ(Joined(Check(sound, nullptr)), "");
}

struct DamageCase {
    const char* name;
    std::function<void(FileCheckTest&, Files&)> damage;
    std::string expected; // part of one of the problems reported
};

TEST_F(FileCheckTest, EveryKindOfDamageIsCaught) {
    const int32_t highest = Added;
    const DamageCase cases[] = {
        {"data file shorter than its header", [](FileCheckTest&, Files& f) { f.dat.resize(10); },
         "shorter than its header"},
        {"data file cut by a byte", [](FileCheckTest&, Files& f) { f.dat.pop_back(); },
         "records of 24 bytes take"},
        {"data header naming more than a file can hold",
         [](FileCheckTest&, Files& f) {
             PutI32(f.dat, DataHeader::Highest, 0x7FFFFFFF);
             PutI32(f.dat, DataHeader::RecordLength, 0x7FFFFFFF);
         },
         "2147483647 records of 2147483647 bytes take more than 4294967295"},
        {"index rows past the highest page number",
         [](FileCheckTest&, Files& f) { PutI32(f.ix, IndexHeader::Highest, 0x7FFFFFFF); },
         "where 2147483648 rows of " + std::to_string(Row) + " take more than 4294967295"},
        {"record length below 21",
         [](FileCheckTest&, Files& f) { PutI32(f.dat, DataHeader::RecordLength, 20); },
         "record length 20"},
        {"record length not the key function's",
         [](FileCheckTest&, Files& f) {
             // 25-byte records, the file cut to match so only the length is wrong.
             PutI32(f.dat, DataHeader::RecordLength, 25);
             PutI32(f.dat, DataHeader::Highest, int32_t(f.dat.size() / 25) - 1);
             f.dat.resize(f.dat.size() / 25 * 25);
         },
         "where 24 is expected"},
        {"more than 100 keys", [](FileCheckTest&, Files& f) { f.dat[DataHeader::KeyCount] = 101; },
         "101 keys, more than 100"},
        {"in-update flag set", [](FileCheckTest&, Files& f) { f.dat[DataHeader::InUpdate] = 1; },
         "not closed properly, will be rebuilt"},
        {"free chain leaves the records",
         [highest](FileCheckTest&, Files& f) {
             PutI32(f.dat, size_t(I32At(f.dat, DataHeader::FreeHead)) * Length, highest + 5);
         },
         "outside 1..300"},
        {"free chain in a cycle",
         [](FileCheckTest&, Files& f) {
             const int32_t head = I32At(f.dat, DataHeader::FreeHead);
             PutI32(f.dat, size_t(I32At(f.dat, size_t(head) * Length)) * Length, head);
         },
         "on the chain already"},
        {"free count too high",
         [](FileCheckTest&, Files& f) { PutI32(f.dat, DataHeader::FreeCount, Deleted + 1); },
         "free chain ends after 100, its count 101"},
        {"free count too low",
         [](FileCheckTest&, Files& f) { PutI32(f.dat, DataHeader::FreeCount, Deleted - 1); },
         "longer than its count"},
        {"index file missing", [](FileCheckTest&, Files& f) { f.withIndex = false; },
         "index file missing, will be rebuilt"},
        {"index page size of no key length",
         [](FileCheckTest&, Files& f) { PutI32(f.ix, IndexHeader::PageSize, 1000); },
         "page size 1000, that of no key length"},
        {"index file cut", [](FileCheckTest&, Files& f) { f.ix.resize(f.ix.size() - 1); },
         "rows of"},
        {"index header too short",
         [](FileCheckTest&, Files& f) { f.ix.resize(PageSizeFor(10) + 10); },
         "too short for the header of key 2"},
        {"root outside the pages",
         [](FileCheckTest&, Files& f) {
             PutI32(f.ix, IndexHeader::Root, I32At(f.ix, IndexHeader::Highest) + 1);
         },
         "header: root"},
        {"page count out of bounds",
         [](FileCheckTest& t, Files& f) { PutI16(f.ix, t.Page1(t.FirstLeaf1()), 5); },
         "5 entries, where the page holds 31 to 62"},
        {"page count past a page",
         [](FileCheckTest& t, Files& f) { PutI16(f.ix, t.Page1(t.FirstLeaf1()), 70); },
         "70 entries, where a page holds at most 62"},
        {"entries out of order within a page",
         [](FileCheckTest& t, Files& f) {
             // Entry 2's key made lower than entry 1's.
             f.ix[t.Entry1(t.FirstLeaf1(), 2) + 8 + 1] = 'A';
         },
         "is out of order"},
        {"entries out of order across subtrees",
         [](FileCheckTest& t, Files& f) {
             // The second leaf's first key made lower than the separator above it.
             f.ix[t.Entry1(t.SecondLeaf1(), 1) + 8 + 1] = 'A';
         },
         "is not above its parent's entry"},
        {"key longer than the key length",
         [](FileCheckTest& t, Files& f) { f.ix[t.Entry1(t.FirstLeaf1(), 3) + 8] = 11; },
         "longer than the key's 10"},
        {"child outside the pages",
         [](FileCheckTest& t, Files& f) {
             PutI32(f.ix, t.Entry1(t.Root1(), 1) + 4, I32At(f.ix, IndexHeader::Highest) + 1);
         },
         "a child outside the key's pages"},
        {"page reached twice",
         [](FileCheckTest& t, Files& f) {
             PutI32(f.ix, t.Entry1(t.Root1(), 1) + 4, t.FirstLeaf1());
         },
         "reached twice"},
        {"leaf and inner children mixed",
         [](FileCheckTest& t, Files& f) { PutI32(f.ix, t.Entry1(t.Root1(), 1) + 4, 0); },
         "leaf and inner children mixed"},
        {"entry count of the header",
         [](FileCheckTest&, Files& f) {
             PutI32(f.ix, IndexHeader::Entries, I32At(f.ix, IndexHeader::Entries) + 1);
         },
         "the header counts 201"},
        {"free page also in the tree",
         [](FileCheckTest& t, Files& f) { PutI32(f.ix, IndexHeader::FreeHead, t.FirstLeaf1()); },
         "which is in use or on the chain already"},
        {"free page chain of the wrong count",
         [](FileCheckTest&, Files& f) {
             PutI32(f.ix, IndexHeader::FreeCount, I32At(f.ix, IndexHeader::FreeCount) + 1);
         },
         "its count"},
        {"page neither in the tree nor free",
         [](FileCheckTest&, Files& f) {
             PutI32(f.ix, IndexHeader::FreeHead, -1);
             PutI32(f.ix, IndexHeader::FreeCount, 0);
         },
         "pages neither in the tree nor free"},
        {"entry pointing to a deleted record",
         [](FileCheckTest&, Files& f) { PutI32(f.dat, size_t(150) * Length, 7); },
         "points to record 150, which is deleted"},
        {"entry pointing past the last record",
         [](FileCheckTest& t, Files& f) { PutI32(f.ix, t.Entry1(t.FirstLeaf1(), 1), 999); },
         "points to record 999, outside 1..300"},
        {"record twice in an index",
         [](FileCheckTest& t, Files& f) {
             PutI32(f.ix, t.Entry1(t.FirstLeaf1(), 2), I32At(f.ix, t.Entry1(t.FirstLeaf1(), 1)));
         },
         "is in the index twice"},
        {"live record in no index",
         [](FileCheckTest&, Files& f) {
             f.dat += std::string(Length, '\0');
             PutI32(f.dat, DataHeader::Highest, Added + 1);
         },
         "record 301 is not in the index"},
        {"entry key not the record's key",
         [](FileCheckTest&, Files& f) { f.dat[size_t(200) * Length + 9] = 'Z'; },
         "whose key is \"K0020Z\""},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Files f = sound;
        c.damage(*this, f);
        DbFileReport r = Check(f);
        EXPECT_NE(Joined(r).find(c.expected), std::string::npos) << Joined(r);
    }
}

// Leaves at two depths need a tree of three levels: key 1 of one character with
// duplicates, so that thousands of equal keys fill it in record order. The root's leftmost
// child, an inner page, is replaced by that page's own leftmost leaf: every key stays in
// order, but that leaf is one level nearer the root than the others.
TEST_F(FileCheckTest, LeavesAtDifferentDepthsAreCaught) {
    DbHandle db = Create("D", MinRecordLength, {{1, 1}});
    const char r[MinRecordLength] = {};
    for (int i = 0; i < 6000; ++i) {
        int32_t rec = 0;
        DbAddRecord(db, rec, r);
        DbAddKey(db, 1, rec, "A");
    }
    ASSERT_TRUE(DbOk);
    Close(db);
    ASSERT_EQ(DbCheckFiles(dir.path.string(), "D").problems.size(), 0u);
    std::string ix = ReadBytes(dir / "D.IX");
    const size_t row = size_t(PageSizeFor(1));
    const size_t root = size_t(I32At(ix, IndexHeader::Root)) * row;
    const int32_t inner = I32At(ix, root + Page::Left);
    const int32_t leaf = I32At(ix, size_t(inner) * row + Page::Left);
    ASSERT_NE(leaf, 0) << "the tree has fewer than three levels";
    PutI32(ix, root + Page::Left, leaf);
    WriteBytes(dir / "D.IX", ix);
    const DbFileReport report = DbCheckFiles(dir.path.string(), "D");
    EXPECT_NE(Joined(report).find("a leaf at depth 3, others at 2"), std::string::npos)
        << Joined(report);
}

TEST_F(FileCheckTest, ProblemsBeyondFiveAreCounted) {
    Files f = sound;
    // Ten records whose first word is not 0: each of their entries in both keys points to
    // a deleted record.
    for (int rec = 101; rec <= 110; ++rec) PutI32(f.dat, size_t(rec) * Length, 1);
    DbFileReport r = Check(f);
    EXPECT_EQ(r.problems.size(), 5u);
    EXPECT_EQ(r.moreProblems, 15);
}

// The length rule is the restore's (IsWholeDataFile): at least the header's records,
// and a create that stopped before its first close. A longer file is sound, with a note.
TEST_F(FileCheckTest, TheLengthRuleTakesALongerFileAndAnUnfinishedCreate) {
    Files f = sound;
    f.dat += std::string(Length + 5, '\0');
    DbFileReport r = Check(f);
    EXPECT_EQ(Joined(r), "");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "29 bytes after record 300, the last the header counts: not read");

    std::string header(size_t(DataHeader::Size), '\0'); // highest 0, length 0, in update
    header[DataHeader::InUpdate] = 1;
    f.dat = header;
    r = Check(f);
    EXPECT_EQ(Joined(r), "not closed properly, will be rebuilt\n");
}

// What the check keeps follows the slots the data file holds, not what a header claims:
// SERVFEE's key function knows 2 keys, so a header of 100 keys over 150000 slots takes
// no 8 bytes per key and slot; the memory of a child running the check says so.
TEST_F(FileCheckTest, AHeaderOfManyKeysTakesNoMemoryForThem) {
    constexpr int32_t Slots = 150000, ServfeeLength = 72;
    std::string dat(size_t(DataHeader::Size), '\0');
    PutI32(dat, DataHeader::FreeHead, -1);
    PutI32(dat, DataHeader::Highest, Slots - 1);
    PutI32(dat, DataHeader::RecordLength, ServfeeLength);
    dat[DataHeader::KeyCount] = char(MaxKeys);
    std::string ix;
    for (int k = 0; k < MaxKeys; ++k) {
        std::string h(size_t(PageSizeFor(10)), '\0');
        PutI32(h, IndexHeader::FreeHead, -1);
        PutI32(h, IndexHeader::PageSize, PageSizeFor(10));
        ix += h;
    }
    WriteBytes(dir / "X.DAT", dat);
    ASSERT_EQ(truncate((dir / "X.DAT").c_str(), off_t(Slots) * ServfeeLength), 0);
    WriteBytes(dir / "X.IX", ix);
    auto peakMegabytes = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_maxrss / 1024;
    };
    const pid_t child = fork();
    if (child == 0) {
        const long before = peakMegabytes();
        const DbFileReport r = DbCheckFiles(dir.path.string(), "X", RecordKey, ServfeeLength, 2);
        const bool named = Joined(r).find("100 keys, where 2 are expected") != std::string::npos;
        _exit(!named ? 2 : peakMegabytes() - before > 50 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the key count not named; 1: over 50 MB taken";
}

TEST_F(FileCheckTest, JournalIsANoteAndNothingIsReplayed) {
    WriteBytes(dir / "X.DIA", std::string("\0\xD0\x07", 3)); // an end marker only
    DbFileReport r = Check(sound);
    EXPECT_EQ(Joined(r), "");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find("will be replayed at the next open"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "X.DIA"));
}

} // namespace
