// Data files and the database lifecycle: the files as created, the free chain, the
// in-update flag, open and close failures, memory limits and damaged headers.
#include "db_test_support.h"

#include "db/open_list.h"
#include "platform/drives.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A record of length R whose first 4 bytes are the in-use marker 0.
std::string Record(int32_t length, char fill) {
    std::string r(size_t(length), fill);
    std::memset(r.data(), 0, 4);
    return r;
}

std::string DataHeaderBytes(int32_t freeHead, int32_t freeCount, int32_t highest, int32_t length,
                            int32_t keys, uint8_t flag) {
    std::string h(DataHeader::Size, '\0');
    auto* p = reinterpret_cast<uint8_t*>(h.data());
    StoreI32(p + DataHeader::FreeHead, freeHead);
    StoreI32(p + DataHeader::FreeCount, freeCount);
    StoreI32(p + DataHeader::Highest, highest);
    StoreI32(p + DataHeader::RecordLength, length);
    StoreI32(p + DataHeader::KeyCount, keys);
    p[DataHeader::InUpdate] = flag;
    return h;
}

std::string IndexHeaderBytes(int32_t pageSize) {
    std::string h(IndexHeader::Size, '\0');
    auto* p = reinterpret_cast<uint8_t*>(h.data());
    StoreI32(p + IndexHeader::FreeHead, -1);
    StoreI32(p + IndexHeader::PageSize, pageSize);
    return h;
}

void Patch(const std::string& file, size_t at, const std::string& bytes) {
    std::string all = ReadBytes(file);
    all.replace(at, bytes.size(), bytes);
    WriteBytes(file, all);
}
std::string I32Bytes(int32_t v) {
    std::string s(4, '\0');
    StoreI32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

class DataFileTest : public EngineTest {};

TEST_F(DataFileTest, AFreshDatabaseClosedAtOnceHoldsItsHeadersAndNothingElse) {
    DbHandle db = Create("SERVFEE", 72, {{30, 0}, {10, 0}});
    // Until the first close the header is zero with the in-update flag set.
    EXPECT_EQ(ReadBytes("SERVFEE.DAT"), DataHeaderBytes(0, 0, 0, 0, 0, 1) + std::string(51, '\0'));
    Close(db);
    EXPECT_EQ(db, nullptr);

    EXPECT_EQ(ReadBytes("SERVFEE.DAT"),
              DataHeaderBytes(-1, 0, 0, 72, 2, 0) + std::string(51, '\0'));
    std::string row0 = IndexHeaderBytes(2424) + std::string(2424 - 26, '\0') +
                       IndexHeaderBytes(1184) + std::string(1184 - 26, '\0');
    EXPECT_EQ(ReadBytes("SERVFEE.IX"), row0);
    EXPECT_FALSE(fs::exists("SERVFEE.DIA"));

    // Opened and closed without a change, the files stay exactly as they are.
    db = Open("SERVFEE");
    EXPECT_EQ(db->rowSize, 3608);
    EXPECT_EQ(db->desc[2].keyLength, 10);
    EXPECT_EQ(db->desc[2].base, 2424);
    Close(db);
    EXPECT_EQ(ReadBytes("SERVFEE.IX"), row0);
    EXPECT_EQ(I32At(ReadBytes("SERVFEE.DAT"), 0), -1);
}

TEST_F(DataFileTest, DeletedRecordsFormAChainThatIsReusedNewestFirst) {
    DbHandle db = Create("CHAIN", 32, {});
    for (int i = 1; i <= 10; ++i) {
        int32_t rec = 0;
        DbAddRecord(db, rec, Record(32, char('a' + i)).data());
        ASSERT_TRUE(DbOk);
        EXPECT_EQ(rec, i);
    }
    DbDeleteRecord(db, 5);
    DbDeleteRecord(db, 9);
    ASSERT_TRUE(DbOk);
    EXPECT_EQ(DbUsedRecords(db), 8);
    Close(db);

    std::string file = ReadBytes("CHAIN.DAT");
    ASSERT_EQ(file.size(), 11u * 32);
    EXPECT_EQ(file.substr(0, 21), DataHeaderBytes(9, 2, 10, 32, 0, 0));
    EXPECT_EQ(I32At(file, 9 * 32), 5);
    EXPECT_EQ(I32At(file, 5 * 32), -1);
    // Apart from the link, a deleted record keeps its bytes.
    EXPECT_EQ(file.substr(5 * 32 + 4, 28), std::string(28, char('a' + 5)));

    db = Open("CHAIN");
    std::vector<int32_t> got;
    for (int i = 0; i < 3; ++i) {
        int32_t rec = 0;
        DbAddRecord(db, rec, Record(32, 'z').data());
        ASSERT_TRUE(DbOk);
        got.push_back(rec);
    }
    EXPECT_EQ(got, (std::vector<int32_t>{9, 5, 11}));
    EXPECT_EQ(DbUsedRecords(db), 11);
    EXPECT_EQ(DbCheckConsistency(db), "");
    Close(db);
}

TEST_F(DataFileTest, RecordNumberZeroIsRefusedForChangesAndReadsTheHeaderSlot) {
    DbHandle db = Create("ZERO", 24, {});
    Close(db);
    std::string before = ReadBytes("ZERO.DAT");
    db = Open("ZERO");
    std::string rec = Record(24, 'q');
    DbPutRecord(db, 0, rec.data());
    EXPECT_EQ(DbError, DbErrPutRecordZero);
    DbDeleteRecord(db, 0);
    EXPECT_EQ(DbError, DbErrDeleteRecordZero);
    DbPutRecord(db, -3, rec.data());
    EXPECT_EQ(DbError, DbErrPutRecordZero);
    EXPECT_EQ(ReadBytes("ZERO.DAT"), before); // not even the in-update flag

    std::string slot(24, 'x');
    DbGetRecord(db, 0, slot.data());
    EXPECT_TRUE(DbOk);
    EXPECT_EQ(slot, before);
    DbGetRecord(db, 1, slot.data());
    EXPECT_EQ(DbError, DbErrShortRead);
    DbGetRecord(db, INT32_MAX, slot.data());
    EXPECT_EQ(DbError, DbErrShortRead);
    Close(db);
    EXPECT_EQ(ReadBytes("ZERO.DAT"), before);
}

// The record calls that carry their size: a span of another size than the record length
// is refused before anything is read or written (not even the in-update flag); one of
// the record length gives the bytes of the pointer forms.
TEST_F(DataFileTest, RecordSpansOfTheWrongSizeAreRefusedUntouched) {
    DbHandle db = Create("SPAN", 24, {});
    int32_t rec = 0;
    std::string first = Record(24, 'a');
    DbAddRecord(db, rec, first.data());
    Close(db);
    const std::string before = ReadBytes("SPAN.DAT");
    db = Open("SPAN");
    std::vector<std::byte> shorter(23), longer(25), two(48), right(24, std::byte{'z'});
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const Case refused[] = {
        {"add, 23 bytes", [&] { DbAddRecord(db, rec, std::span<const std::byte>(shorter)); }},
        {"put, 25 bytes", [&] { DbPutRecord(db, 1, std::span<const std::byte>(longer)); }},
        {"get, 25 bytes", [&] { DbGetRecord(db, 1, std::span<std::byte>(longer)); }},
        {"get 1 record, 48 bytes", [&] { DbGetRecords(db, 1, 1, std::span<std::byte>(two)); }},
        {"put 2 records, 24 bytes",
         [&] { DbPutRecords(db, 1, 2, std::span<const std::byte>(right)); }},
        {"get -2 records, 48 bytes", [&] { DbGetRecords(db, 1, -2, std::span<std::byte>(two)); }},
    };
    for (const Case& c : refused) {
        c.call();
        EXPECT_EQ(DbError, DbErrRecordSize) << c.what;
        EXPECT_EQ(ReadBytes("SPAN.DAT"), before) << c.what;
    }
    EXPECT_EQ(longer, std::vector<std::byte>(25)); // nothing was read into it

    DbGetRecord(db, 1, std::span<std::byte>(right));
    ASSERT_TRUE(DbOk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(right.data()), right.size()), first);
    struct Plain {
        char bytes[24];
    } plain{};
    std::memset(plain.bytes, 'p', sizeof plain.bytes);
    plain.bytes[0] = plain.bytes[1] = plain.bytes[2] = plain.bytes[3] = 0;
    DbPutRecord(db, 1, DbRecordBytes(std::as_const(plain)));
    ASSERT_TRUE(DbOk);
    Plain back{};
    DbGetRecord(db, 1, DbRecordBytes(back));
    EXPECT_EQ(std::memcmp(&back, &plain, sizeof plain), 0);
    Close(db);
}

TEST_F(DataFileTest, TheInUpdateFlagIsWrittenOnceAtTheFirstChange) {
    DbHandle db = Create("FLAG", 30, {});
    Close(db);
    db = Open("FLAG");
    int32_t rec = 0;
    std::string r = Record(30, 'r');
    ClearFileFault();
    DbAddRecord(db, rec, r.data());
    // flag: seek, write, then its commit (duplicate, close, commit); record: seek, write
    EXPECT_EQ(FileCallCount(), 7u);
    EXPECT_EQ(ReadBytes("FLAG.DAT")[20], 1);
    ClearFileFault();
    DbPutRecord(db, rec, r.data());
    EXPECT_EQ(FileCallCount(), 2u);

    // A program that ends without closing leaves the flag: the next open refuses.
    ResetDbEngine();
    DbInit();
    ASSERT_GE(DbInitBuffers(FloorFor(12)), 8);
    DbHandle again = nullptr;
    DbOpen(again, "FLAG");
    EXPECT_EQ(DbError, DbErrRebuild);
    EXPECT_EQ(again, nullptr);
}

TEST_F(DataFileTest, OpenTellsAMissingDataFileFromAMissingIndex) {
    DbHandle db = nullptr;
    DbOpen(db, "NONE");
    EXPECT_EQ(DbError, DbErrNotFound);

    db = Create("PAIR", 40, {{8, 0}});
    Close(db);
    fs::remove("PAIR.IX");
    DbOpen(db, "PAIR");
    EXPECT_EQ(DbError, DbErrRebuild);
    EXPECT_EQ(db, nullptr);

    // Data and index named apart.
    db = Create("DATA ; INDEX", 40, {{8, 0}});
    Close(db);
    EXPECT_TRUE(fs::exists("DATA.DAT"));
    EXPECT_TRUE(fs::exists("INDEX.IX"));
    DbOpen(db, "DATA");
    EXPECT_EQ(DbError, DbErrRebuild);
    db = Open("DATA;INDEX");
    Close(db);

    // An index on a drive that is not ready is not a reason to rebuild.
    MapDrive('Q', "");
    DbOpen(db, "DATA;Q:\\INDEX");
    EXPECT_EQ(DbError, DbErrDriveNotReady);
    EXPECT_EQ(db, nullptr);
}

TEST_F(DataFileTest, AHandleStillHoldingAnOpenDatabaseIsRefused) {
    DbHandle db = Create("HELD", 40, {});
    DbHandle same = db;
    DbOpen(same, "HELD");
    EXPECT_EQ(DbError, DbErrAlreadyOpen);
    EXPECT_EQ(same, db);
    int32_t rec = 0;
    DbAddRecord(db, rec, Record(40, 'h').data());
    EXPECT_TRUE(DbOk);
    Close(db);
}

TEST_F(DataFileTest, ClosingWhatIsNotOpenIsRefused) {
    DbHandle db = nullptr;
    DbClose(db);
    EXPECT_EQ(DbError, DbErrNotOpen);
    DatabaseBlock stranger{};
    DbHandle fake = &stranger;
    DbClose(fake);
    EXPECT_EQ(DbError, DbErrNotOpen);
    EXPECT_EQ(fake, &stranger);
}

TEST_F(DataFileTest, WithoutKeysThereIsNoIndexFileAndAStaleOneIsErased) {
    WriteBytes("NOKEY.IX", "stale");
    WriteBytes("NOKEY.DIA", "journal");
    DbHandle db = Create("NOKEY", 21, {});
    EXPECT_FALSE(fs::exists("NOKEY.IX"));
    EXPECT_FALSE(fs::exists("NOKEY.DIA"));
    Close(db);
    db = Open("NOKEY");
    Close(db);
}

TEST_F(DataFileTest, CreateRefusesBadShapesAndLeavesNoFiles) {
    struct Case {
        int32_t length;
        int16_t keys;
        int keyLength;
        int16_t code;
    } cases[] = {
        {20, 1, 10, DbErrRecordLength}, {21, -1, 10, DbErrKeyCount}, {21, 101, 10, DbErrKeyCount},
        {21, 2, 0, DbErrKeyLength},     {21, 2, 31, DbErrKeyLength},
    };
    size_t heap = HeapInUse();
    for (const Case& c : cases) {
        KeySpec spec{};
        for (auto& k : spec.key) k = {10, 0};
        spec.key[1].length = uint8_t(c.keyLength);
        DbHandle db = nullptr;
        DbCreate(db, "BAD", c.length, c.keys, spec);
        EXPECT_EQ(DbError, c.code) << c.length << " " << c.keys << " " << c.keyLength;
        EXPECT_EQ(db, nullptr);
        EXPECT_FALSE(fs::exists("BAD.DAT"));
        EXPECT_FALSE(fs::exists("BAD.IX"));
        EXPECT_EQ(HeapInUse(), heap);
    }
    // A key count of 100 is the most.
    DbHandle db = nullptr;
    KeySpec spec{};
    for (auto& k : spec.key) k = {1, 1};
    DbCreate(db, "WIDE", 21, 100, spec);
    ASSERT_TRUE(DbOk);
    Close(db);
    db = Open("WIDE");
    EXPECT_EQ(db->keyCount, 100);
    EXPECT_EQ(db->rowSize, 100 * PageSizeFor(1));
    Close(db);
}

TEST_F(DataFileTest, MemoryShortagesGiveTheCodeOfTheStepThatNeededIt) {
    DbHandle db = Create("MEM", 50, {{10, 0}, {5, 1}});
    Close(db);
    size_t block = sizeof(DatabaseBlock), three = 3 * sizeof(KeyDescriptor);
    size_t node = sizeof(OpenListNode);
    struct Case {
        bool create;
        size_t budget;
        int16_t code;
    } cases[] = {
        {true, block - 1, DbErrCreateMemory},
        {true, block + 3 * 80 - 1, DbErrCreateKeyMemory},
        {true, block + three + node - 1, DbErrCreateMemory},
        {false, block - 1, DbErrOpenMemory},
        {false, block + 3 * 76 - 1, DbErrOpenKeyMemory},
        {false, block + three + node - 1, DbErrOpenMemory},
    };
    for (const Case& c : cases) {
        size_t heap = HeapInUse();
        SetHeapBudget(heap + c.budget);
        DbHandle h = nullptr;
        if (c.create)
            DbCreate(h, "MEM2", 50, 2, Keys({{10, 0}, {5, 1}}));
        else
            DbOpen(h, "MEM");
        SetHeapBudget(DefaultHeapBudget);
        EXPECT_EQ(DbError, c.code) << c.create << " " << c.budget;
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(HeapInUse(), heap);
        EXPECT_FALSE(fs::exists("MEM2.DAT"));
    }
    // Nothing was left open: the database opens and closes normally.
    db = Open("MEM");
    Close(db);
}

TEST_F(DataFileTest, DamagedHeadersAreRefusedBeforeAnythingIsUsed) {
    DbHandle db = Create("DMG", 32, {{10, 0}, {30, 1}});
    for (int i = 0; i < 70; ++i) {
        int32_t rec = 0;
        DbAddRecord(db, rec, Record(32, 'd').data());
        DbAddKey(db, 1, rec, "K" + std::to_string(1000 + i));
        DbAddKey(db, 2, rec, "L");
    }
    DbDeleteKey(db, 1, 7, "K1006");
    DbDeleteKey(db, 2, 7, "L");
    DbDeleteRecord(db, 7);
    Close(db);
    const std::string dat = ReadBytes("DMG.DAT"), ix = ReadBytes("DMG.IX");
    const int32_t base2 = PageSizeFor(10);
    struct Case {
        const char* what;
        bool index;
        size_t at;
        std::string bytes;
        int16_t code;
    } cases[] = {
        {"key count 101", false, 16, std::string(1, char(101)), DbErrTooManyKeys},
        {"key count byte 200", false, 16, std::string(1, char(200)), DbErrTooManyKeys},
        {"negative highest", false, 8, I32Bytes(-1), DbErrRebuild},
        {"free head past highest", false, 0, I32Bytes(71), DbErrRebuild},
        {"free count past highest", false, 4, I32Bytes(71), DbErrRebuild},
        {"record length 20", false, 12, I32Bytes(20), DbErrRebuild},
        {"records past 2 GB", false, 8, I32Bytes(INT32_MAX / 32), DbErrRebuild},
        {"page size of no key length", true, 12, I32Bytes(1000), DbErrPageSize},
        {"root past highest", true, 16, I32Bytes(999), DbErrRebuild},
        {"page free head past highest", true, size_t(base2), I32Bytes(999), DbErrRebuild},
        {"negative entries", true, size_t(base2) + 22, I32Bytes(-5), DbErrRebuild},
        {"pages past 2 GB", true, 8, I32Bytes(INT32_MAX / 2), DbErrRebuild},
    };
    for (const Case& c : cases) {
        WriteBytes("DMG.DAT", dat);
        WriteBytes("DMG.IX", ix);
        Patch(c.index ? "DMG.IX" : "DMG.DAT", c.at, c.bytes);
        size_t heap = HeapInUse();
        DbHandle h = nullptr;
        DbOpen(h, "DMG");
        EXPECT_EQ(DbError, c.code) << c.what;
        EXPECT_EQ(h, nullptr) << c.what;
        EXPECT_EQ(HeapInUse(), heap) << c.what;
    }
    // An index file cut short of its headers is as good as missing.
    WriteBytes("DMG.DAT", dat);
    WriteBytes("DMG.IX", ix.substr(0, 30));
    DbOpen(db, "DMG");
    EXPECT_EQ(DbError, DbErrRebuild);
    // An empty data file cannot give its header.
    WriteBytes("DMG.DAT", "");
    DbOpen(db, "DMG");
    EXPECT_EQ(DbError, DbErrShortRead);
    // The originals still open.
    WriteBytes("DMG.DAT", dat);
    WriteBytes("DMG.IX", ix);
    db = Open("DMG");
    EXPECT_EQ(DbCheckConsistency(db), "");
    Close(db);
}

TEST_F(DataFileTest, ADamagedFreeChainIsFoundWhenANumberIsTaken) {
    DbHandle db = Create("LINK", 24, {});
    for (int i = 0; i < 5; ++i) {
        int32_t rec = 0;
        DbAddRecord(db, rec, Record(24, 'l').data());
    }
    DbDeleteRecord(db, 2);
    DbDeleteRecord(db, 4);
    Close(db);
    for (int32_t bad : {4, 6, -7, 0}) {
        Patch("LINK.DAT", 4 * 24, I32Bytes(bad)); // record 4 links to ...
        db = Open("LINK");
        int32_t rec = 0;
        DbAddRecord(db, rec, Record(24, 'm').data());
        EXPECT_EQ(DbError, DbErrRebuild) << bad;
        DbClose(db);
        // Damage found: the database is left marked for a rebuild.
        EXPECT_EQ(ReadBytes("LINK.DAT")[20], 1) << bad;
        Patch("LINK.DAT", 20, std::string(1, '\0'));
    }
}

TEST_F(DataFileTest, FailedRecordWritesKeepTheCounters) {
    DbHandle db = Create("FULL", 40, {});
    int32_t rec = 0;
    for (int i = 0; i < 3; ++i) DbAddRecord(db, rec, Record(40, 'f').data());
    // A new number whose write fails is given back.
    SetFileFault(2, DosDiskFull);
    DbAddRecord(db, rec, Record(40, 'g').data());
    EXPECT_EQ(DbError, DbErrShortWrite);
    EXPECT_EQ(db->desc[0].highest, 3);
    ClearFileFault();
    DbAddRecord(db, rec, Record(40, 'g').data());
    EXPECT_EQ(rec, 4);

    // One taken from the free chain stays taken: the chain loses it.
    DbDeleteRecord(db, 2);
    SetFileFault(4, DosDiskFull); // link: seek, read; record: seek, write
    DbAddRecord(db, rec, Record(40, 'h').data());
    EXPECT_EQ(DbError, DbErrShortWrite);
    ClearFileFault();
    EXPECT_EQ(db->desc[0].freeHead, -1);
    EXPECT_EQ(DbUsedRecords(db), 4);
    EXPECT_EQ(DbCheckConsistency(db), "");
    Close(db);
}

TEST_F(DataFileTest, AFailingCloseStillFreesTheBlockAndLeavesTheFlag) {
    DbHandle db = Create("FAIL", 30, {{10, 0}});
    Close(db);
    db = Open("FAIL");
    int32_t rec = 0;
    DbAddRecord(db, rec, Record(30, 'x').data());
    DbAddKey(db, 1, rec, "KEY");
    size_t heap = HeapInUse();
    // Probes of both files, then the page's seek and write.
    SetFileFault(4, DosDiskFull);
    DbClose(db);
    ClearFileFault();
    EXPECT_EQ(DbError, DbErrClose);
    EXPECT_EQ(db, nullptr);
    EXPECT_LT(HeapInUse(), heap);
    EXPECT_EQ(OpenListHead(), nullptr);
    EXPECT_EQ(ReadBytes("FAIL.DAT")[20], 1);
    DbOpen(db, "FAIL");
    EXPECT_EQ(DbError, DbErrRebuild);
}

TEST_F(DataFileTest, ANotReadyDriveAtCloseKeepsTheDatabaseOpen) {
    DbHandle db = Create("WAIT", 30, {{10, 0}});
    SetFileFault(1, DosDriveNotReady);
    DbClose(db);
    EXPECT_EQ(DbError, DbErrDriveNotReady);
    EXPECT_NE(db, nullptr);
    EXPECT_TRUE(ListContains(db));
    SetFileFault(2, DosDriveNotReady); // the index probe
    DbClose(db);
    EXPECT_EQ(DbError, DbErrDriveNotReady);
    ClearFileFault();
    Close(db);
    db = Open("WAIT");
    Close(db);
}

TEST_F(DataFileTest, EraseRemovesAllThreeFiles) {
    DbHandle db = Create("GONE", 30, {{10, 0}});
    Close(db);
    WriteBytes("GONE.DIA", "j");
    DbErase("GONE");
    EXPECT_TRUE(DbOk);
    for (const char* f : {"GONE.DAT", "GONE.IX", "GONE.DIA"}) EXPECT_FALSE(fs::exists(f)) << f;
    DbErase("GONE");
    EXPECT_EQ(DbError, DbErrNotFound);
}

std::string NoKey(void*, int16_t) {
    return "";
}

// A database whose longest file name (its .DAT, .DIA, .SAV and .MSG, its index's .IX)
// would not fit the 64 characters of a DOS path is refused before any file is touched,
// with one code at create, open, rebuild and erase; one whose names fit works as any other.
TEST_F(DataFileTest, NamesTooLongForDosAreRefusedUpFront) {
    const KeySpec keys = Keys({{10, 0}});
    struct Case {
        std::string name;
        bool fits;
    };
    std::vector<Case> cases;
    for (size_t n = 56; n <= 70; ++n) cases.push_back({std::string(n, 'N'), n + 4 <= 64});
    // The index name decides on its own: its .IX is one character shorter.
    cases.push_back({"D;" + std::string(61, 'X'), true});
    cases.push_back({"D;" + std::string(62, 'X'), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        auto refused = [](char func) {
            EXPECT_FALSE(DbOk);
            EXPECT_EQ(DbError, DbErrDos);
            EXPECT_EQ(DbDosError, DosPathNotFound);
            EXPECT_EQ(DbDosFunc, func);
        };
        DbHandle db = nullptr;
        DbCreate(db, c.name, 30, 1, keys);
        if (!c.fits) {
            refused('<');
            EXPECT_EQ(db, nullptr);
            DbOpen(db, c.name);
            refused('=');
            EXPECT_EQ(db, nullptr);
            DbRebuild(c.name, 30, 1, keys, NoKey);
            refused('=');
            DbErase(c.name);
            refused('A');
        } else {
            ASSERT_TRUE(DbOk) << DbError;
            Close(db);
            db = Open(c.name);
            Close(db);
            DbRebuild(c.name, 30, 1, keys, NoKey);
            EXPECT_TRUE(DbOk) << DbError;
            DbErase(c.name);
            EXPECT_TRUE(DbOk) << DbError;
        }
        EXPECT_TRUE(fs::is_empty(dir.path));
    }
}

// DbCloseAll closes A, B (on drive R:) and C in that order. A closes; B's drive is no
// longer ready, so its close fails with 10110 and it stays open; C's index handle went
// away behind its back, so its close fails with 10160. The first failure decides.
TEST_F(DataFileTest, CloseAllReportsTheFirstFailure) {
    for (bool notReadyFirst : {true, false}) {
        TempDir other(false);
        MapDrive('R', other.path.string());
        DbHandle a = Create("A", 30, {});
        DbHandle b = nullptr, c = nullptr;
        if (notReadyFirst) {
            b = Create("R:\\B", 30, {});
            c = Create("C", 30, {{4, 0}});
        } else {
            c = Create("C", 30, {{4, 0}});
            b = Create("R:\\B", 30, {});
        }
        ASSERT_TRUE(a && b && c);
        DosClose(c->indexFile.handle);
        fs::rename(other.path, other.path.string() + "-away");
        DbCloseAll();
        EXPECT_EQ(DbError, notReadyFirst ? DbErrDriveNotReady : DbErrClose);
        ASSERT_NE(OpenListHead(), nullptr);
        EXPECT_EQ(OpenListHead()->db, b);
        EXPECT_EQ(OpenListHead()->next, nullptr);
        fs::rename(other.path.string() + "-away", other.path);
        Close(b);
        MapDrive('R', "");
    }
}

// The exit procedure runs on every way out, a signal and a run-time error included, when
// whatever was open is in the middle of its work: a changed database is closed with its
// in-update flag left 1, so that the next open asks for a rebuild; one that was only read
// is closed without a byte written.
TEST_F(DataFileTest, TheExitProcedureNeverMarksAChangedDatabaseClean) {
    DbHandle db = Create("READ", 30, {{6, 0}});
    int32_t rec = 0;
    DbAddRecord(db, rec, Record(30, 'r').data());
    DbAddKey(db, 1, rec, "READ");
    Close(db);
    const std::string readDat = ReadBytes("READ.DAT"), readIx = ReadBytes("READ.IX");
    EXPECT_EXIT(
        {
            DbHandle changed = Create("EXIT", 30, {{6, 0}});
            int32_t n = 0;
            DbAddRecord(changed, n, Record(30, 'e').data());
            DbAddKey(changed, 1, n, "EXIT");
            DbHandle read = Open("READ");
            std::vector<uint8_t> buffer(30);
            DbGetRecord(read, 1, buffer.data());
            ExitProgram(0);
        },
        ::testing::ExitedWithCode(0), "");
    DbHandle again = nullptr;
    DbOpen(again, "EXIT");
    EXPECT_EQ(DbError, DbErrRebuild);
    EXPECT_EQ(ReadBytes("READ.DAT"), readDat);
    EXPECT_EQ(ReadBytes("READ.IX"), readIx);
}

} // namespace

namespace {

// Blocks of records move the same bytes as one record call per record; a block that
// reaches past the last record moves nothing.
TEST_F(DataFileTest, RecordBlocksAreTheSameAsOneCallPerRecord) {
    DbHandle db = Create("BLOCK", 24, {{6, 0}});
    for (int i = 1; i <= 9; ++i) {
        int32_t rec = 0;
        DbAddRecord(db, rec, Record(24, char('a' + i)).data());
    }
    EXPECT_EQ(DbHighestRecord(db), 9);
    EXPECT_EQ(DbKeyEntries(db, 1), 0);
    EXPECT_EQ(DbKeyEntries(db, 2), 0); // a key the database lacks
    std::string block(24 * 4, '\0'), one(24, '\0');
    DbGetRecords(db, 3, 4, block.data());
    ASSERT_TRUE(DbOk) << DbError;
    for (int i = 0; i < 4; ++i) {
        DbGetRecord(db, 3 + i, one.data());
        EXPECT_EQ(block.substr(size_t(i) * 24, 24), one) << i;
    }
    for (char& c : block) c = c == 0 ? 0 : 'Z';
    DbPutRecords(db, 3, 4, block.data());
    ASSERT_TRUE(DbOk) << DbError;
    DbGetRecord(db, 6, one.data());
    EXPECT_EQ(one, block.substr(72, 24));
    DbGetRecord(db, 7, one.data());
    EXPECT_EQ(one, Record(24, char('a' + 7)));

    const std::string before = ReadBytes("BLOCK.DAT");
    struct Case {
        int32_t first, count;
    } outside[] = {{0, 1}, {9, 2}, {10, 1}, {-3, 2}, {1, -1}};
    for (const Case& c : outside) {
        DbPutRecords(db, c.first, c.count, block.data());
        EXPECT_EQ(DbError, DbErrShortWrite) << c.first << "+" << c.count;
        DbGetRecords(db, c.first, c.count, block.data());
        EXPECT_EQ(DbError, DbErrShortRead) << c.first << "+" << c.count;
    }
    EXPECT_EQ(ReadBytes("BLOCK.DAT"), before);
    Close(db);
}

// A caller that finds the files disagreeing says so, and the database asks for a rebuild
// at its next open.
TEST_F(DataFileTest, ReportedDamageLeavesTheDatabaseAskingForARebuild) {
    DbHandle db = Create("HURT", 24, {{6, 0}});
    Close(db);
    db = Open("HURT");
    DbReportDamage(db);
    EXPECT_EQ(DbError, DbErrRebuild);
    DbClose(db);
    DbOpen(db, "HURT");
    EXPECT_EQ(DbError, DbErrRebuild);
}

} // namespace
