// The engine's status variables.
#include "db/status_report.h"

bool DbOk = true;
int16_t DbError = 0;
int16_t DbDosError = 0;
char DbDosFunc = 0;
bool DbDriveNotReady = false;

void ResetStatus() {
    DbOk = true;
    DbError = 0;
    DbDriveNotReady = false;
}

void FailWith(int16_t code) {
    DbOk = false;
    DbError = code;
}

void ResetDbStatus() {
    ResetStatus();
    DbDosError = 0;
    DbDosFunc = 0;
}
