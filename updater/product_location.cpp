// Finding the product directory: the questions in the updater window, the change of the
// current directory, and the opening of KORA.CFG there. The directory becomes the
// current directory, so every later file of the update is named without a path.
#include "config/config_file.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/practice_lock.h"
#include "platform/replace_file.h"
#include "screen/line_editor.h"
#include "screen/screen_output.h"
#include "screen/windows.h"
#include "updater/updater.h"

#include <string>

namespace {

constexpr unsigned MaxPathLength = 30;
// The console's line input echoes grey on black over the black-on-grey answer field.
constexpr uint8_t LineInputAttr = 0x07;
constexpr uint16_t AnswerFieldAttr = 0x70;
constexpr char DefaultProductPath[] = "c:\\kora";

// Reads a line at (row, col) of the updater window's interior.
std::string ReadAnswer(uint8_t row, uint8_t col) {
    GotoRowCol(uint8_t(CurrentWindow.InnerTop + row - 1),
               uint8_t(CurrentWindow.InnerLeft + col - 1));
    return ReadLineInput(MaxPathLength, LineInputAttr,
                         unsigned(CurrentWindow.InnerWidth - col + 1));
}

// The second form of the question, asked after a directory could not be entered, until a
// change succeeds or the user leaves with Esc.
void AskDriveAndDirectory() {
    int err = DosOk;
    do {
        ClearWindow();
        WindowWrite(2, 3, "What drive and directory is KORA");
        WindowWrite(3, 3, "installed in?");
        std::string text;
        // A one-character answer cannot name a drive: the question is asked again.
        do {
            WindowWrite(5, 3, "Drive and directory: ");
            WriteNext(AnswerFieldAttr, std::string(18, ' '));
            text = ReadAnswer(5, 24);
        } while (text.size() < 2);
        // A host path takes the host's separator: a backslash would become part of its
        // last name.
        const char last = text.back();
        if (last != '\\' && last != '/') text += text.front() == '/' ? '/' : '\\';
        ProductPath = text;
        err = DosChDir(ProductPath);
        if (err != DosOk) {
            ClearWindow();
            WindowWrite(2, 3, "Path and directory not found.");
            WindowWrite(3, 3, "Try again, or ESC.  Any key...");
            LastKey = ReadKeyCode();
        }
    } while (err != DosOk && LastKey != KeyCodeEsc);
}

void ShowWrongDirectory() {
    ClearWindow();
    WindowWrite(2, 3, "Not the right directory.  Try again or");
    WindowWrite(3, 3, "run KORA as you normally do, and look");
    WindowWrite(4, 3, "at left side of the status line for");
    WindowWrite(5, 3, "the path - drive and directory, then");
    WindowWrite(6, 3, "start over.");
    WindowWrite(7, 24, "press any key...");
}

// The directory entered is the release itself (started in the product directory, or the
// release named as it): its files would be copied onto themselves.
void ShowReleaseIsProduct() {
    ClearWindow();
    WindowWrite(2, 3, "That is the release directory itself,");
    WindowWrite(3, 3, "whose files cannot be copied onto");
    WindowWrite(4, 3, "themselves.  Start koraupdate in the");
    WindowWrite(5, 3, "release directory, or name it after");
    WindowWrite(6, 3, "koraupdate.  Try again or press ESC.");
    WindowWrite(7, 24, "press any key...");
}

} // namespace

int AskProductDirectory() {
    WindowWrite(1, 3, "Is KORA in ");
    WriteNext(0x70, "C:\\KORA");
    WriteNext(CurrentWindow.TextAttr, " on your hard drive?");
    WindowWrite(2, 3, " ");
    WindowWrite(3, 3, "If the directory has a different name,");
    WindowWrite(4, 3, "type the complete path for it, and");
    WindowWrite(5, 3, "press ENTER when you have finished.");
    WindowWrite(7, 3, "Path: ");
    WriteNext(AnswerFieldAttr, std::string(20, ' '));
    ProductPath = ReadAnswer(7, 9);
    if (ProductPath.empty()) ProductPath = DefaultProductPath;
    return DosChDir(ProductPath);
}

void LocateProduct() {
    for (;;) {
        if (AskProductDirectory() != DosOk) {
            ClearWindow();
            WindowWrite(3, 3, "Path - drive and directory not found.");
            WindowHLine(4, 3, uint8_t(CurrentWindow.InnerWidth - 5));
            WindowWrite(7, 5, "Try again, or press ESC to stop...");
            LastKey = ReadKeyCode();
            if (LastKey != KeyCodeEsc) AskDriveAndDirectory();
            CurrentWindow.TextAttr = CurrentWindow.OpenAttr;
            ClearWindow();
        }
        if (LastKey == KeyCodeEsc) return;
        if (CurrentDirectoryIsTheRelease()) {
            ShowReleaseIsProduct();
            LastKey = ReadKeyCode();
            ClearWindow();
            if (LastKey == KeyCodeEsc) return;
            continue;
        }
        if (OpenConfig() == DosOk) break;
        ShowWrongDirectory();
        LastKey = ReadKeyCode();
        ClearWindow();
        if (LastKey == KeyCodeEsc) return;
    }
    // The product directory is known and nothing in it has changed yet.
    LockPracticeOrEnd(".", "koraupdate");
    RemoveStaleTemporaries(".");
    // A record that cannot be read whole stops the program.
    ReadConfig();
    SetFixedColours();
}
