#include "config/config_file.h"
#include "config/service_codes.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/drives.h"
#include "platform/keys.h"
#include "screen/screen_output.h"
#include "screen/tool_keys.h"
#include "tool/koratool.h"
#include "tool/settings_screens.h"

bool RunFirstRunSetup() {
    constexpr uint16_t BrightWhite = 15;
    constexpr size_t RowRoom = 80 - 5 + 1; // from column 5 to the end of the row
    ClearScreen();
    WriteAt(5, 5, BrightWhite, "This is the first time the program has been run.");
    WriteAt(7, 5, BrightWhite, "You must now configure KORA to function properly on your system.");
    WriteAt(9, 5, BrightWhite, "The program can be reconfigured at any time by typing KORATOOL ");
    WriteAt(10, 5, BrightWhite, "at the dos prompt in the KORA directory.");
    WriteAt(12, 5, BrightWhite, "Any key to continue to configuration");
    // Started in the wrong directory, the user sees where the practice would be set up,
    // and can leave before anything is written there.
    WriteAt(14, 5, BrightWhite, "The new practice will be set up in this directory:");
    WriteAt(15, 5, BrightWhite, Cp437OfHostText(CurrentHostDirectory()).substr(0, RowRoom));
    WriteAt(17, 5, BrightWhite, "Esc leaves without setting anything up.");
    if (ReadWholeKey() == KeyEsc) return false;
    ClearScreen();

    FirstRunColoursScreen();
    DriveScreen();
    ClearScreen();
    DefaultsScreen();
    LocationsScreen();
    AskPaymentType(1);
    ClearScreen();
    Config.SpecialtyCode.Set(SpecialtyPicker(Config.SpecialtyCode.Str(), BackgroundColour,
                                             FrameColour, MenuBarColour, MenuChoiceColour));
    ClearScreen();
    AskDistrict(1);
    Config.FirstRunMark.Set(FirstRunMarkText);

    SaveConfig();
    CloseConfig();
    AppendBuiltInCodes();
    LoadConfig(); // also applies the colours chosen on the Colours screen
    // Only the whole set-up, its settings and the service codes stored, marks the
    // practice configured: a set-up stopped part way is asked again at the next start
    // instead of leaving a practice with half its settings.
    Config.Configured = 1;
    SaveConfig();
    return true;
}
