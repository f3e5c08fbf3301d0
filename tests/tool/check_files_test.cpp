// koratool --check over real product directories: a sound one passes with status 0;
// every kind of damage of KORA.CFG and every note on the text files is caught, one small
// file each; SERVFEE's entries are held against its own key; a mixed directory names only
// what is damaged; a read-only directory is checked all the same; and a check leaves
// every file's bytes and time, and the directory's listing, as they were.
#include "config/config_record.h"
#include "db/db.h"
#include "maint/fee_update.h"
#include "platform/heap.h"
#include "platform/host_name.h"
#include "platform/practice_lock.h"
#include "tests/support/hostile_files.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_dir.h"
#include "tool/check_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

namespace {

namespace fs = std::filesystem;

std::string ConfigBytes(const ConfigRecord& r,
                        std::initializer_list<std::pair<const char*, int>> codes) {
    std::string bytes(reinterpret_cast<const char*>(&r), sizeof r);
    bytes += '\0'; // the gap byte
    for (auto [code, kind] : codes) {
        ServiceCodeEntry e;
        e.Code.Set(code);
        e.Kind = ServiceKind(kind);
        bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    return bytes;
}

ConfigRecord SoundRecord() {
    ConfigRecord r;
    r.Configured = 1;
    r.ColourScheme = FixedColourScheme;
    r.DriveAndGrid.Set("A");
    r.LocationCount = 1;
    r.Hospitals[0].Name.Set("St. Mary");
    r.Hospitals[0].OhipNumber.Set("1234");
    r.DistrictLetter.Set("G");
    return r;
}

// The sound settings with one change, and no service codes.
std::string ChangedSettings(void (*change)(ConfigRecord&)) {
    ConfigRecord r = SoundRecord();
    change(r);
    return ConfigBytes(r, {});
}

struct Row {
    const char* code;
    const char* description;
};

class CheckFilesTest : public testing::Test {
  protected:
    TempDir dir;

    void SetUp() override {
        ResetEverything();
        SetHeapBudget(DefaultHeapBudget);
        DbInit();
        ASSERT_GE(DbInitBuffers(int32_t(HeapFree() - 30000)), 8);
    }
    void TearDown() override { ResetEverything(); }

    // A closed database `name` of SERVFEE's shape, keyed by SERVFEE's key function.
    static void MakeServfee(const std::string& name, const std::vector<Row>& rows) {
        DbHandle db = nullptr;
        DbCreate(db, name, ServfeeRecordLength, ServfeeKeyCount, ServfeeKeySpec());
        for (const Row& row : rows) {
            ServfeeRecord r{};
            r.Code.Set(row.code);
            r.Description.Set(row.description);
            int32_t rec = 0;
            DbAddRecord(db, rec, &r);
            for (int16_t k = 1; k <= ServfeeKeyCount; ++k) DbAddKey(db, k, rec, ServfeeKey(&r, k));
        }
        ASSERT_TRUE(DbOk) << DbError;
        DbClose(db);
        ASSERT_TRUE(DbOk) << DbError;
    }
    void MakeSoundDirectory() {
        WriteBytes(dir / "KORA.CFG", ConfigBytes(SoundRecord(), {{"K99", 2}, {"A007", 3}}));
        MakeServfee("SERVFEE", {{"A001A", "Minor assessment"}, {"A007A", "Intermediate"}});
        WriteBytes(dir / "KORA.DX", "Asthma                                  493\r\n\x1a");
        WriteBytes(dir / "KORA.LOG", "first line\r\nsecond line\r\n\x1a");
    }

    // Runs the command as koratool --check runs it; out gets what it printed.
    int Run(std::vector<std::string> args, std::string& out) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        int status = RunFileCheck(int(argv.size()), argv.data());
        out = testing::internal::GetCapturedStdout();
        return status;
    }
};

// What the check prints for MakeSoundDirectory.
const std::string SoundListing = "KORA.CFG: sound (2 service codes)\n"
                                 "SERVFEE.DAT: sound (2 records, 2 keys)\n"
                                 "KORA.DX: sound (1 line)\n"
                                 "KORA.LOG: sound (2 lines)\n"
                                 "4 files checked: 4 sound, 0 damaged\n";

TEST_F(CheckFilesTest, SoundDirectoryGivesOneLinePerFileAndStatusZero) {
    MakeSoundDirectory();
    std::string out;
    EXPECT_EQ(Run({dir.path.string()}, out), CheckSound);
    EXPECT_EQ(out, SoundListing);
    // The current directory by default, and nothing at all with --quiet.
    EXPECT_EQ(Run({}, out), CheckSound);
    EXPECT_NE(out.find("4 files checked"), std::string::npos);
    EXPECT_EQ(Run({"--quiet", "."}, out), CheckSound);
    EXPECT_EQ(out, "");
}

struct ConfigCase {
    const char* name;
    std::function<std::string()> bytes;
    const char* expected; // part of a problem, "" for a sound file
};

TEST_F(CheckFilesTest, EveryKindOfConfigDamageIsCaught) {
    const ConfigCase cases[] = {
        {"settings only", [] { return ConfigBytes(SoundRecord(), {}).substr(0, 272); }, ""},
        {"shorter than the settings", [] { return ConfigBytes(SoundRecord(), {}).substr(0, 200); },
         "200 bytes, shorter than the 272"},
        {"part of an entry",
         [] {
             return ConfigBytes(SoundRecord(), {{"K99", 2}}) + "K9";
         },
         "end in a part of an entry"},
        {"unknown kind",
         [] {
             return ConfigBytes(SoundRecord(), {{"K99", 7}});
         },
         "service code at byte 273: kind 7"},
        {"empty code",
         [] {
             return ConfigBytes(SoundRecord(), {{"", 1}});
         },
         "service code at byte 273: empty"},
        {"control byte in a code",
         [] {
             return ConfigBytes(SoundRecord(), {{"K\x01", 1}});
         },
         "code: character 2 is the control byte 1"},
        {"field longer than its capacity",
         [] { return ChangedSettings([](ConfigRecord& r) { r.DistrictLetter.len = 9; }); },
         "district: length 9, more than its 1"},
        {"control byte in a hospital name",
         [] {
             return ChangedSettings([](ConfigRecord& r) { r.Hospitals[0].Name.Set("St.\x1b[2J"); });
         },
         "hospital 1 name: character 4 is the control byte 27"},
        {"colour scheme",
         [] { return ChangedSettings([](ConfigRecord& r) { r.ColourScheme = 3; }); },
         "colour scheme 3"},
        {"locations", [] { return ChangedSettings([](ConfigRecord& r) { r.LocationCount = 7; }); },
         "7 locations"},
        {"configured mark",
         [] { return ChangedSettings([](ConfigRecord& r) { r.Configured = 2; }); },
         "configured mark 2"},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "KORA.CFG", c.bytes());
        FileVerdict v = CheckConfigFile(dir.path.string());
        std::string all;
        for (const std::string& p : v.problems) all += p + "\n";
        if (*c.expected == '\0')
            EXPECT_EQ(all, "");
        else
            EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    }
    fs::remove(dir / "KORA.CFG");
    FileVerdict missing = CheckConfigFile(dir.path.string());
    ASSERT_EQ(missing.problems.size(), 1u);
    EXPECT_NE(missing.problems[0].find("missing"), std::string::npos);
}

TEST_F(CheckFilesTest, TextFilesAreSoundWithNotes) {
    const std::string longLine(90, 'x');
    const struct {
        const char* name;
        std::string bytes;
        int64_t lines;
        const char* note; // "" for none
    } cases[] = {
        {"as the editor saves", "b\r\na\r\n\x1a", 2, ""},
        {"LF ends and no Ctrl-Z", "b\na\nlast", 3, ""},
        {"a long line", "short\r\n" + longLine + "\r\n", 2,
         "1 line longer than the 77 characters the editor keeps, the first line 2 (90)"},
        {"a control byte", "ok\r\nta\tb\r\n", 2, "1 control byte, the first 9 at line 2 column 3"},
        {"a lone CR", "a\rb\r\n", 1, "the first 13 at line 1 column 2"},
        {"text after Ctrl-Z", "a\r\n\x1azzz", 1, "3 bytes after the Ctrl-Z at byte 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "KORA.LOG", c.bytes);
        bool present = false;
        FileVerdict v = CheckTextFile(dir.path.string(), "KORA.LOG", present);
        EXPECT_TRUE(present);
        EXPECT_TRUE(v.problems.empty());
        EXPECT_EQ(v.holds, std::to_string(c.lines) + (c.lines == 1 ? " line" : " lines"));
        std::string notes;
        for (const std::string& n : v.notes) notes += n + "\n";
        if (*c.note == '\0')
            EXPECT_EQ(notes, "");
        else
            EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
    }
    bool present = true;
    CheckTextFile(dir.path.string(), "KORA.DX", present);
    EXPECT_FALSE(present);
}

TEST_F(CheckFilesTest, MixedDirectoryNamesWhatIsDamaged) {
    MakeSoundDirectory();
    // SERVFEE: a record's code changed behind its index, so only SERVFEE's own key finds it.
    std::string servfee = ReadBytes(dir / "SERVFEE.DAT");
    servfee[72 + 4 + 1 + 3] = 'Z'; // record 1's code A001A -> A00ZA
    WriteBytes(dir / "SERVFEE.DAT", servfee);
    // The same bytes under another name are sound: no key function is known for it.
    WriteBytes(dir / "OTHER.DAT", servfee);
    fs::copy_file(dir / "SERVFEE.IX", dir / "OTHER.IX");
    WriteBytes(dir / "KORA.LOG", "a\r\n\x1atrailing");

    std::string out;
    EXPECT_EQ(Run({dir.path.string()}, out), CheckDamaged);
    EXPECT_EQ(out, "KORA.CFG: sound (2 service codes)\n"
                   "OTHER.DAT: sound (2 records, 2 keys)\n"
                   "SERVFEE.DAT: damaged: key 2: entry \"A001A\" points to record 1, whose key "
                   "is \"A00ZA\"\n"
                   "KORA.DX: sound (1 line)\n"
                   "KORA.LOG: sound (1 line)\n"
                   "  note: 8 bytes after the Ctrl-Z at byte 3, which nothing reads\n"
                   "5 files checked: 4 sound, 1 damaged\n");
    EXPECT_EQ(Run({"--quiet", dir.path.string()}, out), CheckDamaged);
    EXPECT_EQ(out, "SERVFEE.DAT: damaged: key 2: entry \"A001A\" points to record 1, whose key "
                   "is \"A00ZA\"\n");
}

// A practice that another process holds is checked as usual and said to be in use at the
// end of the summary (after the damaged files with --quiet); the check takes nothing from
// the holder. A lock file left by a holder that was killed says nothing.
TEST_F(CheckFilesTest, APracticeInUseIsCheckedAndSaidToBe) {
    MakeSoundDirectory();
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    pid_t holder = fork();
    if (holder == 0) {
        char got = char(TakePracticeLock(dir.path.string(), "koratool").state);
        char end;
        if (write(up[1], &got, 1) != 1 || read(down[0], &end, 1) != 1) _exit(1);
        _exit(0); // as kill -9: the file stays, the kernel releases the lock
    }
    char got = 0;
    ASSERT_EQ(read(up[0], &got, 1), 1);
    ASSERT_EQ(PracticeLockState(got), PracticeLockState::Taken);
    const std::string inUse = "KORA is in use in " + fs::canonical(dir.path).string() +
                              " by koratool, process " + std::to_string(holder) + " on " +
                              HostName() + ". A file it is changing may show as damaged.\n";

    std::string out;
    EXPECT_EQ(Run({dir.path.string()}, out), CheckSound);
    EXPECT_EQ(out, SoundListing + inUse);
    EXPECT_EQ(Run({"--quiet", dir.path.string()}, out), CheckSound);
    EXPECT_EQ(out, "");
    std::string servfee = ReadBytes(dir / "SERVFEE.DAT");
    servfee[72 + 4 + 1 + 3] = 'Z'; // as a revision under way might leave it for a moment
    WriteBytes(dir / "SERVFEE.DAT", servfee);
    EXPECT_EQ(Run({"--quiet", dir.path.string()}, out), CheckDamaged);
    EXPECT_EQ(out, "SERVFEE.DAT: damaged: key 2: entry \"A001A\" points to record 1, whose key "
                   "is \"A00ZA\"\n" +
                       inUse);
    EXPECT_EQ(TakePracticeLock(dir.path.string(), "koraupdate").state, PracticeLockState::InUse)
        << "the check let go of the holder's lock";

    ASSERT_EQ(write(down[1], "x", 1), 1);
    waitpid(holder, nullptr, 0);
    ASSERT_TRUE(fs::exists(dir / "KORA.LCK"));
    EXPECT_EQ(Run({dir.path.string()}, out), CheckDamaged);
    EXPECT_EQ(out.find("in use"), std::string::npos) << out;
    for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
}

TEST_F(CheckFilesTest, ReadOnlyDirectoryIsChecked) {
    MakeSoundDirectory();
    for (const auto& e : fs::directory_iterator(dir.path))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    std::string out;
    EXPECT_EQ(Run({dir.path.string()}, out), CheckSound) << out;
    EXPECT_NE(out.find("4 files checked: 4 sound"), std::string::npos) << out;
    fs::permissions(dir.path, fs::perms::owner_all);
}

// Every file's bytes and modification time, and the names in the directory.
std::map<std::string, std::pair<std::string, struct timespec>> Snapshot(const fs::path& dir) {
    std::map<std::string, std::pair<std::string, struct timespec>> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        struct stat st {};
        stat(e.path().c_str(), &st);
        files[e.path().filename().string()] = {ReadBytes(e.path().string()), st.st_mtim};
    }
    return files;
}

TEST_F(CheckFilesTest, CheckChangesNoFileNorItsTime) {
    MakeSoundDirectory();
    // The states an open would change: a database not closed properly and a journal
    // waiting to be replayed beside another.
    MakeServfee("PATIENT", {{"X001A", "One"}});
    std::string patient = ReadBytes(dir / "PATIENT.DAT");
    patient[20] = 1;
    WriteBytes(dir / "PATIENT.DAT", patient);
    WriteBytes(dir / "SERVFEE.DIA", std::string("\0\xD0\x07", 3));
    // Times in the past, so that any write would show.
    for (const auto& e : fs::directory_iterator(dir.path))
        fs::last_write_time(e.path(), fs::last_write_time(e.path()) - std::chrono::hours(48));
    const auto before = Snapshot(dir.path);

    std::string out;
    EXPECT_EQ(Run({dir.path.string()}, out), CheckDamaged);
    EXPECT_NE(out.find("PATIENT.DAT: damaged: not closed properly, will be rebuilt"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("SERVFEE.DAT: sound (2 records, 2 keys)\n  note: a journal (SERVFEE.DIA)"),
              std::string::npos)
        << out;

    const auto after = Snapshot(dir.path);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, file] : before) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(after.count(name));
        EXPECT_EQ(after.at(name).first, file.first);
        EXPECT_EQ(after.at(name).second.tv_sec, file.second.tv_sec);
        EXPECT_EQ(after.at(name).second.tv_nsec, file.second.tv_nsec);
    }
}

// A name that is there but no file to read is a line of its own, never sound, and is not
// opened; a claim file is listed with its size and not checked; an index without its data
// file is a note. Nothing waits on a FIFO or reads a device.
TEST_F(CheckFilesTest, NamesThatAreNoFilesAreLinesOfTheirOwn) {
    MakeSoundDirectory();
    DropFileOverride();
    ASSERT_TRUE(MakeHostile(dir / "PATIENT.DAT", Hostile::LinkLoop));
    ASSERT_TRUE(MakeHostile(dir / "REFDOC.DAT", Hostile::Fifo));
    ASSERT_TRUE(MakeHostile(dir / "Dec26.DAT", Hostile::DanglingLink));
    ASSERT_TRUE(MakeHostile(dir / "KORA.DX", Hostile::DevZeroLink));
    ASSERT_TRUE(MakeHostile(dir / "KORA.LOG", Hostile::Fifo));
    ASSERT_TRUE(MakeHostile(dir / "Feb27.DAT", Hostile::HugeSparse));
    // A claim file of the billing program's own layout, which is none of the engine's.
    std::string claim(1234, '\0');
    for (size_t i = 0; i < claim.size(); ++i) claim[i] = char(i * 37);
    WriteBytes(dir / "JAN27.DAT", claim);
    WriteBytes(dir / "OLD.IX", "x");
    std::string out;
    EXPECT_EQ(Run({dir.path.string()}, out), CheckDamaged);
    EXPECT_EQ(out, "KORA.CFG: sound (2 service codes)\n"
                   "Dec26.DAT: cannot be read: a symbolic link to nothing\n"
                   "Feb27.DAT: claim file of 4294967295 bytes, not checked\n"
                   "JAN27.DAT: claim file of 1234 bytes, not checked\n"
                   "PATIENT.DAT: cannot be read: a loop of symbolic links\n"
                   "REFDOC.DAT: cannot be read: a FIFO, not a file\n"
                   "SERVFEE.DAT: sound (2 records, 2 keys)\n"
                   "OLD.IX: note: an index with no data file (OLD.DAT) beside it, which nothing"
                   " reads\n"
                   "KORA.DX: cannot be read: a device, not a file\n"
                   "KORA.LOG: cannot be read: a FIFO, not a file\n"
                   "7 files checked: 2 sound, 0 damaged, 5 cannot be read\n");
    EXPECT_EQ(Run({"--quiet", dir.path.string()}, out), CheckDamaged);
    EXPECT_EQ(out, "Dec26.DAT: cannot be read: a symbolic link to nothing\n"
                   "PATIENT.DAT: cannot be read: a loop of symbolic links\n"
                   "REFDOC.DAT: cannot be read: a FIFO, not a file\n"
                   "KORA.DX: cannot be read: a device, not a file\n"
                   "KORA.LOG: cannot be read: a FIFO, not a file\n");

    // Read permission refused, and a KORA.CFG that is a directory.
    for (const char* name : {"PATIENT.DAT", "REFDOC.DAT", "Dec26.DAT", "KORA.DX", "KORA.LOG",
                             "Feb27.DAT", "JAN27.DAT", "OLD.IX"})
        fs::remove(dir / name);
    ASSERT_TRUE(MakeHostile(dir / "KORA.LOG", Hostile::Unreadable));
    fs::remove(dir / "KORA.CFG");
    ASSERT_TRUE(MakeHostile(dir / "KORA.CFG", Hostile::Directory));
    EXPECT_EQ(Run({dir.path.string()}, out), CheckDamaged);
    EXPECT_EQ(out, "KORA.CFG: cannot be read: a directory\n"
                   "SERVFEE.DAT: sound (2 records, 2 keys)\n"
                   "KORA.LOG: cannot be read: permission denied\n"
                   "3 files checked: 1 sound, 0 damaged, 2 cannot be read\n");
    RestoreFileOverride();

    // One file, one file checked.
    fs::remove_all(dir / "KORA.CFG");
    fs::remove(dir / "KORA.LOG");
    fs::remove(dir / "SERVFEE.DAT");
    fs::remove(dir / "SERVFEE.IX");
    WriteBytes(dir / "KORA.CFG", ConfigBytes(SoundRecord(), {}));
    EXPECT_EQ(Run({dir.path.string()}, out), CheckSound);
    EXPECT_EQ(out, "KORA.CFG: sound (0 service codes)\n1 file checked: 1 sound, 0 damaged\n");
}

TEST(ClaimFileNames, AreAMonthsThreeLettersAndTwoDigits) {
    for (const char* name : {"Jan27.DAT", "jan27.dat", "DEC99.DAT", "Sep05.Dat", "may00.DAT"})
        EXPECT_TRUE(IsClaimFileName(name)) << name;
    for (const char* name : {"JANU7.DAT", "Jun2.DAT", "Xyz27.DAT", "Jan27.IX", "Jan270.DAT",
                             "Ja27.DAT", "Jan2a.DAT", "SERVFEE.DAT"})
        EXPECT_FALSE(IsClaimFileName(name)) << name;
}

// A KORA.CFG of many service codes is read in blocks of whole entries, each code checked;
// the problems past the first five are counted.
TEST_F(CheckFilesTest, ManyServiceCodesAreReadInBlocks) {
    std::string bytes = ConfigBytes(SoundRecord(), {});
    const int codes = 20000; // more than two blocks
    for (int i = 0; i < codes; ++i) {
        // Every thousandth entry empty and of kind 0: two problems each.
        const bool bad = i % 1000 == 999;
        ServiceCodeEntry e;
        e.Code.Set(bad ? "" : "K" + std::to_string(100 + i % 900));
        e.Kind = ServiceKind(bad ? 0 : 1 + i % 4);
        bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    WriteBytes(dir / "KORA.CFG", bytes);
    const FileVerdict v = CheckConfigFile(dir.path.string());
    EXPECT_EQ(v.holds, "20000 service codes");
    const std::string at = "service code at byte " + std::to_string(273 + 7 * 999) + ": ";
    ASSERT_EQ(v.problems.size(), 5u);
    EXPECT_EQ(v.problems[0], at + "empty");
    EXPECT_EQ(v.problems[1], at + "kind 0, not 1 to 4");
    EXPECT_EQ(v.moreProblems, 2 * 20 - 5);
}

TEST_F(CheckFilesTest, UsageErrorsAndUnreadableDirectoriesGiveStatusTwo) {
    std::string out;
    EXPECT_EQ(Run({"--frobnicate"}, out), CheckUsage);
    EXPECT_EQ(Run({".", "."}, out), CheckUsage);
    EXPECT_EQ(Run({(dir / "absent")}, out), CheckUsage);
    WriteBytes(dir / "KORA.CFG", "");
    EXPECT_EQ(Run({(dir / "KORA.CFG")}, out), CheckUsage);
    EXPECT_EQ(out, "");
}

} // namespace
