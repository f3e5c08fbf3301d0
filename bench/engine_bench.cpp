// The record database engine against SQLite 3 and LMDB on the same work, in one run:
// insert 100,000 random distinct 10-character keys with their record numbers, scan them
// all in key order, delete them all in a random order. Every engine gets the same cache
// memory: this engine as page buffers (DbInitBuffers with the free-memory floor set so
// that the buffers take that many bytes), SQLite as PRAGMA cache_size. LMDB reads and
// writes through a memory map, so its cache is the operating system's page cache. The
// first cache memory is KORATOOL's own: the 30000 bytes that give its 12 buffers.
//
// Each phase ends with its changes handed to the operating system, without a sync, as
// the peers' commits do with their syncing turned off: this engine writes back its dirty
// pages, SQLite commits the phase's one transaction (at its fastest settings,
// sqlite_settings.h), LMDB commits its write transaction (MDB_NOSYNC). Files live in one
// temporary directory.
//
//   engine_bench [--keys N (default 100000)] [runs (default 3)]
//                [cache KiB ... (default 1024 2048 4096 8192 16384)]
//
// Prints a table: per cache memory and phase, the median operations per second over the
// runs and the ratios of this engine to each peer.
#include "db/db.h"
#include "db/page_cache.h" // FlushPages: the cost of writing back, measured alone
#include "platform/heap.h"
#include "sqlite_settings.h"

#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

int KeyCount = 100000;
constexpr int KeyLength = 10;
// What KORATOOL's start-up leaves to the cache: free memory less 30000 bytes.
constexpr int32_t KoraToolCacheBytes = 30000;

enum Phase { Insert, Scan, Delete, PhaseCount };
const char* const PhaseNames[PhaseCount] = {"insert", "scan in order", "delete"};

struct Workload {
    std::vector<std::string> keys; // insertion order; key i has record number i + 1
    std::vector<int> deleteOrder;  // indexes into keys
};

// Seconds per phase of one run.
struct PhaseTimes {
    double seconds[PhaseCount] = {};
};

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "engine_bench: %s: %s\n", what, detail.c_str());
    std::exit(1);
}

Workload MakeWorkload() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937_64 rng(20240601);
    std::uniform_int_distribution<int> letter(0, int(sizeof alphabet) - 2);
    Workload w;
    std::unordered_set<std::string> seen;
    while (int(w.keys.size()) < KeyCount) {
        std::string k(KeyLength, ' ');
        for (char& c : k) c = alphabet[letter(rng)];
        if (seen.insert(k).second) w.keys.push_back(k);
    }
    w.deleteOrder.resize(KeyCount);
    for (int i = 0; i < KeyCount; ++i) w.deleteOrder[size_t(i)] = i;
    std::shuffle(w.deleteOrder.begin(), w.deleteOrder.end(), rng);
    return w;
}

using Clock = std::chrono::steady_clock;
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A scan must return every key once, in ascending order.
void CheckScan(const char* engine, int count, bool ordered) {
    if (count != KeyCount || !ordered)
        Fail(engine,
             "scan returned " + std::to_string(count) + " keys" + (ordered ? "" : " out of order"));
}

// This engine: one database of one 10-character key without duplicates. cacheBytes is
// the memory the page buffers may take.
PhaseTimes RunKora(const Workload& w, const std::string& dir, int32_t cacheBytes,
                   int16_t& buffers) {
    SetHeapBudget(size_t(cacheBytes) + (1u << 20));
    buffers = DbInitBuffers(int32_t(HeapFree()) - cacheBytes);
    if (!DbOk) Fail("DbInitBuffers", std::to_string(DbError));
    std::string name = dir + "/KORA";
    KeySpec spec{};
    spec.key[0] = {uint8_t(KeyLength), 0};
    DbHandle db = nullptr;
    DbCreate(db, name, MinRecordLength, 1, spec);
    if (!DbOk) Fail("DbCreate", std::to_string(DbError));
    PhaseTimes t;

    Clock::time_point start = Clock::now();
    for (int i = 0; i < KeyCount; ++i) {
        DbAddKey(db, 1, i + 1, w.keys[size_t(i)]);
        if (!DbOk) Fail("DbAddKey", std::to_string(DbError));
    }
    if (!FlushPages(db, false)) Fail("FlushPages", std::to_string(DbError));
    t.seconds[Insert] = SecondsSince(start);

    start = Clock::now();
    int count = 0;
    bool ordered = true;
    std::string key, previous;
    int32_t recNo = 0;
    DbClearKey(db, 1);
    for (;;) {
        DbNextKey(db, 1, recNo, key);
        if (!DbOk) break;
        ordered = ordered && (count == 0 || previous < key);
        previous = key;
        ++count;
    }
    t.seconds[Scan] = SecondsSince(start);
    if (DbError != DbErrEndOfIndex) Fail("DbNextKey", std::to_string(DbError));
    CheckScan("this engine", count, ordered);

    start = Clock::now();
    for (int i : w.deleteOrder) {
        DbDeleteKey(db, 1, i + 1, w.keys[size_t(i)]);
        if (!DbOk) Fail("DbDeleteKey", std::to_string(DbError));
    }
    if (!FlushPages(db, false)) Fail("FlushPages", std::to_string(DbError));
    t.seconds[Delete] = SecondsSince(start);

    DbClose(db);
    if (!DbOk) Fail("DbClose", std::to_string(DbError));
    DbErase(name);
    DbDoneBuffers();
    return t;
}

void SqliteCheck(sqlite3* db, int rc, int want, const char* what) {
    if (rc != want) Fail(what, sqlite3_errmsg(db));
}

void SqliteExec(sqlite3* db, const std::string& sql) {
    SqliteCheck(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK,
                sql.c_str());
}

sqlite3_stmt* SqlitePrepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    SqliteCheck(db, sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK, sql);
    return s;
}

// SQLite: a table keyed by the key itself (WITHOUT ROWID), so that it is one B-tree of
// (key, record number) like this engine's index. cacheUsed: the most bytes its page
// cache held, read at the end of the insert.
PhaseTimes RunSqlite(const Workload& w, const std::string& dir, int32_t cacheBytes,
                     int& cacheUsed) {
    std::string path = dir + "/sqlite.db";
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("sqlite3_open", path);
    ApplySqliteSettings(db, cacheBytes);
    SqliteExec(db, "CREATE TABLE t(k TEXT PRIMARY KEY, r INTEGER NOT NULL) WITHOUT ROWID");
    PhaseTimes t;

    Clock::time_point start = Clock::now();
    SqliteExec(db, "BEGIN");
    sqlite3_stmt* ins = SqlitePrepare(db, "INSERT INTO t(k, r) VALUES(?, ?)");
    for (int i = 0; i < KeyCount; ++i) {
        const std::string& k = w.keys[size_t(i)];
        sqlite3_bind_text(ins, 1, k.data(), int(k.size()), SQLITE_STATIC);
        sqlite3_bind_int(ins, 2, i + 1);
        SqliteCheck(db, sqlite3_step(ins), SQLITE_DONE, "insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    SqliteExec(db, "COMMIT");
    t.seconds[Insert] = SecondsSince(start);
    cacheUsed = std::max(cacheUsed, SqliteCacheBytesUsed(db));

    start = Clock::now();
    sqlite3_stmt* scan = SqlitePrepare(db, "SELECT k, r FROM t ORDER BY k");
    int count = 0;
    bool ordered = true;
    std::string key, previous;
    int rc;
    while ((rc = sqlite3_step(scan)) == SQLITE_ROW) {
        key.assign(reinterpret_cast<const char*>(sqlite3_column_text(scan, 0)),
                   size_t(sqlite3_column_bytes(scan, 0)));
        (void)sqlite3_column_int(scan, 1);
        ordered = ordered && (count == 0 || previous < key);
        previous = key;
        ++count;
    }
    SqliteCheck(db, rc, SQLITE_DONE, "scan");
    sqlite3_finalize(scan);
    t.seconds[Scan] = SecondsSince(start);
    CheckScan("SQLite", count, ordered);

    start = Clock::now();
    SqliteExec(db, "BEGIN");
    sqlite3_stmt* del = SqlitePrepare(db, "DELETE FROM t WHERE k = ?");
    for (int i : w.deleteOrder) {
        const std::string& k = w.keys[size_t(i)];
        sqlite3_bind_text(del, 1, k.data(), int(k.size()), SQLITE_STATIC);
        SqliteCheck(db, sqlite3_step(del), SQLITE_DONE, "delete");
        if (sqlite3_changes(db) != 1) Fail("delete", "key not found: " + k);
        sqlite3_reset(del);
    }
    sqlite3_finalize(del);
    SqliteExec(db, "COMMIT");
    t.seconds[Delete] = SecondsSince(start);

    sqlite3_close(db);
    std::filesystem::remove(path);
    return t;
}

void LmdbCheck(int rc, const char* what) {
    if (rc != MDB_SUCCESS) Fail(what, mdb_strerror(rc));
}

// LMDB: one database of key -> 4-byte record number, one write transaction per
// changing phase and a read transaction for the scan.
PhaseTimes RunLmdb(const Workload& w, const std::string& dir) {
    std::string path = dir + "/lmdb";
    std::filesystem::create_directory(path);
    MDB_env* env = nullptr;
    LmdbCheck(mdb_env_create(&env), "mdb_env_create");
    LmdbCheck(mdb_env_set_mapsize(env, size_t(1) << 30), "mdb_env_set_mapsize");
    LmdbCheck(mdb_env_open(env, path.c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0644), "mdb_env_open");
    MDB_dbi dbi = 0;
    PhaseTimes t;

    Clock::time_point start = Clock::now();
    MDB_txn* txn = nullptr;
    LmdbCheck(mdb_txn_begin(env, nullptr, 0, &txn), "mdb_txn_begin");
    LmdbCheck(mdb_dbi_open(txn, nullptr, 0, &dbi), "mdb_dbi_open");
    for (int i = 0; i < KeyCount; ++i) {
        const std::string& k = w.keys[size_t(i)];
        int32_t recNo = i + 1;
        // LMDB does not write through the key it is given.
        MDB_val key{k.size(), const_cast<char*>(k.data())};
        MDB_val value{sizeof recNo, &recNo};
        LmdbCheck(mdb_put(txn, dbi, &key, &value, MDB_NOOVERWRITE), "mdb_put");
    }
    LmdbCheck(mdb_txn_commit(txn), "mdb_txn_commit");
    t.seconds[Insert] = SecondsSince(start);

    start = Clock::now();
    LmdbCheck(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "mdb_txn_begin");
    MDB_cursor* cursor = nullptr;
    LmdbCheck(mdb_cursor_open(txn, dbi, &cursor), "mdb_cursor_open");
    int count = 0;
    bool ordered = true;
    std::string k, previous;
    MDB_val key, value;
    int rc;
    while ((rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) == MDB_SUCCESS) {
        k.assign(static_cast<const char*>(key.mv_data), key.mv_size);
        int32_t recNo = 0;
        std::memcpy(&recNo, value.mv_data, sizeof recNo);
        ordered = ordered && (count == 0 || previous < k);
        previous = k;
        ++count;
    }
    if (rc != MDB_NOTFOUND) LmdbCheck(rc, "mdb_cursor_get");
    mdb_cursor_close(cursor);
    mdb_txn_abort(txn);
    t.seconds[Scan] = SecondsSince(start);
    CheckScan("LMDB", count, ordered);

    start = Clock::now();
    LmdbCheck(mdb_txn_begin(env, nullptr, 0, &txn), "mdb_txn_begin");
    for (int i : w.deleteOrder) {
        const std::string& kd = w.keys[size_t(i)];
        MDB_val dk{kd.size(), const_cast<char*>(kd.data())};
        LmdbCheck(mdb_del(txn, dbi, &dk, nullptr), "mdb_del");
    }
    LmdbCheck(mdb_txn_commit(txn), "mdb_txn_commit");
    t.seconds[Delete] = SecondsSince(start);

    mdb_env_close(env);
    std::filesystem::remove_all(path);
    return t;
}

// Operations per second of the median run of each phase.
struct Rates {
    double perSecond[PhaseCount] = {};
};

Rates MedianRates(const std::vector<PhaseTimes>& all) {
    Rates r;
    for (int p = 0; p < PhaseCount; ++p) {
        std::vector<double> s;
        for (const PhaseTimes& t : all) s.push_back(t.seconds[p]);
        std::sort(s.begin(), s.end());
        r.perSecond[p] = KeyCount / s[s.size() / 2];
    }
    return r;
}

template <typename Run> Rates Measure(int runs, Run run) {
    std::vector<PhaseTimes> all;
    for (int i = 0; i < runs; ++i) all.push_back(run());
    return MedianRates(all);
}

// Two engines measured in turns (one run of each, then again), so that a slower spell of
// the machine falls on both alike rather than on whichever ran then.
template <typename RunA, typename RunB>
void MeasureInTurns(int runs, RunA runA, RunB runB, Rates& a, Rates& b) {
    std::vector<PhaseTimes> allA, allB;
    for (int i = 0; i < runs; ++i) {
        allA.push_back(runA());
        allB.push_back(runB());
    }
    a = MedianRates(allA);
    b = MedianRates(allB);
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--keys") == 0) {
        KeyCount = std::atoi(argv[2]);
        first = 3;
    }
    int runs = argc > first ? std::atoi(argv[first]) : 3;
    // The cache memories compared: KORATOOL's, then the sizes asked for.
    std::vector<int32_t> caches = {KoraToolCacheBytes};
    for (int i = first + 1; i < argc; ++i) caches.push_back(int32_t(std::atoi(argv[i])) * 1024);
    if (argc <= first + 1)
        for (int32_t kib : {1024, 2048, 4096, 8192, 16384}) caches.push_back(kib * 1024);
    if (runs < 1 || KeyCount < 1 || KeyCount > 10000000 ||
        std::any_of(caches.begin(), caches.end(),
                    [](int32_t c) { return c < KoraToolCacheBytes || c > (64 << 20); })) {
        std::fprintf(stderr, "usage: engine_bench [--keys N (1..10000000)] [runs] "
                             "[cache KiB (30..65536) ...]\n");
        return 2;
    }
    ConfigureSqliteForBench();

    char tmpl[] = "/tmp/kora-engine-bench-XXXXXX";
    if (!mkdtemp(tmpl)) Fail("mkdtemp", tmpl);
    std::string dir = tmpl;
    DbInit();
    Workload w = MakeWorkload();

    // Each engine runs all its phases before the next starts, so none finds another's
    // pages in its cache; this engine and SQLite take turns run by run.
    Rates lmdb = Measure(runs, [&] { return RunLmdb(w, dir); });
    std::printf("This engine against %s and LMDB: %d random distinct %d-character keys "
                "inserted, scanned in order, deleted in random order.\n",
                SqliteBuildText().c_str(), KeyCount, KeyLength);
    std::printf("SQLite settings: %s.\n", SqliteSettingsText());
    std::printf("Operations per second, median of %d runs. Equal cache memory: this engine's "
                "page buffers and SQLite's cache_size; LMDB is memory-mapped, its cache is the "
                "OS page cache (the same figures in every group).\n\n",
                runs);
    std::printf(
        "| Cache memory | Phase | this engine | SQLite | LMDB | ours/SQLite | ours/LMDB |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
    std::vector<int> sqliteHeld;
    for (int32_t cacheBytes : caches) {
        int16_t buffers = 0;
        int held = 0;
        Rates ours, sqlite;
        MeasureInTurns(
            runs, [&] { return RunKora(w, dir, cacheBytes, buffers); },
            [&] { return RunSqlite(w, dir, cacheBytes, held); }, ours, sqlite);
        sqliteHeld.push_back(held);
        char label[96];
        if (cacheBytes == KoraToolCacheBytes)
            std::snprintf(label, sizeof label, "%d bytes: KORATOOL's %d buffers", cacheBytes,
                          buffers);
        else
            std::snprintf(label, sizeof label, "%d KiB: %d buffers", cacheBytes / 1024, buffers);
        for (int p = 0; p < PhaseCount; ++p) {
            double o = ours.perSecond[p], q = sqlite.perSecond[p], l = lmdb.perSecond[p];
            std::printf("| %s | %s | %.0f | %.0f | %.0f | %.2f | %.2f |\n", p == 0 ? label : "",
                        PhaseNames[p], o, q, l, o / q, o / l);
        }
        std::fflush(stdout);
    }
    // What SQLite's cache really held: it keeps a minimum number of pages, so below that
    // it has more memory than this engine.
    std::printf("\nSQLite's page cache at the end of the insert, for each cache memory:");
    for (size_t i = 0; i < caches.size(); ++i)
        std::printf("%s %d KiB asked, %d bytes held", i ? ";" : "", caches[i] / 1024,
                    sqliteHeld[i]);
    std::printf(".\n");
    std::filesystem::remove_all(dir);
    return 0;
}
