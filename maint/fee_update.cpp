// The dialogue of the fee update: the windows, the diskette prompts, the copies of the
// schedule file(s) and the counters around the processing.
#include "maint/fee_update.h"
#include "config/config_file.h"
#include "maint/maintenance_tools.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "screen/tool_keys.h"
#include "screen/windows.h"

#include <string>

namespace {

// Files of any attribute but directories and volume labels, which are no schedule.
constexpr uint8_t ScheduleAttributes = AttrReadOnly | AttrHidden | AttrSystem | AttrArchive;
constexpr char FirstTempName[] = "tempfee.001";

std::string SchedulePattern(char letter) {
    return std::string(1, letter) + ":\\*.00?";
}

// Copies the schedule file found on the diskette to "tempfee." + the last three
// characters of its name, with " Wait " blinking in the top border meanwhile.
bool CopyFound(char letter, const DosFindData& found) {
    WindowTitle(WindowTopBorder, TitleAlignRight, uint16_t(FrameColour + 128), " Wait ");
    const std::string& name = found.name;
    const std::string target = "tempfee." + name.substr(name.size() >= 3 ? name.size() - 3 : 0);
    return CopyFeeFile(std::string(1, letter) + ":\\" + name, target);
}

// Searches the diskette until a schedule file is found; false when the user gives up
// with Esc. A drive that is not ready is a search that fails; a diskette that was read
// and holds no schedule is said to be so.
bool FindFirstSchedule(char letter, DosFindData& found) {
    for (;;) {
        const int err = DosFindFirst(SchedulePattern(letter), ScheduleAttributes, found);
        if (err == DosOk) break;
        const std::string drive(1, letter);
        if (err == DosNoMoreFiles || err == DosFileNotFound)
            WindowWrite(2, 2, "No fee schedule (*.00?) on Drive " + drive + ".");
        else
            WindowWrite(2, 2, "Error: unable to read Drive " + drive + ".");
        WindowWrite(4, 2, "Place the diskette in the drive.");
        WindowWrite(5, 2, "ESC to abort, any other key to continue.");
        ToolBeep();
        char key = ReadWholeKey();
        ClearWindow();
        if (key == KeyEsc) return false;
    }
    return true;
}

// Whether a found name ends in the three characters that its copy's name ends in.
bool NameEndsIn(const std::string& name, std::string_view tail) {
    return name.size() >= tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// Asks for the second diskette until its schedule file, one ending in "002", is found
// after an Enter; false when the user gives up with Esc. The first diskette left in the
// drive is said to be so, since Enter alone would otherwise seem to do nothing.
bool FindSecondSchedule(char letter, DosFindData& found) {
    ClearWindowLine(WindowTopBorder);
    bool firstAgain = false;
    for (;;) {
        WindowWrite(2, 2, std::string("Put the next diskette in Drive ") + letter + ".");
        WindowWrite(4, 2, "Press Enter when ready.");
        if (firstAgain) WindowWrite(6, 2, "This is the first diskette again.");
        ToolBeep();
        char key = ReadWholeKey();
        ClearWindow();
        if (key == KeyEsc) return false;
        firstAgain = false;
        if (DosFindFirst(SchedulePattern(letter), ScheduleAttributes, found) != DosOk) continue;
        if (NameEndsIn(found.name, "002")) {
            if (key == KeyEnter) return true;
            continue;
        }
        firstAgain = NameEndsIn(found.name, "001");
    }
}

void ShowCounterLabels() {
    ClearWindow();
    WindowHLine(3, 2, uint8_t(CurrentWindow.InnerWidth - 2));
    WindowHLine(6, 2, uint8_t(CurrentWindow.InnerWidth - 2));
    CurrentWindow.TextAttr = CurrentWindow.OpenAttr;
    WindowWrite(1, 2, "        Codes: ");
    WindowWrite(1, 25, "Time: ");
    WindowWrite(2, 2, "  Total codes: ");
    WindowWrite(2, 25, "Time: ");
    WindowWrite(4, 2, "     Revising: ");
    WindowWrite(5, 2, "Total Revised: ");
}

// Steps from the first prompt to "Finished."; false when the user ended it with Esc.
bool RunFeeDialogue() {
    WindowWrite(2, 2, "The Services and Fees database will");
    WindowWrite(3, 2, "be revised.");
    WindowWrite(5, 2, "Place the diskette in your drive, and");
    WindowWrite(6, 2, "press Enter, or ESC to abort.");
    ToolBeep();
    char key = ReadWholeKey();
    ClearWindow();
    if (key == KeyEsc) return false;

    const char letter = ConfigDriveLetter(Config);
    DosFindData found;
    if (!FindFirstSchedule(letter, found)) return false;
    bool copied = CopyFound(letter, found);
    if (copied && found.size < CompleteScheduleSize) {
        // Half a schedule is never applied: without the second file the first goes too.
        if (!FindSecondSchedule(letter, found)) {
            DosDelete(FirstTempName);
            return false;
        }
        copied = CopyFound(letter, found);
        if (!copied) DosDelete(FirstTempName);
    }

    // A copy that failed has said why; the processing would only add "Files not found.".
    if (copied) {
        ShowCounterLabels();
        ProcessFeeFiles();
    }

    ClearWindowLine(WindowTopBorder);
    // A failed step has said what failed: the update is not reported as done.
    WriteAt(19, 39, FrameColour,
            FeeUpdate.FailedStep == FeeStep::None ? "Finished.  Any key to continue..."
                                                  : "Not finished.  Any key to continue...");
    ToolBeep();
    ReadWholeKey();
    return true;
}

} // namespace

void UpdateFees() {
    OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 1);
    WindowTitle(WindowTopBorder, TitleCentred, FrameColour, " Update Fees ");
    OpenWindow(0, 0, 9, 45, FrameColour, FrameColour, 4, 6);
    SetCursorShape(HiddenCursorShape);
    CurrentWindow.TextAttr = FrameColour;
    CurrentWindow.LineStyle = 2;
    ResetFeeUpdate(); // a failure of an earlier run says nothing about this one
    RunFeeDialogue();
    CloseWindow();
    CloseWindow();
    SetCursorShape(0);
}
