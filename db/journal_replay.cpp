// Journal replay on open.
#include "db/journal_replay.h"

#include "db/db_status.h"
#include "db/dos_file_ops.h"

void ReplayJournal(DbHandle db) {
    if (!FileOpen(db->journalFile)) {
        if (DbError == DbErrNotFound) ResetStatus();
        return;
    }
    // Replaying the records is still to come. Until it is, a journal found on disk is
    // refused as one that cannot be replayed and is kept, so that no database is opened
    // over a change its journal would have undone.
    CloseQuietly(db->journalFile);
    FailWith(DbErrJournal);
}
