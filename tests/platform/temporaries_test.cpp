// The temporaries of whole-file replaces: removed on every way out of the process that
// began them, left by a crash, and removed at a later start once their process is gone.
// Each way out runs in a child process on real files.
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/host_name.h"
#include "platform/replace_file.h"
#include "platform/runtime.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/drive_env.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// Drive C: is tmp/c, the current directory; it holds the directory SUBDIR.
struct TemporariesTest : PlatformFileTest {
    void SetUp() override { StartPlatform({c + "/SUBDIR"}, c); }
    // Every name in the directory and SUBDIR, sorted.
    Names Listing() const {
        Names names;
        for (const auto& e : fs::recursive_directory_iterator(c))
            names.push_back(fs::relative(e.path(), c).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // How many names of temporaries the directory holds (not those of subdirectories).
    size_t TemporariesIn(const std::string& dir) const {
        size_t count = 0;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".~") != std::string::npos) ++count;
        return count;
    }
    // Empties the directory and puts SUBDIR back.
    void StartOver() const {
        for (const auto& e : fs::directory_iterator(c)) fs::remove_all(e.path());
        fs::create_directories(c + "/SUBDIR");
    }
};
using TemporariesDeathTest = TemporariesTest;

// A process id that ran and no longer runs.
pid_t EndedProcessId() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// The name of a temporary of a process of this host, or of the host named.
std::string TempName(const std::string& target, pid_t pid, int n,
                     const std::string& host = HostNameInFileNames()) {
    return target + ".~" + host + "-" + std::to_string(pid) + "-" + std::to_string(n);
}

// The way out a child takes with replaces still open.
enum WayOut {
    ByRuntimeError,
    ByExitProgram,
    ByReturnFromMain,
    BySigterm,
    BySighup,
    BySigint,
    ByTermFault,
    ByCrash,
    ByStop
};

[[noreturn]] void TakeWayOut(WayOut way) {
    switch (way) {
    case ByRuntimeError: RuntimeError(101);
    case ByExitProgram: ExitProgram(0);
    case ByReturnFromMain: std::exit(0); // what a return from main does
    case BySigterm: raise(SIGTERM); break;
    case BySighup: raise(SIGHUP); break;
    case BySigint: raise(SIGINT); break;
    case ByTermFault: {
        SetFileTerm(1);
        uint8_t attr;
        DosGetAttributes("KORA.DX", attr);
        break;
    }
    case ByCrash: std::abort();
    case ByStop: {
        SetFileStop(1);
        uint8_t attr;
        DosGetAttributes("KORA.DX", attr);
        break;
    }
    }
    std::_Exit(99); // not reached
}

// The child leaves two replaces open (one in SUBDIR, one written to), one committed and
// one abandoned; files at the names of the finished ones belong to nobody any more, and a
// file named as a temporary of a running process is not this process's.
void RunChild(WayOut way) {
    InstallSignalHandlers();
    ReplaceFile open1, open2, done, dropped;
    uint32_t n;
    if (BeginReplace("KORA.DX", open1) || BeginReplace("SUBDIR\\KORA.LOG", open2) ||
        BeginReplace("DONE.DAT", done) || BeginReplace("DROPPED.DAT", dropped))
        std::_Exit(98);
    DosWrite(open1.h, "half", 4, n);
    std::string doneTemp = done.tempHost, droppedTemp = dropped.tempHost;
    if (CommitReplace(done)) std::_Exit(97);
    AbandonReplace(dropped);
    WriteBytes(doneTemp, "not a temporary any more");
    WriteBytes(droppedTemp, "not a temporary any more");
    TakeWayOut(way);
}

TEST_F(TemporariesDeathTest, EveryWayOutButACrashRemovesTheOpenTemporaries) {
    struct Case {
        WayOut way;
        std::function<bool(int)> wayOut; // how the child ended
        bool removed;
    } cases[] = {
        {ByRuntimeError, ::testing::ExitedWithCode(101), true},
        {ByExitProgram, ::testing::ExitedWithCode(0), true},
        {ByReturnFromMain, ::testing::ExitedWithCode(0), true},
        {BySigterm, ::testing::ExitedWithCode(128 + SIGTERM), true},
        {BySighup, ::testing::ExitedWithCode(128 + SIGHUP), true},
        {BySigint, ::testing::ExitedWithCode(128 + SIGINT), true},
        {ByTermFault, ::testing::ExitedWithCode(128 + SIGTERM), true},
        {ByCrash, ::testing::KilledBySignal(SIGABRT), false},
        {ByStop, ::testing::ExitedWithCode(FaultStopExitCode), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.way));
        StartOver();
        WriteBytes(c + "/KORA.DX", "old");
        EXPECT_EXIT(RunChild(k.way), k.wayOut, "");
        // The two files at the names of the finished replaces always stay.
        EXPECT_EQ(TemporariesIn(c), k.removed ? 2u : 3u) << ::testing::PrintToString(Listing());
        EXPECT_EQ(TemporariesIn(c + "/SUBDIR"), k.removed ? 0u : 1u);
        EXPECT_EQ(ReadBytes(c + "/KORA.DX"), "old");
        EXPECT_TRUE(fs::exists(c + "/DONE.DAT"));
        EXPECT_FALSE(fs::exists(c + "/DROPPED.DAT"));
    }
}

// What a crash left is removed by the next start, in the directory it is started in.
TEST_F(TemporariesDeathTest, AStartRemovesWhatACrashLeft) {
    WriteBytes(c + "/KORA.DX", "old");
    auto crash = [] {
        ReplaceFile r, sub;
        uint32_t n;
        BeginReplace("KORA.DX", r);
        BeginReplace("SUBDIR\\KORA.LOG", sub);
        DosWrite(r.h, "half", 4, n);
        SetFileStop(1);
        DosWrite(r.h, "rest", 4, n);
        std::exit(0);
    };
    EXPECT_EXIT(crash(), ::testing::ExitedWithCode(FaultStopExitCode), "");
    ASSERT_EQ(TemporariesIn(c), 1u);
    ASSERT_EQ(TemporariesIn(c + "/SUBDIR"), 1u);
    RemoveStaleTemporaries(".");
    EXPECT_EQ(TemporariesIn(c), 0u);
    EXPECT_EQ(TemporariesIn(c + "/SUBDIR"), 1u);
    RemoveStaleTemporaries("C:\\SUBDIR\\");
    EXPECT_EQ(Listing(), (Names{"KORA.DX", "SUBDIR"}));
    EXPECT_EQ(ReadBytes(c + "/KORA.DX"), "old");
}

// Only names of temporaries whose process has ended, and only files.
TEST_F(TemporariesTest, AStartRemovesOnlyTemporariesOfEndedProcesses) {
    pid_t ended = EndedProcessId();
    ReplaceFile open;
    ASSERT_EQ(BeginReplace("OPEN.DAT", open), DosOk);
    std::string openTemp = fs::path(open.tempHost).filename();
    const std::string ours = ".~" + HostNameInFileNames() + "-";
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {TempName("KORA.DX", ended, 1), true},
        {TempName("kora.dx", ended, 12345), true},
        {TempName("NOEXT", ended, 1), true},
        {TempName("A.B.C", ended, 7), true},
        {TempName("OLD.DAT", getpid(), 999999), true}, // an earlier process with this id
        {TempName("KORA.DX", getppid(), 1), false},    // a running process
        {TempName("KORA.DX", 1, 1), false},
        {TempName("KORA.DX", 0, 1), false},
        // Another host sharing the directory: its processes cannot be asked from here,
        // whether their ids run here or not.
        {TempName("KORA.DX", ended, 1, "other-host"), false},
        {TempName("KORA.DX", getppid(), 2, "other_host"), false},
        {TempName("KORA.DX", ended, 1, HostNameInFileNames() + "x"), false},
        {TempName("KORA.DX", ended, 1, "x" + HostNameInFileNames()), false},
        // Not names of temporaries: no host (no program writes such names any more, and
        // which host's process wrote one cannot be told), a host that no temporary
        // carries, a part missing or not a number.
        {"KORA.DX.~" + std::to_string(ended) + "-1", false},
        {"KORA.DX.~-" + std::to_string(ended) + "-1", false},
        {"KORA.DX.~a.b-" + std::to_string(ended) + "-1", false},
        {"KORA.DX.~a~b-" + std::to_string(ended) + "-1", false},
        {"KORA.DX" + ours + std::to_string(ended), false},
        {"KORA.DX" + ours + std::to_string(ended) + "-", false},
        {"KORA.DX" + ours + std::to_string(ended) + "-1x", false},
        {"KORA.DX" + ours + "x" + std::to_string(ended) + "-1", false},
        {"KORA.DX~" + HostNameInFileNames() + "-" + std::to_string(ended) + "-1", false},
        {"KORA.DX" + ours + "1234567890-1", false}, // no process id has ten digits
        {"KORA.DX", false},
    };
    for (const Case& k : cases) WriteBytes(c + "/" + k.name, "x");
    fs::create_directories(c + "/" + TempName("DIR", ended, 1));     // not a file
    WriteBytes(c + "/SUBDIR/" + TempName("KORA.DX", ended, 1), "x"); // another directory

    RemoveStaleTemporaries(".");
    for (const Case& k : cases) EXPECT_EQ(fs::exists(c + "/" + k.name), !k.removed) << k.name;
    EXPECT_TRUE(fs::exists(c + "/" + openTemp)); // open in this process
    EXPECT_TRUE(fs::is_directory(c + "/" + TempName("DIR", ended, 1)));
    EXPECT_TRUE(fs::exists(c + "/SUBDIR/" + TempName("KORA.DX", ended, 1)));
    ASSERT_EQ(CommitReplace(open), DosOk);
    EXPECT_TRUE(fs::exists(c + "/OPEN.DAT"));
}

// A replace through a link writes its temporary beside the file the link leads to: what a
// crash left there is removed by the next start in the product directory.
TEST_F(TemporariesDeathTest, AStartRemovesWhatACrashLeftBesideALinkTarget) {
    const std::string elsewhere = tmp / "elsewhere";
    fs::create_directories(elsewhere);
    WriteBytes(elsewhere + "/KORA.LOG", "old");
    fs::create_symlink(elsewhere + "/KORA.LOG", c + "/KORA.LOG");
    auto crash = [] {
        ReplaceFile r;
        uint32_t n;
        BeginReplace("KORA.LOG", r);
        SetFileStop(1);
        DosWrite(r.h, "half", 4, n);
        std::exit(0);
    };
    EXPECT_EXIT(crash(), ::testing::ExitedWithCode(FaultStopExitCode), "");
    ASSERT_EQ(TemporariesIn(elsewhere), 1u);
    RemoveStaleTemporaries(".");
    EXPECT_EQ(TemporariesIn(elsewhere), 0u);
    EXPECT_EQ(ReadBytes(elsewhere + "/KORA.LOG"), "old");
    EXPECT_TRUE(fs::is_symlink(c + "/KORA.LOG"));
}

// The directories swept: the product directory's, and those holding what each of its links
// leads to in the end (through a chain of links, or to a file not there yet), each with
// the same rule; not those of links to directories, nor a chain's middle.
TEST_F(TemporariesTest, AStartSweepsBesideWhatEveryLinkLeadsTo) {
    pid_t ended = EndedProcessId();
    const std::string target = tmp / "target", dangling = tmp / "dangling", far = tmp / "far",
                      middle = tmp / "middle", linkedDir = tmp / "linkeddir";
    for (const std::string& dir : {target, dangling, far, middle, linkedDir})
        fs::create_directories(dir);
    WriteBytes(target + "/SERVFEE.DAT", "x");
    WriteBytes(far + "/KORA.DX", "x");
    fs::create_symlink(target + "/SERVFEE.DAT", c + "/SERVFEE.DAT");
    fs::create_symlink(target + "/SERVFEE.IX", c + "/SERVFEE.IX"); // the same directory
    fs::create_symlink(dangling + "/KORA.LOG", c + "/KORA.LOG");
    fs::create_symlink(far + "/KORA.DX", middle + "/KORA.DX");
    fs::create_symlink(middle + "/KORA.DX", c + "/KORA.DX");
    fs::create_symlink(linkedDir, c + "/LINKDIR");
    struct Case {
        std::string path;
        bool removed;
    } cases[] = {
        {target + "/" + TempName("SERVFEE.DAT", ended, 1), true},
        {target + "/" + TempName("OTHER.DAT", ended, 2), true}, // of any file there
        {target + "/" + TempName("SERVFEE.DAT", getppid(), 3), false},
        {target + "/" + TempName("SERVFEE.DAT", getppid(), 4, "otherhost"), false},
        {target + "/" + TempName("SERVFEE.DAT", ended, 5, "otherhost"), false},
        {dangling + "/" + TempName("KORA.LOG", ended, 1), true},
        {far + "/" + TempName("KORA.DX", ended, 1), true},
        {middle + "/" + TempName("KORA.DX", ended, 1), false},
        {linkedDir + "/" + TempName("KORA.DX", ended, 1), false},
        {tmp / TempName("KORA.DX", ended, 1), false},
    };
    for (const Case& k : cases) WriteBytes(k.path, "x");
    RemoveStaleTemporaries(".");
    for (const Case& k : cases) EXPECT_EQ(fs::exists(k.path), !k.removed) << k.path;
    EXPECT_EQ(FileCallCount(), 0u);
}

// It is no DOS service call of the program: it counts for no fault and reports nothing,
// not even a drive that is not ready.
TEST_F(TemporariesTest, AStartCountsNoFileCallAndNeverFails) {
    WriteBytes(c + "/" + TempName("KORA.DX", EndedProcessId(), 1), "x");
    SetFileFault(1, DosAccessDenied);
    RemoveStaleTemporaries(".");
    EXPECT_EQ(FileCallCount(), 0u);
    EXPECT_EQ(Listing(), Names{"SUBDIR"});
    RemoveStaleTemporaries("B:\\");
    RemoveStaleTemporaries("NODIR");
    RemoveStaleTemporaries("");
    EXPECT_EQ(notReadyCalls, 0);
}

// A forked child's way out leaves its parent's temporaries alone.
TEST_F(TemporariesDeathTest, AChildsExitKeepsTheParentsTemporaries) {
    ReplaceFile r;
    ASSERT_EQ(BeginReplace("KORA.DX", r), DosOk);
    EXPECT_EXIT(ExitProgram(0), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::exists(r.tempHost));
    ASSERT_EQ(CommitReplace(r), DosOk);
    EXPECT_EQ(Listing(), (Names{"KORA.DX", "SUBDIR"}));
}

} // namespace
