// The copy of the program files and the source drive, on real directories: what is
// copied and kept, the copy through a small buffer, and every file call failing or
// crashing in the middle of the copy.
#include "tests/updater/updater_fixture.h"

#include "platform/dos_error.h"
#include "platform/video.h"
#include "tests/support/crash_sweep.h"

#include <chrono>
#include <filesystem>
#include <sys/wait.h>

namespace {

class ProgramFiles : public UpdaterTest {
  protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        InitWindows(0, true);
        OpenWindow(0, 0, 9, 44, 7, 7, 4, UpdaterWindowId);
        std::filesystem::current_path(product);
    }
    void InstallOldRelease() {
        WriteProduct("KORA.EXE", oldExe);
        WriteProduct("KORA.DX", oldDx);
        WriteProduct("KORATOOL.EXE", oldTool);
    }
    bool Copy() {
        std::string notCopied;
        return UpdateProgramFiles(notCopied);
    }
};

TEST_F(ProgramFiles, ReplacesTheProgramsAndKeepsTheDiagnosisList) {
    EXPECT_TRUE(Copy());
    EXPECT_EQ(ProductFile("KORA.EXE"), newExe);
    EXPECT_EQ(ProductFile("KORA.DX"), oldDx);
    EXPECT_EQ(ProductFile("KORATOOL.EXE"), newTool);
    EXPECT_EQ(WindowLine(2), "           Updating program files");
    EXPECT_EQ(WindowLine(3), "           ~~~~~~~~~~~~~~~~~~~~~~");
    EXPECT_EQ(WindowLine(4), "           OK    KORA.EXE");
    EXPECT_EQ(WindowLine(5), "           OK    KORA.DX") << "also shown for the kept list";
    EXPECT_EQ(WindowLine(6), "           OK    KORATOOL.EXE");
    EXPECT_EQ(ScreenAttr(13, 31), 0x0F);
    EXPECT_EQ(GetCursorShape() & HiddenCursorShape, HiddenCursorShape) << "the cursor is hidden";
}

TEST_F(ProgramFiles, DiagnosisListIsInstalledWhenThereIsNone) {
    std::filesystem::remove(product / "KORA.DX");
    EXPECT_TRUE(Copy());
    EXPECT_EQ(ProductFile("KORA.DX"), newDx);
}

TEST_F(ProgramFiles, InstalledNamesInAnotherCaseAreReplacedInPlace) {
    std::filesystem::remove(product / "KORA.EXE");
    WriteProduct("kora.exe", oldExe);
    EXPECT_TRUE(Copy());
    EXPECT_EQ(ProductFile("kora.exe"), newExe);
    EXPECT_FALSE(ProductNames().count("KORA.EXE"));
}

TEST_F(ProgramFiles, CopiesCarryTheDateAndTimeOfTheSource) {
    auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    std::filesystem::last_write_time(driveA.path / "KORA.EXE", stamp);
    EXPECT_TRUE(Copy());
    auto copied = std::filesystem::last_write_time(product / "KORA.EXE");
    // DOS stamps keep even seconds.
    EXPECT_LE(std::chrono::abs(copied - stamp), std::chrono::seconds(2));
}

TEST_F(ProgramFiles, SmallFreeMemoryCopiesThroughASmallerBuffer) {
    std::string big(200001, '\0');
    for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 7 + i / 251);
    WriteBytes(driveA / "KORA.EXE", big);
    SetHeapBudget(HeapInUse() + 1000);
    const size_t inUse = HeapInUse();
    EXPECT_TRUE(Copy());
    EXPECT_EQ(ProductFile("KORA.EXE"), big);
    EXPECT_EQ(HeapInUse(), inUse) << "the buffer is given back";
}

TEST_F(ProgramFiles, NoFreeMemoryStopsBeforeAnythingIsCopied) {
    SetHeapBudget(HeapInUse());
    EXPECT_EXIT(Copy(), testing::ExitedWithCode(HeapOverflowError), "Runtime error 203");
    EXPECT_EQ(ProductFile("KORA.EXE"), oldExe);
}

TEST_F(ProgramFiles, FullDiskKeepsTheFileAndStopsTheCopy) {
    // The calls of the copy for KORA.EXE: the open of the source (1), the start of the
    // replace (2), the first read (3) and write (4).
    SetFileFault(4, DosDiskFull);
    std::string notCopied;
    EXPECT_FALSE(UpdateProgramFiles(notCopied));
    EXPECT_TRUE(FileFaultFired());
    EXPECT_EQ(notCopied, "KORA.EXE");
    EXPECT_EQ(ProductFile("KORA.EXE"), oldExe);
    EXPECT_EQ(ProductFile("KORATOOL.EXE"), oldTool) << "nothing after the full disk is copied";
    EXPECT_EQ(ProductNames(),
              (std::set<std::string>{"KORA.CFG", "KORA.DX", "KORA.EXE", "KORATOOL.EXE"}));
}

TEST_F(ProgramFiles, UnreadableSourceStopsWithARuntimeError) {
    std::filesystem::remove(driveA.path / "KORATOOL.EXE");
    std::filesystem::create_directory(driveA.path / "KORATOOL.EXE");
    EXPECT_EXIT(Copy(), testing::ExitedWithCode(DosAccessDenied), "Runtime error 5");
    EXPECT_EQ(ProductFile("KORATOOL.EXE"), oldTool);
}

TEST_F(ProgramFiles, MissingSourceFileStopsWithARuntimeError) {
    std::filesystem::remove(product / "KORA.DX");
    std::filesystem::remove(driveA.path / "KORA.DX");
    EXPECT_EXIT(Copy(), testing::ExitedWithCode(DosFileNotFound), "Runtime error 2");
}

// A failed copy that the user can mend says which file and what to do before the stop;
// any other failure stops with the run-time error alone. The installed file stays.
TEST_F(ProgramFiles, FailedCopyTellsTheUserWhatToDo) {
    // The calls of the copy for KORA.EXE: the open of the source (1) and the start of the
    // replace (2).
    const struct {
        const char* what;
        bool sourceThere;
        uint32_t faultCall;
        int faultError;
        int code;
        const char* line;
    } cases[] = {
        {"the release taken away", false, 0, 0, DosFileNotFound,
         "^KORA.EXE is no longer in /tmp/kora-test-[^ ]*. Put the release back, then start"
         " koraupdate again.\nRuntime error 2\n$"},
        {"source refused", true, 1, DosAccessDenied, DosAccessDenied,
         "^KORA.EXE in /tmp/kora-test-[^ ]* cannot be read: permission denied. Give this user"
         " read permission for the release files, then start koraupdate again.\nRuntime"
         " error 5\n$"},
        {"product directory refused", true, 2, DosAccessDenied, DosAccessDenied,
         "^KORA.EXE cannot be written in C:.KORA.: permission denied. Give this user write"
         " permission for that directory and its files, then start koraupdate"
         " again.\nRuntime error 5\n$"},
        {"nothing the user can mend", true, 2, DosTooManyOpenFiles, DosTooManyOpenFiles,
         "^Runtime error 4\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstallOldRelease();
        WriteBytes(driveA / "KORA.EXE", newExe);
        if (!c.sourceThere) std::filesystem::remove(driveA.path / "KORA.EXE");
        ProductPath = "C:\\KORA\\";
        EXPECT_EXIT(
            {
                if (c.faultCall) SetFileFault(c.faultCall, c.faultError);
                Copy();
            },
            testing::ExitedWithCode(c.code), c.line);
        EXPECT_EQ(ProductFile("KORA.EXE"), oldExe);
    }
}

// The copy's failures come back as what happened, beside the stops above: the run-time
// error with the note the user is told, or the file the disk filled on; the installed
// files as they were, and nothing written after a refused heap.
TEST_F(ProgramFiles, AFailedCopyComesBackWithItsErrorAndNote) {
    // The calls of the copy for KORA.EXE: the open of the source (1), the start of the
    // replace (2), the first read (3) and write (4).
    const struct {
        const char* what;
        const char* removed;   // a release file taken away ("": none)
        const char* directory; // a release file that is a directory ("": none)
        bool noHeap;           // no heap block to copy through
        uint32_t faultCall;    // 0: none
        int faultError;
        int error;             // the run-time error (0: none)
        std::string noteStart; // what the note begins with
        std::string notCopied;
    } cases[] = {
        {"no heap block", "", "", true, 0, 0, HeapOverflowError, "", ""},
        {"the release taken away", "KORA.EXE", "", false, 0, 0, DosFileNotFound,
         "KORA.EXE is no longer in ", ""},
        {"a release file that is a directory", "", "KORATOOL.EXE", false, 0, 0, DosAccessDenied,
         "KORATOOL.EXE in ", ""},
        {"nothing the user can mend", "", "", false, 2, DosTooManyOpenFiles, DosTooManyOpenFiles,
         "", ""},
        {"a full disk", "", "", false, 4, DosDiskFull, 0, "", "KORA.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstallOldRelease();
        WriteBytes(driveA / "KORA.EXE", newExe);
        WriteBytes(driveA / "KORATOOL.EXE", newTool);
        if (*c.removed) std::filesystem::remove(driveA.path / c.removed);
        if (*c.directory) {
            std::filesystem::remove(driveA.path / c.directory);
            std::filesystem::create_directory(driveA.path / c.directory);
        }
        ClearWindow();
        ClearFileFault();
        if (c.faultCall) SetFileFault(c.faultCall, c.faultError);
        if (c.noHeap) SetHeapBudget(HeapInUse());
        const ProgramFilesOutcome o = CopyProgramFiles();
        const uint32_t made = FileCallCount();
        SetHeapBudget(DefaultHeapBudget);
        ClearFileFault();
        EXPECT_EQ(o.runtimeError, c.error);
        EXPECT_EQ(o.note.substr(0, c.noteStart.size()), c.noteStart);
        EXPECT_EQ(o.note.empty(), c.noteStart.empty()) << o.note;
        EXPECT_EQ(o.notCopied, c.notCopied);
        // KORA.EXE is copied before KORATOOL.EXE fails.
        EXPECT_TRUE(ProductFile("KORA.EXE") == (*c.directory ? newExe : oldExe));
        EXPECT_TRUE(ProductFile("KORATOOL.EXE") == oldTool);
        EXPECT_TRUE(ProductFile("KORA.DX") == oldDx);
        if (c.noHeap) {
            EXPECT_EQ(made, 0u);
            EXPECT_EQ(ScreenRowText(3).find("Updating"), std::string::npos);
        }
        std::filesystem::remove_all(driveA.path / "KORATOOL.EXE");
    }
}

// Whether the release has what the product needs, as the update is told it: a KORA.DX
// on either side is enough; with none, the error and what to do; a search that fails,
// its error alone.
TEST_F(ProgramFiles, AReleaseCheckSaysWhatIsMissing) {
    const struct {
        const char* what;
        bool productDx, releaseDx;
        uint32_t faultCall;
        int error;
        std::string noteStart;
    } cases[] = {
        {"both", true, true, 0, DosOk, ""},
        {"the product's", true, false, 0, DosOk, ""},
        {"the release's", false, true, 0, DosOk, ""},
        {"neither", false, false, 0, DosFileNotFound, "KORA.DX is not in "},
        {"the search fails", true, true, 1, DosAccessDenied, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.productDx)
            WriteProduct("KORA.DX", oldDx);
        else
            std::filesystem::remove(product / "KORA.DX");
        if (c.releaseDx)
            WriteBytes(driveA / "KORA.DX", newDx);
        else
            std::filesystem::remove(driveA.path / "KORA.DX");
        FindTheRelease();
        std::filesystem::current_path(product);
        if (c.faultCall) SetFileFault(c.faultCall, DosAccessDenied);
        std::string note = "left over";
        EXPECT_EQ(CheckReleaseForProduct(note), c.error);
        ClearFileFault();
        EXPECT_EQ(note.substr(0, c.noteStart.size()), c.noteStart);
        EXPECT_EQ(note.empty(), c.noteStart.empty()) << note;
    }
}

// Every file call of the copy in turn fails with a full disk (a write then comes back
// short, any other call with the error), or the process stops there as in a power loss.
// After each run every program file is its installed version or the whole new one, the
// practice's diagnosis list is never touched, and only a stop may leave a temporary file.
TEST_F(ProgramFiles, EveryCallFailingOrCrashingLeavesWholeFiles) {
    ASSERT_TRUE(Copy());
    bool copied = false;
    CrashSweep sweep;
    sweep.putBack = [this] { InstallOldRelease(); };
    sweep.work = [&] { copied = Copy(); };
    sweep.endChild = [&] { std::exit(copied ? 0 : 1); };
    sweep.fewestCalls = 9;
    sweep.ended = [&](const SweepPoint& point) {
        const bool stop = point.how == "stop";
        ASSERT_TRUE(WIFEXITED(point.status)) << point.where;
        const int code = WEXITSTATUS(point.status);
        EXPECT_TRUE(code == 0 || code == 1 || code == (stop ? FaultStopExitCode : DosDiskFull))
            << point.where << ": exit code " << code;
        const std::string exe = ProductFile("KORA.EXE"), tool = ProductFile("KORATOOL.EXE");
        EXPECT_TRUE(exe == oldExe || exe == newExe) << point.where;
        EXPECT_TRUE(tool == oldTool || tool == newTool) << point.where;
        EXPECT_EQ(ProductFile("KORA.DX"), oldDx) << point.where;
        if (code == 0) {
            EXPECT_TRUE(exe == newExe && tool == newTool) << point.where;
        }
        if (code == 1) {
            EXPECT_EQ(tool, oldTool) << point.where;
        }
        for (const std::string& name : ProductNames()) {
            if (name == "KORA.CFG" || name == "KORA.DX" || name == "KORA.EXE" ||
                name == "KORATOOL.EXE")
                continue;
            EXPECT_TRUE(stop) << point.where << ": left behind " << name;
            std::filesystem::remove(product / name);
        }
    };
    SweepEveryWay(sweep, {"fail", "stop"});
}

// Where the release is found: the directory named; else the root of the drive that holds
// the program, or the program's own directory when no drive holds it, when the release
// is there; else the directory the updater was started in. Names match in any case.
TEST_F(ProgramFiles, TheReleaseIsFoundWhereTheUpdaterWasStartedFromOrNamed) {
    namespace fs = std::filesystem;
    TempDir elsewhere{false}, started{false}, installed{false};
    fs::create_directory(driveC.path / "DISKS");
    WriteBytes(started / "kora.exe", "E");
    WriteBytes(started / "KoraTool.Exe", "T");
    WriteBytes(elsewhere / "KORA.EXE", "E");
    WriteBytes(elsewhere / "KORATOOL.EXE", "T");
    fs::current_path(started.path);
    const std::string a = driveA.path.string(), start = started.path.string();
    const std::string climbed = "../../../../../../../../../../.." + a;
    const struct {
        std::string program;
        const char* named;
        std::string release;
    } cases[] = {
        {a + "/koraupdate", nullptr, a},                               // the diskette's root
        {a + "/BIN/koraupdate", nullptr, a},                           // its drive's root
        {(driveC.path / "DISKS/koraupdate").string(), nullptr, start}, // C:\ holds none
        {elsewhere / "koraupdate", nullptr, elsewhere.path.string()},  // no drive holds it
        {installed / "koraupdate", nullptr, start},                    // installed: where started
        {"", nullptr, start},
        {installed / "koraupdate", ".", start},
        {a + "/koraupdate", elsewhere.path.c_str(), elsewhere.path.string()},
        {a + "/koraupdate", climbed.c_str(), a},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " named " + (c.named ? c.named : "nothing"));
        std::string note;
        ASSERT_EQ(FindRelease(c.program, c.named, note), 0) << note;
        EXPECT_EQ(ReleaseDirectory, c.release);
        EXPECT_EQ(note, "");
    }
    std::string note;
    ASSERT_EQ(FindRelease(installed / "koraupdate", nullptr, note), 0) << note;
    EXPECT_EQ(ReleaseFilePath("KORA.EXE"), start + "/kora.exe");
    EXPECT_EQ(ReleaseFilePath("KORATOOL.EXE"), start + "/KoraTool.Exe");
    EXPECT_EQ(ReleaseFilePath("KORA.DX"), "") << "looked for when it is needed";
    WriteBytes(started / "KORA.DX", "D");
    EXPECT_EQ(ReleaseFilePath("KORA.DX"), start + "/KORA.DX");
}

// No release where it is looked for: the error, the note that says where to start the
// updater, and nothing found.
TEST_F(ProgramFiles, NoReleaseSaysWhereToStartTheUpdater) {
    TempDir started{false}, installed{false};
    std::filesystem::current_path(started.path);
    WriteBytes(started / "KORA.EXE", "E");
    const std::string start = started.path.string(), program = installed / "koraupdate";
    const struct {
        const char* named;
        int error;
        std::string note;
    } cases[] = {
        {nullptr, DosFileNotFound,
         "KORATOOL.EXE is not in " + start +
             ", where koraupdate was started. Start koraupdate in the directory that holds the"
             " release (KORA.EXE, KORA.DX and KORATOOL.EXE), or name that directory:"
             " koraupdate RELEASE-DIRECTORY."},
        {".", DosFileNotFound,
         "KORATOOL.EXE is not in " + start +
             ". Name the directory that holds the release (KORA.EXE, KORA.DX and"
             " KORATOOL.EXE): koraupdate RELEASE-DIRECTORY."},
        {"absent", DosPathNotFound,
         "absent is not a directory. Name the directory that holds the release (KORA.EXE,"
         " KORA.DX and KORATOOL.EXE): koraupdate RELEASE-DIRECTORY."},
        {"KORA.EXE", DosPathNotFound,
         "KORA.EXE is not a directory. Name the directory that holds the release (KORA.EXE,"
         " KORA.DX and KORATOOL.EXE): koraupdate RELEASE-DIRECTORY."},
        {installed.path.c_str(), DosFileNotFound,
         "KORA.EXE is not in " + installed.path.string() +
             ". Name the directory that holds the release (KORA.EXE, KORA.DX and"
             " KORATOOL.EXE): koraupdate RELEASE-DIRECTORY."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named ? c.named : "nothing named");
        std::string note;
        EXPECT_EQ(FindRelease(program, c.named, note), c.error);
        EXPECT_EQ(note, c.note);
        EXPECT_EQ(ReleaseDirectory, "");
    }
    // A directory named KORATOOL.EXE holds no release either: the name is there, and is
    // named as what it is.
    std::filesystem::create_directory(started.path / "KORATOOL.EXE");
    std::string note;
    EXPECT_EQ(FindRelease(program, nullptr, note), DosAccessDenied) << note;
    EXPECT_EQ(note, "KORATOOL.EXE in " + start +
                        " cannot be read: a directory. Nothing has been changed. Put the"
                        " release's own KORATOOL.EXE there, then start koraupdate again.");

    // A release diskette that lacks a file is named rather than the directory the updater
    // was started in, which holds less of a release.
    TempDir empty{false};
    std::filesystem::current_path(empty.path);
    std::filesystem::remove(driveA.path / "KORATOOL.EXE");
    EXPECT_EQ(FindRelease(driveA / "koraupdate", nullptr, note), DosFileNotFound);
    EXPECT_EQ(note, "KORATOOL.EXE is not in " + driveA.path.string() +
                        ", where koraupdate was started from. Start koraupdate from a whole"
                        " release (KORA.EXE, KORA.DX and KORATOOL.EXE), or name its directory:"
                        " koraupdate RELEASE-DIRECTORY.");
}

} // namespace
