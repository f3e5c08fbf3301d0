// The line files that the list editor works on, KORA.DX (the diagnoses) and KORA.LOG (the
// journal): reading them into a list of entries, writing the list back, keeping the
// previous version under a second name, and the edit session that joins these to the
// list editor. The two files differ only in the data of a ListFileKind.
//
// On disk both are DOS text files: lines ended by CR LF, a Ctrl-Z after the last one.
// Only the first 77 characters of a line are used; an entry's Text is a mark column
// (" " or "+") followed by them.
#pragma once
#include "platform/text_file.h"
#include "screen/list_node.h"

#include <cstdint>
#include <string>
#include <string_view>

struct ListEditorForm;

// The entries of one file, in list order. Head and Tail are null together; Count is the
// number of nodes from Head to Tail.
struct EntryList {
    ListNode* Head = nullptr;
    ListNode* Tail = nullptr;
    int Count = 0;
};

// Gives every node back and leaves the list empty.
void FreeEntryList(EntryList& list);

enum class ListOrder : uint8_t {
    FileOrder, // each line appended at the tail
    Sorted,    // ascending Text, a line equal to earlier ones after them (InsertSorted)
};

// What a read of a list file gave: the entries read (the list's Count), and the DOS error
// of the read or the close that failed, which must stop the program (0: none).
struct ListRead {
    int count = 0;
    int error = 0;
};

// Reads the open file f to its end or its first Ctrl-Z into list (emptied first), one
// entry per line, Text = " " + the line cut to 78 characters; closes f. A read that fails
// gives f up and returns at once with its error; a close that fails returns its error.
// A heap that cannot hold the list stops the program (run-time error).
ListRead ReadListEntries(TextFile& f, EntryList& list, ListOrder order);
// ReadListEntries, an error stopping the program with its run-time error; returns Count.
int ReadListFile(TextFile& f, EntryList& list, ListOrder order);

enum class LineEnds : uint8_t {
    PadToLongest, // every line padded with blanks to the longest line written
    TrimBlanks,   // every line without its trailing blanks
};

// Writes a whole new version of path from the list: each entry without its mark column,
// deleted entries (their line begins with "Delete") left out, a Ctrl-Z after the last
// CR LF. The new version is written under a temporary name and renamed over path, so a
// failure leaves path as it was. Returns 0 or the error.
int WriteListFile(std::string_view path, const EntryList& list, LineEnds ends);

// Copies source to target byte for byte and gives the copy the source's DOS date and
// time. The copy is written under a temporary name and renamed over target when
// complete: a copy that fails (a full disk gives 101) leaves target as it was.
// Returns 0, the error, or 2 or 3 when source is missing (nothing is copied then).
int CopyListFile(std::string_view source, std::string_view target);
// Whether a CopyListFile result means that the source was not there.
bool IsMissingSource(int copyResult);

// What sets one list file apart from the other.
struct ListFileKind {
    std::string_view FileName;   // the file edited, in the current directory
    std::string_view BackupName; // its previous version, kept by each save
    ListRead (*Load)(TextFile& f, EntryList& list);
    LineEnds Ends;
    const ListEditorForm* Form;
};

// The call a save (F2) or an un-save (Alt-F2) stopped at.
enum class ListSaveStep : uint8_t {
    None,    // done
    Backup,  // F2's copy of the file to its previous version
    Write,   // F2's write of the list over the file
    CopyBack // Alt-F2's copy of the previous version over the file
};

// What a save or an un-save did. Every failure must stop the program with its run-time
// error, naming the file: the operation returned at once, with the file as it was.
struct ListSaveOutcome {
    ListSaveStep failedAt = ListSaveStep::None;
    // The DOS error of the failed call, or the run time's own number where DOS gives none
    // (HeapOverflowError: no copy buffer; DiskWriteError: a short write).
    int error = 0;
    std::string file; // the file the failed call could not read or write
    // The copy found no source and copied nothing: an F2 whose file had gone (the list is
    // written all the same), an Alt-F2 without a previous version.
    bool sourceMissing = false;
};

// F2: the file copied to its previous version, then the list written over it, so that
// the file is never replaced without its previous version in place.
ListSaveOutcome SaveListFile(const ListFileKind& kind, const EntryList& list);
// Alt-F2: the previous version copied back over the file (nothing without one).
ListSaveOutcome UnsaveListFile(const ListFileKind& kind);

// The edit session: reads the file and runs the list editor on it until the user leaves
// with Esc. F2 copies the file to its backup name, then writes the list over it; Alt-F2
// copies the backup back (nothing without one); after either, the file is read again and
// the editor starts afresh. A missing or empty file ends the session at once. A failed
// read, copy or write stops the program here with its run-time error, the file as it
// was.
void EditListFile(const ListFileKind& kind, uint16_t windowColour, uint16_t frameColour,
                  uint16_t textColour, uint16_t highlightColour);
