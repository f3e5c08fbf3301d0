// The Colours screen: the colours of the billing program's screens, chosen on a small
// sample of such a screen (an output window with a menu bar, a field prompt, a data field
// and an error line) from a grid of the first 130 text attributes.
#include "config/config_file.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "screen/pick_list.h"
#include "screen/screen_output.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"
#include "tool/settings_screens.h"

#include <string>

namespace {

// The three colours the screen edits, in the order of the pick list.
enum ColourChoice : uint8_t { MenuChoice = 1, FieldPrompt = 2, DataField = 3, QuitChoice = 4 };
constexpr int EditedColours = 3;

const PickListItems ChoiceItems = {MakeMenuItem(1, " Menu choice "),
                                   MakeMenuItem(2, " Field prompt "),
                                   MakeMenuItem(3, " Data field "), MakeMenuItem(4, " Quit ")};

// The grid: cell v (1..130) shows " . " in attribute v at screen row 7 + (v - 1) mod 13,
// column 3 + 3 * ((v - 1) div 13): ten columns of thirteen, each cell three wide.
constexpr int GridCells = 130;
constexpr int GridTop = 7, GridBottom = 19;
constexpr int GridLeft = 3, GridRight = 30, CellWidth = 3;
constexpr int GridRows = GridBottom - GridTop + 1;

// A grid position; row 0 (or column 0) means none is remembered.
struct GridPos {
    int row = 0, col = 0;
};

// A remembered position is used only when it names a cell of the grid: the numbers come
// from KORA.CFG, and a damaged file must not put the mark outside the grid window.
bool IsGridCell(const GridPos& p) {
    return p.row >= GridTop && p.row <= GridBottom && p.col >= GridLeft && p.col <= GridRight &&
           (p.col - GridLeft) % CellWidth == 0;
}

// The two-digit number at characters at and at + 1 of DriveAndGrid; 0 when they are
// missing or not digits.
int GridNumber(int at) {
    std::string text = Config.DriveAndGrid.Str();
    if (int(text.size()) < at + 1) return 0;
    char a = text[size_t(at - 1)], b = text[size_t(at)];
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    return (a - '0') * 10 + (b - '0');
}

uint8_t& ColourOf(int choice) {
    switch (choice) {
    case MenuChoice: return MenuChoiceColour;
    case FieldPrompt: return PromptColour;
    default: return DataFieldColour;
    }
}

// The sample elements that show the choice's colour.
void DrawSampleOf(int choice, uint8_t attr) {
    switch (choice) {
    case MenuChoice:
        WriteAt(5, 39, attr, "P");
        WriteAt(5, 58, attr, "U");
        WriteAt(5, 71, attr, "E");
        WriteAt(5, 49, attr, " Ohip ");
        break;
    case FieldPrompt: WriteAt(8, 40, attr, "Patient Name: "); break;
    default: WriteAt(8, 54, attr, "Doe Jones           "); break;
    }
}

void DrawSampleScreen() {
    OpenWindow(4, 37, 19, 40, PromptColour, PromptColour, 2, 2);
    WindowTitle(WindowTopBorder, TitleCentred, PromptColour, " OUTPUT WINDOW ");
    WriteAt(5, 38, PromptColour, " Patient    Ohip    Utilities    Exit ");
    DrawSampleOf(MenuChoice, MenuChoiceColour);
    DrawSampleOf(FieldPrompt, PromptColour);
    DrawSampleOf(DataField, DataFieldColour);
    WriteAt(20, 40, MenuChoiceColour, "Errorline, any key to continue");
}

void DrawGrid() {
    for (int v = 1; v <= GridCells; v++)
        WriteAt(uint8_t(GridTop + (v - 1) % GridRows),
                uint8_t(GridLeft + CellWidth * ((v - 1) / GridRows)), uint16_t(v), " . ");
}

// One arrow key on the grid: pos and v move together, with the wrap rules of the grid.
// v may start anywhere (it is the colour's stored value); it comes back to 1..130 at the
// grid's ends.
void MoveOnGrid(uint8_t scan, GridPos& pos, int& v) {
    switch (scan) {
    case ScanDown:
        v++;
        if (++pos.row > GridBottom) {
            pos.row = GridTop;
            pos.col += CellWidth;
        }
        if (v > GridCells) {
            v = 1;
            pos = {GridTop, GridLeft};
        }
        break;
    case ScanUp:
        v--;
        if (--pos.row < GridTop) {
            pos.row = GridBottom;
            pos.col -= CellWidth;
        }
        if (v < 1) {
            v = GridCells;
            pos = {GridBottom, GridRight};
        }
        break;
    case ScanRight:
        pos.col += CellWidth;
        v += GridRows;
        if (pos.col > GridRight) {
            pos.col = GridLeft;
            v -= GridCells;
        }
        break;
    case ScanLeft:
        pos.col -= CellWidth;
        v -= GridRows;
        if (pos.col < GridLeft) {
            pos.col = GridRight;
            v += GridCells;
        }
        break;
    default: break;
    }
}

// The grid for one colour, until Enter or Esc (both keep the colour shown). pos is the
// remembered cell of the choice, and the cell last left when this returns.
void PickFromGrid(int choice, GridPos& pos) {
    SetWindowOptions(WindowNoCursor);
    OpenWindow(6, 2, 15, 32, 0, 15, 2, 1);
    DrawGrid();

    uint8_t& colour = ColourOf(choice);
    int v = colour;
    if (!IsGridCell(pos)) {
        pos = {GridTop, GridLeft};
        v = 1;
    }
    for (;;) {
        colour = uint8_t(v);
        DrawSampleOf(choice, colour);
        WriteAt(uint8_t(pos.row), uint8_t(pos.col), 15, "[ ]");
        WriteAt(uint8_t(pos.row), uint8_t(pos.col + 1), colour, "*");
        char key = ReadKey();
        if (key == KeyEnter || key == KeyEsc) break;
        if (key != 0) continue;
        uint8_t scan = uint8_t(ReadKey());
        if (scan != ScanUp && scan != ScanDown && scan != ScanLeft && scan != ScanRight) continue;
        WriteAt(uint8_t(pos.row), uint8_t(pos.col), colour, " . ");
        MoveOnGrid(scan, pos, v);
    }
    CloseWindow();
}

} // namespace

void ColoursScreen() {
    // positions[c] is the grid cell remembered for choice c (1..3): DriveAndGrid's
    // characters 2-13 hold them as six two-digit numbers, row then column.
    GridPos positions[EditedColours + 1];
    for (int c = 1; c <= EditedColours; c++) {
        positions[c] = {GridNumber(4 * c - 2), GridNumber(4 * c)};
        if (!IsGridCell(positions[c])) positions[c] = {};
    }

    DrawSampleScreen();
    uint8_t choice = MenuChoice;
    for (;;) {
        PickList(choice, 7, 6, 15, 0x70, 0, 15, ChoiceItems, 4, choice);
        if (choice == QuitChoice) break;
        PickFromGrid(choice, positions[choice]);
    }

    Config.Configured = 1;
    Config.ColourScheme = StoredColourScheme;
    for (ColourSlot slot : {SlotBackground, SlotFrame, SlotMenuBar, SlotPrompt})
        Config.ColourSlots[slot] = PromptColour;
    for (ColourSlot slot : {SlotHotLetter, SlotMenuChoice, SlotErrorLine})
        Config.ColourSlots[slot] = MenuChoiceColour;
    Config.ColourSlots[SlotDataField] = DataFieldColour;

    // The drive letter's byte is kept even while the text is empty: before the first
    // Drive choice it is the 0 of a blank record.
    std::string grid(1, Config.DriveAndGrid.ch[0]);
    for (int c = 1; c <= EditedColours; c++)
        grid += ZeroPad(std::to_string(positions[c].row), 2) +
                ZeroPad(std::to_string(positions[c].col), 2);
    Config.DriveAndGrid.Set(grid);

    SaveConfig();
    CloseWindow();
    SetCursorShape(0);
}
