// Direct screen output through the real video memory: string writes and their wrap, the
// characters-only attribute, fills, rectangle copies, clipping at the ends of the target,
// the write position and the hardware cursor.
#include "screen/screen_output.h"

#include "tests/support/video_cells.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/video.h"
#include "tests/support/reset_all.h"

namespace {

// Every cell different from its neighbours in character and attribute, so that a cell
// written, lost or moved shows.
void PaintPattern() {
    uint8_t* cells = VideoMemory();
    for (int i = 0; i < VideoRows * VideoCols; ++i) {
        cells[i * 2] = uint8_t('!' + i % 90);
        cells[i * 2 + 1] = uint8_t(i % 251 + 1);
    }
}

class ScreenOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEverything();
        InitVideo();
    }
    void TearDown() override { ResetEverything(); }
};

TEST_F(ScreenOutputTest, InitVideoPointsTheTargetAtTheVideoMemory) {
    EXPECT_EQ(Screen.ScreenRows, 25);
    EXPECT_EQ(Screen.ScreenCols, 80);
    EXPECT_EQ(Screen.ScreenBytes, 4000);
    EXPECT_FALSE(Screen.CheckSnow);
    EXPECT_EQ(Screen.WritePos, 0);
    EXPECT_EQ(Screen.BufferOffset, 0);
    EXPECT_EQ(Screen.Buffer, VideoMemory());
}

TEST_F(ScreenOutputTest, InitVideoDetectsTheDisplayAndItsCursors) {
    struct Case {
        bool colour;
        uint16_t shapeBefore;
        uint16_t startCursor, normalCursor;
    };
    const Case cases[] = {
        {true, 0x0607, 0x0607, 0x0607},
        // A taller cursor set before the program ran becomes the normal shape.
        {true, 0x0D0E, 0x0D0E, 0x0D0E},
        {true, 0x0405, 0x0405, 0x0607},
        // Monochrome: a colour-sized start shape is replaced by the mode 7 cursor.
        {false, 0x0607, 0x0B0C, 0x0B0C},
        {false, 0x0C0D, 0x0C0D, 0x0C0D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shapeBefore);
        ResetVideo();
        SetVideoHasColour(c.colour);
        SetHardwareCursorShape(c.shapeBefore);
        InitVideo();
        EXPECT_EQ(NormalCursor, c.normalCursor);
        EXPECT_EQ(GetCursorShape(), c.startCursor);
        EXPECT_FALSE(Screen.CheckSnow);
    }
}

TEST_F(ScreenOutputTest, WriteAtRunsOnToTheNextRow) {
    Cells expected = Snapshot();
    WriteAt(5, 79, 0x1E, "ABCD");
    SetCell(expected, 5, 79, 'A', 0x1E);
    SetCell(expected, 5, 80, 'B', 0x1E);
    SetCell(expected, 6, 1, 'C', 0x1E);
    SetCell(expected, 6, 2, 'D', 0x1E);
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_EQ(WritePosRow(), 6);
    EXPECT_EQ(WritePosCol(), 3);
}

TEST_F(ScreenOutputTest, WritePositionFollowsEachWrite) {
    WriteAt(3, 10, 0x07, "abc");
    EXPECT_EQ(WritePosRow(), 3);
    EXPECT_EQ(WritePosCol(), 13);
    WriteNext(0x70, "de");
    EXPECT_EQ(ScreenRowText(3).substr(9, 5), "abcde");
    EXPECT_EQ(ScreenAttr(3, 12), 0x07);
    EXPECT_EQ(ScreenAttr(3, 13), 0x70);
    EXPECT_EQ(WritePosCol(), 15);

    // An empty string only moves the write position.
    Cells before = Snapshot();
    WriteAt(20, 44, 0x07, "");
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(WritePosRow(), 20);
    EXPECT_EQ(WritePosCol(), 44);

    SetWritePos(25, 80);
    EXPECT_EQ(WritePosRow(), 25);
    EXPECT_EQ(WritePosCol(), 80);
}

TEST_F(ScreenOutputTest, WriteCentredPutsAnOddSpareCellOnTheRight) {
    struct Case {
        uint8_t colA, colB;
        std::string text;
        int firstCol;
    };
    const Case cases[] = {
        {2, 79, "0123456789", 36}, {2, 79, "0123456789A", 35}, {1, 80, "ab", 40},
        {1, 80, "abc", 39},        {10, 10, "x", 10},          {20, 61, std::string(42, 'w'), 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ResetVideo();
        InitVideo();
        Cells expected = Snapshot();
        WriteCentred(7, c.colA, c.colB, 0x4F, c.text);
        for (size_t i = 0; i < c.text.size(); ++i)
            SetCell(expected, 7, c.firstCol + int(i), c.text[i], 0x4F);
        EXPECT_EQ(Snapshot(), expected);
        EXPECT_EQ(WritePosCol(), c.firstCol + int(c.text.size()));
    }
}

TEST_F(ScreenOutputTest, AttributeWithBit15WritesCharactersOnly) {
    PaintPattern();
    Cells before = Snapshot();
    WriteAt(2, 70, 0xFFFF, "characters only");
    WriteNext(0x8000, "more");
    WriteCentred(10, 1, 80, 0xFFFF, "centred");
    FillArea(12, 3, 4, 50, 0xFFFF, '#');
    FillNext(2, 3, 0x80FF, '*');
    Cells after = Snapshot();
    int changedChars = 0;
    for (size_t i = 0; i < after.size(); i += 2) {
        EXPECT_EQ(after[i + 1], before[i + 1]) << "attribute of cell " << i / 2;
        if (after[i] != before[i]) ++changedChars;
    }
    EXPECT_GT(changedChars, 200);
    EXPECT_EQ(ScreenRowText(3).substr(0, 8), "onlymore");
    EXPECT_EQ(char(after[At(15, 52)]), '#');
    EXPECT_EQ(char(after[At(15, 53)]), '*');
    EXPECT_EQ(char(after[At(16, 53)]), '*');
}

TEST_F(ScreenOutputTest, FillAreaFillsRowsAndLeavesThePositionAfterTheLastCell) {
    Cells expected = Snapshot();
    FillArea(2, 3, 3, 4, 0x2A, '%');
    for (int r = 2; r <= 4; ++r)
        for (int c = 3; c <= 6; ++c) SetCell(expected, r, c, '%', 0x2A);
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_EQ(WritePosRow(), 4);
    EXPECT_EQ(WritePosCol(), 7);

    FillNext(2, 2, 0x15, '@');
    for (int r = 4; r <= 5; ++r)
        for (int c = 7; c <= 8; ++c) SetCell(expected, r, c, '@', 0x15);
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_EQ(WritePosRow(), 5);
    EXPECT_EQ(WritePosCol(), 9);
}

TEST_F(ScreenOutputTest, FillAreaWithNoRowsOrColumnsWritesNothing) {
    struct Case {
        uint8_t rows, cols;
    };
    for (Case c : {Case{0, 5}, Case{3, 0}, Case{0, 0}}) {
        SCOPED_TRACE(int(c.rows) * 1000 + c.cols);
        PaintPattern();
        Cells before = Snapshot();
        SetWritePos(1, 1);
        FillArea(8, 12, c.rows, c.cols, 0x70, 'X');
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(WritePosRow(), 8);
        EXPECT_EQ(WritePosCol(), 12);
        FillNext(c.rows, c.cols, 0x70, 'X');
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(WritePosCol(), 12);
    }
}

TEST_F(ScreenOutputTest, RectanglesRoundTripThroughABuffer) {
    PaintPattern();
    Cells pattern = Snapshot();
    std::vector<uint8_t> buf(4 * 10 * 2);
    SetWritePos(17, 33);
    SaveRect(3, 5, 4, 10, buf.data());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 10; ++c) {
            size_t cell = size_t(r * 10 + c) * 2;
            EXPECT_EQ(buf[cell], pattern[At(3 + r, 5 + c)]);
            EXPECT_EQ(buf[cell + 1], pattern[At(3 + r, 5 + c) + 1]);
        }

    FillArea(1, 1, 25, 80, 0x07, ' ');
    Cells blank = Snapshot();
    SetWritePos(17, 33);
    RestoreRect(3, 5, 4, 10, buf.data());
    Cells expected = blank;
    for (int r = 3; r <= 6; ++r)
        for (int c = 5; c <= 14; ++c)
            SetCell(expected, r, c, char(pattern[At(r, c)]), pattern[At(r, c) + 1]);
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_EQ(WritePosRow(), 17);
    EXPECT_EQ(WritePosCol(), 33);

    // Nothing is copied for an empty rectangle.
    std::vector<uint8_t> untouched(8, 0xAA);
    SaveRect(1, 1, 0, 4, untouched.data());
    SaveRect(1, 1, 4, 0, untouched.data());
    EXPECT_EQ(untouched, std::vector<uint8_t>(8, 0xAA));
}

// Cells past the end of the screen (or before its start) are never touched, and neither is
// the cursor state kept beside the cells.
TEST_F(ScreenOutputTest, WritesAreClippedAtTheEndsOfTheTarget) {
    GotoRowCol(4, 9);
    SetCursorShape(0x0506);
    PaintPattern();
    Cells expected = Snapshot();

    WriteAt(25, 79, 0x1E, "ABCDEF");
    SetCell(expected, 25, 79, 'A', 0x1E);
    SetCell(expected, 25, 80, 'B', 0x1E);
    EXPECT_EQ(Snapshot(), expected);
    WriteNext(0x1E, "GHIJ");
    EXPECT_EQ(Snapshot(), expected);

    FillArea(24, 1, 5, 80, 0x30, '=');
    for (int r = 24; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) SetCell(expected, r, c, '=', 0x30);
    EXPECT_EQ(Snapshot(), expected);
    FillArea(200, 200, 50, 250, 0x30, '=');
    EXPECT_EQ(Snapshot(), expected);

    // Centred text longer than its columns starts before the first cell of the screen.
    WriteCentred(1, 1, 2, 0x4E, "ABCDEF");
    for (int c = 1; c <= 4; ++c) SetCell(expected, 1, c, char('B' + c), 0x4E);
    EXPECT_EQ(Snapshot(), expected);

    std::vector<uint8_t> buf(3 * 80 * 2, 0);
    SaveRect(25, 1, 3, 80, buf.data());
    FillArea(25, 1, 1, 80, 0x07, ' ');
    RestoreRect(25, 1, 3, 80, buf.data());
    EXPECT_EQ(Snapshot(), expected);

    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(CursorCol(), 9);
    EXPECT_EQ(GetCursorShape(), 0x0506);
}

TEST_F(ScreenOutputTest, WritePositionStaysWithinTheTarget) {
    WriteAt(25, 79, 0x07, "ABCDEF");
    EXPECT_EQ(Screen.WritePos, Screen.ScreenBytes);
    EXPECT_EQ(WritePosRow(), 26);
    EXPECT_EQ(WritePosCol(), 1);
    SetWritePos(255, 255);
    EXPECT_EQ(Screen.WritePos, Screen.ScreenBytes);
    SetWritePos(0, 0);
    EXPECT_EQ(Screen.WritePos, 0);
}

TEST_F(ScreenOutputTest, CursorOperationsDriveTheHardwareCursor) {
    GotoRowCol(12, 34);
    EXPECT_EQ(CursorRow(), 12);
    EXPECT_EQ(CursorCol(), 34);
    EXPECT_EQ(HardwareCursorRow(), 12);

    SetCursorShape(0x2000);
    EXPECT_EQ(HardwareCursorShape(), 0x2000);
    SetCursorShape(NormalCursor);
    EXPECT_EQ(GetCursorShape(), 0x0607);
}

} // namespace
