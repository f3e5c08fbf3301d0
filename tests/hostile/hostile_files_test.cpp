// Hostile files against the programs that read files from outside: koratool --check over
// a product directory, the fee update over a fee diskette, the restore over a back-up
// diskette and koraupdate over a release. One small fixture of each kind (a FIFO, a link
// to /dev/zero, a loop of links, a link to nothing, a directory, a file without read
// permission, a sparse file of more than 4 GiB, a file cut short) takes the place of the
// file each program reads. Each run is a child process with an alarm: a program that
// waits on a FIFO or reads a device without end is killed by the alarm, and its case
// fails. Every run must say what is wrong with the file, and leave the product directory
// as it was: nothing copied, nothing left behind.
#include "config/config_file.h"
#include "db/db.h"
#include "demo/pack_bytes.h"
#include "maint/fee_update.h"
#include "maint/restore.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/heap.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "screen/windows.h"
#include "tests/support/hostile_files.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_dir.h"
#include "tool/check_files.h"
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Seconds a run may take; every one of them ends in well under one.
constexpr unsigned RunSeconds = 20;

// The kinds of the table: the platform's hostile names, and a file cut short.
enum class Fixture : uint8_t { Hostile, Cut };
struct Kind {
    const char* name;
    Fixture fixture;
    Hostile hostile; // for Fixture::Hostile
    FileRefusal refusal;
};
std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (const HostileKind& k : HostileKinds)
        kinds.push_back({k.name, Fixture::Hostile, k.kind, k.refusal});
    kinds.push_back({"cut short", Fixture::Cut, Hostile::Fifo, FileRefusal::None});
    return kinds;
}

struct ChildRun {
    bool ended = false; // false: killed by the alarm (or another signal)
    int status = -1;    // the exit status when it ended
    std::string output; // what it wrote to stdout and stderr
};

// Runs body in a child whose stdout and stderr go to a file, with file permissions
// binding it even as root; body's result is the exit status.
ChildRun RunInChild(const std::function<int()>& body) {
    const TempDir outDir(false);
    const std::string out = outDir / "out";
    ChildRun run;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) _exit(120);
        dup2(fd, 1);
        dup2(fd, 2);
        DropFileOverride();
        alarm(RunSeconds);
        int status = 121;
        try {
            status = body();
        } catch (const HeadlessKeysExhausted&) {
            std::puts("the keys ran out");
        }
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.ended = WIFEXITED(status);
    run.status = run.ended ? WEXITSTATUS(status) : -1;
    run.output = ReadBytes(out);
    return run;
}

// The program's screen as text, for a child to print.
void PrintScreen() {
    for (int row = 1; row <= 25; ++row) std::printf("%s\n", ScreenRowText(row).c_str());
}

// Every regular file of a directory with its size and its bytes (of a small one), and
// every other name.
std::map<std::string, std::string> Contents(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string& seen = files[e.path().filename().string()];
        if (fs::symlink_status(e.path()).type() != fs::file_type::regular) {
            seen = "(no file)";
            continue;
        }
        const uintmax_t size = fs::file_size(e.path());
        seen = std::to_string(size) + " bytes";
        if (size < (1u << 20)) seen += ": " + ReadBytes(e.path().string());
    }
    return files;
}

ConfigRecord ConfiguredRecord() {
    ConfigRecord r;
    r.Configured = 1;
    r.ColourScheme = FixedColourScheme;
    r.DriveAndGrid.Set("A");
    r.ServiceCodeAndPeriod.Set("A007M");
    return r;
}
std::string RecordBytes(const ConfigRecord& r) {
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

class HostileFilesTest : public testing::Test {
  protected:
    TempDir product{false}, diskette{false};

    void SetUp() override {
        WriteBytes(product / "KORA.CFG", RecordBytes(ConfiguredRecord()));
        WriteBytes(product / "SERVFEE.DAT", "the practice's fees");
    }

    // The fixture at path; for a file cut short, whole less its last few bytes.
    static void Make(const Kind& k, const std::string& path, const std::string& whole) {
        if (k.fixture == Fixture::Cut)
            WriteBytes(path, whole.substr(0, whole.size() - 5));
        else
            ASSERT_TRUE(MakeHostile(path, k.hostile)) << path;
    }

    // A maintenance tool run as KORATOOL runs it, in the product directory with drive A:
    // the diskette. The screen is printed when the tool asks for a key after the last one
    // (at the message that ends it), or when it returns.
    ChildRun RunTool(const std::string& keys, const std::function<void()>& tool) {
        return RunInChild([&] {
            ResetEverything();
            fs::current_path(product.path);
            setenv("KORA_DRIVE_A", diskette.path.c_str(), 1);
            LoadDriveTable();
            SetHeapBudget(DefaultHeapBudget);
            DbInit();
            ResetVideo();
            InitVideo();
            StartHeadless(keys);
            InitWindows(0, true);
            LoadConfig();
            if (DbInitBuffers(int32_t(HeapFree() - 30000)) < 8) return 122;
            OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
            try {
                tool();
            } catch (const HeadlessKeysExhausted&) {
            }
            PrintScreen();
            return 0;
        });
    }

    // What every run leaves: the product directory as it was, and an end within the time.
    void ExpectUnchanged(const ChildRun& run, const std::map<std::string, std::string>& before) {
        EXPECT_TRUE(run.ended) << "killed: the run did not end in " << RunSeconds << " s";
        EXPECT_EQ(Contents(product.path), before);
    }
};

std::string Why(const Kind& k) {
    return FileRefusalText(k.refusal);
}

TEST_F(HostileFilesTest, TheCheckNamesEachAsALineOfItsOwn) {
    // REFDOC.DAT of 3 records of 24 bytes, whole; cut, it is damaged.
    std::string refdoc(96, '\0');
    refdoc[0] = refdoc[1] = refdoc[2] = refdoc[3] = char(0xFF);
    refdoc[8] = 3;
    refdoc[12] = 24;
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        Make(k, product / "REFDOC.DAT", refdoc);
        const auto before = Contents(product.path);
        const ChildRun run = RunInChild([&] {
            ResetEverything();
            std::string dir = product.path.string();
            char* argv[] = {dir.data()};
            return RunFileCheck(1, argv);
        });
        ExpectUnchanged(run, before);
        EXPECT_EQ(run.status, CheckDamaged);
        const std::string line =
            k.fixture == Fixture::Cut
                ? "REFDOC.DAT: damaged: data file: 91 bytes, where the header and 3 records of "
                  "24 bytes take 96\n"
                : "REFDOC.DAT: cannot be read: " + Why(k) + "\n";
        EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
        fs::remove_all(product / "REFDOC.DAT");
    }
}

// The fee diskette's schedule: a name the search of the diskette passes over (a loop, a
// link to nothing, a directory) is no schedule there; every other one is named.
TEST_F(HostileFilesTest, TheFeeUpdateRevisesNothingAndSaysWhy) {
    std::string schedule;
    for (int i = 0; i < 3; ++i)
        schedule += "A00" + std::to_string(i) +
                    " Synthetic  000001500  000002500  000003500  "
                    "000000000  000000000  \r\n";
    schedule += std::string(CompleteScheduleSize, ' ') + "\r\n";
    schedule += "A009 Synthetic  000001500  000002500  000003500  000000000  000000000  ";
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        Make(k, diskette / "FEES.001", schedule);
        const auto before = Contents(product.path);
        // Enter at the first prompt; the screen is that of the next wait for a key.
        const ChildRun run = RunTool("\r", UpdateFees);
        ExpectUnchanged(run, before);
        EXPECT_EQ(run.status, 0) << run.output;
        const bool passedOver =
            k.fixture == Fixture::Hostile &&
            (k.hostile == Hostile::LinkLoop || k.hostile == Hostile::DanglingLink ||
             k.hostile == Hostile::Directory);
        const std::string said = passedOver ? "No fee schedule (*.00?) on Drive A."
                                 : k.fixture == Fixture::Cut
                                     ? "A:\\FEES.001 is cut short: its last line is not whole."
                                     : "A:\\FEES.001 cannot be read: " + Why(k) + ".";
        EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
        if (!passedOver) {
            EXPECT_NE(run.output.find("Nothing was revised."), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("Not finished."), std::string::npos) << run.output;
        }
        fs::remove_all(diskette / "FEES.001");
    }
}

// The back-up's KORA.C!: a name that is there but no file to read is named; one cut short
// inside a packet is no whole file. KORA.CFG stays as it was.
TEST_F(HostileFilesTest, TheRestoreRestoresNothingAndSaysWhy) {
    const std::string packed = PackBytes(RecordBytes(ConfiguredRecord()) + std::string(50, 'x'));
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        Make(k, diskette / "KORA.C!", packed);
        const auto before = Contents(product.path);
        const ChildRun run = RunTool("", [] { RestoreConfig('A', 0x07, 0x07); });
        ExpectUnchanged(run, before);
        EXPECT_EQ(run.status, 0) << run.output;
        if (k.fixture == Fixture::Hostile) {
            EXPECT_NE(run.output.find("KORA.C!: " + Why(k) + "."), std::string::npos) << run.output;
        }
        EXPECT_NE(run.output.find("The Back-Up file could not be read."), std::string::npos)
            << run.output;
        fs::remove_all(diskette / "KORA.C!");
    }
}

// The release's KORA.EXE: refused before the first question, nothing asked or changed. A
// program file has no lines to be cut, and one cut short is copied as it is.
TEST_F(HostileFilesTest, TheUpdaterStopsBeforeAnythingChanges) {
    const fs::path c = product.path / "c", kora = c / "KORA";
    fs::create_directories(kora);
    WriteBytes(kora / "KORA.CFG", RecordBytes(ConfiguredRecord()));
    WriteBytes(kora / "KORA.EXE", "installed");
    WriteBytes(diskette / "KORA.DX", "diagnoses\r\n");
    WriteBytes(diskette / "KORATOOL.EXE", "tool");
    for (const Kind& k : Kinds()) {
        if (k.fixture == Fixture::Cut) continue;
        SCOPED_TRACE(k.name);
        Make(k, diskette / "KORA.EXE", "");
        const auto before = Contents(kora);
        const ChildRun run = RunInChild([&]() -> int {
            ResetEverything();
            setenv("KORA_DRIVE_C", c.c_str(), 1);
            setenv("KORA_DRIVE_A", diskette.path.c_str(), 1);
            ResetVideo();
            StartHeadless("\r\r\r");
            RunKoraUpdate(diskette.path.c_str());
        });
        EXPECT_TRUE(run.ended) << "killed: the run did not end in " << RunSeconds << " s";
        EXPECT_EQ(Contents(kora), before);
        const int dos = k.refusal == FileRefusal::DanglingLink ? 2
                        : k.refusal == FileRefusal::LinkLoop   ? 3
                                                               : 5;
        EXPECT_EQ(run.status, dos) << run.output;
        EXPECT_NE(run.output.find("KORA.EXE in " + diskette.path.string() +
                                  " cannot be read: " + Why(k) + "."),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("KORA will be updated"), std::string::npos) << run.output;
        fs::remove_all(diskette / "KORA.EXE");
    }
}

} // namespace
