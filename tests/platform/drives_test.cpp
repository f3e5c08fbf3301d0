// The drive table and DOS path resolution on real directories.
#include "platform/dos_error.h"
#include "platform/drives.h"
#include "platform/runtime.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/temp_dir.h"

#include "tests/support/drive_env.h"
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string Canon(const std::string& path) {
    return fs::weakly_canonical(path).string();
}

// Drive C: is tmp/c, drive A: is tmp/a; the current directory is tmp, on no drive.
struct DrivesTest : PlatformFileTest {
    std::string a = tmp / "a";
    void SetUp() override {
        StartPlatform({c + "/KORA/Sub", a}, tmp.path.string(), {{'A', a}});
        WriteBytes(c + "/KORA/Kora.Cfg", "cfg");
    }
    std::string Resolve(std::string_view dos, int expected = DosOk) {
        std::string host;
        EXPECT_EQ(ResolveDosPath(dos, host), expected) << dos;
        return host;
    }
};

TEST_F(DrivesTest, DriveTableFollowsTheEnvironment) {
    EXPECT_EQ(DriveRoot('C'), c);
    EXPECT_EQ(DriveRoot('a'), a);
    EXPECT_FALSE(DriveReady('B')); // not mapped
    EXPECT_FALSE(DriveReady('1'));

    setenv("KORA_DRIVE_B", (tmp / "floppy").c_str(), 1);
    LoadDriveTable();
    EXPECT_FALSE(DriveReady('B')); // mapped to a directory that does not exist
    fs::create_directory(tmp / "floppy");
    EXPECT_TRUE(DriveReady('B')); // the diskette is in

    setenv("KORA_DRIVE_A", "", 1);
    LoadDriveTable();
    EXPECT_FALSE(DriveReady('A')); // an empty value unmaps the letter

    // C: is the home directory unless mapped.
    TempDir home(false);
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.path.c_str(), 1);
    unsetenv("KORA_DRIVE_C");
    LoadDriveTable();
    EXPECT_EQ(DriveRoot('C'), home.path.string());
    setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(DrivesTest, MapDriveHoldsForTheRun) {
    MapDrive('D', c + "/KORA");
    EXPECT_EQ(DriveRoot('D'), c + "/KORA");
    EXPECT_EQ(Resolve("D:\\KORA.CFG"), c + "/KORA/Kora.Cfg");
    MapDrive('D', "");
    EXPECT_FALSE(DriveReady('D'));
}

TEST_F(DrivesTest, ResolvesDrivePaths) {
    const std::string cfg = c + "/KORA/Kora.Cfg";
    struct Case {
        std::string dos;
        std::string host;
    } cases[] = {
        {"C:\\KORA\\KORA.CFG", cfg},
        {"c:/kora/kora.cfg", cfg},
        {"C:\\KORA\\\\.\\KORA.CFG", cfg},
        {"C:", c},
        {"C:\\", c},
        {"C:KORA", c + "/KORA"},
        {"C:KORA\\SUB\\", c + "/KORA/Sub"},
        {"C:\\kora\\new.txt", c + "/KORA/NEW.TXT"}, // a new name is taken in upper case
        {"C:\\..\\..\\KORA", c + "/KORA"},          // ".." stops at the drive's root
        {"C:\\KORA\\..\\..\\..\\x.dat", c + "/X.DAT"},
        {"A:\\X", a + "/X"},
        {std::string("C:\\KORA\\KORA.CFG\0junk", 21), cfg}, // a NUL ends the path
    };
    for (const Case& k : cases) EXPECT_EQ(Resolve(k.dos), k.host) << k.dos;
    EXPECT_EQ(notReadyCalls, 0);
}

TEST_F(DrivesTest, ResolvesRelativeAndHostPaths) {
    // A '/' start is a host path, used as it is.
    EXPECT_EQ(Resolve("/no/such/Dir/file"), "/no/such/Dir/file");
    // Relative to a current directory on no drive: the host directory.
    EXPECT_EQ(Resolve("c\\kora\\kora.cfg"), Canon(c + "/KORA/Kora.Cfg"));

    // On drive C:, ".." stops at its root and "\" is its root.
    fs::current_path(c + "/KORA/Sub");
    EXPECT_EQ(Resolve("..\\kora.cfg"), Canon(c + "/KORA/Kora.Cfg"));
    EXPECT_EQ(Resolve("..\\..\\..\\..\\kora\\kora.cfg"), Canon(c + "/KORA/Kora.Cfg"));
    EXPECT_EQ(Resolve("\\KORA"), c + "/KORA");
    EXPECT_EQ(Resolve("new"), Canon(c + "/KORA/Sub") + "/NEW");
}

TEST_F(DrivesTest, ExistingNameOfAnotherCaseWins) {
    WriteBytes(c + "/KORA/kora.dx", "x");
    EXPECT_EQ(Resolve("C:\\KORA\\KORA.DX"), c + "/KORA/kora.dx");
    // Two spellings of one name: the exact one, else the first in byte order.
    WriteBytes(c + "/KORA/KORA.dx", "y");
    EXPECT_EQ(Resolve("C:\\KORA\\kora.dx"), c + "/KORA/kora.dx");
    EXPECT_EQ(Resolve("C:\\KORA\\Kora.Dx"), c + "/KORA/KORA.dx");
}

TEST_F(DrivesTest, MissingDirectoryOnTheWayIsPathNotFound) {
    Resolve("C:\\NOPE\\X.DAT", DosPathNotFound);
    Resolve("C:\\KORA\\KORA.CFG\\X", DosPathNotFound); // a file is no directory
    Resolve("", DosPathNotFound);
    EXPECT_EQ(notReadyCalls, 0);
}

TEST_F(DrivesTest, DriveNotReadyTakesTheCriticalErrorPath) {
    Resolve("B:\\X.DAT", DosDriveNotReady);
    EXPECT_EQ(notReadyCalls, 1);
    fs::remove_all(a); // the diskette taken out
    Resolve("a:x", DosDriveNotReady);
    EXPECT_EQ(notReadyCalls, 2);
    // "\" from a directory on no drive is C:'s root; C: not ready takes the same path.
    setenv("KORA_DRIVE_C", "", 1);
    LoadDriveTable();
    Resolve("\\KORA", DosDriveNotReady);
    EXPECT_EQ(notReadyCalls, 3);
}

TEST_F(DrivesTest, DosPathOfHost) {
    EXPECT_EQ(DosPathOfHost(c + "/KORA/Kora.Cfg"), "C:\\KORA\\KORA.CFG");
    EXPECT_EQ(DosPathOfHost(c), "C:\\");
    EXPECT_EQ(DosPathOfHost(a + "/new.exe"), "A:\\NEW.EXE");
    EXPECT_EQ(DosPathOfHost(tmp / "elsewhere"), "");
    EXPECT_EQ(DosPathOfHost(c + "x"), ""); // a sibling that shares the root's prefix
    MapDrive('K', c + "/KORA");            // the longest root wins
    EXPECT_EQ(DosPathOfHost(c + "/KORA/Sub"), "K:\\SUB");
    fs::current_path(c + "/KORA");
    EXPECT_EQ(DosPathOfHost("Sub"), "K:\\SUB");
}

TEST(DosNames, SameDosName) {
    EXPECT_TRUE(SameDosName("kora.cfg", "KORA.CFG"));
    EXPECT_TRUE(SameDosName("", ""));
    EXPECT_FALSE(SameDosName("KORA.CFG", "KORA.CF"));
    EXPECT_FALSE(SameDosName("\x82", "\x90")); // accented letters are not folded
}

TEST(DosNames, ProgramHostPathIsThisProgram) {
    std::string self = ProgramHostPath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self[0], '/');
    EXPECT_TRUE(fs::exists(self));
}

} // namespace
