// How the engine's operations report: every public operation starts with a status reset
// and records its first failure. Inside the engine only.
#pragma once
#include "db/db_status.h"

// Set by the engine's critical-error handler when a drive is not ready during a DOS
// call; the DOS check after the call turns it into DbErrDriveNotReady.
extern bool DbDriveNotReady;

// The writable status behind DbOk, DbError, DbDosError and DbDosFunc.
struct StatusVariables {
    bool ok = true;
    int16_t error = 0;
    int16_t dosError = 0;
    char dosFunc = 0;
};
extern StatusVariables StatusNow;

// The status reset: DbOk true, DbError 0, drive-not-ready flag cleared. Inline: every
// public operation starts with it, DbNextKey's step among them.
inline void ResetStatus() {
    StatusNow.ok = true;
    StatusNow.error = 0;
    DbDriveNotReady = false;
}
// Records a failure: DbOk false, DbError code.
void FailWith(int16_t code);
// Records DbErrRebuild for a structure found damaged (or a file not closed properly),
// with the check that found it for DbDamageSource: the source file (its name without
// folders is kept), the line and a few words naming the rule found broken. FAIL_REBUILD
// takes the file and line of the check itself. A database found damaged while open is
// also marked: FAIL_DAMAGED (data_file.h).
void FailRebuildAt(const char* file, int line, const char* rule);
#define FAIL_REBUILD(rule) FailRebuildAt(__FILE__, __LINE__, rule)

// Test support: the status reset, DbDosError/DbDosFunc back to 0 and DbDamageSource empty.
void ResetDbStatus();
