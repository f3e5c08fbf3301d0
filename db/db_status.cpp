// The engine's status variables.
#include "db/status_report.h"

#include "db/db.h"

#include <cstdio>

bool DbOk = true;
int16_t DbError = 0;
int16_t DbDosError = 0;
char DbDosFunc = 0;
bool DbDriveNotReady = false;

namespace {
// "file.cpp:line rule" of the last FailRebuildAt; longer texts are cut.
char damageSource[96] = "";
} // namespace

void ResetStatus() {
    DbOk = true;
    DbError = 0;
    DbDriveNotReady = false;
}

void FailWith(int16_t code) {
    DbOk = false;
    DbError = code;
}

void FailRebuildAt(const char* file, int line, const char* rule) {
    const char* name = file;
    for (const char* c = file; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    std::snprintf(damageSource, sizeof damageSource, "%s:%d %s", name, line, rule);
    FailWith(DbErrRebuild);
}

const char* DbDamageSource() {
    return damageSource;
}

void ResetDbStatus() {
    ResetStatus();
    DbDosError = 0;
    DbDosFunc = 0;
    damageSource[0] = '\0';
}
