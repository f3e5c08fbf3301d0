// SQLite as the benchmarks' peer, in two builds linked into the same programs: its stock
// amalgamation compiled here (StockSqlite: -O2, default options, linked statically, every
// name renamed so that it meets nothing of the other) and the system's shared library
// (SystemSqlite). One source, sqlite_peer.cpp, built once against each; both run at the
// settings of sqlite_settings.h.
#pragma once
#include "bench/key_workload.h"
#include "bench/servfee_rows.h"

#include <cstdint>
#include <string>
#include <vector>

struct SqlitePeer {
    std::string name;  // "SQLite 3.54.1": sqlite3_libversion() of the build
    std::string build; // how the build was made
    // engine_bench's work, on a table keyed by the key itself (WITHOUT ROWID, so one
    // B-tree of key and record number as this engine's index is), each phase one
    // transaction, in a page cache of cacheBytes. cacheHeld: the bytes the page cache held
    // at the end of the insert (SQLite keeps a minimum number of pages whatever the size
    // asked).
    KeyPhaseTimes (*runKeys)(const KeyWorkload& w, const std::string& dir, int32_t cacheBytes,
                             int& cacheHeld);
    // rebuild_bench's work: from a table of the rows (made first, not timed), the seconds of
    // one transaction that copies them into a new table and creates its two unique indexes
    // (the upper-cased description, the code), in a page cache of cacheBytes.
    double (*runRebuild)(const std::vector<ServfeeRow>& rows, const std::string& dir,
                         int32_t cacheBytes);
};

// Each build, set single-thread (no mutexes) on the first call, before any connection.
const SqlitePeer& StockSqlite();
const SqlitePeer& SystemSqlite();
