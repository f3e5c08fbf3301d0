// The one table of the practice forms' 17 fields and the Defaults form, which KORATOOL's
// Defaults screen and the updater's defaults step both show.
#include "practice/practice_form.h"

#include "config/config_file.h"
#include "screen/char_set.h"
#include "screen/screen_output.h"
#include "screen/windows.h"

#include <string>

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
        // An OHIP number is four characters or nothing the form lets go forwards.
        slots[HospitalNumberField(line)] = Slot(4, 41, row, line == 6 ? NoBlank : Printable);
        slots[HospitalNumberField(line)].MustFill = true;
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

} // namespace

void OpenDefaultsForm(std::string_view title, FormSlots& slots) {
    OpenWindow(0, 0, 17, 48, FrameColour, FrameColour, 4, 6);
    WindowTitle(WindowTopBorder, TitleCentred, FrameColour, title);
    WindowWriteCentred(2, "Enter the defaults");
    CurrentWindow.LineStyle = 2;
    WindowWrite(12, 5, "Are you billing on a Calendar month, or");
    WindowWrite(13, 5, "Mid-month to Mid-month basis? (C or M)");
    uint8_t w = uint8_t(CurrentWindow.InnerWidth - 2);
    WindowHLine(11, 2, w);
    WindowHLine(3, 2, w);
    WindowHLine(14, 2, w);

    slots[ServiceCodeField].Value = ConfigServiceCode(Config) + CodeSuffix;
    slots[ServiceCountField].Value = Config.ServiceCount.Str();
    slots[DiagnosisField].Value = Config.DiagnosisCode.Str();
    slots[BillingPeriodField].Value = ConfigBillingPeriod(Config);

    ShowFieldPrompts(PracticePrompts, ServiceCodeField, BillingPeriodField);
    for (uint8_t f = ServiceCodeField; f <= BillingPeriodField; f++)
        WriteAt(slots[f].Row, slots[f].Col, HotLetterColour, slots[f].Value);
}

void StoreDefaultsFields(const FormSlots& slots) {
    SetConfigServiceCodeAndPeriod(Config, slots[ServiceCodeField].Value,
                                  slots[BillingPeriodField].Value);
    Config.ServiceCount.Set(slots[ServiceCountField].Value);
    Config.DiagnosisCode.Set(slots[DiagnosisField].Value);
}
