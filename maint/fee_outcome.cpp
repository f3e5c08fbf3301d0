// What a step of the fee update did: learnt where it failed, recorded in the update's
// state, painted, or the program ended with its run-time error; and each step concluded
// so.
#include "config/config_file.h"
#include "db/db.h"
#include "maint/fee_update.h"
#include "platform/dos_error.h"
#include "platform/runtime.h"
#include "screen/screen_output.h"
#include "screen/tool_keys.h"
#include "screen/windows.h"

#include <string>

namespace {

bool IsScheduleStep(FeeStep step) {
    return step == FeeStep::ScheduleUnreadable || step == FeeStep::ScheduleNotCopied ||
           step == FeeStep::ScheduleCut || step == FeeStep::ScheduleTooLarge;
}

void RecordFailure(const FeeFailure& f) {
    FeeUpdate.FailedStep = f.step;
    FeeUpdate.FailedCode = f.code;
    FeeUpdate.FailedFile = f.file;
    FeeUpdate.FailedWhy = f.why;
    FeeUpdate.FailedSetAsideThere = f.setAsideThere;
    FeeUpdate.FailedDosError = f.dosError;
}

// The notes about what this run found, above the fee update's window: screen rows 6 to
// 8, clear of the window (rows 9 to 17) and of the failure lines (19 to 21).
void WriteNote(int row, const std::string& text) {
    FillArea(uint8_t(row), 7, 1, 70, 0, ' ');
    WriteAt(uint8_t(row), 7, 7, text.substr(0, 70));
}

// A schedule that was not read or copied whole: SERVFEE was not touched.
void ShowScheduleFailure(const FeeFailure& o) {
    ClearToLineEnd(7, 1, CurrentWindow.TextAttr);
    WindowWrite(7, 4, "Nothing was revised.");
    const std::string error = " (DOS error " + std::to_string(o.code) + ").";
    std::string what, next = "Check the diskette, then run Fees again.";
    if (o.step == FeeStep::ScheduleUnreadable) {
        what = o.file + " cannot be read" + (o.why.empty() ? error : ": " + o.why + ".");
    } else if (o.step == FeeStep::ScheduleCut) {
        what = o.file + " is cut short: its last line is not whole.";
    } else if (o.step == FeeStep::ScheduleTooLarge) {
        what = o.file + " is too large: its lines do not fit in memory.";
    } else if (o.code == 0 || o.code == DosDiskFull) { // a short write has no DOS error
        what = "The disk is full: the fee schedule was not copied.";
        next = "Free disk space, then run Fees again.";
    } else {
        what = o.file + " cannot be written" + error;
        next = "Mend the fault (disk space, access), then run Fees again.";
    }
    FillArea(20, 7, 2, 70, 0, ' ');
    WriteAt(20, 7, 7, what.substr(0, 70));
    WriteAt(21, 7, 7, next);
}

void ShowFailure(const FeeFailure& o) {
    const FeeStep step = o.step;
    const int16_t code = o.code;
    if (IsScheduleStep(step)) {
        ShowScheduleFailure(o);
        return;
    }
    const std::string number = std::to_string(code);
    std::string what;
    switch (step) {
    case FeeStep::Open: what = "Opening SERVFEE failed: error " + number + "."; break;
    case FeeStep::Repair: what = "Repairing failed: error " + number + "."; break;
    case FeeStep::Revision: what = "Revising failed: error " + number + "."; break;
    case FeeStep::Rebuild: what = "Rebuilding failed: error " + number + "."; break;
    case FeeStep::None:
    case FeeStep::ScheduleUnreadable:
    case FeeStep::ScheduleNotCopied:
    case FeeStep::ScheduleCut:
    case FeeStep::ScheduleTooLarge: return;
    }
    ClearToLineEnd(7, 1, CurrentWindow.TextAttr);
    WindowWrite(7, 4, what);

    std::string where, next;
    if (o.setAsideThere) {
        where = "The records are kept in SERVFEE.SAV.";
        next = "Free disk space or mend the fault, then run Fees again.";
    } else if (step == FeeStep::Repair && RebuildMends(code)) {
        where = "SERVFEE.DAT is damaged (error " + number + "): its records cannot be recovered.";
        next = "Restore Service and Fees from the Back-Up diskette.";
    } else if (step == FeeStep::Revision && IsWalkDamage(code)) {
        where = "SERVFEE.DAT is damaged (error " + number + "): the next Fees rebuilds it.";
        next = "Not every fee was revised: run Fees again.";
    } else if (step == FeeStep::Revision) {
        where = "Not every fee was revised.";
        next = "Free disk space or mend the fault, then run Fees again.";
    } else {
        where = "The records are kept in SERVFEE.DAT.";
        next = "Mend the fault (disk space, access), then run Fees again.";
    }
    // A refused permission is mended by the permission, whatever else the step needs.
    if (code == DbErrDos && o.dosError == DosAccessDenied)
        next = "Permission denied: give this user write permission for SERVFEE.*.";
    FillArea(20, 7, 2, 70, 0, ' ');
    WriteAt(20, 7, 7, where);
    WriteAt(21, 7, 7, next);
}

} // namespace

void NoteFeeFailure(FeeOutcome& o, FeeStep step, int16_t code, std::string_view file,
                    std::string_view why) {
    FeeFailure& f = o.failure;
    f = FeeFailure{step, code, std::string(file), std::string(why)};
    if (step == FeeStep::None || IsScheduleStep(step)) return;
    // Where the records are decides what the user is told to do.
    f.setAsideThere = ProbeServfeeSetAside() == DosOk;
    if (code == DbErrDos) f.dosError = DbDosError;
}

void AddFeeOutcome(FeeOutcome& into, const FeeOutcome& later) {
    if (later.failure.step != FeeStep::None) into.failure = later.failure;
    if (later.runtimeError) {
        into.runtimeError = later.runtimeError;
        into.runtimeFile = later.runtimeFile;
    }
    into.filesNotFound = into.filesNotFound || later.filesNotFound;
    into.opened = into.opened || later.opened;
    if (!later.keptFile.empty()) into.keptFile = later.keptFile;
    if (later.damage.code) into.damage = later.damage;
}

void RecordFeeOutcome(const FeeOutcome& o) {
    if (o.failure.step != FeeStep::None) RecordFailure(o.failure);
    if (!o.keptFile.empty()) FeeUpdate.KeptFile = o.keptFile;
    if (o.damage.code) {
        FeeUpdate.DamageCode = o.damage.code;
        FeeUpdate.DamageNamed = o.damage.named;
        FeeUpdate.DamageRecovered = o.damage.recovered;
    }
}

void ShowFeeOutcome(const FeeOutcome& o) {
    if (!o.keptFile.empty())
        WriteNote(6, DbFilesOf(ServfeeName).setAside + " is now " + o.keptFile +
                         ": it may hold records SERVFEE.DAT lacks.");
    if (o.damage.code) {
        WriteNote(7, "SERVFEE.DAT was damaged (error " + std::to_string(o.damage.code) +
                         ") and has been rebuilt:");
        WriteNote(8, "its header named " + std::to_string(o.damage.named) + " records; " +
                         std::to_string(o.damage.recovered) + " were recovered.");
    }
    if (o.filesNotFound) {
        ToolBeep();
        WriteAt(19, 21, FrameColour, "Files not found. ");
    }
    ShowFailure(o.failure);
}

bool ConcludeFeeStep(const FeeOutcome& o) {
    if (o.runtimeError) {
        if (o.runtimeFile.empty()) RuntimeError(o.runtimeError);
        RuntimeErrorOnFile(o.runtimeError, o.runtimeFile);
    }
    RecordFeeOutcome(o);
    ShowFeeOutcome(o);
    return o.failure.step == FeeStep::None;
}

void RecordFeeFailure(FeeStep step, int16_t code, std::string_view file, std::string_view why) {
    FeeOutcome o;
    NoteFeeFailure(o, step, code, file, why);
    RecordFailure(o.failure);
}

void ShowFeeFailure() {
    ShowFailure(FeeFailure{FeeUpdate.FailedStep, FeeUpdate.FailedCode, FeeUpdate.FailedFile,
                           FeeUpdate.FailedWhy, FeeUpdate.FailedSetAsideThere,
                           FeeUpdate.FailedDosError});
}

bool CopyFeeFile(std::string_view source, std::string_view target) {
    return ConcludeFeeStep(CopyScheduleFile(source, target));
}

void ProcessFeeFiles() {
    ConcludeFeeStep(ProcessScheduleFiles());
}

void ReviseFees() {
    ConcludeFeeStep(ReviseAndRebuildServfee());
}

bool ReviseServfeeRecords() {
    const FeeOutcome o = ReviseServfeeFees();
    return ConcludeFeeStep(o) && o.opened;
}

void RebuildServfee() {
    ConcludeFeeStep(RebuildServfeeDatabase());
}

bool OpenServfee(DbHandle& db) {
    const FeeOutcome o = OpenServfeeDatabase(db);
    ConcludeFeeStep(o);
    return o.opened;
}
