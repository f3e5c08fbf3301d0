// The practice forms: the one table of 17 field definitions that the Defaults and
// Locations screens are built from (the updater's defaults step uses it too), and the
// Defaults form itself, which the updater shows with a title of its own.
//
// These need only the screen toolkit and the configuration record, so that the updater,
// which links neither the tools nor the engine, can use them as they are.
#pragma once
#include "screen/forms.h"

#include <cstdint>
#include <string_view>

// The fields, numbered as the forms number them.
constexpr uint8_t DataPathField = 1; // shown by no screen
// Hospital line i (1..6): its name in field 2i, its OHIP number in field 2i + 1.
constexpr uint8_t HospitalNameField(int line) {
    return uint8_t(2 * line);
}
constexpr uint8_t HospitalNumberField(int line) {
    return uint8_t(2 * line + 1);
}
constexpr uint8_t FirstLocationField = 2, LastLocationField = 13;
constexpr uint8_t ServiceCodeField = 14, ServiceCountField = 15, DiagnosisField = 16,
                  BillingPeriodField = 17;

// The prompts of the 17 fields (entry 0 unused); each prompt's width is its field's
// length.
extern const FormPrompts PracticePrompts;
// The edit slots of the 17 fields, every value empty: a fresh table for each form.
FormSlots PracticeSlots();

// The Defaults form up to its editing: the window (centred, 17 x 48, style 4) with title
// on its top frame, the question about the billing period and the separator lines, and
// fields 14-17 loaded from the configuration record, their prompts and values shown. The
// window stays open.
void OpenDefaultsForm(std::string_view title, FormSlots& slots);
// Stores fields 14-17 into the configuration record: the service code (its first four
// characters, padded with blanks to four so the billing period stays at character 5) and
// the period in ServiceCodeAndPeriod, the number of services and the diagnosis.
void StoreDefaultsFields(const FormSlots& slots);
