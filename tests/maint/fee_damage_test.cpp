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
    static std::vector<ServfeeRow> Rows(int n) {
        std::vector<ServfeeRow> rows;
        for (int i = 0; i < n; ++i)
            rows.push_back({"C" + std::to_string(100 + i) + "A", "Code " + std::to_string(i), "1"});
        return rows;
    }
    void SetUp() override {
        FeeUpdateTest::SetUp();
        std::vector<std::string> lines;
        for (int i = 0; i < 40; ++i)
            lines.push_back(ScheduleLine("C" + std::to_string(100 + i), {"2500"}));
        WriteBytes(diskette / "FEES.001", ScheduleFile(lines, CompleteScheduleSize));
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
    enum Damage { StoppedRebuild, BadPageSize, BadKeyCount, BadJournal, ShortDataFile };
    struct Case {
        const char* what;
        Damage damage;
        size_t records; // after the repair
    } cases[] = {
        {"a stop after the new data file was created, before its header", StoppedRebuild, 12},
        {"a page size of no key length in the index header", BadPageSize, 12},
        {"a key count above 100 in the data header", BadKeyCount, 12},
        {"a journal that cannot be replayed", BadJournal, 12},
        {"a data file of 20 bytes", ShortDataFile, 0},
    };
    for (const Case& c : cases) {
        for (const auto& e : fs::directory_iterator(dir.path))
            if (e.path().filename() != "KORA.CFG") fs::remove(e.path());
        MakeServfee(Rows(12));
        switch (c.damage) {
        case StoppedRebuild:
            fs::rename(Find("SERVFEE.DAT"), dir / "SERVFEE.SAV");
            WriteBytes(dir / "SERVFEE.DAT", "");
            break;
        case BadPageSize: Patch("SERVFEE.IX", 12, std::string("\x07\x00\x00\x00", 4)); break;
        case BadKeyCount: Patch("SERVFEE.DAT", 16, "\x70"); break;
        case BadJournal: WriteBytes(dir / "SERVFEE.DIA", std::string(50, '\x33')); break;
        case ShortDataFile: fs::resize_file(Find("SERVFEE.DAT"), 20); break;
        }
        ResetWindows();
        InitWindows(0, true);
        RunFees();
        EXPECT_EQ(Text(19, 10, 19), "Rebuilding: SERVFEE") << c.what;
        if (c.records == 0) {
            EXPECT_EQ(Text(19, 39, 33), "Finished.  Any key to continue...") << c.what;
            EXPECT_TRUE(ServfeeFees().empty()) << c.what;
        } else {
            ExpectAllRevised(c.records, c.what);
        }
    }
}

// A set-aside file is the data only where an interrupted rebuild left it: beside a sound
// database it is stale and never takes the database's place.
TEST_F(FeeDamageTest, AStaleSetAsideFileNeverReplacesASoundDatabase) {
    MakeServfee(Rows(3));
    const std::string small = Read("SERVFEE.DAT");
    fs::remove(Find("SERVFEE.IX"));
    fs::remove(Find("SERVFEE.DAT"));
    MakeServfee(Rows(12));
    for (const std::string& sav : {small, std::string(43, '\x5A')}) {
        WriteBytes(dir / "SERVFEE.SAV", sav);
        ResetWindows();
        InitWindows(0, true);
        RunFees();
        EXPECT_EQ(Text(19, 10, 19), std::string(19, ' ')); // no repair
        ExpectAllRevised(12, std::to_string(sav.size()) + "-byte set-aside file");
    }
}

// After a rebuild stopped half way, a restore brings a newer database: the next Fees
// revises the restored records, not those of the old set-aside file.
TEST_F(FeeDamageTest, ARestoreIsNotUndoneByTheSetAsideFileOfAnEarlierRebuild) {
    MakeServfee(Rows(17));
    WriteBytes(diskette / "Servfee.D!", PackBytes(Read("SERVFEE.DAT")));
    fs::remove(Find("SERVFEE.IX"));
    fs::remove(Find("SERVFEE.DAT"));
    MakeServfee(Rows(12));
    fs::rename(Find("SERVFEE.DAT"), dir / "SERVFEE.SAV");
    WriteBytes(dir / "SERVFEE.DAT", "");
    Run([] { RestoreDatabase('A', BackgroundColour, FrameColour, "Servfee"); }, "");
    EXPECT_FALSE(Exists("SERVFEE.SAV"));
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
// name is taken by a directory) is named as such; nothing is revised or rebuilt.
TEST_F(FeeDamageTest, ADatabaseThatCannotBeOpenedIsNamed) {
    fs::create_directory(dir / "SERVFEE.DAT");
    RunFees();
    EXPECT_EQ(WindowText(7, 4, 23), "Opening SERVFEE failed:");
    EXPECT_EQ(Text(19, 39, 37), "Not finished.  Any key to continue...");
    EXPECT_TRUE(fs::is_directory(dir / "SERVFEE.DAT"));
    EXPECT_FALSE(Exists("SERVFEE.SAV"));
}

} // namespace
