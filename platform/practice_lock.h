// One program at a time per practice: koratool and koraupdate hold an advisory lock
// (flock) on the lock file KORA.LCK in the product directory for the whole of their run,
// so that two of them never change the same files at once. The kernel releases the lock
// when the holder ends in any way (kill -9 included), so a killed run never blocks the
// next; a normal exit also removes the file, so a run that changed nothing leaves the
// directory as it was.
//
// The lock file holds one line, "<program> <pid> <host>" and CR LF, which names the
// holder to a program that finds the practice in use. Its name matches no pattern the
// programs search for and no temporary's.
//
// The lock is no DOS file call: the fault hook does not count it.
#pragma once
#include <string>
#include <string_view>

constexpr char PracticeLockFileName[] = "KORA.LCK";

// Who holds a practice, as its lock file says; program empty when the file names nobody
// (not yet written, or not a lock record).
struct PracticeLockHolder {
    std::string program; // "koratool" or "koraupdate"
    std::string pid;     // its process id, decimal
    std::string host;    // the host it runs on (HostName, host_name.h)
};

// The lock record for a holder, and the holder a record names (the first line only, at
// most MaxPracticeLockRecord bytes of the file read).
constexpr size_t MaxPracticeLockRecord = 128;
std::string FormatPracticeLockRecord(const PracticeLockHolder& holder);
PracticeLockHolder ParsePracticeLockRecord(std::string_view bytes);

enum class PracticeLockState {
    Taken,      // this process holds the lock until it ends or releases it
    InUse,      // another process holds it: holder says who
    NotLockable // the lock file could not be made or the file system refuses locks: why says
};

struct PracticeLockResult {
    PracticeLockState state = PracticeLockState::NotLockable;
    PracticeLockHolder holder; // with InUse
    std::string why;           // with NotLockable: "the file system refuses locks"
};

// Takes the lock of the practice in dosDirectory (a DOS or host path) for program, and
// writes the lock record. A holder found is asked again for a short while (about 0.1 s)
// before it counts, for the moment a check or an ending holder has the file. Once taken,
// the lock counts only while the directory still names the locked file (a holder that
// ends removes its file, and one that opened the old file may lock it after): otherwise
// it is taken again. A process holds at most one lock: taking another releases the first.
// The release runs as an exit procedure (runtime.h), added at the first take, so it runs
// after every procedure added later (the engine's close of its databases).
PracticeLockResult TakePracticeLock(std::string_view dosDirectory, std::string_view program);
// Removes the lock file (only while it is still the file this process locked) and
// releases the lock. Nothing when this process holds none: a forked child's exit leaves
// its parent's lock alone. Safe to call in a signal handler.
void ReleasePracticeLock();

// Whether another process holds the lock of the practice in dosDirectory, and who. Holds
// no lock and creates nothing: a shared lock of the file, when there is one, tried and
// given back at once.
bool IsPracticeInUse(std::string_view dosDirectory, PracticeLockHolder& holder);

// "KORA is in use in C:\KORA by koratool, process 123 on host." The directory as its
// DOS path when a drive holds it, else the host path; "by another program" when the lock
// file names nobody. Bytes from the file that are no printable text are shown as '?' by
// the writers (WriteSafeStderr).
std::string PracticeInUseText(std::string_view dosDirectory, const PracticeLockHolder& holder);

// For a program's start, once it knows its product directory and before it changes
// anything there: takes the lock, or, when another program holds it, leaves the
// full-screen terminal, prints PracticeInUseText on stderr and ends with exit status 1
// (exit procedures run; the holder is not touched). When the lock cannot be had for any
// other reason the program goes on; SayPracticeLockNote says so.
void LockPracticeOrEnd(std::string_view dosDirectory, std::string_view program);
// Prints on stderr, once, that the last LockPracticeOrEnd went on without the lock and
// why; nothing when it took the lock. For a moment outside the full-screen terminal.
void SayPracticeLockNote();

// Test support: the host refuses every lock with this errno (ENOLCK, EOPNOTSUPP), 0 for
// none; a procedure run between taking the lock and checking the name (to remove the
// file there); the lock released and forgotten, the note and both of these cleared.
void RefusePracticeLocks(int err);
void SetPracticeLockTakenHook(void (*hook)());
void ResetPracticeLock();
