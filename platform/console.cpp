// The console: keys in DOS form, the speaker, the line input and the text mode, served
// either by the terminal presenter or, once a test has called StartHeadless, by the key
// script of the headless presenter.
#include "platform/console.h"

#include "platform/keys.h"
#include "platform/presenter.h"
#include "platform/runtime.h"
#include "platform/video.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

struct ConsoleState {
    // Set by StartHeadless and kept for the rest of the run: from then on no call reaches
    // the terminal.
    bool headless = false;
    // DOS bytes read from the terminal and not yet returned by ReadKey: the scan code
    // after a 0, or keys that arrived together. Unused in headless mode, where the script
    // itself holds the bytes still to come.
    std::string pending;
    // Set when ReadKey returned the 0 of an extended key: the next byte is its scan code.
    bool scanNext = false;
    std::vector<BeepRecord> beeps;
};

ConsoleState g_console;

// The terminal presenter is started on first use; a program that is not attached to a
// terminal ends here with the reason rather than waiting for keys that cannot come.
void EnsureTerminal() {
    if (TerminalEntered()) return;
    std::string error;
    if (EnterTerminal(error)) return;
    WriteSafeStderr(error);
    ssize_t written = write(STDERR_FILENO, "\n", 1);
    (void)written;
    ExitProgram(1);
}

void Sleep(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void WriteCell(int cell, char ch, uint8_t attr) {
    uint8_t* p = VideoMemory() + cell * 2;
    p[0] = static_cast<uint8_t>(ch);
    p[1] = attr;
}

void CursorToCell(int cell) {
    SetHardwareCursor(static_cast<uint8_t>(cell / VideoCols + 1),
                      static_cast<uint8_t>(cell % VideoCols + 1));
}

} // namespace

char ReadKey() {
    if (g_console.headless) {
        int byte = TakeHeadlessByte();
        if (byte < 0) throw HeadlessKeysExhausted{};
        return static_cast<char>(byte);
    }
    EnsureTerminal();
    if (g_console.pending.empty()) {
        PresentTerminal();
        while (g_console.pending.empty()) g_console.pending = ReadTerminalKeys(true);
    }
    char key = g_console.pending.front();
    g_console.pending.erase(0, 1);
    if (g_console.scanNext) {
        g_console.scanNext = false;
    } else if (key == 0) {
        g_console.scanNext = true;
    } else if (key == KeyCtrlC) {
        // The interruption's own exit: the exit procedures, the terminal restored, status
        // 130. Typed during a long step, it is read, and acts, at the next key wait.
        raise(SIGINT);
    }
    return key;
}

bool KeyPressed() {
    if (g_console.headless) return HeadlessScriptLeft() > 0;
    EnsureTerminal();
    if (!g_console.pending.empty()) return true;
    PresentTerminal();
    g_console.pending = ReadTerminalKeys(false);
    return !g_console.pending.empty();
}

void PresentScreen() {
    if (g_console.headless) return;
    EnsureTerminal();
    PresentTerminal();
}

void Beep(unsigned hz, unsigned ms) {
    g_console.beeps.push_back({hz, ms});
    if (g_console.headless) return;
    // The terminal has no tone: the bell stands for it, and the program waits as long as
    // the tone would have sounded, so that bells in a row stay apart.
    if (TerminalEntered()) {
        PresentTerminal();
        RingTerminalBell();
    }
    Sleep(ms);
}

void Delay(unsigned ms) {
    if (g_console.headless) return;
    if (TerminalEntered()) PresentTerminal();
    Sleep(ms);
}

const std::vector<BeepRecord>& RecordedBeeps() {
    return g_console.beeps;
}
void ClearRecordedBeeps() {
    g_console.beeps.clear();
}

void ResetConsole() {
    const bool headless = g_console.headless;
    g_console = ConsoleState{};
    g_console.headless = headless;
    ResetHeadlessScript({});
}

std::string ReadLineInput(unsigned maxLen, uint8_t attr, unsigned echoWidth, bool* escaped) {
    if (escaped) *escaped = false;
    constexpr int Cells = VideoRows * VideoCols;
    int start = (HardwareCursorRow() - 1) * VideoCols + (HardwareCursorCol() - 1);
    if (start < 0 || start >= Cells) start = 0;
    // Without a width the echo runs on along the screen rows up to the last cell of the
    // screen, and the line holds exactly the characters shown from start on.
    const bool scrolls = echoWidth > 0;
    const unsigned width = scrolls ? std::min(echoWidth, unsigned(Cells - start)) : 0;
    std::string line;
    // Within a width, the tail of the line that leaves the cursor a cell of its own is
    // shown; a cell that no longer shows a character is blanked as a Backspace blanks
    // it, and nothing is ever drawn past the width.
    size_t wasShown = 0;
    auto showScrolled = [&] {
        const size_t shown = std::min(line.size(), size_t(width - 1));
        const size_t from = line.size() - shown;
        for (size_t i = 0; i < shown; ++i) WriteCell(start + int(i), line[from + i], attr);
        for (size_t i = shown; i < wasShown; ++i) WriteCell(start + int(i), ' ', attr);
        wasShown = shown;
        CursorToCell(start + int(shown));
    };
    for (;;) {
        char key = ReadKey();
        if (key == 0) {
            ReadKey(); // extended keys take no part in line input
            continue;
        }
        if (key == KeyEnter) break;
        if (key == KeyEsc && escaped) {
            *escaped = true;
            break;
        }
        if (key == KeyBackspace) {
            if (line.empty()) continue;
            line.pop_back();
            if (scrolls) {
                showScrolled();
                continue;
            }
            int cell = start + static_cast<int>(line.size());
            WriteCell(cell, ' ', attr);
            CursorToCell(cell);
            continue;
        }
        uint8_t ch = static_cast<uint8_t>(key);
        if (ch < 0x20 || ch == 0x7F) continue;
        if (line.size() >= maxLen) continue;
        if (scrolls) {
            line += key;
            showScrolled();
            continue;
        }
        int cell = start + static_cast<int>(line.size());
        if (cell >= Cells) continue;
        WriteCell(cell, key, attr);
        line += key;
        CursorToCell(cell + 1 < Cells ? cell + 1 : cell);
    }
    return line;
}

void SaveTextMode() {
    if (g_console.headless) return;
    EnsureTerminal();
}

void RestoreTextMode() {
    if (g_console.headless) return;
    LeaveTerminal();
}

void StartHeadless(std::string_view keys) {
    if (TerminalEntered()) LeaveTerminal();
    g_console = ConsoleState{};
    g_console.headless = true;
    ResetHeadlessScript(keys);
}

void PushHeadlessKeys(std::string_view keys) {
    AppendHeadlessScript(keys);
}
size_t HeadlessKeysLeft() {
    return HeadlessScriptLeft();
}
bool IsHeadless() {
    return g_console.headless;
}
