// The fee update at scale, headless: a SERVFEE of 30,000 records (10,000 codes in
// columns A, B and C) revised from a schedule of 10,000 lines. Times each phase as the
// update runs it (load the schedule into the fee list, revise SERVFEE record by record,
// rebuild SERVFEE and its indexes) and the process's peak memory; then the revise phase
// alone with schedules of 100 and 100,000 lines, which must cost about the same.
#include "db/db.h"
#include "maint/fee_update.h"
#include "platform/console.h"
#include "platform/heap.h"
#include "platform/text_file.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int Codes = 10000;

std::string Code(int i) {
    char code[8];
    std::snprintf(code, sizeof code, "%c%03d", 'A' + (i / 1000) % 26, i % 1000);
    return code;
}

// lines schedule lines; code i of the database is line i when i < lines, and codes past
// the database's fill the rest, so that every schedule has the same hits.
void WriteSchedule(const std::string& path, int lines) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < lines; ++i) {
        char other[8];
        std::snprintf(other, sizeof other, "Z%03d", i % 1000);
        std::string code = i < Codes ? Code(i) : other;
        char slots[64];
        std::snprintf(slots, sizeof slots, "%09d  %09d  %09d  000000000  000000000  ",
                      1000 + i % 9000, 2000 + i % 9000, 3000 + i % 9000);
        out << code << "Bench line  " << slots << "\r\n";
    }
}

void WriteServfee() {
    DbHandle db = nullptr;
    DbCreate(db, ServfeeName, ServfeeRecordLength, ServfeeKeyCount, ServfeeKeySpec());
    for (int i = 0; i < Codes && DbOk; ++i) {
        for (char column : {'A', 'B', 'C'}) {
            ServfeeRecord r{};
            r.Code.Set(Code(i) + column);
            r.Description.Set("Bench " + Code(i) + " " + column);
            r.Fee.Set("100");
            int32_t recNo = 0;
            DbAddRecord(db, recNo, &r);
            DbAddKey(db, 1, recNo, UpperStr(r.Description.View()));
            DbAddKey(db, 2, recNo, r.Code.View());
        }
    }
    DbClose(db);
    if (!DbOk) {
        std::fprintf(stderr, "SERVFEE could not be written: %d\n", DbError);
        std::exit(1);
    }
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void LoadSchedule(const std::string& path) {
    TextFile f;
    if (TextReset(f, path) != 0) std::exit(1);
    FreeFeeList(FeeUpdate.Schedule);
    FeeUpdate.LinesRead = 0;
    FeeUpdate.StartSeconds = ClockSeconds();
    LoadFeeFile(f, 1);
}

void FreshServfee(const fs::path& saved) {
    for (const char* ext : {".DAT", ".IX"})
        fs::copy_file(saved / (std::string("SERVFEE") + ext), std::string("SERVFEE") + ext,
                      fs::copy_options::overwrite_existing);
}

} // namespace

int main() {
    char tmpl[] = "/tmp/kora-fee-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    fs::current_path(dir);
    InitVideo();
    StartHeadless();
    InitWindows(0, true);
    OpenWindow(4, 3, 19, 77, 0x07, 0x07, 2, 1);
    OpenWindow(0, 0, 9, 45, 0x07, 0x07, 4, 6);
    DbInit();
    DbInitBuffers(int32_t(HeapFree() - 30000)); // as KORATOOL's start-up

    WriteServfee();
    fs::create_directory(dir / "saved");
    fs::copy_file("SERVFEE.DAT", dir / "saved" / "SERVFEE.DAT");
    fs::copy_file("SERVFEE.IX", dir / "saved" / "SERVFEE.IX");
    WriteSchedule("tempfee.001", 10000);
    WriteSchedule("small.sch", 100);
    WriteSchedule("large.sch", 100000);

    auto t = std::chrono::steady_clock::now();
    LoadSchedule("tempfee.001");
    const double load = Seconds(t);
    t = std::chrono::steady_clock::now();
    ReviseServfeeRecords();
    const double revise = Seconds(t);
    t = std::chrono::steady_clock::now();
    RebuildServfee();
    const double rebuild = Seconds(t);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMiB = double(usage.ru_maxrss) / 1024.0;
    std::printf("fee update, SERVFEE of %d records, schedule of 10,000 lines: load %.1f ms, "
                "revise %.1f ms, rebuild %.1f ms; %d revised; peak memory %.1f MiB\n",
                3 * Codes, load * 1e3, revise * 1e3, rebuild * 1e3, FeeUpdate.Revised, peakMiB);
    if (FeeUpdate.RebuildError != 0 || FeeUpdate.Revised != 3 * Codes) return 1;

    for (const char* schedule : {"small.sch", "large.sch"}) {
        FreshServfee(dir / "saved");
        LoadSchedule(schedule);
        t = std::chrono::steady_clock::now();
        ReviseServfeeRecords();
        std::printf("revise phase alone with a schedule of %d lines: %.1f ms (%d revised)\n",
                    FeeUpdate.LinesRead, Seconds(t) * 1e3, FeeUpdate.Revised);
    }
    FreeFeeList(FeeUpdate.Schedule);
    DbCloseAll();
    fs::current_path("/");
    fs::remove_all(dir);
    return 0;
}
