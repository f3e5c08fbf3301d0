// Creating, opening, closing and erasing a database as a whole. A database name is a
// file name without extension, optionally with drive and directory; "data;index" names
// the two files apart. Its files: data name with DAT, index name with IX, data name with
// DIA (a journal).
#pragma once
#include "db/data_file.h"

#include <string_view>

// Creates the files (replacing files of the same names) and leaves the database open in
// db. With keyCount 0 there is no index file, and a stale one is erased. On failure db
// is null and no file made here is left behind.
void DbCreate(DbHandle& db, std::string_view name, int32_t recordLength, int16_t keyCount,
              const KeySpec& keySpec);
// Opens an existing database and replays a journal found beside it. DbErrNotFound: the
// data file does not exist (create it); DbErrRebuild: not closed properly, index missing
// or damaged (rebuild it). db is set only on success.
void DbOpen(DbHandle& db, std::string_view name);
// Writes back pages and headers, clears the in-update flag when all went well, closes
// the files and frees the block; db becomes null. A failing step gives DbErrClose, the
// database being closed all the same; a drive that is not ready leaves it open.
void DbClose(DbHandle& db);
// Deletes the data, index and journal files of a database that is not open.
void DbErase(std::string_view name);
