// The updater's start-up and end, its first question, and the order of its steps.
#include "config/config_file.h"
#include "config/service_codes.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/practice_lock.h"
#include "platform/runtime.h"
#include "screen/forms.h"
#include "screen/line_editor.h"
#include "screen/screen_output.h"
#include "screen/windows.h"
#include "updater/updater.h"

#include <string>

std::string ProductPath;
uint8_t LastKey = 0;

namespace {

// The console's bell, as a character 7 written to the console sounds it.
constexpr unsigned BellHz = 896, BellMs = 120;

void RingThreeBells() {
    for (int i = 0; i < 3; i++) Beep(BellHz, BellMs);
}

// The first question: Enter goes on, Esc abandons; any other key is refused with bells.
void AskToStart() {
    LastKey = ReadKeyCode();
    while (LastKey != KeyCodeEnter && LastKey != KeyCodeEsc) {
        RingThreeBells();
        WindowWrite(6, 3, "Must press either ENTER or ESC...    ");
        LastKey = ReadKeyCode();
        ClearToLineEnd(6, 3, KeepCellAttr);
        WindowWrite(6, 3, "for KORA, press Enter, otherwise ESC.");
        WindowCursorToWritePos();
    }
}

void ShowAbandoned() {
    ClearWindow();
    WindowWrite(4, 6, "ESC");
}

void ShowDiskFull(const std::string& notCopied) {
    WindowWrite(2, 3, "The disk is full: " + notCopied);
    WindowWrite(3, 3, "was not copied.  The program files that");
    WindowWrite(4, 3, "were not copied are left as they were.");
    WindowWrite(6, 15, "press any key ...");
}

} // namespace

void RunUpdate() {
    WindowTitle(WindowTopBorder, TitleCentred, KeepCellAttr, "[ KORA  Update ]");
    CurrentWindow.TextAttr = 0x70;
    WindowWrite(2, 10, "KORA");
    WriteNext(7, " will be updated.");
    CurrentWindow.TextAttr = 7;
    WindowWrite(3, 3, " ");
    WindowWrite(4, 3, "If you know the drive and directory");
    WindowWrite(5, 3, "for KORA, press Enter, otherwise ESC.");
    WindowCursorToWritePos();
    AskToStart();
    if (LastKey == KeyCodeEsc) {
        ShowAbandoned();
        return;
    }
    ClearWindow();
    LocateProduct();
    if (LastKey == KeyCodeEsc) {
        ShowAbandoned();
        return;
    }
    std::string note;
    if (int err = CheckReleaseForProduct(note)) RuntimeErrorSaying(err, note);

    // From here on the update cannot be cancelled.
    HideWindow();
    CheckOldProgram();
    UpdaterDriveQuestion();
    UpdateDefaults();
    CloseConfig();
    AppendBuiltInCodes();
    ShowWindow(UpdaterWindowId);

    std::string notCopied;
    bool copiedAll = UpdateProgramFiles(notCopied);
    ClearWindow();
    if (copiedAll) {
        WindowWrite(2, 3, "Update has been successful.");
        WindowWrite(4, 15, "press any key ...");
    } else {
        ShowDiskFull(notCopied);
    }
    // Any key ends the program; it is no answer to a question, so LastKey keeps its value.
    ReadKeyCode();
    CloseWindow();
}

void RunUpdaterSession() {
    // The updater always draws with the fixed colour set, whatever KORA.CFG holds.
    SetFixedColours();
    UseFormColours(&PromptColour, &HotLetterColour);
    InitWindows(0, true);
    OpenWindow(0, 0, 9, uint8_t(Screen.ScreenCols - 36), 7, 7, 4, UpdaterWindowId);
    RunUpdate();
    if (LastKey == KeyCodeEsc) CloseWindow();
    ReleasePracticeLock();
}

[[noreturn]] void RunKoraUpdate(const char* releaseNamed) {
    InstallSignalHandlers();
    LoadDriveTable();
    LoadFaultFromEnvironment();
    InitVideo(); // also the window layer's start-up cursor
    // Before the screen: an update that cannot copy its release asks nothing.
    std::string note;
    if (int err = FindRelease(ProgramHostPath(), releaseNamed, note)) RuntimeErrorSaying(err, note);
    SaveTextMode();
    RunUpdaterSession();
    RestoreTextMode();
    SayPracticeLockNote();
    ExitProgram(0);
}

void ResetUpdater() {
    ResetReleaseSource();
    ProductPath.clear();
    LastKey = 0;
}
