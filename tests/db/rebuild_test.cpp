// The rebuild: compaction, duplicates and their report, the globals that steer it, the
// set-aside file, its failures and aborts, and the same outcome whatever memory it has.
#include "rebuild_fixture.h"

#include "db/open_list.h"
#include "platform/drives.h"
#include "tests/support/crash_sweep.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using namespace rebuild_test;

class RebuildTest : public RebuildFixture {};

// Every call of the progress procedure: (key number, count, written).
std::vector<std::tuple<int, int32_t, int32_t>> progressCalls;
// Sets RebuildAbort at the call with this key number and count (none when count is 0).
int abortKey = 0;
int32_t abortCount = 0;

void RecordProgress(int16_t keyNo, int32_t count, int32_t written, void* record,
                    uint16_t recordLength) {
    EXPECT_EQ(recordLength, Length);
    EXPECT_EQ(LoadI32(static_cast<uint8_t*>(record)), 0) << "the record handed on is live";
    progressCalls.emplace_back(keyNo, count, written);
    if (abortCount && keyNo == abortKey && count == abortCount) RebuildAbort = true;
}

TEST_F(RebuildTest, LiveRecordsAreCompactedInOrderAndEveryIndexIsBuilt) {
    std::vector<Slot> slots = {{true, "PEAR", "P1"},  {false, "GONE", "G1"}, {true, "APPLE", "A1"},
                               {false, "LOST", "L1"}, {false, "X", "X1"},    {true, "FIG", "F1"},
                               {true, "BANANA", "B1"}};
    // A slot cut short by the end of the file is no record.
    WriteBytes("D.DAT", DataFileBytes(slots) + std::string(size_t(Length / 2), 'z'));
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    Outcome o = Model(slots, false, false);
    ASSERT_EQ(o.records.size(), 4u);
    ExpectRebuilt(o);
    // A clean database: the true header with flag 0, no set-aside file, no report.
    std::string dat = ReadBytes("D.DAT");
    EXPECT_EQ(dat.size(), size_t(5 * Length));
    EXPECT_EQ(I32At(dat, DataHeader::FreeHead), -1);
    EXPECT_EQ(I32At(dat, DataHeader::Highest), 4);
    EXPECT_EQ(dat[DataHeader::InUpdate], 0);
    EXPECT_FALSE(fs::exists("D.MSG"));
}

TEST_F(RebuildTest, ADatabaseWithoutKeysIsCompactedAndHasNoIndexFile) {
    std::vector<Slot> slots = {{false, "A", ""}, {true, "B", ""}, {true, "C", ""}};
    WriteBytes("D.DAT", DataFileBytes(slots));
    WriteBytes("D.IX", "stale");
    DbRebuild("D", Length, 0, Shape, nullptr);
    ASSERT_TRUE(DbOk) << DbError;
    EXPECT_FALSE(fs::exists("D.IX"));
    EXPECT_EQ(ReadBytes("D.DAT").substr(size_t(Length)),
              SlotBytes(slots[1], 2) + SlotBytes(slots[2], 3));
}

// The general form: slots of another length, turned into records by the caller's filter.
bool WidenRecord(void* oldRecord, int32_t readLength, void* newRecord, int32_t recordLength) {
    auto* from = static_cast<uint8_t*>(oldRecord);
    if (from[0] == 'x') return false;
    std::memset(newRecord, 0, size_t(recordLength));
    std::memcpy(static_cast<uint8_t*>(newRecord) + Key1At, from, size_t(readLength));
    return true;
}

TEST_F(RebuildTest, TheGeneralFormReadsSlotsOfTheirOwnLength) {
    // Slots of 9 bytes: a length byte and a key 1 of up to 8 characters.
    std::string file(9, '\0');
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i) {
        std::string key = std::to_string(i * 7919 % 100000);
        std::string slot(9, '\0');
        slot[0] = char(key.size());
        slot.replace(1, key.size(), key);
        if (i % 10 == 3)
            slot[0] = 'x';
        else
            keys.push_back(key);
        file += slot;
    }
    WriteBytes("D.DAT", file + "abc");
    RebuildCore("D", Length, 1, Shape, 9, TestKey, WidenRecord);
    ASSERT_TRUE(DbOk) << DbError;
    DbHandle db = Open("D");
    EXPECT_EQ(DbCheckConsistency(db, TestKey), "");
    ASSERT_EQ(DbUsedRecords(db), int32_t(keys.size()));
    std::vector<Entry> want;
    for (size_t i = 0; i < keys.size(); ++i) want.emplace_back(keys[i], int32_t(i + 1));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Scan(db, 1), want);
    Close(db);
}

TEST_F(RebuildTest, ASetAsideFileOfOnlyItsFirstSlotGivesAnEmptyDatabase) {
    WriteBytes("D.DAT", DataFileBytes({}));
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    ExpectRebuilt(Model({}, false, false));
    DbHandle db = Open("D");
    EXPECT_EQ(db->desc[1].root, 0);
    EXPECT_EQ(db->desc[2].root, 0);
    Close(db);
}

// A data file cut short before its first record holds none that a rebuild could recover:
// it stays as it is, and the rebuild fails with 10070 instead of making an empty database
// of it.
TEST_F(RebuildTest, ADataFileShorterThanItsHeaderSlotIsLeftAsItIs) {
    for (size_t size : {0, 20, 31}) {
        const std::string bytes(size, '\x01');
        WriteBytes("D.DAT", bytes);
        Rebuild();
        EXPECT_EQ(DbError, DbErrShortRead) << size;
        EXPECT_EQ(ReadBytes("D.DAT"), bytes) << size;
        EXPECT_FALSE(fs::exists("D.SAV")) << size;
        EXPECT_FALSE(fs::exists("D.IX")) << size;
    }
}

TEST_F(RebuildTest, DuplicatesAreReportedWithTheirKeyNumberAndRemovedEverywhere) {
    std::vector<Slot> slots = {
        {true, "ALPHA", "A"},  // 1
        {true, "BETA", "B"},   // 2
        {true, "ALPHA", "C"},  // 3: key 1 repeats record 1
        {false, "BETA", "D"},  // a deleted record is no duplicate
        {true, "GAMMA", "A"},  // 4: only key 2 repeats record 1
        {true, "DELTA", "DD"}, // 5
    };
    WriteBytes("D.DAT", DataFileBytes(slots));
    WriteBytes("D.MSG", "an older report that is replaced");
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    Outcome o = Model(slots, false, false);
    EXPECT_EQ(o.removed, (std::set<int32_t>{3, 4}));
    ExpectRebuilt(o);
    std::string record3 = o.records[2], record4 = o.records[3];
    EXPECT_EQ(ReadBytes("D.MSG"), "Key ALPHA\r\nwith the number 1 duplicate!\r\n"
                                  "Data record - Dump follows\r\n\r\n" +
                                      record3 +
                                      "\r\n"
                                      "Key A\r\nwith the number 2 duplicate!\r\n"
                                      "Data record - Dump follows\r\n\r\n" +
                                      record4 + "\r\n");
    // The removed records are on the free chain: the last one removed heads it.
    std::string dat = ReadBytes("D.DAT");
    EXPECT_EQ(I32At(dat, DataHeader::FreeHead), 4);
    EXPECT_EQ(I32At(dat, 4 * Length), 3);
    EXPECT_EQ(I32At(dat, 3 * Length), -1);
}

TEST_F(RebuildTest, EqualKeysAreKeptWhereTheIndexAllowsDuplicates) {
    std::vector<Slot> slots = {{true, "SAME", "A"}, {true, "SAME", "B"}, {true, "OTHER", "B"}};
    WriteBytes("D.DAT", DataFileBytes(slots));
    Rebuild("D", Keys({{Key1Capacity, 1}, {Key2Capacity, 0}}));
    ASSERT_TRUE(DbOk) << DbError;
    Outcome o = Model(slots, true, false);
    EXPECT_EQ(o.removed, (std::set<int32_t>{3}));
    ExpectRebuilt(o);
}

TEST_F(RebuildTest, EmptyKeysAreLeftOutOfTheIndexOnlyWhenAskedTo) {
    std::vector<Slot> slots = {{true, "", "A"}, {true, "B", "B"}, {true, "", "C"}};
    for (bool emptyKeys : {true, false}) {
        SCOPED_TRACE(emptyKeys);
        WriteBytes("D.DAT", DataFileBytes(slots));
        RebuildEmptyKeys = emptyKeys;
        Rebuild();
        ASSERT_TRUE(DbOk) << DbError;
        Outcome o = Model(slots, false, false, emptyKeys);
        // With empty keys inserted, the second empty key is a duplicate.
        EXPECT_EQ(o.removed.size(), emptyKeys ? 1u : 0u);
        ExpectRebuilt(o);
    }
}

TEST_F(RebuildTest, TheSkippedIndexStaysEmptyForOneRebuildOnly) {
    std::vector<Slot> slots = {{true, "B", "X"}, {true, "A", "X"}, {true, "C", "Y"}};
    WriteBytes("D.DAT", DataFileBytes(slots));
    RebuildSkipKey = 2;
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    EXPECT_EQ(RebuildSkipKey, 0);
    ExpectRebuilt(Model(slots, false, false, true, 2));
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    ExpectRebuilt(Model(slots, false, false));
}

// A set-aside file found when a rebuild starts is the data to rebuild when the data file
// is a copy of it cut short: its live records equal, byte for byte, the first live slots
// of the set-aside file (none at all included), whatever its flag says, and when the data
// file has never been closed cleanly (a rebuild's own, whatever a power cut left of it).
// That is what an interrupted rebuild leaves, and what one of another program leaves that
// failed while copying. When the data file holds every live record of a whole set-aside file, the
// set-aside file goes. Otherwise it may hold the only copy of some records: it is kept as
// D.S01 (RebuildKeptFile names it) and the data file is rebuilt.
TEST_F(RebuildTest, ASetAsideFileIsTheSourceOnlyOfADataFileCutShortOfIt) {
    const std::vector<Slot> old = {{true, "OLD1", "1"}, {false, "GONE", "G"}, {true, "OLD2", "2"}};
    const std::vector<Slot> start = {old[0]};
    const std::vector<Slot> current = {{true, "NEW", "N"}};
    std::vector<Slot> more = old;
    more.push_back({true, "NEW", "N"});
    auto closed = [](std::string bytes) {
        bytes[DataHeader::InUpdate] = 0;
        return bytes;
    };
    auto neverClosed = [](std::string bytes) {
        std::fill(bytes.begin(), bytes.begin() + DataHeader::Size, '\0');
        bytes[DataHeader::InUpdate] = 1;
        return bytes;
    };
    // A set-aside file whose header names more records than the file holds.
    std::string cutOld = DataFileBytes(old);
    StoreI32(reinterpret_cast<uint8_t*>(cutOld.data()) + DataHeader::Highest, 9);
    const std::string garbage(43, '\x5A');
    struct Case {
        const char* what;
        std::string sav;
        const char* dat; // null: no data file
        std::string datBytes;
        const std::vector<Slot>* rebuilt;
        bool kept;
    } cases[] = {
        {"no data file", DataFileBytes(old), nullptr, "", &old, false},
        {"a data file shorter than a header", DataFileBytes(old), "D.DAT", "0123456789", &old,
         false},
        {"a new data file of no record", DataFileBytes(old), "D.DAT",
         neverClosed(DataFileBytes({})), &old, false},
        {"a new data file of the first record", DataFileBytes(old), "D.DAT",
         neverClosed(DataFileBytes(start)), &old, false},
        {"a new data file whose first record a power cut lost", DataFileBytes(old), "D.DAT",
         neverClosed(DataFileBytes({})) + std::string(size_t(Length), '\0') + SlotBytes(old[2], 2),
         &old, false},
        {"a closed data file of the first record", DataFileBytes(old), "D.DAT",
         closed(DataFileBytes(start)), &old, false},
        {"a set-aside file not whole, the data file its start", cutOld, "D.DAT",
         closed(DataFileBytes(start)), &old, false},
        {"a closed data file holding every record and more", closed(DataFileBytes(start)), "D.DAT",
         closed(DataFileBytes(more)), &more, false},
        {"a closed data file of other records", DataFileBytes(old), "D.DAT",
         closed(DataFileBytes(current)), &current, true},
        {"a data file in update of other records", DataFileBytes(old), "D.DAT",
         DataFileBytes(current), &current, true},
        {"a set-aside file not whole, the data file holding all of it and more", cutOld, "D.DAT",
         closed(DataFileBytes(more)), &more, true},
        {"garbage beside a closed data file", garbage, "D.DAT", closed(DataFileBytes(current)),
         &current, true},
        {"a set-aside file shorter than its header slot", std::string(20, '\0'), "D.DAT",
         closed(DataFileBytes(current)), &current, true},
    };
    for (const Case& c : cases) {
        for (const char* f : {"D.DAT", "D.IX", "D.SAV", "D.S01"}) fs::remove(f);
        WriteBytes("D.SAV", c.sav);
        if (c.dat) WriteBytes(c.dat, c.datBytes);
        Rebuild();
        ASSERT_TRUE(DbOk) << c.what << ": " << DbError;
        EXPECT_FALSE(fs::exists("D.SAV")) << c.what;
        ExpectRebuilt(Model(*c.rebuilt, false, false), c.what);
        EXPECT_EQ(fs::exists("D.S01"), c.kept) << c.what;
        EXPECT_EQ(RebuildKeptFile, c.kept ? "D.S01" : "") << c.what;
        if (c.kept) {
            EXPECT_EQ(ReadBytes("D.S01"), c.sav) << c.what;
        }
    }
}

// A set-aside file too short for its header slot, with no data file beside it, holds no
// record: it is kept under another name and the rebuild fails, making no empty database.
TEST_F(RebuildTest, ASetAsideFileShorterThanItsHeaderSlotIsKeptAndNothingIsMadeOfIt) {
    WriteBytes("D.SAV", "0123456789");
    Rebuild();
    EXPECT_EQ(DbError, DbErrShortRead);
    EXPECT_EQ(RebuildKeptFile, "D.S01");
    EXPECT_EQ(ReadBytes("D.S01"), "0123456789");
    for (const char* f : {"D.DAT", "D.IX", "D.SAV"}) EXPECT_FALSE(fs::exists(f)) << f;
}

// Kept files take the first free name of D.S01 to D.S99; with all of them taken the set-
// aside file stays where it is and the rebuild touches nothing.
TEST_F(RebuildTest, KeptFilesTakeTheFirstFreeName) {
    const std::vector<Slot> current = {{true, "NEW", "N"}};
    WriteBytes("D.S01", "first");
    WriteBytes("D.S03", "third");
    WriteBytes("D.SAV", "0123456789");
    WriteBytes("D.DAT", DataFileBytes(current));
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    EXPECT_EQ(RebuildKeptFile, "D.S02");
    EXPECT_EQ(ReadBytes("D.S02"), "0123456789");
    EXPECT_EQ(ReadBytes("D.S01"), "first");

    for (int i = 1; i <= 99; ++i) WriteBytes("D.S" + std::to_string(100 + i).substr(1), "taken");
    const std::string dat = DataFileBytes(current);
    WriteBytes("D.SAV", "0123456789");
    WriteBytes("D.DAT", dat);
    Rebuild();
    EXPECT_EQ(DbError, DbErrSetAside);
    EXPECT_EQ(RebuildKeptFile, "");
    EXPECT_EQ(ReadBytes("D.SAV"), "0123456789");
    EXPECT_EQ(ReadBytes("D.DAT"), dat);
}

// The progress procedure hears of every record in record order, with the counts of a
// rebuild that inserts one key at a time: deleted slots count in the copy phase only,
// and a duplicate is not written.
TEST_F(RebuildTest, ProgressIsReportedForEveryRecordOfBothPhases) {
    std::vector<Slot> slots = {
        {true, "B", "1"}, {false, "Z", "9"}, {true, "A", "2"}, {true, "B", "3"}, {true, "C", "2"}};
    WriteBytes("D.DAT", DataFileBytes(slots));
    progressCalls.clear();
    abortCount = 0;
    RebuildProgress = RecordProgress;
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    using Call = std::tuple<int, int32_t, int32_t>;
    std::vector<Call> want = {{0, 1, 1},
                              {0, 2, 1},
                              {0, 3, 2},
                              {0, 4, 3},
                              {0, 5, 4},
                              {1, 1, 1},
                              {1, 2, 2},
                              {1, 3, 2},
                              {1, 4, 3},
                              // record 3 was removed at key 1; record 4 repeats key 2 of 2
                              {2, 1, 1},
                              {2, 2, 2},
                              {2, 4, 2}};
    EXPECT_EQ(progressCalls, want);
}

// Whatever memory the rebuild finds (keys sorted all at once, in batches, or one record
// at a time; records moved in blocks or one by one), it makes the same database.
TEST_F(RebuildTest, TheOutcomeDoesNotDependOnTheMemoryAtHand) {
    std::vector<Slot> slots = ManySlots(3000, 17);
    Outcome o = Model(slots, false, false);
    ASSERT_GT(o.removed.size(), 20u);
    // The heap a rebuild cannot do without: the new database's block, descriptors and
    // open-list node, and its two record buffers.
    DbHandle probe = nullptr;
    size_t before = HeapInUse();
    DbCreate(probe, "PROBE", Length, 2, Shape);
    size_t least = HeapInUse() - before + 2 * Length;
    DbClose(probe);
    DbErase("PROBE");
    std::string reference;
    // Spare heap: all of it (every key sorted at once, records moved in blocks), enough
    // for blocks and batches of about 700 and 300 records, for blocks but batches of one
    // record, for nothing.
    for (size_t spare : {size_t(0), size_t(60000), size_t(45000), size_t(3000), size_t(1)}) {
        SCOPED_TRACE(spare);
        WriteBytes("D.DAT", DataFileBytes(slots));
        fs::remove("D.MSG");
        progressCalls.clear();
        RebuildProgress = RecordProgress;
        if (spare) SetHeapBudget(HeapInUse() + least + spare);
        Rebuild();
        SetHeapBudget(DefaultHeapBudget);
        ASSERT_TRUE(DbOk) << DbError;
        ExpectRebuilt(o);
        EXPECT_EQ(ReadBytes("D.MSG"), o.report);
        std::string calls;
        for (auto [k, c, w] : progressCalls)
            calls += std::to_string(k) + ":" + std::to_string(c) + ":" + std::to_string(w) + " ";
        if (reference.empty()) reference = calls;
        EXPECT_EQ(calls, reference);
    }
}

// The bottom-up load of a sorted index gives a tree the engine works with: every page
// within its bounds, and insertions and removals afterwards keep it so.
TEST_F(RebuildTest, ALoadedIndexTakesLaterChanges) {
    for (int n : {1, 62, 63, 64, 125, 126, 4000, 4031}) {
        SCOPED_TRACE(n);
        std::vector<Slot> slots;
        for (int i = 0; i < n; ++i) slots.push_back({true, "K" + std::to_string(100000 + i), ""});
        WriteBytes("D.DAT", DataFileBytes(slots));
        Rebuild("D", Keys({{Key1Capacity, 0}, {Key2Capacity, 1}}));
        ASSERT_TRUE(DbOk) << DbError;
        DbHandle db = Open("D");
        ASSERT_EQ(DbCheckConsistency(db, TestKey), "");
        EXPECT_EQ(db->desc[1].entries, n);
        // Records go and come with their keys (key 2 is empty in every one of them).
        for (int i = 0; i < n; i += 2) {
            DbDeleteKey(db, 1, i + 1, "K" + std::to_string(100000 + i));
            ASSERT_TRUE(DbOk) << i;
            DbDeleteKey(db, 2, i + 1, "");
            DbDeleteRecord(db, i + 1);
            ASSERT_TRUE(DbOk) << i;
        }
        for (int i = 0; i < 200; ++i) {
            const std::string key = "J" + std::to_string(i * 7919 % 1000);
            int32_t rec = 0;
            DbAddRecord(db, rec, SlotBytes({true, key, ""}, n + i + 1).data());
            ASSERT_TRUE(DbOk) << i;
            DbAddKey(db, 1, rec, key);
            ASSERT_TRUE(DbOk) << i;
            DbAddKey(db, 2, rec, "");
            ASSERT_TRUE(DbOk) << i;
        }
        EXPECT_EQ(DbCheckConsistency(db, TestKey), "");
        Close(db);
    }
}

TEST_F(RebuildTest, AnAbortInTheCopyPhaseLeavesTheDataInTheSetAsideFileAlone) {
    std::vector<Slot> slots = ManySlots(40, 3);
    std::string original = DataFileBytes(slots);
    WriteBytes("D.DAT", original);
    RebuildProgress = RecordProgress;
    abortKey = 0;
    abortCount = 5;
    Rebuild();
    abortCount = 0;
    EXPECT_EQ(DbError, DbErrRebuildAborted);
    EXPECT_FALSE(fs::exists("D.DAT"));
    EXPECT_FALSE(fs::exists("D.IX"));
    EXPECT_EQ(ReadBytes("D.SAV"), original);
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    ExpectRebuilt(Model(slots, false, false));
}

TEST_F(RebuildTest, AnAbortInTheKeyPhaseSetsTheCompactedDataFileAsideAgain) {
    std::vector<Slot> slots = ManySlots(40, 5);
    WriteBytes("D.DAT", DataFileBytes(slots));
    RebuildProgress = RecordProgress;
    abortKey = 2;
    abortCount = 7;
    Rebuild();
    abortCount = 0;
    EXPECT_EQ(DbError, DbErrRebuildAborted);
    EXPECT_FALSE(fs::exists("D.DAT"));
    EXPECT_FALSE(fs::exists("D.IX"));
    EXPECT_TRUE(fs::exists("D.SAV"));
    EXPECT_EQ(OpenListHead(), nullptr);
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    // The duplicates found in key 1 were removed before the abort: the records are
    // numbered without them now.
    Outcome o = Model(slots, false, false);
    ASSERT_FALSE(o.removed.empty());
    ExpectRebuilt(o, "", false);
}

// The key function may stop the rebuild as well.
std::string AbortingKey(void* record, int16_t keyNo) {
    if (keyNo == 2) RebuildAbort = true;
    return TestKey(record, keyNo);
}

TEST_F(RebuildTest, TheKeyFunctionCanAbortTheRebuild) {
    std::vector<Slot> slots = {{true, "A", "1"}, {true, "B", "2"}};
    WriteBytes("D.DAT", DataFileBytes(slots));
    DbRebuild("D", Length, 2, Shape, AbortingKey);
    EXPECT_EQ(DbError, DbErrRebuildAborted);
    EXPECT_TRUE(fs::exists("D.SAV"));
    RebuildAbort = true; // reset by the next rebuild
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    EXPECT_FALSE(RebuildAbort);
    ExpectRebuilt(Model(slots, false, false));
}

TEST_F(RebuildTest, CallsThatCannotSucceedTouchNothing) {
    std::string original = DataFileBytes({{true, "A", "1"}});
    struct Case {
        const char* what;
        int32_t recordLength;
        int16_t keyCount;
        KeySpec shape;
        int16_t code;
    } cases[] = {
        {"record length above 65535", 65536, 2, Shape, DbErrRebuildRecordLength},
        {"record length below 21", 20, 2, Shape, DbErrRecordLength},
        {"key count above 100", Length, 101, Shape, DbErrKeyCount},
        {"key length 31", Length, 2, Keys({{31, 0}, {5, 0}}), DbErrKeyLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes("D.DAT", original);
        DbRebuild("D", c.recordLength, c.keyCount, c.shape, TestKey);
        EXPECT_FALSE(DbOk);
        EXPECT_EQ(DbError, c.code);
        EXPECT_EQ(ReadBytes("D.DAT"), original);
        EXPECT_FALSE(fs::exists("D.SAV"));
        EXPECT_FALSE(fs::exists("D.IX"));
    }
}

TEST_F(RebuildTest, NoDataFileAndNoSetAsideFileGives10410) {
    Rebuild();
    EXPECT_EQ(DbError, DbErrSetAside);
    EXPECT_FALSE(fs::exists("D.DAT"));
}

TEST_F(RebuildTest, NoMemoryForTheRecordBuffersLeavesADatabaseThatAsksForARebuild) {
    std::vector<Slot> slots = {{true, "A", "1"}};
    WriteBytes("D.DAT", DataFileBytes(slots));
    // Room for the new database's block and descriptors, not for two records more.
    DbHandle probe = nullptr;
    size_t before = HeapInUse();
    DbCreate(probe, "PROBE", Length, 2, Shape);
    size_t databaseBytes = HeapInUse() - before;
    DbClose(probe);
    DbErase("PROBE");
    SetHeapBudget(HeapInUse() + databaseBytes + Length);
    Rebuild();
    SetHeapBudget(DefaultHeapBudget);
    EXPECT_EQ(DbError, DbErrRebuildMemory);
    EXPECT_EQ(OpenListHead(), nullptr);
    DbHandle db = nullptr;
    DbOpen(db, "D");
    EXPECT_EQ(DbError, DbErrRebuild);
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    ExpectRebuilt(Model(slots, false, false));
}

TEST_F(RebuildTest, AReportThatCannotBeCreatedStopsTheRebuildWithItsDosError) {
    std::vector<Slot> slots = {{true, "A", "1"}, {true, "A", "2"}};
    WriteBytes("D.DAT", DataFileBytes(slots));
    fs::create_directory("D.MSG");
    Rebuild();
    EXPECT_FALSE(DbOk);
    EXPECT_EQ(DbError, DosAccessDenied);
    DbHandle db = nullptr;
    DbOpen(db, "D");
    EXPECT_EQ(DbError, DbErrRebuild);
    fs::remove("D.MSG");
    Rebuild();
    ASSERT_TRUE(DbOk) << DbError;
    ExpectRebuilt(Model(slots, false, false));
}

// A third name puts the set-aside file elsewhere; on another drive it is copied there
// under a temporary name and takes its name only once complete.
class RebuildElsewhereTest : public RebuildTest {
  protected:
    TempDir other{false};
    void SetUp() override {
        RebuildTest::SetUp();
        MapDrive('C', dir.path.string());
        MapDrive('B', other.path.string());
    }
    void TearDown() override {
        LoadDriveTable();
        RebuildTest::TearDown();
    }
};

TEST_F(RebuildElsewhereTest, TheSetAsideFileOnAnotherDriveIsCopiedThere) {
    std::vector<Slot> slots = ManySlots(300, 9);
    WriteBytes("D.DAT", DataFileBytes(slots));
    WriteBytes("D.IX", "stale");
    Rebuild("D;D;B:\\HOLD");
    ASSERT_TRUE(DbOk) << DbError;
    ExpectRebuilt(Model(slots, false, false));
    EXPECT_TRUE(fs::is_empty(other.path));
}

// Every file call of the set-aside step fails in turn (a data file of two copy buffers:
// rename, attributes, erase of the index, then open, create, three reads, two writes,
// two closes, the rename into place and the erase of the data file).
TEST_F(RebuildElsewhereTest, AFailedCopyNeverLeavesAPartialSetAsideFile) {
    std::vector<Slot> slots = ManySlots(2100, 9);
    std::string original = DataFileBytes(slots);
    ASSERT_GT(original.size(), 63488u);
    Outcome o = Model(slots, false, false);
    const std::string held = (other.path / "HOLD.SAV").string();
    CrashSweep sweep;
    sweep.putBack = [&] { WriteBytes("D.DAT", original); };
    sweep.work = [this] { Rebuild("D;D;B:\\HOLD"); };
    sweep.recover = sweep.work;
    sweep.reinterruptEvery = 0;
    sweep.failHere = true;
    sweep.choose = FirstAndLast(15, 0);
    sweep.left = [&](const std::string& where) {
        // A set-aside file there is always the whole data file.
        if (fs::exists(held)) {
            EXPECT_EQ(ReadBytes(held), original) << where;
        }
        EXPECT_FALSE(fs::exists(other.path / "HOLD.SA$")) << where;
    };
    sweep.recovered = [&](const std::string& where) {
        ASSERT_TRUE(DbOk) << where << ": " << DbError;
        ExpectRebuilt(o, where, false);
    };
    SweepEveryCall(sweep, "fail");
}

} // namespace
