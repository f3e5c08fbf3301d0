// Drives a real program in a real terminal: a tmux server on a private socket with an
// empty configuration, one 80 x 25 window running the command. Keys go in with
// send-keys; the screen comes back with capture-pane. Waits poll with a deadline.
#pragma once
#include <string>
#include <vector>

struct TmuxSession {
    std::string socket;     // private server name (-L)
    std::string workDir;    // where the command runs
    std::string statusFile; // the command's exit status, once it has ended
    bool started = false;
};

// Starts command (run by /bin/sh in workDir, with env, e.g. "KORA_DRIVE_A=/x ") in a new
// session with TERM=tmux-256color. The pane stays after the program ends, so its last
// screen can be read; its exit status goes to statusFile.
void StartTmux(TmuxSession& s, const std::string& workDir, const std::string& command);
void StopTmux(TmuxSession& s);

// Sends tmux key names ("Enter", "Escape", "Up", "F2", "M-F2", "M-u") or literal text
// (literal = true sends the characters as typed).
void SendKeys(TmuxSession& s, const std::string& keys, bool literal = false);
// The 25 rows of the pane as text (UTF-8), right blanks dropped.
std::vector<std::string> CaptureScreen(TmuxSession& s);
// The pane with its escape sequences (attributes and colours), for colour checks.
std::string CaptureScreenWithAttributes(TmuxSession& s);
// Waits until text appears anywhere on the screen (with history, also in the lines that
// scrolled off it, where a message printed after leaving full-screen mode may be).
bool WaitForText(TmuxSession& s, const std::string& text, int timeoutMs = 30000,
                 bool history = false);
// After a program that ended with the shell printing "mark" and waiting for a line: the
// screen holds "mark" on its first row and nothing else (the program left a clean screen
// with the cursor at its top left); then the line is sent and the exit status checked 0.
void ExpectCleanScreenAfterExit(TmuxSession& s);
// Waits until the program has ended; its exit status, or -1 after timeoutMs.
int WaitForExit(TmuxSession& s, int timeoutMs = 15000);
// The whole screen as one string with rows joined by '\n', for failure messages.
std::string ScreenDump(TmuxSession& s);

// Sends a signal to the program of that name that the pane's shell started.
void SignalProgram(TmuxSession& s, const std::string& name, int sig);
void ResizeTmux(TmuxSession& s, int cols, int rows);
// From now on the bytes the program writes to the pane are appended to file as sent,
// escape sequences included.
void RecordPaneOutput(TmuxSession& s, const std::string& file);

// Directory of the built programs (from KORA_TEST_BIN).
std::string BuildDir();
