// The video memory of this platform: a cell buffer of 25 x 80 cells, character byte
// (code page 437) then attribute byte, row after row, written directly by the screen
// toolkit; and the BIOS state of the hardware cursor. A presenter shows the buffer on
// the terminal (console.h) whenever the program waits for a key.
#pragma once
#include <cstdint>

constexpr int VideoRows = 25;
constexpr int VideoCols = 80;
constexpr int VideoBytes = VideoRows * VideoCols * 2;

// The cell memory (VideoBytes bytes); cell (row, col), 1-based, is at
// ((row - 1) * VideoCols + (col - 1)) * 2.
uint8_t* VideoMemory();

// The hardware cursor of the one video page: 1-based position and BIOS shape word
// (first scan line * 256 + last; bit 13 hides it).
void SetHardwareCursor(uint8_t row, uint8_t col);
uint8_t HardwareCursorRow();
uint8_t HardwareCursorCol();
void SetHardwareCursorShape(uint16_t shape);
uint16_t HardwareCursorShape();
constexpr uint16_t BiosStartCursor = 0x0607;
// Bit 13 of the shape word: set, the cursor is not shown whatever its scan lines. Alone it
// is the shape the programs set to hide the cursor.
constexpr uint16_t HiddenCursorShape = 0x2000;

// Whether the display has colours (false: a monochrome display, video mode 7).
bool VideoHasColour();
void SetVideoHasColour(bool colour);

// Test support: blanks the memory (0x20, 0x07), cursor home with the start shape.
void ResetVideo();
