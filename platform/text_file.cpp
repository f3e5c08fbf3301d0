// Text files of the DOS run time over the DOS file services, read and written in blocks.
#include "platform/text_file.h"
#include "platform/replace_file.h"

#include "platform/dos_error.h"
#include "platform/runtime_errors.h"

#include <cstring>

namespace {

constexpr size_t TextBlockSize = 4096;
constexpr char CtrlZ = 0x1A;

// Reading: buf[pos..] is the read-ahead not yet consumed. atEof is set once the file has
// given no more bytes or a Ctrl-Z has been reached; nothing is read after that.
// Writing: buf holds output not yet written; pos is unused.

// Reads the next block when the read-ahead is used up. False at the end of the data, or
// when the read failed (err set).
bool FillBuffer(TextFile& f, int& err) {
    err = DosOk;
    if (f.pos < f.buf.size()) return true;
    if (f.atEof) return false;
    f.buf.resize(TextBlockSize);
    f.pos = 0;
    uint32_t got = 0;
    err = DosRead(f.h, f.buf.data(), uint32_t(TextBlockSize), got);
    f.buf.resize(err ? 0 : got);
    if (err) return false;
    if (got == 0) f.atEof = true;
    return got > 0;
}

int FlushOutput(TextFile& f) {
    if (f.buf.empty()) return DosOk;
    uint32_t written = 0;
    int err = DosWrite(f.h, f.buf.data(), uint32_t(f.buf.size()), written);
    if (!err && written != f.buf.size()) err = DiskWriteError;
    f.buf.clear();
    return err;
}

void Forget(TextFile& f) {
    f = TextFile{};
}

int StartReading(TextFile& f, int err) {
    if (err) {
        Forget(f);
        return err;
    }
    return DosOk;
}

} // namespace

int TextReset(TextFile& f, std::string_view path) {
    Forget(f);
    DosHandle h = NoHandle;
    int err = DosOpen(path, AccessRead, h);
    f.h = h;
    return StartReading(f, err);
}

int TextRewrite(TextFile& f, std::string_view path) {
    Forget(f);
    DosHandle h = NoHandle;
    if (int err = DosCreate(path, h)) return err;
    f.h = h;
    f.writing = true;
    return DosOk;
}

int TextRewriteReplace(TextFile& f, std::string_view path) {
    Forget(f);
    if (int err = BeginReplace(path, f.replace)) {
        Forget(f);
        return err;
    }
    f.h = f.replace.h;
    f.writing = true;
    f.replacing = true;
    return DosOk;
}

int TextReadLine(TextFile& f, std::string& line, size_t maxChars) {
    line.clear();
    if (f.h == NoHandle) return FileNotOpenError;
    if (f.writing) return FileNotOpenForInputError;
    if (f.pendingError) {
        int err = f.pendingError;
        f.pendingError = 0;
        f.atEof = true; // the error is reported once; the file gives nothing more
        return err;
    }
    // line keeps up to maxChars + 1 characters, so that a CR that ends a full line can
    // still be recognised and dropped; lastWasCr tells whether the last character seen
    // (kept or skipped) was a CR.
    bool lastWasCr = false, crKept = false;
    f.lineLength = 0;
    f.lineEnded = true;
    for (;;) {
        int err;
        if (!FillBuffer(f, err)) {
            if (err) return err;
            f.lineEnded = false;
            break; // the end of the file ends the last line
        }
        const char* start = f.buf.data() + f.pos;
        size_t avail = f.buf.size() - f.pos;
        size_t n = 0;
        while (n < avail && start[n] != '\n' && start[n] != CtrlZ) ++n;
        if (n > 0) {
            size_t room = line.size() <= maxChars ? maxChars + 1 - line.size() : 0;
            size_t keep = n < room ? n : room;
            line.append(start, keep);
            lastWasCr = start[n - 1] == '\r';
            crKept = lastWasCr && keep == n;
            f.lineLength += n;
        }
        f.pos += n;
        if (n == avail) continue;
        if (start[n] == CtrlZ) {
            f.atEof = true; // the rest of the file after a Ctrl-Z is not text
            f.buf.clear();
            f.pos = 0;
            break;
        }
        ++f.pos; // past the LF
        break;
    }
    // A CR before the end of the line (LF, Ctrl-Z or the end of the file) belongs to it.
    if (lastWasCr && crKept) line.pop_back();
    if (lastWasCr) {
        --f.lineLength;
        f.lineEnded = true;
    }
    if (line.size() > maxChars) line.resize(maxChars);
    return DosOk;
}

bool TextEof(TextFile& f) {
    if (f.h == NoHandle || f.writing) return true;
    if (f.pendingError) return false;
    int err;
    if (!FillBuffer(f, err)) {
        if (!err) return true;
        // The error belongs to the next read: a reader that stopped here would take a
        // failing file for a short one.
        f.pendingError = err;
        return false;
    }
    if (f.buf[f.pos] == CtrlZ) {
        f.atEof = true;
        f.buf.clear();
        f.pos = 0;
        return true;
    }
    return false;
}

int TextWrite(TextFile& f, std::string_view s) {
    if (f.h == NoHandle) return FileNotOpenError;
    if (!f.writing) return FileNotOpenForOutputError;
    f.buf.append(s);
    if (f.buf.size() < TextBlockSize) return DosOk;
    return FlushOutput(f);
}

int TextWriteLine(TextFile& f, std::string_view s) {
    if (int err = TextWrite(f, s)) return err;
    return TextWrite(f, "\r\n");
}

int TextClose(TextFile& f) {
    if (f.h == NoHandle) return FileNotOpenError;
    int err = f.writing ? FlushOutput(f) : DosOk;
    if (f.replacing) {
        // A replacement that could not be written whole leaves the target as it was.
        if (err)
            AbandonReplace(f.replace);
        else
            err = CommitReplace(f.replace);
    } else {
        int closeErr = DosClose(f.h);
        if (!err) err = closeErr;
    }
    Forget(f);
    return err;
}

void TextAbandon(TextFile& f) {
    if (f.replacing)
        AbandonReplace(f.replace);
    else if (f.h != NoHandle)
        DosClose(f.h);
    Forget(f);
}
