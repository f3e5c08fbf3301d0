// A consistency check of an open database, for tests and for diagnosing a file: walks
// every B-tree and every free chain and describes the first thing that is not as the
// engine keeps it. Pages are read through the page cache, so pages not yet written back
// are seen as they are; free chains are walked with a step limit.
#pragma once
#include "db/data_file.h"

#include <string>

// Empty when consistent, else a description of the first problem found. Checks the data
// file's free chain and every index.
std::string DbCheckConsistency(DbHandle db);
// The data file alone: the free chain holds exactly free-count distinct records of
// 1..H and ends with -1; the file holds all H records.
std::string DbCheckDataFile(DbHandle db);
// One index: entries in order within and between pages, 31..62 entries per page (1..62
// in the root), all leaves at one depth of at most 8, the entry count, the free chain,
// and every allocated page either in the tree or on the free chain, never both.
std::string DbCheckIndex(DbHandle db, int keyNo);
