// How the engine's operations report: every public operation starts with a status reset
// and records its first failure. Inside the engine only.
#pragma once
#include "db/db_status.h"

// Set by the engine's critical-error handler when a drive is not ready during a DOS
// call; the DOS check after the call turns it into DbErrDriveNotReady.
extern bool DbDriveNotReady;

// The status reset: DbOk true, DbError 0, drive-not-ready flag cleared.
void ResetStatus();
// Records a failure: DbOk false, DbError code.
void FailWith(int16_t code);

// Test support: the status reset, and DbDosError/DbDosFunc back to 0.
void ResetDbStatus();
