// The packed format of the back-up diskette and UnpackFile: the packets, their decoding
// across any split of the input, the progress text, the index deleted after a restore,
// and the old file kept whenever the packed file cannot be read whole or the disk fills.
#include "maint/restore_unpack.h"
#include "platform/dos_error.h"
#include "platform/runtime_errors.h"
#include "tests/maint/restore_fixture.h"
#include "tests/support/crash_sweep.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Hex(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += char(b);
    return s;
}

TEST(PackedFormat, PacketsExpandAsTabled) {
    const std::string literal127 = std::string(127, 'q');
    struct Case {
        const char* what;
        std::string packed;
        std::string expected;
        bool whole;
    } cases[] = {
        {"literal, run, literal", Hex({0x03, 0x41, 0x42, 0x43, 0xFD, 0x5A, 0x01, 0x0A}),
         Hex({0x41, 0x42, 0x43, 0x5A, 0x5A, 0x5A, 0x0A}), true},
        {"header 0 gives its byte once", Hex({0x00, 0x07}), Hex({0x07}), true},
        {"header -128 gives 128 copies", Hex({0x80, 0x20}), std::string(128, ' '), true},
        {"header -127", Hex({0x81, 0x00}), std::string(127, '\0'), true},
        {"header 127", char(0x7F) + literal127, literal127, true},
        {"a header byte inside a literal is data", Hex({0x02, 0xFD, 0x80}), Hex({0xFD, 0x80}),
         true},
        {"an empty file", "", "", true},
        {"a run header without its byte", Hex({0x01, 0x41, 0xFD}), "A", false},
        {"a literal cut short", Hex({0x03, 0x41, 0x42}), "AB", false},
        {"a literal header alone", Hex({0x05}), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(UnpackBytes(c.packed, out), c.whole);
        EXPECT_EQ(out, c.expected);
    }
}

void AppendPiece(void* out, uint8_t byte, uint8_t count) {
    static_cast<std::string*>(out)->append(count, char(byte));
}

TEST(PackedFormat, ASplitAnywhereDecodesTheSame) {
    std::string data;
    for (int i = 0; i < 3000; ++i) data += char(i % 7 == 0 ? 'x' : (i * 37) % 251);
    data += std::string(300, 'z');
    const std::string packed = PackBytes(data);
    for (size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(128), size_t(255)}) {
        SCOPED_TRACE(chunk);
        PacketDecoder d;
        std::string out;
        for (size_t i = 0; i < packed.size(); i += chunk)
            FeedPacked(d, reinterpret_cast<const uint8_t*>(packed.data()) + i,
                       std::min(chunk, packed.size() - i), AppendPiece, &out);
        EXPECT_TRUE(EndsOnPacket(d));
        EXPECT_EQ(out, data);
    }
}

TEST(PackedFormat, ProgressShowsOneDecimalInSixColumns) {
    EXPECT_EQ(CompletedText(255, 1000), " Completed   25.5%");
    EXPECT_EQ(CompletedText(1000, 1000), " Completed  100.0%");
    EXPECT_EQ(CompletedText(0, 3), " Completed    0.0%");
}

class UnpackFileTest : public MaintToolTest {
  protected:
    std::string data, packed;
    void SetUp() override {
        MaintToolTest::SetUp();
        // Several 255-byte blocks, long runs and long literals; the first block alone
        // gives more output than one write takes.
        data = std::string(1000, '\0');
        for (int i = 0; i < 5000; ++i) data += char((i * 131) % 256);
        data += "end";
        packed = PackBytes(data);
        WriteBytes(diskette / "SERVFEE.D!", packed);
        WriteBytes(dir / "SERVFEE.DAT", "old data");
        WriteBytes(dir / "SERVFEE.IX", "old index");
        OpenWindow(0, 0, 8, 44, BackgroundColour, FrameColour, 4, 1);
    }
    // The restore window's interior starts at row 10, column 20.
    std::string WindowRow(int row) { return Text(9 + row, 20, 42); }
    // The unpack over the old data file, interrupted in a child whose window a key answers.
    CrashSweep UnpackSweep() {
        CrashSweep sweep;
        sweep.putBack = [this] {
            WriteBytes(dir / "SERVFEE.DAT", "old data");
            WriteBytes(dir / "SERVFEE.IX", "old index");
        };
        sweep.work = [] { UnpackFile("A:\\SERVFEE.D!", "SERVFEE.DAT"); };
        sweep.startChild = [] { PushHeadlessKeys("x"); };
        sweep.endChild = [] { std::exit(0); };
        return sweep;
    }
};

TEST_F(UnpackFileTest, ReplacesTheTargetAndDeletesItsIndex) {
    EXPECT_TRUE(UnpackFile("A:\\Servfee.D!", "Servfee.DAT"));
    EXPECT_EQ(ReadBytes(dir / "SERVFEE.DAT"), data);
    EXPECT_FALSE(Exists("SERVFEE.IX"));
    EXPECT_EQ(WindowRow(1), " Restoring Servfee   Completed  100.0%    ");
    EXPECT_EQ(Listing(), "KORA.CFG SERVFEE.DAT ");
    EXPECT_EQ(ReadBytes(diskette / "SERVFEE.D!"), packed);
}

TEST_F(UnpackFileTest, ADamagedOrUnreadableSourceKeepsTheOldFileAndItsIndex) {
    struct Case {
        const char* what;
        std::string packed;
        uint32_t failingCall; // 0: no fault
    } cases[] = {
        {"ends inside a literal", packed.substr(0, packed.size() - 1), 0},
        {"ends after a run header", packed + char(0xF0), 0},
        // Calls: open, size, the replace, then the first read.
        {"the diskette cannot be read", packed, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(diskette / "SERVFEE.D!", c.packed);
        ClearWindow();
        if (c.failingCall) SetFileFault(c.failingCall, DosDriveNotReadyDos);
        PushHeadlessKeys("x");
        EXPECT_FALSE(UnpackFile("A:\\SERVFEE.D!", "SERVFEE.DAT"));
        EXPECT_EQ(HeadlessKeysLeft(), 0u);
        ClearFileFault();
        EXPECT_EQ(ReadBytes(dir / "SERVFEE.DAT"), "old data");
        EXPECT_EQ(ReadBytes(dir / "SERVFEE.IX"), "old index");
        EXPECT_EQ(Listing(), "KORA.CFG SERVFEE.DAT SERVFEE.IX ");
        EXPECT_EQ(WindowRow(3), " The Back-Up file could not be read.      ");
        EXPECT_EQ(WindowRow(4), " Nothing was restored.                    ");
    }
}

// The handler the fault hook's SIGTERM reaches: the packed file grows while it is read.
int growingSource = -1;
void GrowSource(int) {
    if (write(growingSource, "\x01x", 2) != 2) _exit(99);
}

// A packed file that grows while it is read is no back-up of one moment: nothing of it is
// restored, and the message names it and says what happened.
TEST_F(UnpackFileTest, ASourceThatChangesWhileItIsReadIsNotRestored) {
    growingSource = open((diskette / "SERVFEE.D!").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(growingSource, 0);
    struct sigaction grow {
    }, old{};
    grow.sa_handler = GrowSource;
    sigaction(SIGTERM, &grow, &old);
    SetFileTerm(5); // the open, its size, the replace, the first read: then it grows
    PushHeadlessKeys("x");
    EXPECT_FALSE(UnpackFile("A:\\SERVFEE.D!", "SERVFEE.DAT"));
    sigaction(SIGTERM, &old, nullptr);
    close(growingSource);
    EXPECT_TRUE(FileFaultFired());
    EXPECT_EQ(ReadBytes(dir / "SERVFEE.DAT"), "old data");
    EXPECT_EQ(ReadBytes(dir / "SERVFEE.IX"), "old index");
    EXPECT_EQ(Listing(), "KORA.CFG SERVFEE.DAT SERVFEE.IX ");
    EXPECT_EQ(WindowRow(2), " SERVFEE.D!: changed while it was read.   ");
    EXPECT_EQ(WindowRow(3), " The Back-Up file could not be read.      ");
}

TEST_F(UnpackFileTest, ASourceThatCannotBeOpenedChangesNothing) {
    PushHeadlessKeys("x");
    EXPECT_FALSE(UnpackFile("A:\\MISSING.D!", "SERVFEE.DAT"));
    EXPECT_EQ(ReadBytes(dir / "SERVFEE.DAT"), "old data");
    EXPECT_TRUE(Exists("SERVFEE.IX"));
}

// A full hard disk at any file call of the unpack: either the call answers it (a read or
// an open of the diskette: nothing restored) or the program stops with the write's run-time
// error; the old file is never replaced by a part of the new one, and no temporary file is
// left behind.
TEST_F(UnpackFileTest, ADiskThatFillsLeavesNoTruncatedFile) {
    EXPECT_TRUE(UnpackFile("A:\\SERVFEE.D!", "SERVFEE.DAT"));
    CrashSweep sweep = UnpackSweep();
    sweep.ended = [&](const SweepPoint& point) {
        EXPECT_TRUE(WIFEXITED(point.status)) << point.where;
        std::string now = ReadBytes(dir / "SERVFEE.DAT");
        EXPECT_TRUE(now == "old data" || now == data) << point.where << ": " << now.size();
        // The old index may have gone before the new data came (the old data is then
        // rebuilt); the new data never stands beside the old index.
        if (now == data) {
            EXPECT_FALSE(Exists("SERVFEE.IX")) << point.where;
        }
        EXPECT_EQ(Listing().find(".~"), std::string::npos) << point.where << ": " << Listing();
    };
    SweepEveryCall(sweep, "fail");
}

TEST_F(UnpackFileTest, AShortWriteStopsWithTheDiskWriteError) {
    // Calls: open, size, the replace, read 1, then the first write of output.
    EXPECT_EXIT(
        {
            SetFileFault(5, DosDiskFull);
            UnpackFile("A:\\SERVFEE.D!", "SERVFEE.DAT");
        },
        testing::ExitedWithCode(101), "Runtime error 101");
    EXPECT_EQ(ReadBytes(dir / "SERVFEE.DAT"), "old data");
    EXPECT_EQ(Listing(), "KORA.CFG SERVFEE.DAT SERVFEE.IX ");
}

} // namespace

namespace {

// A permission refused at any file call of the unpack: either it is answered on screen
// (a call on the diskette: nothing restored), or the program stops naming the file of the
// product directory that was refused and the permission to give.
TEST_F(UnpackFileTest, ARefusedPermissionNamesTheFile) {
    WriteBytes(dir / "SERVFEE.DIA", "old journal");
    EXPECT_TRUE(UnpackFile("A:\\SERVFEE.D!", "SERVFEE.DAT"));
    CrashSweep sweep = UnpackSweep();
    sweep.putBack = [this] {
        WriteBytes(dir / "SERVFEE.DAT", "old data");
        WriteBytes(dir / "SERVFEE.IX", "old index");
        WriteBytes(dir / "SERVFEE.DIA", "old journal");
    };
    sweep.ended = [](const SweepPoint& point) {
        EXPECT_TRUE(WIFEXITED(point.status) && (WEXITSTATUS(point.status) == 0 ||
                                                WEXITSTATUS(point.status) == DosAccessDenied))
            << point.where << ": the child ended with status " << point.status;
    };
    sweep.says = [](const SweepPoint&) {
        return "^$|^SERVFEE\\.(DAT|IX|DIA|SAV) in the current directory cannot be changed: "
               "permission denied\\. Give this user read and write permission for "
               "SERVFEE\\.(DAT|IX|DIA|SAV) and the directory, or start KORA as the user who "
               "owns them\\.\nRuntime error 5\n$";
    };
    SweepEveryCall(sweep, FailingWith(DosAccessDenied));
}

} // namespace

namespace {

// A failure on the hard drive comes back as an outcome naming the step, the error and the
// file, without a word in the window: the old data file stays, nothing of the new one is
// left, and the files not reached yet are as they were.
TEST_F(UnpackFileTest, AFailureOnTheHardDriveReturnsWhatFailed) {
    WriteBytes(dir / "SERVFEE.DIA", "old journal");
    WriteBytes(dir / "SERVFEE.SAV", "set aside");
    ClearFileFault();
    PushHeadlessKeys("x"); // the window names the set-aside file kept
    ASSERT_TRUE(UnpackFile("A:\\SERVFEE.D!", "SERVFEE.DAT", RestoredKind::DataFile));
    // The clean run ends: the set-aside file's open, close and rename (calls - 9 the
    // rename), the index's open, close and delete, the journal's, the directory's sync and
    // the commit's two calls.
    const uint32_t calls = FileCallCount();
    struct Case {
        const char* what;
        uint32_t failingCall;
        int dosError;
        UnpackStep step;
        int reported;
        const char* file;
        const char* left; // the product directory afterwards
    } cases[] = {
        {"the target cannot be created", 3, DosAccessDenied, UnpackStep::BeginTarget,
         DosAccessDenied, "SERVFEE.DAT",
         "KORA.CFG SERVFEE.DAT SERVFEE.DIA SERVFEE.IX SERVFEE.SAV "},
        {"a short write", 5, DosDiskFull, UnpackStep::Write, DiskWriteError, "SERVFEE.DAT",
         "KORA.CFG SERVFEE.DAT SERVFEE.DIA SERVFEE.IX SERVFEE.SAV "},
        {"the kept name's rename", calls - 9, DosAccessDenied, UnpackStep::KeepSetAside,
         DosAccessDenied, "SERVFEE.SAV",
         "KORA.CFG SERVFEE.DAT SERVFEE.DIA SERVFEE.IX SERVFEE.SAV "},
        {"the index's delete", calls - 6, DosAccessDenied, UnpackStep::Delete, DosAccessDenied,
         "SERVFEE.IX", "KORA.CFG SERVFEE.DAT SERVFEE.DIA SERVFEE.IX SERVFEE.S01 "},
        {"the journal's delete", calls - 3, DosAccessDenied, UnpackStep::Delete, DosAccessDenied,
         "SERVFEE.DIA", "KORA.CFG SERVFEE.DAT SERVFEE.DIA SERVFEE.S01 "},
        {"the directory's sync", calls - 2, DosDriveNotReadyDos, UnpackStep::SyncDirectory,
         DosDriveNotReadyDos, "SERVFEE.DAT", "KORA.CFG SERVFEE.DAT SERVFEE.S01 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* kept : {"SERVFEE.S01", "SERVFEE.DAT", "SERVFEE.IX", "SERVFEE.DIA"})
            std::filesystem::remove(dir / kept);
        WriteBytes(dir / "SERVFEE.DAT", "old data");
        WriteBytes(dir / "SERVFEE.IX", "old index");
        WriteBytes(dir / "SERVFEE.DIA", "old journal");
        WriteBytes(dir / "SERVFEE.SAV", "set aside");
        ClearWindow();
        SetFileFault(c.failingCall, c.dosError);
        const UnpackOutcome o =
            UnpackPackedFile("A:\\SERVFEE.D!", "SERVFEE.DAT", RestoredKind::DataFile);
        EXPECT_TRUE(FileFaultFired());
        ClearFileFault();
        EXPECT_EQ(o.result, UnpackResult::HardDriveFailed);
        EXPECT_EQ(o.failedAt, c.step);
        EXPECT_EQ(o.dosError, c.reported);
        EXPECT_EQ(o.file, c.file);
        EXPECT_EQ(ReadBytes(dir / "SERVFEE.DAT"), "old data");
        EXPECT_EQ(Listing(), c.left);
        for (int row = 2; row <= 6; ++row) EXPECT_EQ(WindowRow(row), std::string(42, ' ')) << row;
    }
}

// What is not a failure on the hard drive comes back for the window to tell: a packed
// file cut short, and a set-aside file with every kept name taken; a set-aside file kept
// is named in the outcome of the restore.
TEST_F(UnpackFileTest, AnOutcomeNamesWhatTheWindowTells) {
    WriteBytes(dir / "SERVFEE.SAV", "set aside");
    UnpackOutcome o = UnpackPackedFile("A:\\SERVFEE.D!", "SERVFEE.DAT", RestoredKind::DataFile);
    EXPECT_EQ(o.result, UnpackResult::Restored);
    EXPECT_EQ(o.failedAt, UnpackStep::None);
    EXPECT_EQ(o.setAside, "SERVFEE.SAV");
    EXPECT_EQ(o.kept, "SERVFEE.S01");
    EXPECT_EQ(WindowRow(3), std::string(42, ' '));

    WriteBytes(diskette / "SERVFEE.D!", packed.substr(0, packed.size() - 1));
    o = UnpackPackedFile("A:\\SERVFEE.D!", "SERVFEE.DAT", RestoredKind::DataFile);
    EXPECT_EQ(o.result, UnpackResult::SourceUnreadable);
    EXPECT_EQ(o.failedAt, UnpackStep::WholeSource);
    EXPECT_EQ(o.dosError, 0);
    EXPECT_EQ(o.file, "A:\\SERVFEE.D!");

    WriteBytes(diskette / "SERVFEE.D!", packed);
    WriteBytes(dir / "SERVFEE.SAV", "set aside");
    for (int n = 1; n <= 99; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "SERVFEE.S%02d", n);
        WriteBytes(dir / name, "kept");
    }
    o = UnpackPackedFile("A:\\SERVFEE.D!", "SERVFEE.DAT", RestoredKind::DataFile);
    EXPECT_EQ(o.result, UnpackResult::NoNameToKeep);
    EXPECT_EQ(o.file, "SERVFEE.SAV");
    EXPECT_EQ(ReadBytes(dir / "SERVFEE.DAT"), data);
    PushHeadlessKeys("x");
    ShowUnpackOutcome(o);
    EXPECT_EQ(WindowRow(3), " SERVFEE.SAV cannot be kept:              ");
    EXPECT_EQ(WindowRow(5), " Nothing was restored.                    ");
}

} // namespace
