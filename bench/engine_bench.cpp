// The record database engine against SQLite (two builds: its stock amalgamation and the
// system's library, sqlite_peer.h) and LMDB on the same work: insert random distinct
// 10-character keys with their record numbers, scan them all in key order, delete them
// all in a random order (key_workload.h). Every engine gets the same cache memory: this
// engine as page buffers (DbInitBuffers with the free-memory floor set so that the buffers
// take that many bytes), SQLite as PRAGMA cache_size. LMDB reads and writes through a
// memory map, so its cache is the operating system's page cache. The first cache memory
// is KORATOOL's own: the 30000 bytes that give its 12 buffers.
//
// Each phase ends with its changes handed to the operating system, without a sync, as
// the peers' commits do with their syncing turned off: this engine writes back its dirty
// pages, SQLite commits the phase's one transaction (at its fastest settings,
// sqlite_settings.h), LMDB commits its write transaction (MDB_NOSYNC). The platform's
// syncs are skipped for the whole run. Files live in one temporary directory; the process
// runs on one core.
//
// Every engine runs every case once per round, in turns (harness.h); the ratios are those
// of each round, printed as median [range] over the rounds. Before the rounds, one run of
// this engine alone at 16 MiB measures its peak memory.
//
//   engine_bench [--keys N[,N...]] [--caches KiB[,KiB...]] [--rounds R (default 7)]
//                [--goals FILE] [--alone]
//
// Without --keys: the cases of the goals: 10^3 and 10^4 keys at 30000 bytes and 16 MiB,
// 10^5 keys at 30000 bytes, 1, 2, 4, 8 and 16 MiB, 10^6 keys at 30000 bytes, 1 and 16 MiB.
// With --keys: each count at 30000 bytes and the caches of --caches (default 1, 2, 4, 8,
// 16 MiB). --goals adds the goal rows to the table in FILE (goal_table.h). --alone runs this
// engine without its peers: for setting two builds of it against each other, run in turns
// as separate processes; the peers' columns and the goals that need them are left out.
//
// Prints the table of the cases (operations per second, the median over the rounds, and
// the ratios of this engine to each peer), the cost per key as the index grows, and the
// goals.
#include "db/db.h"
#include "db/page_cache.h" // FlushPages: the cost of writing back, measured alone
#include "platform/heap.h"
#include "platform/host_calls.h" // SetSyncsSkipped

#include "bench/goal_table.h"
#include "bench/harness.h"
#include "bench/key_workload.h"
#include "bench/peak_memory.h"
#include "bench/sqlite_peer.h"
#include "bench/sqlite_settings.h"

#include <lmdb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int32_t MiB = 1 << 20;

enum Engine { Ours, Stock, System, Lmdb, EngineCount };

// This engine: one database of one 10-character key without duplicates. cacheBytes is
// the memory the page buffers may take. buffers: how many that gave; indexBytes: the
// largest length of the index file.
KeyPhaseTimes RunKora(const KeyWorkload& w, const std::string& dir, int32_t cacheBytes,
                      int16_t& buffers, int64_t& indexBytes) {
    SetHeapBudget(size_t(cacheBytes) + MiB);
    buffers = DbInitBuffers(int32_t(HeapFree()) - cacheBytes);
    if (!DbOk) BenchFail("DbInitBuffers", std::to_string(DbError));
    std::string name = dir + "/KORA";
    KeySpec spec{};
    spec.key[0] = {uint8_t(BenchKeyLength), 0};
    DbHandle db = nullptr;
    DbCreate(db, name, MinRecordLength, 1, spec);
    if (!DbOk) BenchFail("DbCreate", std::to_string(DbError));
    auto noteIndexLength = [&] {
        struct stat st {};
        if (stat((name + ".IX").c_str(), &st) == 0)
            indexBytes = std::max<int64_t>(indexBytes, st.st_size);
    };
    KeyPhaseTimes t;

    BenchClock::time_point start = BenchClock::now();
    for (size_t i = 0; i < w.keys.size(); ++i) {
        DbAddKey(db, 1, int32_t(i) + 1, w.keys[i]);
        if (!DbOk) BenchFail("DbAddKey", std::to_string(DbError));
    }
    if (!FlushPages(db, false)) BenchFail("FlushPages", std::to_string(DbError));
    t.seconds[InsertPhase] = SecondsSince(start);
    noteIndexLength();

    start = BenchClock::now();
    ScanCheck seen;
    std::string key;
    int32_t recNo = 0;
    DbClearKey(db, 1);
    for (;;) {
        DbNextKey(db, 1, recNo, key);
        if (!DbOk) break;
        seen.See(key.data(), key.size());
    }
    t.seconds[ScanPhase] = SecondsSince(start);
    if (DbError != DbErrEndOfIndex) BenchFail("DbNextKey", std::to_string(DbError));
    CheckScan("this engine", w, seen);

    start = BenchClock::now();
    for (size_t j = 0; j < w.deleteKeys.size(); ++j) {
        DbDeleteKey(db, 1, w.deleteOrder[j] + 1, w.deleteKeys[j]);
        if (!DbOk) BenchFail("DbDeleteKey", std::to_string(DbError));
    }
    if (!FlushPages(db, false)) BenchFail("FlushPages", std::to_string(DbError));
    t.seconds[DeletePhase] = SecondsSince(start);
    noteIndexLength();

    DbClose(db);
    if (!DbOk) BenchFail("DbClose", std::to_string(DbError));
    DbErase(name);
    DbDoneBuffers();
    return t;
}

void LmdbCheck(int rc, const char* what) {
    if (rc != MDB_SUCCESS) BenchFail(what, mdb_strerror(rc));
}

// LMDB: one database of key -> 4-byte record number, one write transaction per
// changing phase and a read transaction for the scan.
KeyPhaseTimes RunLmdb(const KeyWorkload& w, const std::string& dir) {
    std::string path = dir + "/lmdb";
    std::filesystem::create_directory(path);
    MDB_env* env = nullptr;
    LmdbCheck(mdb_env_create(&env), "mdb_env_create");
    LmdbCheck(mdb_env_set_mapsize(env, size_t(4) << 30), "mdb_env_set_mapsize");
    LmdbCheck(mdb_env_open(env, path.c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0644), "mdb_env_open");
    MDB_dbi dbi = 0;
    KeyPhaseTimes t;

    BenchClock::time_point start = BenchClock::now();
    MDB_txn* txn = nullptr;
    LmdbCheck(mdb_txn_begin(env, nullptr, 0, &txn), "mdb_txn_begin");
    LmdbCheck(mdb_dbi_open(txn, nullptr, 0, &dbi), "mdb_dbi_open");
    for (size_t i = 0; i < w.keys.size(); ++i) {
        const std::string& k = w.keys[i];
        int32_t recNo = int32_t(i) + 1;
        // LMDB does not write through the key it is given.
        MDB_val key{k.size(), const_cast<char*>(k.data())};
        MDB_val value{sizeof recNo, &recNo};
        LmdbCheck(mdb_put(txn, dbi, &key, &value, MDB_NOOVERWRITE), "mdb_put");
    }
    LmdbCheck(mdb_txn_commit(txn), "mdb_txn_commit");
    t.seconds[InsertPhase] = SecondsSince(start);

    start = BenchClock::now();
    LmdbCheck(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "mdb_txn_begin");
    MDB_cursor* cursor = nullptr;
    LmdbCheck(mdb_cursor_open(txn, dbi, &cursor), "mdb_cursor_open");
    ScanCheck seen;
    MDB_val key, value;
    int rc;
    while ((rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) == MDB_SUCCESS) {
        int32_t recNo = 0;
        std::memcpy(&recNo, value.mv_data, sizeof recNo);
        seen.See(static_cast<const char*>(key.mv_data), key.mv_size);
    }
    if (rc != MDB_NOTFOUND) LmdbCheck(rc, "mdb_cursor_get");
    mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
    t.seconds[ScanPhase] = SecondsSince(start);
    CheckScan("LMDB", w, seen);

    start = BenchClock::now();
    LmdbCheck(mdb_txn_begin(env, nullptr, 0, &txn), "mdb_txn_begin");
    for (const std::string& k : w.deleteKeys) {
        MDB_val dk{k.size(), const_cast<char*>(k.data())};
        LmdbCheck(mdb_del(txn, dbi, &dk, nullptr), "mdb_del");
    }
    LmdbCheck(mdb_txn_commit(txn), "mdb_txn_commit");
    t.seconds[DeletePhase] = SecondsSince(start);

    mdb_env_close(env);
    std::filesystem::remove_all(path);
    return t;
}

// One row group of the table: a key count at a cache memory, with every engine's runs.
// A case of fewer than 100,000 keys repeats its work (a new database each time) until
// 100,000 keys have gone through each phase, so that no phase is timed over a few
// microseconds; its times are the sums.
struct Case {
    int keys = 0;
    int32_t cacheBytes = 0;
    int repeats = 1;
    std::vector<KeyPhaseTimes> runs[EngineCount];
    int16_t buffers = 0;
    int cacheHeld[EngineCount] = {}; // the SQLites' page caches after the insert
};

std::string EngineName(Engine e) {
    switch (e) {
    case Ours: return "this engine";
    case Stock: return StockSqlite().name;
    case System: return SystemSqlite().name;
    default: {
        int major = 0, minor = 0, patch = 0;
        mdb_version(&major, &minor, &patch);
        return "LMDB " + std::to_string(major) + "." + std::to_string(minor) + "." +
               std::to_string(patch);
    }
    }
}

KeyPhaseTimes RunOnce(Engine e, Case& c, const KeyWorkload& w, const std::string& dir) {
    int64_t indexBytes = 0;
    switch (e) {
    case Ours: return RunKora(w, dir, c.cacheBytes, c.buffers, indexBytes);
    case Stock: return StockSqlite().runKeys(w, dir, c.cacheBytes, c.cacheHeld[e]);
    case System: return SystemSqlite().runKeys(w, dir, c.cacheBytes, c.cacheHeld[e]);
    default: return RunLmdb(w, dir);
    }
}

// One run of the case for the round: its repeats, their times summed.
void RunCase(Engine e, Case& c, const KeyWorkload& w, const std::string& dir) {
    KeyPhaseTimes sum;
    for (int i = 0; i < c.repeats; ++i) {
        KeyPhaseTimes t = RunOnce(e, c, w, dir);
        for (int p = 0; p < KeyPhaseCount; ++p) sum.seconds[p] += t.seconds[p];
    }
    c.runs[e].push_back(sum);
}

bool Ran(const Case& c, Engine e) {
    return !c.runs[e].empty();
}

// Seconds of engine e over this engine's, round by round: its speed ratio to e.
Spread SpeedRatio(const Case& c, Engine e, int phase) {
    std::vector<double> ratios;
    for (size_t r = 0; r < c.runs[Ours].size(); ++r)
        ratios.push_back(c.runs[e][r].seconds[phase] / c.runs[Ours][r].seconds[phase]);
    return SpreadOf(ratios);
}

Spread SecondsOf(const Case& c, Engine e, int phase) {
    std::vector<double> s;
    for (const KeyPhaseTimes& t : c.runs[e]) s.push_back(t.seconds[phase]);
    return SpreadOf(s);
}

double PerSecond(const Case& c, Engine e, int phase) {
    return double(c.keys) * c.repeats / SecondsOf(c, e, phase).median;
}

double NanosecondsPerKey(const Case& c, Engine e, int phase) {
    return 1e9 / PerSecond(c, e, phase);
}

std::string CacheText(int32_t cacheBytes) {
    if (cacheBytes == KoraToolCacheBytes) return "30000 bytes";
    if (cacheBytes % MiB == 0) return std::to_string(cacheBytes / MiB) + " MiB";
    return std::to_string(cacheBytes / 1024) + " KiB";
}

std::string KeysText(int keys) {
    for (int power = 3; power <= 7; ++power) {
        int n = 1;
        for (int i = 0; i < power; ++i) n *= 10;
        if (keys == n) return "10^" + std::to_string(power);
    }
    return GroupedText(keys);
}

void PrintCases(const std::vector<Case>& cases) {
    std::printf("| Keys | Cache memory | Phase");
    for (int e = 0; e < EngineCount; ++e) std::printf(" | %s", EngineName(Engine(e)).c_str());
    for (int e = Stock; e < EngineCount; ++e)
        std::printf(" | ours/%s", EngineName(Engine(e)).c_str());
    std::printf(" |\n|---:|---|---|");
    for (int e = 0; e < 2 * EngineCount - 1; ++e) std::printf("---:|");
    std::printf("\n");
    for (const Case& c : cases) {
        std::string label = CacheText(c.cacheBytes) + ": " + std::to_string(c.buffers) +
                            " buffers" +
                            (c.cacheBytes == KoraToolCacheBytes ? " (KORATOOL's)" : "");
        for (int p = 0; p < KeyPhaseCount; ++p) {
            std::printf("| %s | %s | %s", p ? "" : GroupedText(c.keys).c_str(),
                        p ? "" : label.c_str(), KeyPhaseNames[p]);
            for (int e = 0; e < EngineCount; ++e)
                std::printf(" | %s", Ran(c, Engine(e))
                                         ? GroupedText(PerSecond(c, Engine(e), p)).c_str()
                                         : "-");
            for (int e = Stock; e < EngineCount; ++e)
                std::printf(" | %s", Ran(c, Engine(e))
                                         ? SpreadText(SpeedRatio(c, Engine(e), p)).c_str()
                                         : "-");
            std::printf(" |\n");
        }
    }
}

const Case* FindCase(const std::vector<Case>& cases, int keys, int32_t cacheBytes) {
    for (const Case& c : cases)
        if (c.keys == keys && c.cacheBytes == cacheBytes) return &c;
    return nullptr;
}

// Nanoseconds per key at KORATOOL's cache and at 16 MiB, for each key count run at both.
void PrintCostPerKey(const std::vector<Case>& cases) {
    std::vector<int> counts;
    for (const Case& c : cases)
        if (std::find(counts.begin(), counts.end(), c.keys) == counts.end() &&
            FindCase(cases, c.keys, KoraToolCacheBytes) && FindCase(cases, c.keys, 16 * MiB))
            counts.push_back(c.keys);
    if (counts.empty()) return;
    std::sort(counts.begin(), counts.end());
    std::string stock = EngineName(Stock), system = EngineName(System);
    std::printf("\nCost per key in nanoseconds (1,000,000,000 / operations per second):\n\n");
    std::printf("| Keys | Phase | this engine, 30000 bytes | %s, 30000 bytes | %s, 30000 bytes | "
                "this engine, 16 MiB | %s, 16 MiB | %s, 16 MiB | %s |\n",
                stock.c_str(), system.c_str(), stock.c_str(), system.c_str(),
                EngineName(Lmdb).c_str());
    std::printf("|---:|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (int keys : counts) {
        const Case& small = *FindCase(cases, keys, KoraToolCacheBytes);
        const Case& big = *FindCase(cases, keys, 16 * MiB);
        for (int p = 0; p < KeyPhaseCount; ++p) {
            std::printf("| %s | %s", p ? "" : GroupedText(keys).c_str(), KeyPhaseNames[p]);
            auto cost = [&](const Case& c, Engine e) {
                return Ran(c, e) ? GroupedText(NanosecondsPerKey(c, e, p)) : std::string("-");
            };
            for (const Case* c : {&small, &big})
                for (Engine e : {Ours, Stock, System}) std::printf(" | %s", cost(*c, e).c_str());
            std::printf(" | %s |\n", cost(big, Lmdb).c_str());
        }
    }
}

// What the SQLites' caches really held: they keep a minimum number of pages, so at the
// smallest cache they have more memory than this engine.
void PrintSqliteCaches(const std::vector<Case>& cases) {
    std::printf("\nSQLite's page cache at the end of the insert (bytes held, %s / %s):",
                EngineName(Stock).c_str(), EngineName(System).c_str());
    const char* separator = "";
    for (const Case& c : cases) {
        std::printf("%s %s keys, %s asked: %s / %s", separator, KeysText(c.keys).c_str(),
                    CacheText(c.cacheBytes).c_str(), GroupedText(c.cacheHeld[Stock]).c_str(),
                    GroupedText(c.cacheHeld[System]).c_str());
        separator = ";";
    }
    std::printf(".\n");
}

struct PeakMemory {
    int keys = 0;
    int64_t before = 0, peak = 0, indexBytes = 0;
};

// One run of this engine alone at 16 MiB, before any other: the most memory resident
// beyond what was resident before it started.
PeakMemory MeasurePeakMemory(const KeyWorkload& w, const std::string& dir) {
    PeakMemory m;
    m.keys = int(w.keys.size());
    m.before = StartPeakResident();
    int16_t buffers = 0;
    RunKora(w, dir, 16 * MiB, buffers, m.indexBytes);
    m.peak = PeakResident();
    return m;
}

std::vector<GoalRow> Goals(const std::vector<Case>& cases, const PeakMemory& memory) {
    std::vector<GoalRow> rows;
    const std::string stock = EngineName(Stock), lmdb = EngineName(Lmdb);
    auto where = [](const Case& c, int p) {
        return KeysText(c.keys) + " keys, " + CacheText(c.cacheBytes) + ", " + KeyPhaseNames[p];
    };
    for (int keys : {100000, 1000000})
        for (const Case& c : cases)
            if (c.keys == keys && Ran(c, Stock))
                for (int p = 0; p < KeyPhaseCount; ++p)
                    rows.push_back(GoalAtLeast("ours / " + stock + ", " + where(c, p),
                                               SpeedRatio(c, Stock, p), 2.0));
    for (int keys : {100000, 1000000})
        if (const Case* c = FindCase(cases, keys, 16 * MiB); c && Ran(*c, Lmdb))
            for (int p = 0; p < KeyPhaseCount; ++p)
                rows.push_back(GoalAtLeast("ours / " + lmdb + ", " + where(*c, p),
                                           SpeedRatio(*c, Lmdb, p), p == ScanPhase ? 0.75 : 1.0));
    // The bigger cache at the key count whose index 16 MiB cannot hold whole.
    const Case* small = FindCase(cases, 1000000, MiB);
    const Case* big = FindCase(cases, 1000000, 16 * MiB);
    for (int p = 0; small && big && p < KeyPhaseCount; ++p) {
        std::vector<double> ratios;
        for (size_t r = 0; r < big->runs[Ours].size(); ++r)
            ratios.push_back(big->runs[Ours][r].seconds[p] / small->runs[Ours][r].seconds[p]);
        rows.push_back(GoalAtMost("bigger cache never slower: this engine's time, " +
                                      KeysText(big->keys) + " keys, 16 MiB / 1 MiB, " +
                                      KeyPhaseNames[p],
                                  SpreadOf(ratios), 1.0));
    }
    if (memory.keys) {
        int64_t used = memory.peak - memory.before, allowed = 16 * MiB + memory.indexBytes;
        rows.push_back({"peak memory, this engine, 16 MiB, " + KeysText(memory.keys) +
                            " keys: peak resident less resident before it started",
                        "<= 16 MiB + the index file (" + GroupedText(double(memory.indexBytes)) +
                            ") = " + GroupedText(double(allowed)) + " bytes",
                        GroupedText(double(used)) + " bytes", used <= allowed});
    }
    return rows;
}

std::vector<int> NumberList(const char* text) {
    std::vector<int> numbers;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        if (end == p || n < 1 || n > 100000000 || (*end && *end != ',')) return {};
        numbers.push_back(int(n));
        p = *end ? end + 1 : end;
    }
    return numbers;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: engine_bench [--keys N[,N...] (1..10000000)] "
                         "[--caches KiB[,KiB...] (30..65536)] [--rounds R] [--goals FILE] "
                         "[--alone]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> keyCounts, cacheKiB = {1024, 2048, 4096, 8192, 16384};
    int rounds = 7;
    std::string goalsFile;
    bool alone = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--alone") {
            alone = true;
            continue;
        }
        if (i + 1 == argc) Usage();
        const char* value = argv[++i];
        if (arg == "--keys")
            keyCounts = NumberList(value);
        else if (arg == "--caches")
            cacheKiB = NumberList(value);
        else if (arg == "--rounds")
            rounds = std::atoi(value);
        else if (arg == "--goals")
            goalsFile = value;
        else
            Usage();
        if ((arg == "--keys" && keyCounts.empty()) || (arg == "--caches" && cacheKiB.empty()))
            Usage();
    }
    if (rounds < 1 ||
        std::any_of(keyCounts.begin(), keyCounts.end(), [](int k) { return k > 10000000; }) ||
        std::any_of(cacheKiB.begin(), cacheKiB.end(), [](int c) { return c < 30 || c > 65536; }))
        Usage();

    std::vector<Case> cases;
    auto addCase = [&](int keys, int32_t cacheBytes) {
        Case c;
        c.keys = keys;
        c.cacheBytes = cacheBytes;
        c.repeats = std::max(1, 100000 / keys);
        cases.push_back(c);
    };
    if (keyCounts.empty()) {
        for (int keys : {1000, 10000}) {
            addCase(keys, KoraToolCacheBytes);
            addCase(keys, 16 * MiB);
        }
        addCase(100000, KoraToolCacheBytes);
        for (int mib : {1, 2, 4, 8, 16}) addCase(100000, mib * MiB);
        for (int32_t cache : {KoraToolCacheBytes, MiB, 16 * MiB}) addCase(1000000, cache);
    } else {
        for (int keys : keyCounts) {
            addCase(keys, KoraToolCacheBytes);
            for (int kib : cacheKiB) addCase(keys, kib * 1024);
        }
    }

    std::string machine = MachineText();
    int core = PinToOneCore();
    SetSyncsSkipped(true);
    char tmpl[] = "/tmp/kora-engine-bench-XXXXXX";
    if (!mkdtemp(tmpl)) BenchFail("mkdtemp", tmpl);
    std::string dir = tmpl;
    DbInit();
    std::map<int, KeyWorkload> workloads;
    for (const Case& c : cases)
        if (!workloads.count(c.keys)) workloads[c.keys] = MakeKeyWorkload(c.keys);
    // Both SQLites set up before anything is measured.
    std::string stockBuild = StockSqlite().build, systemBuild = SystemSqlite().build;

    int peakKeys = workloads.count(100000) ? 100000 : cases.front().keys;
    PeakMemory memory = MeasurePeakMemory(workloads[peakKeys], dir);

    for (int r = 0; r < rounds; ++r) {
        std::fprintf(stderr, "engine_bench: round %d of %d\n", r + 1, rounds);
        for (size_t i = 0; i < cases.size(); ++i)
            for (int turn = 0; turn < EngineCount; ++turn) {
                Engine e = Engine((r + int(i) + turn) % EngineCount);
                if (alone && e != Ours) continue;
                RunCase(e, cases[i], workloads[cases[i].keys], dir);
            }
    }
    std::filesystem::remove_all(dir);

    std::printf("This engine against %s (%s), %s (%s) and %s: random distinct %d-character "
                "keys inserted, scanned in order, deleted in random order.\n",
                EngineName(Stock).c_str(), stockBuild.c_str(), EngineName(System).c_str(),
                systemBuild.c_str(), EngineName(Lmdb).c_str(), BenchKeyLength);
    std::printf("Machine: %s; the run pinned to core %d. SQLite settings: %s. No engine "
                "syncs (the platform's syncs skipped, LMDB with MDB_NOSYNC).\n",
                machine.c_str(), core, SqliteSettingsText());
    std::printf("%d rounds, every engine in turn in each (a case of fewer than 100,000 keys "
                "repeated to 100,000 in each). Operations per second: the median over the "
                "rounds; ours/peer: its time over ours in the same round, median [min-max]. "
                "Equal cache memory: this engine's page buffers and SQLite's cache_size; LMDB "
                "is memory-mapped, its cache is the OS page cache.\n\n",
                rounds);
    PrintCases(cases);
    if (!alone) PrintSqliteCaches(cases);
    PrintCostPerKey(cases);
    std::vector<GoalRow> goals = Goals(cases, memory);
    std::printf("\nPeak memory of this engine alone at 16 MiB, %s keys: %s bytes resident "
                "before it started, %s at the peak; the index file at most %s bytes.\n",
                KeysText(memory.keys).c_str(), GroupedText(double(memory.before)).c_str(),
                GroupedText(double(memory.peak)).c_str(),
                GroupedText(double(memory.indexBytes)).c_str());
    std::printf("\nGoals:\n\n");
    PrintGoalTable(goals);
    if (!goalsFile.empty()) AddGoalRows(goalsFile, goals);
    return 0;
}
