// A whole-file copy through a replace (dos_file.h): the copy is written under a temporary
// name beside the target and renamed over it once complete, so that the target is either
// as it was or the whole copy, and no temporary outlives the call (a crash aside).
//
// The calls, in order, each one file call for the fault hook: open the source (read
// only), begin the replace, then read and write until a read comes back short, then (with
// regularSource) the check that the source kept its size, then (with keepDate) get the
// source's date and set the copy's, commit the replace (two calls) and close the source.
// After a failure the replace is abandoned and the source closed.
#pragma once
#include "platform/dos_file.h" // FileRefusal

#include <cstdint>
#include <string_view>

struct CopyOptions {
    // The copy buffer is the largest free heap block up to maxBuffer bytes, cut to whole
    // units of bufferUnit (0 counts as 1); less than one unit is NoBuffer.
    uint32_t maxBuffer = 65521;
    uint32_t bufferUnit = 1;
    bool keepDate = true; // the copy carries the source's date and time
    // A source from outside (a diskette, a release): opened with DosOpenRegular, so that
    // only a regular file is read, to its size at the open; one whose size changed by the
    // end of the read is not copied.
    bool regularSource = false;
};

// The call a copy stopped at.
enum class CopyStep : uint8_t {
    None, // the copy is in place
    OpenSource,
    BeginTarget,
    TakeBuffer,
    Read,
    Write,
    GetDate,
    SetDate,
    Commit,
    CloseSource, // after the commit: the copy is in place
};

// What the step and its error mean for a caller. Only Copied and SourceNotClosed leave
// the copy in place; every other result leaves the target as it was.
enum class CopyResult : uint8_t {
    Copied,
    SourceMissing, // the source's open: file or path not found
    // The source's open for another reason (refused: not a regular file ...), a read, a
    // size changed by the end of the read, or its date.
    SourceUnreadable,
    TargetNotCreated, // the temporary could not be created beside the target
    NoBuffer,         // not one unit of copy buffer in the heap
    DiskFull,         // a write came back short, or the commit found the disk full
    SourceNotClosed,  // the copy is in place; the close of the source failed
    OtherError,       // a write, the copy's date or the commit failed otherwise
};

struct CopyOutcome {
    CopyResult result = CopyResult::Copied;
    // The DOS error of the failed call; 0 for a short write (DOS reports none) and for
    // NoBuffer.
    int dosError = 0;
    CopyStep failedAt = CopyStep::None;
    // Why a regular source was refused at its open or after its read; None otherwise.
    FileRefusal refusal = FileRefusal::None;
};

CopyOutcome DosCopyFile(std::string_view source, std::string_view target,
                        const CopyOptions& options = {});
