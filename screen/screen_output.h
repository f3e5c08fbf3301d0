// Direct text-screen output: writes strings, fills and copies rectangles of cells in the
// current screen target, keeps a write position that follows each write, and drives the
// hardware cursor. Every screen of both programs draws through these operations.
//
// Cell model: the target is ScreenRows x ScreenCols cells, row after row, two bytes each
// (character in code page 437, then attribute: low nibble foreground, high nibble
// background). Rows and columns count from 1; cell (row, col) is at byte offset
// ((row - 1) * ScreenCols + (col - 1)) * 2. A string that runs past the right edge goes
// on at the start of the next row.
//
// Attribute arguments are 16-bit: the low byte is the attribute; with bit 15 set
// (KeepCellAttr, or any value that has it, as 0xFFFF) only the characters are written and
// every cell keeps its attribute.
//
// The operations leave argument checking to their callers, with one exception: a cell
// that lies before the start or past the end of the target is never touched, so a bad
// position can spoil the picture but never memory.
#pragma once
#include <cstdint>
#include <string_view>

// The attribute argument that writes the characters only (see the cell model above).
constexpr uint16_t KeepCellAttr = 0x8000;

// Where direct writes go: the video memory, or the off-screen image of a hidden window.
// The window layer saves and reloads the whole block when it switches windows.
struct ScreenTarget {
    uint8_t ScreenRows;
    uint8_t ScreenCols;
    uint16_t ScreenBytes; // ScreenRows * ScreenCols * 2: the cells that may be touched
    bool CheckSnow;       // always false on this platform: the display has no snow
    uint16_t WritePos;    // byte offset of the next cell to write, from BufferOffset;
                          // never beyond ScreenBytes
    uint16_t BufferOffset;
    uint8_t* Buffer; // the video memory, or a window's save buffer
};

extern ScreenTarget Screen;

// The cursor shape that shows the cursor (first scan line * 256 + last; the hidden one is
// platform/video.h's HiddenCursorShape):
// the display's own, or the taller shape the user had set before the program ran.
extern uint16_t NormalCursor;

// Detects the display and points Screen at the video memory (25 x 80); also gives the
// cursor its start-up shape. Runs once before any other screen operation; running it
// again (as the tests do) starts the video state afresh.
void InitVideo();
// Test support: Screen and NormalCursor as they are before InitVideo (no target: writes
// are dropped until InitVideo runs again).
void ResetScreenOutput();

void WriteAt(uint8_t row, uint8_t col, uint16_t attr, std::string_view s);
// Centres s between colA and colB; an odd spare cell falls on the right.
void WriteCentred(uint8_t row, uint8_t colA, uint8_t colB, uint16_t attr, std::string_view s);
void WriteNext(uint16_t attr, std::string_view s);
// rows x cols cells of ch; the write position ends on the cell after the last one filled
// (on (row, col) when nothing is filled).
void FillArea(uint8_t row, uint8_t col, uint8_t rows, uint8_t cols, uint16_t attr, char ch);
void FillNext(uint8_t rows, uint8_t cols, uint16_t attr, char ch);

// Rectangle copies between the target and a buffer of rows x cols cells (2 bytes each,
// row after row, no gaps). The write position does not change.
void SaveRect(uint8_t row, uint8_t col, uint8_t rows, uint8_t cols, uint8_t* buf);
void RestoreRect(uint8_t row, uint8_t col, uint8_t rows, uint8_t cols, const uint8_t* buf);

void SetWritePos(uint8_t row, uint8_t col);
uint8_t WritePosRow();
uint8_t WritePosCol();

// The hardware cursor (1-based position and shape word).
void GotoRowCol(uint8_t row, uint8_t col);
uint8_t CursorRow();
uint8_t CursorCol();
uint16_t GetCursorShape();
void SetCursorShape(uint16_t shape);
