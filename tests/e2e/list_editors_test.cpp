// The diagnoses and journal editors end to end: the real koratool in tmux, from the
// Maintenance menu, with KORA.DX, KORA.LOG and their previous versions checked on disk
// after each save, un-save and escape; and a damaged journal shown safely.
#include "tests/e2e/tmux_driver.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {

std::string DosText(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return bytes + "\x1a";
}
std::string Diagnosis(const std::string& label, const std::string& code) {
    std::string line = label;
    line.resize(40, ' ');
    return line + code;
}

constexpr time_t OldTime = 1700000000; // an even second, as DOS stamps keep it

void SetMtime(const std::string& file, time_t t) {
    utimbuf times{t, t};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
}
time_t Mtime(const std::string& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? st.st_mtime : 0;
}

struct ListEditorsRun : ::testing::Test {
    TempDir product{false};
    TmuxSession tmux;

    void SetUp() override {
        std::string cfg(272, '\0');
        cfg[0] = 1;  // configured: no first-run set-up
        cfg[66] = 1; // the fixed colours
        WriteBytes(product / "KORA.CFG", cfg);
    }
    void TearDown() override { StopTmux(tmux); }

    void StartInMaintenance() {
        StartTmux(tmux, product.path.string(), BuildDir() + "/tool/koratool");
        ASSERT_TRUE(WaitForText(tmux, "Hardware   Practice   Maintenance   Quit"))
            << ScreenDump(tmux);
        SendKeys(tmux, "m", true);
        WaitForMaintenanceBar();
    }
    void WaitForMaintenanceBar() {
        ASSERT_TRUE(WaitForText(tmux, "Restore   Codes   Diagnoses   Fees   Journal   Quit"))
            << ScreenDump(tmux);
    }
    void Expect(const std::string& text) {
        ASSERT_TRUE(WaitForText(tmux, text)) << "waiting for " << text << "\n" << ScreenDump(tmux);
    }
    void QuitProgram() {
        SendKeys(tmux, "q", true);
        ASSERT_TRUE(WaitForText(tmux, "Hardware   Practice   Maintenance   Quit"))
            << ScreenDump(tmux);
        SendKeys(tmux, "q", true);
        EXPECT_EQ(WaitForExit(tmux), 0);
    }
    std::string File(const std::string& name) { return ReadBytes(product / name); }
};

TEST_F(ListEditorsRun, DiagnosesSaveUnsaveAndEscape) {
    const std::vector<std::string> lines = {
        Diagnosis("Asthma", "493"), Diagnosis("Bronchitis", "466"), Diagnosis("Gout", "274"),
        Diagnosis("Migraine", "346"), Diagnosis("Zoster", "053")};
    const std::string old = DosText(lines);
    WriteBytes(product / "KORA.DX", old);
    SetMtime(product / "KORA.DX", OldTime);
    StartInMaintenance();
    SendKeys(tmux, "d", true);
    Expect("[ Add, Edit or Delete Diagnoses ]");
    Expect("[ Record 1 of 5 ]");
    Expect("F4: Add a new Diagnostic Code");

    SendKeys(tmux, "Down");
    SendKeys(tmux, "DC"); // Del
    Expect(" Deleted ");
    SendKeys(tmux, "F2");
    Expect("[ Record 1 of 4 ]"); // saved and read again
    EXPECT_EQ(File("KORA.DX"), DosText({lines[0], lines[2], lines[3], lines[4]}));
    EXPECT_EQ(File("KORA.DK"), old);
    EXPECT_EQ(Mtime(product / "KORA.DK"), OldTime);

    SendKeys(tmux, "M-F2");
    Expect("[ Record 1 of 5 ]");
    EXPECT_EQ(File("KORA.DX"), old);
    EXPECT_EQ(Mtime(product / "KORA.DX"), OldTime);

    // Marks, a deletion, an undelete with Alt-U, an added entry: Esc keeps none of it.
    SendKeys(tmux, "Space");
    SendKeys(tmux, "Space");
    SendKeys(tmux, "DC");
    Expect("+Deleted");
    SendKeys(tmux, "M-u");
    Expect("+Bronchitis");
    SendKeys(tmux, "F4");
    Expect("Diagnostic label:");
    SendKeys(tmux, "Cough", true);
    SendKeys(tmux, "Enter");
    SendKeys(tmux, "786", true);
    SendKeys(tmux, "Enter");
    Expect("[ Record 3 of 6 ]");
    Expect(" Cough ");
    SendKeys(tmux, "Escape");
    WaitForMaintenanceBar();
    EXPECT_EQ(File("KORA.DX"), old);
    EXPECT_EQ(File("KORA.DK"), old);
    QuitProgram();
}

// Esc in the F4 dialogue adds nothing; a code typed longer than its field is saved as the
// field shows it.
TEST_F(ListEditorsRun, TheAddDialogueCancelsWithEscAndSavesWhatItShows) {
    const std::vector<std::string> lines = {Diagnosis("Asthma", "493"), Diagnosis("Gout", "274")};
    WriteBytes(product / "KORA.DX", DosText(lines));
    StartInMaintenance();
    SendKeys(tmux, "d", true);
    Expect("[ Record 1 of 2 ]");

    SendKeys(tmux, "F4");
    Expect("Diagnostic label:");
    SendKeys(tmux, "Flu", true);
    Expect("Flu");
    SendKeys(tmux, "Escape");
    // The dialogue goes; a dialogue that ignored Esc would stay.
    bool closed = false;
    for (int i = 0; i < 200 && !closed; i++) {
        closed = true;
        for (const std::string& row : CaptureScreen(tmux))
            if (row.find("Diagnostic label:") != std::string::npos) closed = false;
        if (!closed) usleep(25000);
    }
    ASSERT_TRUE(closed) << ScreenDump(tmux);
    EXPECT_FALSE(WaitForText(tmux, "Flu", 100)) << ScreenDump(tmux);
    SendKeys(tmux, "F2");
    Expect("[ Record 1 of 2 ]");
    SendKeys(tmux, "Escape");
    WaitForMaintenanceBar();
    EXPECT_EQ(File("KORA.DX"), DosText(lines));
    EXPECT_EQ(File("KORA.DK"), DosText(lines)) << "saved with F2";
    SendKeys(tmux, "d", true);
    Expect("[ Record 1 of 2 ]");

    SendKeys(tmux, "F4");
    Expect("Diagnostic label:");
    SendKeys(tmux, "Cough", true);
    SendKeys(tmux, "Enter");
    SendKeys(tmux, "78612", true);
    Expect("Diagnostic code: 786 ");
    EXPECT_FALSE(WaitForText(tmux, "7861", 300)) << ScreenDump(tmux);
    SendKeys(tmux, "Enter");
    Expect("[ Record 1 of 3 ]");
    SendKeys(tmux, "F2");
    Expect("[ Record 1 of 3 ]");
    SendKeys(tmux, "Escape");
    WaitForMaintenanceBar();
    EXPECT_EQ(File("KORA.DX"), DosText({lines[0], Diagnosis("Cough", "786"), lines[1]}));
    QuitProgram();
}

TEST_F(ListEditorsRun, JournalSaveUnsaveAndEscape) {
    const std::string old = "b 94-03-01 claim entered   \r\na 94-03-02 claim changed\r\n"
                            "c 94-03-03 patient added\r\n\x1a";
    WriteBytes(product / "KORA.LOG", old);
    SetMtime(product / "KORA.LOG", OldTime);
    StartInMaintenance();
    SendKeys(tmux, "j", true);
    Expect("[ Journal Editor ]");
    Expect("[ Record 1 of 3 ]");
    // File order: b before a.
    std::vector<std::string> screen = CaptureScreen(tmux);
    EXPECT_NE(screen[5].find(" b 94-03-01 claim entered"), std::string::npos) << ScreenDump(tmux);
    EXPECT_NE(screen[6].find(" a 94-03-02 claim changed"), std::string::npos) << ScreenDump(tmux);

    SendKeys(tmux, "Space");
    Expect("[ Marked: 1 ]");
    SendKeys(tmux, "Down");
    Expect("[ Record 3 of 3 ]");
    EXPECT_TRUE(WaitForText(tmux, "[ Marked: 1 ]")) << ScreenDump(tmux); // stays in view
    SendKeys(tmux, "Up");
    SendKeys(tmux, "Up");
    SendKeys(tmux, "Space"); // the mark goes again, and Del takes the current line
    Expect("[ Record 2 of 3 ]");
    SendKeys(tmux, "DC");
    Expect(" Deleted ");
    SendKeys(tmux, "F2");
    Expect("[ Record 1 of 2 ]");
    EXPECT_EQ(File("KORA.LOG"), DosText({"b 94-03-01 claim entered", "c 94-03-03 patient added"}));
    EXPECT_EQ(File("KORA.BAK"), old);
    EXPECT_EQ(Mtime(product / "KORA.BAK"), OldTime);

    SendKeys(tmux, "M-F2");
    Expect("[ Record 1 of 3 ]");
    EXPECT_EQ(File("KORA.LOG"), old);

    SendKeys(tmux, "DC");
    Expect(" Deleted ");
    SendKeys(tmux, "Escape");
    WaitForMaintenanceBar();
    EXPECT_EQ(File("KORA.LOG"), old);
    EXPECT_EQ(File("KORA.BAK"), old);
    QuitProgram();
}

// F2 and Alt-F2 read the journal again with nothing marked: the count of the marks made
// before does not stay beside the list.
TEST_F(ListEditorsRun, TheJournalsMarkCountGoesWhenTheListIsReadAgain) {
    const std::string old = "a first\r\nb second\r\nc third\r\n\x1a";
    WriteBytes(product / "KORA.LOG", old);
    StartInMaintenance();
    SendKeys(tmux, "j", true);
    Expect("[ Record 1 of 3 ]");
    for (const char* leave : {"F2", "M-F2"}) {
        SCOPED_TRACE(leave);
        SendKeys(tmux, "Space");
        SendKeys(tmux, "Space");
        Expect("[ Marked: 2 ]");
        SendKeys(tmux, leave);
        Expect("[ Record 1 of 3 ]");
        std::string row24 = CaptureScreen(tmux)[23];
        EXPECT_EQ(row24.find("Marked"), std::string::npos) << ScreenDump(tmux);
    }
    SendKeys(tmux, "Escape");
    WaitForMaintenanceBar();
    QuitProgram();
}

TEST_F(ListEditorsRun, ADamagedJournalIsShownWithoutControlSequences) {
    std::string log = "\x1b[2J\x1b]0;title\x07 cleared?\r\n";
    log += std::string(5000, 'x') + "\r\n";
    log += std::string("nul \0 and csi \x9b", 16) + "2J\r\n";
    log += "last line without CR LF\x1a"
           "hidden after the end\r\n";
    WriteBytes(product / "KORA.LOG", log);
    StartInMaintenance();
    SendKeys(tmux, "j", true);
    Expect("[ Record 1 of 4 ]");
    Expect("←[2J←]0;title• cleared?");
    Expect("last line without CR LF");
    std::string raw = CaptureScreenWithAttributes(tmux);
    EXPECT_EQ(raw.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(raw.find("\x1b]0;"), std::string::npos);
    EXPECT_EQ(raw.find("hidden after the end"), std::string::npos);
    // The long line is cut to the widest window, inside its frame.
    std::vector<std::string> screen = CaptureScreen(tmux);
    EXPECT_NE(screen[6].find(std::string(77, 'x') + "│"), std::string::npos) << ScreenDump(tmux);
    SendKeys(tmux, "Escape");
    WaitForMaintenanceBar();
    EXPECT_EQ(File("KORA.LOG"), log);
    QuitProgram();
}

} // namespace
