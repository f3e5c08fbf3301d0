#include "screen/windows.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/heap.h"
#include "platform/video.h"

WindowRecord CurrentWindow = {};
WindowErrorProc WindowErrorHook = nullptr;

namespace {

constexpr int SlotCount = 6;
// The base window is on the screen and can be neither closed nor hidden (bit 0x0002).
constexpr uint16_t BaseWindowFlags = WindowOnScreen | 0x0002;
// The option bits of Flags, and bit 15, which a window keeps through hiding and showing.
constexpr uint16_t KeptFlags = 0x8FFF;
// Set on a window while it is hidden, cleared again when it is shown.
constexpr uint16_t HiddenMark = 0x0020;
constexpr uint16_t ShadowAttr = 0x0000;
constexpr char ShadowChar = ' ';
constexpr uint8_t TitleMargin = 1;

// The 15 characters of each frame style: top-left, top line, top-right, left side, right
// side, bottom-left, bottom line, bottom-right, left joint, separator line, right joint,
// top joint, separator column, bottom joint, crossing. Style 0 has no frame; its blanks
// serve ClearWindowLine.
constexpr char FrameChars[15][16] = {
    "               ",
    "               ",
    "\xDA\xC4\xBF\xB3\xB3\xC0\xC4\xD9\xC3\xC4\xB4\xC2\xB3\xC1\xC5",
    "\xC9\xCD\xBB\xBA\xBA\xC8\xCD\xBC\xCC\xCD\xB9\xCB\xBA\xCA\xCE",
    "\xD5\xCD\xB8\xB3\xB3\xD4\xCD\xBE\xC6\xCD\xB5\xD1\xB3\xCF\xD8",
    "\xD6\xC4\xB7\xBA\xBA\xD3\xC4\xBD\xC7\xC4\xB6\xD2\xBA\xD0\xD7",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xC4\xDB\xDB\xB3\xDB\xC5",
    "\xDB\xDF\xDB\xDB\xDB\xDB\xDC\xDB\xDB\xC4\xDB\xDF\xB3\xDC\xC5",
    "\xDE\xDF\xDD\xDE\xDD\xDE\xDC\xDD\xDE\xC4\xDD\xDF\xB3\xDC\xC5",
    "\xDC\xDC\xDC\xDD\xDE\xDF\xDF\xDF\xDD\xC4\xDE\xDC\xB3\xDF\xC5",
    "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xC4\xB0\xB0\xB3\xB0\xC5",
    "\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xC4\xB1\xB1\xB3\xB1\xC5",
    "\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xB2\xC4\xB2\xB2\xB3\xB2\xC5",
    "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA",
    "\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9",
};
enum FramePart {
    TopLeft,
    TopLine,
    TopRight,
    LeftSide,
    RightSide,
    BottomLeft,
    BottomLine,
    BottomRight,
    SeparatorLine = 9
};

// The window table. Slot 0 is the base window; slots 1..VisibleTop hold the windows on
// the screen in stacking order, slots HiddenBase..5 the hidden ones, the most recently
// hidden lowest. Slots between them are empty (all zero). A slot's record is up to date
// except for the current window's, whose working copy is CurrentWindow.
struct WindowTable {
    WindowRecord Slots[SlotCount];
    uint8_t VisibleTop;
    uint8_t HiddenBase;
    uint8_t CurrentIndex;
    uint8_t TrackedWindow; // slot whose hardware cursor the layer looks after
    uint16_t Options;
    uint16_t StartShape; // the cursor shape every window starts with
};
WindowTable Table = {{}, 0, SlotCount, 0, 0, 0, 0};

void ReportError(uint8_t code) {
    if (WindowErrorHook) WindowErrorHook(code);
}

// An unknown style draws as a frame of blanks rather than reading past the table.
const char* StyleChars(uint8_t style) {
    return FrameChars[style < 15 ? style : 1];
}

std::string_view OneChar(const char* chars, int part) {
    return {chars + part, 1};
}

bool HasShadow(uint16_t flags) {
    return flags & (WindowShadowLeft | WindowShadowRight);
}

uint8_t Shrink(uint8_t size, uint8_t by) {
    return size > by ? uint8_t(size - by) : 0;
}

// Places a window's corner at (top, left) and derives the rest of its geometry, the saved
// area included, from Height, Width, Style and the shadow bits of Flags.
void PlaceGeometry(WindowRecord& w, uint8_t top, uint8_t left) {
    uint8_t frame = w.Style != 0 ? 1 : 0;
    w.Top = top;
    w.Left = left;
    w.Bottom = uint8_t(top + w.Height - 1);
    w.Right = uint8_t(left + w.Width - 1);
    w.InnerTop = uint8_t(top + frame);
    w.InnerLeft = uint8_t(left + frame);
    w.InnerHeight = Shrink(w.Height, 2 * frame);
    w.InnerWidth = Shrink(w.Width, 2 * frame);
    w.InnerBottom = uint8_t(w.Bottom - frame);
    w.InnerRight = uint8_t(w.Right - frame);
    bool shadow = HasShadow(w.Flags);
    w.SaveCol = uint8_t(left - (w.Flags & WindowShadowLeft ? 2 : 0));
    w.SaveWidth = uint8_t(w.Width + (shadow ? 2 : 0));
    w.SaveHeight = uint8_t(w.Height + (shadow ? 1 : 0));
    w.SaveSize = uint16_t(w.SaveHeight * w.SaveWidth * 2);
}

uint16_t ImageBytes(const WindowRecord& w) {
    return uint16_t(w.Height * w.Width * 2);
}

// A save buffer or a temporary image, when the largest free block can hold it.
uint8_t* TakeBlock(uint16_t bytes) {
    if (HeapLargest() < bytes) return nullptr;
    return static_cast<uint8_t*>(HeapTake(bytes));
}

void DrawFrame(const WindowRecord& w) {
    if (w.Style == 0) {
        FillArea(w.Top, w.Left, w.Height, w.Width, w.TextAttr, ' ');
        return;
    }
    const char* c = StyleChars(w.Style);
    uint8_t across = Shrink(w.Width, 2);
    uint8_t down = Shrink(w.Height, 2);
    WriteAt(w.Top, w.Left, w.FrameAttr, OneChar(c, TopLeft));
    FillNext(1, across, w.FrameAttr, c[TopLine]);
    WriteNext(w.FrameAttr, OneChar(c, TopRight));
    FillArea(uint8_t(w.Top + 1), w.Left, down, 1, w.FrameAttr, c[LeftSide]);
    FillArea(uint8_t(w.Top + 1), w.Right, down, 1, w.FrameAttr, c[RightSide]);
    WriteAt(w.Bottom, w.Left, w.FrameAttr, OneChar(c, BottomLeft));
    FillNext(1, across, w.FrameAttr, c[BottomLine]);
    WriteNext(w.FrameAttr, OneChar(c, BottomRight));
    FillArea(w.InnerTop, w.InnerLeft, w.InnerHeight, w.InnerWidth, w.TextAttr, ' ');
}

// Two columns beside the window from its second row down, and one row under it, shifted
// two cells towards the shadow's side.
void DrawShadow(const WindowRecord& w) {
    uint8_t down = Shrink(w.Height, 1);
    uint8_t below = uint8_t(w.Bottom + 1);
    if (w.Flags & WindowShadowRight) {
        FillArea(uint8_t(w.Top + 1), uint8_t(w.Right + 1), down, 2, ShadowAttr, ShadowChar);
        FillArea(below, uint8_t(w.Left + 2), 1, w.Width, ShadowAttr, ShadowChar);
    } else if (w.Flags & WindowShadowLeft) {
        FillArea(uint8_t(w.Top + 1), uint8_t(w.Left - 2), down, 2, ShadowAttr, ShadowChar);
        FillArea(below, uint8_t(w.Left - 2), 1, w.Width, ShadowAttr, ShadowChar);
    }
}

// Points the target at the screen for drawing by the window layer itself; the write
// position this leaves is put right by the activation that ends every such operation.
void TargetTheScreen() {
    Screen = Table.Slots[0].Target;
}

// A window on the screen leaves it: the cells under it come back and SaveBuffer takes its
// own image (Height x Width cells). temp holds at least SaveSize bytes.
void LiftImage(WindowRecord& w, uint8_t* temp) {
    SaveRect(w.Top, w.Left, w.Height, w.Width, temp);
    RestoreRect(w.Top, w.SaveCol, w.SaveHeight, w.SaveWidth, w.SaveBuffer);
    std::memcpy(w.SaveBuffer, temp, ImageBytes(w));
}

// The reverse of LiftImage at the window's present geometry: SaveBuffer again holds what
// lies under the window and its shadow.
void PlaceImage(WindowRecord& w, uint8_t* temp) {
    SaveRect(w.Top, w.SaveCol, w.SaveHeight, w.SaveWidth, temp);
    RestoreRect(w.Top, w.Left, w.Height, w.Width, w.SaveBuffer);
    DrawShadow(w);
    std::memcpy(w.SaveBuffer, temp, w.SaveSize);
}

void LeaveCurrentWindow() {
    WindowRecord& w = CurrentWindow;
    if ((w.Flags & WindowOnScreen) && Table.CurrentIndex == Table.TrackedWindow) {
        // Byte arithmetic: a cursor outside the interior comes back to the same cell.
        w.WinCursorRow = uint8_t(CursorRow() - w.InnerTop + 1);
        w.WinCursorCol = uint8_t(CursorCol() - w.InnerLeft + 1);
        w.CursorShape = GetCursorShape();
    }
    w.Target.WritePos = Screen.WritePos;
    Table.Slots[Table.CurrentIndex] = w;
}

void SelectSlot(uint8_t slot) {
    CurrentWindow = Table.Slots[slot];
    Table.CurrentIndex = slot;
    Screen = CurrentWindow.Target;
}

void ActivateCurrentWindow() {
    const WindowRecord& w = CurrentWindow;
    if (!(w.Flags & WindowOnScreen)) return;
    Table.TrackedWindow = Table.CurrentIndex;
    Screen.WritePos = w.Target.WritePos;
    SetCursorShape(w.CursorShape);
    GotoRowCol(uint8_t(w.InnerTop + w.WinCursorRow - 1), uint8_t(w.InnerLeft + w.WinCursorCol - 1));
}

// Gives back every save buffer and empties the table.
void ReleaseWindows() {
    for (int slot = 1; slot < SlotCount; ++slot) {
        WindowRecord& w = Table.Slots[slot];
        bool used = slot <= Table.VisibleTop || slot >= Table.HiddenBase;
        if (used && w.SaveBuffer) HeapGive(w.SaveBuffer, w.SaveSize);
    }
    Table = {{}, 0, SlotCount, 0, 0, 0, 0};
    CurrentWindow = {};
}

// Makes the covered window in slot k the top window. Every window from k up is lifted off
// the screen, top first; those above k are put back in their order and k last on top.
// Each lift and placement keeps its save buffer describing what lies under it, so every
// later CloseWindow restores the right cells.
void RaiseWindow(uint8_t k) {
    uint8_t top = Table.VisibleTop;
    uint16_t largest = 0;
    for (int slot = k; slot <= top; ++slot) largest = std::max(largest, Table.Slots[slot].SaveSize);
    uint8_t* temp = TakeBlock(largest);
    if (!temp) {
        ReportError(WindowNoMemory);
        return;
    }
    TargetTheScreen();
    for (int slot = top; slot >= k; --slot) LiftImage(Table.Slots[slot], temp);
    for (int slot = k + 1; slot <= top; ++slot) PlaceImage(Table.Slots[slot], temp);
    PlaceImage(Table.Slots[k], temp);
    HeapGive(temp, largest);
    WindowRecord raised = Table.Slots[k];
    for (int slot = k; slot < top; ++slot) Table.Slots[slot] = Table.Slots[slot + 1];
    Table.Slots[top] = raised;
    SelectSlot(top);
    ActivateCurrentWindow();
}

void ShowHiddenWindow(uint8_t slot) {
    WindowRecord w = Table.Slots[slot];
    uint8_t* temp = TakeBlock(w.SaveSize);
    if (!temp) {
        ReportError(WindowNoMemory);
        return;
    }
    for (int s = slot; s > Table.HiddenBase; --s) Table.Slots[s] = Table.Slots[s - 1];
    Table.Slots[Table.HiddenBase] = {};
    ++Table.HiddenBase;
    ++Table.VisibleTop;
    Table.CurrentIndex = Table.VisibleTop;

    PlaceGeometry(w, w.HomeTop, w.HomeLeft);
    w.Flags = uint16_t((w.Flags & KeptFlags & ~HiddenMark) | WindowOnScreen);
    TargetTheScreen();
    SetWritePos(w.InnerTop, w.InnerLeft);
    w.Target = Screen;
    CurrentWindow = w;
    PlaceImage(CurrentWindow, temp);
    HeapGive(temp, w.SaveSize);
    Table.Slots[Table.VisibleTop] = CurrentWindow;
    ActivateCurrentWindow();
}

} // namespace

void ResetWindows() {
    ReleaseWindows();
    WindowErrorHook = nullptr;
}

void InitWindows(uint16_t attr, bool clear) {
    ReleaseWindows();

    WindowRecord& base = CurrentWindow;
    base.Height = Screen.ScreenRows;
    base.Width = Screen.ScreenCols;
    base.TextAttr = base.FrameAttr = base.OpenAttr = attr;
    base.Style = base.LineStyle = 0;
    base.Id = 0;
    base.Flags = BaseWindowFlags;
    PlaceGeometry(base, 1, 1);
    base.CursorShape = GetCursorShape();
    Table.StartShape = base.CursorShape;

    // The base window draws on the video memory itself.
    Screen.Buffer = VideoMemory();
    if (clear) {
        ClearWindow();
    } else {
        base.WinCursorRow = base.WinCursorCol = 1;
        SetWritePos(base.InnerTop, base.InnerLeft);
    }
    base.Target = Screen;
    Table.Slots[0] = base;
    ActivateCurrentWindow();
}

void SetWindowOptions(uint16_t options) {
    if ((options & WindowShadowLeft) && (options & WindowShadowRight))
        options &= uint16_t(~WindowShadowLeft);
    Table.Options = options;
}

void OpenWindow(uint8_t row, uint8_t col, uint8_t height, uint8_t width, uint16_t interiorAttr,
                uint16_t frameAttr, uint8_t style, uint8_t id) {
    if (Table.VisibleTop == Table.HiddenBase - 1) {
        ReportError(WindowTableFull);
        return;
    }
    LeaveCurrentWindow();

    // A window is at least one cell and at most the screen in each direction, so that its
    // saved area always fits the 16-bit SaveSize.
    WindowRecord w = {};
    w.Flags = uint16_t(WindowOnScreen | Table.Options);
    w.Height = std::max<uint8_t>(1, std::min(height, Screen.ScreenRows));
    w.Width = std::max<uint8_t>(1, std::min(width, Screen.ScreenCols));
    if (row == 0) row = uint8_t((Screen.ScreenRows - w.Height) / 2 + 1);
    if (col == 0) col = uint8_t((Screen.ScreenCols - w.Width) / 2 + 1);
    w.Style = style;
    PlaceGeometry(w, row, col);

    w.SaveBuffer = TakeBlock(w.SaveSize);
    if (!w.SaveBuffer) {
        ReportError(WindowNoMemory);
        return;
    }
    ++Table.VisibleTop;
    Table.CurrentIndex = Table.VisibleTop;
    w.TextAttr = w.OpenAttr = interiorAttr;
    w.FrameAttr = frameAttr;
    w.Id = id;
    w.LineStyle = style;
    w.CursorShape =
        uint16_t(Table.StartShape | ((w.Flags & WindowNoCursor) ? HiddenCursorShape : 0));

    TargetTheScreen();
    SetWritePos(w.InnerTop, w.InnerLeft);
    w.Target = Screen;
    w.WinCursorRow = w.WinCursorCol = 1;
    SaveRect(w.Top, w.SaveCol, w.SaveHeight, w.SaveWidth, w.SaveBuffer);
    CurrentWindow = w;
    DrawFrame(w);
    DrawShadow(w);
    Table.Slots[Table.VisibleTop] = CurrentWindow;
    ActivateCurrentWindow();
}

void CloseWindow() {
    if (Table.VisibleTop == 0) {
        ReportError(WindowNoneOpen);
        ActivateCurrentWindow();
        return;
    }
    // Only the top window can be closed, even when ShowWindow made the base window current.
    if (Table.CurrentIndex != Table.VisibleTop) {
        LeaveCurrentWindow();
        SelectSlot(Table.VisibleTop);
    }
    WindowRecord& w = CurrentWindow;
    assert(w.Flags & WindowOnScreen);
    RestoreRect(w.Top, w.SaveCol, w.SaveHeight, w.SaveWidth, w.SaveBuffer);
    HeapGive(w.SaveBuffer, w.SaveSize);
    Table.Slots[Table.VisibleTop] = {};
    --Table.VisibleTop;
    SelectSlot(Table.VisibleTop);
    ActivateCurrentWindow();
}

void WindowTitle(uint8_t where, uint8_t align, uint16_t attr, std::string_view s) {
    const WindowRecord& w = CurrentWindow;
    uint16_t keep = Screen.WritePos;
    s = s.substr(0, Shrink(w.InnerWidth, 2 * TitleMargin));
    uint8_t row = where == WindowBottomBorder ? w.Bottom : w.Top;
    if (align == TitleAlignLeft)
        WriteAt(row, uint8_t(w.InnerLeft + TitleMargin), attr, s);
    else if (align == TitleAlignRight)
        WriteAt(row, uint8_t(w.InnerRight - TitleMargin - (int(s.size()) - 1)), attr, s);
    else
        WriteCentred(row, w.InnerLeft, w.InnerRight, attr, s);
    Screen.WritePos = keep;
}

void ClearWindowLine(uint8_t where) {
    const WindowRecord& w = CurrentWindow;
    uint16_t keep = Screen.WritePos;
    const char* c = StyleChars(w.Style);
    bool bottom = where == WindowBottomBorder;
    FillArea(bottom ? w.Bottom : w.Top, w.InnerLeft, 1, w.InnerWidth, w.FrameAttr,
             c[bottom ? BottomLine : TopLine]);
    Screen.WritePos = keep;
}

void ClearWindow() {
    WindowRecord& w = CurrentWindow;
    FillArea(w.InnerTop, w.InnerLeft, w.InnerHeight, w.InnerWidth, w.TextAttr, ' ');
    SetWritePos(w.InnerTop, w.InnerLeft);
    w.WinCursorRow = w.WinCursorCol = 1;
    if (w.Flags & WindowOnScreen) GotoRowCol(w.InnerTop, w.InnerLeft);
}

void WindowWrite(uint8_t row, uint8_t col, std::string_view s) {
    const WindowRecord& w = CurrentWindow;
    WriteAt(uint8_t(w.InnerTop + row - 1), uint8_t(w.InnerLeft + col - 1), w.TextAttr, s);
}

void WindowWriteCentred(uint8_t row, std::string_view s) {
    const WindowRecord& w = CurrentWindow;
    WriteCentred(uint8_t(w.InnerTop + row - 1), w.InnerLeft, w.InnerRight, w.TextAttr, s);
}

void WindowSetWritePos(uint8_t row, uint8_t col) {
    const WindowRecord& w = CurrentWindow;
    SetWritePos(uint8_t(w.InnerTop + row - 1), uint8_t(w.InnerLeft + col - 1));
}

void WindowCursorToWritePos() {
    WindowRecord& w = CurrentWindow;
    w.WinCursorRow = uint8_t(WritePosRow() - w.InnerTop + 1);
    w.WinCursorCol = uint8_t(WritePosCol() - w.InnerLeft + 1);
    if (w.Flags & WindowOnScreen) GotoRowCol(WritePosRow(), WritePosCol());
}

void WindowHLine(uint8_t row, uint8_t col, uint8_t len) {
    const WindowRecord& w = CurrentWindow;
    if (w.LineStyle == 0) return;
    FillArea(uint8_t(w.InnerTop + row - 1), uint8_t(w.InnerLeft + col - 1), 1, len, w.TextAttr,
             StyleChars(w.LineStyle)[SeparatorLine]);
}

void ClearToLineEnd(uint8_t row, uint8_t col, uint16_t attr) {
    const WindowRecord& w = CurrentWindow;
    WindowSetWritePos(row, col);
    int first = w.InnerLeft + col - 1;
    if (first <= w.InnerRight) FillNext(1, uint8_t(w.InnerRight - first + 1), attr, ' ');
    WindowSetWritePos(row, col);
}

void HideWindow() {
    uint8_t top = Table.VisibleTop;
    if (top == 0) {
        LeaveCurrentWindow();
        SelectSlot(0);
        return;
    }
    // The check comes first, so that a refusal leaves every window as it was.
    uint16_t bytes = Table.Slots[top].SaveSize;
    uint8_t* temp = TakeBlock(bytes);
    if (!temp) {
        ReportError(WindowNoMemory);
        return;
    }
    LeaveCurrentWindow();
    SelectSlot(top);
    WindowRecord& w = CurrentWindow;
    TargetTheScreen();
    LiftImage(w, temp);
    HeapGive(temp, bytes);

    w.HomeTop = w.Top;
    w.HomeLeft = w.Left;
    PlaceGeometry(w, 1, 1);
    w.Flags = uint16_t((w.Flags & KeptFlags) | WindowHidden | HiddenMark);
    // Writes to the hidden window land in its image; the image is Height x Width cells,
    // so the target ends there even when the buffer is larger (room for the shadow).
    w.Target = {w.Height, w.Width, ImageBytes(w), false, 0, 0, w.SaveBuffer};
    w.Target.WritePos = uint16_t(((w.InnerTop - 1) * w.Width + (w.InnerLeft - 1)) * 2);

    Table.Slots[top] = {};
    --Table.HiddenBase;
    --Table.VisibleTop;
    Table.Slots[Table.HiddenBase] = w;
    SelectSlot(Table.VisibleTop);
    ActivateCurrentWindow();
}

void ShowWindow(uint8_t id) {
    LeaveCurrentWindow();
    int found = -1;
    for (int slot = Table.VisibleTop; slot >= 0 && found < 0; --slot)
        if (Table.Slots[slot].Id == id) found = slot;
    for (int slot = Table.HiddenBase; slot < SlotCount && found < 0; ++slot)
        if (Table.Slots[slot].Id == id) found = slot;
    if (found < 0) return;

    uint8_t slot = uint8_t(found);
    if (slot > Table.VisibleTop) {
        ShowHiddenWindow(slot);
    } else if (slot == Table.VisibleTop || slot == 0) {
        SelectSlot(slot);
        ActivateCurrentWindow();
    } else {
        RaiseWindow(slot);
    }
}
