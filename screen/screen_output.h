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
// Attribute arguments are 16-bit: the low byte is the attribute; with bit 15 set (0xFFFF)
// only the characters are written and every cell keeps its attribute.
//
// The operations leave argument checking to their callers, with one exception: a cell
// that lies before the start or past the end of the target is never touched, so a bad
// position can spoil the picture but never memory.
#pragma once
#include <cstdint>
#include <string_view>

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
    uint8_t* Buffer; // the video page, or a window's save buffer
};

extern ScreenTarget Screen;

// The display as InitVideo found it. DisplayType follows the BIOS display combination
// codes (1 monochrome, 2 colour graphics, 4 EGA colour, 5 EGA monochrome, 7 and up VGA).
extern uint8_t DisplayType;
extern uint8_t CpuClass;
// Cursor shapes (first scan line * 256 + last; 0x2000 hides): the shape at start-up and
// the shape that shows the cursor.
extern uint16_t StartCursor;
extern uint16_t NormalCursor;

// The rest of the video state. This display has a single page (MaxPage 0) and no shadow
// buffer; the fields stay so that page selection and the window layer read as on a PC.
struct VideoSetup {
    uint8_t Mode;        // 3 on a colour display, 7 on a monochrome one
    uint8_t ActivePage;  // page the cursor operations use
    uint8_t MaxPage;     // highest page SelectWritePage accepts
    uint8_t* BaseBuffer; // cells of page 0
    bool SnowDetected;
    bool LookForShadowBuffer;
    bool ShadowBufferFound;
};
extern VideoSetup Video;

// Detects the display and points Screen at the video memory (25 x 80); also gives the
// cursor its start-up shape. Runs once before any other screen operation; running it
// again (as the tests do) starts the video state afresh.
void InitVideo();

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
// buf is an image bufWidth cells wide; its rows x cols part with top left (bufRow, bufCol)
// goes to the rectangle at (row, col).
void RestoreRectPart(uint8_t row, uint8_t col, uint8_t rows, uint8_t cols, uint8_t bufRow,
                     uint8_t bufCol, uint8_t bufWidth, const uint8_t* buf);

void SetWritePos(uint8_t row, uint8_t col);
uint8_t WritePosRow();
uint8_t WritePosCol();

// The hardware cursor (1-based position and shape word).
void CursorToWritePos();
void GotoRowCol(uint8_t row, uint8_t col);
uint8_t CursorRow();
uint8_t CursorCol();
uint16_t GetCursorShape();
void SetCursorShape(uint16_t shape);
// Keeps the shape and takes bits 13-14 from flags: 0x2000 hides, 0 shows.
void SetCursorVisibility(uint16_t flags);

// Pages above MaxPage are ignored.
void SelectWritePage(uint8_t page);
// Asks for a multitasker's shadow video buffer; there is none here.
void UseShadowBuffer();
// Turns snow checking off on machines whose ROM does not need it; snow checking is
// never on here.
void CheckZdsRom();
