// Every rebuild request names the check that found the damage: each kind of damage, put
// into a sound database by hand, must come back as DbErrRebuild with its own source file,
// line and rule, and the record must outlast later calls until the next report.
#include "db_test_support.h"

#include "db/index_page.h"

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

std::string I32Bytes(int32_t v) {
    uint8_t b[4];
    StoreI32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

void Patch(const std::string& file, size_t at, const std::string& bytes) {
    std::string all = ReadBytes(file);
    all.replace(at, bytes.size(), bytes);
    WriteBytes(file, all);
}

// DbDamageSource split into its parts: "file:line rule".
struct Source {
    std::string file;
    int line = 0;
    std::string rule;
};
Source ParseSource(const std::string& text) {
    Source s;
    size_t colon = text.find(':'), space = text.find(' ');
    if (colon == std::string::npos || space == std::string::npos || space < colon) return s;
    s.file = text.substr(0, colon);
    s.line = std::atoi(text.c_str() + colon + 1);
    s.rule = text.substr(space + 1);
    return s;
}

// Records of 24 bytes; key 1 of length 10 holds three keys in its root, page 1, a leaf.
constexpr int32_t RecordLength = 24;
const int32_t PageOne = PageSizeFor(10);

class DamageSourceTest : public EngineTest {
  protected:
    std::string dat, ix;
    void SetUp() override {
        EngineTest::SetUp();
        DbHandle db = Create("SRC", RecordLength, {{10, 0}});
        for (int i = 1; i <= 5; ++i) {
            int32_t rec = 0;
            DbAddRecord(db, rec, std::string(RecordLength, '\0').data());
            if (i <= 3) DbAddKey(db, 1, rec, "KEY" + std::to_string(i));
        }
        DbDeleteRecord(db, 2);
        Close(db);
        dat = ReadBytes("SRC.DAT");
        ix = ReadBytes("SRC.IX");
    }
};

enum class Change { Patch, Cut, Remove };
enum class Step { Open, NextKey, AddRecord };

struct DamageCase {
    const char* what;
    const char* file; // the database file changed
    Change change;
    size_t at;         // where the bytes go, or the length the file is cut to
    std::string bytes; // for Change::Patch
    Step step;         // the first call that meets the damage
    const char* source;
    const char* rule;
};

TEST_F(DamageSourceTest, EachKindOfDamageNamesItsOwnCheck) {
    const DamageCase cases[] = {
        {"page count above 62", "SRC.IX", Change::Patch, size_t(PageOne) + Page::Count,
         std::string("\x3F\x00", 2), Step::NextKey, "page_cache.cpp", "page count outside 0..62"},
        {"leftmost child outside the file", "SRC.IX", Change::Patch, size_t(PageOne) + Page::Left,
         I32Bytes(2), Step::NextKey, "page_cache.cpp", "leftmost child outside 0..highest"},
        {"entry child outside the file", "SRC.IX", Change::Patch,
         size_t(PageOne) + Page::Entries + Page::EntryChild, I32Bytes(-3), Step::NextKey,
         "page_cache.cpp", "child outside 0..highest"},
        {"key longer than its index's", "SRC.IX", Change::Patch,
         size_t(PageOne) + Page::Entries + Page::EntryKey, std::string(1, '\x0B'), Step::NextKey,
         "page_cache.cpp", "key longer than the key length"},
        {"root page cut off the file", "SRC.IX", Change::Cut, size_t(PageOne) + 4, "",
         Step::NextKey, "page_cache.cpp", "page beyond the end of the file"},
        {"free chain that loops", "SRC.DAT", Change::Patch, size_t(2 * RecordLength), I32Bytes(2),
         Step::AddRecord, "data_file.cpp", "free chain links to itself"},
        {"free link outside the file", "SRC.DAT", Change::Patch, size_t(2 * RecordLength),
         I32Bytes(6), Step::AddRecord, "data_file.cpp", "free link outside 1..highest"},
        {"data header: negative highest", "SRC.DAT", Change::Patch, DataHeader::Highest,
         I32Bytes(-1), Step::Open, "data_file.cpp", "header: highest number negative"},
        {"data header: free count above highest", "SRC.DAT", Change::Patch, DataHeader::FreeCount,
         I32Bytes(6), Step::Open, "data_file.cpp", "header: free count outside 0..highest"},
        {"index header: root past highest", "SRC.IX", Change::Patch, IndexHeader::Root, I32Bytes(9),
         Step::Open, "data_file.cpp", "header: root outside 0..highest"},
        {"not closed properly", "SRC.DAT", Change::Patch, DataHeader::InUpdate,
         std::string(1, '\x01'), Step::Open, "db_lifecycle.cpp",
         "in-update flag set: not closed properly"},
        {"index missing", "SRC.IX", Change::Remove, 0, "", Step::Open, "db_lifecycle.cpp",
         "index file missing or unusable"},
        {"index cut inside its header", "SRC.IX", Change::Cut, 10, "", Step::Open,
         "db_lifecycle.cpp", "index file shorter than its headers"},
    };
    std::set<std::string> seen;
    for (const DamageCase& c : cases) {
        WriteBytes("SRC.DAT", dat);
        WriteBytes("SRC.IX", ix);
        std::string original = ReadBytes(c.file);
        if (c.change == Change::Patch) Patch(c.file, c.at, c.bytes);
        if (c.change == Change::Cut) WriteBytes(c.file, original.substr(0, c.at));
        if (c.change == Change::Remove) fs::remove(c.file);

        DbHandle db = nullptr;
        DbOpen(db, "SRC");
        if (c.step == Step::Open) {
            EXPECT_EQ(db, nullptr) << c.what;
        } else {
            ASSERT_NE(db, nullptr) << c.what << ": " << DbError;
            int32_t rec = 0;
            std::string key;
            if (c.step == Step::NextKey) {
                DbClearKey(db, 1);
                DbNextKey(db, 1, rec, key);
            } else {
                DbAddRecord(db, rec, std::string(RecordLength, '\0').data());
            }
        }
        EXPECT_EQ(DbError, DbErrRebuild) << c.what;
        std::string text = DbDamageSource();
        Source s = ParseSource(text);
        EXPECT_EQ(s.file, c.source) << c.what << ": " << text;
        EXPECT_GT(s.line, 0) << c.what << ": " << text;
        EXPECT_EQ(s.rule, c.rule) << c.what << ": " << text;
        EXPECT_TRUE(seen.insert(text).second) << c.what << " names a check already named";
        if (db) DbClose(db);
    }
}

// The record is the last report's, whatever the calls after it: a status reset, a later
// success, a later failure of another kind.
TEST_F(DamageSourceTest, TheRecordStaysUntilTheNextDamageReport) {
    Patch("SRC.DAT", size_t(2 * RecordLength), I32Bytes(2));
    DbHandle db = Open("SRC");
    int32_t rec = 0;
    DbAddRecord(db, rec, std::string(RecordLength, '\0').data());
    ASSERT_EQ(DbError, DbErrRebuild);
    const std::string loop = DbDamageSource();
    EXPECT_EQ(ParseSource(loop).rule, "free chain links to itself");

    std::vector<char> record(RecordLength);
    DbGetRecord(db, 1, record.data());
    EXPECT_TRUE(DbOk);
    DbGetRecord(db, 99, record.data());
    EXPECT_EQ(DbError, DbErrShortRead);
    DbDeleteKey(db, 1, 7, "NONE");
    EXPECT_EQ(DbError, DbErrNoEntry);
    EXPECT_EQ(DbDamageSource(), loop);

    // The database was marked damaged: its next open asks for a rebuild, and says so.
    DbClose(db);
    DbOpen(db, "SRC");
    EXPECT_EQ(DbError, DbErrRebuild);
    EXPECT_EQ(ParseSource(DbDamageSource()).rule, "in-update flag set: not closed properly");

    // A caller's own report is named as one.
    Patch("SRC.DAT", DataHeader::InUpdate, std::string(1, '\0'));
    Patch("SRC.DAT", size_t(2 * RecordLength), I32Bytes(-1));
    db = Open("SRC");
    DbReportDamage(db);
    EXPECT_EQ(DbError, DbErrRebuild);
    EXPECT_EQ(ParseSource(DbDamageSource()).rule, "files disagree, reported by the caller");
    DbClose(db);
}

// A chain of left children nine pages deep, each page sound by itself: the descent of
// DbNextKey stops at the eighth level.
TEST_F(DamageSourceTest, ATreeDeeperThanEightLevelsIsNamed) {
    DbHandle db = Open("SRC");
    for (int32_t p = 2; p <= 9; ++p) {
        int32_t no = 0;
        ASSERT_NE(NewPage(db, 1, no), nullptr);
        ASSERT_EQ(no, p);
    }
    for (int32_t p = 1; p <= 9; ++p) {
        PageBuffer* b = FetchPage(db, 1, p);
        ASSERT_NE(b, nullptr) << p;
        SetPageCount(b->page, 1);
        SetLeftChild(b->page, p < 9 ? p + 1 : 0);
        uint8_t* e = EntryAt(b->page, FileEntrySize(db->desc[1].keyLength), 1);
        StoreI32(e + Page::EntryRecord, 1);
        SetEntryChild(e, 0);
        e[Page::EntryKey] = 1;
        e[Page::EntryKey + 1] = uint8_t('A' + p);
        MarkDirty(b);
    }
    db->desc[1].root = 1;
    Close(db);

    db = Open("SRC");
    int32_t rec = 0;
    std::string key;
    DbClearKey(db, 1);
    DbNextKey(db, 1, rec, key);
    EXPECT_EQ(DbError, DbErrRebuild);
    Source s = ParseSource(DbDamageSource());
    EXPECT_EQ(s.file, "index_file.cpp");
    EXPECT_EQ(s.rule, "tree deeper than 8 levels");
    DbClose(db);
}

} // namespace
