// The scrolling list and its nodes: the sorted insertion, the heap they are counted on,
// the paging arithmetic in one and several columns, the letter search, the drawing with
// its scroll marks, and the modal list's keys, result and restored screen.
#include "screen/scroll_list.h"

#include "platform/console.h"
#include "platform/heap.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "screen/windows.h"
#include "tests/support/reset_all.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string Ext(uint8_t scan) {
    return std::string{'\0', char(scan)};
}
std::string Times(int n, const std::string& key) {
    std::string keys;
    for (int i = 0; i < n; i++) keys += key;
    return keys;
}

// A list built with InsertSorted from the texts in the given order; Saved holds each
// node's place in that order, so that equal texts can be told apart.
struct TestList {
    ListNode* head = nullptr;
    ListNode* tail = nullptr;
    explicit TestList(std::initializer_list<std::string> texts) {
        for (const std::string& t : texts) Add(t);
    }
    explicit TestList(const std::vector<std::string>& texts) {
        for (const std::string& t : texts) Add(t);
    }
    void Add(const std::string& text) {
        ListNode* n = TakeListNode();
        n->Text.Set(text);
        n->Saved.Set(std::to_string(length++));
        InsertSorted(head, tail, n);
    }
    ~TestList() { FreeListNodes(head); }
    int length = 0;
};

std::vector<std::string> Texts(const ListNode* n, bool saved = false) {
    std::vector<std::string> out;
    for (; n; n = n->Next) out.push_back(saved ? n->Saved.Str() : n->Text.Str());
    return out;
}

TEST(ListNodeTest, InsertSortedOrdersByUnsignedBytesAndPutsEqualTextsAfter) {
    TestList list{"b", "a", "ab", "a", "\x82x", "B", "", "zz"};
    EXPECT_EQ(Texts(list.head),
              (std::vector<std::string>{"", "B", "a", "a", "ab", "b", "zz", "\x82x"}));
    // The second "a" (inserted fourth) follows the first (inserted second).
    EXPECT_EQ(Texts(list.head, true),
              (std::vector<std::string>{"6", "5", "1", "3", "2", "0", "7", "4"}));
    EXPECT_EQ(list.tail->Text.Str(), "\x82x");
    EXPECT_EQ(list.tail->Next, nullptr);
}

TEST(ListNodeTest, NodesAreZeroFilledAndGivenBackToTheHeap) {
    size_t before = HeapInUse();
    {
        TestList list{"one", "two", "three"};
        EXPECT_EQ(HeapInUse(), before + 3 * sizeof(ListNode));
        EXPECT_FALSE(list.head->Marked);
        EXPECT_EQ(ListNodeAt(list.head, 3)->Text.Str(), "two");
        EXPECT_EQ(ListNodeAt(list.head, 4), nullptr);
        EXPECT_EQ(ListNodeAt(list.head, 0), nullptr);
    }
    EXPECT_EQ(HeapInUse(), before);
    ListNode* fresh = TakeListNode();
    EXPECT_EQ(fresh->Text.len, 0);
    EXPECT_EQ(fresh->Saved.len, 0);
    EXPECT_EQ(fresh->Next, nullptr);
    FreeListNodes(fresh);
    EXPECT_EQ(fresh, nullptr);
}

TEST(ListNodeTest, AHeapThatCannotHoldANodeStopsTheProgram) {
    EXPECT_EXIT(
        {
            SetHeapBudget(HeapInUse() + sizeof(ListNode) - 1);
            TakeListNode();
        },
        testing::ExitedWithCode(HeapOverflowError), "Runtime error 203");
}

// The modal list's own question, as its caller words it.
constexpr std::string_view Prompt = " Pick an entry ";

class ScrollListTest : public testing::Test {
  protected:
    void SetUp() override {
        ResetEverything();
        InitVideo();
        StartHeadless();
        InitWindows(0, true);
    }
    void TearDown() override { ResetEverything(); }

    // Entries " A01", " B02", ...: entry i starts with letter 'A' + (i - 1) % 26, so up
    // to 26 of them sort in this order and a letter search has a known answer. Longer
    // lists serve the paging, which does not look at the texts.
    static std::vector<std::string> Entries(int n) {
        std::vector<std::string> texts;
        for (int i = 1; i <= n; i++)
            texts.push_back(" " + std::string(1, char('A' + (i - 1) % 26)) + (i < 10 ? "0" : "") +
                            std::to_string(i));
        return texts;
    }
};

struct PagingCase {
    const char* what;
    int count, rows, columns, current;
    std::string keys; // extended keys as scan codes, ordinary keys as themselves
    int wantCurrent, wantFirst;
};

// Applies the keys to an opened view as ScrollList does.
void ApplyKeys(ScrollView& v, const std::string& keys) {
    for (size_t i = 0; i < keys.size(); i++) {
        if (keys[i] == '\0')
            MoveScrollView(v, uint8_t(keys[++i]));
        else
            SearchScrollView(v, uint8_t(keys[i]));
    }
}

TEST_F(ScrollListTest, PagingInOneAndSeveralColumns) {
    const std::string home = Ext(ScanHome), end = Ext(ScanEnd), up = Ext(ScanUp),
                      down = Ext(ScanDown), left = Ext(ScanLeft), right = Ext(ScanRight),
                      pgUp = Ext(ScanPgUp), pgDn = Ext(ScanPgDn);
    const PagingCase cases[] = {
        {"one column: End shows the last page", 33, 16, 1, 1, end, 33, 18},
        {"one column: PgDn moves a page", 33, 16, 1, 1, pgDn, 17, 17},
        {"one column: PgDn twice goes to the end", 33, 16, 1, 1, pgDn + pgDn, 33, 18},
        {"one column: PgUp near the top goes home", 33, 16, 1, 1, down + down + pgUp, 1, 1},
        {"one column: PgUp from the end", 33, 16, 1, 1, end + pgUp, 17, 17},
        {"one column: Up at the first entry stays", 33, 16, 1, 1, up, 1, 1},
        {"one column: Down at the last entry stays", 33, 16, 1, 1, end + down, 33, 18},
        {"one column: Down past the page scrolls one", 33, 16, 1, 1, Times(16, down), 17, 2},
        {"one column: Up above the page scrolls one", 33, 16, 1, 1, end + Times(16, up), 17, 17},
        {"one column: Home from the end", 33, 16, 1, 1, end + home, 1, 1},
        {"one column: Left and Right step one", 33, 16, 1, 5, right + right + left, 6, 5},
        {"two columns: Down moves a row", 20, 3, 2, 1, down + down + down, 7, 3},
        {"two columns: Right past the page scrolls a row", 20, 3, 2, 1, Times(6, right), 7, 3},
        {"two columns: End shows the last three rows", 20, 3, 2, 1, end, 20, 15},
        {"two columns: PgDn starts the page on the row", 20, 3, 2, 2, pgDn, 8, 7},
        {"two columns: PgDn near the end goes to the end", 20, 3, 2, 16, pgDn, 20, 15},
        {"two columns: a far letter puts the page at the end", 20, 3, 2, 1, "T", 20, 15},
        {"two columns: a letter a row below the page scrolls a row", 20, 3, 2, 1, "G", 7, 3},
        {"two columns: a letter before the page goes back to its row", 20, 3, 2, 1, end + "D", 4,
         3},
        {"starting entry: First is its row", 20, 3, 2, 6, "", 6, 5},
        {"three columns, few entries: End stays on the one page", 5, 16, 3, 1, end, 5, 1},
    };
    for (const PagingCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestList list(Entries(c.count));
        ScrollView v;
        ASSERT_TRUE(
            OpenScrollView(v, list.head, 0, 4, c.count, c.rows, c.columns, c.current, 0x07, 0x07));
        ApplyKeys(v, c.keys);
        EXPECT_EQ(v.Current, c.wantCurrent);
        EXPECT_EQ(v.First, c.wantFirst);
        CloseScrollView(v);
    }
}

TEST_F(ScrollListTest, RowsShrinkToTheEntriesAndTheWindowFitsThem) {
    struct Case {
        int count, rows, columns, wantRows;
    } cases[] = {{5, 16, 1, 5}, {10, 16, 3, 4}, {12, 16, 3, 4}, {13, 16, 3, 5}, {33, 16, 1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " entries in " + std::to_string(c.columns));
        TestList list(Entries(c.count));
        ScrollView v;
        ASSERT_TRUE(OpenScrollView(v, list.head, 0, 4, c.count, c.rows, c.columns, 1, 0x07, 0x07));
        EXPECT_EQ(v.Rows, c.wantRows);
        EXPECT_EQ(v.Width, 4);
        EXPECT_EQ(CurrentWindow.Height, c.wantRows + 2);
        EXPECT_EQ(CurrentWindow.Width, 4 * c.columns + 2);
        EXPECT_EQ(CurrentWindow.Top, 5);
        CloseScrollView(v);
    }
}

TEST_F(ScrollListTest, TextsArePaddedToTheLongestAndTheCountToTheList) {
    TestList list{" Short", " A longer text", " Mid size"};
    ScrollView v;
    ASSERT_TRUE(OpenScrollView(v, list.head, 0, 4, 99, 16, 1, 7, 0x07, 0x07));
    EXPECT_EQ(v.Count, 3);
    EXPECT_EQ(v.Current, 3);
    EXPECT_EQ(Texts(list.head),
              (std::vector<std::string>{" A longer text", " Mid size     ", " Short        "}));
    CloseScrollView(v);
    ScrollView empty;
    EXPECT_FALSE(OpenScrollView(empty, nullptr, 0, 4, 5, 16, 1, 1, 0x07, 0x07));
}

TEST_F(ScrollListTest, TheFirstDrawingLeavesEntriesBeforeTheCurrentOneInTheWindowColour) {
    TestList list(Entries(20));
    ScrollView v;
    ASSERT_TRUE(OpenScrollView(v, list.head, 0, 4, 20, 3, 2, 2, 0x10, 0x20));
    DrawScrollView(v, 0x30, 0x40);
    // The window: rows 5-9, centred: columns 36-45; interior from row 6, column 37.
    ASSERT_EQ(CurrentWindow.Left, 36);
    EXPECT_EQ(ScreenRowText(6).substr(36, 8), " A01 B02");
    EXPECT_EQ(ScreenRowText(7).substr(36, 8), " C03 D04");
    EXPECT_EQ(ScreenRowText(8).substr(36, 8), " E05 F06");
    EXPECT_EQ(ScreenAttr(6, 37), 0x10); // entry 1, before the current one
    EXPECT_EQ(ScreenAttr(6, 41), 0x40); // entry 2, the current one
    EXPECT_EQ(ScreenAttr(7, 37), 0x30); // after it: the normal colour
    EXPECT_EQ(ScreenAttr(8, 41), 0x30);
    // Only a down mark: nothing above the page. Marks keep the frame's colour.
    EXPECT_EQ(ScreenRowText(5).substr(35, 10),
              std::string(1, '\xD5') + std::string(8, '\xCD') + '\xB8');
    EXPECT_EQ(ScreenRowText(9).substr(40, 3), "[\x19]");
    EXPECT_EQ(ScreenAttr(9, 42), 0x20);

    MoveScrollView(v, ScanEnd); // entries 15-20: the up mark, and no down mark
    DrawScrollView(v, 0x30, 0x40);
    EXPECT_EQ(ScreenRowText(5).substr(40, 3), "[\x18]");
    EXPECT_EQ(ScreenRowText(9).substr(36, 8), std::string(8, '\xCD'));
    EXPECT_EQ(ScreenRowText(6).substr(36, 8), " O15 P16");
    EXPECT_EQ(ScreenAttr(6, 37), 0x30);
    EXPECT_EQ(ScreenAttr(8, 41), 0x40); // entry 20
    CloseScrollView(v);

    // Cells past the last entry are blanks.
    TestList five(Entries(5));
    ASSERT_TRUE(OpenScrollView(v, five.head, 0, 4, 5, 16, 2, 1, 0x10, 0x20));
    WriteAt(8, 41, 0x07, "xxxx");
    DrawScrollView(v, 0x30, 0x40);
    EXPECT_EQ(ScreenRowText(8).substr(CurrentWindow.InnerLeft - 1, 8), " E05    ");
    CloseScrollView(v);
}

TEST_F(ScrollListTest, TextsLongerThanTheViewAreDrawnCutToTheirCell) {
    // Two columns of width 4: the window's interior is columns 37-44 of rows 6-7.
    TestList list(Entries(4));
    ScrollView v;
    ASSERT_TRUE(OpenScrollView(v, list.head, 0, 4, 4, 16, 2, 2, 0x10, 0x20));
    ASSERT_EQ(CurrentWindow.InnerLeft, 37);
    ListNode* first = ListNodeAt(list.head, 1);
    ListNode* last = ListNodeAt(list.head, 4);
    first->Text.Set(" Aardvark");     // beside another entry
    last->Text.Set(" Deleted entry"); // against the frame, and the current one below
    v.Current = 4;
    DrawScrollView(v, 0x30, 0x40);
    EXPECT_EQ(ScreenRowText(6).substr(35, 10), "\xB3 Aar B02\xB3");
    EXPECT_EQ(ScreenRowText(7).substr(35, 10), "\xB3 C03 Del\xB3");
    EXPECT_EQ(ScreenAttr(7, 41), 0x40);
    EXPECT_EQ(ScreenAttr(7, 45), ScreenAttr(7, 36)); // the frame keeps its colour
    EXPECT_EQ(first->Text.Str(), " Aardvark");
    EXPECT_EQ(last->Text.Str(), " Deleted entry");
    CloseScrollView(v);
}

TEST_F(ScrollListTest, ALetterSearchWrapsRoundAndStaysWhenNothingMatches) {
    TestList list{" Apple", " banana", " Avocado", " cherry", "  Apricot"};
    // Sorted: "  Apricot", " Apple", " Avocado", " banana", " cherry".
    ScrollView v;
    ASSERT_TRUE(OpenScrollView(v, list.head, 0, 4, 5, 16, 1, 1, 0x07, 0x07));
    const struct {
        uint8_t key;
        int want;
    } steps[] = {{'A', 2}, {'A', 3}, {'A', 1}, {'B', 4}, {'C', 5}, {'A', 1}, {'7', 1}, {13, 1}};
    for (auto s : steps) {
        SearchScrollView(v, s.key);
        EXPECT_EQ(v.Current, s.want) << "key " << int(s.key);
        EXPECT_EQ(v.Cursor, ListNodeAt(list.head, v.Current));
    }
    CloseScrollView(v);
}

TEST_F(ScrollListTest, EnterAndEscReturnWithTheHighlightedNodeAndTheScreenRestored) {
    for (bool esc : {false, true}) {
        SCOPED_TRACE(esc ? "Esc" : "Enter");
        TestList list(Entries(26));
        WriteAt(10, 1, 0x1E, std::string(80, '#'));
        GotoRowCol(3, 7);
        std::vector<uint8_t> before(VideoMemory(), VideoMemory() + VideoBytes);
        ListNode* head = list.head;
        PushHeadlessKeys(Ext(ScanDown) + Ext(ScanDown) + "e" + (esc ? "\x1b" : "\r"));
        int result = ScrollList(head, 0, 4, 26, 16, 1, 1, 0x07, 0x07, 0x07, 0x70, Prompt);
        EXPECT_EQ(HeadlessKeysLeft(), 0u);
        EXPECT_EQ(result, esc ? 0 : 5);
        EXPECT_EQ(head, ListNodeAt(list.head, 5));
        // Rows 2 and 24 keep the status lines; everything else is as it was.
        std::vector<uint8_t> after(VideoMemory(), VideoMemory() + VideoBytes);
        for (int row : {2, 24, 25})
            for (int col = 1; col <= 80; col++)
                for (int b = 0; b < 2; b++) {
                    size_t at = size_t(((row - 1) * 80 + col - 1) * 2 + b);
                    after[at] = before[at];
                }
        EXPECT_TRUE(after == before);
        EXPECT_EQ(CursorRow(), 3);
        EXPECT_EQ(CursorCol(), 7);
        EXPECT_EQ(GetCursorShape(), NormalCursor);
        EXPECT_EQ(ScreenRowText(24).substr(20, 19), "[ Record 5 of 26 ] ");
    }
}

TEST_F(ScrollListTest, TheStatusLinesShowTheRecordBeforeEachKey) {
    TestList list(Entries(12));
    ListNode* head = list.head;
    PushHeadlessKeys(Ext(ScanEnd));
    EXPECT_THROW(ScrollList(head, 0, 4, 12, 16, 1, 1, 0x07, 0x0F, 0x07, 0x70, Prompt),
                 HeadlessKeysExhausted);
    EXPECT_EQ(ScreenRowText(2).substr(11, Prompt.size() + 1), std::string(Prompt) + ' ');
    EXPECT_EQ(ScreenAttr(2, 12), 0x0F);
    EXPECT_EQ(ScreenRowText(24).substr(20, 24), "[ Record 12 of 12 ]     ");
    EXPECT_EQ(ScreenAttr(24, 21), 0x0F);
    EXPECT_EQ(ScreenAttr(24, 44), 0x00);
}

TEST_F(ScrollListTest, AWindowThatCannotBeOpenedStopsTheProgram) {
    EXPECT_EXIT(
        {
            TestList list(Entries(5));
            SetHeapBudget(HeapInUse() + 10);
            ListNode* head = list.head;
            ScrollList(head, 0, 4, 5, 16, 1, 1, 0x07, 0x07, 0x07, 0x70, Prompt);
        },
        testing::ExitedWithCode(HeapOverflowError), "Runtime error 203");
}

TEST_F(ScrollListTest, AnEmptyListReturnsAtOnce) {
    ListNode* head = nullptr;
    EXPECT_EQ(ScrollList(head, 0, 4, 10, 16, 1, 1, 0x07, 0x07, 0x07, 0x70, Prompt), 0);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(CurrentWindow.Top, 1); // no window was opened
    EXPECT_EQ(ScreenRowText(2), std::string(80, ' '));
}

} // namespace
