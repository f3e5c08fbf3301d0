// The diagnoses and journal editors on real files with scripted keys: the list window and
// its border arrows, paging and the letter search, marking, deletion and undeletion, F4,
// the two forms' status lines, and what F2, Alt-F2 and Esc leave in KORA.DX, KORA.DK,
// KORA.LOG and KORA.BAK, also when a file call of the save fails.
#include "maint/diagnoses_editor.h"
#include "maint/journal_editor.h"
#include "maint/list_editor.h"
#include "maint/maintenance_tools.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/fault.h"
#include "platform/heap.h"
#include "platform/keys.h"
#include "platform/presenter.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Ext(uint8_t scan) {
    return std::string{'\0', char(scan)};
}
std::string Times(int n, const std::string& key) {
    std::string keys;
    for (int i = 0; i < n; i++) keys += key;
    return keys;
}
const std::string Esc = "\x1b", Enter = "\r", Space = " ";
const std::string Up = Ext(ScanUp), Down = Ext(ScanDown), Home = Ext(ScanHome), End = Ext(ScanEnd),
                  PgUp = Ext(ScanPgUp), PgDn = Ext(ScanPgDn), Del = Ext(ScanDel),
                  AltU = Ext(ScanAltU), F2 = Ext(ScanF2), AltF2 = Ext(ScanAltF2), F4 = Ext(ScanF4);

constexpr uint16_t WindowColour = 0x1E, FrameColour = 0x0F, TextColour = 0x07,
                   HighlightColour = 0x70;

// A text file as the billing program and this editor write them.
std::string DosText(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes + "\x1a";
}
std::string Diagnosis(const std::string& label, const std::string& code) {
    return PadRight(label, 40) + code;
}
// Diagnoses "Diagnosis 01" .. in sorted order, each 43 characters.
std::vector<std::string> DiagnosisLines(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; i++) {
        char label[32];
        std::snprintf(label, sizeof label, "Diagnosis %02d", i);
        lines.push_back(Diagnosis(label, std::to_string(100 + i)));
    }
    return lines;
}
std::vector<std::string> Without(std::vector<std::string> lines, size_t index) {
    lines.erase(lines.begin() + long(index));
    return lines;
}

class ListEditorTest : public testing::Test {
  protected:
    TempDir dir;
    EntryList list; // for the editor run on its own

    void SetUp() override {
        ResetEverything();
        StartScreen();
    }
    void TearDown() override {
        FreeEntryList(list);
        ResetEverything();
    }
    // The screen as the Maintenance menu leaves it: KORATOOL's main window on rows 4-22.
    static void StartScreen() {
        ResetWindows();
        ResetVideo();
        InitVideo();
        StartHeadless();
        InitWindows(0, true);
        OpenWindow(4, 3, 19, 77, 0x07, 0x07, 2, 5);
    }

    static void Diagnoses(const std::string& keys) {
        PushHeadlessKeys(keys);
        DiagnosesEditor(WindowColour, FrameColour, TextColour, HighlightColour);
        EXPECT_EQ(HeadlessKeysLeft(), 0u) << "the editor returned before the keys ran out";
    }
    static void Journal(const std::string& keys) {
        PushHeadlessKeys(keys);
        JournalEditor(WindowColour, FrameColour, TextColour, HighlightColour);
        EXPECT_EQ(HeadlessKeysLeft(), 0u) << "the editor returned before the keys ran out";
    }

    // Loads the file into list as the editor of that form does.
    void Load(const ListFileKind& kind, const std::string& bytes) {
        FreeEntryList(list);
        WriteBytes(dir / std::string(kind.FileName), bytes);
        TextFile f;
        ASSERT_EQ(TextReset(f, kind.FileName), DosOk);
        kind.Load(f, list);
    }
    // Runs the editor on list until it asks for a key after the last one; the list
    // window then stays open for a look at the screen.
    void EditUntilKeysRunOut(const ListEditorForm& form, const std::string& keys) {
        PushHeadlessKeys(keys);
        EXPECT_THROW(ListEditor(list, form, 4, 0, 16, 1, 1, WindowColour, FrameColour, TextColour,
                                HighlightColour),
                     HeadlessKeysExhausted);
    }
    // A fresh screen and list for each case of a table.
    void Restart(const ListFileKind& kind, const std::string& bytes) {
        StartScreen();
        Load(kind, bytes);
    }

    // Interior row r of the current window, and its borders.
    static std::string Shown(int r) {
        const WindowRecord& w = CurrentWindow;
        return ScreenRowText(w.InnerTop + r - 1).substr(size_t(w.InnerLeft - 1), w.InnerWidth);
    }
    static std::string TopBorder() { return ScreenRowText(CurrentWindow.Top); }
    static std::string BottomBorder() { return ScreenRowText(CurrentWindow.Bottom); }
    static bool HasUpArrow() { return TopBorder().find("[\x18]") != std::string::npos; }
    static bool HasDownArrow() { return BottomBorder().find("[\x19]") != std::string::npos; }
    static std::string Record() {
        std::string row = ScreenRowText(24);
        size_t end = row.find(']', 20);
        return row.substr(20, end == std::string::npos ? 0 : end - 19);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const ListNode* n = list.Head; n; n = n->Next) out.push_back(n->Text.Str());
        return out;
    }
    std::string File(const std::string& name) const { return ReadBytes(dir / name); }
    std::vector<std::string> FileNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

uint32_t StampOf(const std::string& name) {
    DosHandle h = NoHandle;
    if (DosOpen(name, AccessRead, h) != DosOk) return 0;
    uint32_t stamp = 0;
    DosGetFileTime(h, stamp);
    DosClose(h);
    return stamp;
}
void SetStamp(const std::string& name, uint32_t stamp) {
    DosHandle h = NoHandle;
    ASSERT_EQ(DosOpen(name, AccessReadWrite, h), DosOk);
    ASSERT_EQ(DosSetFileTime(h, stamp), DosOk);
    DosClose(h);
}
constexpr uint32_t OldStamp = (12u << 25) | (6u << 21) | (15u << 16) | (9u << 11) | (41u << 5);

TEST_F(ListEditorTest, FiveDiagnosesFitTheirWindowWithoutArrows) {
    Load(DiagnosesFile, DosText(DiagnosisLines(5)));
    EditUntilKeysRunOut(DiagnosesForm, "");
    // Five rows and the frame; the Text (mark column and 43 characters) and the frame.
    EXPECT_EQ(CurrentWindow.Top, 5);
    EXPECT_EQ(CurrentWindow.Height, 7);
    EXPECT_EQ(CurrentWindow.Width, 46);
    EXPECT_EQ(CurrentWindow.Left, 18); // centred
    for (int r = 1; r <= 5; r++) EXPECT_EQ(Shown(r), " " + DiagnosisLines(5)[size_t(r - 1)]);
    EXPECT_FALSE(HasUpArrow());
    EXPECT_FALSE(HasDownArrow());
    EXPECT_EQ(ScreenAttr(6, 19), HighlightColour);
    EXPECT_EQ(ScreenAttr(7, 19), TextColour);
    EXPECT_EQ(ScreenRowText(1).substr(11, 55),
              " ESC: Escape  F2: Save  Alt-F2: Un-Save  DEL: Delete   ");
    EXPECT_EQ(ScreenRowText(2).substr(11, 55),
              " Space Bar: Mark/Unmark  F4: Add a new Diagnostic Code ");
    EXPECT_EQ(ScreenAttr(1, 12), FrameColour);
    EXPECT_EQ(Record(), "[ Record 1 of 5 ]");
    EXPECT_EQ(ScreenAttr(24, 21), FrameColour);
    EXPECT_EQ(GetCursorShape(), HiddenCursorShape) << "nothing is typed in the list";
}

TEST_F(ListEditorTest, TwentyDiagnosesPageWithArrowsOnTheBorders) {
    struct Case {
        std::string keys;
        int current, first;
    } cases[] = {
        {"", 1, 1},
        {Times(15, Down), 16, 1},
        {Times(16, Down), 17, 2},
        {PgDn, 17, 5},
        {PgDn + PgDn, 20, 5},
        {End, 20, 5},
        {End + PgUp, 4, 4},
        {End + PgUp + PgUp, 1, 1},
        {End + Down + Ext(ScanRight), 20, 5},
        {Up + Ext(ScanLeft), 1, 1},
        {End + Home, 1, 1},
        {End + Times(5, Up), 15, 5},
        {End + Times(16, Up), 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case ending on record " + std::to_string(c.current));
        Restart(DiagnosesFile, DosText(DiagnosisLines(20)));
        EditUntilKeysRunOut(DiagnosesForm, c.keys);
        EXPECT_EQ(CurrentWindow.Height, 18);
        EXPECT_EQ(Record(), "[ Record " + std::to_string(c.current) + " of 20 ]");
        EXPECT_EQ(Shown(1), " " + DiagnosisLines(20)[size_t(c.first - 1)]);
        EXPECT_EQ(ScreenAttr(CurrentWindow.InnerTop + c.current - c.first, 19), HighlightColour);
        EXPECT_EQ(HasUpArrow(), c.first > 1);
        EXPECT_EQ(HasDownArrow(), c.first < 5);
    }
}

TEST_F(ListEditorTest, ALetterJumpsToTheNextEntryStartingWithItAndWrapsRound) {
    // In byte order: " Alpha", " Delta", " Dune", " Echo", " dog".
    const std::string file = DosText({"dog", "Echo", "Dune", "Delta", "Alpha"});
    struct Case {
        std::string keys;
        int current;
    } cases[] = {
        {"d", 2},
        {"dd", 3},
        {"ddd", 5},
        {"dddd", 2},
        {"D", 2},
        {"x", 1},
        {"1", 1},
        {End + "a", 1},
        {End + "e", 4},
        {Space + "+", 1}, // the mark column counts as
                          // the first character
        {"\x05", 1},      // a control key is searched for like any other character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("keys " + c.keys);
        Restart(DiagnosesFile, file);
        EditUntilKeysRunOut(DiagnosesForm, c.keys);
        EXPECT_EQ(Record(), "[ Record " + std::to_string(c.current) + " of 5 ]");
    }
}

TEST_F(ListEditorTest, MarkedEntriesAreDeletedAndUndeletedTogether) {
    const std::vector<std::string> lines = DiagnosisLines(6);
    const std::string deleted = PadRight("+Deleted", 44);
    Load(DiagnosesFile, DosText(lines));
    EditUntilKeysRunOut(DiagnosesForm, Down + Down + Space + Space + Del);
    EXPECT_EQ(Texts(), (std::vector<std::string>{" " + lines[0], " " + lines[1], deleted, deleted,
                                                 " " + lines[4], " " + lines[5]}));
    EXPECT_EQ(Shown(3), deleted);
    EXPECT_EQ(Shown(4), deleted);
    EXPECT_EQ(Record(), "[ Record 5 of 6 ]");

    Restart(DiagnosesFile, DosText(lines));
    EditUntilKeysRunOut(DiagnosesForm, Down + Down + Space + Space + Del + AltU);
    EXPECT_EQ(Texts(), (std::vector<std::string>{" " + lines[0], " " + lines[1], "+" + lines[2],
                                                 "+" + lines[3], " " + lines[4], " " + lines[5]}));
    EXPECT_TRUE(ListNodeAt(list.Head, 3)->Marked);
    EXPECT_TRUE(ListNodeAt(list.Head, 4)->Marked);

    // Without marks only the current entry; a second Del keeps what the first saved.
    Restart(DiagnosesFile, DosText(lines));
    EditUntilKeysRunOut(DiagnosesForm, Down + Del + Del);
    EXPECT_EQ(ListNodeAt(list.Head, 2)->Text.Str(), PadRight(" Deleted", 44));
    EXPECT_EQ(ListNodeAt(list.Head, 3)->Text.Str(), " " + lines[2]);
    Restart(DiagnosesFile, DosText(lines));
    EditUntilKeysRunOut(DiagnosesForm, Down + Del + Del + AltU + AltU);
    EXPECT_EQ(Texts()[1], " " + lines[1]);
}

TEST_F(ListEditorTest, DeletedEntriesInANarrowListStillReadAsDeleted) {
    Load(JournalFile, DosText({"ab", "cd"}));
    EditUntilKeysRunOut(JournalForm, Del + Down + Space + Del);
    EXPECT_EQ(Texts(), (std::vector<std::string>{" Deleted", "+Deleted"}));
    EXPECT_TRUE(IsDeletedEntry(*list.Head));
    // Drawn cut to the three-column window, never over its frame.
    EXPECT_EQ(CurrentWindow.Width, 5);
    EXPECT_EQ(Shown(1), " De");
    EXPECT_EQ(ScreenRowText(6)[size_t(CurrentWindow.Right - 1)],
              ScreenRowText(7)[size_t(CurrentWindow.Right - 1)]);
}

TEST_F(ListEditorTest, DelF2SavesWithoutTheLineAndAltF2BringsItBack) {
    const std::vector<std::string> lines = DiagnosisLines(5);
    const std::string old = DosText(lines);
    WriteBytes(dir / "KORA.DX", old);
    SetStamp("KORA.DX", OldStamp);
    Diagnoses(Down + Del + F2 + Esc);
    EXPECT_EQ(File("KORA.DX"), DosText(Without(lines, 1)));
    EXPECT_EQ(File("KORA.DK"), old);
    EXPECT_EQ(StampOf("KORA.DK"), OldStamp);
    EXPECT_NE(StampOf("KORA.DX"), OldStamp);

    Diagnoses(AltF2 + Esc);
    EXPECT_EQ(File("KORA.DX"), old);
    EXPECT_EQ(StampOf("KORA.DX"), OldStamp);
    EXPECT_EQ(File("KORA.DK"), old);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"KORA.DK", "KORA.DX"}));
}

TEST_F(ListEditorTest, EscAfterChangesLeavesBothFilesUntouched) {
    WriteBytes(dir / "KORA.DX", DosText(DiagnosisLines(5)));
    WriteBytes(dir / "KORA.DK", "the version before");
    SetStamp("KORA.DX", OldStamp);
    SetStamp("KORA.DK", OldStamp - 32);
    Diagnoses(Del + Space + Down + Del + F4 + "New\r" + "999\r" + AltU + Esc);
    EXPECT_EQ(File("KORA.DX"), DosText(DiagnosisLines(5)));
    EXPECT_EQ(File("KORA.DK"), "the version before");
    EXPECT_EQ(StampOf("KORA.DX"), OldStamp);
    EXPECT_EQ(StampOf("KORA.DK"), OldStamp - 32);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"KORA.DK", "KORA.DX"}));

    WriteBytes(dir / "KORA.LOG", DosText({"one", "two"}));
    Journal(Del + Esc);
    EXPECT_EQ(File("KORA.LOG"), DosText({"one", "two"}));
    EXPECT_FALSE(fs::exists(dir / "KORA.BAK"));
}

TEST_F(ListEditorTest, ASaveSortsAndPadsToTheLongestLineAndDropsDeleteLabels) {
    WriteBytes(dir / "KORA.DX",
               "zoster 053\r\nDeleted by request 1\nasthma 493\r\nBack\r\nDeleted");
    Diagnoses(F2 + Esc);
    // Padded to the longest line read, " Deleted by request 1" less its mark column.
    EXPECT_EQ(File("KORA.DX"), DosText({PadRight("Back", 20), PadRight("asthma 493", 20),
                                        PadRight("zoster 053", 20)}));
    EXPECT_EQ(File("KORA.DK"), "zoster 053\r\nDeleted by request 1\nasthma 493\r\nBack\r\nDeleted");
}

TEST_F(ListEditorTest, MarkDeleteUnmarkLeavesTheEntryDeletedForGood) {
    const std::vector<std::string> lines = DiagnosisLines(5);
    WriteBytes(dir / "KORA.DX", DosText(lines));
    Diagnoses(Space + Up + Del + Space + Up + AltU + F2 + Esc);
    EXPECT_EQ(File("KORA.DX"), DosText(Without(lines, 0)));
}

TEST_F(ListEditorTest, F4AddsADiagnosisInItsSortedPlace) {
    const std::vector<std::string> lines = {Diagnosis("Asthma", "493"), Diagnosis("Gout", "274")};
    Load(DiagnosesFile, DosText(lines));
    EditUntilKeysRunOut(DiagnosesForm, Down + F4 + "Bronchitis\r" + "466\r");
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           " " + lines[0], " " + Diagnosis("Bronchitis", "466"), " " + lines[1]}));
    // The window keeps its two rows: the count grows and the list scrolls.
    EXPECT_EQ(CurrentWindow.Height, 4);
    EXPECT_EQ(Record(), "[ Record 2 of 3 ]");
    EXPECT_TRUE(HasDownArrow());
    EXPECT_EQ(Shown(2), " " + Diagnosis("Bronchitis", "466"));

    // A label typed as "Deleted" makes a deleted entry, which Alt-U leaves as it is.
    Restart(DiagnosesFile, DosText(lines));
    EditUntilKeysRunOut(DiagnosesForm, F4 + "Deleted\r" + "1\r" + "d" + AltU);
    EXPECT_EQ(Record(), "[ Record 2 of 3 ]");
    EXPECT_EQ(ListNodeAt(list.Head, 2)->Text.Str(), " " + Diagnosis("Deleted", "1  "));
    EXPECT_TRUE(IsDeletedEntry(*ListNodeAt(list.Head, 2)));

    // Through the whole editor, with an empty code: the line is padded like the others.
    WriteBytes(dir / "KORA.DX", DosText(lines));
    Diagnoses(F4 + "Cough\r" + "\r" + F2 + Esc);
    EXPECT_EQ(File("KORA.DX"), DosText({lines[0], PadRight("Cough", 43), lines[1]}));
}

TEST_F(ListEditorTest, TheAddDialogueAsksForLabelAndCode) {
    Load(DiagnosesFile, DosText(DiagnosisLines(3)));
    EditUntilKeysRunOut(DiagnosesForm, F4 + "Flu");
    EXPECT_EQ(CurrentWindow.Top, 20);
    EXPECT_EQ(CurrentWindow.Height, 4);
    EXPECT_EQ(CurrentWindow.Width, 54);
    EXPECT_NE(TopBorder().find("[ Diagnoses ]"), std::string::npos);
    EXPECT_EQ(Shown(1).substr(0, 48), " Diagnostic label: " + PadRight("Flu", 26) + "   ");
    EXPECT_EQ(Shown(2).substr(0, 23), "  Diagnostic code: " + std::string(4, ' '));
    const int fieldCol = CurrentWindow.InnerLeft + 19;
    EXPECT_EQ(ScreenAttr(21, fieldCol), FrameColour); // typed
    EXPECT_EQ(ScreenAttr(21, fieldCol + 3), 112);     // the rest of the field
    EXPECT_EQ(ScreenAttr(21, fieldCol + 25), 112);
    EXPECT_EQ(ScreenAttr(21, fieldCol + 26), FrameColour); // past the field
    EXPECT_EQ(ScreenAttr(22, fieldCol + 2), 112);
    EXPECT_EQ(CursorRow(), 21);
    EXPECT_EQ(CursorCol(), fieldCol + 3);
    EXPECT_EQ(GetCursorShape(), NormalCursor) << "shown where the label is typed";
}

TEST_F(ListEditorTest, LongTypingNeitherRunsOnNorLeavesMarksBesideTheDialogue) {
    Load(DiagnosesFile, DosText(DiagnosisLines(3)));
    const std::vector<uint8_t> before(VideoMemory(), VideoMemory() + VideoBytes);
    const std::string label(45, 'L'), code(45, 'C');
    EditUntilKeysRunOut(DiagnosesForm, F4 + label + "\r" + code + "\r");
    // The label keeps 40 characters, the code the three that its field shows.
    EXPECT_EQ(ListNodeAt(list.Head, 4)->Text.Str(),
              " " + std::string(40, 'L') + std::string(3, 'C'));
    for (int row = 20; row <= 23; row++)
        for (int col = 1; col <= 80; col++) {
            size_t at = size_t(((row - 1) * 80 + col - 1) * 2);
            ASSERT_EQ(VideoMemory()[at], before[at]) << "row " << row << " col " << col;
        }
}

// Esc in either field of the dialogue cancels it: the list, its count and the screen
// under the dialogue stay as they were, and a save afterwards writes the file unchanged.
TEST_F(ListEditorTest, EscInTheAddDialogueAddsNothing) {
    const std::vector<std::string> lines = DiagnosisLines(3);
    const struct {
        const char* what;
        std::string keys;
    } cases[] = {
        {"in the label", F4 + "Flu" + Esc},
        {"at once", F4 + Esc},
        {"in the code", F4 + "Flu\r" + "48" + Esc},
        {"in an empty code", F4 + "Flu\r" + Esc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Restart(DiagnosesFile, DosText(lines));
        const std::vector<uint8_t> before(VideoMemory(), VideoMemory() + VideoBytes);
        EditUntilKeysRunOut(DiagnosesForm, c.keys);
        EXPECT_EQ(Texts(),
                  (std::vector<std::string>{" " + lines[0], " " + lines[1], " " + lines[2]}));
        EXPECT_EQ(Record(), "[ Record 1 of 3 ]");
        EXPECT_NE(CurrentWindow.Top, 20) << "the dialogue is closed";
        for (int row = 20; row <= 23; row++)
            for (int col = 1; col <= 80; col++) {
                size_t at = size_t(((row - 1) * 80 + col - 1) * 2);
                ASSERT_EQ(VideoMemory()[at], before[at]) << "row " << row << " col " << col;
            }

        WriteBytes(dir / "KORA.DX", DosText(lines));
        Diagnoses(c.keys + F2 + Esc);
        EXPECT_EQ(File("KORA.DX"), DosText(lines));
    }
}

// The code field shows what is saved: no more is taken than its three cells show, and the
// echo never runs past them.
TEST_F(ListEditorTest, TheCodeFieldShowsWhatIsSaved) {
    const struct {
        std::string typed, saved;
    } cases[] = {
        {"493", "493"},
        {"49312", "493"},
        {"4931\b2", "492"},
        {"49\b", "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Restart(DiagnosesFile, DosText(DiagnosisLines(3)));
        EditUntilKeysRunOut(DiagnosesForm, F4 + "Asthma\r" + c.typed);
        const int fieldCol = CurrentWindow.InnerLeft + 19;
        EXPECT_EQ(ScreenRowText(22).substr(size_t(fieldCol - 1), 4), PadRight(c.saved, 3) + " ");
        EXPECT_EQ(ScreenAttr(22, fieldCol + 3), FrameColour) << "past the field";
        EXPECT_EQ(CursorCol(), fieldCol + int(c.saved.size()));

        Restart(DiagnosesFile, DosText(DiagnosisLines(3)));
        EditUntilKeysRunOut(DiagnosesForm, F4 + "Asthma\r" + c.typed + "\r");
        EXPECT_EQ(ListNodeAt(list.Head, 1)->Text.Str(),
                  " " + PadRight(Diagnosis("Asthma", c.saved), 43));
    }
}

TEST_F(ListEditorTest, AnEntryLongerThanTheWindowIsDrawnCutToIt) {
    // Eight-character lines: a window of nine interior columns.
    Load(DiagnosesFile, DosText({"Flu  487", "Gout 274"}));
    EditUntilKeysRunOut(DiagnosesForm, F4 + "Asthma\r" + "493\r");
    EXPECT_EQ(ListNodeAt(list.Head, 1)->Text.Str(), " " + Diagnosis("Asthma", "493"));
    EXPECT_EQ(CurrentWindow.InnerWidth, 9);
    EXPECT_EQ(Shown(1), " Asthma  ");
    const size_t right = CurrentWindow.Right - 1;
    EXPECT_EQ(ScreenRowText(6)[right], ScreenRowText(7)[right]); // the frame
    EXPECT_EQ(ScreenRowText(6).substr(right + 1), ScreenRowText(7).substr(right + 1));

    WriteBytes(dir / "KORA.DX", DosText({"Flu  487", "Gout 274"}));
    Diagnoses(F4 + "Asthma\r" + "493\r" + F2 + Esc);
    EXPECT_EQ(File("KORA.DX"), DosText({Diagnosis("Asthma", "493"), PadRight("Flu  487", 43),
                                        PadRight("Gout 274", 43)}));
}

TEST_F(ListEditorTest, TheJournalKeepsFileOrderAndSavesWithoutTrailingBlanks) {
    const std::string old = "b second\r\na first   \r\n   \r\n1 one\r\nlast line";
    WriteBytes(dir / "KORA.LOG", old);
    Journal(F4 + "1" + Del + F2 + Esc);
    EXPECT_EQ(File("KORA.LOG"), DosText({"b second", "a first", "", "last line"}));
    EXPECT_EQ(File("KORA.BAK"), old);

    Load(JournalFile, old);
    EditUntilKeysRunOut(JournalForm, F4 + "1");
    EXPECT_EQ(list.Count, 5);
    EXPECT_EQ(Shown(1), PadRight(" b second", 11));
    EXPECT_EQ(Record(), "[ Record 4 of 5 ]");
    EXPECT_EQ(ScreenRowText(1).substr(11, 54),
              " ESC: Escape  F2: Save  Alt-F2: Un-Save               ");
    EXPECT_EQ(ScreenRowText(2).substr(11, 54),
              " Del: Delete  Alt-U: Undelete  Space Bar: Mark/Unmark ");
}

TEST_F(ListEditorTest, TheMarkCountStaysInViewWhileOtherKeysArePressed) {
    struct Case {
        const ListEditorForm& form;
        const ListFileKind& kind;
        bool blanksRows;
    } cases[] = {{JournalForm, JournalFile, false}, {DiagnosesForm, DiagnosesFile, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blanksRows ? "diagnoses" : "journal");
        Restart(c.kind, DosText(DiagnosisLines(8)));
        WriteAt(24, 1, 0x07, "left");
        WriteAt(1, 70, 0x07, "right");
        EditUntilKeysRunOut(c.form, Space + Down + "x" + Up);
        EXPECT_EQ(ScreenRowText(24).substr(45, 14), "[ Marked: 1 ] ");
        EXPECT_EQ(ScreenAttr(24, 46), FrameColour);
        EXPECT_EQ(Record(), "[ Record 2 of 8 ]");
        // The journal blanks only the record counter's place.
        EXPECT_EQ(ScreenRowText(24).substr(0, 4), c.blanksRows ? "    " : "left");
        EXPECT_EQ(ScreenRowText(1).substr(69, 5), c.blanksRows ? "     " : "right");
    }
    Restart(JournalFile, DosText(DiagnosisLines(8)));
    EditUntilKeysRunOut(JournalForm, Space + Up + Space);
    EXPECT_EQ(ScreenRowText(24).substr(45, 20), std::string(20, ' '));
}

// F2 and Alt-F2 read the list again with nothing marked: the count of the marks made
// before goes from row 24 with them, in either form.
TEST_F(ListEditorTest, TheMarkCountGoesWhenTheListIsReadAgain) {
    struct Case {
        const char* name;
        const char* file;
        void (*editor)(uint16_t, uint16_t, uint16_t, uint16_t);
        std::string leave;
    } cases[] = {
        {"journal, F2", "KORA.LOG", JournalEditor, F2},
        {"journal, Alt-F2", "KORA.LOG", JournalEditor, AltF2},
        {"diagnoses, F2", "KORA.DX", DiagnosesEditor, F2},
        {"diagnoses, Alt-F2", "KORA.DX", DiagnosesEditor, AltF2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartScreen();
        WriteBytes(dir / c.file, DosText(DiagnosisLines(8)));
        // The screen as the Esc after the re-read finds it.
        const std::string keys = Space + Space + c.leave + Esc;
        std::string record, count;
        SetHeadlessKeyHook([&](size_t taken) {
            if (taken != keys.size()) return;
            record = Record();
            count = ScreenRowText(24).substr(45, 20);
        });
        PushHeadlessKeys(keys);
        c.editor(WindowColour, FrameColour, TextColour, HighlightColour);
        SetHeadlessKeyHook(nullptr);
        EXPECT_EQ(HeadlessKeysLeft(), 0u);
        EXPECT_EQ(record, "[ Record 1 of 8 ]");
        EXPECT_EQ(count, std::string(20, ' '));
        fs::remove(dir / "KORA.BAK");
        fs::remove(dir / "KORA.DK");
    }
}

TEST_F(ListEditorTest, AMissingOrEmptyFileEndsTheEditorAtOnce) {
    for (const char* bytes : {"", "\x1a",
                              "\x1a"
                              "after the end\r\n"}) {
        WriteBytes(dir / "KORA.DX", bytes);
        WriteBytes(dir / "KORA.LOG", bytes);
        Diagnoses("");
        Journal("");
    }
    fs::remove(dir / "KORA.DX");
    fs::remove(dir / "KORA.LOG");
    Diagnoses("");
    Journal("");
    EXPECT_TRUE(FileNames().empty());
}

TEST_F(ListEditorTest, AltF2WithoutAPreviousVersionReadsTheListAgain) {
    WriteBytes(dir / "KORA.LOG", DosText({"kept"}));
    Journal(Del + AltF2 + Del + Esc);
    EXPECT_EQ(File("KORA.LOG"), DosText({"kept"}));
    EXPECT_EQ(FileNames(), std::vector<std::string>{"KORA.LOG"});
}

TEST_F(ListEditorTest, ControlBytesAndLongLinesReachOnlyTheVideoMemory) {
    const std::string line = std::string("\x1b[2J\x07\x0d\x00\x9b", 7) + std::string(200, 'w');
    Load(JournalFile, line + "\r\nnext");
    EditUntilKeysRunOut(JournalForm, Down);
    EXPECT_EQ(CurrentWindow.InnerWidth, 78);
    EXPECT_EQ(Shown(1), " " + line.substr(0, 77));
    EXPECT_EQ(Shown(2).substr(0, 5), " next");

    // A line starting with a NUL is not where the cursor keys go.
    Restart(JournalFile, DosText({"a", "b", std::string("\0c", 2), "d"}));
    EditUntilKeysRunOut(JournalForm, Down);
    EXPECT_EQ(Record(), "[ Record 2 of 4 ]");
}

// Each file call of an F2 made to fail in turn, in a child process: the program stops
// with the run-time error (or, for a failure to open KORA.DX, the editor ends), and the
// files are either as they were or saved whole, never KORA.DX rewritten without the
// previous version in KORA.DK. A refused permission is told with the file's name.
TEST_F(ListEditorTest, ASaveThatFailsAnywhereNeverLosesTheFileOrItsPreviousVersion) {
    const std::vector<std::string> lines = DiagnosisLines(40);
    const std::string old = DosText(lines), saved = DosText(Without(lines, 0));
    const std::string keys = Del + F2 + Esc;
    WriteBytes(dir / "KORA.DX", old);
    ClearFileFault();
    Diagnoses(Esc);
    const uint32_t loadCalls = FileCallCount(); // the list is read before and after the save
    ClearFileFault();
    Diagnoses(keys);
    ASSERT_EQ(File("KORA.DX"), saved);
    const uint32_t calls = FileCallCount();
    auto stopsOrEnds = [](int status) {
        return WIFEXITED(status) &&
               (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == DosAccessDenied ||
                WEXITSTATUS(status) == DosDiskFull || WEXITSTATUS(status) == 101);
    };
    const std::string refused = "^$|^KORA\\.D[XK] in the current directory cannot be changed: "
                                "permission denied\\. Give this user read and write permission"
                                " for KORA\\.D[XK] and the directory, .*\nRuntime error 5\n$";
    CrashSweep sweep;
    sweep.putBack = [&] {
        fs::remove(dir / "KORA.DK");
        WriteBytes(dir / "KORA.DX", old);
    };
    sweep.work = [&] {
        PushHeadlessKeys(keys);
        DiagnosesEditor(WindowColour, FrameColour, TextColour, HighlightColour);
    };
    sweep.endChild = [] { std::exit(0); };
    sweep.says = [&](const SweepPoint& point) {
        const bool saving = point.n > loadCalls && point.n <= calls - loadCalls;
        return point.how == FailingWith(DosAccessDenied) && saving ? refused : "";
    };
    sweep.ended = [&](const SweepPoint& point) {
        EXPECT_TRUE(stopsOrEnds(point.status)) << point.where << ": status " << point.status;
        const std::string dx = File("KORA.DX");
        EXPECT_TRUE(dx == old || dx == saved) << point.where;
        if (dx == saved) {
            EXPECT_EQ(File("KORA.DK"), old) << point.where;
        }
        if (fs::exists(dir / "KORA.DK")) {
            EXPECT_EQ(File("KORA.DK"), old) << point.where;
        }
        for (const std::string& name : FileNames())
            EXPECT_TRUE(name == "KORA.DX" || name == "KORA.DK") << point.where << ": " << name;
    };
    SweepEveryWay(sweep, {FailingWith(DosAccessDenied), FailingWith(DosDiskFull)},
                  WayOrder::EachCallInEveryWay);
}

TEST_F(ListEditorTest, AListTheHeapCannotHoldStopsTheProgram) {
    WriteBytes(dir / "KORA.DX", DosText(DiagnosisLines(50)));
    SetHeapBudget(HeapInUse() + 10 * sizeof(ListNode));
    EXPECT_EXIT(Diagnoses(""), testing::ExitedWithCode(203), "Runtime error 203");
}

} // namespace
