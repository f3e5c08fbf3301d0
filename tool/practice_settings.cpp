// The Practice settings: billing defaults and period, the places where the physician sees
// patients, the payment type and the OHIP district. Each answer goes into the
// configuration record.
#include "config/config_file.h"
#include "screen/char_set.h"
#include "screen/forms.h"
#include "screen/pick_list.h"
#include "screen/screen_output.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"
#include "tool/koratool.h"
#include "tool/practice_form.h"
#include "tool/settings_screens.h"

#include <algorithm>
#include <string>

// --- The field table and the Defaults form (shared with the updater) ---

const FormPrompts PracticePrompts = {{
    {},
    {4, 6, 50, "    Data Path: "},
    {4, 8, 15, "HOSPITAL 1: "},
    {33, 8, 4, "OHIP #: "},
    {4, 10, 15, "HOSPITAL 2: "},
    {33, 10, 4, "OHIP #: "},
    {4, 12, 15, "HOSPITAL 3: "},
    {33, 12, 4, "OHIP #: "},
    {4, 14, 15, "HOSPITAL 4: "},
    {33, 14, 4, "OHIP #: "},
    {4, 16, 15, "HOSPITAL 5: "},
    {33, 16, 4, "OHIP #: "},
    {4, 18, 15, "HOSPITAL 6: "},
    {33, 18, 4, "OHIP #: "},
    {26, 10, 5, "Service Code: "},
    {20, 12, 1, "Number of Services: "},
    {29, 14, 3, "Diagnosis: "},
    {24, 20, 1, "Billing Period: "},
}};

namespace {

const CharSet Printable = CharSetRange(32, 127);
// Hospital names take the accented letters of code page 437 as well ("Hôpital").
const CharSet NameChars = CharSetRange(32, 255);
const CharSet NoBlank = CharSetRange(48, 127);
const CharSet Digits = CharSetRange('0', '9');
const CharSet PeriodLetters = CharSetOf("CMcm");

FieldSlot Slot(uint8_t maxLen, uint8_t col, uint8_t row, const CharSet& allowed,
               uint8_t upperCase = 0) {
    FieldSlot s;
    s.MaxLen = maxLen;
    s.Col = col;
    s.Row = row;
    s.Allowed = allowed;
    s.UpperCase = upperCase;
    return s;
}

} // namespace

FormSlots PracticeSlots() {
    FormSlots slots;
    slots[DataPathField] = Slot(50, 19, 6, Printable);
    for (int line = 1; line <= 6; line++) {
        uint8_t row = uint8_t(6 + 2 * line);
        slots[HospitalNameField(line)] = Slot(15, 16, row, NameChars);
        slots[HospitalNumberField(line)] = Slot(4, 41, row, line == 6 ? NoBlank : Printable);
    }
    // The billing period is stored as "C" or "M" and service codes are written in capitals,
    // so typed letters are upper-cased.
    slots[ServiceCodeField] = Slot(5, 40, 10, NoBlank, 1);
    slots[ServiceCountField] = Slot(1, 40, 12, Digits);
    slots[DiagnosisField] = Slot(3, 40, 14, Digits);
    slots[BillingPeriodField] = Slot(1, 40, 20, PeriodLetters, 1);
    return slots;
}

namespace {

// The suffix letter shown after the stored code: a code A007 is edited as A007A.
constexpr char CodeSuffix = 'A';
constexpr int CodeLength = 4;

} // namespace

void OpenDefaultsForm(std::string_view title, FormSlots& slots) {
    OpenWindow(0, 0, 17, 48, FrameColour, FrameColour, 4, 6);
    WindowTitle(4, 11, FrameColour, title);
    WindowWriteCentred(2, "Enter the defaults");
    CurrentWindow.LineStyle = 2;
    WindowWrite(12, 5, "Are you billing on a Calendar month, or");
    WindowWrite(13, 5, "Mid-month to Mid-month basis? (C or M)");
    uint8_t w = uint8_t(CurrentWindow.InnerWidth - 2);
    WindowHLine(11, 2, w);
    WindowHLine(3, 2, w);
    WindowHLine(14, 2, w);

    const std::string stored = Config.ServiceCodeAndPeriod.Str();
    slots[ServiceCodeField].Value = stored.substr(0, CodeLength) + CodeSuffix;
    slots[ServiceCountField].Value = Config.ServiceCount.Str();
    slots[DiagnosisField].Value = Config.DiagnosisCode.Str();
    slots[BillingPeriodField].Value =
        stored.size() > CodeLength ? stored.substr(CodeLength, 1) : "";

    ShowFieldPrompts(PracticePrompts, ServiceCodeField, BillingPeriodField);
    for (uint8_t f = ServiceCodeField; f <= BillingPeriodField; f++)
        WriteAt(slots[f].Row, slots[f].Col, HotLetterColour, slots[f].Value);
}

void StoreDefaultsFields(const FormSlots& slots) {
    std::string code =
        PadRight(std::string_view(slots[ServiceCodeField].Value).substr(0, CodeLength), CodeLength);
    Config.ServiceCodeAndPeriod.Set(code + slots[BillingPeriodField].Value);
    Config.ServiceCount.Set(slots[ServiceCountField].Value);
    Config.DiagnosisCode.Set(slots[DiagnosisField].Value);
}

// --- The KORATOOL screens ---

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
