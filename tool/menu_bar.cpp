#include "tool/menu_bar.h"

#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "screen/screen_output.h"

#include <algorithm>
#include <string>

namespace {

void BeepMenu() {
    Beep(300, 200);
}

} // namespace

void MenuBar(uint8_t selected, uint8_t row, uint8_t hotAttr, uint8_t normalAttr,
             uint8_t selectedAttr, uint8_t stripAttr, MenuBarItems items, uint8_t count,
             uint8_t& choice) {
    // Items are numbered from 1 as the callers count them; items[i - 1] is item i.
    std::string hotLetters;
    int total = 0;
    for (int i = 1; i <= count; i++) {
        const MenuItem& item = items[i - 1];
        if (hotLetters.size() < 10) hotLetters += item.Text.At(2);
        total += item.Text.Length();
    }
    WriteAt(row, items[count - 1].Pos, stripAttr, std::string(std::clamp(total - 1, 0, 58), ' '));

    for (;;) {
        for (int i = 1; i <= count; i++) {
            const MenuItem& item = items[i - 1];
            WriteAt(row, item.Pos, normalAttr, item.Text.View());
            WriteAt(row, item.Pos + 1, hotAttr, std::string(1, item.Text.At(2)));
        }
        WriteAt(row, items[selected - 1].Pos, selectedAttr, items[selected - 1].Text.View());

        char key = ReadKey();
        if (key == KeyEnter) {
            choice = selected;
            return;
        }
        if (key != 0) {
            size_t p = hotLetters.find(UpperAscii(key));
            if (p != std::string::npos) {
                choice = uint8_t(p + 1);
                return;
            }
            BeepMenu();
            continue;
        }
        uint8_t scan = uint8_t(ReadKey());
        if (scan == ScanRight) {
            selected = selected >= count ? 1 : selected + 1;
        } else if (scan == ScanLeft) {
            selected = selected <= 1 ? count : selected - 1;
        } else {
            BeepMenu();
        }
    }
}
