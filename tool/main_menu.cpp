#include "config/config_file.h"
#include "maint/maintenance_tools.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "screen/tool_keys.h"
#include "screen/windows.h"
#include "tool/koratool.h"
#include "tool/menu_bar.h"
#include "tool/settings_screens.h"

#include <string>

namespace {

const MenuBarItems MainItems = {MakeMenuItem(3, " Hardware "), MakeMenuItem(14, " Practice "),
                                MakeMenuItem(25, " Maintenance "), MakeMenuItem(39, " Quit ")};
const MenuBarItems HardwareItems = {MakeMenuItem(3, " Colours "), MakeMenuItem(13, " Drive "),
                                    MakeMenuItem(21, " Quit ")};
const MenuBarItems PracticeItems = {
    MakeMenuItem(3, " Defaults "),       MakeMenuItem(14, " Locations "),
    MakeMenuItem(26, " Payment type "),  MakeMenuItem(41, " Specialty "),
    MakeMenuItem(53, " OHIP district "), MakeMenuItem(69, " Quit ")};
const MenuBarItems MaintenanceItems = {MakeMenuItem(3, " Restore "),    MakeMenuItem(13, " Codes "),
                                       MakeMenuItem(21, " Diagnoses "), MakeMenuItem(33, " Fees "),
                                       MakeMenuItem(40, " Journal "),   MakeMenuItem(50, " Quit ")};

const char DistrictLetters[] = "GJPEFDRUN";

// The choice variables: the item each bar opens on next; each keeps the last choice made
// in its menu for the rest of the run.
struct MenuChoices {
    uint8_t main = 1, hardware = 1, practice = 1, maintenance = 1;
};

void ShowBar(uint8_t& choice, const MenuBarItems& items, uint8_t count) {
    MenuBar(choice, 1, MenuChoiceColour, PromptColour, MenuChoiceColour, 0, items, count, choice);
    BlankRow(1);
}

void RunHardwareMenu(uint8_t& choice) {
    do {
        FillArea(5, 5, 12, Screen.ScreenCols - 6, FrameColour, ' ');
        SetCursorShape(HiddenCursorShape);
        ShowBar(choice, HardwareItems, 3);
        if (choice == 1) ColoursScreen();
        if (choice == 2) DriveScreen();
    } while (choice != 3);
}

void RunSpecialtyAction() {
    WriteAt(7, 20, PromptColour, "The specialty flag is now set to: ");
    WriteNext(HotLetterColour, Config.SpecialtyCode.View());
    WriteAt(9, 20, PromptColour, "If this is correct press ESC.");
    WriteAt(11, 20, PromptColour, "Otherwise, press Enter to chose a different one.");
    if (ReadWholeKey() != KeyEsc) {
        ClearWindow();
        Config.SpecialtyCode.Set(SpecialtyPicker(Config.SpecialtyCode.Str(), BackgroundColour,
                                                 FrameColour, MenuBarColour, MenuChoiceColour));
        SaveConfig();
    }
    ClearWindow();
}

void RunPracticeMenu(uint8_t& choice) {
    do {
        SetCursorShape(HiddenCursorShape);
        BlankRow(2);
        BlankRow(24);
        ShowBar(choice, PracticeItems, 6);
        switch (choice) {
        case 1: DefaultsScreen(); break;
        case 2: LocationsScreen(); break;
        case 3: {
            std::string type = Config.PaymentType.Str();
            AskPaymentType(type == "2" ? 2 : 1);
            SaveConfig();
            ClearScreen();
            break;
        }
        case 4: RunSpecialtyAction(); break;
        case 5: {
            std::string letter = Config.DistrictLetter.Str();
            std::string letters = DistrictLetters;
            size_t p = letter.empty() ? std::string::npos : letters.find(letter);
            AskDistrict(p == std::string::npos ? 1 : uint8_t(p + 1));
            SaveConfig();
            ClearScreen();
            break;
        }
        default: break;
        }
        StampConfig();
    } while (choice != 6);
}

void RunMaintenanceMenu(uint8_t& choice) {
    do {
        ClearWindowLine(
            WindowTopBorder); // removes a title that Diagnoses or Journal left on the frame
        SetCursorShape(HiddenCursorShape);
        BlankRow(1);
        BlankRow(2);
        BlankRow(24);
        ShowBar(choice, MaintenanceItems, 6);
        switch (choice) {
        case 1: RestoreMenu(); break;
        case 2: NewServiceCodesScreen(); break;
        case 3:
            WindowTitle(WindowTopBorder, TitleCentred, PromptColour,
                        "[ Add, Edit or Delete Diagnoses ]");
            DiagnosesEditor(PromptColour, PromptColour, PromptColour, MenuChoiceColour);
            break;
        case 4: UpdateFees(); break;
        case 5:
            WindowTitle(WindowTopBorder, TitleCentred, PromptColour, "[ Journal Editor ]");
            JournalEditor(PromptColour, PromptColour, PromptColour, MenuChoiceColour);
            break;
        default: break;
        }
    } while (choice != 6);
}

} // namespace

void ClearScreen() {
    // The console's clear: the current window's interior, which is the whole screen while
    // no window is open.
    ClearWindow();
}

void BlankRow(uint8_t row) {
    WriteAt(row, 1, 0, std::string(80, ' '));
}

void RunMenuLoop() {
    MenuChoices choices;
    for (;;) {
        SetCursorShape(HiddenCursorShape);
        ShowBar(choices.main, MainItems, 4);
        switch (choices.main) {
        case 1: RunHardwareMenu(choices.hardware); break;
        case 2: RunPracticeMenu(choices.practice); break;
        case 3: RunMaintenanceMenu(choices.maintenance); break;
        case 4: return;
        default: break;
        }
    }
}
