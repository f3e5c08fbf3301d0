// Durable writes (commit file, directory sync), the record of file calls, and the fault
// hook's SIGTERM, on real files in a temporary directory.
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/file_call_record.h"
#include "platform/host_calls.h"
#include "platform/host_name.h"
#include "platform/platform_reset.h"
#include "platform/replace_file.h"
#include "platform/runtime.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/drive_env.h"
#include "tests/support/temp_dir.h"

#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Drive C: is tmp/c, the current directory; it holds the directory SUBDIR.
struct DurableTest : PlatformFileTest {
    void SetUp() override { StartPlatform({c + "/SUBDIR"}, c); }
};
using DurableDeathTest = DurableTest;

TEST_F(DurableTest, CommitKeepsContentsPositionAndHandle) {
    DosHandle h;
    uint32_t n, pos;
    ASSERT_EQ(DosCreate("F.DAT", h), DosOk);
    ASSERT_EQ(DosWrite(h, "abcdef", 6, n), DosOk);
    ASSERT_EQ(DosSeek(h, 2, SeekStart, pos), DosOk);
    ClearFileFault();
    EXPECT_EQ(DosCommit(h), DosOk);
    EXPECT_EQ(FileCallCount(), 1u);
    EXPECT_EQ(ReadBytes(c + "/F.DAT"), "abcdef");
    char buf[4];
    ASSERT_EQ(DosRead(h, buf, 2, n), DosOk); // the file pointer did not move
    EXPECT_EQ(std::string(buf, n), "cd");
    ASSERT_EQ(DosClose(h), DosOk);
    EXPECT_EQ(DosCommit(h), DosInvalidHandle);
    EXPECT_EQ(DosCommit(NoHandle), DosInvalidHandle);

    // A handle open for reading only, and one duplicated: each commits its file.
    DosHandle r, d;
    ASSERT_EQ(DosOpen("F.DAT", AccessRead, r), DosOk);
    ASSERT_EQ(DosDuplicate(r, d), DosOk);
    EXPECT_EQ(DosCommit(r), DosOk);
    EXPECT_EQ(DosCommit(d), DosOk);
}

// The commit syncs the directory the file was opened in: when it is gone, the commit says so.
TEST_F(DurableTest, CommitSyncsTheDirectoryOfTheFile) {
    DosHandle h;
    ASSERT_EQ(DosCreate("SUBDIR\\NEW.DAT", h), DosOk);
    EXPECT_EQ(DosCommit(h), DosOk);
    fs::remove(c + "/SUBDIR/NEW.DAT");
    fs::remove(c + "/SUBDIR");
    EXPECT_EQ(DosCommit(h), DosPathNotFound);
}

// The benchmarks' switch: no host sync at all (a descriptor that is no file, a directory
// that is gone), until a platform reset turns syncing back on.
TEST_F(DurableTest, SkippedSyncsMakeNoHostCallUntilAReset) {
    DosHandle h;
    ASSERT_EQ(DosCreate("SUBDIR\\NEW.DAT", h), DosOk);
    fs::remove(c + "/SUBDIR/NEW.DAT");
    fs::remove(c + "/SUBDIR");
    SetSyncsSkipped(true);
    EXPECT_EQ(SyncHost(-1), DosOk);
    EXPECT_EQ(DosCommit(h), DosOk);
    ASSERT_EQ(DosClose(h), DosOk);
    ResetPlatform();
    EXPECT_FALSE(SyncsSkipped());
    EXPECT_EQ(SyncHost(-1), DosInvalidHandle);
}

TEST_F(DurableTest, SyncDirectoryOfAFilePath) {
    WriteBytes(c + "/SUBDIR/OLD.SAV", "x");
    struct Case {
        std::string path;
        int expected;
    } cases[] = {
        {"SUBDIR\\OLD.SAV", DosOk},
        {"subdir\\gone.sav", DosOk}, // a deleted file: its directory is still there
        {"C:\\SUBDIR\\OLD.SAV", DosOk},
        {c + "/SUBDIR/OLD.SAV", DosOk},
        {"NODIR\\X.SAV", DosPathNotFound},
        {"B:\\X.SAV", DosDriveNotReady},
    };
    for (const Case& k : cases) {
        ClearFileFault();
        EXPECT_EQ(DosSyncDirectory(k.path), k.expected) << k.path;
        EXPECT_EQ(FileCallCount(), 1u) << k.path;
    }
    EXPECT_EQ(notReadyCalls, 1);
    // A host path whose directory is gone (the DOS path resolution reports no such case).
    EXPECT_EQ(DosSyncDirectory(c + "/NODIR/X.SAV"), DosPathNotFound);
}

// Both are one file call to the fault hook: a fault fails them with its error.
TEST_F(DurableTest, FaultFailsCommitAndSync) {
    DosHandle h;
    ASSERT_EQ(DosCreate("F.DAT", h), DosOk);
    for (int err : {DosDiskFull, DosAccessDenied, DosDriveNotReady}) {
        StartFileCallRecord();
        SetFileFault(1, err);
        EXPECT_EQ(DosCommit(h), err);
        SetFileFault(1, err);
        EXPECT_EQ(DosSyncDirectory("F.DAT"), err);
        EXPECT_EQ(TakeFileCallRecord(), Lines{}) << err; // nothing was done
    }
    EXPECT_EQ(notReadyCalls, 2);
    EXPECT_EQ(DosCommit(h), DosOk); // the handle stays good
}

TEST_F(DurableDeathTest, StopAtCommitOrSync) {
    auto child = [](bool commit) {
        DosHandle h;
        DosCreate("F.DAT", h);
        SetFileStop(1);
        if (commit)
            DosCommit(h);
        else
            DosSyncDirectory("F.DAT");
        std::exit(0);
    };
    EXPECT_EXIT(child(true), ::testing::ExitedWithCode(FaultStopExitCode), "");
    EXPECT_EXIT(child(false), ::testing::ExitedWithCode(FaultStopExitCode), "");
}

TEST_F(DurableTest, RecordNamesEachCallInOrder) {
    WriteBytes(c + "/servfee.dat", "old");
    StartFileCallRecord();
    DosHandle h, d;
    uint32_t n;
    char buf[8];
    ASSERT_EQ(DosOpen("SERVFEE.DAT", AccessReadWrite, h), DosOk);
    ASSERT_EQ(DosRead(h, buf, 3, n), DosOk);
    ASSERT_EQ(DosSeek(h, 0, SeekStart, n), DosOk);
    ASSERT_EQ(DosWrite(h, "new", 3, n), DosOk);
    ASSERT_EQ(DosWrite(h, nullptr, 0, n), DosOk); // a truncation is a write
    ASSERT_EQ(DosDuplicate(h, d), DosOk);
    ASSERT_EQ(DosCommit(d), DosOk);
    ASSERT_EQ(DosClose(d), DosOk);
    ASSERT_EQ(DosClose(h), DosOk);
    ASSERT_EQ(DosCreate("SUBDIR\\servfee.sav", h), DosOk);
    ASSERT_EQ(DosClose(h), DosOk);
    ASSERT_EQ(DosRename("SUBDIR\\SERVFEE.SAV", "SERVFEE.OLD"), DosOk);
    ASSERT_EQ(DosSyncDirectory("servfee.old"), DosOk);
    ASSERT_EQ(DosDelete("SERVFEE.OLD"), DosOk);
    // Calls outside the list leave no line.
    uint8_t attr;
    ASSERT_EQ(DosGetAttributes("SERVFEE.DAT", attr), DosOk);
    ReplaceFile r;
    ASSERT_EQ(BeginReplace("kora.dx", r), DosOk);
    const std::string temp = fs::path(r.tempHost).filename();
    EXPECT_EQ(
        temp.rfind("KORA.DX.~" + HostNameInFileNames() + "-" + std::to_string(getpid()) + "-", 0),
        0u)
        << temp;
    // The record names files in upper case, the host's part among them.
    std::string recorded = temp;
    for (char& ch : recorded) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_EQ(DosWrite(r.h, "dx", 2, n), DosOk);
    ASSERT_EQ(CommitReplace(r), DosOk);
    Lines expected = {
        "open SERVFEE.DAT",
        "read SERVFEE.DAT",
        "seek SERVFEE.DAT",
        "write SERVFEE.DAT",
        "write SERVFEE.DAT",
        "commit SERVFEE.DAT",
        "close SERVFEE.DAT",
        "close SERVFEE.DAT",
        "create SERVFEE.SAV",
        "close SERVFEE.SAV",
        "rename SERVFEE.SAV SERVFEE.OLD",
        "syncdir SERVFEE.OLD",
        "delete SERVFEE.OLD",
        "create " + recorded,
        "write " + recorded,
        "commit KORA.DX",
        "replace KORA.DX",
    };
    EXPECT_EQ(TakeFileCallRecord(), expected);
}

// Names come in upper case whatever the host's spelling; refused calls leave no line;
// taking the record ends it, and a new start begins empty.
TEST_F(DurableTest, RecordOnlyWhileStartedAndOnlyWhatWasDone) {
    WriteBytes(c + "/Lower.Dat", "x");
    DosHandle h;
    ASSERT_EQ(DosOpen("LOWER.DAT", AccessRead, h), DosOk); // before the start
    StartFileCallRecord();
    uint32_t n;
    DosHandle none;
    EXPECT_EQ(DosOpen("MISSING.DAT", AccessRead, none), DosFileNotFound);
    EXPECT_EQ(DosDelete("SUBDIR"), DosAccessDenied);
    EXPECT_EQ(DosWrite(h, "x", 1, n), DosAccessDenied); // open for reading
    SetFileFault(1, DosAccessDenied);
    EXPECT_EQ(DosDelete("LOWER.DAT"), DosAccessDenied);
    ReplaceFile r;
    ASSERT_EQ(BeginReplace("LOWER.DAT", r), DosOk);
    SetFileFault(2, DosAccessDenied); // the rename of the commit
    EXPECT_EQ(CommitReplace(r), DosAccessDenied);
    ASSERT_EQ(DosClose(h), DosOk);
    Lines taken = TakeFileCallRecord();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].rfind("create LOWER.DAT.~", 0), 0u) << taken[0];
    EXPECT_EQ(taken[1], "commit LOWER.DAT"); // the sync was done, the rename was not
    EXPECT_EQ(taken[2], "close LOWER.DAT");

    ASSERT_EQ(DosDelete("LOWER.DAT"), DosOk); // after the take: not recorded
    EXPECT_EQ(TakeFileCallRecord(), Lines{});
    StartFileCallRecord();
    EXPECT_EQ(TakeFileCallRecord(), Lines{});
}

void Mark(const char* text) {
    (void)!write(STDERR_FILENO, text, strlen(text));
}
void MarkExitProc() {
    Mark("[exit proc]");
}

// term:N sends SIGTERM at the Nth call, before the call is made: the installed handler runs
// the exit procedures and ends with 128 + 15, as for a SIGTERM from another process.
TEST_F(DurableDeathTest, TermRunsTheSignalExitPathAtTheNthCall) {
    WriteBytes(c + "/A.DAT", "a");
    WriteBytes(c + "/B.DAT", "b");
    auto child = [](bool fromEnvironment) {
        AddExitProc(MarkExitProc);
        InstallSignalHandlers();
        if (fromEnvironment) {
            setenv("KORA_TEST_FAULT", "term:2", 1);
            LoadFaultFromEnvironment();
        } else {
            SetFileTerm(2);
        }
        DosDelete("A.DAT");
        Mark("[after first]");
        DosDelete("B.DAT");
        Mark("[not reached]");
        std::exit(0);
    };
    EXPECT_EXIT(child(false), ::testing::ExitedWithCode(128 + SIGTERM),
                "^\\[after first\\]\\[exit proc\\]$");
    EXPECT_FALSE(fs::exists(c + "/A.DAT"));
    EXPECT_TRUE(fs::exists(c + "/B.DAT"));
    WriteBytes(c + "/A.DAT", "a");
    EXPECT_EXIT(child(true), ::testing::ExitedWithCode(128 + SIGTERM),
                "^\\[after first\\]\\[exit proc\\]$");
    EXPECT_TRUE(fs::exists(c + "/B.DAT"));
}

// Without the run time's handlers the signal's default action ends the process.
TEST_F(DurableDeathTest, TermWithoutHandlersDiesOfTheSignal) {
    auto child = [] {
        signal(SIGTERM, SIG_DFL);
        SetFileTerm(1);
        DosDelete("X.DAT");
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGTERM), "");
}

// Ignored, the signal changes nothing: the call is made and the fault counts as fired.
TEST_F(DurableTest, TermIgnoredLetsTheCallGoOn) {
    WriteBytes(c + "/X.DAT", "x");
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTERM, &ignore, &previous);
    SetFileTerm(1);
    EXPECT_EQ(DosDelete("X.DAT"), DosOk);
    sigaction(SIGTERM, &previous, nullptr);
    EXPECT_TRUE(FileFaultFired());
    EXPECT_FALSE(fs::exists(c + "/X.DAT"));
}

} // namespace
