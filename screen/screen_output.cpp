#include "screen/screen_output.h"

#include <cstring>

#include "platform/video.h"

// Until InitVideo points it at the video memory the target holds no cells, so an early
// write is dropped rather than sent through a null buffer.
constexpr ScreenTarget NoTarget = {VideoRows, VideoCols, 0, false, 0, 0, nullptr};
ScreenTarget Screen = NoTarget;
uint16_t NormalCursor = BiosStartCursor;

namespace {

constexpr uint16_t MonoCursor = 0x0B0C;

// Positions are worked out in int: row and column arguments may lie anywhere in 0..255,
// and an offset before the first cell must stay negative instead of wrapping round.
int CellOffset(int row, int col) {
    return ((row - 1) * Screen.ScreenCols + (col - 1)) * 2;
}

uint8_t* Cells() {
    return Screen.Buffer + Screen.BufferOffset;
}

bool InTarget(int offset) {
    return offset >= 0 && offset + 1 < Screen.ScreenBytes;
}

// The write position never lies past the end of the target (nor before its start).
void SetWriteOffset(int offset) {
    if (offset < 0) offset = 0;
    if (offset > Screen.ScreenBytes) offset = Screen.ScreenBytes;
    Screen.WritePos = uint16_t(offset);
}

// Writes s from offset, running on across row ends; cells outside the target are skipped.
void PutString(int offset, uint16_t attr, std::string_view s) {
    uint8_t* cells = Cells();
    for (size_t i = 0; i < s.size(); ++i) {
        int at = offset + int(i) * 2;
        if (!InTarget(at)) continue;
        cells[at] = uint8_t(s[i]);
        if (!(attr & KeepCellAttr)) cells[at + 1] = uint8_t(attr);
    }
    SetWriteOffset(offset + int(s.size()) * 2);
}

void PutFill(int offset, int rows, int cols, uint16_t attr, char ch) {
    if (rows == 0 || cols == 0) {
        SetWriteOffset(offset);
        return;
    }
    uint8_t* cells = Cells();
    int rowBytes = Screen.ScreenCols * 2;
    for (int r = 0; r < rows; ++r) {
        int start = offset + r * rowBytes;
        for (int c = 0; c < cols; ++c) {
            int at = start + c * 2;
            if (!InTarget(at)) continue;
            cells[at] = uint8_t(ch);
            if (!(attr & KeepCellAttr)) cells[at + 1] = uint8_t(attr);
        }
    }
    SetWriteOffset(offset + (rows - 1) * rowBytes + cols * 2);
}

// Visits the cells of a target rectangle with the index of the matching cell of an image
// of rows x cols cells. A cell outside the target is skipped both ways, so a save and its
// restore stay symmetric.
template <typename CopyCell>
void ForEachRectCell(int row, int col, int rows, int cols, CopyCell copy) {
    uint8_t* cells = Cells();
    for (int r = 0; r < rows; ++r) {
        int start = CellOffset(row + r, col);
        for (int c = 0; c < cols; ++c) {
            int at = start + c * 2;
            if (InTarget(at)) copy(cells + at, size_t(r * cols + c) * 2);
        }
    }
}

} // namespace

void ResetScreenOutput() {
    Screen = NoTarget;
    NormalCursor = BiosStartCursor;
}

void InitVideo() {
    // There is no BIOS to ask: the display is a 25 x 80 text screen, in colour or
    // monochrome as the platform reports.
    bool colour = VideoHasColour();
    Screen.ScreenRows = VideoRows;
    Screen.ScreenCols = VideoCols;
    Screen.ScreenBytes = VideoBytes;
    Screen.CheckSnow = false;
    Screen.WritePos = 0;
    Screen.BufferOffset = 0;
    Screen.Buffer = VideoMemory();

    // A monochrome card whose BIOS reports a colour-sized cursor would show it in the
    // middle of the character cell.
    uint16_t startCursor = GetCursorShape();
    if (!colour && (startCursor & 0xFF) < 12) startCursor = MonoCursor;
    NormalCursor = colour ? BiosStartCursor : MonoCursor;

    // The start-up cursor: when the shape read back is larger than the normal one (a
    // taller cursor set by the user before the program ran), it becomes the normal shape.
    SetCursorShape(startCursor);
    if (GetCursorShape() > NormalCursor) NormalCursor = GetCursorShape();
}

void WriteAt(uint8_t row, uint8_t col, uint16_t attr, std::string_view s) {
    PutString(CellOffset(row, col), attr, s);
}

void WriteCentred(uint8_t row, uint8_t colA, uint8_t colB, uint16_t attr, std::string_view s) {
    int first = (int(colA) + int(colB) - 1 - int(s.size())) / 2 + 1;
    PutString(CellOffset(row, first), attr, s);
}

void WriteNext(uint16_t attr, std::string_view s) {
    PutString(Screen.WritePos, attr, s);
}

void FillArea(uint8_t row, uint8_t col, uint8_t rows, uint8_t cols, uint16_t attr, char ch) {
    PutFill(CellOffset(row, col), rows, cols, attr, ch);
}

void FillNext(uint8_t rows, uint8_t cols, uint16_t attr, char ch) {
    PutFill(Screen.WritePos, rows, cols, attr, ch);
}

void SaveRect(uint8_t row, uint8_t col, uint8_t rows, uint8_t cols, uint8_t* buf) {
    ForEachRectCell(row, col, rows, cols,
                    [buf](uint8_t* cell, size_t at) { std::memcpy(buf + at, cell, 2); });
}

void RestoreRect(uint8_t row, uint8_t col, uint8_t rows, uint8_t cols, const uint8_t* buf) {
    ForEachRectCell(row, col, rows, cols,
                    [buf](uint8_t* cell, size_t at) { std::memcpy(cell, buf + at, 2); });
}

void SetWritePos(uint8_t row, uint8_t col) {
    SetWriteOffset(CellOffset(row, col));
}

// A target is never zero columns wide once it holds cells; the guard keeps a degenerate
// one from dividing by zero.
uint8_t WritePosRow() {
    if (Screen.ScreenCols == 0) return 1;
    return uint8_t(Screen.WritePos / 2 / Screen.ScreenCols + 1);
}

uint8_t WritePosCol() {
    if (Screen.ScreenCols == 0) return 1;
    return uint8_t(Screen.WritePos / 2 % Screen.ScreenCols + 1);
}

void GotoRowCol(uint8_t row, uint8_t col) {
    SetHardwareCursor(row, col);
}

uint8_t CursorRow() {
    return HardwareCursorRow();
}

uint8_t CursorCol() {
    return HardwareCursorCol();
}

uint16_t GetCursorShape() {
    return HardwareCursorShape();
}

void SetCursorShape(uint16_t shape) {
    SetHardwareCursorShape(shape);
}
