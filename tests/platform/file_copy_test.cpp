// The whole-file copy on real files: whole copies with the source's date, the copy buffer
// taken from the free heap, copies that cannot start, a failure at every call of a copy,
// and targets that are symbolic links. In no case does a temporary stay behind or a
// handle stay open.
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/file_call_record.h"
#include "platform/file_copy.h"
#include "platform/heap.h"
#include "platform/runtime.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/drive_env.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

constexpr uint32_t SourceStamp = (14u << 25) | (11u << 21) | (3u << 16) | (9u << 11) | (30u << 5);

// Drive C: is tmp/c, the current directory; drive A: (the diskette) is tmp/a; the practice
// keeps some files in tmp/elsewhere, which no drive holds.
struct FileCopyTest : PlatformFileTest {
    std::string a = tmp / "a", elsewhere = tmp / "elsewhere";
    void SetUp() override { StartPlatform({a, elsewhere}, c, {{'A', a}}); }
    // The source A:\SOURCE.DAT: size bytes of a pattern that shows a piece out of place,
    // dated SourceStamp.
    std::string WriteSource(size_t size) const {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 251);
        WriteBytes(a + "/SOURCE.DAT", bytes);
        SetStamp("A:\\SOURCE.DAT", SourceStamp);
        return bytes;
    }
    static uint32_t StampOf(const std::string& path) {
        DosFindData found;
        EXPECT_EQ(DosFindFirst(path, 0, found), DosOk) << path;
        return found.stamp;
    }
    static void SetStamp(const std::string& path, uint32_t stamp) {
        DosHandle h = NoHandle;
        ASSERT_EQ(DosOpen(path, AccessReadWrite, h), DosOk);
        ASSERT_EQ(DosSetFileTime(h, stamp), DosOk);
        ASSERT_EQ(DosClose(h), DosOk);
    }
    // Every handle the copy opened is closed again: the next one is the first after the
    // five standard handles.
    static void ExpectNoHandleOpen() {
        DosHandle h = NoHandle;
        ASSERT_EQ(DosOpen("A:\\SOURCE.DAT", AccessRead, h), DosOk);
        EXPECT_EQ(h, 5);
        DosClose(h);
    }
};

Names NamesIn(const std::string& dir) {
    Names names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

size_t ReadsRecorded(const std::vector<std::string>& record) {
    return size_t(std::count_if(record.begin(), record.end(), [](const std::string& line) {
        return line.rfind("read ", 0) == 0;
    }));
}

TEST_F(FileCopyTest, CopiesWholeFilesWithTheSourcesDateUnlessToldNotTo) {
    struct Case {
        const char* what;
        size_t size;
        uint32_t maxBuffer;
        const char* existing; // the target's host name before the copy, or none
        bool keepDate;
    } cases[] = {
        {"an empty source", 0, 65521, nullptr, true},
        {"less than a buffer", 100, 65521, nullptr, true},
        {"whole buffers, ended by an empty read", 3000, 1000, "TARGET.DAT", true},
        {"many buffers over an old file", 200001, 65521, "TARGET.DAT", true},
        {"the target in another case", 5000, 65521, "target.dat", true},
        {"the copy dated when made", 5000, 65521, "TARGET.DAT", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const std::string& name : NamesIn(c)) fs::remove(c + "/" + name);
        const std::string bytes = WriteSource(k.size);
        const std::string host = k.existing ? k.existing : "TARGET.DAT";
        if (k.existing) WriteBytes(c + "/" + host, "an older file");
        const size_t heapInUse = HeapInUse();

        CopyOptions options;
        options.maxBuffer = k.maxBuffer;
        options.keepDate = k.keepDate;
        CopyOutcome o = DosCopyFile("A:\\source.dat", "TARGET.DAT", options);
        EXPECT_EQ(o.result, CopyResult::Copied);
        EXPECT_EQ(o.failedAt, CopyStep::None);
        EXPECT_EQ(o.dosError, DosOk);
        EXPECT_EQ(ReadBytes(c + "/" + host), bytes);
        EXPECT_EQ(NamesIn(c), Names{host});
        EXPECT_EQ(StampOf("TARGET.DAT") == SourceStamp, k.keepDate);
        EXPECT_EQ(ReadBytes(a + "/SOURCE.DAT"), bytes);
        EXPECT_EQ(HeapInUse(), heapInUse) << "the buffer is given back";
        ExpectNoHandleOpen();
    }
}

TEST_F(FileCopyTest, TheBufferIsTheLargestFreeBlockInWholeUnits) {
    const std::string bytes = WriteSource(10000);
    struct Case {
        size_t free;
        uint32_t maxBuffer, unit;
        CopyResult result;
        size_t reads; // recorded: the source's, as the copy is never read
    } cases[] = {
        {DefaultHeapBudget, 65521, 1, CopyResult::Copied, 1},
        {5000, 65521, 1, CopyResult::Copied, 3},    // 5000 and 5000 bytes, then an empty read
        {5000, 3000, 1, CopyResult::Copied, 4},     // the largest block is cut to maxBuffer
        {5000, 63488, 2048, CopyResult::Copied, 3}, // 4096 twice and 1808
        {2047, 63488, 2048, CopyResult::NoBuffer, 0},
        {1, 65521, 1, CopyResult::Copied, 10001},
        {0, 65521, 1, CopyResult::NoBuffer, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("free " + std::to_string(k.free) + ", at most " + std::to_string(k.maxBuffer) +
                     " in units of " + std::to_string(k.unit));
        WriteBytes(c + "/TARGET.DAT", "an older file");
        SetHeapBudget(k.free == DefaultHeapBudget ? DefaultHeapBudget : HeapInUse() + k.free);
        const size_t heapInUse = HeapInUse();
        StartFileCallRecord();
        CopyOutcome o = DosCopyFile("A:\\SOURCE.DAT", "TARGET.DAT", {k.maxBuffer, k.unit, true});
        std::vector<std::string> record = TakeFileCallRecord();
        SetHeapBudget(DefaultHeapBudget);
        EXPECT_EQ(o.result, k.result);
        EXPECT_EQ(ReadsRecorded(record), k.reads);
        EXPECT_EQ(ReadBytes(c + "/TARGET.DAT"),
                  k.result == CopyResult::Copied ? bytes : "an older file");
        EXPECT_EQ(NamesIn(c), Names{"TARGET.DAT"});
        EXPECT_EQ(HeapInUse(), heapInUse);
        ExpectNoHandleOpen();
    }
}

TEST_F(FileCopyTest, ACopyThatCannotStartChangesNothing) {
    WriteSource(5000);
    fs::create_directories(a + "/ADIR");
    fs::create_directories(c + "/CDIR");
    struct Case {
        const char* source;
        const char* target;
        CopyResult result;
        int dosError;
        CopyStep failedAt;
        int notReady; // calls of the critical-error handler
    } cases[] = {
        {"A:\\NONE.DAT", "TARGET.DAT", CopyResult::SourceMissing, DosFileNotFound,
         CopyStep::OpenSource, 0},
        {"A:\\NODIR\\SOURCE.DAT", "TARGET.DAT", CopyResult::SourceMissing, DosPathNotFound,
         CopyStep::OpenSource, 0},
        {"A:\\ADIR", "TARGET.DAT", CopyResult::SourceUnreadable, DosAccessDenied,
         CopyStep::OpenSource, 0},
        {"B:\\SOURCE.DAT", "TARGET.DAT", CopyResult::SourceUnreadable, DosDriveNotReady,
         CopyStep::OpenSource, 1},
        {"A:\\SOURCE.DAT", "NODIR\\TARGET.DAT", CopyResult::TargetNotCreated, DosPathNotFound,
         CopyStep::BeginTarget, 0},
        {"A:\\SOURCE.DAT", "CDIR", CopyResult::TargetNotCreated, DosAccessDenied,
         CopyStep::BeginTarget, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.source) + " to " + k.target);
        WriteBytes(c + "/TARGET.DAT", "an older file");
        notReadyCalls = 0;
        CopyOutcome o = DosCopyFile(k.source, k.target);
        EXPECT_EQ(o.result, k.result);
        EXPECT_EQ(o.dosError, k.dosError);
        EXPECT_EQ(o.failedAt, k.failedAt);
        EXPECT_EQ(notReadyCalls, k.notReady);
        EXPECT_EQ(ReadBytes(c + "/TARGET.DAT"), "an older file");
        EXPECT_EQ(NamesIn(c), (Names{"CDIR", "TARGET.DAT"}));
        ExpectNoHandleOpen();
    }
}

// The calls of a copy of 2500 bytes through 1000-byte buffers, each in turn failing with a
// full disk (a write then comes back short), then with other errors. Only a failure at
// the close of the source leaves the copy in place; every other leaves the old target;
// a fault past the last call is never reached.
TEST_F(FileCopyTest, AFailureAtEveryCallLeavesTheOldTargetOrTheWholeCopy) {
    const std::string bytes = WriteSource(2500);
    struct Call {
        CopyStep step;
        CopyResult onDiskFull;
        int dosError; // on a full disk
    } calls[] = {
        {CopyStep::OpenSource, CopyResult::SourceUnreadable, DosDiskFull},
        {CopyStep::BeginTarget, CopyResult::TargetNotCreated, DosDiskFull},
        {CopyStep::Read, CopyResult::SourceUnreadable, DosDiskFull},
        {CopyStep::Write, CopyResult::DiskFull, DosOk},
        {CopyStep::Read, CopyResult::SourceUnreadable, DosDiskFull},
        {CopyStep::Write, CopyResult::DiskFull, DosOk},
        {CopyStep::Read, CopyResult::SourceUnreadable, DosDiskFull}, // the short read
        {CopyStep::Write, CopyResult::DiskFull, DosOk},
        {CopyStep::GetDate, CopyResult::SourceUnreadable, DosDiskFull},
        {CopyStep::SetDate, CopyResult::OtherError, DosDiskFull},
        {CopyStep::Commit, CopyResult::DiskFull, DosDiskFull}, // the close of the copy
        {CopyStep::Commit, CopyResult::DiskFull, DosDiskFull}, // its rename
        {CopyStep::CloseSource, CopyResult::SourceNotClosed, DosDiskFull},
        {CopyStep::None, CopyResult::Copied, DosOk},
    };
    CopyOutcome o;
    CrashSweep sweep;
    sweep.putBack = [&] { WriteBytes(c + "/TARGET.DAT", "an older file"); };
    sweep.work = [&] { o = DosCopyFile("A:\\SOURCE.DAT", "TARGET.DAT", {1000, 1, true}); };
    sweep.failHere = true;
    sweep.untilNoneFires = true;
    sweep.ended = [&](const SweepPoint& point) {
        ASSERT_LE(point.n, std::size(calls));
        const Call& call = calls[point.n - 1];
        const int err = std::stoi(point.how.substr(5));
        EXPECT_EQ(point.fired, call.step != CopyStep::None);
        EXPECT_EQ(o.failedAt, call.step);
        if (err == DosDiskFull) {
            EXPECT_EQ(o.result, call.onDiskFull);
            EXPECT_EQ(o.dosError, call.dosError);
        } else if (call.step != CopyStep::None) {
            EXPECT_EQ(o.dosError, err);
        }
        const bool inPlace =
            o.result == CopyResult::Copied || o.result == CopyResult::SourceNotClosed;
        EXPECT_EQ(inPlace, call.step == CopyStep::None || call.step == CopyStep::CloseSource);
        EXPECT_EQ(ReadBytes(c + "/TARGET.DAT"), inPlace ? bytes : "an older file");
        EXPECT_EQ(NamesIn(c), Names{"TARGET.DAT"});
        // A close that failed left its handle open, the first one taken.
        if (call.step == CopyStep::CloseSource) {
            EXPECT_EQ(DosClose(5), DosOk);
        }
        ExpectNoHandleOpen();
    };
    SweepEveryWay(sweep, {FailingWith(DosDiskFull), FailingWith(DosAccessDenied),
                          FailingWith(DosDriveNotReadyDos)});
}

// A target that is a link (a file the practice keeps elsewhere on purpose) stays a link:
// the copy replaces the file it leads to, or creates it when the link dangles, and a
// failed copy leaves that file as it was. The temporary is written beside that file and
// never stays, neither there nor beside the link.
TEST_F(FileCopyTest, ATargetThatIsALinkStaysALink) {
    const std::string bytes = WriteSource(3000);
    const std::string kept = elsewhere + "/KEPT.DAT";
    struct Case {
        const char* what;
        bool dangling;
        uint32_t failingCall; // 0: none; 4: the first write
    } cases[] = {
        {"a link to a file", false, 0},
        {"a link that dangles", true, 0},
        {"a link to a file, the disk full", false, 4},
        {"a link that dangles, the disk full", true, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove(c + "/TARGET.DAT");
        fs::remove(kept);
        if (!k.dangling) WriteBytes(kept, "an older file");
        fs::create_symlink(kept, c + "/TARGET.DAT");
        if (k.failingCall) SetFileFault(k.failingCall, DosDiskFull);
        CopyOutcome o = DosCopyFile("A:\\SOURCE.DAT", "TARGET.DAT", {1000, 1, true});
        ClearFileFault();
        EXPECT_EQ(o.result, k.failingCall ? CopyResult::DiskFull : CopyResult::Copied);
        EXPECT_TRUE(fs::is_symlink(c + "/TARGET.DAT"));
        EXPECT_EQ(fs::read_symlink(c + "/TARGET.DAT"), kept);
        EXPECT_EQ(NamesIn(c), Names{"TARGET.DAT"});
        if (k.failingCall == 0) {
            EXPECT_EQ(ReadBytes(kept), bytes);
            EXPECT_EQ(StampOf("TARGET.DAT"), SourceStamp);
            EXPECT_EQ(NamesIn(elsewhere), Names{"KEPT.DAT"});
        } else if (k.dangling) {
            EXPECT_EQ(NamesIn(elsewhere), Names{});
        } else {
            EXPECT_EQ(ReadBytes(kept), "an older file");
            EXPECT_EQ(NamesIn(elsewhere), Names{"KEPT.DAT"});
        }
        ExpectNoHandleOpen();
    }
}

} // namespace
