// The two settings a new release needs that an older KORA.CFG may lack: the diskette
// drive for the submissions and back-ups, and the billing period. Each is asked only
// when the record does not hold it, and written to record 0 of the open file.
#include "config/config_file.h"
#include "practice/practice_form.h"
#include "screen/char_set.h"
#include "screen/line_editor.h"
#include "screen/pick_list.h"
#include "screen/screen_output.h"
#include "screen/windows.h"
#include "updater/updater.h"

namespace {

const PickListItems DriveItems = {MakeMenuItem(1, " A Drive "), MakeMenuItem(2, " B Drive ")};

// The area the drive question draws on, cleared before and after it.
void ClearQuestionArea() {
    FillArea(4, 3, 18, uint8_t(Screen.ScreenCols - 3), 0, ' ');
}

// The keys that end the updater's defaults form. Only the billing period is edited, so
// the cursor keys that move between fields are no more than editing keys here.
constexpr CharSet DefaultsEndKeys = [] {
    CharSet set;
    for (uint8_t c : {KeyCodeEnter, KeyCodeEsc, KeyCodeF2, KeyCodeF3, KeyCodeF9, KeyCodeF10})
        AddChar(set, c);
    return set;
}();

} // namespace

void UpdaterDriveQuestion() {
    const char drive = ConfigDriveLetter(Config);
    if (drive == 'A' || drive == 'B') return;
    ClearQuestionArea();
    WriteAt(5, 23, PromptColour, " Which Drive will you use to send  ");
    WriteAt(6, 23, PromptColour, " the submissions to OHIP, and make ");
    WriteAt(7, 23, PromptColour, " reconciliations?                  ");
    uint8_t choice = 1;
    PickList(drive == 'B' ? 2 : 1, 5, 6, 15, MenuChoiceColour, 0, 15, DriveItems, 2, choice);
    // Grid positions stored after the old letter are dropped.
    SetConfigDriveLetter(Config, choice == 2 ? 'B' : 'A');
    SaveConfig();
    ClearQuestionArea();
}

void UpdateDefaults() {
    const std::string period = ConfigBillingPeriod(Config);
    if (period == "C" || period == "M") return;
    FormSlots slots = PracticeSlots();
    OpenDefaultsForm("[ Updating Defaults ]", slots);
    // Fields 14-16 are shown and go back as they were loaded; only the period is edited.
    uint8_t key = 0;
    EditField(FormValueColour(), slots[BillingPeriodField], DefaultsEndKeys, key);
    // Whatever key ended the form, Esc included, the field is stored.
    StoreDefaultsFields(slots);
    SaveConfig();
    CloseWindow();
}
