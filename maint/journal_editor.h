// The journal editor: KORA.LOG, the text journal the billing program keeps, whose lines
// stay in file order and lose their trailing blanks when saved; the previous version of
// each save is KORA.BAK.
#pragma once
#include "maint/list_editor.h"
#include "maint/list_file.h"

// The list editor's form for the journal: its help lines, only the record counter's place
// blanked before each key (so a mark count stays in view), and no F4.
extern const ListEditorForm JournalForm;
extern const ListFileKind JournalFile;

// Reads the open KORA.LOG into list in file order; closes the file. Returns the number of
// entries, or the error of a read or close that failed (ReadListEntries).
ListRead LoadJournal(TextFile& f, EntryList& list);
