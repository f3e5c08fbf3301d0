// The engine's status variables.
#include "db/status_report.h"

#include "db/db.h"

#include <cstdio>

StatusVariables StatusNow;
const bool& DbOk = StatusNow.ok;
const int16_t& DbError = StatusNow.error;
const int16_t& DbDosError = StatusNow.dosError;
const char& DbDosFunc = StatusNow.dosFunc;
bool DbDriveNotReady = false;

namespace {
// "file.cpp:line rule" of the last FailRebuildAt; longer texts are cut.
char damageSource[96] = "";
} // namespace

void FailWith(int16_t code) {
    StatusNow.ok = false;
    StatusNow.error = code;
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
    StatusNow.dosError = 0;
    StatusNow.dosFunc = 0;
    damageSource[0] = '\0';
}
