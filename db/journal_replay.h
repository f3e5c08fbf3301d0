// The journal of a database: a file (data name with DIA) left by a program that records
// headers and index pages before it changes them. DbOpen replays it.
#pragma once
#include "db/data_file.h"

// Called by DbOpen with the database open and db->journalFile named but not open. No
// journal on disk: status reset and success. A journal: it is replayed, closed and
// erased; on failure it is closed and stays on disk, DbError saying why (DbErrJournal
// when it cannot be replayed), and DbOpen closes the database.
void ReplayJournal(DbHandle db);
