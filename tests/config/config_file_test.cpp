#include "config_fixture.h"
#include "platform/dos_error.h"
#include "platform/fault.h"
#include "platform/runtime.h"
#include "tests/support/hostile_files.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void SetFileStamp(const std::string& path, uint32_t stamp) {
    timespec times[2] = {{HostTimeFromDosStamp(stamp), 0}, {HostTimeFromDosStamp(stamp), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

uint32_t FileStamp(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return DosStampFromHostTime(st.st_mtime);
}

DosClock ClockAt(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                 uint8_t second) {
    DosClock c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return c;
}

// A configured practice's file: the sample record, the gap byte and the built-in entries.
std::string ConfiguredFile(const ConfigRecord& r) {
    return ConfigFileFixture::RecordBytes(r) + std::string(1016, '\x5A');
}

using LoadConfigTest = ConfigFileFixture;

TEST_F(LoadConfigTest, MissingFileIsCreatedBlankAndStaysOpen) {
    LoadStamp = 12345;
    LoadConfig();
    ASSERT_NE(CfgName(), "");
    std::string expected(272, '\0');
    expected[66] = 1;
    EXPECT_EQ(CfgBytes(), expected);
    EXPECT_EQ(LoadStamp, 0u);
    EXPECT_EQ(Config.Configured, 0);
    EXPECT_EQ(Config.ColourScheme, 1);
    EXPECT_EQ(PromptColour, 0x07);
    EXPECT_TRUE(ConfigIsOpen());

    // Saves go through the file created, which stays open.
    Config.Configured = 1;
    SaveConfig();
    EXPECT_EQ(CfgBytes()[0], '\x01');
}

TEST_F(LoadConfigTest, ReadsRecordZeroOfTheFileInAnyCaseOfItsName) {
    const ConfigRecord sample = SampleRecord();
    WriteBytes(dir / "KORA.CFG", ConfiguredFile(sample));
    const uint32_t stamp = PackDosDateTime(ClockAt(2020, 6, 15, 10, 0, 0));
    SetFileStamp(dir / "KORA.CFG", stamp);

    LoadConfig();
    EXPECT_EQ(RecordBytes(Config), RecordBytes(sample));
    EXPECT_EQ(LoadStamp, stamp);
    EXPECT_EQ(CfgName(), "KORA.CFG");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

// A file replaced on disk while open (a restore) is what the next LoadConfig reads.
TEST_F(LoadConfigTest, LoadingAgainReadsTheFileNowOnDisk) {
    WriteBytes(dir / "KORA.CFG", ConfiguredFile(SampleRecord()));
    LoadConfig();
    ConfigRecord other = SampleRecord();
    other.SpecialtyCode.Set("33");
    WriteBytes(dir / "restored", ConfiguredFile(other));
    std::filesystem::rename(dir / "restored", dir / "KORA.CFG");

    LoadConfig();
    EXPECT_EQ(Config.SpecialtyCode.Str(), "33");
    SaveConfig();
    EXPECT_EQ(RecordFrom(CfgBytes()).SpecialtyCode.Str(), "33");
}

TEST_F(LoadConfigTest, ColoursFollowTheScheme) {
    const uint8_t fixed[8] = {0x00, 0x07, 0x70, 0x07, 0x70, 0x07, 0x70, 0x70};
    const uint8_t stored[8] = {0x1E, 0x2F, 0x3A, 0x4B, 0x5C, 0x6D, 0x71, 0x0E};
    const struct {
        uint8_t scheme;
        const uint8_t* expected;
    } cases[] = {{1, fixed}, {2, stored}, {0, fixed}, {3, fixed}, {255, fixed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.scheme));
        ResetEverything();
        ConfigRecord r;
        r.ColourScheme = c.scheme;
        std::memcpy(r.ColourSlots, stored, 8);
        WriteBytes(dir / "KORA.CFG", RecordBytes(r));
        LoadConfig();
        const uint8_t got[8] = {BackgroundColour, FrameColour,  HotLetterColour, MenuBarColour,
                                MenuChoiceColour, PromptColour, DataFieldColour, ErrorLineColour};
        EXPECT_EQ(std::string(got, got + 8), std::string(c.expected, c.expected + 8));
    }
    SetFixedColours();
    EXPECT_EQ(HotLetterColour, 0x70);
    EXPECT_EQ(BackgroundColour, 0x00);
}

// Length bytes above every field's capacity are read as the capacity.
TEST_F(LoadConfigTest, DamagedRecordReadsWithinItsFields) {
    WriteBytes(dir / "KORA.CFG", std::string(272, '\xFF'));
    LoadConfig();
    EXPECT_EQ(Config.DriveAndGrid.Str().size(), 64u);
    EXPECT_EQ(Config.Hospitals[5].OhipNumber.Str().size(), 4u);
    EXPECT_EQ(Config.DiagnosisCode.Str().size(), 3u);
    EXPECT_EQ(PromptColour, 0x07);
}

TEST_F(LoadConfigTest, ShortFileStopsWithReadBeyondEndAndIsKept) {
    for (size_t size : {size_t(0), size_t(100), size_t(271)}) {
        SCOPED_TRACE(size);
        ResetEverything();
        const std::string bytes(size, '\x33');
        WriteBytes(dir / "KORA.CFG", bytes);
        EXPECT_EXIT(LoadConfig(), testing::ExitedWithCode(100),
                    "KORA.CFG is damaged: it holds " + std::to_string(size) +
                        " of the 272 bytes of the settings. Move it aside \\(mv KORA.CFG"
                        " KORA.CFG.BAD\\), start koratool, which sets up a new practice, then"
                        " put the settings back with Maintenance > Restore > Configuration"
                        " from the Back-Up diskette.\nRuntime error 100");
        EXPECT_EQ(ReadBytes(dir / "KORA.CFG"), bytes);
    }
}

TEST_F(LoadConfigTest, UnreadableFileStopsAndIsNeverRecreated) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const std::string bytes = ConfiguredFile(SampleRecord());
    WriteBytes(dir / "KORA.CFG", bytes);
    chmod((dir / "KORA.CFG").c_str(), 0);
    EXPECT_EXIT(LoadConfig(), testing::ExitedWithCode(5), "Runtime error 5");
    chmod((dir / "KORA.CFG").c_str(), 0600);
    EXPECT_EQ(ReadBytes(dir / "KORA.CFG"), bytes);
}

// A permission refused on KORA.CFG or on the directory is told with the file and the way
// out before the stop, and nothing is created in the file's place. The refusal comes from
// the fault hook, so that the case holds for any user, root included.
TEST_F(LoadConfigTest, RefusedPermissionSaysWhatToDo) {
    const std::string bytes = ConfiguredFile(SampleRecord());
    const struct {
        const char* what;
        bool fileThere;
        uint32_t refusedCall; // the open of the file, or the create after it was not found
        const char* line;
    } cases[] = {
        {"the file", true, 1,
         "^KORA.CFG in the current directory cannot be opened for reading and writing: "
         "permission denied. Give this user read and write permission for the directory and"
         " its files, or start KORA as the user who owns them.\nRuntime error 5\n$"},
        {"the directory", false, 2,
         "^KORA.CFG cannot be created in the current directory: permission denied. Give this"
         " user write permission for the directory, or start KORA in a directory of its"
         " own.\nRuntime error 5\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetEverything();
        std::filesystem::remove(dir / "KORA.CFG");
        if (c.fileThere) WriteBytes(dir / "KORA.CFG", bytes);
        EXPECT_EXIT(
            {
                SetFileFault(c.refusedCall, DosAccessDenied);
                LoadConfig();
            },
            testing::ExitedWithCode(5), c.line);
        EXPECT_EQ(std::filesystem::exists(dir / "KORA.CFG"), c.fileThere);
        if (c.fileThere) {
            EXPECT_EQ(ReadBytes(dir / "KORA.CFG"), bytes);
        }
    }
}

TEST_F(LoadConfigTest, EveryFailedFileCallStops) {
    const std::string bytes = ConfiguredFile(SampleRecord());
    {
        SCOPED_TRACE("existing file");
        ExpectEveryFileFailureStops(
            [&] {
                ResetEverything();
                WriteBytes(dir / "KORA.CFG", bytes);
            },
            [] { LoadConfig(); });
        EXPECT_EQ(ReadBytes(dir / "KORA.CFG"), bytes);
    }
    {
        SCOPED_TRACE("missing file");
        ExpectEveryFileFailureStops(
            [&] {
                ResetEverything();
                std::filesystem::remove(dir / "KORA.CFG");
            },
            [] { LoadConfig(); });
    }
}

using SaveConfigTest = ConfigFileFixture;

TEST_F(SaveConfigTest, CreateConfigEmptiesAnOldFile) {
    WriteBytes(dir / "KORA.CFG", ConfiguredFile(SampleRecord()));
    SetFileStamp(dir / "KORA.CFG", PackDosDateTime(ClockAt(2020, 6, 15, 10, 0, 0)));
    LoadConfig();
    CreateConfig();
    std::string expected(272, '\0');
    expected[66] = 1;
    EXPECT_EQ(CfgBytes(), expected);
    EXPECT_EQ(RecordBytes(Config), expected);
    EXPECT_EQ(LoadStamp, 0u);
}

TEST_F(SaveConfigTest, SaveWritesOnlyTheRecord) {
    const std::string bytes = ConfiguredFile(SampleRecord());
    WriteBytes(dir / "KORA.CFG", bytes);
    LoadConfig();
    Config.DriveAndGrid.Set("A");
    Config.ServiceCodeAndPeriod.Set("A007C");
    SaveConfig();
    CloseConfig();
    const std::string after = CfgBytes();
    ASSERT_EQ(after.size(), bytes.size());
    EXPECT_EQ(after.substr(0, 272), RecordBytes(Config));
    EXPECT_EQ(after.substr(272), bytes.substr(272));
    EXPECT_FALSE(ConfigIsOpen());
    CloseConfig(); // a second close has nothing to do
}

TEST_F(SaveConfigTest, EveryFailedFileCallStops) {
    const std::string bytes = ConfiguredFile(SampleRecord());
    const auto open = [&] {
        ResetEverything();
        WriteBytes(dir / "KORA.CFG", bytes);
        LoadConfig();
    };
    ExpectEveryFileFailureStops(open, [] { SaveConfig(); });
    ExpectEveryFileFailureStops(open, [] { StampConfig(); });
    ExpectEveryFileFailureStops(open, [] { CloseConfig(); });
}

TEST_F(SaveConfigTest, SavingWithNoFileOpenStops) {
    EXPECT_EXIT(SaveConfig(), testing::ExitedWithCode(103), "Runtime error 103");
    EXPECT_EXIT(StampConfig(), testing::ExitedWithCode(103), "Runtime error 103");
}

using StampConfigTest = ConfigFileFixture;

// The file's date-time becomes the later of the clock and its date-time at load, compared
// date word first, then time word.
TEST_F(StampConfigTest, DateNeverMovesBackwards) {
    const uint32_t loaded = PackDosDateTime(ClockAt(2020, 6, 15, 10, 0, 0));
    const struct {
        const char* what;
        DosClock now;
        bool clockWins;
    } cases[] = {
        {"a year earlier", ClockAt(2019, 6, 15, 10, 0, 0), false},
        {"same day, earlier hour", ClockAt(2020, 6, 15, 9, 59, 58), false},
        {"earlier day, later hour", ClockAt(2020, 6, 14, 23, 0, 0), false},
        {"same day, later", ClockAt(2020, 6, 15, 10, 0, 2), true},
        {"next year, earlier hour", ClockAt(2021, 3, 4, 5, 6, 8), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetEverything();
        WriteBytes(dir / "KORA.CFG", ConfiguredFile(SampleRecord()));
        SetFileStamp(dir / "KORA.CFG", loaded);
        LoadConfig();
        ASSERT_EQ(LoadStamp, loaded);
        SetFixedClock(c.now);
        SaveConfig();
        StampConfig();
        CloseConfig();
        EXPECT_EQ(FileStamp(dir / "KORA.CFG"), c.clockWins ? PackDosDateTime(c.now) : loaded);
    }
}

// A file that had to be created has LoadStamp 0, so the clock always wins.
TEST_F(StampConfigTest, CreatedFileTakesTheClock) {
    LoadConfig();
    const DosClock now = ClockAt(1995, 2, 3, 4, 5, 6);
    SetFixedClock(now);
    StampConfig();
    CloseConfig();
    EXPECT_EQ(FileStamp(dir / CfgName()), PackDosDateTime(now));
}

} // namespace

// A KORA.CFG that is no file (a directory, a FIFO, a link to a device or round in a loop,
// a file larger than DOS has) is named with what it is before the stop, and left as it is;
// nothing waits on it or reads it.
TEST_F(LoadConfigTest, ANameThatIsNoFileSaysWhatItIs) {
    for (const HostileKind& k : HostileKinds) {
        if (k.kind == Hostile::DanglingLink || k.kind == Hostile::Unreadable) continue;
        SCOPED_TRACE(k.name);
        ResetEverything();
        const std::string path = dir / "KORA.CFG";
        ASSERT_TRUE(MakeHostile(path, k.kind));
        struct stat before {};
        lstat(path.c_str(), &before);
        const int code = k.kind == Hostile::LinkLoop ? 3 : 5;
        EXPECT_EXIT(LoadConfig(), testing::ExitedWithCode(code),
                    std::string("^KORA.CFG in the current directory cannot be read: ") +
                        FileRefusalText(k.refusal) +
                        ". Move it aside \\(mv KORA.CFG KORA.CFG.BAD\\), start koratool, which"
                        " sets up a new practice, then put the settings back with Maintenance >"
                        " Restore > Configuration from the Back-Up diskette.\nRuntime error " +
                        std::to_string(code) + "\n$");
        struct stat after {};
        lstat(path.c_str(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        std::filesystem::remove_all(path);
    }
}
