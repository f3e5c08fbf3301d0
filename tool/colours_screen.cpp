// The Colours screen: the colours of the billing program's screens, chosen on a small
// sample of such a screen (an output window with a menu bar, a field prompt, a data field
// and an error line) from a grid of the first 130 text attributes.
#include "config/config_file.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "screen/pick_list.h"
#include "screen/screen_output.h"
#include "screen/windows.h"
#include "tool/koratool.h"
#include "tool/settings_screens.h"

namespace {

// The three colours the screen edits, in the order of the pick list.
enum ColourChoice : uint8_t { MenuChoice = 1, FieldPrompt = 2, DataField = 3, QuitChoice = 4 };

const PickListItems ChoiceItems = {MakeMenuItem(1, " Menu choice "),
                                   MakeMenuItem(2, " Field prompt "),
                                   MakeMenuItem(3, " Data field "), MakeMenuItem(4, " Quit ")};

// The grid: cell v (1..130) shows " . " in attribute v at screen row 7 + (v - 1) mod 13,
// column 3 + 3 * ((v - 1) div 13): ten columns of thirteen, each cell three wide.
constexpr int GridCells = 130;
constexpr int GridTop = 7, GridBottom = 19;
constexpr int GridLeft = 3, GridRight = 30, CellWidth = 3;
constexpr int GridRows = GridBottom - GridTop + 1;

// A remembered position is used only when it names a cell of the grid: the numbers come
// from KORA.CFG, and a damaged file must not put the mark outside the grid window.
bool IsGridCell(const GridPosition& p) {
    return p.Row >= GridTop && p.Row <= GridBottom && p.Col >= GridLeft && p.Col <= GridRight &&
           (p.Col - GridLeft) % CellWidth == 0;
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
void MoveOnGrid(uint8_t scan, GridPosition& pos, int& v) {
    switch (scan) {
    case ScanDown:
        v++;
        if (++pos.Row > GridBottom) {
            pos.Row = GridTop;
            pos.Col += CellWidth;
        }
        if (v > GridCells) {
            v = 1;
            pos = {GridTop, GridLeft};
        }
        break;
    case ScanUp:
        v--;
        if (--pos.Row < GridTop) {
            pos.Row = GridBottom;
            pos.Col -= CellWidth;
        }
        if (v < 1) {
            v = GridCells;
            pos = {GridBottom, GridRight};
        }
        break;
    case ScanRight:
        pos.Col += CellWidth;
        v += GridRows;
        if (pos.Col > GridRight) {
            pos.Col = GridLeft;
            v -= GridCells;
        }
        break;
    case ScanLeft:
        pos.Col -= CellWidth;
        v -= GridRows;
        if (pos.Col < GridLeft) {
            pos.Col = GridRight;
            v += GridCells;
        }
        break;
    default: break;
    }
}

// The grid for one colour, until Enter or Esc (both keep the colour shown). pos is the
// remembered cell of the choice, and the cell last left when this returns.
void PickFromGrid(int choice, GridPosition& pos) {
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
        WriteAt(uint8_t(pos.Row), uint8_t(pos.Col), 15, "[ ]");
        WriteAt(uint8_t(pos.Row), uint8_t(pos.Col + 1), colour, "*");
        char key = ReadKey();
        if (key == KeyEnter || key == KeyEsc) break;
        if (key != 0) continue;
        uint8_t scan = uint8_t(ReadKey());
        if (scan != ScanUp && scan != ScanDown && scan != ScanLeft && scan != ScanRight) continue;
        WriteAt(uint8_t(pos.Row), uint8_t(pos.Col), colour, " . ");
        MoveOnGrid(scan, pos, v);
    }
    CloseWindow();
}

} // namespace

namespace {

void RunColoursScreen(bool markConfigured) {
    // positions[c - MenuChoice] is the grid cell remembered for choice c.
    GridPositions positions = ConfigGridPositions(Config);
    for (GridPosition& p : positions)
        if (!IsGridCell(p)) p = {};

    DrawSampleScreen();
    uint8_t choice = MenuChoice;
    for (;;) {
        PickList(choice, 7, 6, 15, 0x70, 0, 15, ChoiceItems, 4, choice);
        if (choice == QuitChoice) break;
        PickFromGrid(choice, positions[choice - MenuChoice]);
    }

    if (markConfigured) Config.Configured = 1;
    Config.ColourScheme = StoredColourScheme;
    for (ColourSlot slot : {SlotBackground, SlotFrame, SlotMenuBar, SlotPrompt})
        Config.ColourSlots[slot] = PromptColour;
    for (ColourSlot slot : {SlotHotLetter, SlotMenuChoice, SlotErrorLine})
        Config.ColourSlots[slot] = MenuChoiceColour;
    Config.ColourSlots[SlotDataField] = DataFieldColour;

    // Before the first Drive choice the drive letter stored with the positions is a 0.
    SetConfigGridPositions(Config, positions);

    // The first answer a new practice stores: KORA.CFG is created here.
    SaveConfigCreatingIt();
    CloseWindow();
    SetCursorShape(0);
}

} // namespace

void ColoursScreen() {
    RunColoursScreen(true);
}

void FirstRunColoursScreen() {
    RunColoursScreen(false);
}
