#include "maint/list_editor.h"

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen/line_editor.h"
#include "screen/screen_output.h"
#include "screen/scroll_list.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"

#include <algorithm>
#include <string>

namespace {

// A deleted entry's Text after the mark column; a Text reading "Delete" there is deleted.
constexpr std::string_view DeletedWord = "Deleted";
constexpr std::string_view DeleteMark = "Delete";
constexpr uint8_t MarkCountRow = 24, MarkCountCol = 46, MarkCountWidth = 20;

// One run of the editor. View.List is always List->Head and View.Count List->Count;
// View.Cursor is the node of entry View.Current whenever a key is read.
struct EditorRun {
    ScrollView View;
    EntryList* List = nullptr;
    int MarkCount = 0; // entries with Marked set
};

void SetMarkColumn(ListNode& entry, char mark) {
    if (entry.Text.Length() == 0) entry.Text.Set(" ");
    entry.Text.ch[0] = mark;
}

// " Deleted" or "+Deleted", with blanks up to width; never cut, so that a narrow list's
// deleted entries still read as deleted.
std::string DeletedText(char mark, int width) {
    std::string text(std::max(size_t(width), DeletedWord.size() + 1), ' ');
    text[0] = mark;
    text.replace(1, DeletedWord.size(), DeletedWord);
    return text;
}

void Delete(EditorRun& r, ListNode& entry, char mark) {
    entry.Saved = entry.Text;
    entry.Text.Set(DeletedText(mark, r.View.Width));
}

void DeleteEntries(EditorRun& r) {
    if (r.MarkCount == 0) {
        if (!IsDeletedEntry(*r.View.Cursor)) Delete(r, *r.View.Cursor, ' ');
        return;
    }
    for (ListNode* n = r.List->Head; n; n = n->Next)
        if (n->Marked && !IsDeletedEntry(*n)) Delete(r, *n, '+');
}

void UndeleteEntries(EditorRun& r) {
    if (r.MarkCount == 0) {
        if (IsDeletedEntry(*r.View.Cursor)) r.View.Cursor->Text = r.View.Cursor->Saved;
        return;
    }
    for (ListNode* n = r.List->Head; n; n = n->Next)
        if (n->Marked && IsDeletedEntry(*n)) n->Text = n->Saved;
}

void ShowMarkCount(int markCount, uint16_t frameColour) {
    FillArea(MarkCountRow, MarkCountCol, 1, MarkCountWidth, 0, ' ');
    if (markCount > 0)
        WriteAt(MarkCountRow, MarkCountCol, frameColour,
                "[ Marked: " + NumToText(markCount, 0) + " ]");
}

// Space: the mark of the Current entry changes, and the highlight moves down one.
void ToggleMark(EditorRun& r, uint16_t frameColour) {
    ListNode& entry = *r.View.Cursor;
    entry.Marked = !entry.Marked;
    r.MarkCount += entry.Marked ? 1 : -1;
    SetMarkColumn(entry, entry.Marked ? '+' : ' ');
    entry.Saved = entry.Text;
    ShowMarkCount(r.MarkCount, frameColour);
    if (r.View.Current < r.View.Count) {
        MoveScrollView(r.View, ScanRight);
        r.View.Cursor = r.View.Cursor->Next;
    }
}

// F4: the new entry is padded to the list width like the others and goes to its sorted
// place; the window keeps its size, so a longer entry is drawn cut to it. Its Saved is its
// Text, as for the entries read: a label typed as "Delete..." is a deleted entry, and an
// undelete must not give it an empty Text.
void AddEntry(EditorRun& r, const ListEditorForm& form, uint16_t frameColour) {
    ListNode* entry = form.AddEntry(frameColour);
    if (!entry) return;
    if (entry->Text.Length() < r.View.Width)
        entry->Text.Set(PadRight(entry->Text.View(), uint8_t(r.View.Width)));
    entry->Saved = entry->Text;
    InsertSorted(r.List->Head, r.List->Tail, entry);
    r.List->Count++;
    r.View.List = r.List->Head;
    r.View.Count = r.List->Count;
}

void ShowStatus(const EditorRun& r, const ListEditorForm& form, uint16_t frameColour) {
    if (form.BlankStatusRows) {
        const std::string blanks(80, ' ');
        for (uint8_t row : {1, 2, 24}) WriteAt(row, 1, 0, blanks);
    } else {
        FillArea(24, 21, uint8_t(Screen.ScreenRows - 23), 24, 0, ' ');
    }
    WriteAt(1, 12, frameColour, form.HelpLine1);
    WriteAt(2, 12, frameColour, form.HelpLine2);
    WriteAt(24, 21, frameColour,
            "[ Record " + NumToText(r.View.Current, 0) + " of " + NumToText(r.View.Count, 0) +
                " ]");
    // The blanking has just taken the count off row 24; it stays in view, as in the form
    // that blanks only the counter's place.
    if (form.BlankStatusRows && r.MarkCount > 0) ShowMarkCount(r.MarkCount, frameColour);
}

} // namespace

bool IsDeletedEntry(const ListNode& entry) {
    std::string_view text = entry.Text.View();
    return text.size() > DeleteMark.size() && text.substr(1, DeleteMark.size()) == DeleteMark;
}

int ListEditor(EntryList& list, const ListEditorForm& form, uint8_t row, uint8_t col, int rows,
               int columns, int current, uint16_t windowColour, uint16_t frameColour,
               uint16_t textColour, uint16_t highlightColour) {
    EditorRun r;
    r.List = &list;
    if (!OpenScrollView(r.View, list.Head, col, row, list.Count, rows, columns, current,
                        windowColour, frameColour))
        return ListEditorEscape;
    // OpenScrollView keeps Count to the nodes there are; the list says the same from now.
    list.Count = r.View.Count;
    for (ListNode* n = list.Head; n; n = n->Next) n->Saved = n->Text;
    r.View.Cursor = ListNodeAt(r.View.List, r.View.Current);
    DrawScrollView(r.View, textColour, highlightColour);
    // A run starts with nothing marked; the form that blanks only the record counter
    // would otherwise keep showing the count of the run before a save re-read the list.
    ShowMarkCount(0, frameColour);

    for (;;) {
        ShowStatus(r, form, frameColour);
        GotoRowCol(r.View.StartCursorRow, r.View.StartCursorCol);
        // Nothing is typed in the list: a cursor there would be a stray block. The add
        // dialogue shows it where it reads; the close puts the normal one back.
        SetCursorShape(HiddenCursorShape);
        uint8_t key = UpCaseCode(uint8_t(ReadKey()));
        if (key == 0) {
            uint8_t scan = uint8_t(ReadKey());
            switch (scan) {
            case ScanF2: CloseScrollView(r.View); return ListEditorSave;
            case ScanAltF2: CloseScrollView(r.View); return ListEditorUnsave;
            case ScanDel: DeleteEntries(r); break;
            case ScanAltU: UndeleteEntries(r); break;
            case ScanF4:
                if (form.AddEntry) AddEntry(r, form, frameColour);
                break;
            default: MoveScrollView(r.View, scan); break;
            }
            // No letter search after an extended key: its first code, 0, would find a
            // damaged line whose first character is a NUL at every cursor key.
            r.View.Cursor = ListNodeAt(r.View.List, r.View.Current);
            FitScrollFirst(r.View);
        } else if (key == KeyEsc) {
            CloseScrollView(r.View);
            return ListEditorEscape;
        } else if (key == ' ') {
            ToggleMark(r, frameColour);
        } else {
            SearchScrollView(r.View, key);
        }
        DrawScrollView(r.View, textColour, highlightColour);
    }
}
