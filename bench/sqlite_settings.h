// SQLite as the benchmarks' peer, at its fastest settings for the work they measure and
// the durability this engine gives it (none within a phase, no sync): no rollback
// journal, no syncs, the file locked once for the connection, freed pages not zeroed,
// no mutexes, and reads through a memory map of its file as this engine's index files
// are read. One home for these settings, so that every benchmark compares against the
// same peer.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The settings as the benchmarks print them.
inline const char* SqliteSettingsText() {
    return "journal_mode=OFF, synchronous=OFF, locking_mode=EXCLUSIVE, secure_delete=OFF, "
           "mmap_size=1 GiB, SQLITE_CONFIG_SINGLETHREAD";
}

// The build: Debian's shared library, as installed by the bench packages.
inline std::string SqliteBuildText() {
    return std::string("SQLite ") + sqlite3_libversion() + " (the system's libsqlite3, " +
           (sqlite3_threadsafe() ? "built thread-safe" : "built single-thread") + ")";
}

// Before the first connection: no mutexes at all. Fails the benchmark if SQLite was
// already initialised, since the comparison would then not be the one printed.
inline void ConfigureSqliteForBench() {
    if (sqlite3_config(SQLITE_CONFIG_SINGLETHREAD) != SQLITE_OK ||
        sqlite3_initialize() != SQLITE_OK) {
        std::fprintf(stderr, "bench: SQLite cannot be set single-thread\n");
        std::exit(1);
    }
}

// The pragmas of a new connection, with a page cache of cacheBytes (at least 1 KiB).
inline void ApplySqliteSettings(sqlite3* db, int32_t cacheBytes) {
    const std::string pragmas =
        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE; "
        "PRAGMA secure_delete=OFF; PRAGMA mmap_size=1073741824; PRAGMA cache_size=-" +
        std::to_string(cacheBytes / 1024 > 1 ? cacheBytes / 1024 : 1);
    char* error = nullptr;
    if (sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "bench: SQLite settings: %s\n", error ? error : "?");
        std::exit(1);
    }
}

// Bytes SQLite's page cache holds for the connection now: what a cache_size really buys
// (SQLite keeps a minimum number of pages whatever the size asked).
inline int SqliteCacheBytesUsed(sqlite3* db) {
    int current = 0, highest = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
    return current;
}
