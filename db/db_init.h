// The engine's start-up and exit: the critical-error handler, the exit procedure that
// closes every database still open, and DbCloseAll.
#pragma once
#include "db/db.h"

// Test support: forgets every open database (closing its files, writing nothing), frees
// the page buffers, puts back the critical-error handler found by DbInit and resets the
// status variables.
void ResetDbEngine();
