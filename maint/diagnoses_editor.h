// The diagnoses editor: KORA.DX, the diagnoses the billing program offers, one per line
// (a label of 40 characters, then the diagnostic code), kept sorted; the previous version
// of each save is KORA.DK.
#pragma once
#include "maint/list_editor.h"
#include "maint/list_file.h"

// The list editor's form for the diagnoses: its help lines, rows 1, 2 and 24 blanked
// before each key, F4 adding a diagnosis.
extern const ListEditorForm DiagnosesForm;
extern const ListFileKind DiagnosesFile;

// Reads the open KORA.DX into list in ascending order of Text; closes the file. Returns
// the number of entries, or the error of a read or close that failed (ReadListEntries).
ListRead LoadDiagnoses(TextFile& f, EntryList& list);

// The F4 dialogue: a window on row 20 asks for the label and the code. The new entry's
// Text is " " + the label cut or padded to 40 characters + the code of at most 3
// characters (what its field shows); it is unmarked, with an empty Saved and no Next.
// Nothing typed is checked. Esc in either field cancels: the result is then null.
ListNode* AddDiagnosis(uint16_t colour);
