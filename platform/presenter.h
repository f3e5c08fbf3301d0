// What the console needs from its two presenters: the terminal (ncursesw, the only code
// that talks to curses) and the headless one of the tests (a key script). Internal to the
// platform layer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// --- Terminal presenter ---

// Enters the full-screen terminal. Returns false with the reason when there is no
// terminal to use (standard input or output is not a terminal, the terminal type is
// unknown). Entering again after LeaveTerminal resumes the same screen.
bool EnterTerminal(std::string& error);
// Leaves full-screen mode and puts the terminal back as it was; nothing when not entered.
void LeaveTerminal();
bool TerminalEntered();

// Shows the video memory and the hardware cursor: only cells that changed since the last
// call are sent, everything after a resize.
void PresentTerminal();
// The DOS bytes of the next key (possibly several keys). Waits for one when wait is true;
// otherwise returns an empty string at once when none is ready. Keys the programs do not
// know, or that come while the terminal is too small, are dropped.
std::string ReadTerminalKeys(bool wait);
void RingTerminalBell();

// How one attribute byte is shown on a terminal that offers the given colours. Colours
// are ANSI colour numbers (0-7, 8-15 bright); on a terminal without colours only the
// flags are used.
enum class TerminalColours : uint8_t { None, Eight, Sixteen };
struct TerminalCellStyle {
    int foreground, background;
    bool bold, underline, reverse, blink, invisible;
};
TerminalCellStyle StyleOfAttribute(uint8_t attr, TerminalColours colours);

// The window operation of xterm-like terminals that asks for a text area of rows x cols
// (CSI 8 ; rows ; cols t). A terminal that does not offer it ignores it.
std::string WindowSizeRequest(int rows, int cols);

// The words of text in lines of at most width characters, broken at blanks, so that a
// message on a narrow terminal never splits a number; only a word wider than a whole
// line is cut.
std::vector<std::string> WrapWords(std::string_view text, int width);

// --- Headless presenter ---

// The key script: DOS bytes, taken from the front.
void ResetHeadlessScript(std::string_view keys);
void AppendHeadlessScript(std::string_view keys);
size_t HeadlessScriptLeft();
// The next byte of the script, or -1 when it is used up.
int TakeHeadlessByte();
// Called with the count of bytes taken (from 1, since it was set) each time one is
// handed out, before the program acts on it: a test changes the world between two keys
// there, as a user swaps a diskette. The reset of the script removes it.
void SetHeadlessKeyHook(std::function<void(size_t)> afterKey);
