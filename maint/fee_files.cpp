// The schedule files of the fee update: copying them from the diskette, reading them
// into the fee list, and the processing of tempfee.001 and tempfee.002 as a whole.
#include "config/config_file.h"
#include "maint/fee_update.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/heap.h"
#include "platform/runtime.h"
#include "screen/screen_output.h"
#include "screen/text_helpers.h"
#include "screen/tool_keys.h"
#include "screen/windows.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int HeapOverflowError = 203;
constexpr size_t CopyBufferBytes = 65521;
constexpr char FirstTempName[] = "tempfee.001";
constexpr char SecondTempName[] = "tempfee.002";

// A text from a file written into the current window from col on, cut at the window's
// right edge so that a long name cannot run on into the next row.
void WriteClipped(uint8_t row, uint8_t col, std::string_view s) {
    int room = int(CurrentWindow.InnerWidth) - int(col) + 1;
    if (room > 0) WindowWrite(row, col, s.substr(0, size_t(room)));
}

// Copies from one handle to the other until a read gives less than a buffer's worth.
// False on a read error or when the disk takes fewer bytes than were read.
bool CopyData(DosHandle from, DosHandle to, uint8_t* buffer, uint32_t size) {
    for (;;) {
        uint32_t got = 0, written = 0;
        if (DosRead(from, buffer, size, got) != DosOk) return false;
        if (got > 0 && (DosWrite(to, buffer, got, written) != DosOk || written != got))
            return false;
        if (got < size) return true;
    }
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

bool CopyFeeFile(std::string_view source, std::string_view target) {
    const uint32_t size = uint32_t(std::min(CopyBufferBytes, HeapLargest()));
    auto* buffer = size ? static_cast<uint8_t*>(HeapTake(size)) : nullptr;
    if (!buffer) RuntimeError(HeapOverflowError);

    DosHandle from = NoHandle;
    uint32_t stamp = 0;
    bool ok = DosOpen(source, AccessRead, from) == DosOk && DosGetFileTime(from, stamp) == DosOk;
    ReplaceFile to;
    if (ok) {
        if (int err = BeginReplace(target, to)) {
            DosClose(from);
            RuntimeError(err);
        }
        WriteClipped(1, 4, "Copying Fee File " + UpperStr(source));
        ok = CopyData(from, to.h, buffer, size) && DosSetFileTime(to.h, stamp) == DosOk;
        if (ok)
            ok = CommitReplace(to) == DosOk;
        else
            AbandonReplace(to);
    }
    // A schedule that was not copied whole must not be processed, and neither must an
    // older copy of it.
    if (!ok) DosDelete(target);
    if (from != NoHandle) DosClose(from);
    HeapGive(buffer, size);
    return ok;
}

void LoadFeeFile(TextFile& f, int n) {
    std::string line;
    while (!TextEof(f)) {
        FeeEntry* entry = NewFeeEntry();
        int err = TextReadLine(f, line, ScheduleLineChars);
        if (err) {
            HeapGive(entry, sizeof(FeeEntry));
            RuntimeError(err);
        }
        ReadScheduleLine(line, *entry);
        AppendFeeEntry(FeeUpdate.Schedule, entry);
        ++FeeUpdate.LinesRead;
    }
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.2f secs", ElapsedSeconds());
    WindowWrite(uint8_t(n), 17, std::to_string(FeeUpdate.LinesRead) + "  ");
    WindowWrite(uint8_t(n), 32, secs);
    CheckIo(TextClose(f));
}

void ProcessFeeFiles() {
    FeeUpdate.LinesRead = 0;
    DosFindData found;
    const uint32_t firstSize = DosFindFirst(FirstTempName, 0, found) == DosOk ? found.size : 0;
    TextFile f;
    if (TextReset(f, FirstTempName) != DosOk) {
        ToolBeep();
        WriteAt(19, 21, FrameColour, "Files not found. ");
        return;
    }
    FreeFeeList(FeeUpdate.Schedule);
    FeeUpdate.StartSeconds = ClockSeconds();
    LoadFeeFile(f, 1);
    bool secondRead = false;
    if (firstSize < CompleteScheduleSize && TextReset(f, SecondTempName) == DosOk) {
        LoadFeeFile(f, 2);
        secondRead = true;
    }
    ReviseFees();
    FreeFeeList(FeeUpdate.Schedule);
    CheckIo(DosDelete(FirstTempName));
    if (secondRead) CheckIo(DosDelete(SecondTempName));
}
