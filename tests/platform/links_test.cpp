// Symbolic links in the product directory: every write follows them, so that a file kept
// elsewhere on purpose stays linked; a rename or a delete acts on the link itself.
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/file_call_record.h"
#include "platform/replace_file.h"
#include "platform/runtime.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/drive_env.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// Drive C: is tmp/c; the product directory C:\KORA is the current directory, and the
// practice keeps some files in tmp/elsewhere, which no drive holds.
struct LinksTest : PlatformFileTest {
    std::string kora = tmp / "c/KORA", elsewhere = tmp / "elsewhere";
    void SetUp() override { StartPlatform({kora, elsewhere}, kora); }
};

Names NamesIn(const std::string& dir) {
    Names names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

int Replace(std::string_view path, const std::string& contents) {
    ReplaceFile r;
    if (int err = BeginReplace(path, r)) return err;
    uint32_t n;
    if (int err = DosWrite(r.h, contents.data(), uint32_t(contents.size()), n)) {
        AbandonReplace(r);
        return err;
    }
    return CommitReplace(r);
}

// A replace through a link writes the file the link leads to, beside it, and leaves the
// link as it was: relative or absolute, through a chain, or dangling (the file it names is
// created).
TEST_F(LinksTest, ReplaceThroughALinkKeepsTheLink) {
    struct Case {
        const char* what;
        std::string linkTo;   // what KORA.DX links to
        std::string realFile; // the file the writes reach
        bool realExists;
    } cases[] = {
        {"relative", "../../elsewhere/kora.dx", elsewhere + "/kora.dx", true},
        {"absolute", elsewhere + "/kora.dx", elsewhere + "/kora.dx", true},
        {"chain", "LINK2", elsewhere + "/kora.dx", true},
        {"dangling", "../../elsewhere/NEW.DX", elsewhere + "/NEW.DX", false},
        {"dangling chain", "LINK3", elsewhere + "/NEW.DX", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const std::string& dir : {kora, elsewhere})
            for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        if (k.realExists) {
            WriteBytes(k.realFile, "old");
            fs::permissions(k.realFile, fs::perms::owner_read | fs::perms::owner_write);
        }
        fs::create_symlink(elsewhere + "/kora.dx", kora + "/LINK2");
        fs::create_symlink("../../elsewhere/NEW.DX", kora + "/LINK3");
        fs::create_symlink(k.linkTo, kora + "/KORA.DX");

        ReplaceFile r;
        ASSERT_EQ(BeginReplace("kora.dx", r), DosOk);
        uint32_t n;
        ASSERT_EQ(DosWrite(r.h, "new", 3, n), DosOk);
        // The temporary lies beside the real file, not beside the link.
        EXPECT_EQ(fs::path(r.tempHost).parent_path(), fs::canonical(elsewhere));
        EXPECT_EQ(NamesIn(kora), (Names{"KORA.DX", "LINK2", "LINK3"}));
        StartFileCallRecord();
        ASSERT_EQ(CommitReplace(r), DosOk);
        EXPECT_EQ(TakeFileCallRecord(), (Names{"commit KORA.DX", "replace KORA.DX"}));

        EXPECT_TRUE(fs::is_symlink(kora + "/KORA.DX"));
        EXPECT_EQ(fs::read_symlink(kora + "/KORA.DX"), k.linkTo);
        EXPECT_EQ(ReadBytes(k.realFile), "new");
        EXPECT_EQ(ReadBytes(kora + "/KORA.DX"), "new");
        EXPECT_EQ(NamesIn(elsewhere), Names{fs::path(k.realFile).filename()});
        if (k.realExists) {
            EXPECT_EQ(fs::status(k.realFile).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write);
        }
    }
}

TEST_F(LinksTest, AbandonedOrFailedReplaceThroughALinkLeavesBothAsTheyWere) {
    WriteBytes(elsewhere + "/kora.dx", "old");
    fs::create_symlink(elsewhere + "/kora.dx", kora + "/KORA.DX");
    ReplaceFile r;
    ASSERT_EQ(BeginReplace("KORA.DX", r), DosOk);
    AbandonReplace(r);
    SetFileFault(3, DosAccessDenied); // the rename of the commit
    EXPECT_EQ(Replace("KORA.DX", "new"), DosAccessDenied);
    EXPECT_TRUE(fs::is_symlink(kora + "/KORA.DX"));
    EXPECT_EQ(ReadBytes(elsewhere + "/kora.dx"), "old");
    EXPECT_EQ(NamesIn(elsewhere), Names{"kora.dx"});
    EXPECT_EQ(NamesIn(kora), Names{"KORA.DX"});
}

// The product directory itself may be a link: the files in it are replaced where they are.
TEST_F(LinksTest, ReplaceInALinkedDirectory) {
    fs::create_directories(elsewhere + "/data");
    WriteBytes(elsewhere + "/data/KORA.LOG", "old");
    fs::create_directory_symlink(elsewhere + "/data", kora + "/DATA");
    ASSERT_EQ(Replace("DATA\\KORA.LOG", "new"), DosOk);
    ASSERT_EQ(Replace("C:\\KORA\\DATA\\NEW.LOG", "made"), DosOk);
    EXPECT_TRUE(fs::is_symlink(kora + "/DATA"));
    EXPECT_EQ(ReadBytes(elsewhere + "/data/KORA.LOG"), "new");
    EXPECT_EQ(NamesIn(elsewhere + "/data"), (Names{"KORA.LOG", "NEW.LOG"}));
}

TEST_F(LinksTest, ReplaceRefusesWhatNoWriteCouldReach) {
    fs::create_symlink("LOOP2", kora + "/LOOP1");
    fs::create_symlink("LOOP1", kora + "/LOOP2");
    fs::create_symlink(elsewhere + "/NODIR/X.DAT", kora + "/NOWHERE");
    fs::create_directories(elsewhere + "/dir");
    fs::create_directory_symlink(elsewhere + "/dir", kora + "/TODIR");
    EXPECT_EQ(Replace("LOOP1", "x"), DosPathNotFound);
    EXPECT_EQ(Replace("NOWHERE", "x"), DosPathNotFound);
    EXPECT_EQ(Replace("TODIR", "x"), DosAccessDenied);
    EXPECT_EQ(NamesIn(kora), (Names{"LOOP1", "LOOP2", "NOWHERE", "TODIR"}));
    EXPECT_EQ(NamesIn(elsewhere), Names{"dir"});
    EXPECT_TRUE(fs::is_empty(elsewhere + "/dir"));
}

// A create or an open writes the file the link leads to; a rename or a delete acts on the
// link, as DOS sees the directory entry.
TEST_F(LinksTest, CreateAndOpenFollowRenameAndDeleteDoNot) {
    WriteBytes(elsewhere + "/servfee.dat", "old");
    fs::create_symlink(elsewhere + "/servfee.dat", kora + "/SERVFEE.DAT");
    fs::create_symlink(elsewhere + "/SERVFEE.IX", kora + "/SERVFEE.IX"); // dangling
    DosHandle h;
    uint32_t n;
    ASSERT_EQ(DosOpen("SERVFEE.DAT", AccessReadWrite, h), DosOk);
    ASSERT_EQ(DosWrite(h, "NEW", 3, n), DosOk);
    ASSERT_EQ(DosClose(h), DosOk);
    ASSERT_EQ(DosCreate("SERVFEE.IX", h), DosOk);
    ASSERT_EQ(DosWrite(h, "ix", 2, n), DosOk);
    ASSERT_EQ(DosCommit(h), DosOk);
    ASSERT_EQ(DosClose(h), DosOk);
    EXPECT_EQ(ReadBytes(elsewhere + "/servfee.dat"), "NEW");
    EXPECT_EQ(ReadBytes(elsewhere + "/SERVFEE.IX"), "ix");
    EXPECT_TRUE(fs::is_symlink(kora + "/SERVFEE.DAT"));
    EXPECT_TRUE(fs::is_symlink(kora + "/SERVFEE.IX"));

    ASSERT_EQ(DosRename("SERVFEE.DAT", "SERVFEE.SAV"), DosOk);
    EXPECT_TRUE(fs::is_symlink(kora + "/SERVFEE.SAV"));
    EXPECT_EQ(NamesIn(elsewhere), (Names{"SERVFEE.IX", "servfee.dat"}));
    ASSERT_EQ(DosDelete("SERVFEE.SAV"), DosOk);
    EXPECT_EQ(NamesIn(kora), Names{"SERVFEE.IX"});
    EXPECT_EQ(ReadBytes(elsewhere + "/servfee.dat"), "NEW");
}

} // namespace
