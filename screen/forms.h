// Forms: a table of prompts and a table of fields, edited one field after the other with
// the cursor keys moving between them. The settings screens and the updater's questions
// are built from these.
#pragma once
#include "screen/char_set.h"
#include "screen/line_editor.h"

#include <array>
#include <cstdint>
#include <string_view>

// The prompt of a field: Width cells after the prompt text belong to the field.
struct FieldPrompt {
    uint8_t Col = 0, Row = 0;
    uint8_t Width = 0;
    std::string_view Prompt; // at most 25 characters
};

// A form has 17 fields, numbered 1..17 as the screens number them; entry 0 of each table
// is unused, so that entry i of both tables describes field i.
constexpr int FormFields = 17;
using FormPrompts = std::array<FieldPrompt, FormFields + 1>;
using FormSlots = std::array<FieldSlot, FormFields + 1>;

// The keys that end the editing of a form field: Ctrl-E, Tab, Enter, Ctrl-X, Esc, F2, F3,
// F4, F9, F10, Up and Down.
inline constexpr CharSet FormKeys = [] {
    CharSet set;
    for (uint8_t c : {KeyCodeCtrlE, KeyCodeTab, KeyCodeEnter, KeyCodeCtrlX, KeyCodeEsc, KeyCodeF2,
                      KeyCodeF3, KeyCodeF4, KeyCodeF9, KeyCodeF10, KeyCodeUp, KeyCodeDown})
        AddChar(set, c);
    return set;
}();

// The two colours of forms: prompts, and the values shown and typed. They belong to the
// program (its PromptColour and HotLetterColour), which names them here once at start-up;
// forms read them at each call, so a change of the program's colours shows in the next
// form. Until then, and after ResetFormColours, forms use the fixed set 0x07 and 0x70.
void UseFormColours(const uint8_t* promptColour, const uint8_t* valueColour);
void ResetFormColours();
uint8_t FormPromptColour();
uint8_t FormValueColour();

// Writes the prompts first..last in the prompt colour, each followed by Width blanks in
// the same colour. When last < first, last is a count: the prompts first..first+last-1.
void ShowFieldPrompts(const FormPrompts& prompts, uint8_t first, uint8_t last);

// Edits fields first..last as a form, in the value colour, with FormKeys ending each field
// (the same rule for last < first). clearFirst 1 empties the fields first. Tab, Enter,
// Ctrl-X and Down go to the next field (the first after the last), Up and Ctrl-E to the
// previous one (the last before the first); a slot with MustFill set is left forwards only
// when it holds exactly MaxLen characters. Esc and F2 end the form, and so does Enter that
// comes back to the first field; F3, F4, F9 and F10 stay on the field.
// Returns key 13, 27 or 188.
void EditFields(FormSlots& slots, uint8_t first, uint8_t last, uint8_t& key, uint8_t clearFirst);
