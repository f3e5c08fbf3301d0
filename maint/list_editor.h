// The list editor of the diagnoses and the journal: the scrolling list (browsing, paging,
// letter search, border arrows) with marking, deletion, undeletion and, for the
// diagnoses, adding an entry. It changes only the list in memory; the caller saves it or
// throws it away according to the key that ended it.
//
// An entry is deleted while characters 2-7 of its Text read "Delete": a delete puts
// " Deleted" (or "+Deleted" for a marked entry) in its place and keeps the old Text in
// Saved for an undelete. A line of the file that itself begins with "Delete" is therefore
// a deleted entry too. The mark column (character 1) shows "+" on a marked entry.
#pragma once
#include "maint/list_file.h"
#include "platform/keys.h"

#include <cstdint>
#include <string_view>

// What sets the two editors apart on the screen.
struct ListEditorForm {
    std::string_view HelpLine1; // row 1 from column 12
    std::string_view HelpLine2; // row 2 from column 12
    // true: rows 1, 2 and 24 are blanked before each key; false: only the record
    // counter's place on row 24, the 24 columns from column 21 to the last screen row.
    bool BlankStatusRows;
    // F4: the dialogue that makes a new entry, or null when the list cannot grow. The
    // editor puts the entry in its sorted place and counts it; a dialogue that the user
    // cancels returns null and adds nothing.
    ListNode* (*AddEntry)(uint16_t colour);
};

// The results: how the user left. A key's result is its scan code.
constexpr int ListEditorEscape = 0;
constexpr int ListEditorSave = ScanF2;
constexpr int ListEditorUnsave = ScanAltF2;

// Runs the editor on list in a window opened one row below row, at col (0 centres it),
// rows high at most, starting on entry current. Keys until Esc, F2 or Alt-F2; returns
// ListEditorEscape, ListEditorSave or ListEditorUnsave. The list may have grown (F4) and
// its head changed; the caller frees it in every case. Every Text is padded to the longest
// at the start, and Saved := Text.
int ListEditor(EntryList& list, const ListEditorForm& form, uint8_t row, uint8_t col, int rows,
               int columns, int current, uint16_t windowColour, uint16_t frameColour,
               uint16_t textColour, uint16_t highlightColour);

// Whether the entry is deleted: characters 2-7 of its Text are "Delete".
bool IsDeletedEntry(const ListNode& entry);
