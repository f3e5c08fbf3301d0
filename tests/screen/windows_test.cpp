// The window layer through the real video memory and heap accounting: frames and
// shadows, the saved areas given back on close, titles, line clearing, per-window cursor
// and write position, hiding and showing, and the refusals (table full, no memory, none
// open). Screens are compared whole.
#include "screen/windows.h"

#include "tests/support/video_cells.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/heap.h"
#include "platform/video.h"
#include "tests/support/reset_all.h"

namespace {

void SetText(Cells& cells, int row, int col, std::string_view s, uint8_t attr) {
    for (size_t i = 0; i < s.size(); ++i) SetCell(cells, row, col + int(i), s[i], attr);
}

// Every cell different from its neighbours in character and attribute, so that a cell
// not given back shows.
void PaintPattern() {
    uint8_t* cells = VideoMemory();
    for (int i = 0; i < VideoRows * VideoCols; ++i) {
        cells[i * 2] = uint8_t('!' + i % 90);
        cells[i * 2 + 1] = uint8_t(i % 251 + 1);
    }
}

// The frame (first eight characters of a style) and blank interior that OpenWindow draws.
void DrawExpectedFrame(Cells& cells, int top, int left, int height, int width, const char* c,
                       uint8_t frameAttr, uint8_t innerAttr) {
    int bottom = top + height - 1, right = left + width - 1;
    SetCell(cells, top, left, c[0], frameAttr);
    SetCell(cells, top, right, c[2], frameAttr);
    SetCell(cells, bottom, left, c[5], frameAttr);
    SetCell(cells, bottom, right, c[7], frameAttr);
    for (int col = left + 1; col < right; ++col) {
        SetCell(cells, top, col, c[1], frameAttr);
        SetCell(cells, bottom, col, c[6], frameAttr);
    }
    for (int row = top + 1; row < bottom; ++row) {
        SetCell(cells, row, left, c[3], frameAttr);
        SetCell(cells, row, right, c[4], frameAttr);
        for (int col = left + 1; col < right; ++col) SetCell(cells, row, col, ' ', innerAttr);
    }
}

const char* const Style2 = "\xDA\xC4\xBF\xB3\xB3\xC0\xC4\xD9";
const char* const Style4 = "\xD5\xCD\xB8\xB3\xB3\xD4\xCD\xBE";

std::vector<uint8_t> g_errors;
void RecordError(uint8_t code) {
    g_errors.push_back(code);
}

class WindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEverything();
        InitVideo();
        heapAtStart = HeapInUse();
        InitWindows(0, true);
        g_errors.clear();
        WindowErrorHook = RecordError;
    }
    void TearDown() override {
        ResetEverything();
        EXPECT_EQ(HeapInUse(), heapAtStart) << "save buffers not given back";
    }
    size_t heapAtStart = 0;
};

TEST_F(WindowsTest, InitWindowsSetsUpTheBaseWindow) {
    PaintPattern();
    Cells pattern = Snapshot();
    GotoRowCol(9, 9);
    InitWindows(0x17, false);
    EXPECT_EQ(Snapshot(), pattern);
    EXPECT_EQ(WritePosRow(), 1);
    EXPECT_EQ(WritePosCol(), 1);
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorCol(), 1);
    EXPECT_EQ(CurrentWindow.Flags, 0x1002);
    EXPECT_EQ(CurrentWindow.InnerBottom, 25);
    EXPECT_EQ(CurrentWindow.InnerRight, 80);

    InitWindows(0x17, true);
    Cells cleared(VideoBytes);
    for (size_t i = 0; i < cleared.size(); i += 2) {
        cleared[i] = ' ';
        cleared[i + 1] = 0x17;
    }
    EXPECT_EQ(Snapshot(), cleared);
}

TEST_F(WindowsTest, CentredWindowWithStyle4Frame) {
    Cells expected = Snapshot();
    OpenWindow(0, 0, 9, 44, 7, 7, 4, 2);
    const WindowRecord& w = CurrentWindow;
    EXPECT_EQ(w.Top, 9);
    EXPECT_EQ(w.Left, 19);
    EXPECT_EQ(w.Bottom, 17);
    EXPECT_EQ(w.Right, 62);
    EXPECT_EQ(w.InnerTop, 10);
    EXPECT_EQ(w.InnerLeft, 20);
    EXPECT_EQ(w.InnerBottom, 16);
    EXPECT_EQ(w.InnerRight, 61);
    EXPECT_EQ(w.InnerHeight, 7);
    EXPECT_EQ(w.InnerWidth, 42);
    EXPECT_EQ(w.Flags, 0x1000);
    EXPECT_EQ(w.LineStyle, 4);
    EXPECT_EQ(w.Id, 2);
    EXPECT_EQ(w.SaveSize, 9 * 44 * 2);
    DrawExpectedFrame(expected, 9, 19, 9, 44, Style4, 7, 7);
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_EQ(CursorRow(), 10);
    EXPECT_EQ(CursorCol(), 20);
    EXPECT_EQ(WritePosRow(), 10);
    EXPECT_EQ(WritePosCol(), 20);
    EXPECT_TRUE(g_errors.empty());
    CloseWindow();
}

TEST_F(WindowsTest, WindowWithoutFrameIsAllInterior) {
    PaintPattern();
    Cells expected = Snapshot();
    OpenWindow(3, 4, 2, 5, 0x1F, 0x4E, 0, 1);
    EXPECT_EQ(CurrentWindow.InnerTop, 3);
    EXPECT_EQ(CurrentWindow.InnerLeft, 4);
    EXPECT_EQ(CurrentWindow.InnerRight, 8);
    for (int row = 3; row <= 4; ++row) SetText(expected, row, 4, "     ", 0x1F);
    EXPECT_EQ(Snapshot(), expected);
}

TEST_F(WindowsTest, ShadowIsSavedAndEveryCellComesBackOnClose) {
    struct Case {
        uint16_t options;
        uint16_t flags;
        int saveCol;
        int shadowCol;     // first of the two shadow columns beside the window
        int shadowRowFrom; // first column of the shadow row under it
        uint16_t shape;
    };
    const Case cases[] = {
        {0x88, 0x1088, 5, 19, 7, 0x2607},
        {0x84, 0x1084, 3, 3, 3, 0x2607},
        {0x0C, 0x1008, 5, 19, 7, 0x0607}, // both sides asked: the right one wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        PaintPattern();
        Cells pattern = Snapshot();
        SetWindowOptions(c.options);
        OpenWindow(6, 5, 4, 14, 0x1F, 0x1E, 2, 1);
        const WindowRecord& w = CurrentWindow;
        EXPECT_EQ(w.Top, 6);
        EXPECT_EQ(w.SaveCol, c.saveCol);
        EXPECT_EQ(w.SaveHeight, 5);
        EXPECT_EQ(w.SaveWidth, 16);
        EXPECT_EQ(w.SaveSize, 5 * 16 * 2);
        EXPECT_EQ(w.Flags, c.flags);
        EXPECT_EQ(GetCursorShape(), c.shape);

        Cells expected = pattern;
        DrawExpectedFrame(expected, 6, 5, 4, 14, Style2, 0x1E, 0x1F);
        for (int row = 7; row <= 9; ++row) {
            SetCell(expected, row, c.shadowCol, ' ', 0);
            SetCell(expected, row, c.shadowCol + 1, ' ', 0);
        }
        for (int col = c.shadowRowFrom; col < c.shadowRowFrom + 14; ++col)
            SetCell(expected, 10, col, ' ', 0);
        EXPECT_EQ(Snapshot(), expected);

        CloseWindow();
        EXPECT_EQ(Snapshot(), pattern);
        EXPECT_EQ(GetCursorShape(), 0x0607);
        EXPECT_EQ(CurrentWindow.Id, 0);
    }
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(WindowsTest, SixthWindowIsRefused) {
    for (uint8_t i = 1; i <= 5; ++i) {
        OpenWindow(uint8_t(i * 2), uint8_t(i * 3), 6, 20, uint8_t(i << 4 | 0x0F), 0x0F, 2, i);
        WindowWrite(1, 1, "window " + std::to_string(i));
    }
    WindowSetWritePos(3, 4);
    WindowCursorToWritePos();
    Cells before = Snapshot();
    OpenWindow(1, 1, 5, 5, 0x70, 0x70, 3, 6);
    EXPECT_EQ(g_errors, std::vector<uint8_t>{WindowTableFull});
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(CurrentWindow.Id, 5);
    EXPECT_EQ(CursorRow(), 10 + 1 + 2);
    EXPECT_EQ(CursorCol(), 15 + 1 + 3);
    EXPECT_EQ(WritePosRow(), 13);
    EXPECT_EQ(WritePosCol(), 19);

    // A hidden window still takes its slot.
    CloseWindow();
    HideWindow();
    g_errors.clear();
    OpenWindow(1, 1, 5, 5, 0x70, 0x70, 3, 6);
    EXPECT_TRUE(g_errors.empty());
    OpenWindow(1, 1, 5, 5, 0x70, 0x70, 3, 7);
    EXPECT_EQ(g_errors, std::vector<uint8_t>{WindowTableFull});
    EXPECT_EQ(CurrentWindow.Id, 6);
}

TEST_F(WindowsTest, CloseWithNoWindowOpenIsRefused) {
    PaintPattern();
    Cells before = Snapshot();
    CloseWindow();
    EXPECT_EQ(g_errors, std::vector<uint8_t>{WindowNoneOpen});
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(CurrentWindow.Id, 0);

    WindowErrorHook = nullptr; // without a hook the refusal is silent
    CloseWindow();
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(WindowsTest, WindowBelowGetsItsCursorWritePositionAndAttributeBack) {
    OpenWindow(2, 2, 10, 30, 0x1F, 0x1F, 2, 1);
    WindowWrite(2, 3, "first");
    WindowCursorToWritePos();
    EXPECT_EQ(CurrentWindow.WinCursorRow, 2);
    EXPECT_EQ(CurrentWindow.WinCursorCol, 8);
    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(CursorCol(), 10);
    WindowSetWritePos(5, 1);
    CurrentWindow.TextAttr = 0x4E;
    SetCursorShape(0x0405);

    OpenWindow(5, 20, 6, 30, 0x70, 0x70, 3, 2);
    EXPECT_EQ(CursorRow(), 6);
    EXPECT_EQ(CursorCol(), 21);
    EXPECT_EQ(GetCursorShape(), 0x0607); // every window starts with the start-up shape
    SetCursorShape(0x0001);
    WindowWrite(1, 1, "second");
    CloseWindow();

    EXPECT_EQ(CurrentWindow.Id, 1);
    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(CursorCol(), 10);
    EXPECT_EQ(GetCursorShape(), 0x0405);
    EXPECT_EQ(WritePosRow(), 7);
    EXPECT_EQ(WritePosCol(), 3);
    EXPECT_EQ(CurrentWindow.TextAttr, 0x4E);
    EXPECT_EQ(CurrentWindow.OpenAttr, 0x1F);
    CloseWindow();
}

TEST_F(WindowsTest, RelativeWritesClearingAndSeparatorLines) {
    OpenWindow(0, 0, 9, 44, 7, 7, 4, 2); // interior rows 10-16, columns 20-61
    CurrentWindow.TextAttr = 0x70;
    WindowWrite(2, 10, "KORA");
    WindowWriteCentred(3, "ab");
    WindowHLine(4, 3, 10);
    CurrentWindow.LineStyle = 2;
    WindowHLine(5, 1, 42);
    CurrentWindow.LineStyle = 0;
    WindowHLine(6, 1, 42);

    Cells expected(VideoBytes, 0);
    for (size_t i = 0; i < expected.size(); i += 2) expected[i] = ' ';
    DrawExpectedFrame(expected, 9, 19, 9, 44, Style4, 7, 7);
    SetText(expected, 11, 29, "KORA", 0x70);
    SetText(expected, 12, 40, "ab", 0x70);
    SetText(expected, 13, 22, std::string(10, '\xCD'), 0x70);
    SetText(expected, 14, 20, std::string(42, '\xC4'), 0x70);
    EXPECT_EQ(Snapshot(), expected);

    WindowSetWritePos(5, 6);
    WindowCursorToWritePos();
    ClearWindow();
    DrawExpectedFrame(expected, 9, 19, 9, 44, Style4, 7, 0x70);
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_EQ(WritePosRow(), 10);
    EXPECT_EQ(WritePosCol(), 20);
    EXPECT_EQ(CursorRow(), 10);
    EXPECT_EQ(CursorCol(), 20);
    EXPECT_EQ(CurrentWindow.WinCursorRow, 1);
    EXPECT_EQ(CurrentWindow.WinCursorCol, 1);
    CloseWindow();
}

TEST_F(WindowsTest, TitlesAreAlignedCutAndClearedAgain) {
    // Window rows 3-8, columns 10-29: interior columns 11-28, 18 wide, so titles of at
    // most 16 characters.
    const std::string longTitle = "ABCDEFGHIJKLMNOPQRST";
    struct Case {
        uint8_t where, align;
        std::string text;
        int row, col;
        std::string shown;
    };
    const Case cases[] = {
        {WindowTopBorder, TitleAlignLeft, "Hi", 3, 12, "Hi"},
        {WindowTopBorder, TitleAlignRight, "Hi", 3, 26, "Hi"},
        {WindowTopBorder, TitleCentred, "Hi", 3, 19, "Hi"},
        {WindowTopBorder, 0, "Odd", 3, 18, "Odd"}, // any other alignment centres
        {WindowBottomBorder, TitleAlignLeft, "Hi", 8, 12, "Hi"},
        {7, TitleAlignRight, "abc", 3, 25, "abc"}, // any other border is the top one
        {WindowTopBorder, TitleAlignLeft, longTitle, 3, 12, longTitle.substr(0, 16)},
        {WindowBottomBorder, TitleAlignRight, longTitle, 8, 12, longTitle.substr(0, 16)},
        {WindowTopBorder, 10, longTitle, 3, 12, longTitle.substr(0, 16)},
    };
    PaintPattern();
    OpenWindow(3, 10, 6, 20, 0x07, 0x0F, 2, 1);
    Cells framed = Snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " align " + std::to_string(c.align));
        WindowSetWritePos(2, 3);
        WindowTitle(c.where, c.align, 0x4E, c.text);
        Cells expected = framed;
        SetText(expected, c.row, c.col, c.shown, 0x4E);
        EXPECT_EQ(Snapshot(), expected);
        EXPECT_EQ(WritePosRow(), 5);
        EXPECT_EQ(WritePosCol(), 13);

        ClearWindowLine(c.where);
        EXPECT_EQ(Snapshot(), framed);
        EXPECT_EQ(WritePosRow(), 5);
        EXPECT_EQ(WritePosCol(), 13);
    }
    CloseWindow();
}

TEST_F(WindowsTest, ClearToLineEndKeepsColoursWithAttributeFFFF) {
    OpenWindow(0, 0, 9, 44, 7, 7, 4, 2); // interior row 6 is screen row 15, columns 20-61
    CurrentWindow.TextAttr = 0x70;
    WindowWrite(6, 1, "Must press either ENTER or ESC...    ");
    CurrentWindow.TextAttr = 0x1E;
    WindowWrite(6, 38, "tail");
    CurrentWindow.TextAttr = 7;
    Cells before = Snapshot();

    ClearToLineEnd(6, 3, 0xFFFF);
    Cells expected = before;
    for (int col = 22; col <= 61; ++col) expected[At(15, col)] = ' ';
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_EQ(WritePosRow(), 15);
    EXPECT_EQ(WritePosCol(), 22);
    EXPECT_EQ(ScreenRowText(15).substr(19, 2), "Mu");

    ClearToLineEnd(6, 3, 0x07);
    for (int col = 22; col <= 61; ++col) SetCell(expected, 15, col, ' ', 0x07);
    EXPECT_EQ(Snapshot(), expected);
    CloseWindow();
}

TEST_F(WindowsTest, HiddenWindowComesBackExactly) {
    PaintPattern();
    Cells background = Snapshot();
    SetWindowOptions(0x08);
    OpenWindow(0, 0, 9, 44, 7, 7, 4, 2);
    CurrentWindow.TextAttr = 0x70;
    WindowWrite(2, 10, "KORA");
    CurrentWindow.TextAttr = 7;
    WindowWrite(4, 3, "If you know the drive and directory");
    WindowSetWritePos(5, 7);
    WindowCursorToWritePos();
    Cells shown = Snapshot();
    size_t heapShown = HeapInUse();

    HideWindow();
    EXPECT_EQ(Snapshot(), background);
    EXPECT_EQ(CurrentWindow.Id, 0);
    EXPECT_EQ(HeapInUse(), heapShown);

    // Windows opened meanwhile over the hidden window's place: one closed again, one still
    // open when it comes back.
    SetWindowOptions(0x88);
    OpenWindow(7, 10, 12, 50, 0x1F, 0x1F, 3, 3);
    WindowWrite(1, 1, "Old program found");
    CloseWindow();
    EXPECT_EQ(Snapshot(), background);
    // This one covers the bottom right of the hidden window's place and its shadow.
    OpenWindow(14, 40, 8, 30, 0x2F, 0x2F, 2, 4);
    WindowWrite(1, 1, "drive");
    Cells withOther = Snapshot();

    // The updater window and its shadow come back over the other window.
    ShowWindow(2);
    Cells expectedShown = withOther;
    auto fromShown = [&](int row, int col) {
        for (size_t byte = 0; byte < 2; ++byte)
            expectedShown[At(row, col) + byte] = shown[At(row, col) + byte];
    };
    for (int row = 9; row <= 17; ++row)
        for (int col = 19; col <= 64; ++col)
            if (col <= 62 || row >= 10) fromShown(row, col);
    for (int col = 21; col <= 64; ++col) fromShown(18, col);
    EXPECT_EQ(Snapshot(), expectedShown);
    EXPECT_EQ(CurrentWindow.Id, 2);
    EXPECT_EQ(CurrentWindow.Top, 9);
    EXPECT_EQ(CurrentWindow.Left, 19);
    EXPECT_EQ(CurrentWindow.Flags & 0x3020, 0x1000);
    EXPECT_EQ(CursorRow(), 14);
    EXPECT_EQ(CursorCol(), 26);
    EXPECT_EQ(WritePosRow(), 10);
    EXPECT_EQ(WritePosCol(), 20);
    EXPECT_TRUE(g_errors.empty());

    CloseWindow();
    EXPECT_EQ(Snapshot(), withOther);
    CloseWindow();
    EXPECT_EQ(Snapshot(), background);
}

TEST_F(WindowsTest, ShowWindowWithUnknownIdChangesNothing) {
    OpenWindow(3, 3, 6, 20, 0x1F, 0x1F, 2, 3);
    HideWindow();
    OpenWindow(5, 10, 8, 30, 0x70, 0x07, 3, 2);
    WindowWrite(2, 2, "text");
    WindowCursorToWritePos();
    WindowSetWritePos(4, 4);
    Cells before = Snapshot();

    ShowWindow(9);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(CurrentWindow.Id, 2);
    EXPECT_EQ(CursorRow(), 7);
    EXPECT_EQ(CursorCol(), 16);
    EXPECT_EQ(WritePosRow(), 9);
    EXPECT_EQ(WritePosCol(), 14);
    EXPECT_TRUE(g_errors.empty());

    // Showing the window that is already on top redraws nothing.
    ShowWindow(2);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(CurrentWindow.Id, 2);
    EXPECT_EQ(CursorRow(), 7);
    EXPECT_EQ(WritePosRow(), 9);
}

TEST_F(WindowsTest, OutOfMemoryOpensHidesAndShowsNothing) {
    PaintPattern();
    Cells background = Snapshot();

    SetHeapBudget(HeapInUse() + 9 * 44 * 2 - 1);
    OpenWindow(0, 0, 9, 44, 7, 7, 4, 2);
    EXPECT_EQ(g_errors, std::vector<uint8_t>{WindowNoMemory});
    EXPECT_EQ(Snapshot(), background);
    EXPECT_EQ(CurrentWindow.Id, 0);
    g_errors.clear();
    CloseWindow();
    EXPECT_EQ(g_errors, std::vector<uint8_t>{WindowNoneOpen});

    SetHeapBudget(HeapInUse() + 9 * 44 * 2);
    g_errors.clear();
    OpenWindow(0, 0, 9, 44, 7, 7, 4, 2);
    EXPECT_TRUE(g_errors.empty());
    WindowWrite(1, 1, "visible");
    Cells shown = Snapshot();

    HideWindow(); // no room for the temporary image
    EXPECT_EQ(g_errors, std::vector<uint8_t>{WindowNoMemory});
    EXPECT_EQ(Snapshot(), shown);
    EXPECT_EQ(CurrentWindow.Id, 2);
    EXPECT_TRUE(CurrentWindow.Flags & WindowOnScreen);

    SetHeapBudget(DefaultHeapBudget);
    HideWindow();
    EXPECT_EQ(Snapshot(), background);
    SetHeapBudget(HeapInUse() + 100);
    g_errors.clear();
    ShowWindow(2);
    EXPECT_EQ(g_errors, std::vector<uint8_t>{WindowNoMemory});
    EXPECT_EQ(Snapshot(), background);
    EXPECT_EQ(CurrentWindow.Id, 0);

    SetHeapBudget(DefaultHeapBudget);
    ShowWindow(2);
    EXPECT_EQ(Snapshot(), shown);
    CloseWindow();
    EXPECT_EQ(Snapshot(), background);
}

// Draws three overlapping shadowed windows in the given order of Ids (1, 2, 3).
void OpenOverlapping(std::initializer_list<uint8_t> order) {
    SetWindowOptions(0x08);
    for (uint8_t id : order) {
        switch (id) {
        case 1: OpenWindow(3, 3, 8, 30, 0x1F, 0x1E, 2, 1); break;
        case 2: OpenWindow(6, 20, 8, 30, 0x2F, 0x2E, 3, 2); break;
        case 3: OpenWindow(10, 25, 6, 20, 0x4F, 0x4E, 4, 3); break;
        }
        WindowWrite(2, 2, "window " + std::to_string(id));
        WindowCursorToWritePos();
    }
}

TEST_F(WindowsTest, ShowingACoveredWindowRaisesItAndClosesStillRestore) {
    PaintPattern();
    Cells background = Snapshot();
    OpenOverlapping({2, 3, 1});
    Cells raisedExpected = Snapshot();
    while (CurrentWindow.Id != 0) CloseWindow();
    EXPECT_EQ(Snapshot(), background);

    OpenOverlapping({1, 2, 3});
    ShowWindow(1);
    EXPECT_EQ(Snapshot(), raisedExpected);
    EXPECT_EQ(CurrentWindow.Id, 1);
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_EQ(CursorCol(), 13);
    EXPECT_TRUE(g_errors.empty());

    CloseWindow();
    EXPECT_EQ(CurrentWindow.Id, 3);
    CloseWindow();
    EXPECT_EQ(CurrentWindow.Id, 2);
    CloseWindow();
    EXPECT_EQ(Snapshot(), background);
}

TEST_F(WindowsTest, BaseWindowMadeCurrentStillClosesTheTopWindow) {
    PaintPattern();
    Cells expected = Snapshot();
    OpenWindow(10, 10, 5, 20, 0x1F, 0x1F, 2, 2);
    ShowWindow(0);
    EXPECT_EQ(CurrentWindow.Id, 0);
    WindowWrite(1, 1, "base");
    CloseWindow();
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(CurrentWindow.Id, 0);
    SetText(expected, 1, 1, "base", 0);
    EXPECT_EQ(Snapshot(), expected);
}

} // namespace
