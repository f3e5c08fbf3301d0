// The DOS file services on real files: handles, errors as DOS gives them, find first/next,
// stamps, the fault hook and whole-file replacement.
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/replace_file.h"
#include "platform/runtime.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_dir.h"

#include "tests/support/drive_env.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Two drives on two directories: C: = tmp/c (the current directory), A: = tmp/a.
struct FilesTest : PlatformFileTest {
    std::string a = tmp / "a";
    void SetUp() override { StartPlatform({c + "/SUBDIR", a}, c, {{'A', a}}); }
};

std::vector<std::string> HostNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FilesTest, CreateWriteSeekReadClose) {
    DosHandle h = NoHandle;
    ASSERT_EQ(DosCreate("data.bin", h), DosOk);
    EXPECT_EQ(h, 5); // the first handle after the five standard ones
    uint32_t n = 0, pos = 0;
    ASSERT_EQ(DosWrite(h, "0123456789", 10, n), DosOk);
    EXPECT_EQ(n, 10u);
    ASSERT_EQ(DosSeek(h, 3, SeekStart, pos), DosOk);
    EXPECT_EQ(pos, 3u);
    char buf[16] = {};
    ASSERT_EQ(DosRead(h, buf, 4, n), DosOk);
    EXPECT_EQ(std::string(buf, n), "3456");
    ASSERT_EQ(DosSeek(h, -2, SeekCurrent, pos), DosOk);
    EXPECT_EQ(pos, 5u);
    ASSERT_EQ(DosSeek(h, 0, SeekEnd, pos), DosOk);
    EXPECT_EQ(pos, 10u);
    ASSERT_EQ(DosRead(h, buf, 4, n), DosOk); // at the end: nothing, and no error
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(DosFileSize(h, n), DosOk);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(DosSeek(h, 0, 3, pos), DosInvalidFunction);
    ASSERT_EQ(DosClose(h), DosOk);
    EXPECT_EQ(DosClose(h), DosInvalidHandle);
    EXPECT_EQ(HostNames(c), (std::vector<std::string>{"DATA.BIN", "SUBDIR"}));
    EXPECT_EQ(ReadBytes(c + "/DATA.BIN"), "0123456789");
}

TEST_F(FilesTest, ZeroLengthWriteTruncatesAtThePosition) {
    WriteBytes(c + "/F.DAT", std::string(100, 'x'));
    DosHandle h;
    ASSERT_EQ(DosOpen("F.DAT", AccessReadWrite, h), DosOk);
    uint32_t pos, n;
    ASSERT_EQ(DosSeek(h, 40, SeekStart, pos), DosOk);
    ASSERT_EQ(DosWrite(h, nullptr, 0, n), DosOk);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(DosClose(h), DosOk);
    EXPECT_EQ(fs::file_size(c + "/F.DAT"), 40u);
}

TEST_F(FilesTest, CreateEmptiesAnExistingFileKeepingItsName) {
    WriteBytes(c + "/kora.dx", "old contents");
    DosHandle h;
    ASSERT_EQ(DosCreate("C:\\KORA.DX", h), DosOk);
    ASSERT_EQ(DosClose(h), DosOk);
    EXPECT_EQ(HostNames(c), (std::vector<std::string>{"SUBDIR", "kora.dx"}));
    EXPECT_EQ(fs::file_size(c + "/kora.dx"), 0u);
}

TEST_F(FilesTest, AccessModes) {
    WriteBytes(c + "/F.DAT", "abc");
    DosHandle r, w, rw;
    char buf[4];
    uint32_t n;
    ASSERT_EQ(DosOpen("f.dat", AccessRead, r), DosOk);
    EXPECT_EQ(DosWrite(r, "x", 1, n), DosAccessDenied);
    EXPECT_EQ(DosRead(r, buf, 3, n), DosOk);
    ASSERT_EQ(DosOpen("f.dat", AccessWrite, w), DosOk);
    EXPECT_EQ(DosRead(w, buf, 3, n), DosAccessDenied);
    EXPECT_EQ(DosWrite(w, "X", 1, n), DosOk);
    // Sharing bits above the access are accepted (0x42: deny none, read/write).
    ASSERT_EQ(DosOpen("f.dat", 0x42, rw), DosOk);
    EXPECT_EQ(DosRead(rw, buf, 3, n), DosOk);
    EXPECT_EQ(std::string(buf, n), "Xbc");
    DosHandle bad = 77;
    EXPECT_EQ(DosOpen("f.dat", 3, bad), DosInvalidAccess);
    EXPECT_EQ(bad, NoHandle);
}

TEST_F(FilesTest, HandleTableIsLimitedAsDosFiles) {
    WriteBytes(c + "/F.DAT", "abc");
    std::vector<DosHandle> open;
    DosHandle h;
    while (DosOpen("F.DAT", AccessRead, h) == DosOk) open.push_back(h);
    EXPECT_EQ(open.size(), 20u);
    EXPECT_EQ(open.front(), 5);
    EXPECT_EQ(open.back(), 24);
    EXPECT_EQ(DosOpen("F.DAT", AccessRead, h), DosTooManyOpenFiles);
    EXPECT_EQ(DosCreate("G.DAT", h), DosTooManyOpenFiles);
    EXPECT_FALSE(fs::exists(c + "/G.DAT"));
    EXPECT_EQ(DosDuplicate(open[0], h), DosTooManyOpenFiles);
    ASSERT_EQ(DosClose(open[3]), DosOk);
    ASSERT_EQ(DosOpen("F.DAT", AccessRead, h), DosOk);
    EXPECT_EQ(h, open[3]); // the lowest free handle again
}

TEST_F(FilesTest, DuplicateSharesThePosition) {
    WriteBytes(c + "/F.DAT", "abcdef");
    DosHandle h, d;
    ASSERT_EQ(DosOpen("F.DAT", AccessReadWrite, h), DosOk);
    ASSERT_EQ(DosDuplicate(h, d), DosOk);
    EXPECT_NE(d, h);
    uint32_t pos, n;
    ASSERT_EQ(DosSeek(d, 4, SeekStart, pos), DosOk);
    ASSERT_EQ(DosClose(d), DosOk); // closing the duplicate leaves the file open
    char buf[4];
    ASSERT_EQ(DosRead(h, buf, 4, n), DosOk);
    EXPECT_EQ(std::string(buf, n), "ef");
}

TEST_F(FilesTest, EachOpenHasItsOwnPosition) {
    WriteBytes(c + "/F.DAT", "abcdef");
    DosHandle first, b, d;
    uint32_t pos, n;
    char buf[4];
    ASSERT_EQ(DosOpen("F.DAT", AccessReadWrite, first), DosOk);
    ASSERT_EQ(DosSeek(first, 3, SeekStart, pos), DosOk);
    ASSERT_EQ(DosDuplicate(first, d), DosOk);
    ASSERT_EQ(DosClose(first), DosOk);
    // A new open starts at 0, also when it takes the place of a closed one; the duplicate
    // keeps the position it shared.
    ASSERT_EQ(DosOpen("F.DAT", AccessRead, b), DosOk);
    ASSERT_EQ(DosRead(b, buf, 2, n), DosOk);
    EXPECT_EQ(std::string(buf, n), "ab");
    ASSERT_EQ(DosRead(d, buf, 2, n), DosOk);
    EXPECT_EQ(std::string(buf, n), "de");
    EXPECT_EQ(DosSeek(b, -3, SeekStart, pos), DosAccessDenied); // before the start
    ASSERT_EQ(DosClose(b), DosOk);
    ASSERT_EQ(DosClose(d), DosOk);
}

// Each DOS error of the file layer from a real failure of the host.
TEST_F(FilesTest, ErrorsAsDosGivesThem) {
    WriteBytes(c + "/F.DAT", "x");
    DosHandle h;
    uint32_t n;
    char buf[4];
    uint8_t attr;
    EXPECT_EQ(DosOpen("NOFILE.DAT", AccessReadWrite, h), DosFileNotFound);
    EXPECT_EQ(DosOpen("NODIR\\X.DAT", AccessReadWrite, h), DosPathNotFound);
    EXPECT_EQ(DosCreate("NODIR\\X.DAT", h), DosPathNotFound);
    EXPECT_EQ(DosOpen("SUBDIR", AccessRead, h), DosAccessDenied);
    EXPECT_EQ(DosOpen("SUBDIR", AccessReadWrite, h), DosAccessDenied);
    EXPECT_EQ(DosCreate("subdir", h), DosAccessDenied);
    EXPECT_EQ(DosClose(99), DosInvalidHandle);
    EXPECT_EQ(DosClose(4), DosInvalidHandle);
    EXPECT_EQ(DosRead(NoHandle, buf, 1, n), DosInvalidHandle);
    EXPECT_EQ(DosWrite(12, "x", 1, n), DosInvalidHandle);
    EXPECT_EQ(DosDelete("NOFILE.DAT"), DosFileNotFound);
    EXPECT_EQ(DosDelete("SUBDIR"), DosAccessDenied);
    EXPECT_EQ(DosGetAttributes("nofile.dat", attr), DosFileNotFound);
    EXPECT_EQ(DosGetAttributes("F.DAT\\X", attr), DosPathNotFound);
    EXPECT_EQ(DosRename("F.DAT", "A:\\F.DAT"), DosNotSameDevice);
    EXPECT_EQ(DosRename("C:\\F.DAT", "a:g.dat"), DosNotSameDevice);
    EXPECT_EQ(DosChDir("NODIR"), DosPathNotFound);
    EXPECT_EQ(DosChDir("F.DAT"), DosPathNotFound);
    EXPECT_EQ(notReadyCalls, 0);
    EXPECT_TRUE(fs::exists(c + "/F.DAT"));
}

TEST_F(FilesTest, ErrorsOfPermissions) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    WriteBytes(c + "/RO.DAT", "x");
    fs::permissions(c + "/RO.DAT", fs::perms::owner_read);
    fs::permissions(c + "/SUBDIR", fs::perms::owner_read | fs::perms::owner_exec);
    DosHandle h;
    EXPECT_EQ(DosOpen("RO.DAT", AccessReadWrite, h), DosAccessDenied);
    EXPECT_EQ(DosCreate("SUBDIR\\NEW.DAT", h), DosAccessDenied);
    fs::permissions(c + "/SUBDIR", fs::perms::owner_all);
}

TEST_F(FilesTest, DriveNotReadyGives152AndCallsTheHandler) {
    DosHandle h;
    uint8_t attr;
    uint64_t freeBytes;
    DosFindData f;
    EXPECT_EQ(DosOpen("B:\\X.DAT", AccessRead, h), DosDriveNotReady);
    EXPECT_EQ(DosCreate("B:X.DAT", h), DosDriveNotReady);
    EXPECT_EQ(DosGetAttributes("b:\\x", attr), DosDriveNotReady);
    EXPECT_EQ(DosFindFirst("B:\\*.*", 0, f), DosDriveNotReady);
    EXPECT_EQ(DosDiskFree('B', freeBytes), DosDriveNotReady);
    EXPECT_EQ(notReadyCalls, 5);
    // Without a handler the caller still gets 152.
    SetCriticalErrorHandler(nullptr);
    EXPECT_EQ(DosDelete("B:\\X.DAT"), DosDriveNotReady);
    EXPECT_EQ(notReadyCalls, 5);
}

TEST_F(FilesTest, FullDiskIsAShortWrite) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    DosHandle h;
    ASSERT_EQ(DosOpen("/dev/full", AccessWrite, h), DosOk);
    uint32_t n = 99;
    EXPECT_EQ(DosWrite(h, "abc", 3, n), DosOk);
    EXPECT_EQ(n, 0u);
}

TEST_F(FilesTest, RenameAsDos) {
    WriteBytes(c + "/old.dat", "1");
    WriteBytes(c + "/TAKEN.DAT", "2");
    EXPECT_EQ(DosRename("OLD.DAT", "taken.dat"), DosAccessDenied); // DOS replaces nothing
    EXPECT_EQ(DosRename("MISSING.DAT", "X.DAT"), DosFileNotFound);
    EXPECT_EQ(DosRename("OLD.DAT", "NODIR\\X.DAT"), DosPathNotFound);
    ASSERT_EQ(DosRename("OLD.DAT", "C:\\SUBDIR\\new.dat"), DosOk);
    EXPECT_EQ(ReadBytes(c + "/SUBDIR/NEW.DAT"), "1");
    EXPECT_EQ(ReadBytes(c + "/TAKEN.DAT"), "2");
    ASSERT_EQ(DosRename("SUBDIR", "DIR2"), DosOk); // directories too
    EXPECT_TRUE(fs::is_directory(c + "/DIR2"));
}

TEST_F(FilesTest, DeleteAndAttributes) {
    WriteBytes(c + "/F.DAT", "x");
    WriteBytes(c + "/.hidden", "x");
    WriteBytes(c + "/RO.DAT", "x");
    fs::permissions(c + "/RO.DAT", fs::perms::owner_read);
    uint8_t attr = 0;
    ASSERT_EQ(DosGetAttributes("SUBDIR", attr), DosOk);
    EXPECT_EQ(attr, AttrDirectory);
    ASSERT_EQ(DosGetAttributes("f.dat", attr), DosOk);
    EXPECT_EQ(attr, AttrArchive);
    ASSERT_EQ(DosGetAttributes("RO.DAT", attr), DosOk);
    EXPECT_EQ(attr, AttrArchive | AttrReadOnly);
    ASSERT_EQ(DosGetAttributes(".HIDDEN", attr), DosOk);
    EXPECT_EQ(attr, AttrArchive | AttrHidden);
    ASSERT_EQ(DosDelete("f.dat"), DosOk);
    EXPECT_FALSE(fs::exists(c + "/F.DAT"));
}

TEST_F(FilesTest, ChDirAndDiskFree) {
    ASSERT_EQ(DosChDir("C:\\subdir"), DosOk);
    DosHandle h;
    ASSERT_EQ(DosCreate("HERE.DAT", h), DosOk);
    ASSERT_EQ(DosClose(h), DosOk);
    EXPECT_TRUE(fs::exists(c + "/SUBDIR/HERE.DAT"));
    ASSERT_EQ(DosChDir("a:\\"), DosOk);
    EXPECT_EQ(fs::current_path(), fs::canonical(a));
    uint64_t freeBytes = 0;
    ASSERT_EQ(DosDiskFree('c', freeBytes), DosOk);
    EXPECT_GT(freeBytes, 0u);
    ASSERT_EQ(DosDiskFree(0, freeBytes), DosOk);
    EXPECT_GT(freeBytes, 0u);
    EXPECT_EQ(DosDiskFree('1', freeBytes), DosInvalidDrive);
}

TEST_F(FilesTest, StampsRoundTrip) {
    DosHandle h;
    ASSERT_EQ(DosCreate("F.DAT", h), DosOk);
    DosClock when;
    when.year = 2023;
    when.month = 11;
    when.day = 4;
    when.hour = 9;
    when.minute = 7;
    when.second = 31; // stored in 2-second steps: reads back as 30
    uint32_t stamp = PackDosDateTime(when), got = 0;
    ASSERT_EQ(DosSetFileTime(h, stamp), DosOk);
    ASSERT_EQ(DosGetFileTime(h, got), DosOk);
    EXPECT_EQ(got, stamp);
    EXPECT_EQ(UnpackDosDateTime(got).second, 30);
    ASSERT_EQ(DosClose(h), DosOk);
    struct stat st {};
    ASSERT_EQ(stat((c + "/F.DAT").c_str(), &st), 0);
    EXPECT_EQ(int64_t(st.st_mtime), HostTimeFromDosStamp(stamp));
    DosFindData f;
    ASSERT_EQ(DosFindFirst("F.DAT", 0, f), DosOk);
    EXPECT_EQ(f.stamp, stamp);
}

TEST(DosWildcard, MatchesAsDos) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.00?", "SCHED.001", true},
        {"*.00?", "sched.009", true},
        {"*.00?", "SCHED.00", true}, // '?' matches nothing at the end of a part
        {"*.00?", "SCHED.0001", false},
        {"*.00?", "SCHED.010", false},
        {"*.00?", "SCHED", false},
        {"KORA.*", "KORA.DX", true},
        {"KORA.*", "kora", true},
        {"KORA.*", "KORAX.DX", false},
        {"*.*", "README", true},
        {"*.*", "A.B.C", true},
        {"*", "README", true},
        {"*", "KORA.EXE", false}, // no dot in the pattern: an empty extension
        {"?", "A", true},
        {"??", "A", true},
        {"?", "AB", false},
        {"A?C", "ABC", true},
        {"A?C", "AC", false},
        {"A*B.TXT", "AXYZ.TXT", true}, // what follows '*' in a part is ignored
        {"*.TXT", "notes.b.txt", true},
        {"kora.exe", "KORA.EXE", true},
        {"KORA.EXE", "KORA.EX", false},
        {"", "", true},
        {"", "X", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(MatchDosWildcard(k.pattern, k.name), k.match) << k.pattern << " " << k.name;
}

struct FindTest : FilesTest {
    void SetUp() override {
        FilesTest::SetUp();
        for (const char* name : {"SCHED.001", "sched.002", "KORA.EXE", "KORA.DX", "README",
                                 "notes.txt", ".hidden", "a.b.c"})
            WriteBytes(c + "/" + name, name);
        WriteBytes(c + "/SUBDIR/INNER.DAT", "1234567");
        WriteBytes(a + "/DISK.001", "x");
    }
    std::vector<std::string> Find(const std::string& pattern, uint8_t attr, int expect = DosOk) {
        std::vector<std::string> names;
        DosFindData f;
        int err = DosFindFirst(pattern, attr, f);
        EXPECT_EQ(err, expect) << pattern;
        while (err == DosOk) {
            names.push_back(f.name);
            err = DosFindNext(f);
        }
        EXPECT_EQ(err, expect == DosOk ? DosNoMoreFiles : expect) << pattern;
        EXPECT_EQ(DosFindNext(f), DosNoMoreFiles);
        return names;
    }
};

TEST_F(FindTest, SearchesOneDirectoryInNameOrder) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Find("*.00?", 0), (V{"SCHED.001", "sched.002"}));
    EXPECT_EQ(Find("*.*", 0),
              (V{"a.b.c", "KORA.DX", "KORA.EXE", "notes.txt", "README", "SCHED.001", "sched.002"}));
    EXPECT_EQ(Find("*", 0), (V{"README"}));
    EXPECT_EQ(Find("*", AttrDirectory), (V{"README", "SUBDIR"}));
    EXPECT_EQ(Find("kora.*", 0), (V{"KORA.DX", "KORA.EXE"}));
    EXPECT_EQ(Find("C:\\KORA.EXE", 0), (V{"KORA.EXE"}));
    EXPECT_EQ(Find("*.hidden", 0, DosNoMoreFiles), V{});
    EXPECT_EQ(Find("*.hidden", AttrHidden), (V{".hidden"}));
    EXPECT_EQ(Find("subdir\\*.*", 0), (V{"INNER.DAT"}));
    EXPECT_EQ(Find("A:*.*", 0), (V{"DISK.001"}));
    EXPECT_EQ(Find("a:\\*.00?", 0), (V{"DISK.001"}));
    EXPECT_EQ(Find(a + "/*.*", 0), (V{"DISK.001"}));
    EXPECT_EQ(Find("NOPE.*", AttrDirectory, DosNoMoreFiles), V{});
    EXPECT_EQ(Find("NODIR\\*.*", 0, DosPathNotFound), V{});
}

TEST_F(FindTest, GivesAttributesSizeAndStamp) {
    DosFindData f;
    ASSERT_EQ(DosFindFirst("SUBDIR\\INNER.DAT", 0, f), DosOk);
    EXPECT_EQ(f.size, 7u);
    EXPECT_EQ(f.attr, AttrArchive);
    struct stat st {};
    ASSERT_EQ(stat((c + "/SUBDIR/INNER.DAT").c_str(), &st), 0);
    EXPECT_EQ(f.stamp, DosStampFromHostTime(st.st_mtime));
    ASSERT_EQ(DosFindFirst("SUB*.*", AttrDirectory, f), DosOk);
    EXPECT_EQ(f.name, "SUBDIR");
    EXPECT_EQ(f.attr, AttrDirectory);
}

TEST_F(FilesTest, FaultFailsTheNthCallWithoutDoingIt) {
    WriteBytes(c + "/A.DAT", "a");
    WriteBytes(c + "/B.DAT", "b");
    SetFileFault(2, DosAccessDenied);
    EXPECT_EQ(DosDelete("A.DAT"), DosOk);
    EXPECT_FALSE(FileFaultFired());
    EXPECT_EQ(DosDelete("B.DAT"), DosAccessDenied);
    EXPECT_TRUE(FileFaultFired());
    EXPECT_TRUE(fs::exists(c + "/B.DAT"));
    EXPECT_EQ(DosDelete("B.DAT"), DosOk); // a fault fires once
    EXPECT_EQ(FileCallCount(), 3u);
    ClearFileFault();
    EXPECT_EQ(FileCallCount(), 0u);
}

TEST_F(FilesTest, FaultDiskFullIsAShortWriteOfNothing) {
    DosHandle h;
    ASSERT_EQ(DosCreate("F.DAT", h), DosOk);
    SetFileFault(1, DosDiskFull);
    uint32_t n = 99;
    EXPECT_EQ(DosWrite(h, "abc", 3, n), DosOk);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(fs::file_size(c + "/F.DAT"), 0u);
}

TEST_F(FilesTest, FaultDriveNotReadyTakesTheCriticalErrorPath) {
    SetFileFault(1, DosDriveNotReady);
    DosHandle h;
    EXPECT_EQ(DosCreate("F.DAT", h), DosDriveNotReady);
    EXPECT_EQ(notReadyCalls, 1);
    EXPECT_FALSE(fs::exists(c + "/F.DAT"));
}

TEST_F(FilesTest, EveryServiceCountsOneCall) {
    DosHandle h, d;
    uint32_t n;
    uint8_t attr;
    uint64_t freeBytes;
    DosFindData f;
    ReplaceFile r;
    ClearFileFault();
    ASSERT_EQ(DosCreate("F.DAT", h), DosOk);
    ASSERT_EQ(DosWrite(h, "x", 1, n), DosOk);
    ASSERT_EQ(DosSeek(h, 0, SeekStart, n), DosOk);
    ASSERT_EQ(DosRead(h, &attr, 1, n), DosOk);
    ASSERT_EQ(DosDuplicate(h, d), DosOk);
    ASSERT_EQ(DosGetFileTime(h, n), DosOk);
    ASSERT_EQ(DosSetFileTime(h, n), DosOk);
    ASSERT_EQ(DosFileSize(h, n), DosOk);
    ASSERT_EQ(DosClose(d), DosOk);
    ASSERT_EQ(DosClose(h), DosOk);
    EXPECT_EQ(FileCallCount(), 10u);
    ASSERT_EQ(DosGetAttributes("F.DAT", attr), DosOk);
    ASSERT_EQ(DosRename("F.DAT", "G.DAT"), DosOk);
    ASSERT_EQ(DosFindFirst("*.DAT", 0, f), DosOk);
    EXPECT_EQ(DosFindNext(f), DosNoMoreFiles);
    ASSERT_EQ(DosDiskFree(0, freeBytes), DosOk);
    ASSERT_EQ(DosChDir("."), DosOk);
    ASSERT_EQ(DosDelete("G.DAT"), DosOk);
    EXPECT_EQ(FileCallCount(), 17u);
    EXPECT_TRUE(MatchDosWildcard("*.*", "X"));
    EXPECT_EQ(FileCallCount(), 17u);
    ASSERT_EQ(BeginReplace("R.DAT", r), DosOk); // a create
    ASSERT_EQ(CommitReplace(r), DosOk);         // a close and a rename
    EXPECT_EQ(FileCallCount(), 20u);
}

TEST_F(FilesTest, FaultFromTheEnvironment) {
    setenv("KORA_TEST_FAULT", "fail:2:39", 1);
    LoadFaultFromEnvironment();
    DosHandle h;
    uint32_t n = 9;
    ASSERT_EQ(DosCreate("F.DAT", h), DosOk);
    EXPECT_EQ(DosWrite(h, "abc", 3, n), DosOk);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(FileFaultFired());
    for (const char* junk :
         {"fail:2", "fail:x:5", "stop:", "stop:-1", "crash:1", "fail:1:0", "term:", "term:2x"}) {
        ClearFileFault();
        setenv("KORA_TEST_FAULT", junk, 1);
        LoadFaultFromEnvironment(); // ignored
        EXPECT_EQ(DosWrite(h, "abc", 3, n), DosOk) << junk;
        EXPECT_EQ(n, 3u) << junk;
    }
    unsetenv("KORA_TEST_FAULT");
}

using FilesDeathTest = FilesTest;

TEST_F(FilesDeathTest, StopEndsTheProcessBeforeTheCall) {
    WriteBytes(c + "/F.DAT", "old");
    auto child = [] {
        DosHandle h;
        uint32_t n;
        SetFileStop(2);
        DosOpen("F.DAT", AccessReadWrite, h);
        DosWrite(h, nullptr, 0, n); // would truncate
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(FaultStopExitCode), "");
    EXPECT_EQ(ReadBytes(c + "/F.DAT"), "old");
}

TEST_F(FilesDeathTest, StopFromTheEnvironment) {
    WriteBytes(c + "/F.DAT", "old");
    auto child = [] {
        setenv("KORA_TEST_FAULT", "stop:1", 1);
        LoadFaultFromEnvironment();
        DosDelete("F.DAT");
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(FaultStopExitCode), "");
    EXPECT_TRUE(fs::exists(c + "/F.DAT"));
}

TEST_F(FilesTest, ReplaceCommitsOverTheTarget) {
    WriteBytes(c + "/kora.dx", "old");
    fs::permissions(c + "/kora.dx", fs::perms::owner_read | fs::perms::owner_write);
    ReplaceFile r;
    ASSERT_EQ(BeginReplace("KORA.DX", r), DosOk);
    uint32_t n;
    ASSERT_EQ(DosWrite(r.h, "new contents", 12, n), DosOk);
    EXPECT_EQ(ReadBytes(c + "/kora.dx"), "old"); // untouched until the commit
    ASSERT_EQ(CommitReplace(r), DosOk);
    EXPECT_EQ(ReadBytes(c + "/kora.dx"), "new contents");
    EXPECT_EQ(HostNames(c), (std::vector<std::string>{"SUBDIR", "kora.dx"}));
    EXPECT_EQ(fs::status(c + "/kora.dx").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(r.h, NoHandle);

    ASSERT_EQ(BeginReplace("C:\\SUBDIR\\new.log", r), DosOk);
    ASSERT_EQ(CommitReplace(r), DosOk);
    EXPECT_EQ(HostNames(c + "/SUBDIR"), (std::vector<std::string>{"NEW.LOG"}));
}

TEST_F(FilesTest, ReplaceAbandonedOrFailedKeepsTheTarget) {
    WriteBytes(c + "/KORA.LOG", "old");
    ReplaceFile r;
    uint32_t n;
    ASSERT_EQ(BeginReplace("KORA.LOG", r), DosOk);
    ASSERT_EQ(DosWrite(r.h, "half", 4, n), DosOk);
    AbandonReplace(r);
    EXPECT_EQ(ReadBytes(c + "/KORA.LOG"), "old");
    EXPECT_EQ(HostNames(c), (std::vector<std::string>{"KORA.LOG", "SUBDIR"}));

    // A failing rename at the commit (its second call) leaves the old file and no temporary.
    ASSERT_EQ(BeginReplace("KORA.LOG", r), DosOk);
    ASSERT_EQ(DosWrite(r.h, "new", 3, n), DosOk);
    SetFileFault(2, DosAccessDenied);
    EXPECT_EQ(CommitReplace(r), DosAccessDenied);
    EXPECT_EQ(ReadBytes(c + "/KORA.LOG"), "old");
    EXPECT_EQ(HostNames(c), (std::vector<std::string>{"KORA.LOG", "SUBDIR"}));
    EXPECT_EQ(r.h, NoHandle);

    EXPECT_EQ(BeginReplace("SUBDIR", r), DosAccessDenied);
    EXPECT_EQ(BeginReplace("NODIR\\X", r), DosPathNotFound);
    EXPECT_EQ(CommitReplace(r), DosInvalidHandle);
}

TEST_F(FilesDeathTest, ReplaceStoppedAtTheCommitKeepsTheTarget) {
    WriteBytes(c + "/KORA.DX", "old");
    auto child = [] {
        ReplaceFile r;
        uint32_t n;
        BeginReplace("KORA.DX", r);
        DosWrite(r.h, "new", 3, n);
        SetFileStop(2); // the rename
        CommitReplace(r);
        std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(FaultStopExitCode), "");
    EXPECT_EQ(ReadBytes(c + "/KORA.DX"), "old");
}

} // namespace
