// The schedule files of the fee update: copying them from the diskette, reading them
// into the fee list, and the processing of tempfee.001 and tempfee.002 as a whole.
#include "maint/fee_update.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/file_copy.h"
#include "platform/heap.h"
#include "platform/runtime_errors.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

constexpr char FirstTempName[] = "tempfee.001";
constexpr char SecondTempName[] = "tempfee.002";

// A text from a file written into the current window from col on, cut at the window's
// right edge so that a long name cannot run on into the next row.
void WriteClipped(uint8_t row, uint8_t col, std::string_view s) {
    int room = int(CurrentWindow.InnerWidth) - int(col) + 1;
    if (room > 0) WindowWrite(row, col, s.substr(0, size_t(room)));
}

// Which copy a target is: 0 for tempfee.001, 1 for tempfee.002.
size_t CopyNumber(std::string_view target) {
    return !target.empty() && target.back() == '2' ? 1 : 0;
}

// The schedule file n (1 or 2) as the screen names it: the diskette file it was copied
// from, or the copy itself when it was there before.
std::string ScheduleName(int n) {
    const std::string& from = FeeUpdate.CopiedFrom[n - 1];
    return !from.empty() ? from : UpperStr(n == 1 ? FirstTempName : SecondTempName);
}

// Deletes a file that may not be there; returns the error of any other failure.
int DeleteIfThere(const char* name) {
    const int err = DosDelete(name);
    return err == DosFileNotFound || err == DosPathNotFound ? DosOk : err;
}

// A call that failed with err stops the program, naming file when one is given: o says
// so, and the caller returns at once. False when err is 0.
bool StopsOn(int err, FeeOutcome& o, std::string_view file = {}) {
    if (err == DosOk) return false;
    o.runtimeError = err;
    o.runtimeFile.assign(file);
    return true;
}

} // namespace

FeeUpdateState FeeUpdate;

void ResetFeeUpdate() {
    FreeFeeList(FeeUpdate.Schedule);
    FeeUpdate = FeeUpdateState{};
}

double ClockSeconds() {
    DosClock c = GetClock();
    return double(c.hour) * 3600.0 + double(c.minute) * 60.0 + double(c.second) +
           double(c.hundredths) / 100.0;
}

double ElapsedSeconds() {
    double elapsed = ClockSeconds() - FeeUpdate.StartSeconds;
    return elapsed < 0 ? elapsed + 86400.0 : elapsed;
}

FeeOutcome CopyScheduleFile(std::string_view source, std::string_view target) {
    FeeOutcome o;
    // Without a block for the copy the program stops before the diskette is touched.
    if (HeapLargest() == 0) {
        StopsOn(HeapOverflowError, o);
        return o;
    }
    CopyOptions options;
    options.regularSource = true;
    const CopyOutcome copy = DosCopyFile(source, target, options);
    if (copy.result == CopyResult::NoBuffer) {
        StopsOn(HeapOverflowError, o);
        return o;
    }
    if (copy.result == CopyResult::TargetNotCreated) {
        StopsOn(copy.dosError, o, target);
        return o;
    }
    if (copy.failedAt != CopyStep::OpenSource)
        WriteClipped(1, 4, "Copying Fee File " + UpperStr(source));
    switch (copy.result) {
    // The source was read whole when only its close failed.
    case CopyResult::Copied:
    case CopyResult::SourceNotClosed:
        FeeUpdate.CopiedFrom[CopyNumber(target)] = UpperStr(source);
        return o;
    case CopyResult::SourceMissing:
    case CopyResult::SourceUnreadable:
        NoteFeeFailure(o, FeeStep::ScheduleUnreadable, int16_t(copy.dosError), UpperStr(source),
                       FileRefusalText(copy.refusal));
        break;
    default: NoteFeeFailure(o, FeeStep::ScheduleNotCopied, int16_t(copy.dosError), target); break;
    }
    // A schedule that was not copied whole must not be processed, and neither must an
    // older copy of it.
    DosDelete(target);
    return o;
}

ScheduleLoad LoadFeeFile(TextFile& f, int n) {
    std::string line;
    ScheduleLoad load;
    // The last line read, and the shortest of the lines before it: a last line with no
    // end that is shorter than all of them is what a file cut short leaves.
    uint64_t lines = 0, shortest = UINT64_MAX, lastLength = 0;
    bool lastEnded = true;
    while (!TextEof(f)) {
        FeeEntry* entry = NewFeeEntry();
        if (!entry) {
            load.read = ScheduleRead::TooLarge;
            break;
        }
        if (int err = TextReadLine(f, line, ScheduleLineChars)) {
            HeapGive(entry, sizeof(FeeEntry));
            load.error = err;
            return load;
        }
        ReadScheduleLine(line, *entry);
        if (!AppendFeeEntry(FeeUpdate.Schedule, entry)) {
            HeapGive(entry, sizeof(FeeEntry));
            load.read = ScheduleRead::TooLarge;
            break;
        }
        ++FeeUpdate.LinesRead;
        if (lines++ > 0) shortest = std::min(shortest, lastLength);
        lastLength = f.lineLength;
        lastEnded = f.lineEnded;
    }
    if (load.read == ScheduleRead::Whole && lines > 1 && !lastEnded && lastLength < shortest)
        load.read = ScheduleRead::CutShort;
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.2f secs", ElapsedSeconds());
    WindowWrite(uint8_t(n), 17, std::to_string(FeeUpdate.LinesRead) + "  ");
    WindowWrite(uint8_t(n), 32, secs);
    load.error = TextClose(f);
    return load;
}

FeeOutcome ProcessScheduleFiles() {
    FeeOutcome o;
    FeeUpdate.LinesRead = 0;
    DosFindData found;
    const uint32_t firstSize = DosFindFirst(FirstTempName, 0, found) == DosOk ? found.size : 0;
    TextFile f;
    if (TextReset(f, FirstTempName) != DosOk) {
        o.filesNotFound = true;
        return o;
    }
    FreeFeeList(FeeUpdate.Schedule);
    FeeUpdate.StartSeconds = ClockSeconds();
    ScheduleLoad load = LoadFeeFile(f, 1);
    if (StopsOn(load.error, o)) return o;
    int fileNo = 1;
    const bool secondNeeded = firstSize < CompleteScheduleSize;
    if (secondNeeded && load.read == ScheduleRead::Whole) {
        const int err = TextReset(f, SecondTempName);
        if (err != DosOk) {
            // Half a schedule would revise half the codes and leave the rest at their
            // old fees: nothing is revised, and the first file goes with the list.
            NoteFeeFailure(o, FeeStep::ScheduleUnreadable, int16_t(err), SecondTempName);
            FreeFeeList(FeeUpdate.Schedule);
            StopsOn(DosDelete(FirstTempName), o, FirstTempName);
            return o;
        }
        load = LoadFeeFile(f, 2);
        if (StopsOn(load.error, o)) return o;
        fileNo = 2;
    }
    if (load.read != ScheduleRead::Whole) {
        // A schedule not read whole would give its missing or cut codes wrong fees:
        // nothing is revised, and no copy of it stays to be taken for a good one.
        NoteFeeFailure(o,
                       load.read == ScheduleRead::CutShort ? FeeStep::ScheduleCut
                                                           : FeeStep::ScheduleTooLarge,
                       0, ScheduleName(fileNo));
        FreeFeeList(FeeUpdate.Schedule);
        if (StopsOn(DosDelete(FirstTempName), o)) return o;
        if (secondNeeded) StopsOn(DeleteIfThere(SecondTempName), o);
        return o;
    }
    AddFeeOutcome(o, ReviseAndRebuildServfee());
    if (o.runtimeError) return o;
    FreeFeeList(FeeUpdate.Schedule);
    if (StopsOn(DosDelete(FirstTempName), o, FirstTempName)) return o;
    if (secondNeeded) StopsOn(DosDelete(SecondTempName), o, SecondTempName);
    return o;
}
