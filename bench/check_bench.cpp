// The read-only file check of koratool --check on a SERVFEE of 100,000 records (72 bytes,
// unique keys of 30 and 10 characters, built by the rebuild from records in a random
// order), with every entry's key held against SERVFEE's key function, and once more
// without a key function (any other database's check).
//
//   check_bench [runs (default 7)]
//
// Prints the median and fastest seconds of each.
#include "db/db.h"
#include "maint/fee_update.h"
#include "platform/heap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int RecordCount = 100000;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "check_bench: %s: %s\n", what, detail.c_str());
    std::exit(1);
}

// A data file of distinct codes and descriptions in a random order, left marked in
// update so that the rebuild takes it as its source.
void WriteRecords(const std::string& path) {
    std::vector<int> order(RecordCount);
    for (int i = 0; i < RecordCount; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(18));
    std::string bytes(size_t(RecordCount + 1) * ServfeeRecordLength, '\0');
    const int32_t none = -1, highest = RecordCount, length = ServfeeRecordLength, keys = 2;
    std::memcpy(bytes.data() + 0, &none, 4);
    std::memcpy(bytes.data() + 8, &highest, 4);
    std::memcpy(bytes.data() + 12, &length, 4);
    std::memcpy(bytes.data() + 16, &keys, 4);
    bytes[20] = 1;
    for (int i = 0; i < RecordCount; ++i) {
        const int n = order[size_t(i)];
        ServfeeRecord r{};
        const char code[] = {char('A' + n / 7800 % 26), char('A' + n / 300 % 26),
                             char('0' + n / 30 % 10), char('0' + n / 3 % 10), char('A' + n % 3)};
        r.Code.Set(std::string_view(code, 5));
        r.Description.Set("Service " + std::to_string(n));
        r.Fee.Set("1250");
        std::memcpy(bytes.data() + size_t(i + 1) * ServfeeRecordLength, &r, sizeof r);
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

double TimeCheck(const std::string& dir, KeyFunc keyFunc) {
    const auto start = std::chrono::steady_clock::now();
    const DbFileReport r = DbCheckFiles(dir, "SERVFEE", keyFunc, ServfeeRecordLength);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.problems.empty()) Fail("check", r.problems[0]);
    if (r.records != RecordCount || r.keys != 2) Fail("check", "counts");
    return seconds;
}

void Print(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-40s median %.4f s, fastest %.4f s\n", what, times[times.size() / 2], times[0]);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    char tmpl[] = "/tmp/kora-check-bench-XXXXXX";
    if (!mkdtemp(tmpl)) Fail("mkdtemp", tmpl);
    const std::string dir = tmpl;
    SetHeapBudget(DefaultHeapBudget);
    DbInit();
    DbInitBuffers(int32_t(HeapFree()) - 30000);
    WriteRecords(dir + "/SERVFEE.DAT");
    DbRebuild(dir + "/SERVFEE", ServfeeRecordLength, ServfeeKeyCount, ServfeeKeySpec(), ServfeeKey);
    if (!DbOk) Fail("DbRebuild", std::to_string(DbError));

    std::vector<double> keyed, plain;
    for (int i = 0; i < runs; ++i) {
        keyed.push_back(TimeCheck(dir, ServfeeKey));
        plain.push_back(TimeCheck(dir, nullptr));
    }
    std::printf("SERVFEE of %d records, 2 keys, %d runs\n", RecordCount, runs);
    Print("check with SERVFEE's key function", keyed);
    Print("check without a key function", plain);
    std::filesystem::remove_all(dir);
}
