// New service codes: teaches the billing program a service code it does not recognise by
// its first letter, by adding the code and its kind to the list of entries in KORA.CFG.
#include "config/config_file.h"
#include "config/service_codes.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen/forms.h"
#include "screen/pick_list.h"
#include "screen/screen_output.h"
#include "screen/tool_keys.h"
#include "screen/windows.h"
#include "tool/koratool.h"
#include "tool/settings_screens.h"

#include <string>
#include <string_view>

namespace {

constexpr uint8_t CodeField = 1;
constexpr uint8_t CodeMaxLen = 4;

// The service types in pick-list order, with the kind each one stores.
const PickListItems TypeItems = {
    MakeMenuItem(1, " Premiums Codes "), MakeMenuItem(2, " Procedures - Dx, Rx "),
    MakeMenuItem(3, " Consults - Referrals "), MakeMenuItem(4, " Visits, Reports ")};
constexpr ServiceKind TypeKinds[] = {ServicePremium, ServiceProcedure, ServiceConsult,
                                     ServiceVisit};

// The billing program knows codes starting with these letters (upper case only) by
// themselves, except for the four codes that follow.
constexpr std::string_view RecognisedLetters = "DEFGJLMNRSZ";
constexpr std::string_view AcceptedAnyway[] = {"G313", "E030", "E409", "E410"};

void BlankPromptRow() {
    FillArea(20, 6, 1, uint8_t(Screen.ScreenCols - 8), FrameColour, ' ');
}

void ShowExplanation() {
    OpenWindow(0, 0, 10, 38, PromptColour, FrameColour, 4, 6);
    WindowTitle(WindowTopBorder, TitleCentred, FrameColour, "[ New Service Codes ]");
    SetCursorShape(HiddenCursorShape);
    CurrentWindow.TextAttr = FrameColour;
    CurrentWindow.LineStyle = 2;
    WindowWrite(1, 2, "A new service and type must be ");
    WindowWrite(2, 2, "encoded so that the program can");
    WindowWrite(3, 2, "recognize it.  Premium codes and");
    WindowWrite(4, 2, "procedure codes beginning with");
    WindowWrite(5, 2, "D,E,F,G,J,L,M,N,R,S,Z are aleady");
    WindowWrite(6, 2, "recognized. ");
    WindowWrite(8, 2, "press Enter, or ESC to abort.");
}

// The one field of the screen, in a form of its own.
FormPrompts CodePrompts() {
    FormPrompts prompts;
    prompts[CodeField] = {26, 12, CodeMaxLen, "Service Code: "};
    return prompts;
}
FormSlots CodeSlots() {
    FormSlots slots;
    FieldSlot& s = slots[CodeField];
    s.MaxLen = CodeMaxLen;
    s.Col = 40;
    s.Row = 12;
    s.Allowed = CharSetRange(32, 127);
    return slots;
}

// The asking ends at the first code refused. An empty code is refused too: it would add
// an entry that names no code.
bool IsCodeAccepted(const std::string& code) {
    if (code.empty()) return false;
    bool listed = false;
    for (std::string_view c : AcceptedAnyway) listed = listed || code == c;
    if (!listed && RecognisedLetters.find(code[0]) != std::string_view::npos) return false;
    if (code.size() >= 3 && code[1] == '9' && code[2] == '9') return false;
    return true;
}

// Shows the code and waits for Enter (true: save it) or Esc.
bool ConfirmCode(const std::string& code) {
    OpenWindow(18, 23, 5, 36, FrameColour, FrameColour, 4, 4);
    char key = 0;
    do {
        SetCursorShape(HiddenCursorShape);
        WindowWrite(1, 2, "You have written: " + code);
        WindowWrite(3, 2, "Enter to save or Esc to abort ");
        ToolBeep();
        key = ReadWholeKey();
    } while (key != KeyEnter && key != KeyEsc);
    CloseWindow();
    BlankPromptRow();
    return key == KeyEnter;
}

} // namespace

void NewServiceCodesScreen() {
    ShowExplanation();
    ToolBeep();
    char key = ReadWholeKey();
    ClearWindow();
    if (key == KeyEsc) {
        CloseWindow();
        return;
    }

    CloseConfig();
    OpenCodeView();
    const FormPrompts prompts = CodePrompts();
    FormSlots slots = CodeSlots();
    // The entry keeps its code and kind from one code to the next unless they are set
    // again; only a confirmed entry is written.
    ServiceCodeEntry entry;
    for (;;) {
        SetCursorShape(NormalCursor);
        WriteAt(20, 21, PromptColour, " Enter the Service Code or Esc to abort ");
        slots[CodeField].Value.clear();
        ShowFieldPrompts(prompts, CodeField, CodeField);
        WriteAt(12, 40, HotLetterColour, std::string(CodeMaxLen, ' '));
        uint8_t ending = 0;
        EditFields(slots, CodeField, CodeField, ending, 0);
        const std::string code = slots[CodeField].Value;
        bool going = ending != KeyCodeEsc && IsCodeAccepted(code);
        if (going) entry.Code.Set(code);

        BlankPromptRow();
        WriteAt(20, 28, PromptColour, " Select the type of Service ");
        if (!going) break;

        uint8_t type = 1;
        PickList(1, 13, 46, PromptColour, HotLetterColour, PromptColour, FrameColour, TypeItems, 4,
                 type);
        entry.Kind = TypeKinds[type - 1];
        BlankPromptRow();
        if (ConfirmCode(entry.Code.Str())) AppendCodeEntry(entry.Code.View(), entry.Kind);
    }

    BlankPromptRow();
    CloseCodeView();
    LoadConfig();
    CloseWindow();
}
