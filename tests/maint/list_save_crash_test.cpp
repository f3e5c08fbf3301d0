// The saves of the diagnoses and journal editors (F2: the file copied to its previous
// version, then the list written over it; Alt-F2: the previous version copied back)
// interrupted at every file call by a stop, a SIGTERM or a failing call. Whatever the
// moment, the files left are each either as they were or whole in their new version, the
// file is never rewritten without its previous version kept, and after a new start the
// user who does the edit again where it is not there yet gets exactly the files of one
// uninterrupted save, with no temporary left.
#include "maint/diagnoses_editor.h"
#include "maint/journal_editor.h"
#include "platform/console.h"
#include "platform/heap.h"
#include "platform/keys.h"
#include "platform/replace_file.h"
#include "platform/video.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"
#include "tests/support/crash_sweep.h"

#include <set>

namespace {

std::string Ext(uint8_t scan) {
    return std::string{'\0', char(scan)};
}
const std::string Esc = "\x1b", Del = Ext(ScanDel), Down = Ext(ScanDown), F2 = Ext(ScanF2),
                  AltF2 = Ext(ScanAltF2);

std::string DosText(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes + "\x1a";
}

// Diagnoses out of order and of uneven length, so that a save both sorts and pads.
std::string Diagnoses() {
    std::vector<std::string> lines;
    for (int i = 0; i < 24; ++i) {
        int k = (i * 5) % 24;
        lines.push_back(PadRight("Diagnosis " + std::to_string(100 + k), 40 - k % 7) +
                        std::to_string(300 + k));
    }
    return DosText(lines);
}
// Journal lines with trailing blanks, which a save drops.
std::string Journal() {
    std::vector<std::string> lines;
    for (int i = 0; i < 24; ++i)
        lines.push_back("Entry " + std::to_string(i) + " of the day" +
                        std::string(size_t(i % 4), ' '));
    return DosText(lines);
}

struct SaveCase {
    const char* what;
    const ListFileKind* kind;
    std::string file, previous; // the two files before
    std::string keys;
    // Whether the edit is one the user does again only when it is not there yet (an
    // edit that removes a line would remove another one): false for a copy back, which
    // gives the same files however often it runs.
    bool doneOnce;
};

const std::vector<SaveCase>& Cases() {
    static const std::vector<SaveCase> cases = {
        {"diagnoses F2", &DiagnosesFile, Diagnoses(), "an older version", Down + Del + F2 + Esc,
         true},
        {"journal F2", &JournalFile, Journal(), "an older journal", Del + F2 + Esc, true},
        {"diagnoses Alt-F2", &DiagnosesFile, Diagnoses(), DosText({"the version before"}),
         AltF2 + Esc, false},
        {"journal Alt-F2", &JournalFile, Journal(), DosText({"the journal before"}), AltF2 + Esc,
         false},
    };
    return cases;
}

class ListSaveInterrupted : public testing::TestWithParam<const char*> {
  protected:
    TempDir dir;
    DirectoryImage before;

    void SetUp() override { Start(); }
    void TearDown() override { ResetAll(); }

    static void ResetAll() {
        ResetWindows();
        ResetDosFiles();
        ClearFileFault();
        SetHeapBudget(DefaultHeapBudget);
    }
    // A new start: the state of a process that ended gone, the screen as the
    // Maintenance menu leaves it, and what a crash left behind removed.
    void Start() {
        ResetAll();
        ResetVideo();
        InitVideo();
        StartHeadless();
        InitWindows(0, true);
        OpenWindow(4, 3, 19, 77, 0x07, 0x07, 2, 5);
        RemoveStaleTemporaries(".");
    }
    static void Edit(const SaveCase& c) {
        PushHeadlessKeys(c.keys);
        try {
            EditListFile(*c.kind, 0x1E, 0x0F, 0x07, 0x70);
        } catch (const HeadlessKeysExhausted&) {
        }
    }
    // What the user does after the new start: the edit again, unless it is there.
    void Recover(const SaveCase& c) {
        if (!c.doneOnce || ReadBytes(dir / std::string(c.kind->FileName)) == c.file) Edit(c);
        ClearFileFault();
    }
    DirectoryImage Files() const { return SnapshotOf(dir.path); }
};

TEST_P(ListSaveInterrupted, EveryCallGivesWholeFilesAndTheNextSaveOneSavesResult) {
    const std::string how = GetParam();
    for (const SaveCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::string file(c.kind->FileName), previous(c.kind->BackupName);
        before = {{file, c.file}, {previous, c.previous}};
        PutBackImage(dir.path, before);
        Start();
        ClearFileFault();
        Edit(c);
        const uint32_t calls = FileCallCount();
        const DirectoryImage expected = Files();
        ASSERT_NE(expected, before);
        ASSERT_GT(calls, 6u);
        // The versions each file may hold at any moment.
        const std::set<std::string> fileVersions = {c.file, expected.at(file)};
        const std::set<std::string> previousVersions = {c.previous, expected.at(previous)};

        CrashSweep sweep;
        sweep.putBack = [&] {
            PutBackImage(dir.path, before);
            Start();
        };
        sweep.work = [&] { Edit(c); };
        sweep.restart = [&] { Start(); };
        sweep.recover = [&] { Recover(c); };
        sweep.reinterruptEvery = 5;
        sweep.reinterruptModulo = 11;
        sweep.left = [&](const std::string& where) {
            DirectoryImage left = Files();
            EXPECT_EQ(left.size(), 2u) << where << ": " << ImageDifference(left, before);
            EXPECT_TRUE(fileVersions.count(left[file])) << where << ": " << file << " is a part";
            EXPECT_TRUE(previousVersions.count(left[previous]))
                << where << ": " << previous << " is a part";
            if (c.doneOnce && left[file] != c.file) {
                EXPECT_EQ(left[previous], c.file)
                    << where << ": " << file << " rewritten without its previous version";
            }
        };
        sweep.recovered = [&](const std::string& where) {
            EXPECT_EQ(ImageDifference(Files(), expected), "") << where;
        };
        SweepEveryCall(sweep, how);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ListSaveInterrupted, testing::ValuesIn(InterruptWays));

} // namespace
