// The engine's start-up and exit: the critical-error handler, the exit procedure that
// closes every database still open, and DbCloseAll.
#pragma once

// Run once at program start, before any other engine call: installs the handler that
// turns "drive not ready" into DbErrDriveNotReady without asking the user, empties the
// open-database list and chains the exit procedure.
void DbInit();
// Closes every open database; the first failing close's code is reported.
void DbCloseAll();

// Test support: forgets every open database (closing its files, writing nothing), frees
// the page buffers, puts back the critical-error handler found by DbInit and resets the
// status variables.
void ResetDbEngine();
