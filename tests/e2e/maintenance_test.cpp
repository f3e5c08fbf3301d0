// The fee update and the restore end to end: the real koratool in tmux, from the
// Maintenance menu, on SERVFEE files written byte by byte; afterwards the files on disk
// are checked, the database by the engine's own consistency check (kora_demo check).
#include "tests/e2e/tmux_driver.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Row {
    std::string code, description, fee;
};

void PutLE32(std::string& bytes, size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) bytes[at + size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
}
void PutString(std::string& bytes, size_t at, const std::string& s) {
    bytes[at] = char(s.size());
    bytes.replace(at + 1, s.size(), s);
}

// SERVFEE.DAT as the engine writes it: slot 0 holds the header (free chain empty, the
// highest record, the record length 72, two keys, the in-update flag), then one 72-byte
// slot per record: the in-use word 0, the code, the description, the fee, 32 bytes of
// the billing program's.
std::string ServfeeDat(const std::vector<Row>& rows, bool inUpdate) {
    std::string dat(72 * (rows.size() + 1), '\0');
    PutLE32(dat, 0, -1);
    PutLE32(dat, 4, 0);
    PutLE32(dat, 8, int32_t(rows.size()));
    PutLE32(dat, 12, 72);
    PutLE32(dat, 16, 2);
    dat[20] = inUpdate ? 1 : 0;
    for (size_t i = 0; i < rows.size(); i++) {
        size_t at = 72 * (i + 1);
        PutString(dat, at + 4, rows[i].code);
        PutString(dat, at + 10, rows[i].description);
        PutString(dat, at + 31, rows[i].fee);
        for (size_t b = 0; b < 32; b++) dat[at + 40 + b] = char(0xB0 + b);
    }
    return dat;
}
// The fee field of record n (from 1) of a data file.
std::string FeeOf(const std::string& dat, size_t n) {
    size_t at = 72 * n + 31;
    return dat.substr(at + 1, size_t(uint8_t(dat[at])));
}

std::string ScheduleLine(const std::string& code, std::vector<std::string> slots) {
    std::string line = code + " e2e schedul";
    slots.resize(5);
    for (const std::string& s : slots) line += std::string(9 - s.size(), '0') + s + "  ";
    return line + "\r\n";
}
// Lines filled up to exactly size bytes with a last line of a code no record has.
std::string Schedule(const std::vector<std::string>& lines, size_t size) {
    std::string text;
    for (const std::string& l : lines) text += l;
    return text + "ZZZZ" + std::string(size - text.size() - 4, ' ');
}

// The back-up format in its simplest form: literal packets of up to 127 bytes.
std::string Packed(const std::string& data) {
    std::string out;
    for (size_t i = 0; i < data.size(); i += 127) {
        std::string part = data.substr(i, 127);
        out += char(part.size()) + part;
    }
    return out;
}

const std::vector<Row> Rows = {
    {"K001A", "Consultation", "100"},        {"K001B", "Repeat consultation", "200"},
    {"K002A", "Counselling", "300"},         {"K003C", "Assessment", "400"},
    {"K009A", "Not in the schedule", "999"},
};

struct MaintenanceRun : ::testing::Test {
    TempDir product{false};
    TempDir driveA{false};
    TmuxSession tmux;

    void SetUp() override {
        std::string cfg(272, '\0');
        cfg[0] = 1; // configured: no first-run set-up
        cfg[1] = 1; // DriveAndGrid "A"
        cfg[2] = 'A';
        cfg[66] = 1; // the fixed colours
        WriteBytes(product / "KORA.CFG", cfg);
    }
    void TearDown() override { StopTmux(tmux); }

    // Runs koratool in the product directory; its exit status goes to a file, which is
    // written once the program has ended, whenever the terminal notices that.
    void StartInMaintenance(const std::string& driveDir = "", const std::string& fault = "") {
        std::string a = driveDir.empty() ? driveA.path.string() : driveDir;
        std::string env = fault.empty() ? "" : "KORA_TEST_FAULT=" + fault + " ";
        StartTmux(tmux, product.path.string(),
                  "sh -c '" + env + "KORA_DRIVE_A=" + a + " " + BuildDir() +
                      "/tool/koratool; echo $? > exit.status'");
        ASSERT_TRUE(WaitForText(tmux, "Hardware   Practice   Maintenance   Quit"))
            << ScreenDump(tmux);
        SendKeys(tmux, "m", true);
        WaitForMaintenanceBar();
    }
    void WaitForMaintenanceBar() {
        ASSERT_TRUE(WaitForText(tmux, "Restore   Codes   Diagnoses   Fees   Journal   Quit"))
            << ScreenDump(tmux);
    }
    void QuitFromMaintenance() {
        SendKeys(tmux, "q", true);
        ASSERT_TRUE(WaitForText(tmux, "Hardware   Practice   Maintenance   Quit"));
        SendKeys(tmux, "q", true);
        for (int i = 0; i < 600 && !Exists("exit.status"); i++) usleep(50000);
        usleep(50000); // the line is written whole by then
        EXPECT_EQ(ReadBytes(product / "exit.status"), "0\n") << ScreenDump(tmux);
    }
    // Fees from the Maintenance bar to its "Finished." line.
    void RunFees() {
        SendKeys(tmux, "f", true);
        ASSERT_TRUE(WaitForText(tmux, "The Services and Fees database will")) << ScreenDump(tmux);
        SendKeys(tmux, "Enter");
        ASSERT_TRUE(WaitForText(tmux, "Finished.  Any key to continue...", 30000))
            << ScreenDump(tmux);
    }
    // Fees with a first diskette under a whole schedule's size, up to the prompt for the
    // next one.
    void ReachTheNextDiskettePrompt() {
        SendKeys(tmux, "f", true);
        ASSERT_TRUE(WaitForText(tmux, "The Services and Fees database will")) << ScreenDump(tmux);
        SendKeys(tmux, "Enter");
        ASSERT_TRUE(WaitForText(tmux, "Put the next diskette in Drive A.", 15000))
            << ScreenDump(tmux);
    }
    std::string Row(int row) { return CaptureScreen(tmux)[size_t(row - 1)]; }
    bool Exists(const std::string& name) { return std::filesystem::exists(product / name); }

    // The engine's consistency check of the SERVFEE the program left.
    void ExpectServfeeConsistent() {
        std::string command = BuildDir() + "/demo/kora_demo check " + product.path.string();
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[256] = {};
        std::string out;
        while (fgets(buf, sizeof buf, p)) out += buf;
        EXPECT_EQ(pclose(p), 0) << out;
        EXPECT_NE(out.find("consistent"), std::string::npos) << out;
        EXPECT_EQ(out.find("not consistent"), std::string::npos) << out;
    }
};

const std::vector<std::string> ScheduleLines = {
    ScheduleLine("K001", {"1500", "2500", "3500"}),
    ScheduleLine("K002", {"700"}),
    ScheduleLine("K003", {"100", "", "900"}),
};

TEST_F(MaintenanceRun, FeesRepairAnUncleanServfeeReviseItAndRebuildIt) {
    WriteBytes(product / "SERVFEE.DAT", ServfeeDat(Rows, true)); // in update, no index
    WriteBytes(driveA / "FEES.001", Schedule(ScheduleLines, 360000));
    StartInMaintenance();
    RunFees();
    EXPECT_NE(Row(19).find("Rebuilding: SERVFEE"), std::string::npos) << ScreenDump(tmux);
    EXPECT_NE(Row(20).find("Working on key:  2   records read:    5   written:    5"),
              std::string::npos)
        << ScreenDump(tmux);
    EXPECT_TRUE(WaitForText(tmux, "Total Revised: 4")) << ScreenDump(tmux);
    EXPECT_TRUE(WaitForText(tmux, "Codes: 4")) << ScreenDump(tmux);
    SendKeys(tmux, "x", true);
    WaitForMaintenanceBar();
    QuitFromMaintenance();

    std::string dat = ReadBytes(product / "SERVFEE.DAT");
    ASSERT_EQ(dat.size(), 72u * 6);
    EXPECT_EQ(dat[20], 0); // closed cleanly
    EXPECT_EQ(FeeOf(dat, 1), "1500");
    EXPECT_EQ(FeeOf(dat, 2), "2500");
    EXPECT_EQ(FeeOf(dat, 3), "700");
    EXPECT_EQ(FeeOf(dat, 4), "900");
    EXPECT_EQ(FeeOf(dat, 5), "999");
    EXPECT_EQ(dat[72 * 5 + 40], char(0xB0)); // the billing program's bytes kept
    EXPECT_TRUE(Exists("SERVFEE.IX"));
    EXPECT_FALSE(Exists("TEMPFEE.001"));
    ExpectServfeeConsistent();
}

TEST_F(MaintenanceRun, ARestoredServfeeLosesItsIndexAndTheNextFeesRepairsIt) {
    const std::string backedUp = ServfeeDat(Rows, false);
    WriteBytes(product / "SERVFEE.DAT", ServfeeDat({{"K001A", "Other", "1"}}, false));
    WriteBytes(product / "SERVFEE.IX", "the index of the other data");
    WriteBytes(driveA / "Servfee.D!", Packed(backedUp));
    WriteBytes(driveA / "FEES.001", Schedule(ScheduleLines, 360000));
    StartInMaintenance();
    SendKeys(tmux, "r", true);
    ASSERT_TRUE(WaitForText(tmux, "RESTORE will copy selected database files")) << ScreenDump(tmux);
    SendKeys(tmux, "Down");
    SendKeys(tmux, "Enter");
    for (int i = 0; i < 100 && Exists("SERVFEE.IX"); i++) usleep(50000);
    EXPECT_FALSE(Exists("SERVFEE.IX"));
    for (int i = 0; i < 4; i++) SendKeys(tmux, "Down");
    SendKeys(tmux, "Enter"); // Quit
    WaitForMaintenanceBar();
    EXPECT_EQ(ReadBytes(product / "SERVFEE.DAT"), backedUp);

    RunFees();
    EXPECT_NE(Row(19).find("Rebuilding: SERVFEE"), std::string::npos) << ScreenDump(tmux);
    EXPECT_TRUE(WaitForText(tmux, "Total Revised: 4")) << ScreenDump(tmux);
    SendKeys(tmux, "x", true);
    WaitForMaintenanceBar();
    QuitFromMaintenance();
    EXPECT_EQ(FeeOf(ReadBytes(product / "SERVFEE.DAT"), 3), "700");
    ExpectServfeeConsistent();
}

// The real program ended in the middle of Fees, by SIGTERM through its handlers or by a
// stop as kill -9 leaves it, at file calls spread over the repair, the revision and the
// rebuild: the next start and Fees leave the SERVFEE that one whole run leaves.
TEST_F(MaintenanceRun, FeesEndedAnywhereAreFinishedByTheNextRun) {
    std::vector<::Row> rows;
    for (int i = 0; i < 300; i++)
        rows.push_back({"K" + std::to_string(100 + i % 100) + "ABC"[i / 100],
                        "Service " + std::to_string(i), std::to_string(i)});
    const std::string unclean = ServfeeDat(rows, true);
    WriteBytes(driveA / "FEES.001", Schedule(ScheduleLines, 360000));
    auto reset = [&] {
        for (const char* f : {"SERVFEE.DAT", "SERVFEE.IX", "SERVFEE.SAV", "exit.status"})
            std::filesystem::remove(product / f);
        WriteBytes(product / "SERVFEE.DAT", unclean);
    };
    auto finishFees = [&] {
        StartInMaintenance();
        RunFees();
        SendKeys(tmux, "x", true);
        WaitForMaintenanceBar();
        QuitFromMaintenance();
        StopTmux(tmux);
    };
    reset();
    finishFees();
    const std::string whole = ReadBytes(product / "SERVFEE.DAT");
    ASSERT_EQ(whole.size(), 72u * 301);

    for (const char* how : {"term", "stop"}) {
        for (int n : {40, 70, 100, 140, 190}) {
            SCOPED_TRACE(std::string(how) + " at call " + std::to_string(n));
            reset();
            StartInMaintenance("", std::string(how) + ":" + std::to_string(n));
            SendKeys(tmux, "f", true);
            if (WaitForText(tmux, "The Services and Fees database will")) SendKeys(tmux, "Enter");
            for (int i = 0; i < 600 && !Exists("exit.status"); i++) usleep(50000);
            usleep(50000); // the line is written whole by then
            const std::string expected = std::string(how) == "term" ? "143\n" : "86\n";
            EXPECT_EQ(ReadBytes(product / "exit.status"), expected) << ScreenDump(tmux);
            StopTmux(tmux);
            std::filesystem::remove(product / "exit.status");
            finishFees();
            EXPECT_EQ(ReadBytes(product / "SERVFEE.DAT"), whole);
            ExpectServfeeConsistent();
            for (const auto& e : std::filesystem::directory_iterator(product.path))
                EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
            if (HasFailure()) return;
        }
    }
}

TEST_F(MaintenanceRun, AScheduleOnTwoDiskettes) {
    WriteBytes(product / "SERVFEE.DAT", ServfeeDat(Rows, true));
    // The first diskette holds K001 and K002, one byte short of a complete schedule.
    WriteBytes(driveA / "FEES.001", Schedule({ScheduleLines[0], ScheduleLines[1]}, 359999));
    StartInMaintenance();
    ReachTheNextDiskettePrompt();
    EXPECT_TRUE(WaitForText(tmux, "Press Enter when ready."));
    // The second diskette goes in.
    std::filesystem::remove(driveA / "FEES.001");
    WriteBytes(driveA / "FEES.002", ScheduleLines[2]);
    SendKeys(tmux, "Enter");
    ASSERT_TRUE(WaitForText(tmux, "Finished.  Any key to continue...", 30000)) << ScreenDump(tmux);
    EXPECT_TRUE(WaitForText(tmux, "Codes: 3")) << ScreenDump(tmux);       // the first file
    EXPECT_TRUE(WaitForText(tmux, "Total codes: 4")) << ScreenDump(tmux); // both
    EXPECT_TRUE(WaitForText(tmux, "Total Revised: 4")) << ScreenDump(tmux);
    SendKeys(tmux, "x", true);
    WaitForMaintenanceBar();
    QuitFromMaintenance();
    std::string dat = ReadBytes(product / "SERVFEE.DAT");
    EXPECT_EQ(FeeOf(dat, 1), "1500");
    EXPECT_EQ(FeeOf(dat, 4), "900"); // from the second diskette
    EXPECT_FALSE(Exists("TEMPFEE.001"));
    EXPECT_FALSE(Exists("TEMPFEE.002"));
    ExpectServfeeConsistent();
}

// Ctrl-C at a prompt of Fees ends the program as an interrupt: status 130, SERVFEE as it
// was, and the next Fees runs to its end.
TEST_F(MaintenanceRun, CtrlCAtAFeesPromptEndsTheProgram) {
    const std::string dat = ServfeeDat(Rows, true);
    WriteBytes(product / "SERVFEE.DAT", dat);
    WriteBytes(driveA / "FEES.001", Schedule({ScheduleLines[0], ScheduleLines[1]}, 359999));
    StartInMaintenance();
    ReachTheNextDiskettePrompt();
    SendKeys(tmux, "C-c");
    for (int i = 0; i < 600 && !Exists("exit.status"); i++) usleep(50000);
    usleep(50000);
    EXPECT_EQ(ReadBytes(product / "exit.status"), "130\n") << ScreenDump(tmux);
    EXPECT_EQ(ReadBytes(product / "SERVFEE.DAT"), dat);
    StopTmux(tmux);

    std::filesystem::remove(product / "exit.status");
    WriteBytes(driveA / "FEES.001", Schedule(ScheduleLines, 360000));
    StartInMaintenance();
    RunFees();
    SendKeys(tmux, "x", true);
    WaitForMaintenanceBar();
    QuitFromMaintenance();
    EXPECT_EQ(FeeOf(ReadBytes(product / "SERVFEE.DAT"), 1), "1500");
    ExpectServfeeConsistent();
}

// A run-time error on a terminal without an alternate screen leaves no piece of the last
// frame: its message starts at the top left of a clean screen. Here the restore of SERVFEE
// cannot delete the old index (a directory holds its name), which stops the program
// naming the file.
TEST_F(MaintenanceRun, ARuntimeErrorLeavesACleanScreenWithItsMessage) {
    WriteBytes(driveA / "SERVFEE.D!", Packed(ServfeeDat(Rows, false)));
    std::filesystem::create_directory(product / "SERVFEE.IX");
    StartTmux(tmux, product.path.string(),
              "sh -c 'TERM=linux KORA_DRIVE_A=" + driveA.path.string() + " " + BuildDir() +
                  "/tool/koratool; echo status=$?; read wait'");
    ASSERT_TRUE(WaitForText(tmux, "Hardware   Practice   Maintenance   Quit")) << ScreenDump(tmux);
    SendKeys(tmux, "m", true);
    WaitForMaintenanceBar();
    SendKeys(tmux, "r", true);
    ASSERT_TRUE(WaitForText(tmux, "RESTORE will copy selected database files")) << ScreenDump(tmux);
    SendKeys(tmux, "Down");
    SendKeys(tmux, "Enter"); // Service and Fees, from the diskette in the drive
    ASSERT_TRUE(WaitForText(tmux, "status=5")) << ScreenDump(tmux);
    const std::vector<std::string> screen = CaptureScreen(tmux);
    EXPECT_EQ(
        screen[0].rfind("SERVFEE.IX in the current directory cannot be changed: permission", 0), 0u)
        << ScreenDump(tmux);
    std::string rest;
    for (size_t row = 1; row < screen.size(); ++row) rest += screen[row] + "\n";
    EXPECT_NE(rest.find("Runtime error 5\nstatus=5\n"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("Maintenance"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("\xe2\x94"), std::string::npos) << "no frame is left\n" << rest;
    SendKeys(tmux, "Enter");
}

TEST_F(MaintenanceRun, ADriveThatIsNotReadyGivesTheMessagesAndTheProgramGoesOn) {
    StartInMaintenance((driveA / "no-diskette"));
    SendKeys(tmux, "f", true);
    ASSERT_TRUE(WaitForText(tmux, "The Services and Fees database will")) << ScreenDump(tmux);
    SendKeys(tmux, "Enter");
    ASSERT_TRUE(WaitForText(tmux, "Error: unable to read Drive A.")) << ScreenDump(tmux);
    EXPECT_TRUE(WaitForText(tmux, "ESC to abort, any other key to continue."));
    SendKeys(tmux, "x", true);
    ASSERT_TRUE(WaitForText(tmux, "Error: unable to read Drive A.")) << ScreenDump(tmux);
    SendKeys(tmux, "Escape");
    WaitForMaintenanceBar();

    SendKeys(tmux, "r", true);
    ASSERT_TRUE(WaitForText(tmux, "RESTORE will copy selected database files")) << ScreenDump(tmux);
    SendKeys(tmux, "Enter"); // Patient Database
    ASSERT_TRUE(WaitForText(tmux, "Put the Backup diskette in drive A")) << ScreenDump(tmux);
    EXPECT_TRUE(WaitForText(tmux, "Enter to continue, ESC to terminate."));
    SendKeys(tmux, "Escape");
    ASSERT_TRUE(WaitForText(tmux, "RESTORE will copy selected database files")) << ScreenDump(tmux);
    SendKeys(tmux, "Up");
    SendKeys(tmux, "Enter"); // Quit
    WaitForMaintenanceBar();
    QuitFromMaintenance();
    EXPECT_FALSE(Exists("PATIENT.DAT"));
    EXPECT_FALSE(Exists("SERVFEE.DAT"));
}

} // namespace
