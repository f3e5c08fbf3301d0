// The run time's ways out, each in a child process: the order of the work done on the
// way, the message and the exit status.
#include "platform/runtime.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Mark(const char* text) {
    (void)!write(STDERR_FILENO, text, strlen(text));
}
void RestoreMark() {
    Mark("[restore]");
}
void FirstProc() {
    Mark("[first]");
}
void SecondProc() {
    Mark("[second]");
}
void FailingProc() {
    Mark("[failing]");
    RuntimeError(5);
}

// Every child starts from a clean run time with a restorer and two exit procedures.
void Prepare() {
    ResetRuntime();
    SetTerminalRestorer(RestoreMark);
    AddExitProc(FirstProc);
    AddExitProc(SecondProc);
}

TEST(RuntimeDeathTest, RuntimeErrorRestoresRunsExitProcsAndExitsWithTheCode) {
    EXPECT_EXIT(
        {
            Prepare();
            RuntimeError(152);
        },
        ::testing::ExitedWithCode(152),
        "^\\[restore\\]\\[second\\]\\[first\\]Runtime error 152\n$");
}

TEST(RuntimeDeathTest, ExitStatusIsTheCodeModulo256) {
    EXPECT_EXIT(RuntimeError(300), ::testing::ExitedWithCode(44), "^Runtime error 300\n$");
}

TEST(RuntimeDeathTest, CheckIoStopsOnlyOnAnError) {
    EXPECT_EXIT(
        {
            CheckIo(0);
            CheckIo(2);
        },
        ::testing::ExitedWithCode(2), "^Runtime error 2\n$");
}

TEST(RuntimeDeathTest, ExitProgramRunsExitProcsThenRestores) {
    EXPECT_EXIT(
        {
            Prepare();
            ExitProgram(3);
        },
        ::testing::ExitedWithCode(3), "^\\[second\\]\\[first\\]\\[restore\\]$");
}

TEST(RuntimeDeathTest, ReturnFromMainRunsExitProcs) {
    EXPECT_EXIT(
        {
            Prepare();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^\\[second\\]\\[first\\]\\[restore\\]$");
}

TEST(RuntimeDeathTest, ExitProcsRunOnceWhenOneOfThemFails) {
    EXPECT_EXIT(
        {
            Prepare();
            AddExitProc(FailingProc);
            ExitProgram(0);
        },
        ::testing::ExitedWithCode(5),
        "^\\[failing\\]\\[restore\\]\\[second\\]\\[first\\]Runtime error 5\n$");
}

TEST(RuntimeDeathTest, TerminatingSignalsRunTheExitPath) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        EXPECT_EXIT(
            {
                Prepare();
                InstallSignalHandlers();
                raise(sig);
                Mark("[not reached]");
                std::exit(0);
            },
            ::testing::ExitedWithCode(128 + sig), "^\\[restore\\]\\[second\\]\\[first\\]$")
            << sig;
    }
}

// A terminating signal raised while the signals are held waits for the end of the hold
// (holds nest); one raised in the middle of the terminal's restore lets the restore run
// to its end, and that restore counts: the signal's exit does not restore again.
void InterruptedRestore() {
    Mark("[restoring");
    raise(SIGTERM);
    Mark("]");
}

TEST(RuntimeDeathTest, HeldSignalsAreTakenWhenTheHoldEnds) {
    EXPECT_EXIT(
        {
            Prepare();
            InstallSignalHandlers();
            {
                TerminateSignalsHeld outer;
                {
                    TerminateSignalsHeld inner;
                    raise(SIGHUP);
                    Mark("[inner]");
                }
                Mark("[outer]");
            }
            Mark("[not reached]");
            std::exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGHUP),
        "^\\[inner\\]\\[outer\\]\\[restore\\]\\[second\\]\\[first\\]$");
    EXPECT_EXIT(
        {
            Prepare();
            SetTerminalRestorer(InterruptedRestore);
            InstallSignalHandlers();
            ExitProgram(0);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "^\\[second\\]\\[first\\]\\[restoring\\]$");
}

TEST(RuntimeDeathTest, CrashSignalRestoresOnlyAndDiesOfTheSignal) {
    EXPECT_EXIT(
        {
            Prepare();
            InstallSignalHandlers();
            InstallSignalHandlers(); // twice must not loop
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "^\\[restore\\]$");
}

// A bad address: the terminal is put back, then the fault goes to the default action (or
// to a sanitizer's report, which ends the process itself).
TEST(RuntimeDeathTest, BadAddressRestoresTheTerminal) {
    auto diedOfTheFault = [](int status) {
        return (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) ||
               (WIFEXITED(status) && WEXITSTATUS(status) != 0);
    };
    EXPECT_EXIT(
        {
            Prepare();
            InstallSignalHandlers();
            volatile uintptr_t address = 8; // opaque to the compiler
            *reinterpret_cast<volatile int*>(uintptr_t(address)) = 1;
            std::exit(0);
        },
        diedOfTheFault, "^\\[restore\\]");
}

TEST(Runtime, WriteSafeStderrReplacesControlBytes) {
    testing::internal::CaptureStderr();
    WriteSafeStderr("A\x1b[2J\x07\r\n\x7f\x85\x9f\xa0\xb3Z" + std::string(300, 'x'));
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "A?[2J" + std::string(6, '?') + "\xa0\xb3Z" + std::string(300, 'x'));
}

int criticalCalls = 0;
void OnCritical() {
    ++criticalCalls;
}

TEST(Runtime, CriticalErrorHandler) {
    ResetRuntime();
    criticalCalls = 0;
    RaiseDriveNotReady(); // no handler: nothing happens
    EXPECT_EQ(SetCriticalErrorHandler(OnCritical), nullptr);
    RaiseDriveNotReady();
    EXPECT_EQ(criticalCalls, 1);
    EXPECT_EQ(SetCriticalErrorHandler(nullptr), OnCritical);
    RaiseDriveNotReady();
    EXPECT_EQ(criticalCalls, 1);
}

} // namespace
