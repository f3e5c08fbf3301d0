// The fault hook of the DOS file services: one armed fault at a time, counted in calls.
#include "platform/fault.h"

#include "platform/dos_error.h"
#include "platform/runtime.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

enum FaultKind { FaultNone, FaultFail, FaultStop, FaultTerm, FaultPower };

// The armed fault: it fires once, at call number faultAt counted from the last Set/Clear.
FaultKind faultKind = FaultNone;
uint32_t faultAt = 0;
int faultError = 0;
uint32_t callCount = 0;
bool faultFired = false;

void Arm(FaultKind kind, uint32_t nth, int dosError) {
    faultKind = nth ? kind : FaultNone;
    faultAt = nth;
    faultError = dosError;
    callCount = 0;
    faultFired = false;
    DisarmPowerLoss();
}

// A decimal number that fills the whole text, or false.
bool ParseNumber(const std::string& text, unsigned long& value) {
    if (text.empty() || text.size() > 9) return false;
    for (char ch : text)
        if (ch < '0' || ch > '9') return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return true;
}

// The power forms after "power:N": none, ":keep:NAME", ":newhead" or ":oldhead".
bool ParsePowerForm(const std::string& rest, PowerLossForm& form, std::string& kept) {
    form = PowerLossForm::SyncedOnly;
    if (rest.empty()) return true;
    if (rest == ":newhead")
        form = PowerLossForm::NewFirstPage;
    else if (rest == ":oldhead")
        form = PowerLossForm::OldFirstPage;
    else if (rest.rfind(":keep:", 0) == 0 && rest.size() > 6) {
        form = PowerLossForm::OneFileKept;
        kept = rest.substr(6);
    } else
        return false;
    return true;
}

} // namespace

void SetFileFault(uint32_t nth, int dosError) {
    Arm(FaultFail, nth, dosError);
}
void SetFileStop(uint32_t nth) {
    Arm(FaultStop, nth, 0);
}
void SetFileTerm(uint32_t nth) {
    Arm(FaultTerm, nth, 0);
}
void SetFilePowerLoss(uint32_t nth, PowerLossForm form, std::string_view keptName) {
    Arm(FaultPower, nth, 0);
    if (nth) ArmPowerLoss(form, keptName);
}
void ClearFileFault() {
    Arm(FaultNone, 0, 0);
}
uint32_t FileCallCount() {
    return callCount;
}
bool FileFaultFired() {
    return faultFired;
}

void LoadFaultFromEnvironment() {
    if (const char* value = std::getenv("KORA_TEST_FAULT")) ArmFaultFromText(value);
}

bool ArmFaultFromText(std::string_view spelled) {
    std::string text(spelled);
    unsigned long nth = 0, err = 0;
    if (text.rfind("stop:", 0) == 0) {
        if (!ParseNumber(text.substr(5), nth)) return false;
        SetFileStop(uint32_t(nth));
    } else if (text.rfind("term:", 0) == 0) {
        if (!ParseNumber(text.substr(5), nth)) return false;
        SetFileTerm(uint32_t(nth));
    } else if (text.rfind("power:", 0) == 0) {
        std::string rest = text.substr(6);
        size_t colon = rest.find(':');
        std::string number = rest.substr(0, colon), kept;
        PowerLossForm form;
        if (!ParseNumber(number, nth) ||
            !ParsePowerForm(colon == std::string::npos ? "" : rest.substr(colon), form, kept))
            return false;
        SetFilePowerLoss(uint32_t(nth), form, kept);
    } else if (text.rfind("fail:", 0) == 0) {
        std::string rest = text.substr(5);
        size_t colon = rest.find(':');
        if (colon == std::string::npos || !ParseNumber(rest.substr(0, colon), nth) ||
            !ParseNumber(rest.substr(colon + 1), err) || err == 0 || err > 0xFFFF)
            return false;
        SetFileFault(uint32_t(nth), int(err));
    } else {
        return false;
    }
    return true;
}

int CountFileCall() {
    ++callCount;
    if (faultKind == FaultNone || faultFired || callCount != faultAt) return 0;
    faultFired = true;
    // A stop is a crash: no exit procedure runs, nothing is flushed.
    if (faultKind == FaultStop) _exit(FaultStopExitCode);
    if (faultKind == FaultPower) CutPower();
    // An unblocked signal sent to the process itself is delivered before kill returns, so
    // the handler ends the process before the call is made. Blocked (inside a handler of
    // another terminating signal) or ignored, it lets the call go on.
    if (faultKind == FaultTerm) {
        kill(getpid(), SIGTERM);
        return 0;
    }
    // A drive that is not ready goes through the critical-error path as a real one does.
    if (faultError == DosDriveNotReady || faultError == DosDriveNotReadyDos) RaiseDriveNotReady();
    return faultError;
}
