// The program files of the release: the check that the release has what the product
// needs, the check of the installed KORA.EXE and the copy of KORA.EXE, KORA.DX and
// KORATOOL.EXE from the release into the product directory (the current directory).
//
// Each copy is written under a temporary name beside its target and renamed over it only
// once complete, so that the product directory holds, for every file, either the
// installed version or the whole new one: a full disk, a failing call or a crash in the
// middle of a copy never leaves a truncated program in place of a working one.
#include "config/product_files.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/file_copy.h"
#include "platform/heap.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "screen/windows.h"
#include "updater/updater.h"

#include <string>

namespace {

constexpr uint16_t CopyingAttr = 0x8F; // blinking white
constexpr uint16_t DoneAttr = 0x0F;

// Whether the product directory holds the file (there): 0, or the error of a search that
// failed for another reason than the file's absence, which must stop the program: the
// file may be there, and a copy would overwrite it.
int SearchProduct(std::string_view name, bool& there) {
    DosFindData found;
    const int err = DosFindFirst(name, 0, found);
    there = err == DosOk;
    return err == DosNoMoreFiles || err == DosFileNotFound ? DosOk : err;
}

// What the user is told before the run-time error of a copy that the user can mend: a
// release file gone since the release was found (a diskette taken out), or a permission
// refused on either side. Empty for any other failure.
std::string CopyFailureNote(std::string_view name, const CopyOutcome& copy) {
    const std::string file(name);
    if (copy.result == CopyResult::SourceMissing)
        return file + " is no longer in " + ReleaseDirectory +
               ". Put the release back, then start koraupdate again.";
    // A release file refused as what it is (a FIFO, a link to a device, a loop of links)
    // or changed while it was read: nothing of it was copied.
    const std::string why = FileRefusalText(copy.refusal);
    if (copy.result == CopyResult::SourceUnreadable && !why.empty() &&
        copy.refusal != FileRefusal::NoPermission)
        return file + " in " + ReleaseDirectory + " cannot be read: " + why +
               ". Nothing of it was copied. Put the release's own " + file +
               " there, then start koraupdate again.";
    if (copy.dosError != DosAccessDenied) return "";
    if (copy.result == CopyResult::SourceUnreadable)
        return file + " in " + ReleaseDirectory +
               " cannot be read: permission denied. Give this user read permission for the"
               " release files, then start koraupdate again.";
    return file + " cannot be written in " + ProductPath +
           ": permission denied. Give this user write permission for that directory and its"
           " files, then start koraupdate again.";
}

// Copies one file from the source drive; false when it failed, o then saying why: the
// disk that filled (notCopied, the installed file left as it was), or the failure that
// must stop the program, the temporary copy gone by then, so that nothing but the
// installed files stays behind.
bool CopyProgramFile(std::string_view name, uint8_t row, ProgramFilesOutcome& o) {
    CurrentWindow.TextAttr = CopyingAttr;
    WindowWrite(row, 10, "Copying");
    PresentScreen();
    // The copy carries the source's date and time, as every copy of these programs does.
    CopyOptions options;
    options.maxBuffer = uint32_t(CopyBufferSize);
    options.regularSource = true; // a release file: only a regular file, read whole
    std::string source = ReleaseFilePath(name);
    if (source.empty()) source = ReleaseDirectory + "/" + std::string(name);
    const CopyOutcome copy = DosCopyFile(source, name, options);
    switch (copy.result) {
    case CopyResult::Copied: return true;
    case CopyResult::DiskFull: o.notCopied = name; break;
    case CopyResult::NoBuffer: o.runtimeError = HeapOverflowError; break;
    default:
        o.runtimeError = copy.dosError;
        o.note = CopyFailureNote(name, copy);
        break;
    }
    return false;
}

} // namespace

int CheckReleaseForProduct(std::string& note) {
    note.clear();
    bool there = false;
    if (int err = SearchProduct(DiagnosesFileName, there)) return err;
    if (there || !ReleaseFilePath(DiagnosesFileName).empty()) return DosOk;
    note = std::string(DiagnosesFileName) + " is not in " + ReleaseDirectory + ", and " +
           ProductPath +
           " has none: a first installation needs the release's diagnosis list. Nothing has"
           " been changed. Start koraupdate again with a whole release (KORA.EXE, KORA.DX"
           " and KORATOOL.EXE).";
    return DosFileNotFound;
}

void CheckOldProgram() {
    DosFindData found;
    if (DosFindFirst("kora.exe", 0, found) != DosOk) return;
    // Looked at before the new program is copied over it. A failed deletion (no index
    // there) is of no concern.
    if (found.size < OldProgramSize) DosDelete("patient.ix");
}

ProgramFilesOutcome CopyProgramFiles() {
    ProgramFilesOutcome o;
    SetCursorShape(HiddenCursorShape);
    ClearWindow();
    // Without a block there is nothing to copy through: an empty copy must never pass
    // for the program. Each copy takes the largest block up to CopyBufferSize.
    if (HeapLargest() == 0) {
        o.runtimeError = HeapOverflowError;
        return o;
    }

    WindowWrite(2, 12, "Updating program files ");
    WindowWrite(3, 12, "~~~~~~~~~~~~~~~~~~~~~~");
    for (size_t i = 0; i < ProgramFiles.size(); i++)
        WindowWrite(uint8_t(4 + i), 18, ProgramFiles[i]);

    for (size_t i = 0; i < ProgramFiles.size(); i++) {
        const std::string_view name = ProgramFiles[i];
        const uint8_t row = uint8_t(4 + i);
        // The diagnosis list holds the practice's own entries once installed.
        bool keep = false;
        if (name == DiagnosesFileName) {
            o.runtimeError = SearchProduct(name, keep);
            if (o.runtimeError) return o;
        }
        if (!keep && !CopyProgramFile(name, row, o)) return o;
        CurrentWindow.TextAttr = DoneAttr;
        WindowWrite(row, 10, "  OK   ");
    }
    return o;
}

bool UpdateProgramFiles(std::string& notCopied) {
    const ProgramFilesOutcome o = CopyProgramFiles();
    if (o.runtimeError) RuntimeErrorSaying(o.runtimeError, o.note);
    notCopied = o.notCopied;
    return notCopied.empty();
}
