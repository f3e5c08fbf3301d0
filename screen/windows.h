// Overlapping pop-up windows on the text screen. Opening a window saves the cells it will
// cover (shadow included), draws its frame, clears its interior and makes it current;
// closing it puts the saved cells back and makes the window below current again. Text is
// written relative to the current window's interior (1, 1 = InnerTop, InnerLeft). Each
// window keeps its own write position, cursor position and cursor shape, which come back
// when it is current again. A window can also be taken off the screen (hidden) with its
// image kept, and brought back unchanged.
//
// Six slots: slot 0 is the base window (the whole screen, no frame, nothing saved);
// windows on the screen fill slots 1..VisibleTop in stacking order, hidden windows slots
// HiddenBase..5. So at most five windows exist besides the base window.
#pragma once
#include <cstdint>
#include <string_view>

#include "screen/screen_output.h"

// Window option bits (SetWindowOptions) and window types (Flags).
constexpr uint16_t WindowShadowLeft = 0x0004;
constexpr uint16_t WindowShadowRight = 0x0008;
constexpr uint16_t WindowNoCursor = 0x0080;
constexpr uint16_t WindowOnScreen = 0x1000;
constexpr uint16_t WindowHidden = 0x2000;

// The border that WindowTitle writes in and ClearWindowLine redraws: any value but the
// bottom one means the top border.
enum WindowBorder : uint8_t { WindowTopBorder = 4, WindowBottomBorder = 5 };
// Where WindowTitle puts the title in the border: any value but left and right centres it.
enum TitleAlignment : uint8_t { TitleAlignLeft = 8, TitleAlignRight = 9, TitleCentred = 11 };

// Error codes passed to WindowErrorHook.
constexpr uint8_t WindowNoMemory = 1;
constexpr uint8_t WindowTableFull = 2;
constexpr uint8_t WindowNoneOpen = 5;

struct WindowRecord {
    uint8_t Top, Left;     // top-left corner, frame included
    uint8_t Height, Width; // frame included
    uint8_t Bottom, Right;
    // The interior: the window less its frame (the whole window for Style 0).
    uint8_t InnerTop, InnerLeft;
    uint8_t InnerHeight, InnerWidth;
    uint8_t InnerBottom, InnerRight;
    uint16_t TextAttr;  // text and clearing; callers may change it
    uint16_t FrameAttr; // frame and ClearWindowLine
    uint16_t OpenAttr;  // the interior attribute given at open
    uint8_t Style;      // frame style 0..14 (0: no frame)
    uint8_t LineStyle;  // style whose separator WindowHLine draws; callers may change it
    uint8_t Id;         // caller's window number for ShowWindow; need not be unique
    uint8_t WinCursorRow, WinCursorCol; // cursor position relative to the interior
    uint16_t Flags;                     // options at open | WindowOnScreen or WindowHidden
    uint16_t CursorShape;
    // The saved area starts on row Top and covers the window and its shadow.
    uint8_t SaveCol, SaveWidth, SaveHeight;
    uint16_t SaveSize; // SaveHeight * SaveWidth * 2
    // Heap block of SaveSize bytes: the cells under the window while it is on the
    // screen; its own image (Height x Width cells) while it is hidden.
    uint8_t* SaveBuffer;
    ScreenTarget Target;       // the screen, or for a hidden window its image in SaveBuffer
    uint8_t HomeTop, HomeLeft; // where a hidden window comes back
};

// The live record of the current window: the working copy, written back to its slot
// whenever another window becomes current.
extern WindowRecord CurrentWindow;

// Called with an error code when an operation cannot be done; the operation is then
// abandoned. Null (the default): the operation is only abandoned.
using WindowErrorProc = void (*)(uint8_t code);
extern WindowErrorProc WindowErrorHook;

// Once, after InitVideo: sets up the base window (with attr; the screen cleared when
// clear is true). Gives back any save buffers still held.
void InitWindows(uint16_t attr, bool clear);
// Options for windows opened from now on; of the two shadow bits the right one wins.
void SetWindowOptions(uint16_t options);
// Opens a window on top. Row 0 centres it vertically, Col 0 horizontally.
void OpenWindow(uint8_t row, uint8_t col, uint8_t height, uint8_t width, uint16_t interiorAttr,
                uint16_t frameAttr, uint8_t style, uint8_t id);
// Closes the top window.
void CloseWindow();
// where is a WindowBorder, align a TitleAlignment. The title is cut to the inner width less
// one cell each side. The write position does not change.
void WindowTitle(uint8_t where, uint8_t align, uint16_t attr, std::string_view s);
// Redraws the border where (a WindowBorder) between the corners.
void ClearWindowLine(uint8_t where);
// Blanks the interior in TextAttr; write position and cursor to 1, 1.
void ClearWindow();
void WindowWrite(uint8_t row, uint8_t col, std::string_view s);
void WindowWriteCentred(uint8_t row, std::string_view s);
void WindowSetWritePos(uint8_t row, uint8_t col);
void WindowCursorToWritePos();
// A separator line of LineStyle's character (nothing for LineStyle 0).
void WindowHLine(uint8_t row, uint8_t col, uint8_t len);
// Blanks in attr from (row, col) to the end of the interior row; the write position
// stays at (row, col).
void ClearToLineEnd(uint8_t row, uint8_t col, uint16_t attr);
// Takes the top window off the screen, keeping its image.
void HideWindow();
// Brings the window with that Id back (on top, when it was hidden or covered).
void ShowWindow(uint8_t id);

// Test support: gives back every save buffer and empties the window table; the options
// and the hook go back to their defaults.
void ResetWindows();
