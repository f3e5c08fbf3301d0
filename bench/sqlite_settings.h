// SQLite as the benchmarks' peer, at its fastest settings for the work they measure and
// the durability this engine gives it (none within a phase, no sync): no rollback
// journal, no syncs, the file locked once for the connection, freed pages not zeroed,
// no mutexes, and reads through a memory map of its file as this engine's index files
// are read. One home for these settings, so that every benchmark and both builds of
// SQLite (sqlite_peer.h) run at the same ones.
#pragma once
#include <cstdint>
#include <string>

// The settings as the benchmarks print them.
inline const char* SqliteSettingsText() {
    return "journal_mode=OFF, synchronous=OFF, locking_mode=EXCLUSIVE, secure_delete=OFF, "
           "mmap_size=1 GiB, SQLITE_CONFIG_SINGLETHREAD";
}

// The pragmas of a new connection, with a page cache of cacheBytes (at least 1 KiB).
inline std::string SqlitePragmas(int32_t cacheBytes) {
    return "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE; "
           "PRAGMA secure_delete=OFF; PRAGMA mmap_size=1073741824; PRAGMA cache_size=-" +
           std::to_string(cacheBytes / 1024 > 1 ? cacheBytes / 1024 : 1);
}
