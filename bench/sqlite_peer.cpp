// Built twice (bench/CMakeLists.txt): SQLITE_PEER names the build's accessor, and the
// sqlite3.h found is the one of that build. In the stock build every sqlite3_ name here is
// renamed by the header the build includes first, so that the two builds' code calls
// each its own SQLite; everything but the accessor has internal linkage for the same
// reason.
#include "bench/sqlite_peer.h"

#include "bench/harness.h"
#include "bench/sqlite_settings.h"

#include <sqlite3.h>

#include <filesystem>

#ifndef SQLITE_PEER
#error "SQLITE_PEER names the accessor of this build"
#endif

namespace {

std::string Label() {
    return std::string("SQLite ") + sqlite3_libversion();
}

// The caller names the result it expects, because a successful sqlite3_step returns SQLITE_DONE or
// SQLITE_ROW, not SQLITE_OK.
void Check(sqlite3* db, int rc, int want, const char* what) {
    if (rc != want) BenchFail(Label() + ": " + what, sqlite3_errmsg(db));
}

void Exec(sqlite3* db, const std::string& sql) {
    Check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK, sql.c_str());
}

// The caller must finalize the statement: sqlite3_close refuses to close a connection that still
// has one, and CloseAndRemove would then end the benchmark.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    Check(db, sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK, sql);
    return s;
}

// A new database at path (any old one removed) at the benchmarks' settings.
sqlite3* OpenNew(const std::string& path, int32_t cacheBytes) {
    // A path that doesn't exist is no error here.
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) BenchFail(Label() + ": open", path);
    Exec(db, SqlitePragmas(cacheBytes));
    return db;
}

void CloseAndRemove(sqlite3* db, const std::string& path) {
    Check(db, sqlite3_close(db), SQLITE_OK, "close");
    std::filesystem::remove(path);
}

// Runs the three phases on one database, each timed on its own. Preparing and finalizing the
// statement is part of every phase's time, and so are BEGIN and COMMIT for insert and delete;
// creating the table is not.
KeyPhaseTimes RunKeys(const KeyWorkload& w, const std::string& dir, int32_t cacheBytes,
                      int& cacheHeld) {
    std::string path = dir + "/sqlite.db";
    sqlite3* db = OpenNew(path, cacheBytes);
    // WITHOUT ROWID keeps the rows in the primary key's own tree, so that each insert or delete
    // changes one tree rather than a table and a separate index.
    Exec(db, "CREATE TABLE t(k TEXT PRIMARY KEY, r INTEGER NOT NULL) WITHOUT ROWID");
    KeyPhaseTimes t;

    BenchClock::time_point start = BenchClock::now();
    Exec(db, "BEGIN");
    sqlite3_stmt* ins = Prepare(db, "INSERT INTO t(k, r) VALUES(?, ?)");
    for (size_t i = 0; i < w.keys.size(); ++i) {
        const std::string& k = w.keys[i];
        // SQLITE_STATIC makes SQLite use the string in place without a copy; the workload's keys
        // outlive the statement.
        sqlite3_bind_text(ins, 1, k.data(), int(k.size()), SQLITE_STATIC);
        sqlite3_bind_int(ins, 2, int(i) + 1);
        Check(db, sqlite3_step(ins), SQLITE_DONE, "insert");
        // A statement must be reset before new values can be bound to it.
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec(db, "COMMIT");
    t.seconds[InsertPhase] = SecondsSince(start);
    int highest = 0;
    // Asked after the clock has been read and while the connection is open, so cacheHeld gets the
    // bytes its page cache holds after the inserts, at no cost to a phase.
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &cacheHeld, &highest, 0);

    start = BenchClock::now();
    sqlite3_stmt* scan = Prepare(db, "SELECT k, r FROM t ORDER BY k");
    ScanCheck seen;
    int rc;
    while ((rc = sqlite3_step(scan)) == SQLITE_ROW) {
        // The text pointer is good only until the next step, so See keeps its own copy of the key.
        seen.See(reinterpret_cast<const char*>(sqlite3_column_text(scan, 0)),
                 size_t(sqlite3_column_bytes(scan, 0)));
        (void)sqlite3_column_int(scan, 1);
    }
    // The loop ends on any result but a row; this tells the end of the table from an error.
    Check(db, rc, SQLITE_DONE, "scan");
    sqlite3_finalize(scan);
    t.seconds[ScanPhase] = SecondsSince(start);
    CheckScan(Label().c_str(), w, seen);

    start = BenchClock::now();
    Exec(db, "BEGIN");
    sqlite3_stmt* del = Prepare(db, "DELETE FROM t WHERE k = ?");
    for (const std::string& k : w.deleteKeys) {
        sqlite3_bind_text(del, 1, k.data(), int(k.size()), SQLITE_STATIC);
        Check(db, sqlite3_step(del), SQLITE_DONE, "delete");
        // A DELETE that matches nothing also ends with SQLITE_DONE, so only the count of changed
        // rows shows a missing key.
        if (sqlite3_changes(db) != 1) BenchFail(Label() + ": delete", "key not found: " + k);
        sqlite3_reset(del);
    }
    sqlite3_finalize(del);
    Exec(db, "COMMIT");
    t.seconds[DeletePhase] = SecondsSince(start);

    CloseAndRemove(db, path);
    return t;
}

// Fills a source table first, outside the measured time, then times the copy and both indexes as
// one transaction.
double RunRebuild(const std::vector<ServfeeRow>& rows, const std::string& dir, int32_t cacheBytes) {
    std::string path = dir + "/sqlite.db";
    sqlite3* db = OpenNew(path, cacheBytes);
    Exec(db, "CREATE TABLE servfee(key1 TEXT, code TEXT, record BLOB)");
    Exec(db, "BEGIN");
    sqlite3_stmt* ins = Prepare(db, "INSERT INTO servfee VALUES(?, ?, ?)");
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string record = ServfeeRecordOf(rows[i], int(i));
        sqlite3_bind_text(ins, 1, rows[i].key1.data(), int(rows[i].key1.size()), SQLITE_STATIC);
        sqlite3_bind_text(ins, 2, rows[i].code.data(), int(rows[i].code.size()), SQLITE_STATIC);
        // SQLITE_TRANSIENT makes SQLite copy the record, since the string is gone at the end of
        // each pass while the binding lasts until the next one.
        sqlite3_bind_blob(ins, 3, record.data(), int(record.size()), SQLITE_TRANSIENT);
        Check(db, sqlite3_step(ins), SQLITE_DONE, "insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec(db, "COMMIT");

    BenchClock::time_point start = BenchClock::now();
    Exec(db, "BEGIN");
    Exec(db, "CREATE TABLE rebuilt(key1 TEXT, code TEXT, record BLOB)");
    Exec(db, "INSERT INTO rebuilt SELECT key1, code, record FROM servfee");
    // The indexes come after the rows, so SQLite builds each by sorting all its keys instead of
    // adding them row by row. A duplicate key would fail the statement and end the benchmark.
    Exec(db, "CREATE UNIQUE INDEX rebuilt_key1 ON rebuilt(key1)");
    Exec(db, "CREATE UNIQUE INDEX rebuilt_code ON rebuilt(code)");
    Exec(db, "COMMIT");
    double seconds = SecondsSince(start);

    // The row count is checked after the clock has stopped.
    sqlite3_stmt* count = Prepare(db, "SELECT count(*) FROM rebuilt");
    Check(db, sqlite3_step(count), SQLITE_ROW, "count");
    if (sqlite3_column_int64(count, 0) != int64_t(rows.size()))
        BenchFail(Label() + ": copy", "rows missing");
    sqlite3_finalize(count);
    CloseAndRemove(db, path);
    return seconds;
}

SqlitePeer MakePeer() {
    // The threading mode can be set only before the library is initialized, so this must come
    // before any other use of this build's SQLite. Single-thread mode leaves out its mutexes, so
    // one thread at a time may use it.
    if (sqlite3_config(SQLITE_CONFIG_SINGLETHREAD) != SQLITE_OK ||
        sqlite3_initialize() != SQLITE_OK)
        BenchFail(Label(), "cannot be set single-thread");
    return {Label(), SQLITE_PEER_BUILD, RunKeys, RunRebuild};
}

} // namespace

const SqlitePeer& SQLITE_PEER() {
    // Made on the first call and kept, so the configuration runs once; a second sqlite3_config
    // after initialization would be refused.
    static const SqlitePeer peer = MakePeer();
    return peer;
}
