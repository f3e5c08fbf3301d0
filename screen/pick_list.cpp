#include "screen/pick_list.h"

#include "platform/console.h"
#include "platform/keys.h"
#include "screen/screen_output.h"
#include "screen/text_helpers.h"
#include "screen/windows.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint16_t PickListOptions = WindowShadowRight | WindowNoCursor;
constexpr uint8_t PickListStyle = 4;
constexpr uint8_t PickListWindowId = 6;

// Set by the window layer's error hook while the pick list opens its window: the window
// could not be opened (no memory for its save buffer, or the window table is full).
bool openFailed = false;
WindowErrorProc programHook = nullptr;

void NoteOpenFailure(uint8_t code) {
    openFailed = true;
    if (programHook) programHook(code);
}

// Opens the list's window and tells whether it is on the screen. The program's own error
// hook, if it has one, still hears of a failure.
bool OpenListWindow(uint8_t row, uint8_t col, uint8_t height, uint8_t width, uint8_t windowAttr,
                    uint8_t frameAttr) {
    programHook = WindowErrorHook;
    openFailed = false;
    WindowErrorHook = NoteOpenFailure;
    OpenWindow(row, col, height, width, windowAttr, frameAttr, PickListStyle, PickListWindowId);
    WindowErrorHook = programHook;
    return !openFailed;
}

} // namespace

void PickList(uint8_t selected, uint8_t row, uint8_t col, uint8_t normalAttr, uint8_t selectedAttr,
              uint8_t windowAttr, uint8_t frameAttr, PickListItems items, uint8_t count,
              uint8_t& choice) {
    if (count > items.size()) count = uint8_t(items.size());
    if (count == 0) {
        choice = 0;
        return;
    }
    if (selected < 1 || selected > count) selected = 1;

    // shown[i - 1] is item i as drawn: its text up to a run of three blanks. width is the
    // longest of them plus one, the interior width of the window; it is at most 26.
    std::array<std::string, 10> shown;
    size_t width = 0;
    for (int i = 1; i <= count; i++) {
        shown[i - 1] = CutAtTripleSpace(items[i - 1].Text.View());
        width = std::max(width, shown[i - 1].size());
    }
    width += 1;
    auto itemRow = [&](int i) { return uint8_t(row + items[i - 1].Pos - 1); };

    SetWindowOptions(PickListOptions);
    bool opened = OpenListWindow(uint8_t(row - 1), uint8_t(col - 1), uint8_t(count + 2),
                                 uint8_t(width + 2), windowAttr, frameAttr);
    // Without its window (the program is short of memory) the list still asks its
    // question, drawn without a frame over the cells of the items, which are kept here and
    // put back afterwards: the list never closes a window it did not open.
    uint8_t under[10 * 26 * 2];
    if (!opened) SaveRect(row, col, count, uint8_t(width), under);

    for (int i = 1; i <= count; i++) WriteAt(itemRow(i), col, normalAttr, shown[i - 1]);
    for (;;) {
        WriteAt(itemRow(selected), col, selectedAttr,
                PadRight(shown[selected - 1], uint8_t(width)));
        char key = ReadKey();
        if (key == KeyEnter) break;
        if (key != 0) continue;
        uint8_t scan = uint8_t(ReadKey());
        if (scan != ScanDown && scan != ScanUp) continue;
        WriteAt(itemRow(selected), col, normalAttr, PadRight(shown[selected - 1], uint8_t(width)));
        if (scan == ScanDown)
            selected = selected == count ? 1 : uint8_t(selected + 1);
        else
            selected = selected == 1 ? count : uint8_t(selected - 1);
    }

    choice = selected;
    SetWindowOptions(0);
    if (opened)
        CloseWindow();
    else
        RestoreRect(row, col, count, uint8_t(width), under);
}
