// Writing the fee revisions block by block: the same bytes as reading and writing each
// record in turn, a record revised twice, and a write that fails part way.
#include "maint/fee_revisions.h"
#include "platform/dos_error.h"
#include "tests/maint/fee_fixture.h"

#include <algorithm>
#include <random>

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
    static DbHandle Open() {
        DbHandle db = nullptr;
        DbOpen(db, "SERVFEE");
        EXPECT_TRUE(DbOk) << DbError;
        return db;
    }
};

TEST_F(FeeRevisionsTest, TheBytesAreThoseOfOneReadAndWritePerRecord) {
    std::mt19937 random(7);
    std::vector<FeeRevision> revisions;
    for (int i = 0; i < 600; ++i) {
        FeeRevision r{int32_t(1 + random() % Records), {}};
        r.Fee.Set(std::to_string(random() % 100000000));
        revisions.push_back(r);
    }
    revisions.push_back({Records, {}}); // the last record, revised to an empty fee
    revisions.push_back({1, {}});
    revisions.back().Fee.Set("111");
    revisions.push_back({1, {}}); // revised twice: the later fee stays
    revisions.back().Fee.Set("222");
    // In walk order, and in record order as a walk of records added in code order gives
    // them (the revisions of one record still in their own order).
    std::vector<FeeRevision> ordered = revisions;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const FeeRevision& a, const FeeRevision& b) { return a.RecNo < b.RecNo; });
    const std::filesystem::path saved = dir / "saved";
    std::filesystem::create_directory(saved);
    std::filesystem::copy_file(Find("SERVFEE.DAT"), saved / "SERVFEE.DAT");
    std::filesystem::copy_file(Find("SERVFEE.IX"), saved / "SERVFEE.IX");

    for (const std::vector<FeeRevision>* order : {&revisions, &ordered}) {
        SCOPED_TRACE(order == &ordered ? "record order" : "walk order");
        // Record by record, on a copy.
        std::filesystem::create_directory(dir / "each");
        for (const char* name : {"SERVFEE.DAT", "SERVFEE.IX"}) {
            std::filesystem::copy_file(saved / name, std::filesystem::path(dir / "each") / name,
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(saved / name, Find(name),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        DbHandle each = nullptr;
        DbOpen(each, "each/SERVFEE");
        ASSERT_TRUE(DbOk);
        for (const FeeRevision& r : *order) {
            ServfeeRecord record;
            DbGetRecord(each, r.RecNo, &record);
            record.Fee.Set(r.Fee.View());
            DbPutRecord(each, r.RecNo, &record);
            ASSERT_TRUE(DbOk);
        }
        DbClose(each);

        DbHandle db = Open();
        std::vector<FeeRevision> blockwise = *order;
        EXPECT_EQ(WriteFeeRevisions(db, blockwise), int32_t(order->size()));
        EXPECT_TRUE(DbOk);
        DbClose(db);
        EXPECT_EQ(Read("SERVFEE.DAT"), ReadBytes(dir / "each/SERVFEE.DAT"));
        EXPECT_EQ(ServfeeFees()["A001A"], "222");
    }
}

TEST_F(FeeRevisionsTest, AWriteThatFailsStopsWithTheBlocksBeforeItWritten) {
    std::vector<FeeRevision> revisions;
    for (int i = 1; i <= Records; ++i) revisions.push_back({i, {}});
    for (FeeRevision& r : revisions) r.Fee.Set("77");
    DbHandle db = Open();
    // Calls per block: a seek and a read, then the in-update flag (a seek and a write,
    // first block only), a seek and a write. The write of the second block fails.
    SetFileFault(10, DosDiskFull);
    EXPECT_EQ(WriteFeeRevisions(db, revisions), RevisionBlockRecords);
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

TEST_F(FeeRevisionsTest, AnIndexEntryNamingNoRecordEndsTheRevision) {
    DbHandle db = Open();
    DbAddKey(db, 2, Records + 100, "ZZZZA"); // after every real code in key order
    ASSERT_TRUE(DbOk);
    DbClose(db);
    for (const char* code : {"A001", "ZZZZ"}) {
        FeeEntry* e = NewFeeEntry();
        ReadScheduleLine(ScheduleLine(code, {"4000"}), *e);
        AppendFeeEntry(FeeUpdate.Schedule, e);
    }
    OpenWindow(0, 0, 9, 45, FrameColour, FrameColour, 4, 6);
    // The damaged index is reported, and the database asks for the rebuild that mends it.
    EXPECT_FALSE(ReviseServfeeRecords());
    EXPECT_EQ(FeeUpdate.Revised, 1);
    EXPECT_EQ(FeeUpdate.FailedStep, FeeStep::Revision);
    EXPECT_EQ(FeeUpdate.FailedCode, DbErrRebuild);
    EXPECT_EQ(WindowText(7, 4, 29), "Revising failed: error 10010.");
    db = nullptr;
    DbOpen(db, "SERVFEE");
    EXPECT_EQ(DbError, DbErrRebuild);
    ASSERT_TRUE(OpenServfee(db));
    ServfeeRecord r;
    DbGetRecord(db, 1, &r);
    EXPECT_EQ(r.Fee.Str(), "4000");
    DbClose(db);
}

} // namespace
