#include "maint/journal_editor.h"

#include "maint/maintenance_tools.h"

const ListEditorForm JournalForm = {
    " ESC: Escape  F2: Save  Alt-F2: Un-Save               ",
    " Del: Delete  Alt-U: Undelete  Space Bar: Mark/Unmark ",
    false,
    nullptr,
};

ListRead LoadJournal(TextFile& f, EntryList& list) {
    return ReadListEntries(f, list, ListOrder::FileOrder);
}

const ListFileKind JournalFile = {"KORA.LOG", "KORA.BAK", LoadJournal, LineEnds::TrimBlanks,
                                  &JournalForm};

void JournalEditor(uint16_t windowColour, uint16_t frameColour, uint16_t textColour,
                   uint16_t highlightColour) {
    EditListFile(JournalFile, windowColour, frameColour, textColour, highlightColour);
}
