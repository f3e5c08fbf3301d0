// A fixture for the fee update: the maintenance fixture with the engine's page buffers
// taken as KORATOOL takes them, and helpers that write SERVFEE through the engine, read
// it back record by record, and write schedule files.
#pragma once
#include "maint/fee_update.h"
#include "screen/text_helpers.h"
#include "tests/maint/restore_fixture.h"

#include <map>
#include <string>
#include <vector>

struct ServfeeRow {
    std::string code, description, fee;
};

// A schedule line: code, twelve unread characters, then five slots of nine digits, each
// followed by two unread characters; "" is an empty slot.
inline std::string ScheduleLine(const std::string& code, std::vector<std::string> slots) {
    std::string line = code + " Synthetic  ";
    slots.resize(5);
    for (const std::string& s : slots)
        line += std::string(9 - std::min<size_t>(9, s.size()), '0') + s.substr(0, 9) + "  ";
    return line;
}

// A schedule file: the lines ended by CR LF, filled up with a last line of blanks and a
// code no record has ("ZZZZ"), ended by CR LF too, to exactly size bytes when size is
// given.
inline std::string ScheduleFile(const std::vector<std::string>& lines, size_t size = 0) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    if (size >= text.size() + 6) text += "ZZZZ" + std::string(size - text.size() - 6, ' ') + "\r\n";
    return text;
}

class FeeUpdateTest : public MaintToolTest {
  protected:
    void SetUp() override {
        MaintToolTest::SetUp();
        // As KORATOOL's start-up: the page buffers may take 30000 bytes.
        ASSERT_GE(DbInitBuffers(int32_t(HeapFree() - 30000)), 8);
    }

    static ServfeeRecord Record(const ServfeeRow& row) {
        ServfeeRecord r{};
        r.Code.Set(row.code);
        r.Description.Set(row.description);
        r.Fee.Set(row.fee);
        for (int i = 0; i < 32; ++i) r.BillingData[i] = uint8_t(0xA0 + i);
        return r;
    }

    // A clean SERVFEE holding the rows, keyed as the billing program keys it.
    static void MakeServfee(const std::vector<ServfeeRow>& rows) {
        DbHandle db = nullptr;
        DbCreate(db, "SERVFEE", ServfeeRecordLength, ServfeeKeyCount, ServfeeKeySpec());
        ASSERT_TRUE(DbOk) << DbError;
        for (const ServfeeRow& row : rows) {
            ServfeeRecord r = Record(row);
            int32_t recNo = 0;
            DbAddRecord(db, recNo, &r);
            ASSERT_TRUE(DbOk) << DbError;
            DbAddKey(db, 1, recNo, UpperStr(row.description));
            ASSERT_TRUE(DbOk) << DbError;
            DbAddKey(db, 2, recNo, row.code);
            ASSERT_TRUE(DbOk) << DbError;
        }
        DbClose(db);
        ASSERT_TRUE(DbOk) << DbError;
    }

    // The fee of every live record by code, after checking that SERVFEE opens cleanly and
    // that its files pass the engine's consistency check; billing bytes must be intact.
    static std::map<std::string, std::string> ServfeeFees() {
        std::map<std::string, std::string> fees;
        DbHandle db = nullptr;
        DbOpen(db, "SERVFEE");
        EXPECT_TRUE(DbOk) << DbError;
        if (!DbOk) return fees;
        EXPECT_EQ(DbCheckConsistency(db, ServfeeKey), "");
        for (int32_t n = 1; n <= DbUsedRecords(db); ++n) {
            ServfeeRecord r;
            DbGetRecord(db, n, &r);
            EXPECT_TRUE(DbOk);
            for (int i = 0; i < 32; ++i) EXPECT_EQ(r.BillingData[i], 0xA0 + i);
            fees[r.Code.Str()] = r.Fee.Str();
        }
        DbClose(db);
        return fees;
    }

    // Text at (row, col) of the fee update's small window, whose interior begins at
    // screen row 10, column 19.
    static std::string WindowText(int row, int col, size_t n) { return Text(9 + row, 18 + col, n); }
};
