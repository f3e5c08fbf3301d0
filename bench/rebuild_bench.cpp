// The rebuild against SQLite on the same rows, in one run: a SERVFEE-shaped database of
// 100,000 records (72 bytes: in-use word, service code, description, fee, the billing
// program's bytes) whose data file lost its index, rebuilt with its two unique indexes
// (the upper-cased description in 30 characters, the code in 10); and SQLite building the
// same two unique indexes (CREATE UNIQUE INDEX) over a table holding the same rows. The
// records are in a random order, so that neither index is built from sorted keys.
//
// Both get the same cache memory: this engine as page buffers (DbInitBuffers with the
// free-memory floor set so that the buffers take that many bytes), SQLite as PRAGMA
// cache_size. Neither syncs (SQLite at its fastest settings, sqlite_settings.h). The rebuild runs
// as in KORATOOL, with the default heap budget, and sorts the keys of an index in memory
// besides its cache; SQLite's sorter takes memory of its own as well (at least 250 pages)
// and spills to temporary files. So SQLite runs a second time with a cache as large as
// the rebuild's cache and sort memory together, measured during the rebuild.
//
// The rebuild's figure is the whole DbRebuild: copying the records to a new data file and
// building both indexes; SQLite's is the two CREATE INDEX statements in one transaction.
//
//   rebuild_bench [cache KiB (default 30000 bytes, KORATOOL's cache)] [runs (default 5)]
//                 [heap KiB beyond the cache (default: the whole default heap budget)]
//
// With little heap the rebuild sorts its keys in batches and inserts every batch after
// the first into the index it has begun; the third argument measures that.
//
// Prints the median seconds of each and the ratios (SQLite's time over the rebuild's:
// above 1 means the rebuild is faster).
#include "db/db.h"
#include "db/page_cache.h" // PageBufferSize
#include "db/rebuild.h"
#include "platform/heap.h"

#include "sqlite_settings.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int RecordCount = 100000;
constexpr int32_t RecordLength = 72;
// What KORATOOL's start-up leaves to the cache: free memory less 30000 bytes.
constexpr int32_t KoraToolCacheBytes = 30000;

// The SERVFEE record's fields (offset, capacity of the length-prefixed text).
constexpr int CodeAt = 4, CodeCapacity = 5;
constexpr int DescriptionAt = 10, DescriptionCapacity = 20;
constexpr int FeeAt = 31, FeeCapacity = 8;

struct Row {
    std::string code, description, fee;
    std::string key1; // the description in upper case
};

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "rebuild_bench: %s: %s\n", what, detail.c_str());
    std::exit(1);
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Distinct codes (two letters, two digits, column A/B/C) and distinct descriptions of up
// to 20 characters, in a random order.
std::vector<Row> MakeRows() {
    static const char* const words[] = {"consult", "visit",   "assess", "repeat", "partial",
                                        "special", "complex", "minor",  "major",  "follow",
                                        "home",    "night",   "urgent", "review", "counsel",
                                        "surgery", "anaesth", "injury", "screen", "therapy"};
    std::mt19937_64 rng(19930401);
    std::vector<Row> rows;
    std::unordered_set<std::string> codes, keys;
    std::uniform_int_distribution<int> letter(0, 25), digit(0, 99), column(0, 2), word(0, 19);
    std::uniform_int_distribution<int> number(0, 9999), cents(500, 99999);
    while (int(rows.size()) < RecordCount) {
        Row r;
        char code[8];
        std::snprintf(code, sizeof code, "%c%c%02d%c", 'A' + letter(rng), 'A' + letter(rng),
                      digit(rng), "ABC"[column(rng)]);
        r.code = code;
        r.description = std::string(words[word(rng)]) + " " + words[word(rng)] + " " +
                        std::to_string(number(rng));
        r.description.resize(std::min<size_t>(r.description.size(), DescriptionCapacity));
        r.key1 = Upper(r.description);
        r.fee = std::to_string(cents(rng));
        if (codes.count(r.code) || keys.count(r.key1)) continue;
        codes.insert(r.code);
        keys.insert(r.key1);
        rows.push_back(r);
    }
    return rows;
}

void PutText(std::string& record, int at, int capacity, const std::string& text) {
    size_t n = std::min<size_t>(text.size(), size_t(capacity));
    record[size_t(at)] = char(n);
    std::memcpy(record.data() + at + 1, text.data(), n);
}

std::string RecordOf(const Row& r, int n) {
    std::string rec(size_t(RecordLength), '\0');
    PutText(rec, CodeAt, CodeCapacity, r.code);
    PutText(rec, DescriptionAt, DescriptionCapacity, r.description);
    PutText(rec, FeeAt, FeeCapacity, r.fee);
    for (int i = 40; i < RecordLength; ++i) rec[size_t(i)] = char('a' + (n + i) % 26);
    return rec;
}

std::string TextAt(const uint8_t* rec, int at, int capacity) {
    int n = std::min<int>(rec[at], capacity);
    return std::string(reinterpret_cast<const char*>(rec + at + 1), size_t(n));
}

// The most heap the rebuild holds while it builds the indexes, over what it held before.
size_t heapBefore = 0, heapPeak = 0;

std::string ServfeeKey(void* record, int16_t keyNo) {
    heapPeak = std::max(heapPeak, HeapInUse() - heapBefore);
    const auto* rec = static_cast<const uint8_t*>(record);
    if (keyNo == 1) return Upper(TextAt(rec, DescriptionAt, DescriptionCapacity));
    return TextAt(rec, CodeAt, CodeCapacity);
}

// The data file as a crash left it: the records, the in-update flag 1, no index.
void WriteDataFile(const std::string& path, const std::vector<Row>& rows) {
    std::string header(size_t(RecordLength), '\0');
    int32_t highest = RecordCount, length = RecordLength, keys = 2, none = -1;
    std::memcpy(header.data() + 0, &none, 4);
    std::memcpy(header.data() + 8, &highest, 4);
    std::memcpy(header.data() + 12, &length, 4);
    std::memcpy(header.data() + 16, &keys, 4);
    header[20] = 1;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), RecordLength);
    for (size_t i = 0; i < rows.size(); ++i)
        out.write(RecordOf(rows[i], int(i)).data(), RecordLength);
    if (!out) Fail("write", path);
}

using Clock = std::chrono::steady_clock;
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double RunRebuild(const std::vector<Row>& rows, const std::string& dir, int32_t cacheBytes,
                  size_t heapBytes, int16_t& buffers) {
    SetHeapBudget(DefaultHeapBudget);
    buffers = DbInitBuffers(int32_t(HeapFree()) - cacheBytes);
    if (!DbOk) Fail("DbInitBuffers", std::to_string(DbError));
    std::string name = dir + "/SERVFEE";
    WriteDataFile(name + ".DAT", rows);
    std::filesystem::remove(name + ".IX");
    KeySpec spec{};
    spec.key[0] = {30, 0};
    spec.key[1] = {10, 0};

    heapBefore = HeapInUse();
    if (heapBytes) SetHeapBudget(heapBefore + heapBytes);
    Clock::time_point start = Clock::now();
    DbRebuild(name, RecordLength, 2, spec, ServfeeKey);
    double seconds = SecondsSince(start);
    SetHeapBudget(DefaultHeapBudget);
    if (!DbOk) Fail("DbRebuild", std::to_string(DbError));

    DbHandle db = nullptr;
    DbOpen(db, name);
    if (!DbOk) Fail("DbOpen", std::to_string(DbError));
    if (DbUsedRecords(db) != RecordCount || DbKeyEntries(db, 1) != RecordCount ||
        DbKeyEntries(db, 2) != RecordCount)
        Fail("DbRebuild", "records or keys missing");
    DbClose(db);
    DbErase(name);
    DbDoneBuffers();
    return seconds;
}

void SqliteCheck(sqlite3* db, int rc, int want, const char* what) {
    if (rc != want) Fail(what, sqlite3_errmsg(db));
}

void SqliteExec(sqlite3* db, const std::string& sql) {
    SqliteCheck(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK,
                sql.c_str());
}

// The same rows in a table of its own (not timed), then the two unique indexes (timed).
double RunSqlite(const std::vector<Row>& rows, const std::string& dir, int32_t cacheBytes) {
    std::string path = dir + "/sqlite.db";
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("sqlite3_open", path);
    ApplySqliteSettings(db, cacheBytes);
    SqliteExec(db, "CREATE TABLE servfee(key1 TEXT, code TEXT, record BLOB)");
    SqliteExec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    SqliteCheck(db,
                sqlite3_prepare_v2(db, "INSERT INTO servfee VALUES(?, ?, ?)", -1, &ins, nullptr),
                SQLITE_OK, "prepare");
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string rec = RecordOf(rows[i], int(i));
        sqlite3_bind_text(ins, 1, rows[i].key1.data(), int(rows[i].key1.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, rows[i].code.data(), int(rows[i].code.size()), SQLITE_STATIC);
        sqlite3_bind_blob(ins, 3, rec.data(), int(rec.size()), SQLITE_TRANSIENT);
        SqliteCheck(db, sqlite3_step(ins), SQLITE_DONE, "insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    SqliteExec(db, "COMMIT");

    Clock::time_point start = Clock::now();
    SqliteExec(db, "BEGIN");
    SqliteExec(db, "CREATE UNIQUE INDEX servfee_key1 ON servfee(key1)");
    SqliteExec(db, "CREATE UNIQUE INDEX servfee_code ON servfee(code)");
    SqliteExec(db, "COMMIT");
    double seconds = SecondsSince(start);
    sqlite3_close(db);
    std::filesystem::remove(path);
    return seconds;
}

double MedianOf(std::vector<double> s) {
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int32_t cacheBytes = argc > 1 ? int32_t(std::atoi(argv[1])) * 1024 : KoraToolCacheBytes;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    size_t heapBytes = argc > 3 ? size_t(std::atoi(argv[3])) * 1024 : 0;
    if (cacheBytes < 8 * int32_t(PageBufferSize) || runs < 1) {
        std::fprintf(stderr, "usage: rebuild_bench [cache KiB, at least 20] [runs]\n");
        return 2;
    }
    char tmpl[] = "/tmp/kora-rebuild-bench-XXXXXX";
    if (!mkdtemp(tmpl)) Fail("mkdtemp", tmpl);
    std::string dir = tmpl;
    DbInit();
    ConfigureSqliteForBench();
    std::vector<Row> rows = MakeRows();

    // The three take turns run by run, so that a slower spell of the machine falls on all
    // alike. The rebuild runs first: its sort memory sizes SQLite's larger cache.
    int16_t buffers = 0;
    std::vector<double> oursRuns, sqliteRuns, sqliteBigRuns;
    int32_t sortBytes = 0;
    for (int i = 0; i < runs; ++i) {
        oursRuns.push_back(RunRebuild(rows, dir, cacheBytes, heapBytes, buffers));
        sortBytes = int32_t(heapPeak);
        sqliteRuns.push_back(RunSqlite(rows, dir, cacheBytes));
        sqliteBigRuns.push_back(RunSqlite(rows, dir, cacheBytes + sortBytes));
    }
    double ours = MedianOf(oursRuns), sqlite = MedianOf(sqliteRuns),
           sqliteBig = MedianOf(sqliteBigRuns);
    std::filesystem::remove_all(dir);

    std::printf("%d SERVFEE records (72 bytes, unique keys of 30 and 10 characters) in random "
                "order; median of %d runs (%s; %s)\n",
                RecordCount, runs, SqliteBuildText().c_str(), SqliteSettingsText());
    std::printf("page cache %d bytes: this engine %d page buffers; the rebuild's sort memory "
                "%d bytes (heap beyond the cache: %s)\n\n",
                int(cacheBytes), buffers, int(sortBytes),
                heapBytes ? (std::to_string(heapBytes / 1024) + " KiB").c_str() : "default");
    std::printf("| | seconds | SQLite / rebuild |\n|---|---:|---:|\n");
    std::printf("| DbRebuild (copy and both indexes) | %.3f | |\n", ours);
    std::printf("| SQLite CREATE UNIQUE INDEX x 2, cache_size=-%d | %.3f | %.2f |\n",
                std::max(1, int(cacheBytes) / 1024), sqlite, sqlite / ours);
    std::printf("| SQLite CREATE UNIQUE INDEX x 2, cache_size=-%d | %.3f | %.2f |\n",
                std::max(1, int(cacheBytes + sortBytes) / 1024), sqliteBig, sqliteBig / ours);
    std::printf("(above 1: the rebuild is faster)\n");
    return 0;
}
