#include "config/config_file.h"
#include "config/service_codes.h"
#include "platform/console.h"
#include "screen/screen_output.h"
#include "screen/tool_keys.h"
#include "tool/koratool.h"
#include "tool/settings_screens.h"

void RunFirstRunSetup() {
    constexpr uint16_t BrightWhite = 15;
    ClearScreen();
    WriteAt(5, 5, BrightWhite, "This is the first time the program has been run.");
    WriteAt(7, 5, BrightWhite, "You must now configure KORA to function properly on your system.");
    WriteAt(9, 5, BrightWhite, "The program can be reconfigured at any time by typing KORATOOL ");
    WriteAt(10, 5, BrightWhite, "at the dos prompt in the KORA directory.");
    WriteAt(12, 5, BrightWhite, "Any key to continue to configuration");
    ReadWholeKey();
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
}
