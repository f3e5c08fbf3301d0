// The terminal presenter: shows the video memory with ncursesw and turns what the terminal
// sends into DOS keys. The only code that talks to curses.
#define NCURSES_WIDECHAR 1
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/keys.h"
#include "platform/presenter.h"
#include "platform/runtime.h"
#include "platform/video.h"

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <cwchar>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int EscapeWaitMs = 25;
constexpr size_t MaxEscapeSequence = 32;

struct TerminalState {
    SCREEN* screen = nullptr;
    bool entered = false;
    // What the terminal offers; the video memory may still ask for monochrome.
    TerminalColours colours = TerminalColours::None;
    // The colour pair of each (foreground, background) ANSI combination, index
    // fg * 16 + bg; 0 until first used. Pairs are numbered in order of first use.
    std::array<int, 256> pairs{};
    int nextPair = 1;
    // What the terminal shows, as cells of the video memory: valid only while shownValid,
    // which a resize, a re-entry or a change of colour mode clears.
    std::array<uint8_t, VideoBytes> shown{};
    bool shownValid = false;
    TerminalColours shownColours = TerminalColours::None;
    // The last curs_set value, -1 when unknown.
    int cursorVisibility = -1;
    // Set while the terminal is smaller than the screen: a message is shown instead of
    // the cells, and keys are dropped until a resize makes room, but for Ctrl-C, which
    // leaves, and Esc, which leaves while no screen of the program has been shown yet.
    bool tooSmall = false;
    // Set once the program's screen has been shown: from then on the user may be in the
    // middle of a screen, and Esc on the message must not be taken for a way out.
    bool screenShown = false;
    // Set when the terminal was asked to grow at start: the request that puts its size
    // back, sent on the way out (it is also in the leave sequence).
    std::string sizeBack;
    // The character shown for each CP437 byte: its Unicode glyph, or an ASCII stand-in
    // where the locale cannot show the glyph in one column.
    std::array<wchar_t, 256> glyphs{};
};

TerminalState g_terminal;

// What a fatal signal or the run-time error exit needs to leave full-screen mode without
// calling into curses: the tty mode in force before the presenter started and the
// terminal's sequences that undo full-screen mode, copied at start.
//
// SIGTERM, SIGHUP and SIGINT are held off in every function below that calls curses or
// writes to the terminal (TerminateSignalsHeld), and let through only while the program
// waits for input: their exit then never writes into the middle of an update, and never
// finds the terminal half entered or half left, with g_fullScreen saying otherwise.
volatile sig_atomic_t g_fullScreen = 0;
struct termios g_savedTermios;
bool g_haveSavedTermios = false;
char g_leaveSequence[256];
size_t g_leaveLength = 0;

// Async-signal-safe: write() and tcsetattr() only, and only once.
void RestoreTerminalAfterFault() {
    if (!g_fullScreen) return;
    g_fullScreen = 0;
    if (g_leaveLength > 0) {
        ssize_t written = write(STDOUT_FILENO, g_leaveSequence, g_leaveLength);
        (void)written;
    }
    if (g_haveSavedTermios) tcsetattr(STDIN_FILENO, TCSADRAIN, &g_savedTermios);
}

// Whether the current terminal has the terminfo string capability.
bool HasCapability(const char* capability) {
    const char* s = tigetstr(capability);
    return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s != '\0';
}

// Appends a terminfo string without its padding delays ($<n>).
void AppendLeaveString(const char* capability) {
    const char* s = tigetstr(capability);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
    while (*s != '\0') {
        if (s[0] == '$' && s[1] == '<') {
            const char* end = std::strchr(s, '>');
            if (end != nullptr) {
                s = end + 1;
                continue;
            }
        }
        if (g_leaveLength + 1 >= sizeof g_leaveSequence) return;
        g_leaveSequence[g_leaveLength++] = *s++;
    }
}

void PrepareLeaveSequence() {
    g_leaveLength = 0;
    AppendLeaveString("sgr0");
    AppendLeaveString("cnorm");
    AppendLeaveString("rmkx");
    size_t before = g_leaveLength;
    AppendLeaveString("rmcup");
    // Without an alternate screen the last frame would stay below the shell's prompt: the
    // screen is cleared as at a normal exit, and what follows starts at its top left.
    if (g_leaveLength == before) AppendLeaveString("clear");
    if (g_leaveLength == before && g_leaveLength + 2 < sizeof g_leaveSequence) {
        g_leaveSequence[g_leaveLength++] = '\r';
        g_leaveSequence[g_leaveLength++] = '\n';
    }
}

void WriteToTerminal(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

// Most terminal windows open a row short of the screen: one that is smaller is asked once
// to grow to it, keeping a side that is larger already. Its size at start goes back on
// every way out, the run-time error exit and fatal signals included; a terminal that did
// not grow is asked for the size it has, which changes nothing.
void AskForTheScreenSize() {
    if (LINES >= VideoRows && COLS >= VideoCols) return;
    g_terminal.sizeBack = WindowSizeRequest(LINES, COLS);
    if (g_leaveLength + g_terminal.sizeBack.size() < sizeof g_leaveSequence) {
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): bytes with a length
        std::memcpy(g_leaveSequence + g_leaveLength, g_terminal.sizeBack.data(),
                    g_terminal.sizeBack.size());
        g_leaveLength += g_terminal.sizeBack.size();
    }
    WriteToTerminal(WindowSizeRequest(LINES > VideoRows ? LINES : VideoRows,
                                      COLS > VideoCols ? COLS : VideoCols));
}

wchar_t AsciiStandIn(char32_t glyph) {
    switch (glyph) {
    case 0x2500:
    case 0x2550: return L'-';
    case 0x2502:
    case 0x2551: return L'|';
    case 0x2191:
    case 0x25B2: return L'^';
    case 0x2193:
    case 0x25BC: return L'v';
    case 0x2192:
    case 0x25BA: return L'>';
    case 0x2190:
    case 0x25C4: return L'<';
    case 0x00A0: return L' ';
    default: break;
    }
    if (glyph >= 0x2500 && glyph <= 0x257F) return L'+';
    if ((glyph >= 0x2580 && glyph <= 0x259F) || glyph == 0x25A0) return L'#';
    return L'?';
}

void PrepareGlyphs() {
    for (int ch = 0; ch < 256; ++ch) {
        char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(ch));
        wchar_t wide = static_cast<wchar_t>(glyph);
        g_terminal.glyphs[ch] = glyph < 0x80 || wcwidth(wide) == 1 ? wide : AsciiStandIn(glyph);
    }
}

TerminalColours DetectColours() {
    if (!has_colors() || start_color() != OK) return TerminalColours::None;
    // Sixteen foregrounds on eight backgrounds (bit 7 of an attribute blinks) take 128
    // pairs besides the terminal's own pair 0. Eight colours take 64; terminals that offer
    // exactly 64 pairs leave one combination short, which then shows in pair 0 (screen
    // programs use a handful of combinations, so it is not met in practice).
    if (COLORS >= 16 && COLOR_PAIRS > 16 * 8) return TerminalColours::Sixteen;
    if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) return TerminalColours::Eight;
    return TerminalColours::None;
}

int PairOf(int foreground, int background) {
    int& pair = g_terminal.pairs[foreground * 16 + background];
    if (pair == 0 && g_terminal.nextPair < COLOR_PAIRS) {
        if (init_extended_pair(g_terminal.nextPair, foreground, background) == OK) {
            pair = g_terminal.nextPair++;
        }
    }
    return pair;
}

void DrawCell(int row, int col, uint8_t ch, uint8_t attr, TerminalColours colours) {
    TerminalCellStyle style = StyleOfAttribute(attr, colours);
    wchar_t text[2] = {style.invisible ? L' ' : g_terminal.glyphs[ch], L'\0'};
    attr_t flags = A_NORMAL;
    if (style.bold) flags |= A_BOLD;
    if (style.underline) flags |= A_UNDERLINE;
    if (style.reverse) flags |= A_REVERSE;
    if (style.blink) flags |= A_BLINK;
    int pair = colours == TerminalColours::None ? 0 : PairOf(style.foreground, style.background);
    cchar_t cell;
    setcchar(&cell, text, flags, 0, &pair);
    mvadd_wch(row, col, &cell);
}

void ShowTooSmall() {
    g_terminal.tooSmall = true;
    g_terminal.shownValid = false;
    const std::string paragraphs[] = {
        "Please make the terminal at least " + std::to_string(VideoCols) + " x " +
            std::to_string(VideoRows) + " (it is now " + std::to_string(COLS) + " x " +
            std::to_string(LINES) + ")",
        g_terminal.screenShown ? "Ctrl-C ends the program." : "Esc or Ctrl-C ends the program.",
        // xterm ignores the request to grow unless its window operations are allowed.
        "In xterm: resize the window, or start it as xterm -geometry 80x25, or set "
        "XTerm*allowWindowOps: true in ~/.Xresources.",
    };
    std::vector<std::string> lines;
    for (const std::string& paragraph : paragraphs) {
        if (!lines.empty()) lines.emplace_back();
        for (std::string& line : WrapWords(paragraph, COLS)) lines.push_back(std::move(line));
    }
    attrset(A_NORMAL);
    erase();
    for (size_t i = 0; i < lines.size() && int(i) < LINES; ++i)
        mvaddstr(int(i), 0, lines[i].c_str());
    curs_set(0);
    g_terminal.cursorVisibility = 0;
    refresh();
}

void HandleResize() {
    g_terminal.shownValid = false;
    erase();
    clearok(curscr, TRUE);
    PresentTerminal();
}

std::string KeysOfInput(int result, wint_t ch);

// A key code that ncurses made up for a terminfo extension (kLFT5 is Ctrl-Left): the key
// is named by keyname(), and read as the xterm modifier sequence it stands for.
std::string KeysOfNamedKey(int code) {
    const char* name = keyname(code);
    if (name == nullptr || name[0] != 'k') return {};
    static constexpr struct {
        const char* name;
        const char* csi; // what follows the modifier: a final letter, or "n~"
    } Names[] = {
        {"kUP", "A"},  {"kDN", "B"},  {"kRIT", "C"}, {"kLFT", "D"},  {"kHOM", "H"},
        {"kEND", "F"}, {"kIC", "2~"}, {"kDC", "3~"}, {"kPRV", "5~"}, {"kNXT", "6~"},
    };
    for (const auto& entry : Names) {
        size_t length = std::strlen(entry.name);
        if (std::strncmp(name, entry.name, length) != 0) continue;
        const char* modifier = name + length;
        if (modifier[0] < '2' || modifier[0] > '8' || modifier[1] != '\0') return {};
        std::string sequence = "\x1b[";
        if (entry.csi[1] == '~') {
            sequence += entry.csi[0];
            sequence += ';';
            sequence += modifier[0];
            sequence += '~';
        } else {
            sequence += "1;";
            sequence += modifier[0];
            sequence += entry.csi[0];
        }
        size_t consumed = 0;
        bool needMore = false;
        return DecodeEscapeSequence(sequence, consumed, needMore);
    }
    return {};
}

// After an Esc that ncurses did not match: collects what follows within a short wait and
// decodes it. Input that is no part of a sequence (a decoded key, a non-ASCII character)
// ends the collection and is decoded after it.
std::string ReadEscapeSequence() {
    std::string keys;
    std::string bytes = "\x1b";
    int deferredResult = ERR;
    wint_t deferredChar = 0;
    while (!bytes.empty()) {
        size_t consumed = 0;
        bool needMore = false;
        std::string key = DecodeEscapeSequence(bytes, consumed, needMore);
        if (needMore && deferredResult == ERR && bytes.size() < MaxEscapeSequence) {
            wtimeout(stdscr, EscapeWaitMs);
            wint_t ch = 0;
            int result = wget_wch(stdscr, &ch);
            if (result == OK && ch < 0x80) {
                bytes += static_cast<char>(ch);
                continue;
            }
            if (result != ERR) {
                deferredResult = result;
                deferredChar = ch;
            }
        }
        keys += key;
        bytes.erase(0, consumed > 0 ? consumed : 1);
    }
    if (deferredResult != ERR) keys += KeysOfInput(deferredResult, deferredChar);
    return keys;
}

// Whether DOS keys hold an Esc of its own (not a scan code after a 0).
bool HoldsEsc(const std::string& keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == '\0')
            ++i;
        else if (keys[i] == 0x1B)
            return true;
    }
    return false;
}

// The keys typed on the message of a terminal too small: Ctrl-C goes on to the console,
// which ends the program with it; Esc ends the program here while none of its screens
// has been shown (the message is then its first screen); every other key is dropped.
std::string KeysOnTooSmall(wint_t ch) {
    if (ch == KeyCtrlC) return std::string(1, KeyCtrlC);
    if (ch == 0x1B && HoldsEsc(ReadEscapeSequence()) && !g_terminal.screenShown) ExitProgram(0);
    return {};
}

std::string KeysOfInput(int result, wint_t ch) {
    if (result == KEY_CODE_YES) {
        if (ch == KEY_RESIZE) {
            HandleResize();
            return {};
        }
        if (g_terminal.tooSmall) return {};
        std::string keys = DosKeyOfCursesKey(static_cast<int>(ch));
        if (keys.empty() && static_cast<int>(ch) > KEY_MAX) {
            keys = KeysOfNamedKey(static_cast<int>(ch));
        }
        return keys;
    }
    if (g_terminal.tooSmall) return KeysOnTooSmall(ch);
    if (ch == 0x1B) return ReadEscapeSequence();
    return DosKeyOfChar(static_cast<char32_t>(ch));
}

} // namespace

bool EnterTerminal(std::string& error) {
    TerminateSignalsHeld held;
    if (g_terminal.entered) return true;
    if (g_terminal.screen != nullptr) {
        // Back from LeaveTerminal: the next refresh resumes full-screen mode; everything
        // is drawn again since the terminal showed other things meanwhile.
        g_terminal.entered = true;
        g_terminal.shownValid = false;
        g_terminal.cursorVisibility = -1;
        clearok(curscr, TRUE);
        // The size put back on leaving is asked for again.
        if (!g_terminal.sizeBack.empty())
            WriteToTerminal(WindowSizeRequest(LINES > VideoRows ? LINES : VideoRows,
                                              COLS > VideoCols ? COLS : VideoCols));
        g_fullScreen = 1;
        return true;
    }
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "This program needs a terminal: its standard input and output must be a "
                "terminal.";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        error = "This program needs a terminal: TERM is not set.";
        return false;
    }
    g_haveSavedTermios = tcgetattr(STDIN_FILENO, &g_savedTermios) == 0;
    // The user's locale tells ncurses how characters reach the terminal (UTF-8 or not).
    // Numbers stay in the C form: the text written to files and screens never depends on
    // the user's decimal separator.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    // Every screen is drawn cell by cell at its place: a terminal that cannot move its
    // cursor to a cell (a printing or dumb terminal) shows only a garbled line.
    if (screen != nullptr && !HasCapability("cup")) {
        endwin();
        delscreen(screen);
        screen = nullptr;
    }
    if (screen == nullptr) {
        error = "This program cannot use the terminal type \"" + std::string(term) + "\".";
        return false;
    }
    g_terminal = TerminalState{};
    g_terminal.screen = screen;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    // An update always runs to its end, so that the screen is complete whenever the
    // program waits, however fast keys arrive.
    typeahead(-1);
    set_escdelay(EscapeWaitMs);
    g_terminal.colours = DetectColours();
    PrepareGlyphs();
    PrepareLeaveSequence();
    AskForTheScreenSize();
    SetTerminalRestorer(&RestoreTerminalAfterFault);
    g_terminal.entered = true;
    g_fullScreen = 1;
    return true;
}

void LeaveTerminal() {
    TerminateSignalsHeld held;
    if (!g_terminal.entered) return;
    g_terminal.entered = false;
    curs_set(1);
    endwin();
    // Only now is the terminal back in the modes it had: a crash before this point still
    // restores them.
    g_fullScreen = 0;
    // Without an alternate screen the terminal would keep the last frame below the
    // shell's prompt: the user gets the clean screen, cursor at its top left, that a
    // terminal with one gets back.
    if (!HasCapability("smcup") && HasCapability("clear")) {
        putp(tigetstr("clear"));
        std::fflush(stdout);
    }
    if (!g_terminal.sizeBack.empty()) WriteToTerminal(g_terminal.sizeBack);
}

std::string WindowSizeRequest(int rows, int cols) {
    return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(cols) + "t";
}

bool TerminalEntered() {
    return g_terminal.entered;
}

void PresentTerminal() {
    TerminateSignalsHeld held;
    if (!g_terminal.entered) return;
    if (LINES < VideoRows || COLS < VideoCols) {
        ShowTooSmall();
        return;
    }
    if (g_terminal.tooSmall) {
        g_terminal.tooSmall = false;
        erase();
    }
    TerminalColours colours = VideoHasColour() ? g_terminal.colours : TerminalColours::None;
    if (colours != g_terminal.shownColours) g_terminal.shownValid = false;
    const uint8_t* cells = VideoMemory();
    for (int i = 0; i < VideoBytes; i += 2) {
        uint8_t ch = cells[i];
        uint8_t attr = cells[i + 1];
        if (g_terminal.shownValid && g_terminal.shown[i] == ch && g_terminal.shown[i + 1] == attr) {
            continue;
        }
        int cell = i / 2;
        DrawCell(cell / VideoCols, cell % VideoCols, ch, attr, colours);
        g_terminal.shown[i] = ch;
        g_terminal.shown[i + 1] = attr;
    }
    g_terminal.shownValid = true;
    g_terminal.screenShown = true;
    g_terminal.shownColours = colours;

    int visibility = (HardwareCursorShape() & HiddenCursorShape) != 0 ? 0 : 1;
    if (visibility != g_terminal.cursorVisibility) {
        curs_set(visibility);
        g_terminal.cursorVisibility = visibility;
    }
    int row = HardwareCursorRow();
    int col = HardwareCursorCol();
    row = row < 1 ? 1 : (row > VideoRows ? VideoRows : row);
    col = col < 1 ? 1 : (col > VideoCols ? VideoCols : col);
    move(row - 1, col - 1);
    refresh();
}

std::string ReadTerminalKeys(bool wait) {
    {
        TerminateSignalsHeld held;
        if (!g_terminal.entered) return {};
        // Input that is there and still cannot be read means the terminal has gone.
        int failures = 0;
        while (failures < 100) {
            wtimeout(stdscr, 0);
            wint_t ch = 0;
            int result = wget_wch(stdscr, &ch);
            if (result != ERR) {
                failures = 0;
                std::string keys = KeysOfInput(result, ch);
                if (!keys.empty()) return keys;
                continue;
            }
            if (!wait) return {};
            // The wait for the next key, the one place where the terminating signals are
            // taken; a resize ends it too (curses then reports KEY_RESIZE).
            pollfd input{STDIN_FILENO, POLLIN, 0};
            int ready = ppoll(&input, 1, nullptr, &held.Before());
            if (ready > 0) failures++;
        }
    }
    // Held no longer: the hang-up goes through its handler at once.
    raise(SIGHUP);
    ExitProgram(1);
}

void RingTerminalBell() {
    TerminateSignalsHeld held;
    if (g_terminal.entered) beep();
}

std::vector<std::string> WrapWords(std::string_view text, int width) {
    std::vector<std::string> lines;
    if (width < 1) return lines;
    const size_t room = size_t(width);
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(at, end - at);
        at = end;
        if (!line.empty() && line.size() + 1 + word.size() > room) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        // A word wider than a whole line is the one thing that must be cut.
        while (line.size() + word.size() > room) {
            const size_t take = room - line.size();
            lines.push_back(line + std::string(word.substr(0, take)));
            line.clear();
            word.remove_prefix(take);
        }
        line += word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

TerminalCellStyle StyleOfAttribute(uint8_t attr, TerminalColours colours) {
    // PC colour numbers are blue-green-red bits; ANSI numbers are red-green-blue.
    static constexpr int AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int foreground = attr & 0x07;
    bool bright = (attr & 0x08) != 0;
    int background = (attr >> 4) & 0x07;
    TerminalCellStyle style{};
    style.blink = (attr & 0x80) != 0;
    switch (colours) {
    case TerminalColours::Sixteen:
        style.foreground = AnsiOfPc[foreground] + (bright ? 8 : 0);
        style.background = AnsiOfPc[background];
        break;
    case TerminalColours::Eight:
        style.foreground = AnsiOfPc[foreground];
        style.background = AnsiOfPc[background];
        style.bold = bright;
        break;
    case TerminalColours::None:
        // As a monochrome display shows its attributes (0x07 normal, 0x01 underlined,
        // 0x70 reversed, 0x00 blank, bit 3 bright); a colour attribute with a black or
        // grey-backed foreground shows reversed, so that highlights stay visible.
        if (foreground == 0 && background == 0) {
            style.invisible = true;
            style.blink = false;
            return style;
        }
        style.reverse = background != 0 && (foreground == 0 || background == 7);
        style.underline = !style.reverse && foreground == 1 && background == 0;
        style.bold = bright;
        break;
    }
    return style;
}
