// The demo's SERVFEE database, written and checked through the engine.
#include "db/db.h"
#include "demo/demo_data.h"
#include "maint/fee_update.h"
#include "screen/text_helpers.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

// Runs in dir as the current directory, where the engine names its files.
struct InDirectory {
    std::string previous;
    explicit InDirectory(const std::string& dir) {
        std::filesystem::create_directories(dir);
        char here[4096];
        if (!getcwd(here, sizeof here) || chdir(dir.c_str()) != 0)
            throw std::runtime_error("cannot enter " + dir);
        previous = here;
    }
    ~InDirectory() {
        if (chdir(previous.c_str()) != 0) std::perror("chdir");
    }
};

void Check(const char* step) {
    if (!DbOk)
        throw std::runtime_error(std::string(step) + ": engine error " + std::to_string(DbError));
}

void AddRecord(DbHandle db, const std::string& code, long cents) {
    ServfeeRecord r{};
    r.Code.Set(code);
    r.Description.Set("Demo " + code.substr(0, 4) + " col " + code.substr(4));
    r.Fee.Set(std::to_string(cents));
    int32_t recNo = 0;
    DbAddRecord(db, recNo, &r);
    Check("DbAddRecord");
    DbAddKey(db, 1, recNo, UpperStr(r.Description.View()));
    Check("DbAddKey");
    DbAddKey(db, 2, recNo, code);
    Check("DbAddKey");
}

} // namespace

// Every sixth schedule code in columns A and B, every twelfth in C as well, then ten
// codes of no schedule; the fees are those of an older schedule (percent of today's).
void WriteServfeeWithFees(const std::string& dir, int percent) {
    InDirectory in(dir);
    DbHandle db = nullptr;
    DbCreate(db, ServfeeName, ServfeeRecordLength, ServfeeKeyCount, ServfeeKeySpec());
    Check("DbCreate");
    for (int i = 0; i < DemoScheduleLines; i += 6) {
        long old = (1500 + (long(i) * 7919) % 48500) * percent / 100;
        AddRecord(db, DemoCode(i) + "A", old);
        AddRecord(db, DemoCode(i) + "B", old * 2);
        if (i % 12 == 0) AddRecord(db, DemoCode(i) + "C", old * 3);
    }
    for (int i = 0; i < 10; ++i) AddRecord(db, "Y00" + std::to_string(i) + "A", 2500 + 100 * i);
    DbClose(db);
    Check("DbClose");
}

void WriteSampleServfee(const std::string& dir) {
    WriteServfeeWithFees(dir, 90);
}

int CheckServfee(const std::string& dir) {
    InDirectory in(dir);
    DbHandle db = nullptr;
    DbOpen(db, ServfeeName);
    if (!DbOk) {
        std::printf("SERVFEE does not open: error %d\n", DbError);
        return 1;
    }
    // The key function reads records of SERVFEE's own length, so a file of another length
    // is reported rather than keyed.
    const int32_t length = DbRecordLength(db);
    std::string problem = length != ServfeeRecordLength
                              ? "record length " + std::to_string(length) + ", not " +
                                    std::to_string(ServfeeRecordLength)
                              : DbCheckConsistency(db, ServfeeKey);
    const int32_t records = DbUsedRecords(db);
    DbClose(db);
    if (!DbOk) problem = "the close failed with error " + std::to_string(DbError);
    if (!problem.empty()) {
        std::printf("SERVFEE is not consistent: %s\n", problem.c_str());
        return 1;
    }
    std::printf("SERVFEE: %d records, consistent\n", records);
    return 0;
}
