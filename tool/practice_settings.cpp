// The Practice settings: billing defaults and period, the places where the physician sees
// patients, the payment type and the OHIP district. Each answer goes into the
// configuration record.
#include "config/config_file.h"
#include "practice/practice_form.h"
#include "screen/char_set.h"
#include "screen/forms.h"
#include "screen/pick_list.h"
#include "screen/screen_output.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"
#include "tool/koratool.h"
#include "tool/settings_screens.h"

#include <algorithm>
#include <string>

namespace {

enum Place : uint8_t { Office = 1, Hospital = 2, Both = 3, OneHospital = 4 };

const PickListItems PlaceItems = {MakeMenuItem(1, " Office "), MakeMenuItem(2, " Hospital "),
                                  MakeMenuItem(3, " Both "), MakeMenuItem(4, " One Hosp ")};
const PickListItems PaymentItems = {MakeMenuItem(1, " Opted-In "), MakeMenuItem(2, " Opted-Out ")};
const PickListItems DistrictItems = {
    MakeMenuItem(1, " Hamilton "), MakeMenuItem(2, " Kingston "),
    MakeMenuItem(3, " London "),   MakeMenuItem(4, " Mississauga "),
    MakeMenuItem(5, " Oshawa "),   MakeMenuItem(6, " Ottawa "),
    MakeMenuItem(7, " Sudbury "),  MakeMenuItem(8, " Thunder Bay "),
    MakeMenuItem(9, " Toronto ")};
constexpr char PaymentDigits[] = "123";
constexpr char DistrictLetters[] = "GJPEFDRUN";

// The hospital lines in use; a damaged file's count is read as at most six.
int LocationsInUse() {
    return std::min<int>(Config.LocationCount, MaxLocations);
}

// Fields 2-13 from the hospital entries in use; Both puts the office on the first line.
void LoadLocationFields(FormSlots& slots, uint8_t place) {
    for (uint8_t f = FirstLocationField; f <= LastLocationField; f++) slots[f].Value.clear();
    for (int i = 1; i <= LocationsInUse(); i++) {
        slots[HospitalNameField(i)].Value = Config.Hospitals[i - 1].Name.Str();
        slots[HospitalNumberField(i)].Value = Config.Hospitals[i - 1].OhipNumber.Str();
    }
    if (place == Both) {
        slots[HospitalNameField(1)].Value = "OFFICE";
        slots[HospitalNumberField(1)].Value.clear();
    }
}

void ShowLocationFields(const FormSlots& slots) {
    ShowFieldPrompts(PracticePrompts, FirstLocationField, LastLocationField);
    WriteAt(8, 16, HotLetterColour, slots[HospitalNameField(1)].Value);
    for (int i = 1; i <= LocationsInUse(); i++) {
        WriteAt(uint8_t(2 * i + 6), 16, HotLetterColour, slots[HospitalNameField(i)].Value);
        WriteAt(uint8_t(2 * i + 6), 41, HotLetterColour, slots[HospitalNumberField(i)].Value);
    }
}

// The filled lines, packed from entry 1 in screen order; entries above the new count keep
// what they held.
void StoreLocationFields(const FormSlots& slots) {
    int count = 0;
    for (int i = 1; i <= MaxLocations; i++) {
        const std::string& name = slots[HospitalNameField(i)].Value;
        if (name.empty()) continue;
        HospitalEntry& entry = Config.Hospitals[count++];
        entry.Name.Set(name);
        entry.OhipNumber.Set(slots[HospitalNumberField(i)].Value);
    }
    Config.LocationCount = uint8_t(count);
}

// How the Locations menu of the billing program will look: one item per place in use,
// named by the first word of its name.
void ShowLocationsPreview() {
    PickListItems items;
    int count = LocationsInUse();
    for (int i = 1; i <= count; i++)
        items[size_t(i - 1)] =
            MakeMenuItem(uint8_t(i), " " + FirstWord(Config.Hospitals[i - 1].Name.View()) + " ");
    WriteAt(7, 9, PromptColour, " This is how the Locations menu will appear in the program ");
    uint8_t unused = 0;
    PickList(1, 9, 9, PromptColour, HotLetterColour, PromptColour, FrameColour, items,
             uint8_t(count), unused);
}

} // namespace

void DefaultsScreen() {
    FormSlots slots = PracticeSlots();
    OpenDefaultsForm("[ Defaults ]", slots);
    uint8_t key = 0;
    EditFields(slots, ServiceCodeField, BillingPeriodField, key, 0);
    // Whatever ended the form, Esc included, what the fields hold is kept.
    StoreDefaultsFields(slots);
    SaveConfig();
    CloseWindow();
}

void LocationsScreen() {
    WriteAt(6, 23, PromptColour, " Where will you see patients? ");
    uint8_t place = Office;
    PickList(Office, 7, 9, PromptColour, HotLetterColour, PromptColour, FrameColour, PlaceItems, 4,
             place);

    if (place == Office) {
        // The hospital entries stay as they are; only the count says none is in use.
        Config.LocationCount = 0;
    } else {
        WriteAt(20, 28, PromptColour, "ESC: Escape; F2: Save");
        SetCursorShape(NormalCursor);
        FormSlots slots = PracticeSlots();
        LoadLocationFields(slots, place);
        ShowLocationFields(slots);
        uint8_t key = 0;
        uint8_t first = place == Both ? HospitalNameField(2) : FirstLocationField;
        EditFields(slots, first, LastLocationField, key, 0);
        if (key != KeyCodeEsc) {
            StoreLocationFields(slots);
            ClearScreen();
            if (place == OneHospital)
                Config.LocationCount = 1;
            else if (Config.LocationCount > 0)
                ShowLocationsPreview();
        }
    }
    SaveConfig();
    ClearScreen();
}

void AskPaymentType(uint8_t initial) {
    WriteAt(7, 23, PromptColour, " Are you Opted-In or Opted-Out? ");
    uint8_t choice = 1;
    PickList(initial, 7, 6, 15, MenuChoiceColour, 0, 15, PaymentItems, 2, choice);
    Config.PaymentType.Set(std::string(1, PaymentDigits[choice - 1]));
}

void AskDistrict(uint8_t initial) {
    WriteAt(7, 23, PromptColour, " Which OHIP district area are you in? ");
    uint8_t choice = 1;
    PickList(initial, 7, 6, 15, MenuChoiceColour, 0, 15, DistrictItems, 9, choice);
    Config.DistrictLetter.Set(std::string(1, DistrictLetters[choice - 1]));
}
