#include "db/engine_reset.h"

#include "db/db_init.h"
#include "db/rebuild.h"

void ResetEngine() {
    ResetDbEngine();
    ResetRebuildState();
}
