// The console: keyboard, speaker, line input and the text mode. Two presenters serve it:
// the terminal (ncursesw) and the headless one of the tests, which takes its keys from a
// script and records the bells.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads one key in DOS form (a character, or 0 and then the scan code on the next call).
// The screen is presented before the program waits. Ctrl-C from the terminal ends the
// program as SIGINT does (runtime.h): the terminal is raw, so it arrives as a key.
char ReadKey();
// Whether a key is waiting (after presenting the screen).
bool KeyPressed();
// Shows the video memory now (only changed cells are sent).
void PresentScreen();

// Speaker: a tone of hz for ms milliseconds, then silence. On the terminal a tone is the
// bell; frequency and duration are recorded for tests.
void Beep(unsigned hz, unsigned ms);
void Delay(unsigned ms);
struct BeepRecord {
    unsigned hz, ms;
};
const std::vector<BeepRecord>& RecordedBeeps();
void ClearRecordedBeeps();
// Test support: no key pending, no beep recorded, an empty key script. Headless mode,
// once started, stays.
void ResetConsole();

// The console's line input at the hardware cursor: echo, Backspace, Enter; at most
// maxLen characters. Written with attr into the video memory. With an echoWidth the echo
// stays within that many cells from the cursor, scrolling the line within them, so that a
// field that ends at a window's frame is never written past it. With escaped, Esc also
// ends the input and sets *escaped (false after Enter); without it Esc is ignored.
std::string ReadLineInput(unsigned maxLen, uint8_t attr, unsigned echoWidth = 0,
                          bool* escaped = nullptr);

// Saving the text mode enters the full-screen terminal (the presenter starts); restoring
// it leaves the terminal as it was. Both are safe to call more than once.
void SaveTextMode();
void RestoreTextMode();

// Headless presenter for tests: keys come from the script (DOS bytes: "\0H" is Up); a
// ReadKey with the script empty throws HeadlessKeysExhausted, so a test never hangs.
struct HeadlessKeysExhausted {};
void StartHeadless(std::string_view keys = {});
void PushHeadlessKeys(std::string_view keys);
size_t HeadlessKeysLeft();
bool IsHeadless();
// Screen text of a row (1-based) as the CP437 bytes of the cells, and one cell's attribute.
std::string ScreenRowText(int row);
uint8_t ScreenAttr(int row, int col);
