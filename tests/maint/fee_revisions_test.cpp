// The revision's walk over SERVFEE's records, block by block: the same bytes as reading
// and writing each record in turn, records not in use left alone, a write that fails part
// way, and the figures it ends with, which are those of a walk in code order.
#include "maint/fee_revisions.h"
#include "platform/dos_error.h"
#include "tests/maint/fee_fixture.h"

#include <algorithm>
#include <random>
#include <set>

namespace {

// The code of record i: a letter and three digits.
std::string CodeOf(int i) {
    return std::string(1, char('A' + i / 1000)) + std::to_string(1000 + i % 1000).substr(1);
}

class FeeRevisionsTest : public FeeUpdateTest {
  protected:
    // Three blocks' worth of records and a few more.
    static constexpr int Records = 3 * RevisionBlockRecords + 7;
    void SetUp() override {
        FeeUpdateTest::SetUp();
        std::vector<ServfeeRow> rows;
        for (int i = 1; i <= Records; ++i)
            rows.push_back({CodeOf(i) + "A", "Record " + std::to_string(i), "5"});
        MakeServfee(rows);
    }
    static DbHandle Open(const char* name = "SERVFEE") {
        DbHandle db = nullptr;
        DbOpen(db, name);
        EXPECT_TRUE(DbOk) << DbError;
        return db;
    }
};

// A visit that gives the records it is told of a fee, and notes every record it met.
struct Revise {
    std::map<int32_t, std::string> fees; // record number -> new fee
    std::vector<int32_t> met;            // record numbers, as visited
    int32_t next = 1;                    // the number of the next record in use
    std::set<int32_t> deleted;
};

bool ReviseListed(void* context, uint8_t* record) {
    Revise& r = *static_cast<Revise*>(context);
    while (r.deleted.count(r.next)) ++r.next;
    const int32_t recNo = r.next++;
    r.met.push_back(recNo);
    auto it = r.fees.find(recNo);
    if (it == r.fees.end()) return false;
    ServfeeRecord rec;
    std::memcpy(&rec, record, sizeof rec);
    rec.Fee.Set(it->second);
    std::memcpy(record, &rec, sizeof rec);
    return true;
}

TEST_F(FeeRevisionsTest, TheBytesAreThoseOfOneReadAndWritePerRecord) {
    // Records deleted here and there: on the free chain, they are not visited and their
    // bytes stay.
    Revise plan;
    {
        DbHandle db = Open();
        for (int32_t n : {2, 3, RevisionBlockRecords, RevisionBlockRecords + 1, Records})
            plan.deleted.insert(n), DbDeleteRecord(db, n);
        ASSERT_TRUE(DbOk);
        DbClose(db);
    }
    std::mt19937 random(7);
    for (int i = 0; i < 600; ++i) {
        int32_t n = int32_t(1 + random() % Records);
        if (!plan.deleted.count(n)) plan.fees[n] = std::to_string(random() % 100000000);
    }
    plan.fees[1] = "";             // revised to an empty fee
    plan.fees[Records - 1] = "77"; // the last record in use
    std::filesystem::create_directory(dir / "each");
    for (const char* name : {"SERVFEE.DAT", "SERVFEE.IX"})
        std::filesystem::copy_file(Find(name), std::filesystem::path(dir / "each") / name);

    // Record by record, on the copy.
    DbHandle each = Open("each/SERVFEE");
    for (const auto& [recNo, fee] : plan.fees) {
        ServfeeRecord record;
        DbGetRecord(each, recNo, &record);
        record.Fee.Set(fee);
        DbPutRecord(each, recNo, &record);
        ASSERT_TRUE(DbOk);
    }
    DbClose(each);

    DbHandle db = Open();
    EXPECT_EQ(ReviseRecordsInOrder(db, ReviseListed, &plan), int32_t(plan.fees.size()));
    EXPECT_TRUE(DbOk);
    DbClose(db);
    EXPECT_EQ(Read("SERVFEE.DAT"), ReadBytes(dir / "each/SERVFEE.DAT"));
    EXPECT_EQ(plan.met.size(), size_t(Records) - plan.deleted.size());
    EXPECT_TRUE(std::is_sorted(plan.met.begin(), plan.met.end()));
}

TEST_F(FeeRevisionsTest, AWriteThatFailsStopsWithTheBlocksBeforeItWritten) {
    Revise plan;
    for (int i = 1; i <= Records; ++i) plan.fees[i] = "77";
    DbHandle db = Open();
    // Calls per block: a seek and a read, then the in-update flag (a seek, a write and
    // its commit of three calls, first block only), a seek and a write. The write of the
    // second block fails.
    SetFileFault(13, DosDiskFull);
    EXPECT_EQ(ReviseRecordsInOrder(db, ReviseListed, &plan), RevisionBlockRecords);
    EXPECT_FALSE(DbOk);
    EXPECT_EQ(DbError, DbErrShortWrite);
    ClearFileFault();
    DbClose(db);
    // The failed write may have left a record half written: the database asks for the
    // rebuild that the next Fees makes, and keeps what was written.
    DbOpen(db, "SERVFEE");
    EXPECT_EQ(DbError, DbErrRebuild);
    OpenWindow(0, 0, 9, 45, FrameColour, FrameColour, 4, 6);
    ASSERT_TRUE(OpenServfee(db));
    DbClose(db);
    std::map<std::string, std::string> fees = ServfeeFees();
    EXPECT_EQ(fees[CodeOf(1) + "A"], "77");
    EXPECT_EQ(fees[CodeOf(RevisionBlockRecords) + "A"], "77");
    EXPECT_EQ(fees[CodeOf(RevisionBlockRecords + 1) + "A"], "5");
}

void AddToSchedule(const char* code, const std::string& feeA) {
    FeeEntry* e = NewFeeEntry();
    ReadScheduleLine(ScheduleLine(code, {feeA}), *e);
    AppendFeeEntry(FeeUpdate.Schedule, e);
}

TEST_F(FeeRevisionsTest, TheLastFiguresAreThoseOfAWalkInCodeOrder) {
    // Codes added out of order, as new service codes are appended at the end: the highest
    // code is not the last record, and the last record's code is revised too.
    DbHandle db = Open();
    for (const char* code : {"ZZZ9A", "ZZZ9D", "AAAAA"}) {
        ServfeeRecord r = Record({code, std::string("Added ") + code, "5"});
        int32_t recNo = 0;
        DbAddRecord(db, recNo, &r);
        DbAddKey(db, 1, recNo, UpperStr(r.Description.Str()));
        DbAddKey(db, 2, recNo, code);
        ASSERT_TRUE(DbOk);
    }
    DbClose(db);
    AddToSchedule("ZZZ9", "000012345");
    AddToSchedule("AAAA", "000000100");
    AddToSchedule(CodeOf(5).c_str(), "000000200");
    OpenWindow(0, 0, 9, 45, FrameColour, FrameColour, 4, 6);
    ASSERT_TRUE(ReviseServfeeRecords());
    EXPECT_EQ(FeeUpdate.Revised, 3);
    // The code index ends with ZZZ9D, whose column the schedule has not; the last fee a
    // walk in code order gives is ZZZ9A's.
    EXPECT_EQ(WindowText(4, 17, 5), "ZZZ9A");
    EXPECT_EQ(WindowText(4, 22, 12), FormatCents("12345", 12));
    EXPECT_EQ(WindowText(5, 17, 1), "3");
    std::map<std::string, std::string> fees = ServfeeFees();
    EXPECT_EQ(fees["ZZZ9A"], "12345");
    EXPECT_EQ(fees["ZZZ9D"], "5");
    EXPECT_EQ(fees["AAAAA"], "100");
    EXPECT_EQ(fees[CodeOf(5) + "A"], "200");
}

TEST_F(FeeRevisionsTest, AnIndexEntryNamingNoRecordIsLeftToTheClosingRebuild) {
    DbHandle db = Open();
    DbAddKey(db, 2, Records + 100, "ZZZZA"); // after every real code in key order
    ASSERT_TRUE(DbOk);
    DbClose(db);
    AddToSchedule("A001", "000004000");
    AddToSchedule("ZZZZ", "000004000");
    OpenWindow(0, 0, 9, 45, FrameColour, FrameColour, 4, 6);
    // The revision reads no index: the record is revised, and the rebuild that follows
    // every revision builds the indexes from the records again.
    ReviseFees();
    EXPECT_EQ(FeeUpdate.Revised, 1);
    EXPECT_EQ(FeeUpdate.FailedStep, FeeStep::None);
    std::map<std::string, std::string> fees = ServfeeFees(); // checks the indexes as well
    EXPECT_EQ(fees[CodeOf(1) + "A"], "4000");
    EXPECT_EQ(fees.count("ZZZZA"), 0u);
}

} // namespace
