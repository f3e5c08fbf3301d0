// The record database engine: keyed databases of a data file of fixed-length records
// (.DAT) and an index file with one B-tree per key (.IX). Callers test DbOk after every
// call and read DbError for particular cases; the engine never shows anything.
#pragma once
#include "db/data_file.h"    // DbHandle, KeySpec, records
#include "db/db_init.h"      // DbInit, DbCloseAll
#include "db/db_lifecycle.h" // DbCreate, DbOpen, DbClose, DbErase
#include "db/db_names.h"
#include "db/db_status.h" // DbOk, DbError, DbDosError, DbDosFunc, the codes
#include "db/dos_file_ops.h"
#include "db/index_file.h" // DbAddKey, DbDeleteKey, DbClearKey, DbNextKey
#include "db/page_cache.h" // DbInitBuffers, DbDoneBuffers
