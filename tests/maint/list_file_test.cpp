// The list files on real files: reading damaged and odd files safely, the sorted order of
// the diagnoses, the two ways of writing a list back, and the copy that keeps the previous
// version, with every file call of a write or a copy made to fail in turn.
#include "maint/diagnoses_editor.h"
#include "maint/journal_editor.h"
#include "maint/list_editor.h"
#include "maint/list_file.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/fault.h"
#include "platform/heap.h"
#include "platform/runtime_errors.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ListFileTest : testing::Test {
    TempDir dir;
    EntryList list;
    void SetUp() override {
        ResetDosFiles();
        ClearFileFault();
        SetHeapBudget(DefaultHeapBudget);
    }
    void TearDown() override {
        FreeEntryList(list);
        ResetDosFiles();
        ClearFileFault();
        SetHeapBudget(DefaultHeapBudget);
    }
    int Read(const std::string& bytes, ListOrder order) {
        WriteBytes(dir / "LIST.TXT", bytes);
        TextFile f;
        EXPECT_EQ(TextReset(f, "LIST.TXT"), DosOk);
        return ReadListFile(f, list, order);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const ListNode* n = list.Head; n; n = n->Next) out.push_back(n->Text.Str());
        return out;
    }
    void Add(const std::string& text) {
        ListNode* n = TakeListNode();
        n->Text.Set(text);
        if (list.Tail)
            list.Tail->Next = n;
        else
            list.Head = n;
        list.Tail = n;
        list.Count++;
    }
    std::vector<std::string> FileNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ListFileTest, DamagedAndOddFilesAreReadSafely) {
    const std::string long77(77, 'L');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> texts;
    } cases[] = {
        {"CR LF lines", "b\r\na\r\n", {" b", " a"}},
        {"no final CR LF", "one\r\ntwo", {" one", " two"}},
        {"lone LF ends a line too", "one\ntwo\n", {" one", " two"}},
        {"bytes after a Ctrl-Z are not read",
         "one\r\n\x1a"
         "two\r\n",
         {" one"}},
        {"a Ctrl-Z in mid-line ends the file",
         "on\x1a"
         "e\r\n",
         {" on"}},
        {"empty lines are entries", "\r\n\r\nx", {" ", " ", " x"}},
        {"control bytes are kept as characters",
         std::string("\x1b[2J\x07\0\r\n", 7),
         {std::string(" \x1b[2J\x07\0", 7)}},
        {"only 77 characters of a line are used",
         long77 + "XYZ\r\nnext\r\n",
         {" " + long77, " next"}},
        {"a very long line is skipped to its end",
         std::string(100000, 'x') + "\r\nnext",
         {" " + std::string(77, 'x'), " next"}},
        {"an empty file has no entries", "", {}},
        {"a file of a Ctrl-Z has no entries", "\x1a", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.bytes, ListOrder::FileOrder), int(c.texts.size()));
        EXPECT_EQ(Texts(), c.texts);
        EXPECT_EQ(list.Count, int(c.texts.size()));
        EXPECT_EQ(list.Tail ? list.Tail->Next : nullptr, nullptr);
    }
}

TEST_F(ListFileTest, SortedReadingGivesTheOrderOfInsertingLineByLine) {
    // Unsorted, with equal lines and lines that begin others; then a file already sorted.
    std::mt19937 random(7);
    std::string bytes;
    std::vector<std::string> lines;
    for (int i = 0; i < 500; i++) {
        std::string line(size_t(random() % 4), 'a');
        for (char& ch : line) ch = char("aAb \x82"[random() % 5]);
        lines.push_back(line);
        bytes += line + "\r\n";
    }
    ListNode *head = nullptr, *tail = nullptr;
    for (const std::string& line : lines) {
        ListNode* n = TakeListNode();
        n->Text.Set(" " + line);
        InsertSorted(head, tail, n);
    }
    std::vector<std::string> expected;
    for (ListNode* n = head; n; n = n->Next) expected.push_back(n->Text.Str());
    FreeListNodes(head);

    EXPECT_EQ(Read(bytes, ListOrder::Sorted), 500);
    EXPECT_EQ(Texts(), expected);
    EXPECT_EQ(list.Tail->Text.Str(), expected.back());
    EXPECT_EQ(Read("a\r\nb\r\nb\r\nc\r\n", ListOrder::Sorted), 4);
    EXPECT_EQ(Texts(), (std::vector<std::string>{" a", " b", " b", " c"}));
}

TEST_F(ListFileTest, WritingDropsTheMarkColumnAndDeletedEntriesAndEndsWithCtrlZ) {
    Add(" Zeta    ");
    Add("+Alpha");
    Add(" Deleted      ");
    Add("+Deleted"); // deleted while marked
    Add(" Delete me, the line itself says so");
    Add(" Delet"); // too short to read "Delete"
    Add("   ");
    Add(" Beta  ");
    ASSERT_EQ(WriteListFile("KORA.LOG", list, LineEnds::TrimBlanks), DosOk);
    EXPECT_EQ(ReadBytes(dir / "KORA.LOG"), "Zeta\r\nAlpha\r\nDelet\r\n\r\nBeta\r\n\x1a");
    ASSERT_EQ(WriteListFile("KORA.DX", list, LineEnds::PadToLongest), DosOk);
    EXPECT_EQ(ReadBytes(dir / "KORA.DX"),
              "Zeta    \r\nAlpha   \r\nDelet   \r\n        \r\nBeta    \r\n\x1a");
    FreeEntryList(list);
    ASSERT_EQ(WriteListFile("KORA.DX", list, LineEnds::PadToLongest), DosOk);
    EXPECT_EQ(ReadBytes(dir / "KORA.DX"), "\x1a");
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"KORA.DX", "KORA.LOG"}));
}

TEST_F(ListFileTest, AWriteThatFailsAnywhereLeavesTheOldFile) {
    for (int i = 0; i < 3000; i++) Add(" line " + std::to_string(i)); // several blocks
    WriteBytes(dir / "KORA.DX", "old\r\n\x1a");
    ClearFileFault();
    ASSERT_EQ(WriteListFile("KORA.DX", list, LineEnds::PadToLongest), DosOk);
    const std::string complete = ReadBytes(dir / "KORA.DX");
    int result = DosOk;
    CrashSweep sweep;
    sweep.putBack = [this] { WriteBytes(dir / "KORA.DX", "old\r\n\x1a"); };
    sweep.work = [&] { result = WriteListFile("KORA.DX", list, LineEnds::PadToLongest); };
    sweep.fewestCalls = 3;
    sweep.failHere = true;
    sweep.ended = [&](const SweepPoint& point) {
        // A full disk fails a write as DOS does, with a short count: 101 then.
        EXPECT_TRUE(result == DosDiskFull || result == 101) << point.where << ": " << result;
        EXPECT_EQ(ReadBytes(dir / "KORA.DX"), "old\r\n\x1a") << point.where;
        EXPECT_EQ(FileNames(), std::vector<std::string>{"KORA.DX"}) << point.where;
    };
    SweepEveryCall(sweep, "fail");
    ClearFileFault();
    ASSERT_EQ(WriteListFile("KORA.DX", list, LineEnds::PadToLongest), DosOk);
    EXPECT_EQ(ReadBytes(dir / "KORA.DX"), complete);
}

uint32_t StampOf(const std::string& name) {
    DosHandle h = NoHandle;
    EXPECT_EQ(DosOpen(name, AccessRead, h), DosOk);
    uint32_t stamp = 0;
    EXPECT_EQ(DosGetFileTime(h, stamp), DosOk);
    DosClose(h);
    return stamp;
}

void SetStamp(const std::string& name, uint32_t stamp) {
    DosHandle h = NoHandle;
    ASSERT_EQ(DosOpen(name, AccessReadWrite, h), DosOk);
    ASSERT_EQ(DosSetFileTime(h, stamp), DosOk);
    DosClose(h);
}

TEST_F(ListFileTest, CopyIsByteForByteWithTheSourceStampInBlocksOfTheFreeHeap) {
    std::string bytes;
    for (int i = 0; i < 200000; i++) bytes += char(i * 7);
    WriteBytes(dir / "KORA.DX", bytes);
    const uint32_t stamp = (14u << 25) | (3u << 21) | (9u << 16) | (10u << 11) | (30u << 5) | 7;
    SetStamp("KORA.DX", stamp);
    WriteBytes(dir / "KORA.DK", "older");
    for (size_t budget : {DefaultHeapBudget, HeapInUse() + 1000, HeapInUse() + 1}) {
        SCOPED_TRACE("heap budget " + std::to_string(budget));
        SetHeapBudget(budget);
        ASSERT_EQ(CopyListFile("kora.dx", "KORA.DK"), DosOk);
        EXPECT_EQ(ReadBytes(dir / "KORA.DK"), bytes);
        EXPECT_EQ(StampOf("KORA.DK"), stamp);
    }
    SetHeapBudget(HeapInUse());
    EXPECT_EQ(CopyListFile("KORA.DX", "KORA.DK"), HeapOverflowError);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"KORA.DK", "KORA.DX"}));
}

TEST_F(ListFileTest, AMissingSourceCopiesNothing) {
    WriteBytes(dir / "KORA.DX", "kept");
    int result = CopyListFile("KORA.DK", "KORA.DX");
    EXPECT_TRUE(IsMissingSource(result)) << result;
    EXPECT_EQ(ReadBytes(dir / "KORA.DX"), "kept");
    EXPECT_TRUE(IsMissingSource(CopyListFile("NOSUCH\\KORA.DK", "KORA.DX")));
    EXPECT_FALSE(IsMissingSource(DosOk));
    EXPECT_FALSE(IsMissingSource(DosAccessDenied));
    EXPECT_EQ(FileNames(), std::vector<std::string>{"KORA.DX"});
}

TEST_F(ListFileTest, ACopyThatFailsAnywhereLeavesTheTargetAsItWas) {
    WriteBytes(dir / "KORA.LOG", std::string(150000, 'n'));
    WriteBytes(dir / "KORA.BAK", "previous");
    ClearFileFault();
    ASSERT_EQ(CopyListFile("KORA.LOG", "KORA.BAK"), DosOk);
    int result = DosOk;
    CrashSweep sweep;
    sweep.putBack = [this] { WriteBytes(dir / "KORA.BAK", "previous"); };
    sweep.work = [&] { result = CopyListFile("KORA.LOG", "KORA.BAK"); };
    sweep.failHere = true;
    sweep.ended = [&](const SweepPoint& point) {
        // The close of the source comes after the copy is in place.
        if (ReadBytes(dir / "KORA.BAK") == "previous")
            EXPECT_TRUE(result == DosDiskFull || result == 101) << point.where << ": " << result;
        else
            EXPECT_EQ(ReadBytes(dir / "KORA.BAK"), ReadBytes(dir / "KORA.LOG")) << point.where;
        EXPECT_EQ(FileNames(), (std::vector<std::string>{"KORA.BAK", "KORA.LOG"})) << point.where;
    };
    SweepEveryCall(sweep, "fail");
}

// A read that fails returns its error at once, the list holding the lines before it; a
// close that fails returns its error with every line read.
TEST_F(ListFileTest, AReadThatFailsReturnsItsError) {
    WriteBytes(dir / "LIST.TXT", "one\r\ntwo\r\n");
    TextFile f;
    ListRead read;
    CrashSweep sweep;
    sweep.putBack = [&] { ASSERT_EQ(TextReset(f, "LIST.TXT"), DosOk); };
    sweep.work = [&] { read = ReadListEntries(f, list, ListOrder::Sorted); };
    sweep.failHere = true;
    sweep.untilNoneFires = true;
    sweep.ended = [&](const SweepPoint& point) {
        // The reads, then the close: only a close that fails comes after every line.
        EXPECT_EQ(read.error, point.fired ? DosAccessDenied : DosOk) << point.where;
        if (read.error == DosOk || read.count > 0) {
            EXPECT_EQ(read.count, 2) << point.where;
            EXPECT_EQ(list.Count, 2) << point.where;
        }
    };
    SweepEveryCall(sweep, FailingWith(DosAccessDenied));
}

// F2 and Alt-F2 with each file call failing in turn (the run-time error's death test is
// the list editor's): a failure returns the step, its error and the file it could not
// read or write, with the file as it was and, once the write was reached, its previous
// version in place; any other run saved whole.
TEST_F(ListFileTest, ASaveThatFailsReturnsTheStepAndTheFile) {
    const std::string old = "Zeta\r\nAlpha\r\n\x1a", previous = "previous\r\n\x1a";
    for (int i = 0; i < 3000; i++) Add(" line " + std::to_string(1000 + i)); // several blocks
    struct Case {
        const char* what;
        bool unsave;
        std::vector<ListSaveStep> steps; // the steps that can fail
    } cases[] = {
        {"F2", false, {ListSaveStep::Backup, ListSaveStep::Write}},
        {"Alt-F2", true, {ListSaveStep::CopyBack}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListSaveOutcome o;
        CrashSweep sweep;
        sweep.putBack = [&] {
            WriteBytes(dir / "KORA.DX", old);
            WriteBytes(dir / "KORA.DK", previous);
        };
        sweep.work = [&] {
            o = c.unsave ? UnsaveListFile(DiagnosesFile) : SaveListFile(DiagnosesFile, list);
        };
        sweep.putBack();
        sweep.work();
        ASSERT_EQ(o.failedAt, ListSaveStep::None);
        const std::string saved = ReadBytes(dir / "KORA.DX");
        std::set<ListSaveStep> seen;
        sweep.failHere = true;
        sweep.untilNoneFires = true;
        sweep.ended = [&](const SweepPoint& point) {
            const int error = point.how == "fail" ? DosDiskFull : DosAccessDenied;
            EXPECT_FALSE(o.sourceMissing) << point.where;
            EXPECT_EQ(FileNames(), (std::vector<std::string>{"KORA.DK", "KORA.DX"})) << point.where;
            if (o.failedAt == ListSaveStep::None) {
                EXPECT_EQ(ReadBytes(dir / "KORA.DX"), saved) << point.where;
                return;
            }
            seen.insert(o.failedAt);
            EXPECT_TRUE(o.error == error || (error == DosDiskFull && o.error == DiskWriteError))
                << point.where << ": " << o.error;
            EXPECT_TRUE(o.file == "KORA.DX" || o.file == "KORA.DK")
                << point.where << ": " << o.file;
            if (o.failedAt == ListSaveStep::Write) {
                EXPECT_EQ(o.file, "KORA.DX") << point.where;
                EXPECT_EQ(ReadBytes(dir / "KORA.DK"), old) << point.where;
            }
            // A copy back whose only failure was the close of its source is in place.
            if (ReadBytes(dir / "KORA.DX") != old) {
                EXPECT_TRUE(c.unsave) << point.where;
                EXPECT_EQ(o.file, "KORA.DK") << point.where;
            }
        };
        SweepEveryWay(sweep, {FailingWith(DosAccessDenied), "fail"});
        EXPECT_EQ(seen, std::set<ListSaveStep>(c.steps.begin(), c.steps.end()));
    }
    // Without a previous version an Alt-F2 copies nothing; F2 on a file gone writes it.
    std::filesystem::remove(dir / "KORA.DK");
    WriteBytes(dir / "KORA.DX", old);
    ListSaveOutcome o = UnsaveListFile(DiagnosesFile);
    EXPECT_EQ(o.failedAt, ListSaveStep::None);
    EXPECT_TRUE(o.sourceMissing);
    EXPECT_EQ(ReadBytes(dir / "KORA.DX"), old);
    std::filesystem::remove(dir / "KORA.DX");
    o = SaveListFile(JournalFile, list);
    EXPECT_EQ(o.failedAt, ListSaveStep::None);
    EXPECT_TRUE(o.sourceMissing);
    EXPECT_EQ(ReadBytes(dir / "KORA.LOG").substr(0, 11), "line 1000\r\n");
}

} // namespace
