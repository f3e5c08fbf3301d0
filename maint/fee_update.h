// The fee schedule update of the Maintenance menu: the schedule file(s) copied from the
// fee diskette(s) to tempfee.001 and tempfee.002, read into the fee list, and the fees
// of the SERVFEE database revised from it; then SERVFEE is rebuilt with its indexes.
#pragma once
#include "db/db.h"
#include "maint/fee_schedule.h"
#include "platform/pstring.h"
#include "platform/text_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// A record of SERVFEE, 72 bytes as the file holds them. Only the service code,
// description and fee are used here; every other byte is kept exactly as read.
struct ServfeeRecord {
    uint8_t InUse[4]; // the engine's in-use word: 0 while the record is in use
    PString<5> Code;  // a four-character fee code, then the column letter A, B or C
    PString<20> Description;
    PString<8> Fee;          // the amount in cents as decimal text
    uint8_t BillingData[32]; // the billing program's
};
static_assert(sizeof(ServfeeRecord) == 72);
static_assert(offsetof(ServfeeRecord, Code) == 4);
static_assert(offsetof(ServfeeRecord, Description) == 10);
static_assert(offsetof(ServfeeRecord, Fee) == 31);
static_assert(offsetof(ServfeeRecord, BillingData) == 40);
static_assert(std::is_trivially_copyable_v<ServfeeRecord>);

constexpr int32_t ServfeeRecordLength = 72;
constexpr int16_t ServfeeKeyCount = 2;
extern const char ServfeeName[]; // "SERVFEE"
// Key 1: the description in upper case, 30 characters, no duplicates; key 2: the service
// code as stored, 10 characters, no duplicates.
const KeySpec& ServfeeKeySpec();

// A first diskette file smaller than this is followed by a second diskette.
constexpr uint32_t CompleteScheduleSize = 360000;

// The steps of the update that can fail: reading a schedule file (the diskette's, or its
// copy), writing its copy, a schedule whose last line was cut short or whose lines do not
// fit in memory, and the SERVFEE work.
enum class FeeStep : uint8_t {
    None,
    ScheduleUnreadable,
    ScheduleNotCopied,
    ScheduleCut,
    ScheduleTooLarge,
    Open,
    Repair,
    Revision,
    Rebuild
};

// The state of one update, from the first file read to the end of the revision. One
// home for it; ResetFeeUpdate puts it back for the tests.
struct FeeUpdateState {
    FeeList Schedule;
    int32_t LinesRead = 0; // over both files
    int32_t Revised = 0;
    double StartSeconds = 0; // the clock reading taken before the first file is read
    // The final rebuild's DbError, 0 when it succeeded or did not run.
    int16_t RebuildError = 0;
    // The step of the SERVFEE work that failed, and its DbError: the update then ends
    // with a message that says so, never with "Finished.".
    FeeStep FailedStep = FeeStep::None;
    int16_t FailedCode = 0; // a DOS error for the schedule steps
    std::string FailedFile; // the schedule file of a schedule step
    std::string FailedWhy;  // why that file was refused as what it is, or empty
    // For a failed step of the SERVFEE work: whether SERVFEE.SAV was there, and the DOS
    // error under a FailedCode of DbErrDos (0 otherwise).
    bool FailedSetAsideThere = false;
    int FailedDosError = 0;
    // A set-aside file that a rebuild of this run kept under another name ("SERVFEE.S01"),
    // named at screen row 6.
    std::string KeptFile;
    // Damage that the revision's walk met and a rebuild of this run mended: its code, the
    // records in use that the header named and those recovered (screen rows 7 and 8).
    int16_t DamageCode = 0;
    int32_t DamageNamed = 0, DamageRecovered = 0;
    // The diskette files copied to tempfee.001 and tempfee.002, as the screen names them.
    std::string CopiedFrom[2];
};
extern FeeUpdateState FeeUpdate;
void ResetFeeUpdate();

// What a step of the fee update did. The operations below return it having painted
// nothing of it (their progress aside: the copy's name, the counts, the revision's
// figures, the repair's lines); ConcludeFeeStep ends the program with its run-time error,
// or records it in FeeUpdate and shows it.
struct FeeFailure {
    // The step that failed (None: none did), and its code: a DOS error for the schedule
    // steps (0 for a short write or a file not read whole), the DbError for the SERVFEE
    // work.
    FeeStep step = FeeStep::None;
    int16_t code = 0;
    // For a schedule step: the file as the screen names it, and why it was refused as
    // what it is ("a FIFO, not a file"), or empty.
    std::string file, why;
    // For a step of the SERVFEE work: whether SERVFEE.SAV was there when it failed, and
    // the DOS error under a code of DbErrDos (0 otherwise).
    bool setAsideThere = false;
    int dosError = 0;
};
// Damage that the revision's walk met and a rebuild mended: its code (0: none), the
// records in use that the header named and those recovered.
struct FeeDamage {
    int16_t code = 0;
    int32_t named = 0, recovered = 0;
};
struct FeeOutcome {
    FeeFailure failure;
    // tempfee.001 was not there: nothing else was done.
    bool filesNotFound = false;
    // SERVFEE was opened for the revision; false when it failed to open, or was missing
    // and has been created empty (nothing to revise).
    bool opened = false;
    // A run-time error that must end the program (0: none), and the file its message
    // names (empty: none). The operation returned at the call that failed, with no file
    // call and no screen write after it.
    int runtimeError = 0;
    std::string runtimeFile;
    // A set-aside file that a rebuild of this step kept under another name ("SERVFEE.S01").
    std::string keptFile;
    FeeDamage damage;
};

// A step failed: its step, code, file and why into o; for the SERVFEE work also whether
// SERVFEE.SAV holds the records (asked of the disk here: one file call) and the DOS error
// of an engine error DbErrDos, both learnt when the step failed.
void NoteFeeFailure(FeeOutcome& o, FeeStep step, int16_t code, std::string_view file = {},
                    std::string_view why = {});
// What a later step did added to what the earlier ones did: its failure and run-time
// error, the file it kept and the damage it mended, where it has them.
void AddFeeOutcome(FeeOutcome& into, const FeeOutcome& later);
// Records an outcome in FeeUpdate: its failure (when one), kept file and damage (when
// there); no file call.
void RecordFeeOutcome(const FeeOutcome& o);
// Shows an outcome, making no file call: at screen row 6 the set-aside file kept under
// another name, at rows 7 and 8 the damage mended, "Files not found. " (with a beep) at
// row 19, and the failure as ShowFeeFailure shows it.
void ShowFeeOutcome(const FeeOutcome& o);
// The end of an operation: a run-time error ends the program at once (naming its file);
// otherwise the outcome is recorded and shown. Returns whether no step failed.
bool ConcludeFeeStep(const FeeOutcome& o);

// The menu entry: the whole dialogue, with its two windows; leaves the cursor shape 0.
void UpdateFees();

// Copies source to target (full DOS paths) byte for byte, giving the copy the source's
// date and time, and shows "Copying Fee File <source>" at row 1, column 4 of the current
// window. The copy goes under a temporary name and takes the target's place when whole;
// when the source cannot be read to its end or the disk fills, no target is left at all
// (an older one is deleted too), so that no wrong or partial schedule is ever processed:
// the outcome names the source that cannot be read, or the disk that is full. The source
// is a file from a diskette: only a regular file is copied, read to its size at the open,
// and one that changes meanwhile is not copied (DosOpenRegular). Creating the target
// failing otherwise, or no heap block for the copy, is a run-time error.
FeeOutcome CopyScheduleFile(std::string_view source, std::string_view target);
// CopyScheduleFile concluded; returns whether the target was written.
bool CopyFeeFile(std::string_view source, std::string_view target);

// How a schedule file was read: whole; with a last line cut short (it ends with no line
// end, and is shorter than every other line of the file, as a diskette file that was not
// written to its end leaves it); or stopped because the heap holds no more of its lines.
// Only a whole file is used.
enum class ScheduleRead : uint8_t { Whole, CutShort, TooLarge };
struct ScheduleLoad {
    ScheduleRead read = ScheduleRead::Whole;
    // The DOS error of a read or of the close that failed: the program must stop with it.
    int error = 0;
};

// Reads the open schedule file f (file n, 1 or 2) to its end into the fee list, counting
// the lines; shows the count at row n, column 17 and the elapsed seconds at row n,
// column 32 of the current window; closes f. A read that fails returns at once with its
// error (f left open). A file that does not fit stops at the line that did not (the list
// keeps the lines before it).
ScheduleLoad LoadFeeFile(TextFile& f, int n);

// Loads tempfee.001 (and tempfee.002 when the first is smaller than a complete schedule
// and the second is there), revises SERVFEE, frees the list and deletes the files it
// read. Without tempfee.001 it does nothing else (filesNotFound). A file that was not
// read whole revises nothing: the outcome names it and the copies are deleted.
FeeOutcome ProcessScheduleFiles();
// ProcessScheduleFiles concluded: without tempfee.001 it beeps and shows "Files not
// found. ".
void ProcessFeeFiles();

// Revises SERVFEE from the fee list and rebuilds it: ReviseServfeeFees, then, when
// SERVFEE could be opened and was revised, RebuildServfeeDatabase.
FeeOutcome ReviseAndRebuildServfee();
void ReviseFees(); // concluded
// Opens SERVFEE and walks its records in record order, giving every record whose code is
// in the schedule the fee of its column; closes it. Damage that the walk meets (a data
// file shorter than its header says: DbErrShortRead; DbErrRebuild) is mended once in the
// same run: SERVFEE is closed asking for a rebuild, rebuilt, and walked again from the
// start, and the outcome names the damage with the records the header named and those
// recovered. The outcome fails when SERVFEE could not be opened or a read or write
// failed; no heap block for the walk is a run-time error.
FeeOutcome ReviseServfeeFees();
// ReviseServfeeFees concluded; true when SERVFEE was opened and revised.
bool ReviseServfeeRecords();
// The closing rebuild of SERVFEE and its indexes (FeeUpdate.RebuildError its code).
FeeOutcome RebuildServfeeDatabase();
void RebuildServfee(); // concluded: a failure is shown with its code
// Records a failed step in FeeUpdate as NoteFeeFailure learns it, showing nothing.
void RecordFeeFailure(FeeStep step, int16_t code, std::string_view file = {},
                      std::string_view why = {});
// Shows the failure FeeUpdate records, what failed and what the user can do, making no
// file call. For the SERVFEE work: at row 7 of the current window the step and its code,
// at screen rows 20 and 21 where the records are and what to do next (for a SERVFEE.DAT
// damaged beyond repair, "SERVFEE.DAT is damaged (error N): its records cannot be
// recovered." and "Restore Service and Fees from the Back-Up diskette."). For a schedule
// step, which comes before any revision: row 7 says that nothing was revised, row 20 names
// the file (or the full disk) and what is wrong with it (why, when the file was refused as
// what it is: "a FIFO, not a file"), and row 21 what to do.
void ShowFeeFailure();

// Opens SERVFEE into db. A set-aside file beside it (SERVFEE.SAV) is dealt with first, by
// the repair: the rebuild's rules take it for the data, let it go or keep it under
// another name, which the outcome names. A database that must be rebuilt (not closed
// properly, index missing or damaged, a header or journal that cannot be read) is
// repaired once, showing the progress, and opened again. A missing one is created empty
// and closed: there is nothing to revise. db is open when the outcome says opened.
FeeOutcome OpenServfeeDatabase(DbHandle& db);
// OpenServfeeDatabase concluded; returns whether db is open.
bool OpenServfee(DbHandle& db);
// Whether the revision's walk met damage in the data file where it read it: its end
// before the record its header names last (DbErrShortRead), or a structure that the
// engine finds broken (DbErrRebuild). A rebuild recovers what the file holds.
bool IsWalkDamage(int16_t walkError);
// Whether SERVFEE.SAV is there: DosOk when it is, DosFileNotFound when it is not, or the
// DOS error that kept the question from an answer. One file call.
int ProbeServfeeSetAside();

// The key function of SERVFEE for the rebuild.
std::string ServfeeKey(void* record, int16_t keyNo);
// The rebuild's progress procedure while SERVFEE is repaired: one line at row 20.
void ShowRebuildProgress(int16_t keyNo, int32_t count, int32_t written, void* record,
                         uint16_t recordLength);

// Seconds of the day from the clock, hundredths included.
double ClockSeconds();
// Seconds since FeeUpdate.StartSeconds, across midnight too.
double ElapsedSeconds();
