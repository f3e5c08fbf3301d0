// The SERVFEE side of the fee update: its shape and keys, opening it (with the repair
// of a database left unclean), the revision of its fees from the fee list, and the
// closing rebuild.
#include "db/db.h"
#include "maint/fee_revisions.h"
#include "maint/fee_update.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/runtime_errors.h"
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

// The rebuild of SERVFEE; a set-aside file it kept under another name goes into o.
void RunServfeeRebuild(FeeOutcome& o) {
    DbRebuild(ServfeeName, ServfeeRecordLength, ServfeeKeyCount, ServfeeKeySpec(), ServfeeKey);
    if (!RebuildKeptFile.empty()) o.keptFile = RebuildKeptFile;
}

void RepairServfee(FeeOutcome& o) {
    WriteAt(19, 10, 7, "Rebuilding: SERVFEE");
    RebuildProgress = ShowRebuildProgress;
    RunServfeeRebuild(o);
}

} // namespace

const char ServfeeName[] = "SERVFEE";

const KeySpec& ServfeeKeySpec() {
    static const KeySpec keys = MakeServfeeKeySpec();
    return keys;
}

int ProbeServfeeSetAside() {
    uint8_t attr = 0;
    int err = DosGetAttributes(DbFilesOf(ServfeeName).setAside, attr);
    return err == DosPathNotFound ? DosFileNotFound : err;
}

bool IsWalkDamage(int16_t walkError) {
    return walkError == DbErrShortRead || walkError == DbErrRebuild;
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

FeeOutcome OpenServfeeDatabase(DbHandle& db) {
    FeeOutcome o;
    bool repaired = false;
    // A set-aside file may hold the only copy of the data: the repair's rules decide what
    // it is before anything is revised. When the question finds no answer, nothing is
    // revised: a revision of the data file beside a set-aside file not looked at would
    // make the two differ.
    const int probe = ProbeServfeeSetAside();
    if (probe != DosOk && probe != DosFileNotFound) {
        NoteFeeFailure(o, FeeStep::Open, int16_t(probe));
        return o;
    }
    if (probe == DosOk) {
        RepairServfee(o);
        repaired = true;
        if (!DbOk) {
            NoteFeeFailure(o, FeeStep::Repair, DbError);
            return o;
        }
    }
    for (;;) {
        DbOpen(db, ServfeeName);
        if (DbOk) {
            o.opened = true;
            return o;
        }
        const int16_t openError = DbError;
        if (RebuildMends(openError) && !repaired) {
            RepairServfee(o);
            repaired = true;
            if (!DbOk) {
                NoteFeeFailure(o, FeeStep::Repair, DbError);
                return o;
            }
            continue;
        }
        // A missing database is created empty, unless a repair has just run: then its
        // data is in the set-aside file, and an empty database must not take its place.
        if (openError == DbErrNotFound && !repaired) {
            DbCreate(db, ServfeeName, ServfeeRecordLength, ServfeeKeyCount, ServfeeKeySpec());
            if (DbOk) DbClose(db);
            if (!DbOk) NoteFeeFailure(o, FeeStep::Open, DbError);
            return o;
        }
        NoteFeeFailure(o, repaired ? FeeStep::Repair : FeeStep::Open, openError);
        return o;
    }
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
// meets the damage again), rebuilt, and opened again into db; o names the damage with the
// records in use that its header named and those the rebuild recovered. False when the
// repair or the open failed (its failure in o).
bool MendDamage(DbHandle& db, int16_t walkError, FeeOutcome& o) {
    const int32_t named = DbUsedRecords(db);
    DbReportDamage(db);
    DbClose(db);
    RepairServfee(o);
    if (!DbOk) {
        NoteFeeFailure(o, FeeStep::Repair, DbError);
        return false;
    }
    DbOpen(db, ServfeeName);
    if (!DbOk) {
        NoteFeeFailure(o, FeeStep::Open, DbError);
        return false;
    }
    o.damage.code = walkError;
    o.damage.named = named;
    o.damage.recovered = DbUsedRecords(db);
    return true;
}

// One walk of the revision over db; false when the heap holds no block for it, which
// stops the program (o says so).
bool WalkServfee(DbHandle db, RevisionFigures& figures, FeeOutcome& o) {
    const int32_t revised = ReviseRecordsInOrder(db, ReviseRecord, &figures);
    if (revised == RevisionNoBlock) {
        o.runtimeError = HeapOverflowError;
        return false;
    }
    FeeUpdate.Revised = revised;
    return true;
}

} // namespace

FeeOutcome ReviseServfeeFees() {
    FeeUpdate.Revised = 0;
    DbHandle db = nullptr;
    FeeOutcome o = OpenServfeeDatabase(db);
    if (!o.opened) return o;
    // The records in record order, not the code index in key order: the code index is
    // unique and a record's fee is found by its code, so the same records get the same
    // fees, and no index page is read.
    RevisionFigures figures;
    if (!WalkServfee(db, figures, o)) return o;
    int16_t walkError = DbOk ? 0 : DbError;
    if (IsWalkDamage(walkError)) {
        // What was revised before the damage stays so; the walk over what the rebuild
        // recovered gives those records the same fees again.
        if (!MendDamage(db, walkError, o)) return o;
        figures = RevisionFigures{};
        if (!WalkServfee(db, figures, o)) return o;
        walkError = DbOk ? 0 : DbError;
        if (IsWalkDamage(walkError)) DbReportDamage(db);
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
    if (failure) NoteFeeFailure(o, FeeStep::Revision, failure);
    return o;
}

FeeOutcome RebuildServfeeDatabase() {
    FeeOutcome o;
    WindowWrite(7, 4, "Rebuilding the Database and Indexes.");
    RunServfeeRebuild(o);
    FeeUpdate.RebuildError = DbOk ? 0 : DbError;
    if (!DbOk) NoteFeeFailure(o, FeeStep::Rebuild, DbError);
    return o;
}

FeeOutcome ReviseAndRebuildServfee() {
    FeeOutcome o = ReviseServfeeFees();
    if (!o.opened || o.failure.step != FeeStep::None || o.runtimeError) return o;
    AddFeeOutcome(o, RebuildServfeeDatabase());
    return o;
}
