// The headless presenter of the tests: keys come from a script of DOS bytes, and the
// screen is read back from the video memory instead of being shown.
#include "platform/console.h"
#include "platform/presenter.h"
#include "platform/video.h"

#include <functional>
#include <utility>

namespace {

// The script and how much of it has been read: bytes [next, end) are still to come.
struct HeadlessScript {
    std::string keys;
    size_t next = 0;
    size_t taken = 0; // since the hook was set, across appends
    std::function<void(size_t)> afterKey;
};

HeadlessScript g_script;

} // namespace

void ResetHeadlessScript(std::string_view keys) {
    g_script.keys.assign(keys);
    g_script.next = 0;
    g_script.taken = 0;
    g_script.afterKey = nullptr;
}

void SetHeadlessKeyHook(std::function<void(size_t)> afterKey) {
    g_script.afterKey = std::move(afterKey);
    g_script.taken = 0;
}

void AppendHeadlessScript(std::string_view keys) {
    g_script.keys.erase(0, g_script.next);
    g_script.next = 0;
    g_script.keys.append(keys);
}

size_t HeadlessScriptLeft() {
    return g_script.keys.size() - g_script.next;
}

int TakeHeadlessByte() {
    if (g_script.next == g_script.keys.size()) return -1;
    const uint8_t byte = static_cast<uint8_t>(g_script.keys[g_script.next++]);
    ++g_script.taken;
    if (g_script.afterKey) g_script.afterKey(g_script.taken);
    return byte;
}

std::string ScreenRowText(int row) {
    if (row < 1 || row > VideoRows) return {};
    const uint8_t* cell = VideoMemory() + (row - 1) * VideoCols * 2;
    std::string text(VideoCols, ' ');
    for (int col = 0; col < VideoCols; ++col) text[col] = static_cast<char>(cell[col * 2]);
    return text;
}

uint8_t ScreenAttr(int row, int col) {
    if (row < 1 || row > VideoRows || col < 1 || col > VideoCols) return 0;
    return VideoMemory()[((row - 1) * VideoCols + (col - 1)) * 2 + 1];
}
