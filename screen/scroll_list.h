// The scrolling list: a window onto a linked list of entries, in one or more columns, with
// the cursor keys, paging, and a jump to the next entry that starts with a typed letter.
// ScrollList runs it as a modal question (the specialty picker); the pieces below it are
// the same browsing for the list editor of the diagnoses and the journal, which adds its
// own keys around them.
//
// Entries are numbered from 1 in list order. The view shows Rows x Columns cells from
// entry First, row by row; entry Current is highlighted. Up and down marks on the frame
// tell whether entries lie above or below the page.
#pragma once
#include "screen/list_node.h"

#include <cstdint>
#include <string_view>

struct ScrollView {
    ListNode* List = nullptr; // the first node
    // The node of entry Current, as the last letter search left it. Cursor keys change
    // Current without moving it; the next ordinary key puts it back on entry Current.
    ListNode* Cursor = nullptr;
    int Current = 1; // the highlighted entry, 1..Count
    int First = 1;   // the entry in the top-left cell
    int Count = 0;   // entries in the list
    int Rows = 1;    // visible rows
    int Columns = 1; // entries per row
    int Width = 0;   // the longest Text; every Text is padded to it
    uint8_t Col = 1; // window column of the first cell of a row
    // The hardware cursor when the list started, put back before each key is read and at
    // the end, so that the list leaves the cursor where it found it.
    uint8_t StartCursorRow = 1, StartCursorCol = 1;
};

// Sets the view up and opens its window (frame style 4, window id 6) one row below row,
// at col (0 centres it across the screen); entries are written from interior column
// col + 1. Rows shrink to what count entries need; every Text of the list is padded with
// blanks to the longest. count is cut to the length of the list, columns and rows are at
// least 1 and current is kept to 1..count. Returns false, opening nothing, when the list
// is empty. A window that cannot be opened stops the program (heap overflow).
bool OpenScrollView(ScrollView& view, ListNode* list, uint8_t col, uint8_t row, int count, int rows,
                    int columns, int current, uint16_t windowAttr, uint16_t frameAttr);
// Draws the page and the frame's scroll marks. Each entry is drawn to Width characters at
// most: a Text made longer after the opening is cut to its cell, never over the next one or
// the frame, and the node keeps it whole. The window's TextAttr becomes highlightAttr
// for entry Current and normalAttr after it, so entries drawn before the current one keep
// the TextAttr of the moment (at the first drawing the window's own attribute).
void DrawScrollView(const ScrollView& view, uint16_t normalAttr, uint16_t highlightAttr);
// An ordinary key (upper case): Current moves to the next entry after it, wrapping round,
// whose first non-blank character in upper case is the key; no entry matching, it stays.
// Either way Cursor ends on entry Current and First is corrected to show it.
void SearchScrollView(ScrollView& view, uint8_t key);
// Brings First back to a page that shows Current and does not run past the last entry.
void FitScrollFirst(ScrollView& view);
// An extended key (scan code): Home, End, the arrows, PgUp and PgDn; Up and Down move a
// whole row. Nothing wraps; any other key does nothing.
void MoveScrollView(ScrollView& view, uint8_t scan);
// Puts the cursor back, closes the window, drops the window options and shows the cursor.
void CloseScrollView(const ScrollView& view);

// The modal list: status lines on rows 2 and 24 (the caller's prompt from column 12, and
// "[ Record n of m ]") in frameAttr, keys until Enter or Esc. Returns the highlighted
// entry's number for Enter and 0 for Esc; either way head then points to the node of the
// entry highlighted when the key was pressed. The caller keeps its own pointer to the
// first node, for freeing the list. An empty list returns 0 at once, showing nothing.
int ScrollList(ListNode*& head, uint8_t col, uint8_t row, int count, int rows, int columns,
               int current, uint16_t windowAttr, uint16_t frameAttr, uint16_t normalAttr,
               uint16_t highlightAttr, std::string_view prompt);
