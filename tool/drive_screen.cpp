// The Drive screen: the diskette drive, A or B, for OHIP submissions, reconciliations and
// back-ups.
#include "config/config_file.h"
#include "screen/pick_list.h"
#include "screen/screen_output.h"
#include "tool/settings_screens.h"

namespace {

const PickListItems DriveItems = {MakeMenuItem(1, " A Drive "), MakeMenuItem(2, " B Drive ")};
constexpr char DriveLetters[] = "AB";

} // namespace

void DriveScreen() {
    WriteAt(7, 23, PromptColour, " Which diskette drive will you use to send  ");
    WriteAt(8, 23, PromptColour, " submissions to OHIP, make a reconciliation ");
    WriteAt(9, 23, PromptColour, " and back-up the data files?                ");
    uint8_t choice = ConfigDriveLetter(Config) == 'B' ? 2 : 1;
    PickList(choice, 7, 6, 15, MenuChoiceColour, 0, 15, DriveItems, 2, choice);
    // The Colours screen's grid positions go with the old letter.
    SetConfigDriveLetter(Config, DriveLetters[choice - 1]);
    SaveConfig();
}
