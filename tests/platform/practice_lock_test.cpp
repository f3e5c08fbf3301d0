// The practice lock: a real second process holding it, every way a holder ends, the name
// removed between the open and the lock, file systems that refuse locks, and lock files
// that are no lock file, on real files in a temporary product directory.
#include "platform/dos_file.h"
#include "platform/fault.h"
#include "platform/host_name.h"
#include "platform/practice_lock.h"
#include "platform/runtime.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Drive C: is tmp/c; the product directory C:\KORA is the current directory.
struct PracticeLockTest : PlatformFileTest {
    std::string product = c + "/KORA";
    std::string lockFile = product + "/KORA.LCK";
    void SetUp() override { StartPlatform({product}, product); }
    bool ProductIsEmpty() const { return fs::is_empty(product); }
};
using PracticeLockDeathTest = PracticeLockTest;

// How a holder ends.
enum End : char {
    ByExitProgram = 'x',
    ByRuntimeError = 'e',
    ByReturnFromMain = 'm',
    BySigterm = 't',
    ByStop = 's',
    ByKill = 'k',
};

// A second process with a lock of its own: it takes the lock of the current directory
// for its program, says whether it got it, and holds it until it is told how to end.
struct OtherProcess {
    pid_t pid = -1;
    int command = -1;
    PracticeLockState state = PracticeLockState::NotLockable;

    void Start(const std::string& program) {
        int up[2], down[2];
        ASSERT_EQ(pipe(up), 0);
        ASSERT_EQ(pipe(down), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(up[0]);
            close(down[1]);
            InstallSignalHandlers();
            char got = char(TakePracticeLock(".", program).state);
            if (write(up[1], &got, 1) != 1) _exit(97);
            char how = 0;
            if (read(down[0], &how, 1) != 1) _exit(98);
            uint8_t attr;
            switch (how) {
            case ByExitProgram: ExitProgram(0);
            case ByRuntimeError: RuntimeError(101);
            case ByReturnFromMain: std::exit(0);
            case BySigterm: raise(SIGTERM); break;
            case ByStop:
                SetFileStop(1);
                DosGetAttributes("KORA.CFG", attr);
                break;
            }
            _exit(99);
        }
        close(up[1]);
        close(down[0]);
        char got = 0;
        ASSERT_EQ(read(up[0], &got, 1), 1);
        close(up[0]);
        state = PracticeLockState(got);
        command = down[1];
    }
    // Ends it and waits for it; its wait status.
    int End(char how) {
        if (how == ByKill)
            kill(pid, SIGKILL);
        else if (write(command, &how, 1) != 1)
            kill(pid, SIGKILL);
        close(command);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    ~OtherProcess() {
        if (pid > 0) End(ByKill);
    }
};

PracticeLockHolder Holder(const std::string& program, pid_t pid) {
    return {program, std::to_string(pid), HostName()};
}

void ExpectHolder(const PracticeLockHolder& found, const PracticeLockHolder& expected) {
    EXPECT_EQ(found.program, expected.program);
    EXPECT_EQ(found.pid, expected.pid);
    EXPECT_EQ(found.host, expected.host);
}

TEST(PracticeLockRecord, WrittenAndReadByteForByte) {
    EXPECT_EQ(FormatPracticeLockRecord({"koratool", "31656", "vm"}), "koratool 31656 vm\r\n");
    EXPECT_EQ(FormatPracticeLockRecord({"koraupdate", "7", "host-1.example"}),
              "koraupdate 7 host-1.example\r\n");
    struct Case {
        std::string bytes;
        PracticeLockHolder holder; // program empty: names nobody
    } cases[] = {
        {"koratool 31656 vm\r\n", {"koratool", "31656", "vm"}},
        {"koraupdate 7 h\n", {"koraupdate", "7", "h"}},
        {"koratool 12 vm\r\nsecond line", {"koratool", "12", "vm"}},
        {"koratool  12   vm \r\n", {"koratool", "12", "vm"}},
        {"koratool 12 vm", {}}, // cut short: written part way
        {"", {}},
        {"\r\n", {}},
        {"koratool 12\r\n", {}},
        {"koratool 12 vm extra\r\n", {}},
        {"koratool x12 vm\r\n", {}},
        {"koratool 12345678901 vm\r\n", {}}, // no process id has eleven digits
        {std::string(MaxPracticeLockRecord, 'k') + "\r\n", {}},
        {std::string("\0\0\0\0", 4), {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bytes);
        ExpectHolder(ParsePracticeLockRecord(k.bytes), k.holder);
    }
}

// A real second process holds the practice: a start is told who, the holder's file stays
// as it is, and once the holder has ended the start takes the lock.
TEST_F(PracticeLockDeathTest, ASecondProcessHoldingThePracticeKeepsOthersOut) {
    OtherProcess other;
    other.Start("koraupdate");
    ASSERT_EQ(other.state, PracticeLockState::Taken);
    const PracticeLockHolder holder = Holder("koraupdate", other.pid);
    const std::string record = FormatPracticeLockRecord(holder);
    ASSERT_EQ(ReadBytes(lockFile), record);

    PracticeLockResult r = TakePracticeLock(".", "koratool");
    EXPECT_EQ(r.state, PracticeLockState::InUse);
    ExpectHolder(r.holder, holder);
    PracticeLockHolder seen;
    EXPECT_TRUE(IsPracticeInUse("C:\\KORA", seen));
    ExpectHolder(seen, holder);
    EXPECT_EQ(PracticeInUseText(".", r.holder),
              "KORA is in use in C:\\KORA by koraupdate, process " + holder.pid + " on " +
                  HostName() + ".");
    // The program's start ends with status 1 and the line on stderr.
    EXPECT_EXIT(LockPracticeOrEnd(".", "koratool"), ::testing::ExitedWithCode(1),
                "^KORA is in use in C:.KORA by koraupdate, process " + holder.pid + " on ");
    EXPECT_EQ(ReadBytes(lockFile), record) << "the holder's file was touched";

    EXPECT_EQ(other.End(ByExitProgram), 0);
    EXPECT_FALSE(IsPracticeInUse(".", seen));
    EXPECT_EQ(TakePracticeLock(".", "koratool").state, PracticeLockState::Taken);
    EXPECT_EQ(ReadBytes(lockFile), FormatPracticeLockRecord(Holder("koratool", getpid())));
    ReleasePracticeLock();
    EXPECT_TRUE(ProductIsEmpty());
}

// Every way out that runs the exit procedures removes the file; a kill or a crash leaves
// it, unlocked, and the next start takes it all the same.
TEST_F(PracticeLockTest, EveryEndOfAHolderLetsTheNextStartIn) {
    struct Case {
        End end;
        bool fileRemoved;
    } cases[] = {
        {ByExitProgram, true}, {ByRuntimeError, true}, {ByReturnFromMain, true},
        {BySigterm, true},     {ByStop, false},        {ByKill, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(1, char(k.end)));
        OtherProcess other;
        other.Start("koratool");
        ASSERT_EQ(other.state, PracticeLockState::Taken);
        other.End(k.end);
        EXPECT_EQ(fs::exists(lockFile), !k.fileRemoved);
        PracticeLockHolder seen;
        EXPECT_FALSE(IsPracticeInUse(".", seen));
        EXPECT_EQ(TakePracticeLock(".", "koratool").state, PracticeLockState::Taken);
        ReleasePracticeLock();
        EXPECT_TRUE(ProductIsEmpty());
    }
}

// A lock held for a moment only (a check asking whether the practice is in use, or a
// holder that is ending) is waited for: the start does not take it for a holder. The
// moment is a tenth of the time a start waits.
TEST_F(PracticeLockTest, AMomentaryLockIsNoHolder) {
    WriteBytes(lockFile, "");
    int up[2];
    ASSERT_EQ(pipe(up), 0);
    pid_t checker = fork();
    if (checker == 0) {
        int fd = open(lockFile.c_str(), O_RDONLY);
        flock(fd, LOCK_SH);
        if (write(up[1], "x", 1) != 1) _exit(1);
        usleep(10000);
        _exit(0);
    }
    char got;
    ASSERT_EQ(read(up[0], &got, 1), 1);
    EXPECT_EQ(TakePracticeLock(".", "koratool").state, PracticeLockState::Taken);
    waitpid(checker, nullptr, 0);
    close(up[0]);
    close(up[1]);
}

// A child forked by the holder (as the tests' own way-out children are) shares the lock:
// its exit neither removes the file nor lets anyone in.
TEST_F(PracticeLockDeathTest, AForkedChildsExitKeepsTheParentsLock) {
    ASSERT_EQ(TakePracticeLock(".", "koratool").state, PracticeLockState::Taken);
    EXPECT_EXIT(ExitProgram(0), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::exists(lockFile));
    OtherProcess other;
    other.Start("koraupdate");
    EXPECT_EQ(other.state, PracticeLockState::InUse);
    other.End(ByExitProgram);
    EXPECT_EQ(ReadBytes(lockFile), FormatPracticeLockRecord(Holder("koratool", getpid())));
}

// The name removed between the open and the lock (a holder ending at that moment): the
// lock on the file that has no name any more counts for nothing.
std::string removedPath;
OtherProcess* enteredMeanwhile = nullptr;
int hookRuns = 0;

void RemoveTheNameOnce() {
    if (hookRuns++ > 0) return;
    unlink(removedPath.c_str());
}

void RemoveTheNameAndLetAnotherIn() {
    if (hookRuns++ > 0) return;
    unlink(removedPath.c_str());
    enteredMeanwhile->Start("koraupdate");
}

TEST_F(PracticeLockTest, ALockOnAFileThatLostItsNameIsTakenAgain) {
    WriteBytes(lockFile, "koratool 1 gone\r\n"); // left by a holder that was killed
    removedPath = lockFile;
    hookRuns = 0;
    SetPracticeLockTakenHook(RemoveTheNameOnce);
    ASSERT_EQ(TakePracticeLock(".", "koratool").state, PracticeLockState::Taken);
    EXPECT_EQ(hookRuns, 2) << "taken once more after the removal";
    EXPECT_EQ(ReadBytes(lockFile), FormatPracticeLockRecord(Holder("koratool", getpid())));
    // The lock is on the file the name leads to.
    OtherProcess other;
    other.Start("koraupdate");
    EXPECT_EQ(other.state, PracticeLockState::InUse);
}

TEST_F(PracticeLockTest, ARemovalNeverLetsTwoHoldersIn) {
    WriteBytes(lockFile, "");
    OtherProcess other;
    removedPath = lockFile;
    enteredMeanwhile = &other;
    hookRuns = 0;
    SetPracticeLockTakenHook(RemoveTheNameAndLetAnotherIn);
    PracticeLockResult r = TakePracticeLock(".", "koratool");
    SetPracticeLockTakenHook(nullptr);
    ASSERT_EQ(other.state, PracticeLockState::Taken) << "the other took the new file";
    EXPECT_EQ(r.state, PracticeLockState::InUse);
    ExpectHolder(r.holder, Holder("koraupdate", other.pid));
    EXPECT_EQ(other.End(ByExitProgram), 0);
    EXPECT_TRUE(ProductIsEmpty());
}

// A file system that refuses locks: the program goes on, the directory keeps no lock
// file, and the note is said once.
TEST_F(PracticeLockTest, RefusedLocksGoOnAndSaySoOnce) {
    for (int err : {ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(err);
        RefusePracticeLocks(err);
        PracticeLockResult r = TakePracticeLock(".", "koratool");
        EXPECT_EQ(r.state, PracticeLockState::NotLockable);
        EXPECT_EQ(r.why, "the file system refuses locks");
        LockPracticeOrEnd(".", "koratool");
        EXPECT_TRUE(ProductIsEmpty());
        PracticeLockHolder seen;
        EXPECT_FALSE(IsPracticeInUse(".", seen));
        ::testing::internal::CaptureStderr();
        SayPracticeLockNote();
        SayPracticeLockNote();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "KORA could not lock C:\\KORA (the file system refuses locks): make sure no "
                  "other KORA program uses it at the same time.\n");
    }
    RefusePracticeLocks(0);
    LockPracticeOrEnd(".", "koratool");
    ::testing::internal::CaptureStderr();
    SayPracticeLockNote();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A KORA.LCK that is no plain file is no lock file: nothing is written through it, and
// the program goes on without the lock.
TEST_F(PracticeLockTest, ALockFileThatIsNoPlainFileIsLeftAlone) {
    const std::string target = c + "/elsewhere.txt";
    WriteBytes(target, "someone's file");
    fs::create_symlink(target, lockFile);
    PracticeLockResult r = TakePracticeLock(".", "koratool");
    EXPECT_EQ(r.state, PracticeLockState::NotLockable);
    EXPECT_EQ(r.why, "KORA.LCK is not a plain file");
    EXPECT_EQ(ReadBytes(target), "someone's file");
    fs::remove(lockFile);
    fs::create_symlink(c + "/missing", lockFile); // a link that dangles creates nothing
    EXPECT_EQ(TakePracticeLock(".", "koratool").state, PracticeLockState::NotLockable);
    EXPECT_FALSE(fs::exists(c + "/missing"));
    fs::remove(lockFile);
    ASSERT_EQ(mkfifo(lockFile.c_str(), 0600), 0); // opened without waiting for a writer
    EXPECT_EQ(TakePracticeLock(".", "koratool").state, PracticeLockState::NotLockable);
    fs::remove(lockFile);
    fs::create_directory(lockFile);
    EXPECT_EQ(TakePracticeLock(".", "koratool").state, PracticeLockState::NotLockable);
    PracticeLockHolder seen;
    EXPECT_FALSE(IsPracticeInUse(".", seen));
}

// What the holder's file says reaches the terminal as plain text, and a file that names
// nobody gives "another program"; a directory outside every drive is named by its host path.
TEST_F(PracticeLockDeathTest, TheInUseLineShowsTheFileAsPlainText) {
    struct Case {
        std::string record, line;
    } cases[] = {
        {"\x1b[2Jkora\x07tool 12 h\x9bst\r\n",
         "^KORA is in use in C:.KORA by \\?\\[2Jkora\\?tool, process 12 on h\\?st\\.\n$"},
        {"garbage", "^KORA is in use in C:.KORA by another program\\.\n$"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.record);
        WriteBytes(lockFile, k.record);
        pid_t holder = fork();
        if (holder == 0) {
            int fd = open(lockFile.c_str(), O_RDONLY);
            flock(fd, LOCK_EX);
            pause();
            _exit(0);
        }
        // Until the holder has its lock.
        PracticeLockHolder seen;
        for (int i = 0; i < 500 && !IsPracticeInUse(".", seen); ++i) usleep(2000);
        EXPECT_EXIT(LockPracticeOrEnd(".", "koratool"), ::testing::ExitedWithCode(1), k.line);
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    const std::string outside = tmp / "outside";
    fs::create_directory(outside);
    EXPECT_EQ(PracticeInUseText(outside, {"koratool", "5", "vm"}),
              "KORA is in use in " + fs::canonical(outside).string() +
                  " by koratool, process 5 on vm.");
}

} // namespace
