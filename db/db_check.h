// A consistency check of an open database, for tests and for diagnosing a file: walks
// every B-tree and every free chain, holds every index against the live records, and
// describes the first thing that is not as the engine and its callers keep it. Pages are
// read through the page cache, so pages not yet written back are seen as they are;
// records are read from the data file; free chains are walked with a step limit. Nothing
// is changed, apart from the cache writing back a page it reuses.
#pragma once
#include "db/data_file.h"
#include "db/db.h"

#include <cstdint>
#include <string>

// What the caller knows of the records' keys. A live record is one of 1..H whose first 4
// bytes are 0 and which is not on the free chain.
struct CheckOptions {
    // The key of index keyNo for a record of the file (R bytes), as the rebuild takes it.
    // When set, every entry's key must equal its record's key cut to 30 characters.
    KeyFunc keyFunc = nullptr;
    // The indexes were built with empty keys left out (a rebuild with RebuildEmptyKeys
    // false): a record whose key is empty may be absent. Needs keyFunc to tell which keys
    // are empty; without it every live record must be present.
    bool emptyKeysSkipped = false;
    // An index that a rebuild left unbuilt (RebuildSkipKey), 0 for none: live records may
    // be absent from it. Its entries are checked like any other's.
    int16_t skippedKey = 0;
};

// Empty when consistent, else a description of the first problem found: the data file,
// then index by index its structure and its entries against the live records. Every live
// record must be in every index exactly once, every entry must point to a live record,
// and with a key function its key must be the record's key.
std::string DbCheckConsistency(DbHandle db, const CheckOptions& options);
// The data file and the structure of every index, with no look at what the entries
// point to: for tests of the B-tree whose entries stand for no records.
std::string DbCheckStructure(DbHandle db);
// The data file alone: the free chain holds exactly free-count distinct records of
// 1..H and ends with -1; the file holds all H records.
std::string DbCheckDataFile(DbHandle db);
// One index's structure: entries in order within and between pages, 31..62 entries per
// page (1..62 in the root), all leaves at one depth of at most 8, the entry count, the
// free chain, and every allocated page either in the tree or on the free chain, never
// both.
std::string DbCheckIndex(DbHandle db, int keyNo);
