#include "maint/diagnoses_editor.h"

#include "config/product_files.h"
#include "maint/maintenance_tools.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"

#include <string>
#include <vector>

namespace {

constexpr uint8_t LabelWidth = 40;
constexpr size_t TextCapacity = 78;
// The dialogue takes no more than the entry keeps: the label is cut to 40 characters.
// The code takes no more than its field shows, the three characters that the list shows
// after the label, so what was typed is what is saved.
constexpr unsigned LabelInputMax = LabelWidth;
constexpr unsigned CodeFieldWidth = 3;
constexpr unsigned CodeInputMax = CodeFieldWidth;
static_assert(1 + LabelWidth + CodeInputMax <= TextCapacity);

constexpr uint8_t DialogueRow = 20, DialogueHeight = 4, DialogueWidth = 54;
constexpr uint8_t DialogueStyle = 4, DialogueId = 5;
constexpr uint8_t FieldCol = 20;
constexpr uint16_t FieldAttr = 112; // black on white

bool dialogueRefused = false;
void NoteRefusal(uint8_t) {
    dialogueRefused = true;
}

// The dialogue's window; one that the window layer cannot open stops the program, as a
// heap that cannot hold it would.
void OpenDialogue(uint16_t colour) {
    WindowErrorProc programHook = WindowErrorHook;
    dialogueRefused = false;
    WindowErrorHook = NoteRefusal;
    OpenWindow(DialogueRow, 0, DialogueHeight, DialogueWidth, colour, colour, DialogueStyle,
               DialogueId);
    WindowErrorHook = programHook;
    if (dialogueRefused) RuntimeError(HeapOverflowError);
}

// Reads one field at (row, FieldCol); the echo keeps within echoWidth cells, the cell
// after the last character shown included. False when the user left with Esc.
bool ReadField(uint8_t row, unsigned maxLen, unsigned echoWidth, uint16_t colour,
               std::string& value) {
    WindowSetWritePos(row, FieldCol);
    WindowCursorToWritePos();
    SetCursorShape(NormalCursor);
    bool escaped = false;
    value = ReadLineInput(maxLen, uint8_t(colour), echoWidth, &escaped);
    return !escaped;
}

} // namespace

const ListEditorForm DiagnosesForm = {
    " ESC: Escape  F2: Save  Alt-F2: Un-Save  DEL: Delete   ",
    " Space Bar: Mark/Unmark  F4: Add a new Diagnostic Code ",
    true,
    AddDiagnosis,
};

ListRead LoadDiagnoses(TextFile& f, EntryList& list) {
    return ReadListEntries(f, list, ListOrder::Sorted);
}

const ListFileKind DiagnosesFile = {DiagnosesFileName, DiagnosesBackupName, LoadDiagnoses,
                                    LineEnds::PadToLongest, &DiagnosesForm};

ListNode* AddDiagnosis(uint16_t colour) {
    // The echo of the line input runs on along the screen rows, past the dialogue's frame
    // when a field is typed long; the two rows it can reach are put back afterwards.
    const uint8_t firstInputRow = DialogueRow + 1, inputRows = 2;
    std::vector<uint8_t> underInput(size_t(inputRows) * Screen.ScreenCols * 2);
    SaveRect(firstInputRow, 1, inputRows, Screen.ScreenCols, underInput.data());

    OpenDialogue(colour);
    WindowTitle(WindowTopBorder, TitleCentred, colour, "[ Diagnoses ]");
    WindowWrite(1, 2, "Diagnostic label: ");
    WindowWrite(2, 2, " Diagnostic code: ");
    CurrentWindow.TextAttr = FieldAttr;
    WindowWrite(1, FieldCol, std::string(26, ' '));
    WindowWrite(2, FieldCol, std::string(CodeFieldWidth, ' '));

    // Esc in either field cancels the dialogue: nothing is added.
    std::string label, code;
    const bool typed =
        ReadField(1, LabelInputMax, unsigned(CurrentWindow.InnerWidth - FieldCol + 1), colour,
                  label) &&
        ReadField(2, CodeInputMax, CodeFieldWidth + 1, colour, code);
    ListNode* entry = nullptr;
    if (typed) {
        entry = TakeListNode();
        entry->Text.Set(" " + PadRight(label, LabelWidth) + code);
    }

    CurrentWindow.TextAttr = CurrentWindow.OpenAttr;
    CloseWindow();
    RestoreRect(firstInputRow, 1, inputRows, Screen.ScreenCols, underInput.data());
    return entry;
}

void DiagnosesEditor(uint16_t windowColour, uint16_t frameColour, uint16_t textColour,
                     uint16_t highlightColour) {
    EditListFile(DiagnosesFile, windowColour, frameColour, textColour, highlightColour);
}
