#include "screen/forms.h"

#include "screen/screen_output.h"

#include <string>

namespace {

constexpr uint8_t FixedPromptColour = 0x07;
constexpr uint8_t FixedValueColour = 0x70;

// The colours of every form on the screen, set by the program once it knows its screen
// colours.
struct FormColourState {
    uint8_t prompt = FixedPromptColour;
    uint8_t value = FixedValueColour;
};
FormColourState formColours;

// The range of fields a form call covers, kept inside the table whatever the caller
// passes: last < first makes last a count, as the callers use it.
struct FieldRange {
    uint8_t first, last;
};
FieldRange FormRange(uint8_t first, uint8_t last) {
    int f = first < 1 ? 1 : (first > FormFields ? FormFields : first);
    int l = last < f ? f + last - 1 : last;
    if (l < f) l = f;
    if (l > FormFields) l = FormFields;
    return {uint8_t(f), uint8_t(l)};
}

bool IsOhipNumberField(int i) { return i >= 3 && i <= 13 && i % 2 == 1; }

} // namespace

void SetFormColours(uint8_t promptAttr, uint8_t valueAttr) {
    formColours.prompt = promptAttr;
    formColours.value = valueAttr;
}
void ResetFormColours() { formColours = FormColourState{}; }
uint8_t FormPromptColour() { return formColours.prompt; }
uint8_t FormValueColour() { return formColours.value; }

void ShowFieldPrompts(const FormPrompts& prompts, uint8_t first, uint8_t last) {
    FieldRange r = FormRange(first, last);
    for (int i = r.first; i <= r.last; i++) {
        const FieldPrompt& p = prompts[i];
        WriteAt(p.Row, p.Col, formColours.prompt, p.Prompt);
        WriteAt(p.Row, uint8_t(p.Col + p.Prompt.size()), formColours.prompt,
                std::string(p.Width, ' '));
    }
}

void EditFields(FormSlots& slots, uint8_t first, uint8_t last, uint8_t& key, uint8_t clearFirst) {
    FieldRange r = FormRange(first, last);
    if (clearFirst == 1)
        for (int i = r.first; i <= r.last; i++) slots[i].Value.clear();

    int i = r.first;
    bool going = true;
    do {
        EditField(formColours.value, slots[i], FormKeys, key);
        switch (key) {
        case KeyCodeTab:
        case KeyCodeEnter:
        case KeyCodeCtrlX:
        case KeyCodeDown:
            if (IsOhipNumberField(i) && slots[i].Value.size() != 4) break;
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
