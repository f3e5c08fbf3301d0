// The fault hook's power cut on real files: what each form of the model leaves of the
// files written, synced, renamed, replaced and written through a map.
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/fault.h"
#include "platform/replace_file.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

struct PowerLossTest : PlatformFileTest {
    void SetUp() override { StartPlatform({}, c); }

    static void Write(DosHandle h, const std::string& bytes) {
        uint32_t n = 0;
        if (DosWrite(h, bytes.data(), uint32_t(bytes.size()), n) != DosOk || n != bytes.size())
            std::_Exit(3);
    }
    static void Seek(DosHandle h, int32_t pos) {
        uint32_t at = 0;
        if (DosSeek(h, pos, SeekStart, at) != DosOk) std::_Exit(3);
    }
    // Runs work in a child with the power cut armed at a call far past its end, then cuts
    // it with one more file call; the files are then what the cut left.
    template <typename Work> void CutAfter(Work work, PowerLossForm form, const char* kept = "") {
        EXPECT_EXIT(
            {
                SetFilePowerLoss(1000, form, kept);
                work();
                while (true) {
                    uint8_t attr;
                    DosGetAttributes("OLD.DAT", attr);
                }
            },
            testing::ExitedWithCode(FaultStopExitCode), "");
    }
};

// OLD.DAT existed before (it is on the disk); NEW.IX is created, written and synced, then
// written again; LOG.TXT is created and never synced; X.DAT is renamed to Y.DAT after its
// sync and written under its new name.
void WriteSomeFiles() {
    DosHandle old, ix, log, x;
    if (DosOpen("OLD.DAT", AccessReadWrite, old) || DosCreate("NEW.IX", ix) ||
        DosCreate("LOG.TXT", log) || DosCreate("X.DAT", x))
        std::_Exit(3);
    PowerLossTest::Write(old, "changed");
    PowerLossTest::Write(ix, std::string(600, 'a'));
    PowerLossTest::Write(x, "synced");
    if (DosCommit(ix) || DosCommit(x)) std::_Exit(3);
    PowerLossTest::Seek(ix, 0);
    PowerLossTest::Write(ix, std::string(700, 'b'));
    PowerLossTest::Write(log, "never synced");
    if (DosClose(x) || DosRename("X.DAT", "Y.DAT") || DosOpen("Y.DAT", AccessReadWrite, x))
        std::_Exit(3);
    PowerLossTest::Seek(x, 6);
    PowerLossTest::Write(x, " then more");
}

TEST_F(PowerLossTest, OnlyWhatWasSyncedIsLeftOfEachForm) {
    struct Case {
        PowerLossForm form;
        const char* kept;
        std::string old, ix, log, y;
    };
    const std::string a600(600, 'a'), b700(700, 'b');
    const Case cases[] = {
        {PowerLossForm::SyncedOnly, "", "original", a600, "", "synced"},
        {PowerLossForm::OneFileKept, "new.ix", "original", b700, "", "synced"},
        {PowerLossForm::OneFileKept, "Y.DAT", "original", a600, "", "synced then more"},
        // The first 512 bytes of every file are new, the rest as synced.
        {PowerLossForm::NewFirstPage, "", "changedl", std::string(512, 'b') + std::string(88, 'a'),
         "never synced", "synced then more"},
        // The first 512 bytes as synced (zeros where nothing was), the rest new.
        {PowerLossForm::OldFirstPage, "", "original", std::string(512, 'a') + std::string(188, 'b'),
         "", "synced"},
    };
    for (const Case& k : cases) {
        for (const auto& e : fs::directory_iterator(c)) fs::remove(e.path());
        WriteBytes(c + "/OLD.DAT", "original");
        CutAfter(WriteSomeFiles, k.form, k.kept);
        SCOPED_TRACE(int(k.form));
        EXPECT_EQ(ReadBytes(c + "/OLD.DAT"), k.old);
        EXPECT_EQ(ReadBytes(c + "/NEW.IX"), k.ix);
        EXPECT_EQ(ReadBytes(c + "/LOG.TXT"), k.log);
        EXPECT_FALSE(fs::exists(c + "/X.DAT"));
        EXPECT_EQ(ReadBytes(c + "/Y.DAT"), k.y);
    }
}

// A header written into a file never synced: the old first page is zeros.
TEST_F(PowerLossTest, ANewFileKeepsZerosForItsUnsyncedFirstPage) {
    CutAfter(
        [] {
            DosHandle h;
            if (DosCreate("N.DAT", h)) std::_Exit(3);
            Write(h, std::string(520, 'r'));
        },
        PowerLossForm::OldFirstPage);
    EXPECT_EQ(ReadBytes(c + "/N.DAT"), std::string(512, '\0') + "rrrrrrrr");
}

// A whole-file replace: the old contents until the new ones were synced and renamed over
// them; after that the new contents, even through a link.
TEST_F(PowerLossTest, AReplaceIsTheOldFileOrTheNewOne) {
    WriteBytes(c + "/CFG", "old");
    fs::create_directories(c + "/elsewhere");
    WriteBytes(c + "/elsewhere/LINKED", "old linked");
    fs::create_symlink(c + "/elsewhere/LINKED", c + "/LINKED");
    CutAfter(
        [] {
            for (const char* name : {"CFG", "LINKED"}) {
                ReplaceFile r;
                if (BeginReplace(name, r)) std::_Exit(3);
                Write(r.h, "new");
                if (CommitReplace(r)) std::_Exit(3);
            }
            DosHandle h;
            if (DosOpen("CFG", AccessReadWrite, h)) std::_Exit(3);
            Write(h, "unsynced");
        },
        PowerLossForm::SyncedOnly);
    EXPECT_EQ(ReadBytes(c + "/CFG"), "new");
    EXPECT_EQ(ReadBytes(c + "/LINKED"), "new");
    EXPECT_TRUE(fs::is_symlink(c + "/LINKED"));
}

// Writes through a shared map of the file are lost like any other unsynced write.
TEST_F(PowerLossTest, WritesThroughTheMapAreFollowed) {
    WriteBytes(c + "/M.IX", std::string(8192, 'o'));
    CutAfter(
        [] {
            DosHandle h;
            if (DosOpen("M.IX", AccessReadWrite, h)) std::_Exit(3);
            DosMapFile(h);
            Seek(h, 100);
            Write(h, "synced");
            if (DosCommit(h)) std::_Exit(3);
            Seek(h, 4000);
            Write(h, "lost");
        },
        PowerLossForm::SyncedOnly);
    std::string want(8192, 'o');
    want.replace(100, 6, "synced");
    EXPECT_EQ(ReadBytes(c + "/M.IX"), want);
}

// A file deleted, or replaced by a rename over it, is no longer followed: a file created
// after it, which the file system may give the same inode (as ext4 often does), is new on
// the disk and holds nothing of the file gone.
TEST_F(PowerLossTest, AFileCreatedAfterOneGoneIsNew) {
    for (int i = 0; i < 4; ++i) {
        WriteBytes(c + "/GONE" + std::to_string(i) + ".DAT", "on the disk");
        WriteBytes(c + "/OVER" + std::to_string(i) + ".DAT", "replaced");
    }
    CutAfter(
        [] {
            for (int i = 0; i < 4; ++i) {
                const std::string gone = "GONE" + std::to_string(i) + ".DAT";
                const std::string over = "OVER" + std::to_string(i) + ".DAT";
                DosHandle h, n;
                ReplaceFile r;
                if (DosOpen(gone, AccessReadWrite, h)) std::_Exit(3);
                PowerLossTest::Write(h, "synced, then deleted");
                if (DosCommit(h) || DosClose(h) || DosDelete(gone)) std::_Exit(3);
                if (DosCreate("NEW" + std::to_string(2 * i) + ".DAT", n)) std::_Exit(3);
                PowerLossTest::Write(n, "never synced");
                if (DosClose(n) || DosOpen(over, AccessReadWrite, h)) std::_Exit(3);
                PowerLossTest::Write(h, "synced, then replaced");
                if (DosCommit(h) || DosClose(h) || BeginReplace(over, r)) std::_Exit(3);
                PowerLossTest::Write(r.h, "the new one");
                if (CommitReplace(r)) std::_Exit(3);
                if (DosCreate("NEW" + std::to_string(2 * i + 1) + ".DAT", n)) std::_Exit(3);
                PowerLossTest::Write(n, "never synced");
                if (DosClose(n)) std::_Exit(3);
            }
        },
        PowerLossForm::SyncedOnly);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ReadBytes(c + "/NEW" + std::to_string(i) + ".DAT"), "") << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadBytes(c + "/OVER" + std::to_string(i) + ".DAT"), "the new one") << i;
}

TEST_F(PowerLossTest, TheEnvironmentArmsEachForm) {
    for (const char* text :
         {"power:3", "power:3:keep:A.DAT", "power:3:newhead", "power:3:oldhead"}) {
        EXPECT_EXIT(
            {
                setenv("KORA_TEST_FAULT", text, 1);
                LoadFaultFromEnvironment();
                for (int i = 0; i < 5; ++i) {
                    uint8_t attr;
                    DosGetAttributes("NONE", attr);
                }
                std::_Exit(0);
            },
            testing::ExitedWithCode(FaultStopExitCode), "")
            << text;
    }
    for (const char* text : {"power:", "power:x", "power:3:keep:", "power:3:other"}) {
        setenv("KORA_TEST_FAULT", text, 1);
        ClearFileFault();
        LoadFaultFromEnvironment();
        EXPECT_FALSE(PowerLossArmed()) << text;
    }
    unsetenv("KORA_TEST_FAULT");
}

} // namespace
