// The run time's ways out: the run-time error exit, the exit procedures, the signal
// handlers and the critical-error path. Nothing here knows the terminal library: the
// console registers its restorer.
#include "platform/runtime.h"

#include "platform/safe_text.h"

#include "platform/ascii.h"
#include "platform/dos_file.h"
#include "platform/file_map.h"
#include "platform/replace_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Exit procedures in the order added; they run from the last to the first. A fixed table,
// so that a signal handler walks it without touching the heap.
constexpr int MaxExitProcs = 32;
ExitProc exitProcs[MaxExitProcs];
// Procedures 0 .. exitProcCount-1 have not run yet. Each is taken off the table before it
// is called, so it runs once even when it ends the program itself (a run-time error inside
// an exit procedure) or a signal arrives meanwhile: the nested exit goes on with the rest.
volatile sig_atomic_t exitProcCount = 0;
bool atexitRegistered = false;

void (*terminalRestorer)() = nullptr;
// Set once the restorer has run to its end, so that a second way out does not restore
// twice. A way out that finds it clear restores, whatever another one had begun.
volatile sig_atomic_t terminalRestored = 0;

CriticalErrorHandler criticalHandler = nullptr;

// Set while a terminating signal is being handled: a second one ends the process at once.
volatile sig_atomic_t inSignalExit = 0;

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
// What each crash signal did before our handler (a sanitizer's report, or the default).
struct sigaction previousCrashAction[sizeof(CrashSignals) / sizeof(CrashSignals[0])];

// A terminating signal cannot cut in: the restore runs whole, and only then counts as
// done. A crash within it (the only thing that can still cut in) restores again.
void RestoreTerminal() {
    TerminateSignalsHeld held;
    if (terminalRestored || !terminalRestorer) return;
    terminalRestorer();
    terminalRestored = 1;
}

constexpr int TerminateSignals[] = {SIGTERM, SIGHUP, SIGINT};

sigset_t TerminateSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : TerminateSignals) sigaddset(&set, sig);
    return set;
}

void RunExitProcs() {
    while (exitProcCount > 0) {
        int last = exitProcCount - 1;
        exitProcCount = last;
        ExitProc proc = exitProcs[last];
        proc();
    }
}

// The ways out of the process that run the exit procedures.
enum class WayOut {
    Normal,       // ExitProgram, and a return from main
    RuntimeError, // "Runtime error N"
    Signal,       // SIGTERM, SIGHUP, SIGINT from outside
};

// The steps every way out takes, in its order. A normal end closes what is open while the
// screen is still the program's, then gives the terminal back; a run-time error and a
// signal give the terminal back first, so that the message lands on the user's terminal
// and nothing the exit procedures meet can leave it raw. No heap and no stdio here: the
// signal's way runs in its handler.
void TakeWayOut(WayOut way) {
    if (way != WayOut::Normal) RestoreTerminal();
    RunExitProcs();
    RemoveOpenTemporaries();
    if (way == WayOut::Normal) RestoreTerminal();
}

// A normal return from main runs the exit procedures as well.
void AtExit() {
    TakeWayOut(WayOut::Normal);
}

void WriteAll(const char* data, size_t n) {
    while (n > 0) {
        ssize_t done = write(STDERR_FILENO, data, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += done;
        n -= size_t(done);
    }
}

// The one way out of the process that runs the exit procedures: their steps, then for a
// run-time error its note and "Runtime error N" on the restored terminal, then the exit
// with status (the host keeps 8 bits of it: 152 stays 152). A signal's way ends with
// _exit, as its handler must.
[[noreturn]] void LeaveProcess(WayOut way, int status, std::string_view note = {}) {
    TakeWayOut(way);
    if (way == WayOut::Signal) _exit(status);
    if (way == WayOut::RuntimeError) {
        if (!note.empty()) {
            WriteSafeStderr(note);
            WriteAll("\n", 1);
        }
        char message[32];
        int n = std::snprintf(message, sizeof message, "Runtime error %d", status);
        WriteSafeStderr(std::string_view(message, size_t(n)));
        WriteAll("\n", 1);
    }
    std::exit(status & 0xFF);
}

// SIGTERM, SIGHUP, SIGINT: the program is being ended from outside. The exit procedures
// close the open databases as the program's own exit would; the process is single-threaded
// and spends its time waiting for a key, so they run in a state they expect.
void OnTerminateSignal(int sig) {
    if (inSignalExit) _exit(128 + sig);
    inSignalExit = 1;
    LeaveProcess(WayOut::Signal, 128 + sig);
}

// A crash: only the terminal is put back, nothing is written to the files, and the signal
// goes on to what handled it before (the default action, or a sanitizer's report). A fault
// of the processor (a bad address, a division by zero) comes again when the handler
// returns, now to the previous action with its own details; a signal sent by a call
// (abort, raise, kill) is sent again.
void OnCrashSignal(int sig, siginfo_t* info, void*) {
    // A bus error inside a copy through a file's map is no crash: the copy is abandoned
    // and its transfer done by the host (file_map.h).
    EscapeFaultedCopy(sig);
    RestoreTerminal();
    for (size_t i = 0; i < sizeof(CrashSignals) / sizeof(CrashSignals[0]); ++i) {
        if (CrashSignals[i] != sig) continue;
        struct sigaction previous = previousCrashAction[i];
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            previous.sa_handler = SIG_DFL;
        sigaction(sig, &previous, nullptr);
    }
    bool fromProcessor = info && info->si_code > 0 && sig != SIGABRT;
    // The signal is blocked while this handler runs: it is delivered again on return.
    if (!fromProcessor) raise(sig);
}

} // namespace

[[noreturn]] void RuntimeError(int code) {
    RuntimeErrorSaying(code, "");
}

[[noreturn]] void RuntimeErrorSaying(int code, std::string_view note) {
    LeaveProcess(WayOut::RuntimeError, code, note);
}

void CheckIo(int result) {
    if (result != 0) RuntimeError(result);
}

[[noreturn]] void RuntimeErrorOnFile(int code, std::string_view file) {
    constexpr int AccessDenied = 5;
    if (code != AccessDenied) RuntimeError(code);
    const std::string name = UpperAsciiText(file);
    RuntimeErrorSaying(code, name +
                                 " in the current directory cannot be changed: permission"
                                 " denied. Give this user read and write permission for " +
                                 name +
                                 " and the directory, or start KORA as the user who owns"
                                 " them.");
}

void CheckIoOnFile(int result, std::string_view file) {
    if (result != 0) RuntimeErrorOnFile(result, file);
}

[[noreturn]] void ExitProgram(int code) {
    LeaveProcess(WayOut::Normal, code);
}

void AddExitProc(ExitProc proc) {
    if (!proc) return;
    if (!atexitRegistered) {
        std::atexit(AtExit);
        atexitRegistered = true;
    }
    // The table holds every procedure the programs install (a handful); more is a bug.
    if (exitProcCount == MaxExitProcs) std::abort();
    int next = exitProcCount;
    exitProcs[next] = proc;
    exitProcCount = next + 1;
}

TerminateSignalsHeld::TerminateSignalsHeld() {
    const sigset_t set = TerminateSignalSet();
    sigprocmask(SIG_BLOCK, &set, &before_);
}

TerminateSignalsHeld::~TerminateSignalsHeld() {
    sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_mask = TerminateSignalSet();
    action.sa_handler = OnTerminateSignal;
    for (int sig : TerminateSignals) sigaction(sig, &action, nullptr);

    struct sigaction crash {};
    sigemptyset(&crash.sa_mask);
    crash.sa_sigaction = OnCrashSignal;
    crash.sa_flags = SA_SIGINFO;
    for (size_t i = 0; i < sizeof(CrashSignals) / sizeof(CrashSignals[0]); ++i) {
        struct sigaction previous {};
        sigaction(CrashSignals[i], &crash, &previous);
        // Installed twice, the handler must not chain to itself.
        if (!(previous.sa_flags & SA_SIGINFO) || previous.sa_sigaction != OnCrashSignal)
            previousCrashAction[i] = previous;
    }
}

void SetTerminalRestorer(void (*restore)()) {
    terminalRestorer = restore;
    terminalRestored = 0;
}

CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler) {
    CriticalErrorHandler previous = criticalHandler;
    criticalHandler = handler;
    return previous;
}

void RaiseDriveNotReady() {
    if (criticalHandler) criticalHandler();
}

void WriteSafeStderr(std::string_view text) {
    char out[256];
    size_t n = 0;
    for (char ch : text) {
        out[n++] = TerminalSafeByte(ch);
        if (n == sizeof out) {
            WriteAll(out, n);
            n = 0;
        }
    }
    WriteAll(out, n);
}

void ResetRuntime() {
    exitProcCount = 0;
    terminalRestorer = nullptr;
    terminalRestored = 0;
    criticalHandler = nullptr;
    inSignalExit = 0;
}
