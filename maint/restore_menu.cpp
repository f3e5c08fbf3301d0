// The Restore tool of the Maintenance menu: its pick list of files, the wait for the
// back-up diskette, and the restore of a database and of KORA.CFG.
#include "config/config_file.h"
#include "maint/maintenance_tools.h"
#include "maint/restore.h"
#include "maint/restore_unpack.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen/pick_list.h"
#include "screen/screen_output.h"
#include "screen/tool_keys.h"
#include "screen/windows.h"

#include <string>

namespace {

constexpr uint8_t QuitChoice = 6;

const PickListItems RestoreItems = {
    MakeMenuItem(1, " Patient Database "), MakeMenuItem(2, " Service and Fees "),
    MakeMenuItem(3, " Referring Doctor "), MakeMenuItem(4, " Ohip Claim Info  "),
    MakeMenuItem(5, " Configuration "),    MakeMenuItem(6, " Quit ")};

void ShowRestoreTexts() {
    WindowWrite(3, 28, "RESTORE will copy selected database files");
    WindowWrite(4, 28, "and KORA.CFG from the Back-Up diskette");
    WindowWrite(5, 28, "into the KORA directory.");
    WindowWrite(7, 28, "Use the arrow keys to select the files, and");
    WindowWrite(8, 28, "press Enter.  When finished select Quit");
    WindowWrite(9, 28, "and press Enter.");
}

std::string DiskettePath(char letter, std::string_view name) {
    return std::string(1, letter) + ":\\" + std::string(name);
}

} // namespace

bool BackupDiskReady(uint8_t drive) {
    ClearWindow();
    uint64_t freeBytes = 0;
    return DosDiskFree(char('A' + drive - 1), freeBytes) == DosOk && freeBytes > 0;
}

bool WaitForBackupDisk(char letter) {
    const uint8_t drive = letter == 'B' ? 2 : 1;
    SetCursorShape(HiddenCursorShape);
    while (!BackupDiskReady(drive)) {
        WindowWrite(2, 22, std::string("Put the Backup diskette in drive ") + letter);
        WindowWrite(5, 22, "Enter to continue, ESC to terminate.");
        if (ReadWholeKey() == KeyEsc) {
            // The menu is drawn again over the window; the prompt must not show beside it.
            ClearWindow();
            return false;
        }
    }
    return true;
}

void RestoreDatabase(char letter, uint16_t interiorColour, uint16_t frameColour,
                     std::string_view baseName) {
    if (!WaitForBackupDisk(letter)) return;
    OpenWindow(0, 0, 8, 44, interiorColour, frameColour, 4, 1);
    DosFindData found;
    std::string packed = std::string(baseName) + ".D!";
    if (DosFindFirst(DiskettePath(letter, packed), 0, found) == DosOk)
        UnpackFile(DiskettePath(letter, found.name), std::string(baseName) + ".DAT",
                   RestoredKind::DataFile);
    CloseWindow();
}

void RestoreConfig(char letter, uint16_t interiorColour, uint16_t frameColour) {
    if (!WaitForBackupDisk(letter)) return;
    OpenWindow(0, 0, 8, 44, interiorColour, frameColour, 4, 1);
    const std::string source = DiskettePath(letter, "KORA.C!");
    // A KORA.C! that is not there is passed over without a word. One that is there but
    // no file that can be read (a FIFO, a link to a device ...) is not opened here: the
    // unpack refuses it in turn, and names it.
    DosHandle h = NoHandle;
    FileRefusal why = FileRefusal::None;
    const int err = DosOpenRegular(source, AccessRead, h, why);
    if (err == DosOk) DosClose(h);
    const bool there = err == DosOk || (why != FileRefusal::Missing && why != FileRefusal::Other);
    // KORATOOL keeps KORA.CFG open; the restored file is a new one, which the reload opens
    // in place of the old.
    if (there && UnpackFile(source, "KORA.CFG", RestoredKind::ConfigFile)) LoadConfig();
    CloseWindow();
}

void RestoreMenu() {
    SetCursorShape(HiddenCursorShape);
    uint8_t choice = 1;
    WindowTitle(WindowTopBorder, TitleCentred, FrameColour, " Restore Databases ");
    do {
        ShowRestoreTexts();
        PickList(choice, 7, 6, 15, MenuChoiceColour, 0, 15, RestoreItems, 6, choice);
        const char letter = ConfigDriveLetter(Config);
        switch (choice) {
        case 1: RestoreDatabase(letter, BackgroundColour, FrameColour, "Patient"); break;
        case 2: RestoreDatabase(letter, BackgroundColour, FrameColour, "Servfee"); break;
        case 3: RestoreDatabase(letter, BackgroundColour, FrameColour, "Refdoc"); break;
        case 4: RestoreClaims(letter, BackgroundColour, FrameColour); break;
        case 5: RestoreConfig(letter, BackgroundColour, FrameColour); break;
        default: break;
        }
    } while (choice != QuitChoice);
    ClearWindow();
    ClearWindowLine(WindowTopBorder);
    SetCursorShape(NormalCursor);
}
