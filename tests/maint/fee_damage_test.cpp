// Damaged and left-over states of SERVFEE as the fee update meets them: each is mended by
// the repair before the revision, with its progress shown, or refused with a message that
// says what failed and where the records are; none ends with a silent "Finished.".
#include "maint/restore.h"
#include "platform/dos_error.h"
#include "tests/maint/fee_fixture.h"

#include <fstream>

namespace {

namespace fs = std::filesystem;

class FeeDamageTest : public FeeUpdateTest {
  protected:
    // Fee code i: a letter and three digits (A000, A001, ... B000 ...).
    static std::string CodeOf(int i) {
        std::string digits = std::to_string(1000 + i % 1000).substr(1);
        return std::string(1, char('A' + i / 1000)) + digits;
    }
    static std::vector<ServfeeRow> Rows(int n) {
        std::vector<ServfeeRow> rows;
        for (int i = 0; i < n; ++i)
            rows.push_back({CodeOf(i) + "A", "Code " + std::to_string(i), "1"});
        return rows;
    }
    // The schedule gives every code of Rows(3200) the fee 2500.
    void SetUp() override {
        FeeUpdateTest::SetUp();
        std::vector<std::string> lines;
        for (int i = 0; i < 3200; ++i) lines.push_back(ScheduleLine(CodeOf(i), {"2500"}));
        WriteBytes(diskette / "FEES.001", ScheduleFile(lines, CompleteScheduleSize));
    }
    void RemoveAllButTheSettings() {
        for (const auto& e : fs::directory_iterator(dir.path))
            if (e.path().filename() != "KORA.CFG") fs::remove_all(e.path());
        ResetWindows();
        InitWindows(0, true);
    }
    // The bytes of the data file of a clean SERVFEE of the rows; the directory is left
    // without SERVFEE.
    std::string ServfeeBytes(const std::vector<ServfeeRow>& rows) {
        MakeServfee(rows);
        std::string bytes = Read("SERVFEE.DAT");
        fs::remove(Find("SERVFEE.DAT"));
        fs::remove(Find("SERVFEE.IX"));
        return bytes;
    }
    void RunFees() { RunUntilKeysRunOut(UpdateFees, Enter); }
    void Patch(const std::string& name, size_t at, const std::string& bytes) {
        std::fstream f(Find(name), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(at));
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // Every record carries the schedule's fee: the revision reached them all.
    void ExpectAllRevised(size_t records, const std::string& what) {
        EXPECT_EQ(Text(19, 39, 33), "Finished.  Any key to continue...") << what;
        std::map<std::string, std::string> fees = ServfeeFees();
        EXPECT_EQ(fees.size(), records) << what;
        for (const auto& [code, fee] : fees) EXPECT_EQ(fee, "2500") << what << " " << code;
        EXPECT_FALSE(Exists("SERVFEE.SAV")) << what;
    }
};

// States that a rebuild mends: the next Fees shows the repair and revises every record.
TEST_F(FeeDamageTest, DamageThatARebuildMendsIsMendedByTheNextFees) {
    enum Damage { StoppedRebuild, BadPageSize, BadKeyCount, BadJournal };
    struct Case {
        const char* what;
        Damage damage;
    } cases[] = {
        {"a stop after the new data file was created, before its header", StoppedRebuild},
        {"a page size of no key length in the index header", BadPageSize},
        {"a key count above 100 in the data header", BadKeyCount},
        {"a journal that cannot be replayed", BadJournal},
    };
    for (const Case& c : cases) {
        RemoveAllButTheSettings();
        MakeServfee(Rows(12));
        switch (c.damage) {
        case StoppedRebuild:
            fs::rename(Find("SERVFEE.DAT"), dir / "SERVFEE.SAV");
            WriteBytes(dir / "SERVFEE.DAT", "");
            break;
        case BadPageSize: Patch("SERVFEE.IX", 12, std::string("\x07\x00\x00\x00", 4)); break;
        case BadKeyCount: Patch("SERVFEE.DAT", 16, "\x70"); break;
        case BadJournal: WriteBytes(dir / "SERVFEE.DIA", std::string(50, '\x33')); break;
        }
        RunFees();
        EXPECT_EQ(Text(19, 10, 19), "Rebuilding: SERVFEE") << c.what;
        ExpectAllRevised(12, c.what);
    }
}

// A set-aside file beside SERVFEE.DAT is looked at before anything is revised, and it is
// never erased while it may hold records that SERVFEE.DAT lacks: it is the source when
// SERVFEE.DAT is a copy of it cut short, it goes only when SERVFEE.DAT holds every one of
// its records, and otherwise it is kept as SERVFEE.S01, which the screen names.
TEST_F(FeeDamageTest, ASetAsideFileThatMayHoldTheOnlyCopyIsNeverErased) {
    const std::string noteRow =
        "SERVFEE.SAV is now SERVFEE.S01: it may hold records SERVFEE.DAT lacks.";
    std::vector<ServfeeRow> newer = Rows(14);
    newer[3].description = "Code 3, revised";
    struct Case {
        const char* what;
        std::string sav;             // SERVFEE.SAV
        std::vector<ServfeeRow> dat; // SERVFEE.DAT, clean
        bool flagged;                // SERVFEE.DAT marked in update
        size_t records;              // after Fees
        bool kept;                   // SERVFEE.SAV kept as SERVFEE.S01
    } cases[] = {
        {"the billing program's rebuild stopped in its copy phase", ServfeeBytes(Rows(300)),
         Rows(40), false, 300, false},
        {"a newer set-aside file beside a data file once clean, now in update", ServfeeBytes(newer),
         Rows(12), true, 12, true},
        {"a set-aside file of records all in the data file", ServfeeBytes(Rows(3)), Rows(12), false,
         12, false},
        {"a set-aside file shorter than its header slot", std::string(43, '\x5A'), Rows(12), false,
         12, true},
    };
    for (const Case& c : cases) {
        RemoveAllButTheSettings();
        MakeServfee(c.dat);
        if (c.flagged) Patch("SERVFEE.DAT", 20, "\x01");
        WriteBytes(dir / "SERVFEE.SAV", c.sav);
        RunFees();
        EXPECT_EQ(Text(19, 10, 19), "Rebuilding: SERVFEE") << c.what;
        ExpectAllRevised(c.records, c.what);
        EXPECT_EQ(Exists("SERVFEE.S01"), c.kept) << c.what;
        if (c.kept) {
            EXPECT_EQ(Read("SERVFEE.S01"), c.sav) << c.what;
        }
        EXPECT_EQ(Text(6, 7, noteRow.size()), c.kept ? noteRow : std::string(noteRow.size(), ' '))
            << c.what;
    }
}

// A kept file takes the first free name: one kept before is not overwritten.
TEST_F(FeeDamageTest, AKeptFileTakesTheFirstFreeName) {
    MakeServfee(Rows(12));
    WriteBytes(dir / "SERVFEE.S01", "kept before");
    WriteBytes(dir / "SERVFEE.SAV", std::string(43, '\x5A'));
    RunFees();
    ExpectAllRevised(12, "a second kept file");
    EXPECT_EQ(Read("SERVFEE.S01"), "kept before");
    EXPECT_EQ(Read("SERVFEE.S02"), std::string(43, '\x5A'));
    EXPECT_EQ(Text(6, 7, 31), "SERVFEE.SAV is now SERVFEE.S02:");
}

// A SERVFEE.DAT too short to hold its header has no record that anything could recover:
// it stays as it is, the screen says so and what to do, and nothing claims success. With
// a set-aside file as short beside it, that one is kept and named too.
TEST_F(FeeDamageTest, ADataFileShorterThanItsHeaderIsNamedAndLeftAsItIs) {
    for (bool withSetAside : {false, true}) {
        SCOPED_TRACE(withSetAside);
        RemoveAllButTheSettings();
        MakeServfee(Rows(12));
        fs::resize_file(Find("SERVFEE.DAT"), 20);
        const std::string dat = Read("SERVFEE.DAT");
        if (withSetAside) WriteBytes(dir / "SERVFEE.SAV", std::string(43, '\x5A'));
        RunFees();
        EXPECT_EQ(Text(20, 7, 70),
                  "SERVFEE.DAT is damaged (error 10070): its records cannot be recovered.");
        EXPECT_EQ(Text(21, 7, 51), "Restore Service and Fees from the Back-Up diskette.");
        EXPECT_EQ(Text(19, 39, 37), "Not finished.  Any key to continue...");
        EXPECT_EQ(Read("SERVFEE.DAT"), dat);
        EXPECT_FALSE(Exists("SERVFEE.SAV"));
        EXPECT_EQ(Exists("SERVFEE.S01"), withSetAside);
        EXPECT_EQ(Text(6, 7, 31),
                  withSetAside ? "SERVFEE.SAV is now SERVFEE.S01:" : std::string(31, ' '));
    }
}

// A SERVFEE.DAT marked clean but cut short (3,000 whole records and 30 bytes of the
// 3,200 its header names, the index kept) fails the revision's walk: the same run closes
// it asking for a rebuild, rebuilds it, revises what was recovered and names the damage.
// The next Fees finds a sound database.
TEST_F(FeeDamageTest, AClosedDataFileCutShortIsRebuiltAndTheLossNamed) {
    MakeServfee(Rows(3200));
    fs::resize_file(Find("SERVFEE.DAT"), 72 * 3001 + 30);
    RunFees();
    EXPECT_EQ(Text(7, 7, 59), "SERVFEE.DAT was damaged (error 10070) and has been rebuilt:");
    EXPECT_EQ(Text(8, 7, 51), "its header named 3200 records; 3000 were recovered.");
    EXPECT_EQ(ScreenRowText(20).find("disk space"), std::string::npos);
    EXPECT_EQ(ScreenRowText(21).find("disk space"), std::string::npos);
    ExpectAllRevised(3000, "cut short");
    EXPECT_EQ(FeeUpdate.Revised, 3000);

    ResetWindows();
    InitWindows(0, true);
    RunFees();
    EXPECT_EQ(Text(7, 7, 59), std::string(59, ' '));
    ExpectAllRevised(3000, "the next Fees");
}

// After a rebuild stopped half way, a restore brings a newer database: the next Fees
// revises the restored records, and the old set-aside file is kept under another name,
// never taken for the data and never erased.
TEST_F(FeeDamageTest, ARestoreIsNotUndoneByTheSetAsideFileOfAnEarlierRebuild) {
    MakeServfee(Rows(17));
    WriteBytes(diskette / "Servfee.D!", PackBytes(Read("SERVFEE.DAT")));
    fs::remove(Find("SERVFEE.IX"));
    fs::remove(Find("SERVFEE.DAT"));
    MakeServfee(Rows(12));
    fs::rename(Find("SERVFEE.DAT"), dir / "SERVFEE.SAV");
    const std::string sav = Read("SERVFEE.SAV");
    WriteBytes(dir / "SERVFEE.DAT", "");
    Run([] { RestoreDatabase('A', BackgroundColour, FrameColour, "Servfee"); }, "x");
    EXPECT_FALSE(Exists("SERVFEE.SAV"));
    EXPECT_EQ(Read("SERVFEE.S01"), sav);
    ResetWindows();
    InitWindows(0, true);
    RunFees();
    ExpectAllRevised(17, "restored over a stopped rebuild");
}

// A repair that runs out of disk space says so, keeps the records in the set-aside file,
// and does not claim to have finished; the next Fees with space mends it.
TEST_F(FeeDamageTest, ARepairThatFailsIsReportedWithWhereTheRecordsAre) {
    bool seen = false;
    for (uint32_t n = 1; !seen && n < 400; ++n) {
        for (const auto& e : fs::directory_iterator(dir.path))
            if (e.path().filename() != "KORA.CFG") fs::remove(e.path());
        MakeServfee(Rows(12));
        fs::remove(Find("SERVFEE.IX"));
        ResetWindows();
        InitWindows(0, true);
        ResetFeeUpdate();
        FeeEntry* entry = NewFeeEntry();
        ReadScheduleLine(ScheduleLine("C100", {"2500"}), *entry);
        AppendFeeEntry(FeeUpdate.Schedule, entry);
        OpenWindow(0, 0, 9, 45, FrameColour, FrameColour, 4, 6);
        SetFileFault(n, DosDiskFull);
        ReviseFees();
        ClearFileFault();
        if (FeeUpdate.FailedStep != FeeStep::Repair || !Exists("SERVFEE.SAV")) continue;
        seen = true;
        EXPECT_EQ(WindowText(7, 4, 15), "Repairing faile");
        EXPECT_EQ(Text(20, 7, 36), "The records are kept in SERVFEE.SAV.");
        EXPECT_EQ(Text(21, 7, 55), "Free disk space or mend the fault, then run Fees again.");
        ResetWindows();
        InitWindows(0, true);
        ResetFeeUpdate();
        RunFees();
        ExpectAllRevised(12, "the next Fees after " + std::to_string(n));
    }
    EXPECT_TRUE(seen);
}

// The dialogue's last line does not claim a finished update after a failed step.
TEST_F(FeeDamageTest, AFailedStepEndsWithNotFinished) {
    MakeServfee(Rows(12));
    fs::remove(Find("SERVFEE.IX"));
    fs::create_directory(dir / "SERVFEE.SAV"); // in the way, and no file to delete
    RunFees();
    EXPECT_EQ(WindowText(7, 4, 30), "Repairing failed: error 10140.");
    EXPECT_EQ(Text(19, 39, 37), "Not finished.  Any key to continue...");
    EXPECT_TRUE(Exists("SERVFEE.DAT"));
}

// A rebuild that cannot create the new database (an index file that cannot be written)
// puts the data file back under its own name: the billing program never finds SERVFEE
// missing, and the user is told where the records are.
TEST_F(FeeDamageTest, ARepairThatCannotCreateTheDatabaseLeavesTheDataFileInPlace) {
    MakeServfee(Rows(12));
    fs::remove(Find("SERVFEE.IX"));
    Patch("SERVFEE.DAT", 20, "\x01");
    const std::string dat = Read("SERVFEE.DAT");
    fs::create_directory(dir / "SERVFEE.IX"); // no file can be made under that name
    RunFees();
    EXPECT_EQ(WindowText(7, 4, 16), "Repairing failed");
    EXPECT_EQ(Text(20, 7, 36), "The records are kept in SERVFEE.DAT.");
    EXPECT_EQ(Text(19, 39, 37), "Not finished.  Any key to continue...");
    EXPECT_EQ(Read("SERVFEE.DAT"), dat);
    EXPECT_FALSE(Exists("SERVFEE.SAV"));
}

// A SERVFEE that cannot be opened for another reason than damage (here its data file's
// name is taken by a directory, which the host refuses as access denied) is named as
// such, with the permission to give; nothing is revised or rebuilt.
TEST_F(FeeDamageTest, ADatabaseThatCannotBeOpenedIsNamed) {
    fs::create_directory(dir / "SERVFEE.DAT");
    RunFees();
    EXPECT_EQ(WindowText(7, 4, 23), "Opening SERVFEE failed:");
    EXPECT_EQ(Text(19, 39, 37), "Not finished.  Any key to continue...");
    EXPECT_EQ(Text(21, 7, 65), "Permission denied: give this user write permission for SERVFEE.*.");
    EXPECT_TRUE(fs::is_directory(dir / "SERVFEE.DAT"));
    EXPECT_FALSE(Exists("SERVFEE.SAV"));
}

} // namespace
