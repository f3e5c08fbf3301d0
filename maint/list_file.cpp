#include "maint/list_file.h"

#include "maint/list_editor.h"
#include "platform/dos_error.h"
#include "platform/file_copy.h"
#include "platform/runtime.h"
#include "platform/runtime_errors.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "screen/windows.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t LineReadChars = 80; // a line is read into a string of 80
constexpr char CtrlZ = 0x1A;

// An entry's Text for a line read: the mark column, then the line cut to what fits.
void SetLineText(ListNode& node, std::string_view line) {
    constexpr size_t room = sizeof node.Text.ch - 1;
    const size_t n = std::min(line.size(), room);
    node.Text.ch[0] = ' ';
    std::memcpy(node.Text.ch + 1, line.data(), n);
    node.Text.len = uint8_t(n + 1);
}

void Append(EntryList& list, ListNode* node) {
    node->Next = nullptr;
    if (list.Tail)
        list.Tail->Next = node;
    else
        list.Head = node;
    list.Tail = node;
    list.Count++;
}

// Puts the list in ascending order of Text with equal Texts in their order so far: the
// list that inserting the lines one by one in their sorted places would give. A file this
// editor saved is in order already and costs one pass; any other file costs n log n
// instead of the n * n of the inserts.
void SortEntries(EntryList& list) {
    bool sorted = true;
    for (ListNode* n = list.Head; n && n->Next && sorted; n = n->Next)
        sorted = !ListTextBefore(*n->Next, *n);
    if (sorted) return;
    std::vector<ListNode*> nodes;
    nodes.reserve(size_t(list.Count));
    for (ListNode* n = list.Head; n; n = n->Next) nodes.push_back(n);
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const ListNode* a, const ListNode* b) { return ListTextBefore(*a, *b); });
    list = EntryList{};
    for (ListNode* n : nodes) Append(list, n);
}

std::string_view WithoutTrailingBlanks(std::string_view s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

// The lines a save writes: entries without their mark column, deleted ones left out.
template <typename Visit> void ForEachSavedLine(const EntryList& list, Visit visit) {
    for (const ListNode* n = list.Head; n; n = n->Next)
        if (!IsDeletedEntry(*n)) visit(n->Text.View().substr(n->Text.Length() > 0 ? 1 : 0));
}

// The copy's outcome as the list editors report it: the DOS error of the call that failed,
// or the run time's own number where DOS gives none.
int CopyError(const CopyOutcome& copy) {
    switch (copy.result) {
    case CopyResult::Copied: return DosOk;
    case CopyResult::NoBuffer: return HeapOverflowError;
    case CopyResult::DiskFull: return copy.dosError ? copy.dosError : DiskWriteError;
    default: return copy.dosError;
    }
}

// The copy of a list file to its other version: a missing source copies nothing; any
// other failure stops the program, naming the file the copy could not read or write.
void CopyOrStop(std::string_view source, std::string_view target) {
    const CopyOutcome copy = DosCopyFile(source, target);
    const int result = CopyError(copy);
    if (result == DosOk || IsMissingSource(result)) return;
    const bool sourceFailed =
        copy.result == CopyResult::SourceUnreadable || copy.result == CopyResult::SourceNotClosed;
    RuntimeErrorOnFile(result, sourceFailed ? source : target);
}

} // namespace

void FreeEntryList(EntryList& list) {
    FreeListNodes(list.Head);
    list = EntryList{};
}

int ReadListFile(TextFile& f, EntryList& list, ListOrder order) {
    FreeEntryList(list);
    std::string line;
    while (!TextEof(f)) {
        if (int err = TextReadLine(f, line, LineReadChars)) {
            TextAbandon(f);
            RuntimeError(err);
        }
        ListNode* node = TakeListNode();
        SetLineText(*node, line);
        Append(list, node);
    }
    CheckIo(TextClose(f));
    if (order == ListOrder::Sorted) SortEntries(list);
    return list.Count;
}

int WriteListFile(std::string_view path, const EntryList& list, LineEnds ends) {
    size_t width = 0;
    if (ends == LineEnds::PadToLongest)
        ForEachSavedLine(list,
                         [&](std::string_view line) { width = std::max(width, line.size()); });
    TextFile f;
    if (int err = TextRewriteReplace(f, path)) return err;
    int err = DosOk;
    std::string padded;
    ForEachSavedLine(list, [&](std::string_view line) {
        if (err) return;
        if (ends == LineEnds::TrimBlanks) {
            err = TextWriteLine(f, WithoutTrailingBlanks(line));
        } else {
            padded.assign(line);
            padded.resize(width, ' ');
            err = TextWriteLine(f, padded);
        }
    });
    if (!err) err = TextWrite(f, std::string_view(&CtrlZ, 1));
    if (err) {
        TextAbandon(f);
        return err;
    }
    return TextClose(f);
}

bool IsMissingSource(int copyResult) {
    return copyResult == DosFileNotFound || copyResult == DosPathNotFound;
}

int CopyListFile(std::string_view source, std::string_view target) {
    return CopyError(DosCopyFile(source, target));
}

void EditListFile(const ListFileKind& kind, uint16_t windowColour, uint16_t frameColour,
                  uint16_t textColour, uint16_t highlightColour) {
    SetCursorShape(HiddenCursorShape);
    int result = ListEditorEscape;
    do {
        TextFile f;
        if (TextReset(f, kind.FileName) != DosOk) return;
        EntryList list;
        int count = kind.Load(f, list);
        result = count == 0 ? ListEditorEscape
                            : ListEditor(list, *kind.Form, 4, 0, 16, 1, 1, windowColour,
                                         frameColour, textColour, highlightColour);
        if (result == ListEditorSave) {
            // The previous version must be in place before the file is replaced.
            CopyOrStop(kind.FileName, kind.BackupName);
            CheckIoOnFile(WriteListFile(kind.FileName, list, kind.Ends), kind.FileName);
        } else if (result == ListEditorUnsave) {
            CopyOrStop(kind.BackupName, kind.FileName);
        }
        FreeEntryList(list);
        ClearWindow();
    } while (result != ListEditorEscape);
}
