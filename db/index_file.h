// The key operations on a database's B-trees: one tree per key in the index file, each
// mapping key strings (up to the key's length, at most 30 characters) to record numbers.
// Callers keep keys and records in step themselves.
#pragma once
#include "db/data_file.h"

#include <string>
#include <string_view>

// Inserts (key, recNo); the key is first cut to 30 characters. An equal entry already
// there (the same key, or with duplicates allowed the same key and record number) gives
// DbOk false with DbErrDuplicate and changes nothing.
void DbAddKey(DbHandle db, int16_t keyNo, int32_t recNo, std::string_view key);
// Removes the entry equal to (key, recNo); without duplicates the key alone decides.
// None: DbOk false with DbErrNoEntry.
void DbDeleteKey(DbHandle db, int16_t keyNo, int32_t recNo, std::string_view key);
// Sets the key's position before its first entry.
void DbClearKey(DbHandle db, int16_t keyNo);
// The entry after the key's position, in key order. After the last: DbOk false with
// DbErrEndOfIndex and the position is before the first entry again. After a DbAddKey or
// DbDeleteKey on this key: DbErrPositionLost until DbClearKey.
void DbNextKey(DbHandle db, int16_t keyNo, int32_t& recNo, std::string& key);
