// The run time's exit paths: the run-time error exit, the exit procedures that run on
// every way out, and the critical-error (drive not ready) path.
#pragma once
#include <csignal>
#include <string_view>

// Restores the terminal, prints "Runtime error N" on stderr and ends with exit code N.
[[noreturn]] void RuntimeError(int code);
// The same exit, with a line before "Runtime error N" that tells the user what is wrong
// and what to do (printed as WriteSafeStderr prints).
[[noreturn]] void RuntimeErrorSaying(int code, std::string_view note);
// The checked I/O call: a non-zero result ends the program with that run-time error.
void CheckIo(int result);
// The same for a call on a named file of the product directory: a permission refused
// (DOS error 5) is told with the file's name and the permission to give before "Runtime
// error 5"; any other error ends as RuntimeError does.
[[noreturn]] void RuntimeErrorOnFile(int code, std::string_view file);
void CheckIoOnFile(int result, std::string_view file);
// Runs the exit procedures, restores the terminal and ends with the code.
[[noreturn]] void ExitProgram(int code);

// Exit procedures run once, last added first, on every exit: normal, run-time error,
// SIGTERM, SIGHUP, SIGINT. The same ways out remove the open temporaries of replaces
// (dos_file.h). A crash signal only restores the terminal and re-raises.
using ExitProc = void (*)();
void AddExitProc(ExitProc proc);
void InstallSignalHandlers();
// The console registers how to leave the full-screen terminal.
void SetTerminalRestorer(void (*restore)());

// Holds SIGTERM, SIGHUP and SIGINT off while it lives, so that the exit they take never
// runs in the middle of a terminal update or of the terminal's own restore: one that
// arrives meanwhile is taken when the hold ends. Holds nest (each puts back the mask it
// found). Safe in a signal handler.
class TerminateSignalsHeld {
  public:
    TerminateSignalsHeld();
    ~TerminateSignalsHeld();
    TerminateSignalsHeld(const TerminateSignalsHeld&) = delete;
    TerminateSignalsHeld& operator=(const TerminateSignalsHeld&) = delete;
    // The mask in force before the hold: a wait that lets the signals through (ppoll)
    // takes it.
    const sigset_t& Before() const { return before_; }

  private:
    sigset_t before_;
};

// Critical error "drive not ready": a file call on a drive that is not ready calls the
// installed handler (the engine sets its flag) and returns 152 to its caller.
using CriticalErrorHandler = void (*)();
CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler);
void RaiseDriveNotReady();

// Writes text to stderr with every control byte (below 0x20, 0x7F, 0x80-0x9F) replaced
// by '?', so that nothing from a file reaches the terminal as a control sequence.
void WriteSafeStderr(std::string_view text);

// Test support: forget exit procedures and handlers.
void ResetRuntime();
