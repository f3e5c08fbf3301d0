// The Restore tool from its pick list: its texts, a database restored with its index
// deleted, a file missing from the diskette, the wait for a diskette that is not ready or
// full, and KORA.CFG restored and taken into use at once.
#include "maint/maintenance_tools.h"
#include "maint/restore.h"
#include "platform/presenter.h"
#include "tests/maint/restore_fixture.h"

#include <sys/mount.h>

namespace {

namespace fs = std::filesystem;

// The pick list: item n is reached from item 1 with n - 1 Downs.
std::string Choose(int item) {
    std::string keys;
    for (int i = 1; i < item; i++) keys += Down;
    return keys + Enter;
}
// From item `from` to Quit (6).
std::string QuitFrom(int from) {
    std::string keys;
    for (int i = from; i < 6; i++) keys += Down;
    return keys + Enter;
}

using RestoreMenuTest = MaintToolTest;

// A data file of the engine holding one record with text in it: the header slot (highest
// record number 1, record length 32), then the record.
std::string DataImage(const std::string& text) {
    const size_t length = 32;
    std::string image(length * 2, '\0');
    image[8] = 1;
    image[12] = char(length);
    image.replace(length + 4, text.size(), text);
    return image;
}

TEST_F(RestoreMenuTest, ShowsItsTextsAndListAndLeavesThroughQuit) {
    RunUntilKeysRunOut(RestoreMenu, "");
    // The main window's interior starts at row 5, column 4; the texts at its column 28.
    EXPECT_EQ(Text(4, 32, 19), " Restore Databases ");
    EXPECT_EQ(Text(7, 31, 41), "RESTORE will copy selected database files");
    EXPECT_EQ(Text(8, 31, 38), "and KORA.CFG from the Back-Up diskette");
    EXPECT_EQ(Text(9, 31, 24), "into the KORA directory.");
    EXPECT_EQ(Text(11, 31, 43), "Use the arrow keys to select the files, and");
    EXPECT_EQ(Text(12, 31, 39), "press Enter.  When finished select Quit");
    EXPECT_EQ(Text(13, 31, 16), "and press Enter.");
    const char* items[] = {" Patient Database ", " Service and Fees ", " Referring Doctor ",
                           " Ohip Claim Info  ", " Configuration ",    " Quit "};
    for (int i = 0; i < 6; i++) EXPECT_EQ(Text(7 + i, 6, strlen(items[i])), items[i]);
    EXPECT_EQ(ScreenAttr(7, 6), MenuChoiceColour);
    EXPECT_EQ(ScreenAttr(8, 6), 15);

    ResetWindows();
    InitWindows(0, true);
    OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
    Run(RestoreMenu, Up + Enter);                        // Up from the first item wraps to Quit
    EXPECT_EQ(Text(4, 32, 19), std::string(19, '\xC4')); // the title is gone
    EXPECT_EQ(Text(7, 31, 41), std::string(41, ' '));
    EXPECT_EQ(GetCursorShape(), NormalCursor);
}

TEST_F(RestoreMenuTest, EachDatabaseItemRestoresItsFileAndDeletesItsIndex) {
    struct Case {
        int item;
        const char* base;
    } cases[] = {{1, "PATIENT"}, {2, "SERVFEE"}, {3, "REFDOC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const std::string base = c.base;
        WriteBytes(diskette / (base + ".D!"), PackBytes(DataImage("restored " + base)));
        WriteBytes(dir / (base + ".DAT"), "old");
        WriteBytes(dir / (base + ".IX"), "old index");
        Run(RestoreMenu, Choose(c.item) + QuitFrom(c.item));
        EXPECT_EQ(ReadBytes(dir / (base + ".DAT")), DataImage("restored " + base));
        EXPECT_FALSE(Exists(base + ".IX"));
    }
    // The restored data files are the only change.
    EXPECT_EQ(Listing().size(), std::string("KORA.CFG PATIENT.DAT SERVFEE.DAT REFDOC.DAT ").size());
}

// A configuration file of n bytes: the record of the current settings, then as many of
// the n - 272 bytes as there are, all 'c'.
std::string ConfigImage(size_t n) {
    std::string bytes(reinterpret_cast<const char*>(&Config), sizeof Config);
    bytes.resize(n, 'c');
    return bytes;
}

// What is plainly not a whole file of its kind is not put in place: the old file stays,
// with its index, and the user is told. A data file is whole when it is at least as long
// as its header says ((highest + 1) x record length, worked out in 64 bits), KORA.CFG when
// it is the record alone or the record, the gap byte and whole 7-byte entries.
TEST_F(RestoreMenuTest, OnlyWholeFilesAreRestored) {
    std::string cut = DataImage("cut");
    cut.resize(cut.size() - 5);
    std::string noLength = DataImage("none");
    noLength[12] = 0;
    std::string huge = DataImage("huge");
    huge.replace(8, 4, "\xFF\xFF\xFF\x7F"); // highest record 0x7FFFFFFF
    struct Case {
        const char* what;
        int item;
        const char* packed; // on the diskette
        const char* target; // in the product directory
        std::string bytes;  // unpacked
    } cases[] = {
        {"an empty data file", 2, "SERVFEE.D!", "SERVFEE.DAT", ""},
        {"a data file cut short", 2, "SERVFEE.D!", "SERVFEE.DAT", cut},
        {"a record length of 0 with records named", 1, "PATIENT.D!", "PATIENT.DAT", noLength},
        {"a header naming 0x7FFFFFFF records", 3, "REFDOC.D!", "REFDOC.DAT", huge},
        {"an empty configuration", 5, "KORA.C!", "KORA.CFG", ""},
        {"a short configuration", 5, "KORA.C!", "KORA.CFG", std::string(100, 'c')},
        {"a configuration of 1,000 bytes", 5, "KORA.C!", "KORA.CFG", ConfigImage(1000)},
        {"a configuration of 1,287 of 1,288 bytes", 5, "KORA.C!", "KORA.CFG", ConfigImage(1287)},
        {"a configuration with its gap byte and no entry", 5, "KORA.C!", "KORA.CFG",
         ConfigImage(273)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string old = c.item == 5 ? ReadBytes(dir / "KORA.CFG") : "old";
        if (c.item != 5) {
            WriteBytes(dir / c.target, old);
            WriteBytes(dir / (std::string(c.target, strlen(c.target) - 3) + "IX"), "index");
        }
        WriteBytes(diskette / c.packed, PackBytes(c.bytes));
        RunUntilKeysRunOut(RestoreMenu, Choose(c.item));
        EXPECT_EQ(Text(12, 21, 35), "The Back-Up file could not be read.");
        EXPECT_EQ(Text(13, 21, 21), "Nothing was restored.");
        EXPECT_EQ(ReadBytes(dir / c.target), old);
        if (c.item != 5) {
            EXPECT_TRUE(Exists(std::string(c.target, strlen(c.target) - 3) + "IX"));
        }
        EXPECT_EQ(Listing().find(".~"), std::string::npos) << Listing();
        fs::remove(diskette / c.packed);
        ResetWindows();
        InitWindows(0, true);
        OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
    }
}

// Whole files of every length the rule allows are restored byte for byte: a data file
// longer than its header says (records added after its last clean close) and ending in a
// partial slot, one never closed cleanly (header of zeros), a configuration of the record
// alone and one with its entries.
TEST_F(RestoreMenuTest, WholeFilesLongerThanTheirHeaderAreRestored) {
    std::string longer = DataImage("one") + DataImage("two").substr(32) + "part";
    std::string neverClosed(40, 'n');
    neverClosed.replace(0, 21, std::string(20, '\0') + "\x01");
    struct Case {
        const char* what;
        int item;
        const char* packed;
        const char* target;
        std::string bytes;
    } cases[] = {
        {"a data file longer than its header says", 2, "SERVFEE.D!", "SERVFEE.DAT", longer},
        {"a data file never closed cleanly", 3, "REFDOC.D!", "REFDOC.DAT", neverClosed},
        {"the configuration record alone", 5, "KORA.C!", "KORA.CFG", ConfigImage(272)},
        {"the configuration with the built-in codes", 5, "KORA.C!", "KORA.CFG", ConfigImage(1288)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(diskette / c.packed, PackBytes(c.bytes));
        Run(RestoreMenu, Choose(c.item) + QuitFrom(c.item));
        EXPECT_EQ(ReadBytes(dir / c.target), c.bytes);
        fs::remove(diskette / c.packed);
    }
}

// A set-aside file beside a restored data file may hold records newer than the back-up:
// it is kept under another name, which the window names, and never deleted.
TEST_F(RestoreMenuTest, ASetAsideFileBesideARestoredDatabaseIsKeptAndNamed) {
    WriteBytes(diskette / "SERVFEE.D!", PackBytes(DataImage("restored")));
    WriteBytes(dir / "SERVFEE.DAT", DataImage("old"));
    WriteBytes(dir / "SERVFEE.SAV", DataImage("set aside"));
    WriteBytes(dir / "SERVFEE.S01", "kept before");
    RunUntilKeysRunOut(RestoreMenu, Choose(2));
    EXPECT_EQ(Text(12, 21, 31), "SERVFEE.SAV is now SERVFEE.S02:");
    EXPECT_EQ(Text(13, 21, 38), "it may hold records the Back-Up lacks.");
    EXPECT_EQ(Text(15, 21, 22), "Any key to continue...");
    EXPECT_EQ(ReadBytes(dir / "SERVFEE.DAT"), DataImage("restored"));
    EXPECT_EQ(ReadBytes(dir / "SERVFEE.S02"), DataImage("set aside"));
    EXPECT_EQ(ReadBytes(dir / "SERVFEE.S01"), "kept before");
    EXPECT_FALSE(Exists("SERVFEE.SAV"));

    // With every name taken the set-aside file cannot be kept, and nothing is restored.
    for (int i = 1; i <= 99; ++i)
        WriteBytes(dir / ("SERVFEE.S" + std::to_string(100 + i).substr(1)), "taken");
    WriteBytes(dir / "SERVFEE.SAV", DataImage("set aside"));
    WriteBytes(dir / "SERVFEE.DAT", DataImage("old"));
    ResetWindows();
    InitWindows(0, true);
    OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
    RunUntilKeysRunOut(RestoreMenu, Choose(2));
    EXPECT_EQ(Text(12, 21, 27), "SERVFEE.SAV cannot be kept:");
    EXPECT_EQ(Text(14, 21, 21), "Nothing was restored.");
    EXPECT_EQ(ReadBytes(dir / "SERVFEE.DAT"), DataImage("old"));
    EXPECT_EQ(ReadBytes(dir / "SERVFEE.SAV"), DataImage("set aside"));
    EXPECT_EQ(Listing().find(".~"), std::string::npos) << Listing();
}

TEST_F(RestoreMenuTest, AFileMissingFromTheDisketteChangesNothing) {
    WriteBytes(dir / "SERVFEE.DAT", "kept");
    WriteBytes(dir / "SERVFEE.IX", "kept index");
    Run(RestoreMenu, Choose(2) + Down + Down + Down + Enter + QuitFrom(5));
    EXPECT_EQ(ReadBytes(dir / "SERVFEE.DAT"), "kept");
    EXPECT_TRUE(Exists("SERVFEE.IX"));
    EXPECT_TRUE(RecordedBeeps().empty());
}

TEST_F(RestoreMenuTest, ADriveThatIsNotReadyAsksForTheDisketteUntilEsc) {
    RemoveDiskette();
    WriteBytes(diskette / "SERVFEE.D!", PackBytes("never read"));
    RunUntilKeysRunOut(RestoreMenu, Choose(2) + "x");
    // Row 2 and row 5 of the main window, column 22.
    EXPECT_EQ(Text(6, 25, 34), "Put the Backup diskette in drive A");
    EXPECT_EQ(Text(9, 25, 36), "Enter to continue, ESC to terminate.");

    ResetWindows();
    InitWindows(0, true);
    OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
    Run(RestoreMenu, Choose(2) + Enter + "x" + Esc + QuitFrom(2));
    EXPECT_FALSE(Exists("SERVFEE.DAT"));
}

// Esc at the diskette prompt, at once or after a retry, leaves the window as the menu
// showed it before the prompt: no piece of the prompt beside the list and its texts.
TEST_F(RestoreMenuTest, EscAtTheDiskettePromptLeavesTheMenuAsItWas) {
    RemoveDiskette();
    for (const std::string& answers : {Esc, "x" + Esc}) {
        SCOPED_TRACE(answers.size());
        ResetWindows();
        InitWindows(0, true);
        OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
        const std::string keys = Choose(2) + answers + QuitFrom(2);
        const size_t before = Choose(2).size(), after = before + answers.size() + 1;
        std::vector<std::string> menu, again;
        SetHeadlessKeyHook([&](size_t taken) {
            std::vector<std::string>& shot = taken == before ? menu : again;
            if (taken != before && taken != after) return;
            for (int row = 1; row <= 25; ++row) shot.push_back(ScreenRowText(row));
        });
        Run(RestoreMenu, keys);
        SetHeadlessKeyHook(nullptr);
        ASSERT_EQ(menu.size(), 25u);
        EXPECT_EQ(again, menu);
        EXPECT_EQ(menu[5].find("Put the Backup diskette"), std::string::npos);
    }
}

TEST_F(RestoreMenuTest, TheDisketteInsertedAtThePromptIsRestored) {
    RemoveDiskette();
    WriteBytes(diskette / "REFDOC.D!", PackBytes(DataImage("doctors")));
    RunUntilKeysRunOut(RestoreMenu, Choose(3));
    setenv("KORA_DRIVE_A", diskette.path.c_str(), 1); // the diskette goes in
    LoadDriveTable();
    ResetWindows();
    InitWindows(0, true);
    OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
    Run(RestoreMenu, Choose(3) + Enter + QuitFrom(3));
    EXPECT_EQ(ReadBytes(dir / "REFDOC.DAT"), DataImage("doctors"));
}

TEST_F(RestoreMenuTest, ADriveLetterBAsksDriveB) {
    Config.DriveAndGrid.Set("B"); // B: is not mapped: not ready
    Run(RestoreMenu, Choose(1) + Esc + QuitFrom(1));
    EXPECT_FALSE(Exists("PATIENT.DAT"));
    RunUntilKeysRunOut(RestoreMenu, Choose(1));
    EXPECT_EQ(Text(6, 25, 34), "Put the Backup diskette in drive B");
}

// A diskette without any free space is taken for no diskette at all. The full diskette is
// a real file system of one block, so this runs only where a tmpfs can be mounted.
TEST_F(RestoreMenuTest, AFullDisketteIsTreatedAsMissing) {
    TempDir full{false};
    if (mount("tmpfs", full.path.c_str(), "tmpfs", 0, "size=4k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{full.path.string()};
    WriteBytes(full / "SERVFEE.D!", PackBytes("on a full diskette"));
    {
        std::ofstream filler(full / "filler", std::ios::binary);
        std::string block(512, 'f');
        for (int i = 0; i < 64 && filler; i++) filler.write(block.data(), long(block.size()));
    }
    setenv("KORA_DRIVE_A", full.path.c_str(), 1);
    LoadDriveTable();
    RunUntilKeysRunOut(RestoreMenu, Choose(2) + Enter + "x");
    EXPECT_EQ(Text(6, 25, 34), "Put the Backup diskette in drive A");
    EXPECT_FALSE(Exists("SERVFEE.DAT"));
}

TEST_F(RestoreMenuTest, ARestoredConfigurationIsTakenIntoUseAtOnce) {
    ConfigRecord restored = Config;
    restored.PaymentType.Set("2");
    restored.DriveAndGrid.Set("A");
    restored.SpecialtyCode.Set("08");
    const std::string bytes(reinterpret_cast<const char*>(&restored), sizeof restored);
    const std::string entry("\0\x04K001\0\x01", 8); // the gap byte, then one entry
    WriteBytes(diskette / "KORA.C!", PackBytes(bytes + entry));
    WriteBytes(dir / "KORA.IX", "");
    Run(RestoreMenu, Choose(5) + QuitFrom(5));
    EXPECT_EQ(ReadBytes(dir / "KORA.CFG"), bytes + entry);
    EXPECT_FALSE(Exists("KORA.IX"));
    EXPECT_EQ(Config.PaymentType.Str(), "2");
    EXPECT_EQ(Config.SpecialtyCode.Str(), "08");
    // A later save writes the restored settings, through the restored file.
    Config.DistrictLetter.Set("G");
    SaveConfig();
    std::string now = ReadBytes(dir / "KORA.CFG");
    EXPECT_EQ(now.substr(202, 6), std::string("\x01") + "2\x02" + "08\x01");
    EXPECT_EQ(now.size(), 280u);
}

} // namespace
