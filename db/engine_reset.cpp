// The engine's state put back as a process starts, for tests between cases (db.h).
#include "db/db.h"
#include "db/db_init.h"
#include "db/rebuild.h"

void ResetEngine() {
    ResetDbEngine();
    ResetRebuildState();
}
