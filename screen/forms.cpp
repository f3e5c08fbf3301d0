#include "screen/forms.h"

#include "screen/screen_output.h"

#include <string>

namespace {

constexpr uint8_t FixedPromptColour = 0x07;
constexpr uint8_t FixedValueColour = 0x70;

// Where the colours of forms come from: the program's colour variables, or the fixed set.
// Both pointers are always valid.
struct FormColourSource {
    const uint8_t* prompt = &FixedPromptColour;
    const uint8_t* value = &FixedValueColour;
};
FormColourSource formColours;

// The fields first..last that a form call covers, kept inside the table whatever the
// caller passes: last < first makes last a count, as the callers use it. A count of 0
// gives an empty range (last < first).
struct FieldRange {
    int first, last;
};
FieldRange FormRange(uint8_t first, uint8_t last) {
    int f = first < 1 ? 1 : (first > FormFields ? FormFields : first);
    int l = last < f ? f + last - 1 : last;
    return {f, l > FormFields ? FormFields : l};
}

} // namespace

void UseFormColours(const uint8_t* promptColour, const uint8_t* valueColour) {
    formColours.prompt = promptColour ? promptColour : &FixedPromptColour;
    formColours.value = valueColour ? valueColour : &FixedValueColour;
}
void ResetFormColours() {
    formColours = FormColourSource{};
}
uint8_t FormPromptColour() {
    return *formColours.prompt;
}
uint8_t FormValueColour() {
    return *formColours.value;
}

void ShowFieldPrompts(const FormPrompts& prompts, uint8_t first, uint8_t last) {
    FieldRange r = FormRange(first, last);
    for (int i = r.first; i <= r.last; i++) {
        const FieldPrompt& p = prompts[i];
        WriteAt(p.Row, p.Col, FormPromptColour(), p.Prompt);
        WriteAt(p.Row, uint8_t(p.Col + p.Prompt.size()), FormPromptColour(),
                std::string(p.Width, ' '));
    }
}

void EditFields(FormSlots& slots, uint8_t first, uint8_t last, uint8_t& key, uint8_t clearFirst) {
    // A form edits at least its first field, as the editing loop runs once before it tests.
    FieldRange r = FormRange(first, last);
    if (r.last < r.first) r.last = r.first;
    if (clearFirst == 1)
        for (int i = r.first; i <= r.last; i++) slots[i].Value.clear();

    int i = r.first;
    bool going = true;
    do {
        EditField(FormValueColour(), slots[i], FormKeys, key);
        switch (key) {
        case KeyCodeTab:
        case KeyCodeEnter:
        case KeyCodeCtrlX:
        case KeyCodeDown:
            if (slots[i].MustFill && slots[i].Value.size() != slots[i].MaxLen) break;
            i = i == r.last ? r.first : i + 1;
            break;
        case KeyCodeUp:
        case KeyCodeCtrlE: i = i == r.first ? r.last : i - 1; break;
        case KeyCodeEsc:
        case KeyCodeF2: going = false; break;
        default: break;
        }
    } while (!(i == r.first && key == KeyCodeEnter) && going);
}
