// Files from outside read as regular files only: every kind of name that is no regular
// file is refused, without being opened, with what it is; a link to a regular file is that
// file; a read stops at the size the file had at the open, and a file that changed by the
// end of the read is told; a search names what it passes over, a listing names it all; a
// copy from outside copies nothing of a refused or changing source and leaves nothing.
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/fault.h"
#include "platform/file_copy.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/hostile_files.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct RegularFileTest : PlatformFileTest {
    std::string a = tmp / "a";
    void SetUp() override {
        StartPlatform({a}, c, {{'A', a}});
        DropFileOverride();
    }
    void TearDown() override {
        RestoreFileOverride();
        PlatformFileTest::TearDown();
    }
    // A handle is still open: the next open does not get the first handle.
    bool HandleLeftOpen() const {
        const std::string probe = tmp / "probe";
        WriteBytes(probe, "x");
        DosHandle h = NoHandle;
        EXPECT_EQ(DosOpen(probe, AccessRead, h), DosOk);
        DosClose(h);
        return h != 5;
    }
};

TEST_F(RegularFileTest, WhatIsNoRegularFileIsRefusedAsWhatItIs) {
    for (const HostileKind& k : HostileKinds) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(MakeHostile(a + "/FEES.001", k.kind));
        for (uint8_t access : {uint8_t(AccessRead), uint8_t(AccessReadWrite)}) {
            DosHandle h = 7;
            FileRefusal why = FileRefusal::None;
            const int err = DosOpenRegular("A:\\FEES.001", access, h, why);
            EXPECT_NE(err, DosOk);
            EXPECT_EQ(why, k.refusal);
            EXPECT_EQ(h, NoHandle);
            const int dos = k.refusal == FileRefusal::DanglingLink ? DosFileNotFound
                            : k.refusal == FileRefusal::LinkLoop   ? DosPathNotFound
                                                                   : DosAccessDenied;
            EXPECT_EQ(err, dos);
        }
        EXPECT_FALSE(HandleLeftOpen());
        EXPECT_NE(std::string(FileRefusalText(k.refusal)), "");
    }
    DosHandle h = NoHandle;
    FileRefusal why = FileRefusal::None;
    EXPECT_EQ(DosOpenRegular("A:\\NONE.001", AccessRead, h, why), DosFileNotFound);
    EXPECT_EQ(why, FileRefusal::Missing);
}

TEST_F(RegularFileTest, ALinkToARegularFileIsThatFile) {
    WriteBytes(tmp / "elsewhere.txt", "twelve bytes");
    ASSERT_EQ(symlink((tmp / "elsewhere.txt").c_str(), (a + "/FEES.001").c_str()), 0);
    DosHandle h = NoHandle;
    FileRefusal why = FileRefusal::Other;
    ASSERT_EQ(DosOpenRegular("a:\\fees.001", AccessRead, h, why), DosOk);
    EXPECT_EQ(why, FileRefusal::None);
    char buf[32];
    uint32_t got = 0;
    EXPECT_EQ(DosRead(h, buf, sizeof buf, got), DosOk);
    EXPECT_EQ(std::string(buf, got), "twelve bytes");
    EXPECT_EQ(DosCheckUnchanged(h, why), DosOk);
    EXPECT_EQ(DosClose(h), DosOk);
}

// What is appended after the open is not read, and the check after the read tells; a
// file opened for writing is not bounded.
TEST_F(RegularFileTest, AReadStopsAtTheSizeAtTheOpen) {
    WriteBytes(a + "/FEES.001", "0123456789");
    DosHandle h = NoHandle;
    FileRefusal why = FileRefusal::None;
    ASSERT_EQ(DosOpenRegular("A:\\FEES.001", AccessRead, h, why), DosOk);
    {
        std::ofstream more(a + "/FEES.001", std::ios::app | std::ios::binary);
        more << "appended";
    }
    char buf[64];
    uint32_t got = 0, pos = 0;
    ASSERT_EQ(DosRead(h, buf, 4, got), DosOk);
    EXPECT_EQ(got, 4u);
    ASSERT_EQ(DosRead(h, buf, sizeof buf, got), DosOk);
    EXPECT_EQ(std::string(buf, got), "456789");
    ASSERT_EQ(DosRead(h, buf, sizeof buf, got), DosOk);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(DosSeek(h, 2, SeekEnd, pos), DosOk); // a seek past the bound reads nothing
    ASSERT_EQ(DosRead(h, buf, sizeof buf, got), DosOk);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(DosCheckUnchanged(h, why), DosReadFault);
    EXPECT_EQ(why, FileRefusal::Changed);
    DosClose(h);

    ASSERT_EQ(DosOpenRegular("A:\\FEES.001", AccessReadWrite, h, why), DosOk);
    uint32_t written = 0;
    ASSERT_EQ(DosSeek(h, 0, SeekEnd, pos), DosOk);
    ASSERT_EQ(DosWrite(h, "+", 1, written), DosOk);
    ASSERT_EQ(DosSeek(h, 0, SeekStart, pos), DosOk);
    ASSERT_EQ(DosRead(h, buf, sizeof buf, got), DosOk);
    EXPECT_EQ(std::string(buf, got), "0123456789appended+");
    DosClose(h);
}

// A search for files passes over what it cannot look at or what is no file; a listing
// names every entry that matches, in the search's order.
TEST_F(RegularFileTest, AListingNamesWhatASearchPassesOver) {
    WriteBytes(a + "/B.DAT", "b");
    ASSERT_TRUE(MakeHostile(a + "/a.dat", Hostile::LinkLoop));
    ASSERT_TRUE(MakeHostile(a + "/C.DAT", Hostile::Fifo));
    ASSERT_TRUE(MakeHostile(a + "/D.DAT", Hostile::DanglingLink));
    ASSERT_TRUE(MakeHostile(a + "/E.DAT", Hostile::Directory));
    WriteBytes(a + "/F.IX", "f");
    std::vector<std::string> names;
    ASSERT_EQ(DosListNames("A:\\*.DAT", names), DosOk);
    EXPECT_EQ(names, (std::vector<std::string>{"a.dat", "B.DAT", "C.DAT", "D.DAT", "E.DAT"}));
    DosFindData f;
    ASSERT_EQ(DosFindFirst("A:\\*.DAT", 0, f), DosOk);
    EXPECT_EQ(f.name, "B.DAT");
    EXPECT_EQ(DosFindNext(f), DosNoMoreFiles);
    EXPECT_EQ(DosListNames("A:\\NONE\\*.DAT", names), DosPathNotFound);
}

// The handler the fault hook's SIGTERM reaches: the source grows in the middle of a copy.
int growingSource = -1;
void GrowSource(int) {
    if (write(growingSource, "more", 4) != 4) _exit(99);
}

TEST_F(RegularFileTest, ACopyFromOutsideTakesNothingRefusedOrChanging) {
    CopyOptions outside;
    outside.regularSource = true;
    outside.maxBuffer = 4096;
    for (const HostileKind& k : HostileKinds) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(MakeHostile(a + "/KORA.EXE", k.kind));
        WriteBytes(c + "/KORA.EXE", "installed");
        const CopyOutcome o = DosCopyFile("A:\\KORA.EXE", "KORA.EXE", outside);
        EXPECT_EQ(o.result, CopyResult::SourceUnreadable);
        EXPECT_EQ(o.refusal, k.refusal);
        EXPECT_EQ(o.failedAt, CopyStep::OpenSource);
        EXPECT_EQ(ReadBytes(c + "/KORA.EXE"), "installed");
        EXPECT_EQ(std::distance(fs::directory_iterator(c), fs::directory_iterator()), 1);
    }

    fs::remove(a + "/KORA.EXE");
    const std::string release(20000, 'R');
    WriteBytes(a + "/KORA.EXE", release);
    growingSource = open((a + "/KORA.EXE").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(growingSource, 0);
    struct sigaction grow {
    }, old{};
    grow.sa_handler = GrowSource;
    sigaction(SIGTERM, &grow, &old);
    SetFileTerm(4); // the open, the replace, the first read: the source grows at the write
    const CopyOutcome o = DosCopyFile("A:\\KORA.EXE", "KORA.EXE", outside);
    sigaction(SIGTERM, &old, nullptr);
    close(growingSource);
    EXPECT_TRUE(FileFaultFired());
    EXPECT_EQ(o.result, CopyResult::SourceUnreadable);
    EXPECT_EQ(o.refusal, FileRefusal::Changed);
    EXPECT_EQ(ReadBytes(c + "/KORA.EXE"), "installed");
    EXPECT_EQ(std::distance(fs::directory_iterator(c), fs::directory_iterator()), 1);

    // The same source, unchanged, is copied whole.
    ClearFileFault();
    WriteBytes(a + "/KORA.EXE", release);
    EXPECT_EQ(DosCopyFile("A:\\KORA.EXE", "KORA.EXE", outside).result, CopyResult::Copied);
    EXPECT_EQ(ReadBytes(c + "/KORA.EXE"), release);
}

} // namespace
