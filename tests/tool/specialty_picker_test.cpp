// The specialty picker: the sorted list of the 33 specialties in its window, the letter
// search, paging, the scroll marks and the code it returns.
#include "tests/tool/settings_fixture.h"
#include "tool/settings_screens.h"

#include <string>
#include <vector>

namespace {

constexpr uint16_t WindowColour = 0x01, FrameColour_ = 0x02, NormalColour = 0x03,
                   HighlightColour = 0x04;

// The list window: rows 5-22, columns 23-58; entry cells from column 24 of rows 6-21.
constexpr int TopRow = 5, BottomRow = 22, FirstEntryRow = 6, EntryCol = 24;

class SpecialtyPickerTest : public SettingsScreenTest {
  protected:
    std::string code;
    void Pick(const std::string& keys) {
        Run(
            [&] {
                code = SpecialtyPicker("99", WindowColour, FrameColour_, NormalColour,
                                       HighlightColour);
            },
            keys);
    }
    void Look(const std::string& keys) {
        RunUntilKeysRunOut(
            [&] {
                SpecialtyPicker("99", WindowColour, FrameColour_, NormalColour, HighlightColour);
            },
            keys);
    }
    // The name shown on window row r (1-16), without its padding and code.
    static std::string NameOnRow(int r) {
        std::string cell = Text(FirstEntryRow + r - 1, EntryCol, 31);
        return cell.substr(1, cell.find_last_not_of(' '));
    }
    static bool HighlightedOnRow(int r) {
        return ScreenAttr(FirstEntryRow + r - 1, EntryCol) == HighlightColour;
    }
    static std::string Record() { return Text(24, 21, 24); }
    static std::string UpMark() { return Text(TopRow, 54, 3); }
    static std::string DownMark() { return Text(BottomRow, 54, 3); }
};

TEST_F(SpecialtyPickerTest, OpensOnAnaesthesiaAtTheTopOfTheSortedList) {
    Look("");
    EXPECT_EQ(Text(FirstEntryRow, EntryCol, 34), " Anaesthesia                    01");
    EXPECT_TRUE(HighlightedOnRow(1));
    const std::vector<std::string> firstPage = {
        "Anaesthesia",           "Cardiology",          "Cardiovascular and Thoracic",
        "Clinical Biochemistry", "Clinical Immunology", "Dermatology",
        "Diagnostic Radiology",  "Family Practice",     "Gastroenterology",
        "General Surgery",       "Haematology",         "Internal Medicine",
        "Microbiology",          "Neurology",           "Neurosurgery",
        "Nuclear Medicine"};
    for (int r = 1; r <= 16; r++) EXPECT_EQ(NameOnRow(r), firstPage[size_t(r - 1)]) << r;
    // Entries after the current one are in the normal colour; the frame in its own.
    EXPECT_EQ(ScreenAttr(FirstEntryRow + 1, EntryCol), NormalColour);
    EXPECT_EQ(ScreenAttr(TopRow, 23), FrameColour_);
    EXPECT_EQ(Record(), "[ Record 1 of 33 ]      ");
    EXPECT_EQ(Text(2, 12, 48), " Highlight Specialty then press Enter to select ");
    EXPECT_EQ(ScreenAttr(2, 12), FrameColour_);
    EXPECT_EQ(UpMark(), std::string(3, '\xCD'));
    EXPECT_EQ(DownMark(), "[\x19]");
}

TEST_F(SpecialtyPickerTest, LettersJumpToTheNextSpecialtyWithThatLetter) {
    struct Case {
        std::string keys, code;
    } cases[] = {
        {"f", "00"},    {"F", "00"},     {"p", "26"},      {"pp", "28"},      {"ppp", "31"},
        {"pppp", "80"}, {"ppppp", "81"}, {"pppppp", "08"}, {"ppppppp", "19"}, {"pppppppp", "26"},
        {"u", "35"},    {"cc", "09"},    {"7", "01"},      {"pz", "26"},      {Down + "a", "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Pick(c.keys + Enter);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(SpecialtyPickerTest, EndShowsTheLastPageWithUrologyAndNoDownMark) {
    Look(End);
    EXPECT_EQ(NameOnRow(1), "Ophthamology"); // entry 18
    EXPECT_EQ(NameOnRow(16), "Urology");
    EXPECT_TRUE(HighlightedOnRow(16));
    EXPECT_EQ(Record(), "[ Record 33 of 33 ]     ");
    EXPECT_EQ(UpMark(), "[\x18]");
    EXPECT_EQ(DownMark(), std::string(3, '\xCD'));
}

TEST_F(SpecialtyPickerTest, PgDnShowsEntries17To32ThenGoesToTheEnd) {
    Look(PgDn);
    EXPECT_EQ(NameOnRow(1), "Obstetrics and Gynecology");
    EXPECT_TRUE(HighlightedOnRow(1));
    EXPECT_EQ(NameOnRow(16), "Thoracic Surgery");
    EXPECT_EQ(Record(), "[ Record 17 of 33 ]     ");
    EXPECT_EQ(UpMark(), "[\x18]");
    EXPECT_EQ(DownMark(), "[\x19]");
    Pick(PgDn + PgDn + Enter);
    EXPECT_EQ(code, "35");
}

TEST_F(SpecialtyPickerTest, TheEndsDoNotWrapAndEscReturnsTheHighlightedCode) {
    struct Case {
        const char* what;
        std::string keys, code;
    } cases[] = {
        {"Up at the first entry", Up + Enter, "01"},
        {"Down at the last entry", End + Down + Enter, "35"},
        {"Esc like Enter", "f" + Esc, "00"},
        {"Esc at once", Esc, "01"},
        {"PgUp from the end", End + PgUp + Enter, "20"},
        {"Home from the end", End + Home + Enter, "01"},
        {"Down then Up", Down + Down + Up + Enter, "60"},
        {"an unknown extended key", Ext(ScanF5) + Enter, "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pick(c.keys);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(SpecialtyPickerTest, ItLeavesACleanScreenAndGivesItsListBack) {
    size_t heapBefore = HeapInUse();
    Pick("d" + Enter);
    EXPECT_EQ(code, "02");
    EXPECT_EQ(HeapInUse(), heapBefore);
    for (int row : {2, 6, 24}) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(GetCursorShape(), NormalCursor);
}

} // namespace
