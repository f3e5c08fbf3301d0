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

// The copy of a list file to its other version for the step: false when it failed (o
// then names the file the copy could not read or write). A missing source copies
// nothing, and o says so.
bool CopyVersion(std::string_view source, std::string_view target, ListSaveStep step,
                 ListSaveOutcome& o) {
    const CopyOutcome copy = DosCopyFile(source, target);
    const int result = CopyError(copy);
    o.sourceMissing = IsMissingSource(result);
    if (result == DosOk || o.sourceMissing) return true;
    const bool sourceFailed =
        copy.result == CopyResult::SourceUnreadable || copy.result == CopyResult::SourceNotClosed;
    o.failedAt = step;
    o.error = result;
    o.file.assign(sourceFailed ? source : target);
    return false;
}

} // namespace

void FreeEntryList(EntryList& list) {
    FreeListNodes(list.Head);
    list = EntryList{};
}

ListRead ReadListEntries(TextFile& f, EntryList& list, ListOrder order) {
    FreeEntryList(list);
    ListRead read;
    std::string line;
    while (!TextEof(f)) {
        if (int err = TextReadLine(f, line, LineReadChars)) {
            TextAbandon(f);
            read.error = err;
            return read;
        }
        ListNode* node = TakeListNode();
        SetLineText(*node, line);
        Append(list, node);
    }
    read.count = list.Count;
    if ((read.error = TextClose(f)) != DosOk) return read;
    if (order == ListOrder::Sorted) SortEntries(list);
    return read;
}

int ReadListFile(TextFile& f, EntryList& list, ListOrder order) {
    const ListRead read = ReadListEntries(f, list, order);
    CheckIo(read.error);
    return read.count;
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

ListSaveOutcome SaveListFile(const ListFileKind& kind, const EntryList& list) {
    ListSaveOutcome o;
    // The previous version must be in place before the file is replaced.
    if (!CopyVersion(kind.FileName, kind.BackupName, ListSaveStep::Backup, o)) return o;
    if (int err = WriteListFile(kind.FileName, list, kind.Ends)) {
        o.failedAt = ListSaveStep::Write;
        o.error = err;
        o.file.assign(kind.FileName);
    }
    return o;
}

ListSaveOutcome UnsaveListFile(const ListFileKind& kind) {
    ListSaveOutcome o;
    CopyVersion(kind.BackupName, kind.FileName, ListSaveStep::CopyBack, o);
    return o;
}

void EditListFile(const ListFileKind& kind, uint16_t windowColour, uint16_t frameColour,
                  uint16_t textColour, uint16_t highlightColour) {
    SetCursorShape(HiddenCursorShape);
    int result = ListEditorEscape;
    do {
        TextFile f;
        if (TextReset(f, kind.FileName) != DosOk) return;
        EntryList list;
        const ListRead read = kind.Load(f, list);
        CheckIo(read.error);
        result = read.count == 0 ? ListEditorEscape
                                 : ListEditor(list, *kind.Form, 4, 0, 16, 1, 1, windowColour,
                                              frameColour, textColour, highlightColour);
        ListSaveOutcome saved;
        if (result == ListEditorSave)
            saved = SaveListFile(kind, list);
        else if (result == ListEditorUnsave)
            saved = UnsaveListFile(kind);
        if (saved.failedAt != ListSaveStep::None) RuntimeErrorOnFile(saved.error, saved.file);
        FreeEntryList(list);
        ClearWindow();
    } while (result != ListEditorEscape);
}
