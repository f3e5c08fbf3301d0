// Transfers through a file's memory map (DosMapFile): the same results and bytes as host
// reads and writes, the fault hook and the call record as before, and a file cut short
// behind the map read and written through the host instead of a bus error.
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/fault.h"
#include "platform/file_call_record.h"
#include "platform/runtime.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct FileMapTest : PlatformFileTest {
    void SetUp() override { StartPlatform({}, c); }
};

// One transfer of the script: a seek to pos, then a read or a write of count bytes (a
// write of 0 cuts the file there, as DOS does).
struct Step {
    bool write;
    uint32_t pos;
    uint32_t count;
};

// What one transfer gave: the DOS result, the bytes moved and the position after it.
struct Outcome {
    int err;
    uint32_t moved;
    uint32_t position;
    std::string bytesRead;
    bool operator==(const Outcome&) const = default;
};

Outcome RunStep(DosHandle h, const Step& s, uint8_t fill) {
    uint32_t at = 0;
    EXPECT_EQ(DosSeek(h, int32_t(s.pos), SeekStart, at), DosOk);
    Outcome o{};
    std::vector<char> buf(s.count, char(fill));
    o.err = s.write ? DosWrite(h, buf.data(), s.count, o.moved)
                    : DosRead(h, buf.data(), s.count, o.moved);
    if (!s.write) o.bytesRead.assign(buf.data(), o.moved);
    EXPECT_EQ(DosSeek(h, 0, SeekCurrent, o.position), DosOk);
    return o;
}

TEST_F(FileMapTest, MappedTransfersGiveWhatHostTransfersGive) {
    // Within the file, across its end, wholly past it, a cut, growth past the first map,
    // and reads after each.
    const std::vector<Step> script = {
        {true, 0, 5000},
        {false, 100, 200},
        {true, 4000, 2000},
        {false, 5900, 500},
        {false, 9000, 10},
        {true, 3000, 0},
        {false, 2900, 200},
        {true, 10000, 50},
        {false, 2990, 7100},
        {true, 0, (1 << 20) + 9000},
        {false, (1 << 20) + 8995, 10},
        {true, 1 << 20, 4096},
        {false, (1 << 20) - 8, 4112},
    };
    DosHandle plain = NoHandle, mapped = NoHandle;
    ASSERT_EQ(DosCreate("PLAIN.IX", plain), DosOk);
    ASSERT_EQ(DosCreate("MAPPED.IX", mapped), DosOk);
    DosMapFile(mapped);
    for (size_t i = 0; i < script.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        uint8_t fill = uint8_t('a' + i);
        EXPECT_EQ(RunStep(mapped, script[i], fill), RunStep(plain, script[i], fill));
        EXPECT_EQ(ReadBytes(c + "/MAPPED.IX"), ReadBytes(c + "/PLAIN.IX"));
    }
    EXPECT_EQ(DosCommit(mapped), DosOk);
    EXPECT_EQ(DosClose(mapped), DosOk);
    EXPECT_EQ(DosClose(plain), DosOk);
    EXPECT_EQ(ReadBytes(c + "/MAPPED.IX"), ReadBytes(c + "/PLAIN.IX"));
}

TEST_F(FileMapTest, OtherHandlesAndTheHostSeeTheSameBytes) {
    WriteBytes(c + "/K.IX", std::string(8192, '.'));
    DosHandle mapped = NoHandle, other = NoHandle;
    ASSERT_EQ(DosOpen("K.IX", AccessReadWrite, mapped), DosOk);
    DosMapFile(mapped);
    ASSERT_EQ(DosOpen("K.IX", AccessReadWrite, other), DosOk);
    uint32_t n = 0;
    ASSERT_EQ(DosSeek(mapped, 10, SeekStart, n), DosOk);
    ASSERT_EQ(DosWrite(mapped, "MAP", 3, n), DosOk);
    ASSERT_EQ(n, 3u);
    // Read by the host while the handle is still open: nothing waits in a buffer.
    EXPECT_EQ(ReadBytes(c + "/K.IX").substr(10, 3), "MAP");
    ASSERT_EQ(DosSeek(other, 20, SeekStart, n), DosOk);
    ASSERT_EQ(DosWrite(other, "OTHER", 5, n), DosOk);
    char got[5] = {};
    ASSERT_EQ(DosSeek(mapped, 20, SeekStart, n), DosOk);
    ASSERT_EQ(DosRead(mapped, got, 5, n), DosOk);
    EXPECT_EQ(std::string(got, 5), "OTHER");
    // Grown by the other handle: the mapped one reads the new bytes too.
    ASSERT_EQ(DosSeek(other, 8192, SeekStart, n), DosOk);
    ASSERT_EQ(DosWrite(other, "TAIL", 4, n), DosOk);
    ASSERT_EQ(DosSeek(mapped, 8190, SeekStart, n), DosOk);
    char tail[6] = {};
    ASSERT_EQ(DosRead(mapped, tail, 6, n), DosOk);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(tail, 6), "..TAIL");
    EXPECT_EQ(DosClose(other), DosOk);
    EXPECT_EQ(DosClose(mapped), DosOk);
}

TEST_F(FileMapTest, FaultHookAndCallRecordCountMappedTransfers) {
    WriteBytes(c + "/K.IX", std::string(4096, '.'));
    DosHandle h = NoHandle;
    ASSERT_EQ(DosOpen("K.IX", AccessReadWrite, h), DosOk);
    DosMapFile(h);
    ClearFileFault();
    StartFileCallRecord();
    uint32_t n = 0;
    char byte = 0;
    ASSERT_EQ(DosRead(h, &byte, 1, n), DosOk);
    // A hint to the processor, not a transfer: no file call.
    DosPrefetch(h, 0, 4096);
    ASSERT_EQ(DosWrite(h, "W", 1, n), DosOk);
    EXPECT_EQ(FileCallCount(), 2u);
    EXPECT_EQ(TakeFileCallRecord(), (std::vector<std::string>{"read K.IX", "write K.IX"}));
    // A failing call and a full disk do nothing to the file.
    SetFileFault(1, DosAccessDenied);
    EXPECT_EQ(DosWrite(h, "X", 1, n), DosAccessDenied);
    SetFileFault(1, DosDiskFull);
    EXPECT_EQ(DosWrite(h, "Y", 1, n), DosOk);
    EXPECT_EQ(n, 0u);
    SetFileFault(1, DosAccessDenied);
    EXPECT_EQ(DosRead(h, &byte, 1, n), DosAccessDenied);
    ClearFileFault();
    EXPECT_EQ(ReadBytes(c + "/K.IX"), "." + std::string("W") + std::string(4094, '.'));
    EXPECT_EQ(DosClose(h), DosOk);
}

// Another program cuts the file to nothing behind the map: the pages the map knew are
// gone, and a copy there would be a bus error. The transfers go to the host instead:
// a read finds the end, a write grows the file again.
void CheckCutBehindTheMap(const std::string& dir) {
    WriteBytes(dir + "/K.IX", std::string(64 << 10, '.'));
    DosHandle h = NoHandle;
    ASSERT_EQ(DosOpen("K.IX", AccessReadWrite, h), DosOk);
    DosMapFile(h);
    ASSERT_EQ(truncate((dir + "/K.IX").c_str(), 0), 0);
    // Asking for the pages the file no longer has never faults.
    DosPrefetch(h, 0, 64 << 10);
    uint32_t n = 99;
    char buf[16] = {};
    ASSERT_EQ(DosSeek(h, 20000, SeekStart, n), DosOk);
    EXPECT_EQ(DosRead(h, buf, sizeof buf, n), DosOk);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(DosSeek(h, 100, SeekStart, n), DosOk);
    EXPECT_EQ(DosWrite(h, "NEW", 3, n), DosOk);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(ReadBytes(dir + "/K.IX"), std::string(100, '\0') + "NEW");
    // A second cut meets a map that was widened again by the write.
    ASSERT_EQ(truncate((dir + "/K.IX").c_str(), 0), 0);
    ASSERT_EQ(DosSeek(h, 50, SeekStart, n), DosOk);
    EXPECT_EQ(DosWrite(h, "AGAIN", 5, n), DosOk);
    EXPECT_EQ(ReadBytes(dir + "/K.IX"), std::string(50, '\0') + "AGAIN");
    EXPECT_EQ(DosClose(h), DosOk);
}

TEST_F(FileMapTest, FileCutBehindTheMapIsReadAndWrittenByTheHost) {
    CheckCutBehindTheMap(c);
}

TEST_F(FileMapTest, FileCutBehindTheMapWithTheProgramsSignalHandlers) {
    // The programs' crash handler is installed over the map's own: it must let the map
    // take its bus error back.
    InstallSignalHandlers();
    CheckCutBehindTheMap(c);
}

TEST_F(FileMapTest, FileThatCannotBeMappedKeepsHostTransfers) {
    DosHandle h = NoHandle;
    ASSERT_EQ(DosOpen("/dev/zero", AccessRead, h), DosOk);
    DosMapFile(h);
    char buf[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t n = 0;
    EXPECT_EQ(DosRead(h, buf, sizeof buf, n), DosOk);
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::string(buf, 8), std::string(8, '\0'));
    EXPECT_EQ(DosClose(h), DosOk);
}

} // namespace
