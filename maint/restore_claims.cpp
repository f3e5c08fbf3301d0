// Restoring the monthly OHIP claim file: its name from the month, the choice between this
// month's and last month's file, and the question before newer data is overwritten.
#include "maint/restore.h"
#include "maint/restore_unpack.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/keys.h"
#include "screen/text_helpers.h"
#include "screen/tool_keys.h"
#include "screen/windows.h"

#include <string>

namespace {

// Whether the file exists, and its DOS date-time stamp when it does.
bool FindFile(const std::string& path, uint32_t& stamp) {
    DosFindData found;
    if (DosFindFirst(path, 0, found) != DosOk) return false;
    stamp = found.stamp;
    return true;
}

std::string PackedClaimPath(char letter, const std::string& name) {
    return std::string(1, letter) + ":\\" + name + ".D!";
}

// Asks whether the newer claim file on the hard drive may be overwritten; only Y, y and
// Esc answer, any other key shows the question again.
bool ConfirmOverwrite(const std::string& name) {
    for (;;) {
        WindowWrite(1, 2, UpperStr(name) + " has been found.  The database on");
        WindowWrite(2, 2, "the hard drive has more recent data");
        WindowWrite(3, 2, "than the Back-Up version.");
        WindowWrite(5, 2, "To overwrite the more recent data and");
        WindowWrite(6, 2, "RESTORE from the Back-Up diskette");
        WindowWrite(7, 2, "press Y, or press ESC to abort.");
        char key = ReadWholeKey();
        if (key == 'Y' || key == 'y') return true;
        if (key == KeyEsc) return false;
    }
}

// The name of the claim file to restore, or "" when there is none to restore: this
// month's when the diskette has it; otherwise last month's, but only when this month's
// file is not on the hard drive yet and the diskette has last month's.
std::string ChooseClaimName(char letter) {
    const int month = GetClock().month;
    uint32_t stamp = 0;
    std::string name = ClaimName(month);
    if (FindFile(PackedClaimPath(letter, name), stamp)) return name;
    if (FindFile(name + ".DAT", stamp)) return "";
    name = ClaimName(month == 1 ? 12 : month - 1);
    return FindFile(PackedClaimPath(letter, name), stamp) ? name : "";
}

} // namespace

std::string ClaimYear(char monthLetter) {
    const std::string today = TodayAsYYMMDD();
    int year = (today[0] - '0') * 10 + (today[1] - '0');
    if (monthLetter > MonthLetter()[0]) year = (year + 99) % 100;
    return ZeroPad(std::to_string(year), 2);
}

std::string ClaimName(int month) {
    return std::string(MonthNames[size_t(month)].substr(0, 3)) + ClaimYear(char('A' + month - 1));
}

void RestoreClaims(char letter, uint16_t interiorColour, uint16_t frameColour) {
    if (!WaitForBackupDisk(letter)) return;
    OpenWindow(0, 0, 9, 44, interiorColour, frameColour, 4, 1);
    const std::string name = ChooseClaimName(letter);
    if (!name.empty()) {
        const std::string source = PackedClaimPath(letter, name);
        uint32_t packedStamp = 0, localStamp = 0;
        bool go = FindFile(source, packedStamp);
        if (go && FindFile(name + ".DAT", localStamp) && localStamp > packedStamp) {
            go = ConfirmOverwrite(name);
            if (go) ClearWindow();
        }
        if (go) UnpackFile(source, name + ".DAT");
    }
    CloseWindow();
}
