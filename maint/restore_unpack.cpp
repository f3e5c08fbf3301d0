// Unpacking a packed back-up file: the packet decoder, the output pieces gathered into
// short writes, and the file-level work of UnpackFile around them.
#include "maint/restore_unpack.h"

#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/runtime.h"
#include "screen/tool_keys.h"
#include "screen/windows.h"

#include <cstdio>

namespace {

// The run time's I/O error for a write that could not put every byte (a full disk).
constexpr int DiskWriteError = 101;

// The emitted bytes not yet written: fewer than OutputFlushAt. error is the first write
// failure; once set, nothing more is written.
struct UnpackOutput {
    DosHandle h = NoHandle;
    uint8_t buf[OutputFlushAt - 1];
    size_t used = 0;
    int error = 0;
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
}

void AddPieceToString(void* o, uint8_t byte, uint8_t count) {
    static_cast<std::string*>(o)->append(count, char(byte));
}

// The packed file could not be read whole: the old target stays, and the user is told.
void ShowUnreadableSource() {
    WindowWrite(3, 2, "The Back-Up file could not be read.");
    WindowWrite(4, 2, "Nothing was restored.");
    WindowWrite(6, 2, "Any key to continue...");
    ToolBeep();
    ReadWholeKey();
}

// The index of the same base name goes, so that the next open rebuilds it from the data
// just restored. Whether the delete works does not matter to the restore.
void DeleteIndexOf(std::string_view target) {
    std::string index(target.substr(0, target.size() >= 3 ? target.size() - 3 : 0));
    index += "IX";
    DosHandle h = NoHandle;
    if (DosOpen(index, AccessRead, h) != DosOk) return;
    DosClose(h);
    DosDelete(index);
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

std::string CompletedText(uint32_t consumed, uint32_t size) {
    double percent = size == 0 ? 100.0 : 100.0 * double(consumed) / double(size);
    if (percent > 100.0) percent = 100.0;
    char text[32];
    std::snprintf(text, sizeof text, " Completed %6.1f%%", percent);
    return text;
}

bool UnpackFile(std::string_view source, std::string_view target) {
    PacketDecoder decoder;
    UnpackOutput out;
    uint8_t block[PackedBlockSize];

    DosHandle from = NoHandle;
    uint32_t size = 0;
    int readError = DosOpen(source, AccessRead, from);
    if (!readError) readError = DosFileSize(from, size);
    if (readError) {
        // The diskette went away between the search and the open, or cannot be read.
        if (from != NoHandle) DosClose(from);
        ShowUnreadableSource();
        return false;
    }
    ReplaceFile to;
    if (int err = BeginReplace(target, to)) {
        DosClose(from);
        RuntimeError(err);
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

    if (out.error) {
        AbandonReplace(to);
        DosClose(from);
        RuntimeError(out.error);
    }
    if (int err = DosClose(from)) {
        AbandonReplace(to);
        RuntimeError(err);
    }
    if (readError || !EndsOnPacket(decoder)) {
        AbandonReplace(to);
        ShowUnreadableSource();
        return false;
    }
    CheckIo(CommitReplace(to));
    DeleteIndexOf(target);
    return true;
}
