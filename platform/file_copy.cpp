#include "platform/file_copy.h"
#include "platform/replace_file.h"

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/heap.h"

#include <algorithm>

namespace {

// The one place where a failed call is given its meaning for the callers.
CopyResult ResultOf(CopyStep step, int err) {
    switch (step) {
    case CopyStep::None: return CopyResult::Copied;
    case CopyStep::OpenSource:
        return err == DosFileNotFound || err == DosPathNotFound ? CopyResult::SourceMissing
                                                                : CopyResult::SourceUnreadable;
    case CopyStep::Read:
    case CopyStep::GetDate: return CopyResult::SourceUnreadable;
    case CopyStep::BeginTarget: return CopyResult::TargetNotCreated;
    case CopyStep::TakeBuffer: return CopyResult::NoBuffer;
    case CopyStep::Write: return err == DosOk ? CopyResult::DiskFull : CopyResult::OtherError;
    case CopyStep::Commit:
        return err == DosDiskFull ? CopyResult::DiskFull : CopyResult::OtherError;
    case CopyStep::SetDate: return CopyResult::OtherError;
    case CopyStep::CloseSource: return CopyResult::SourceNotClosed;
    }
    return CopyResult::OtherError;
}

CopyOutcome Failed(CopyStep step, int err) {
    return {ResultOf(step, err), err, step, FileRefusal::None};
}

// A source refused as what it is cannot be read, whatever its DOS error; only one that
// is not there is missing.
CopyOutcome Refused(CopyStep step, int err, FileRefusal why) {
    CopyOutcome o = Failed(step, err);
    o.refusal = why;
    if (why != FileRefusal::None && why != FileRefusal::Missing && why != FileRefusal::Other)
        o.result = CopyResult::SourceUnreadable;
    return o;
}

// A read that comes back short has reached the end of the source, so a source shorter
// than the buffer costs one read.
CopyOutcome CopyData(DosHandle from, DosHandle to, uint8_t* buffer, uint32_t size) {
    for (;;) {
        uint32_t got = 0, written = 0;
        if (int err = DosRead(from, buffer, size, got)) return Failed(CopyStep::Read, err);
        if (got == 0) return {};
        if (int err = DosWrite(to, buffer, got, written)) return Failed(CopyStep::Write, err);
        // DOS takes what fits on a full disk and reports no error.
        if (written < got) return Failed(CopyStep::Write, DosOk);
        if (got < size) return {};
    }
}

// The contents of the replace: the data through a heap buffer held only meanwhile, then
// the date.
CopyOutcome FillReplace(DosHandle from, DosHandle to, const CopyOptions& options) {
    const uint32_t unit = std::max<uint32_t>(options.bufferUnit, 1);
    const uint32_t size =
        uint32_t(std::min<size_t>(options.maxBuffer, HeapLargest()) / unit * unit);
    auto* buffer = size >= unit ? static_cast<uint8_t*>(HeapTake(size)) : nullptr;
    if (!buffer) return Failed(CopyStep::TakeBuffer, DosOk);
    CopyOutcome o = CopyData(from, to, buffer, size);
    HeapGive(buffer, size);
    if (o.failedAt != CopyStep::None) return o;
    FileRefusal why = FileRefusal::None;
    if (options.regularSource)
        if (int err = DosCheckUnchanged(from, why)) return Refused(CopyStep::Read, err, why);
    if (!options.keepDate) return o;
    uint32_t stamp = 0;
    if (int err = DosGetFileTime(from, stamp)) return Failed(CopyStep::GetDate, err);
    if (int err = DosSetFileTime(to, stamp)) return Failed(CopyStep::SetDate, err);
    return {};
}

} // namespace

CopyOutcome DosCopyFile(std::string_view source, std::string_view target,
                        const CopyOptions& options) {
    DosHandle from = NoHandle;
    FileRefusal why = FileRefusal::None;
    const int opened = options.regularSource ? DosOpenRegular(source, AccessRead, from, why)
                                             : DosOpen(source, AccessRead, from);
    if (opened) return Refused(CopyStep::OpenSource, opened, why);
    CopyOutcome o;
    ReplaceFile to;
    if (int err = BeginReplace(target, to)) {
        o = Failed(CopyStep::BeginTarget, err);
    } else {
        o = FillReplace(from, to.h, options);
        if (o.failedAt != CopyStep::None)
            AbandonReplace(to);
        else if (int commitErr = CommitReplace(to))
            o = Failed(CopyStep::Commit, commitErr);
    }
    // The source is closed last, so a failure there cannot take back a copy already in
    // place; the caller learns of it all the same.
    int err = DosClose(from);
    if (err && o.failedAt == CopyStep::None) o = Failed(CopyStep::CloseSource, err);
    return o;
}
