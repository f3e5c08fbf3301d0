// The rebuild against SQLite (both builds, sqlite_peer.h) on the same rows: a
// SERVFEE-shaped database of 100,000 records (servfee_rows.h) whose data file lost its
// index, rebuilt with its two unique indexes (the upper-cased description in 30
// characters, the code in 10); and SQLite doing the same work in one transaction over a
// table holding the same rows: copying them into a new table, then CREATE UNIQUE INDEX on
// the description and on the code.
//
// The rebuild's figure is the whole DbRebuild: copying the records to a new data file and
// building both indexes. Neither syncs: the platform's syncs are skipped for the whole
// run, SQLite runs at its fastest settings (sqlite_settings.h). The process runs on one
// core.
//
// Both get the same cache memory: this engine as page buffers (DbInitBuffers with the
// free-memory floor set so that the buffers take that many bytes), SQLite as PRAGMA
// cache_size. The rebuild runs as in KORATOOL, with the default heap budget, and sorts the
// keys of an index in memory besides its cache; SQLite's sorter takes memory of its own as
// well (at least 250 pages) and spills to temporary files. So each SQLite runs a second
// time with a cache as large as the rebuild's cache and sort memory together, measured
// during the rebuild; the goal is met against the faster of the two.
//
//   rebuild_bench [--cache KiB (default 30000 bytes, KORATOOL's cache)] [--rounds R (7)]
//                 [--heap KiB beyond the cache (default: the whole default heap budget)]
//                 [--goals FILE]
//
// With little heap the rebuild sorts its keys in batches and inserts every batch after
// the first into the index it has begun; --heap measures that. --goals adds the goal row
// to the table in FILE (goal_table.h).
//
// Prints the median seconds of each over the rounds and the ratios, SQLite's time over
// the rebuild's in the same round (above 1: the rebuild is faster), median [range].
#include "db/db.h"
#include "db/page_cache.h" // PageBufferSize
#include "platform/heap.h"
#include "platform/host_calls.h" // SetSyncsSkipped

#include "bench/goal_table.h"
#include "bench/harness.h"
#include "bench/servfee_rows.h"
#include "bench/sqlite_peer.h"
#include "bench/sqlite_settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The most heap the rebuild holds while it builds the indexes, over what it held before.
size_t heapBefore = 0, heapPeak = 0;

std::string ServfeeKey(void* record, int16_t keyNo) {
    heapPeak = std::max(heapPeak, HeapInUse() - heapBefore);
    return ServfeeKeyOf(static_cast<const uint8_t*>(record), keyNo);
}

// The data file as a crash left it: the records, the in-update flag 1, no index.
void WriteDataFile(const std::string& path, const std::vector<ServfeeRow>& rows) {
    std::string header(size_t(ServfeeRecordLength), '\0');
    int32_t highest = int32_t(rows.size()), length = ServfeeRecordLength, keys = 2, none = -1;
    std::memcpy(header.data() + 0, &none, 4);
    std::memcpy(header.data() + 8, &highest, 4);
    std::memcpy(header.data() + 12, &length, 4);
    std::memcpy(header.data() + 16, &keys, 4);
    header[20] = 1;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), ServfeeRecordLength);
    for (size_t i = 0; i < rows.size(); ++i)
        out.write(ServfeeRecordOf(rows[i], int(i)).data(), ServfeeRecordLength);
    if (!out) BenchFail("write", path);
}

double RunRebuild(const std::vector<ServfeeRow>& rows, const std::string& dir, int32_t cacheBytes,
                  size_t heapBytes, int16_t& buffers) {
    SetHeapBudget(DefaultHeapBudget);
    buffers = DbInitBuffers(int32_t(HeapFree()) - cacheBytes);
    if (!DbOk) BenchFail("DbInitBuffers", std::to_string(DbError));
    std::string name = dir + "/SERVFEE";
    WriteDataFile(name + ".DAT", rows);
    std::filesystem::remove(name + ".IX");
    KeySpec spec{};
    spec.key[0] = {30, 0};
    spec.key[1] = {10, 0};

    heapBefore = HeapInUse();
    if (heapBytes) SetHeapBudget(heapBefore + heapBytes);
    BenchClock::time_point start = BenchClock::now();
    DbRebuild(name, ServfeeRecordLength, 2, spec, ServfeeKey);
    double seconds = SecondsSince(start);
    SetHeapBudget(DefaultHeapBudget);
    if (!DbOk) BenchFail("DbRebuild", std::to_string(DbError));

    DbHandle db = nullptr;
    DbOpen(db, name);
    if (!DbOk) BenchFail("DbOpen", std::to_string(DbError));
    int32_t count = int32_t(rows.size());
    if (DbUsedRecords(db) != count || DbKeyEntries(db, 1) != count || DbKeyEntries(db, 2) != count)
        BenchFail("DbRebuild", "records or keys missing");
    DbClose(db);
    DbErase(name);
    DbDoneBuffers();
    return seconds;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: rebuild_bench [--cache KiB (at least 20)] [--rounds R] "
                         "[--heap KiB] [--goals FILE]\n");
    std::exit(2);
}

// The SQLite runs: each build with the rebuild's cache, then with its cache and sort
// memory.
enum Peer { StockSmall, StockBig, SystemSmall, SystemBig, PeerCount };

} // namespace

int main(int argc, char** argv) {
    int32_t cacheBytes = KoraToolCacheBytes;
    int rounds = 7;
    size_t heapBytes = 0;
    std::string goalsFile;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 == argc) Usage();
        const char* value = argv[++i];
        if (arg == "--cache")
            cacheBytes = int32_t(std::atoi(value)) * 1024;
        else if (arg == "--rounds")
            rounds = std::atoi(value);
        else if (arg == "--heap")
            heapBytes = size_t(std::atoi(value)) * 1024;
        else if (arg == "--goals")
            goalsFile = value;
        else
            Usage();
    }
    if (cacheBytes < 8 * int32_t(PageBufferSize) || cacheBytes > (64 << 20) || rounds < 1) Usage();

    std::string machine = MachineText();
    int core = PinToOneCore();
    SetSyncsSkipped(true);
    char tmpl[] = "/tmp/kora-rebuild-bench-XXXXXX";
    if (!mkdtemp(tmpl)) BenchFail("mkdtemp", tmpl);
    std::string dir = tmpl;
    DbInit();
    const SqlitePeer& stock = StockSqlite();
    const SqlitePeer& system = SystemSqlite();
    std::vector<ServfeeRow> rows = MakeServfeeRows();

    // All take turns round by round, the first turning from round to round. The rebuild's
    // sort memory, which sizes SQLite's larger cache, is measured in a first run of its own.
    int16_t buffers = 0;
    RunRebuild(rows, dir, cacheBytes, heapBytes, buffers);
    int32_t bigCache = cacheBytes + int32_t(heapPeak);
    std::vector<double> ours, peers[PeerCount];
    for (int r = 0; r < rounds; ++r) {
        std::fprintf(stderr, "rebuild_bench: round %d of %d\n", r + 1, rounds);
        for (int turn = 0; turn <= PeerCount; ++turn) {
            int who = (r + turn) % (PeerCount + 1);
            const SqlitePeer& peer = who == StockSmall || who == StockBig ? stock : system;
            int32_t cache = who == StockBig || who == SystemBig ? bigCache : cacheBytes;
            if (who == PeerCount)
                ours.push_back(RunRebuild(rows, dir, cacheBytes, heapBytes, buffers));
            else
                peers[who].push_back(peer.runRebuild(rows, dir, cache));
        }
    }
    std::filesystem::remove_all(dir);

    std::printf("%d SERVFEE records (72 bytes, unique keys of 30 and 10 characters) in random "
                "order: DbRebuild against %s (%s) and %s (%s), each copying the rows into a "
                "new table and creating its two unique indexes in one transaction.\n",
                ServfeeRowCount, stock.name.c_str(), stock.build.c_str(), system.name.c_str(),
                system.build.c_str());
    std::printf("Machine: %s; the run pinned to core %d. SQLite settings: %s. Neither syncs "
                "(the platform's syncs skipped).\n",
                machine.c_str(), core, SqliteSettingsText());
    std::printf("%d rounds, each in turn in every one; seconds: the median over the rounds; "
                "SQLite / rebuild: its time over the rebuild's in the same round, median "
                "[min-max]. Page cache %d bytes: this engine %d page buffers; the rebuild's "
                "sort memory %d bytes (heap beyond the cache: %s).\n\n",
                rounds, int(cacheBytes), buffers, int(bigCache - cacheBytes),
                heapBytes ? (std::to_string(heapBytes / 1024) + " KiB").c_str() : "default");
    std::printf("| | seconds | SQLite / rebuild |\n|---|---:|---:|\n");
    std::printf("| DbRebuild (copy and both indexes) | %.3f | |\n", SpreadOf(ours).median);
    Spread best;
    std::string bestLabel;
    for (int p = 0; p < PeerCount; ++p) {
        const SqlitePeer& peer = p == StockSmall || p == StockBig ? stock : system;
        int32_t cache = p == StockBig || p == SystemBig ? bigCache : cacheBytes;
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) ratios.push_back(peers[p][size_t(r)] / ours[size_t(r)]);
        Spread ratio = SpreadOf(ratios);
        std::string label = peer.name + ", copy and CREATE UNIQUE INDEX x 2, cache_size=-" +
                            std::to_string(std::max(1, int(cache) / 1024));
        std::printf("| %s | %.3f | %s |\n", label.c_str(), SpreadOf(peers[p]).median,
                    SpreadText(ratio).c_str());
        if ((p == StockSmall || p == StockBig) &&
            (bestLabel.empty() || ratio.median < best.median)) {
            best = ratio;
            bestLabel = label;
        }
    }
    std::vector<GoalRow> goals = {GoalAtLeast(
        "DbRebuild / " + bestLabel + ", " + GroupedText(ServfeeRowCount) + " records", best, 2.0)};
    std::printf("\nGoals (against the faster of %s's two):\n\n", stock.name.c_str());
    PrintGoalTable(goals);
    if (!goalsFile.empty()) AddGoalRows(goalsFile, goals);
    return 0;
}
