// Unpacking a packed back-up file: the packet decoder, the output pieces gathered into
// short writes, and the file-level work of UnpackFile around them.
#include "maint/restore_unpack.h"

#include "config/config_record.h"
#include "db/db.h"

#include "platform/ascii.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/replace_file.h"
#include "platform/runtime.h"
#include "platform/runtime_errors.h"
#include "screen/text_helpers.h"
#include "screen/tool_keys.h"
#include "screen/windows.h"

#include <cstdio>

namespace {

// The data header of an engine data file: free head, free count, highest record number,
// record length, key count (int32 each, little-endian) and the in-update byte.
constexpr size_t DataHeaderBytes = 21;

// The emitted bytes not yet written: fewer than OutputFlushAt. error is the first write
// failure; once set, nothing more is written.
struct UnpackOutput {
    DosHandle h = NoHandle;
    uint8_t buf[OutputFlushAt - 1];
    size_t used = 0;
    int error = 0;
    // Every byte emitted, and the first of them: enough to judge the file whole.
    uint64_t size = 0;
    uint8_t head[DataHeaderBytes];
    size_t headBytes = 0;
};

void FlushOutput(UnpackOutput& out) {
    if (out.error) out.used = 0; // after a failed write the output is dropped
    if (out.used == 0) return;
    uint32_t written = 0;
    int err = DosWrite(out.h, out.buf, uint32_t(out.used), written);
    if (!err && written != out.used) err = DiskWriteError;
    out.error = err;
    out.used = 0;
}

// A piece that would bring the buffer to OutputFlushAt bytes or more sends the buffer
// first; a piece is at most 128 bytes, so it always fits afterwards.
void AddPieceToFile(void* o, uint8_t byte, uint8_t count) {
    auto& out = *static_cast<UnpackOutput*>(o);
    if (out.used + count >= OutputFlushAt) FlushOutput(out);
    for (uint8_t i = 0; i < count; ++i) out.buf[out.used++] = byte;
    for (uint8_t i = 0; i < count && out.headBytes < DataHeaderBytes; ++i)
        out.head[out.headBytes++] = byte;
    out.size += count;
}

void AddPieceToString(void* o, uint8_t byte, uint8_t count) {
    static_cast<std::string*>(o)->append(count, char(byte));
}

// The packed file could not be read whole: the old target stays, and the user is told.
// A source refused as what it is (a FIFO, a link to a device ...) is named with what is
// wrong with it.
void ShowUnreadableSource(std::string_view source, FileRefusal why) {
    const std::string wrong = FileRefusalText(why);
    if (!wrong.empty()) {
        const size_t cut = source.find_last_of(":\\/");
        std::string line = std::string(source.substr(cut == std::string_view::npos ? 0 : cut + 1));
        line += ": " + wrong + ".";
        WindowWrite(2, 2, line.substr(0, size_t(CurrentWindow.InnerWidth) - 2));
    }
    WindowWrite(3, 2, "The Back-Up file could not be read.");
    WindowWrite(4, 2, "Nothing was restored.");
    WindowWrite(6, 2, "Any key to continue...");
    ToolBeep();
    ReadWholeKey();
}

// The files of the database whose data file is the target ("SERVFEE.DAT"); for another
// file, those of its base name.
DbFileNames CompanionsOf(std::string_view target) {
    return DbFilesOf(target.substr(0, target.size() >= 4 ? target.size() - 4 : 0));
}

// A file that belongs to the old target goes, so that the next open rebuilds from the
// data just restored. Returns the error of a file that is there and cannot be deleted,
// which stops the restore before the new data is put beside it.
int DeleteIfThere(const std::string& name) {
    DosHandle h = NoHandle;
    int err = DosOpen(name, AccessRead, h);
    if (err == DosFileNotFound || err == DosPathNotFound) return DosOk;
    if (!err) err = DosClose(h);
    if (!err) err = DosDelete(name);
    return err;
}

// The set-aside file of an interrupted rebuild beside the target may hold records newer
// than the back-up: it is kept under another name before the restored data takes the
// target's place, where a rebuild would take it for the source of the restored file.
// Sets kept to the name it was kept under, empty when there was none. Returns the error
// of a call that failed; with every kept name taken, refused is set and nothing is
// restored.
int KeepSetAside(const std::string& setAside, std::string& kept, bool& refused) {
    refused = false;
    kept.clear();
    DosHandle h = NoHandle;
    int err = DosOpen(setAside, AccessRead, h);
    if (err == DosFileNotFound || err == DosPathNotFound) return DosOk;
    if (!err) err = DosClose(h);
    if (err) return err;
    kept = DbKeptSetAsideName(setAside);
    if (kept.empty()) {
        refused = true;
        return DosOk;
    }
    err = DosRename(setAside, kept);
    if (err) kept.clear();
    return err;
}

// The window names a set-aside file kept, until a key is pressed.
void ShowKeptSetAside(const std::string& setAside, const std::string& kept) {
    WindowWrite(3, 2, UpperStr(setAside) + " is now " + UpperStr(kept) + ":");
    WindowWrite(4, 2, "it may hold records the Back-Up lacks.");
    WindowWrite(6, 2, "Any key to continue...");
    ToolBeep();
    ReadWholeKey();
}

void ShowNoNameToKeep(const std::string& setAside) {
    WindowWrite(3, 2, UpperStr(setAside) + " cannot be kept:");
    WindowWrite(4, 2, "every name up to .S99 is taken.");
    WindowWrite(5, 2, "Nothing was restored.");
    WindowWrite(6, 2, "Any key to continue...");
    ToolBeep();
    ReadWholeKey();
}

bool IsDataFileName(std::string_view target) {
    if (target.size() < 4) return false;
    std::string_view ext = target.substr(target.size() - 4);
    return ext[0] == '.' && UpperAsciiText(ext.substr(1)) == "DAT";
}

} // namespace

void FeedPacked(PacketDecoder& d, const uint8_t* in, size_t n, PieceSink sink, void* out) {
    size_t i = 0;
    while (i < n) {
        if (d.AwaitingRunByte) {
            sink(out, in[i++], d.RunCount);
            d.AwaitingRunByte = false;
        } else if (d.Remaining > 0) {
            sink(out, in[i++], 1);
            --d.Remaining;
        } else {
            int c = int8_t(in[i++]);
            if (c > 0) {
                // The first literal byte goes out as soon as it arrives; the header byte
                // is always followed by one byte, as for the run packets.
                d.AwaitingRunByte = true;
                d.RunCount = 1;
                d.Remaining = uint8_t(c - 1);
            } else {
                d.AwaitingRunByte = true;
                d.RunCount = c == 0 ? 1 : uint8_t(-c); // -128 gives 128
            }
        }
    }
}

bool EndsOnPacket(const PacketDecoder& d) {
    return !d.AwaitingRunByte && d.Remaining == 0;
}

bool UnpackBytes(std::string_view packed, std::string& out) {
    out.clear();
    PacketDecoder d;
    FeedPacked(d, reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), AddPieceToString,
               &out);
    return EndsOnPacket(d);
}

bool IsWholeRestoredFile(RestoredKind kind, const uint8_t* head, size_t headBytes, uint64_t size) {
    if (size == 0) return false;
    switch (kind) {
    case RestoredKind::AnyFile: return true;
    case RestoredKind::ConfigFile: return IsWholeConfigFileSize(size);
    case RestoredKind::DataFile: return IsWholeDataFile(head, headBytes, size);
    }
    return false;
}

std::string CompletedText(uint32_t consumed, uint32_t size) {
    double percent = size == 0 ? 100.0 : 100.0 * double(consumed) / double(size);
    if (percent > 100.0) percent = 100.0;
    char text[32];
    std::snprintf(text, sizeof text, " Completed %6.1f%%", percent);
    return text;
}

namespace {

UnpackOutcome Failed(UnpackResult result, UnpackStep step, int err, std::string_view file,
                     FileRefusal why = FileRefusal::None) {
    UnpackOutcome o;
    o.result = result;
    o.failedAt = step;
    o.dosError = err;
    o.file = std::string(file);
    o.refusal = why;
    return o;
}

} // namespace

UnpackOutcome UnpackPackedFile(std::string_view source, std::string_view target,
                               RestoredKind kind) {
    PacketDecoder decoder;
    UnpackOutput out;
    uint8_t block[PackedBlockSize];

    DosHandle from = NoHandle;
    uint32_t size = 0;
    // The packed file comes from a diskette: a regular file only, read to its size at the
    // open (DosOpenRegular).
    FileRefusal why = FileRefusal::None;
    int readError = DosOpenRegular(source, AccessRead, from, why);
    if (!readError) readError = DosFileSize(from, size);
    if (readError) {
        // The diskette went away between the search and the open, or cannot be read.
        if (from != NoHandle) DosClose(from);
        return Failed(UnpackResult::SourceUnreadable, UnpackStep::OpenSource, readError, source,
                      why);
    }
    ReplaceFile to;
    if (int err = BeginReplace(target, to)) {
        DosClose(from);
        return Failed(UnpackResult::HardDriveFailed, UnpackStep::BeginTarget, err, target);
    }
    out.h = to.h;
    std::string_view baseName = target.substr(0, target.size() >= 4 ? target.size() - 4 : 0);
    WindowWrite(1, 2, "Restoring " + std::string(baseName));

    // consumed counts the bytes of the whole blocks read so far; the progress text is
    // rewritten only when the figure it shows changes.
    uint64_t consumed = 0;
    std::string shown;
    for (;;) {
        uint32_t got = 0;
        readError = DosRead(from, block, uint32_t(sizeof block), got);
        if (readError || got == 0) break;
        consumed += got;
        FeedPacked(decoder, block, got, AddPieceToFile, &out);
        if (out.error) break;
        std::string progress = CompletedText(uint32_t(consumed > size ? size : consumed), size);
        if (progress != shown) {
            WindowWrite(1, 21, progress);
            shown = progress;
        }
    }
    FlushOutput(out);
    // A packed file that changed while it was read is no back-up of one moment.
    if (!readError && !out.error) readError = DosCheckUnchanged(from, why);

    if (out.error) {
        AbandonReplace(to);
        DosClose(from);
        return Failed(UnpackResult::HardDriveFailed, UnpackStep::Write, out.error, target);
    }
    // A diskette file that cannot even be closed is as unreadable as one whose read failed.
    if (int err = DosClose(from)) readError = err;
    if (readError || !EndsOnPacket(decoder) ||
        !IsWholeRestoredFile(kind, out.head, out.headBytes, out.size)) {
        AbandonReplace(to);
        return Failed(UnpackResult::SourceUnreadable,
                      readError ? UnpackStep::ReadSource : UnpackStep::WholeSource, readError,
                      source, why);
    }
    const bool dataFile = IsDataFileName(target);
    const DbFileNames companions = CompanionsOf(target);
    std::string kept;
    if (dataFile) {
        bool refused = false;
        const int err = KeepSetAside(companions.setAside, kept, refused);
        if (err || refused) AbandonReplace(to);
        if (err)
            return Failed(UnpackResult::HardDriveFailed, UnpackStep::KeepSetAside, err,
                          companions.setAside);
        if (refused)
            return Failed(UnpackResult::NoNameToKeep, UnpackStep::KeepSetAside, 0,
                          companions.setAside);
    }
    // The index goes; for a data file the journal too.
    const std::string* deleting = &companions.index;
    int deleteError = DeleteIfThere(*deleting);
    if (!deleteError && dataFile) deleteError = DeleteIfThere(*(deleting = &companions.journal));
    if (deleteError) {
        AbandonReplace(to);
        return Failed(UnpackResult::HardDriveFailed, UnpackStep::Delete, deleteError, *deleting);
    }
    // The set-aside file's new name and the deletes reach the disk before the restored
    // data takes the target's name.
    if (int err = DosSyncDirectory(target)) {
        AbandonReplace(to);
        return Failed(UnpackResult::HardDriveFailed, UnpackStep::SyncDirectory, err, target);
    }
    if (int err = CommitReplace(to))
        return Failed(UnpackResult::HardDriveFailed, UnpackStep::Commit, err, target);
    UnpackOutcome restored;
    if (!kept.empty()) {
        restored.setAside = companions.setAside;
        restored.kept = kept;
    }
    return restored;
}

void ShowUnpackOutcome(const UnpackOutcome& outcome) {
    switch (outcome.result) {
    case UnpackResult::Restored:
        if (!outcome.kept.empty()) ShowKeptSetAside(outcome.setAside, outcome.kept);
        break;
    case UnpackResult::SourceUnreadable: ShowUnreadableSource(outcome.file, outcome.refusal); break;
    case UnpackResult::NoNameToKeep: ShowNoNameToKeep(outcome.file); break;
    case UnpackResult::HardDriveFailed: break;
    }
}

bool UnpackFile(std::string_view source, std::string_view target, RestoredKind kind) {
    const UnpackOutcome outcome = UnpackPackedFile(source, target, kind);
    if (outcome.result == UnpackResult::HardDriveFailed)
        RuntimeErrorOnFile(outcome.dosError, outcome.file);
    ShowUnpackOutcome(outcome);
    return outcome.result == UnpackResult::Restored;
}
