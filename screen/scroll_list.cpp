#include "screen/scroll_list.h"

#include "platform/console.h"
#include "platform/keys.h"
#include "screen/line_editor.h"
#include "screen/screen_output.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint8_t ListStyle = 4;
constexpr uint8_t ListWindowId = 6;
constexpr char UpArrow = 24;
constexpr char DownArrow = 25;

int ListLength(const ListNode* node) {
    int n = 0;
    for (; node; node = node->Next) n++;
    return n;
}

// The first entry of the row that holds entry n.
int RowStart(const ScrollView& v, int n) {
    return n - (n - 1) % v.Columns;
}

int PageSize(const ScrollView& v) {
    return v.Rows * v.Columns;
}

// The First of the last page: the row of the last entry ends up on the bottom row.
int LastPageFirst(const ScrollView& v) {
    return std::max(1, v.Count + v.Columns - (v.Count - 1) % v.Columns - PageSize(v));
}

// The first character of the Text that is not a blank, in upper case; -1 for none.
int FirstLetter(const ListNode& node) {
    for (char c : node.Text.View())
        if (c != ' ') return UpCaseCode(uint8_t(c));
    return -1;
}

// Set while OpenScrollView opens its window: the window layer refused it.
bool openRefused = false;
void NoteRefusal(uint8_t) {
    openRefused = true;
}

} // namespace

bool OpenScrollView(ScrollView& v, ListNode* list, uint8_t col, uint8_t row, int count, int rows,
                    int columns, int current, uint16_t windowAttr, uint16_t frameAttr) {
    v = ScrollView{};
    v.List = v.Cursor = list;
    v.StartCursorRow = CursorRow();
    v.StartCursorCol = CursorCol();
    v.Count = std::min(std::max(count, 0), ListLength(list));
    if (v.Count == 0) return false;
    v.Columns = std::max(columns, 1);
    v.Rows = std::max(rows, 1);
    v.Current = std::clamp(current, 1, v.Count);
    v.First = RowStart(v, v.Current);

    if (v.Rows > v.Count && v.Columns == 1) v.Rows = v.Count;
    if (PageSize(v) > v.Count)
        v.Rows = (v.Count - (v.Count - 1) % v.Columns + v.Columns) / v.Columns;

    for (ListNode* n = list; n; n = n->Next) v.Width = std::max(v.Width, n->Text.Length());
    for (ListNode* n = list; n; n = n->Next)
        n->Text.Set(PadRight(n->Text.View(), uint8_t(v.Width)));

    int height = std::min(v.Rows + 2, int(Screen.ScreenRows));
    int width = std::min(v.Width * v.Columns + 2, int(Screen.ScreenCols));
    WindowErrorProc programHook = WindowErrorHook;
    openRefused = false;
    WindowErrorHook = NoteRefusal;
    OpenWindow(uint8_t(row + 1), col, uint8_t(height), uint8_t(width), windowAttr, frameAttr,
               ListStyle, ListWindowId);
    WindowErrorHook = programHook;
    if (openRefused) RuntimeError(HeapOverflowError);
    v.Col = uint8_t(col + 1);
    return true;
}

void DrawScrollView(const ScrollView& v, uint16_t normalAttr, uint16_t highlightAttr) {
    const size_t cell = size_t(v.Width);
    const std::string blanks(cell, ' ');
    const ListNode* node = ListNodeAt(v.List, v.First);
    int entry = v.First;
    for (int r = 1; r <= v.Rows; r++) {
        for (int c = 0; c < v.Columns; c++, entry++) {
            uint8_t wcol = uint8_t(c * v.Width + v.Col);
            if (entry > v.Count || !node) {
                WindowWrite(uint8_t(r), wcol, blanks);
                continue;
            }
            const std::string_view text = node->Text.View().substr(0, cell);
            if (entry == v.Current) {
                CurrentWindow.TextAttr = highlightAttr;
                WindowWrite(uint8_t(r), wcol, text);
                CurrentWindow.TextAttr = normalAttr;
            } else {
                WindowWrite(uint8_t(r), wcol, text);
            }
            node = node->Next;
        }
    }

    if (v.First < 2)
        ClearWindowLine(WindowTopBorder);
    else
        WindowTitle(WindowTopBorder, TitleAlignRight, KeepCellAttr, std::string{'[', UpArrow, ']'});
    if (v.First >= LastPageFirst(v))
        ClearWindowLine(WindowBottomBorder);
    else
        WindowTitle(WindowBottomBorder, TitleAlignRight, KeepCellAttr,
                    std::string{'[', DownArrow, ']'});
}

void FitScrollFirst(ScrollView& v) {
    if (v.Current > v.First + PageSize(v) - 1) {
        v.First += v.Columns;
        if (v.Current > v.First + PageSize(v) - 1) v.First = RowStart(v, v.Current);
    }
    if (v.First > v.Count - PageSize(v) + 1) v.First = LastPageFirst(v);
    if (v.Current < v.First) v.First = RowStart(v, v.Current);
}

void SearchScrollView(ScrollView& v, uint8_t key) {
    // Cursor walks the entries after Current, round from the last to the first, and
    // stops on a match or back on Current; i is the number of its entry.
    v.Cursor = ListNodeAt(v.List, v.Current);
    int i = v.Current;
    for (;;) {
        v.Cursor = v.Cursor->Next;
        i++;
        if (i > v.Count || !v.Cursor) {
            i = 1;
            v.Cursor = v.List;
        }
        if (i == v.Current || FirstLetter(*v.Cursor) == key) break;
    }
    v.Current = i;
    FitScrollFirst(v);
}

void MoveScrollView(ScrollView& v, uint8_t scan) {
    const int page = PageSize(v);
    auto home = [&] { v.Current = v.First = 1; };
    auto end = [&] {
        v.Current = v.Count;
        v.First = LastPageFirst(v);
    };
    switch (scan) {
    case ScanHome: home(); break;
    case ScanEnd: end(); break;
    case ScanUp:
        if (v.Current - v.Columns >= 1) {
            v.Current -= v.Columns;
            if (v.Current < v.First) v.First -= v.Columns;
        }
        break;
    case ScanDown:
        if (v.Current + v.Columns <= v.Count) {
            v.Current += v.Columns;
            if (v.Current > v.First + page - 1) v.First += v.Columns;
        }
        break;
    case ScanLeft:
        if (v.Current > 1) {
            v.Current--;
            if (v.Current < v.First) v.First -= v.Columns;
        }
        break;
    case ScanRight:
        if (v.Current < v.Count) {
            v.Current++;
            if (v.Current > v.First + page - 1) v.First += v.Columns;
        }
        break;
    case ScanPgUp:
        if (v.Current - page > 0) {
            v.Current -= page;
            v.First = RowStart(v, v.Current);
        } else {
            home();
        }
        break;
    case ScanPgDn:
        if (v.Current + page < v.Count) {
            v.Current += page;
            v.First = RowStart(v, v.Current);
            if (v.First > v.Count - page + 1) v.First = LastPageFirst(v);
        } else {
            end();
        }
        break;
    default: break;
    }
}

void CloseScrollView(const ScrollView& v) {
    GotoRowCol(v.StartCursorRow, v.StartCursorCol);
    CloseWindow();
    SetWindowOptions(0);
    SetCursorShape(NormalCursor);
}

int ScrollList(ListNode*& head, uint8_t col, uint8_t row, int count, int rows, int columns,
               int current, uint16_t windowAttr, uint16_t frameAttr, uint16_t normalAttr,
               uint16_t highlightAttr, std::string_view prompt) {
    ScrollView v;
    if (!OpenScrollView(v, head, col, row, count, rows, columns, current, windowAttr, frameAttr))
        return 0;
    DrawScrollView(v, normalAttr, highlightAttr);
    uint8_t key = 0;
    do {
        FillArea(24, 21, uint8_t(Screen.ScreenRows - 23), 24, 0, ' ');
        WriteAt(2, 12, frameAttr, prompt);
        WriteAt(24, 21, frameAttr,
                "[ Record " + NumToText(v.Current, 0) + " of " + NumToText(v.Count, 0) + " ]");
        GotoRowCol(v.StartCursorRow, v.StartCursorCol);
        key = UpCaseCode(uint8_t(ReadKey()));
        if (key != 0)
            SearchScrollView(v, key);
        else
            MoveScrollView(v, uint8_t(ReadKey()));
        DrawScrollView(v, normalAttr, highlightAttr);
    } while (key != KeyEnter && key != KeyEsc);
    head = v.Cursor;
    CloseScrollView(v);
    return key == KeyEnter ? v.Current : 0;
}
