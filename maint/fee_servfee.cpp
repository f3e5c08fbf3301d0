// The SERVFEE side of the fee update: its shape and keys, opening it (with the repair
// of a database left unclean), the revision of its fees from the fee list, and the
// closing rebuild.
#include "db/db.h"
#include "maint/fee_revisions.h"
#include "maint/fee_update.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "screen/screen_output.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr int16_t DescriptionKey = 1;

KeySpec MakeServfeeKeySpec() {
    KeySpec keys{};
    keys.key[0] = {30, 0};
    keys.key[1] = {10, 0};
    return keys;
}

// The fee of a record's column ('A', 'B' or 'C'), or null for any other letter: such a
// record has no column in the schedule and keeps its fee.
const PString<9>* FeeOfColumn(const FeeEntry& entry, char column) {
    switch (column) {
    case 'A': return &entry.FeeA;
    case 'B': return &entry.FeeB;
    case 'C': return &entry.FeeC;
    default: return nullptr;
    }
}

// Whether key begins with code, the first four characters of an earlier key (all of it
// when shorter). Spelt out: the library's compare of a few characters costs a call per
// key walked.
bool SameCode(std::string_view key, const std::string& code) {
    const size_t n = key.size() < 4 ? key.size() : 4;
    if (n != code.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (key[i] != code[i]) return false;
    return true;
}

// Whether SERVFEE.SAV is there: DosOk when it is, DosFileNotFound when it is not, or the
// DOS error that kept the question from an answer.
int ProbeSetAsideFile() {
    uint8_t attr = 0;
    int err = DosGetAttributes(DbFilesOf(ServfeeName).setAside, attr);
    return err == DosPathNotFound ? DosFileNotFound : err;
}

// Whether a rebuild that did not finish left the old data under the set-aside name: the
// data is there, only not where DbOpen looks.
bool SetAsideFileExists() {
    return ProbeSetAsideFile() == DosOk;
}

// The notes about what this run found, above the fee update's window: screen rows 6 to
// 8, clear of the window (rows 9 to 17) and of the failure lines (19 to 21).
void WriteNote(int row, const std::string& text) {
    FillArea(uint8_t(row), 7, 1, 70, 0, ' ');
    WriteAt(uint8_t(row), 7, 7, text.substr(0, 70));
}

// The rebuild of SERVFEE; a set-aside file it kept under another name is named.
void RunServfeeRebuild() {
    DbRebuild(ServfeeName, ServfeeRecordLength, ServfeeKeyCount, ServfeeKeySpec(), ServfeeKey);
    if (RebuildKeptFile.empty()) return;
    FeeUpdate.KeptFile = RebuildKeptFile;
    WriteNote(6, DbFilesOf(ServfeeName).setAside + " is now " + FeeUpdate.KeptFile +
                     ": it may hold records SERVFEE.DAT lacks.");
}

void RepairServfee() {
    WriteAt(19, 10, 7, "Rebuilding: SERVFEE");
    RebuildProgress = ShowRebuildProgress;
    RunServfeeRebuild();
}

// What the revision's walk meets in a data file that is damaged where it read it: its
// end before the record its header names last, or a structure that the engine finds
// broken. A rebuild recovers what the file holds.
bool IsDamage(int16_t walkError) {
    return walkError == DbErrShortRead || walkError == DbErrRebuild;
}

bool IsScheduleStep(FeeStep step) {
    return step == FeeStep::ScheduleUnreadable || step == FeeStep::ScheduleNotCopied ||
           step == FeeStep::ScheduleCut || step == FeeStep::ScheduleTooLarge;
}

// A schedule that was not read or copied whole: SERVFEE was not touched.
void ShowScheduleFailure(FeeStep step, int16_t code, std::string_view file, std::string_view why) {
    ClearToLineEnd(7, 1, CurrentWindow.TextAttr);
    WindowWrite(7, 4, "Nothing was revised.");
    const std::string error = " (DOS error " + std::to_string(code) + ").";
    const std::string name(file);
    std::string what, next = "Check the diskette, then run Fees again.";
    if (step == FeeStep::ScheduleUnreadable) {
        what = name + " cannot be read" + (why.empty() ? error : ": " + std::string(why) + ".");
    } else if (step == FeeStep::ScheduleCut) {
        what = name + " is cut short: its last line is not whole.";
    } else if (step == FeeStep::ScheduleTooLarge) {
        what = name + " is too large: its lines do not fit in memory.";
    } else if (code == 0 || code == DosDiskFull) { // a short write has no DOS error
        what = "The disk is full: the fee schedule was not copied.";
        next = "Free disk space, then run Fees again.";
    } else {
        what = std::string(file) + " cannot be written" + error;
        next = "Mend the fault (disk space, access), then run Fees again.";
    }
    FillArea(20, 7, 2, 70, 0, ' ');
    WriteAt(20, 7, 7, what.substr(0, 70));
    WriteAt(21, 7, 7, next);
}

} // namespace

const char ServfeeName[] = "SERVFEE";

const KeySpec& ServfeeKeySpec() {
    static const KeySpec keys = MakeServfeeKeySpec();
    return keys;
}

std::string ServfeeKey(void* record, int16_t keyNo) {
    ServfeeRecord r;
    std::memcpy(&r, record, sizeof r);
    return keyNo == DescriptionKey ? UpperStr(r.Description.View()) : r.Code.Str();
}

void ShowRebuildProgress(int16_t keyNo, int32_t count, int32_t written, void*, uint16_t) {
    std::string text = "Working on key: " + NumToText(keyNo, 2) +
                       "   records read: " + NumToText(count, 4) +
                       "   written: " + NumToText(written, 4);
    FillArea(20, 7, 1, 56, 0, ' ');
    WriteAt(20, 7, 7, text.substr(0, 80));
}

bool OpenServfee(DbHandle& db) {
    bool repaired = false;
    // A set-aside file may hold the only copy of the data: the repair's rules decide what
    // it is before anything is revised. When the question finds no answer, nothing is
    // revised: a revision of the data file beside a set-aside file not looked at would
    // make the two differ.
    const int probe = ProbeSetAsideFile();
    if (probe != DosOk && probe != DosFileNotFound) {
        FailFeeStep(FeeStep::Open, int16_t(probe));
        return false;
    }
    if (probe == DosOk) {
        RepairServfee();
        repaired = true;
        if (!DbOk) {
            FailFeeStep(FeeStep::Repair, DbError);
            return false;
        }
    }
    for (;;) {
        DbOpen(db, ServfeeName);
        if (DbOk) return true;
        const int16_t openError = DbError;
        if (RebuildMends(openError) && !repaired) {
            RepairServfee();
            repaired = true;
            if (!DbOk) {
                FailFeeStep(FeeStep::Repair, DbError);
                return false;
            }
            continue;
        }
        // A missing database is created empty, unless a repair has just run: then its
        // data is in the set-aside file, and an empty database must not take its place.
        if (openError == DbErrNotFound && !repaired) {
            DbCreate(db, ServfeeName, ServfeeRecordLength, ServfeeKeyCount, ServfeeKeySpec());
            if (DbOk) DbClose(db);
            if (!DbOk) FailFeeStep(FeeStep::Open, DbError);
            return false;
        }
        FailFeeStep(repaired ? FeeStep::Repair : FeeStep::Open, openError);
        return false;
    }
}

void RecordFeeFailure(FeeStep step, int16_t code, std::string_view file, std::string_view why) {
    FeeUpdate.FailedStep = step;
    FeeUpdate.FailedCode = code;
    FeeUpdate.FailedFile.assign(file);
    FeeUpdate.FailedWhy.assign(why);
    FeeUpdate.FailedSetAsideThere = false;
    FeeUpdate.FailedDosError = 0;
    if (step == FeeStep::None || IsScheduleStep(step)) return;
    // Where the records are decides what the user is told to do.
    FeeUpdate.FailedSetAsideThere = SetAsideFileExists();
    if (code == DbErrDos) FeeUpdate.FailedDosError = DbDosError;
}

void ShowFeeFailure() {
    const FeeStep step = FeeUpdate.FailedStep;
    const int16_t code = FeeUpdate.FailedCode;
    if (IsScheduleStep(step)) {
        ShowScheduleFailure(step, code, FeeUpdate.FailedFile, FeeUpdate.FailedWhy);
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
    if (FeeUpdate.FailedSetAsideThere) {
        where = "The records are kept in SERVFEE.SAV.";
        next = "Free disk space or mend the fault, then run Fees again.";
    } else if (step == FeeStep::Repair && RebuildMends(code)) {
        where = "SERVFEE.DAT is damaged (error " + number + "): its records cannot be recovered.";
        next = "Restore Service and Fees from the Back-Up diskette.";
    } else if (step == FeeStep::Revision && IsDamage(code)) {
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
    if (code == DbErrDos && FeeUpdate.FailedDosError == DosAccessDenied)
        next = "Permission denied: give this user write permission for SERVFEE.*.";
    FillArea(20, 7, 2, 70, 0, ' ');
    WriteAt(20, 7, 7, where);
    WriteAt(21, 7, 7, next);
}

void FailFeeStep(FeeStep step, int16_t code, std::string_view file, std::string_view why) {
    RecordFeeFailure(step, code, file, why);
    ShowFeeFailure();
}

namespace {

// The running figures of the revision. The records are walked in record order, but the
// last figures shown are those a walk of the code index in key order ends with: the code
// of the highest key walked, the fee given to the highest key revised, and the count. The
// screen is shown only when the program waits for a key, so the figures are written for
// every 256th record walked and at the end: the screen the user sees is the same as with
// every record written, at a fraction of the cost.
struct RevisionFigures {
    std::string highestKey;        // the highest code key walked, in the index's order
    std::string highestRevisedKey; // the highest code key given a fee
    std::string_view fee;          // the fee it was given, valid while the list lives
    size_t walked = 0, given = 0;  // records walked; fees given
    // The schedule's entry for code: the columns of one code usually follow one another,
    // and one look-up serves them.
    std::string code;
    const FeeEntry* entry = nullptr;
};

void ShowRevisionFigures(const RevisionFigures& f) {
    WindowWrite(4, 17, f.highestKey.substr(0, 4) + "A");
    if (f.given == 0) return;
    WindowWrite(4, 22, FormatCents(f.fee, 12));
    WindowWrite(5, 17, std::to_string(f.given));
}

// The revision of one record in use: the fee of its code's column in the schedule, if the
// schedule has the code and the column and the fee fits the record's fee field. Records
// with an empty code are not in the code index (the rebuild leaves empty keys out) and
// are passed over as its walk passed them over. std::string's order is the index's:
// bytes compared unsigned, then the shorter first.
bool ReviseRecord(void* context, uint8_t* bytes) {
    RevisionFigures& f = *static_cast<RevisionFigures*>(context);
    ServfeeRecord record;
    std::memcpy(&record, bytes, sizeof record);
    const std::string_view key = record.Code.View();
    if (key.empty()) return false;
    if (f.walked == 0 || std::string_view(f.highestKey) < key) f.highestKey = key;
    if (f.walked == 0 || !SameCode(key, f.code)) {
        f.code.assign(key.substr(0, 4));
        f.entry = FindFeeEntry(FeeUpdate.Schedule, f.code);
    }
    if ((f.walked++ & 255) == 0) ShowRevisionFigures(f);
    if (!f.entry) return false;
    const PString<9>* fee = FeeOfColumn(*f.entry, key.size() >= 5 ? key[4] : '\0');
    // A value that the record's fee field cannot hold is not applied.
    if (!fee || fee->Length() > int(sizeof(record.Fee.ch))) return false;
    // Only the fee field changes: its unused bytes keep what the record held.
    record.Fee.Set(fee->View());
    std::memcpy(bytes + offsetof(ServfeeRecord, Fee), &record.Fee, sizeof record.Fee);
    if (f.given++ == 0 || std::string_view(f.highestRevisedKey) < key) {
        f.highestRevisedKey = key;
        f.fee = fee->View();
    }
    return true;
}

// Damage met in the walk: SERVFEE is closed asking for a rebuild (so that no later run
// meets the damage again), rebuilt, and opened again into db; the damage is named with
// the records in use that its header named and those the rebuild recovered. False when
// the repair or the open failed (shown).
bool MendDamage(DbHandle& db, int16_t walkError) {
    const int32_t named = DbUsedRecords(db);
    DbReportDamage(db);
    DbClose(db);
    RepairServfee();
    if (!DbOk) {
        FailFeeStep(FeeStep::Repair, DbError);
        return false;
    }
    DbOpen(db, ServfeeName);
    if (!DbOk) {
        FailFeeStep(FeeStep::Open, DbError);
        return false;
    }
    FeeUpdate.DamageCode = walkError;
    FeeUpdate.DamageNamed = named;
    FeeUpdate.DamageRecovered = DbUsedRecords(db);
    WriteNote(7, "SERVFEE.DAT was damaged (error " + std::to_string(walkError) +
                     ") and has been rebuilt:");
    WriteNote(8, "its header named " + std::to_string(named) + " records; " +
                     std::to_string(FeeUpdate.DamageRecovered) + " were recovered.");
    return true;
}

} // namespace

bool ReviseServfeeRecords() {
    FeeUpdate.Revised = 0;
    DbHandle db = nullptr;
    if (!OpenServfee(db)) return false;
    // The records in record order, not the code index in key order: the code index is
    // unique and a record's fee is found by its code, so the same records get the same
    // fees, and no index page is read.
    RevisionFigures figures;
    FeeUpdate.Revised = ReviseRecordsInOrder(db, ReviseRecord, &figures);
    int16_t walkError = DbOk ? 0 : DbError;
    if (IsDamage(walkError)) {
        // What was revised before the damage stays so; the walk over what the rebuild
        // recovered gives those records the same fees again.
        if (!MendDamage(db, walkError)) return false;
        figures = RevisionFigures{};
        FeeUpdate.Revised = ReviseRecordsInOrder(db, ReviseRecord, &figures);
        walkError = DbOk ? 0 : DbError;
        if (IsDamage(walkError)) DbReportDamage(db);
    }
    if (figures.walked > 0) ShowRevisionFigures(figures);
    // A failed read or write leaves fewer revised than the walk gave: the count is put
    // right.
    if (size_t(FeeUpdate.Revised) != figures.given) {
        ClearToLineEnd(5, 17, CurrentWindow.TextAttr);
        WindowWrite(5, 17, std::to_string(FeeUpdate.Revised));
    }
    DbClose(db);
    const int16_t failure = walkError ? walkError : DbOk ? 0 : DbError;
    if (failure) {
        FailFeeStep(FeeStep::Revision, failure);
        return false;
    }
    return true;
}

void RebuildServfee() {
    WindowWrite(7, 4, "Rebuilding the Database and Indexes.");
    RunServfeeRebuild();
    FeeUpdate.RebuildError = DbOk ? 0 : DbError;
    if (!DbOk) FailFeeStep(FeeStep::Rebuild, DbError);
}

void ReviseFees() {
    if (ReviseServfeeRecords()) RebuildServfee();
}
