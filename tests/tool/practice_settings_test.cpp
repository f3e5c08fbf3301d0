// The Practice settings: the Defaults form and what it stores, the Locations form with its
// packing of filled lines, the preview and the Office, Both and One Hosp variants, the
// payment type and district questions, and the Practice menu around them.
#include "practice/practice_form.h"
#include "tests/tool/settings_fixture.h"
#include "tool/koratool.h"
#include "tool/settings_screens.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <string>

namespace {

const std::string CtrlY = "\x19";
constexpr char OCircumflex = '\x93'; // code page 437

ConfigRecord WithDefaults(const std::string& codeAndPeriod, const std::string& count,
                          const std::string& diagnosis) {
    ConfigRecord r = ConfiguredRecord();
    r.ServiceCodeAndPeriod.Set(codeAndPeriod);
    r.ServiceCount.Set(count);
    r.DiagnosisCode.Set(diagnosis);
    return r;
}

ConfigRecord WithLocations(std::initializer_list<std::pair<const char*, const char*>> lines,
                           int count = -1) {
    ConfigRecord r = ConfiguredRecord();
    int i = 0;
    for (auto [name, number] : lines) {
        r.Hospitals[i].Name.Set(name);
        r.Hospitals[i].OhipNumber.Set(number);
        i++;
    }
    r.LocationCount = uint8_t(count < 0 ? i : count);
    return r;
}

using DefaultsTest = SettingsScreenTest;

TEST_F(DefaultsTest, TheFormShowsTheStoredDefaultsWithTheCodesSuffix) {
    StartWith(WithDefaults("A007M", "1", "401"));
    RunUntilKeysRunOut(DefaultsScreen, "");
    // The window: rows 5-21, columns 17-64, the title centred on its top frame.
    EXPECT_EQ(Text(5, 17, 1), "\xD5");
    EXPECT_EQ(Text(5, 35, 12), "[ Defaults ]");
    EXPECT_EQ(Text(7, 32, 18), "Enter the defaults");
    for (int row : {8, 16, 19}) EXPECT_EQ(Text(row, 18, 46), " " + std::string(44, '\xC4') + " ");
    EXPECT_EQ(Text(17, 22, 39), "Are you billing on a Calendar month, or");
    EXPECT_EQ(Text(18, 22, 38), "Mid-month to Mid-month basis? (C or M)");
    EXPECT_EQ(Text(10, 26, 19), "Service Code: A007A");
    EXPECT_EQ(Text(12, 20, 21), "Number of Services: 1");
    EXPECT_EQ(Text(14, 29, 14), "Diagnosis: 401");
    EXPECT_EQ(Text(20, 24, 17), "Billing Period: M");
    EXPECT_EQ(ScreenAttr(10, 26), PromptColour);
    EXPECT_EQ(ScreenAttr(10, 40), HotLetterColour);
    EXPECT_EQ(ScreenAttr(20, 40), HotLetterColour);
    EXPECT_EQ(CursorRow(), 10);
    EXPECT_EQ(CursorCol(), 40);
}

TEST_F(DefaultsTest, WhatTheFieldsHoldIsStoredWhateverEndsTheForm) {
    struct Case {
        const char* what;
        ConfigRecord start;
        std::string keys;
        std::string codeAndPeriod, count, diagnosis;
    } cases[] = {
        {"Enter through every field keeps the values", WithDefaults("A007M", "1", "401"),
         Enter + Enter + Enter + Enter, "A007M", "1", "401"},
        {"typed before the suffix of an empty code", WithDefaults("", "", ""),
         "A007" + Enter + "1" + "401" + "c", "A007C", "1", "401"},
        {"Esc keeps what was typed so far", WithDefaults("A007M", "1", "401"), Enter + "2" + Esc,
         "A007M", "2", "401"},
        {"F2 ends the form too", WithDefaults("A007M", "1", "401"), Enter + "7" + F2, "A007M", "7",
         "401"},
        {"a short code is padded so the period stays at character 5", WithDefaults("", "", ""),
         CtrlY + "K12" + Enter + Enter + Enter + "m", "K12 M", "", ""},
        {"a padded code comes back unchanged", WithDefaults("K12 M", "3", "250"),
         Enter + Enter + Enter + Enter, "K12 M", "3", "250"},
        {"no period stays without one", WithDefaults("A007", "", ""), Esc, "A007", "", ""},
        {"letters are upper-cased", WithDefaults("", "", ""),
         CtrlY + "a888" + Enter + Enter + Enter + Esc, "A888", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWith(c.start);
        Run(DefaultsScreen, c.keys);
        const ConfigRecord saved = FileRecord();
        EXPECT_EQ(saved.ServiceCodeAndPeriod.Str(), c.codeAndPeriod);
        EXPECT_EQ(saved.ServiceCount.Str(), c.count);
        EXPECT_EQ(saved.DiagnosisCode.Str(), c.diagnosis);
        EXPECT_EQ(RecordBytes(saved), RecordBytes(Config));
        EXPECT_EQ(Row(10), std::string(80, ' ')); // the window is closed
        ResetConfigFile();
    }
}

TEST_F(DefaultsTest, TheFieldsRefuseCharactersOutsideTheirSets) {
    StartWith(WithDefaults("", "", ""));
    // A blank in the code, a letter in the count and diagnosis, a period other than C/M.
    Run(DefaultsScreen, CtrlY + " A1" + Enter + "x5" + "q123" + "x" + "M");
    const ConfigRecord saved = FileRecord();
    EXPECT_EQ(saved.ServiceCodeAndPeriod.Str(), "A1  M");
    EXPECT_EQ(saved.ServiceCount.Str(), "5");
    EXPECT_EQ(saved.DiagnosisCode.Str(), "123");
    EXPECT_EQ(RecordedBeeps().size(), 4u);
}

class LocationsTest : public SettingsScreenTest {
  protected:
    static std::string Name(const ConfigRecord& r, int i) { return r.Hospitals[i - 1].Name.Str(); }
    static std::string Number(const ConfigRecord& r, int i) {
        return r.Hospitals[i - 1].OhipNumber.Str();
    }
};

const std::string Hospital = Down + Enter, Both = Down + Down + Enter, OneHosp = Up + Enter;

TEST_F(LocationsTest, FilledLinesArePackedInScreenOrderAndPreviewed) {
    StartWith(ConfiguredRecord());
    // Line 1, line 2 with a number but no name, line 3; F2 saves.
    const std::string form =
        Hospital + "Toronto General" + "1234" + Tab + "9999" + "Mount Sinai" + Tab + "5678" + F2;
    RunUntilKeysRunOut(LocationsScreen, form);
    EXPECT_EQ(Text(7, 9, 59), " This is how the Locations menu will appear in the program ");
    EXPECT_EQ(Text(9, 9, 10), " Toronto  ");
    EXPECT_EQ(Text(10, 9, 10), " Mount    ");
    EXPECT_EQ(Text(11, 8, 1), "\xD4");        // the list ends after two items
    EXPECT_EQ(Row(14), std::string(80, ' ')); // the form was cleared first

    ResetWindows();
    InitWindows(0, true);
    ResetConfigFile();
    StartWith(ConfiguredRecord());
    Run(LocationsScreen, form + Enter);
    const ConfigRecord saved = FileRecord();
    EXPECT_EQ(saved.LocationCount, 2);
    EXPECT_EQ(Name(saved, 1), "Toronto General");
    EXPECT_EQ(Number(saved, 1), "1234");
    EXPECT_EQ(Name(saved, 2), "Mount Sinai");
    EXPECT_EQ(Number(saved, 2), "5678");
    EXPECT_EQ(Name(saved, 3), "");
    for (int row = 1; row <= 25; row++) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
}

TEST_F(LocationsTest, TheFormShowsTheLinesInUseAndItsKeys) {
    StartWith(WithLocations({{"Civic", "1111"}, {"General", "2222"}, {"Old", "3333"}}, 2));
    RunUntilKeysRunOut(LocationsScreen, Hospital);
    EXPECT_EQ(Text(6, 23, 30), " Where will you see patients? ");
    EXPECT_EQ(Text(8, 4, 41), "HOSPITAL 1: Civic            OHIP #: 1111");
    EXPECT_EQ(Text(10, 4, 41), "HOSPITAL 2: General          OHIP #: 2222");
    EXPECT_EQ(Text(12, 4, 41), "HOSPITAL 3:                  OHIP #:     "); // beyond the count
    EXPECT_EQ(Text(18, 4, 41), "HOSPITAL 6:                  OHIP #:     ");
    EXPECT_EQ(Text(20, 28, 21), "ESC: Escape; F2: Save");
    EXPECT_EQ(ScreenAttr(8, 16), HotLetterColour);
    EXPECT_EQ(ScreenAttr(8, 41), HotLetterColour);
    EXPECT_EQ(ScreenAttr(8, 4), PromptColour);
    EXPECT_EQ(GetCursorShape(), NormalCursor);
    EXPECT_EQ(CursorRow(), 8);
    EXPECT_EQ(CursorCol(), 16);
}

TEST_F(LocationsTest, BothPutsTheOfficeFirstWithoutANumber) {
    StartWith(WithLocations({{"Civic", "1111"}}));
    RunUntilKeysRunOut(LocationsScreen, Both);
    EXPECT_EQ(Text(8, 16, 25), "OFFICE" + std::string(11, ' ') + "OHIP #: ");
    EXPECT_EQ(Text(8, 41, 4), "    ");
    EXPECT_EQ(CursorRow(), 10); // editing starts on line 2
    EXPECT_EQ(CursorCol(), 16);

    ResetWindows();
    InitWindows(0, true);
    ResetConfigFile();
    StartWith(WithLocations({{"Civic", "1111"}}));
    RunUntilKeysRunOut(LocationsScreen, Both + "Riverside" + Tab + "4321" + F2);
    EXPECT_EQ(Text(9, 9, 9), " OFFICE  ");
    EXPECT_EQ(Text(10, 9, 12), " Riverside  ");
    const ConfigRecord& r = Config;
    EXPECT_EQ(r.LocationCount, 2);
    EXPECT_EQ(Name(r, 1), "OFFICE");
    EXPECT_EQ(Number(r, 1), "");
    EXPECT_EQ(Name(r, 2), "Riverside");
    EXPECT_EQ(Number(r, 2), "4321");
}

TEST_F(LocationsTest, OneHospStoresEveryFilledLineButCountsOne) {
    StartWith(ConfiguredRecord());
    Run(LocationsScreen,
        OneHosp + "North" + Tab + "1111" + "South" + Tab + "2222" + "East" + Tab + "3333" + F2);
    const ConfigRecord saved = FileRecord();
    EXPECT_EQ(saved.LocationCount, 1);
    EXPECT_EQ(Name(saved, 1), "North");
    EXPECT_EQ(Name(saved, 2), "South");
    EXPECT_EQ(Name(saved, 3), "East");
    EXPECT_EQ(Number(saved, 3), "3333");
}

TEST_F(LocationsTest, OfficeDropsTheCountAndKeepsTheEntries) {
    StartWith(WithLocations({{"Civic", "1111"}, {"General", "2222"}}));
    Run(LocationsScreen, Enter);
    ConfigRecord saved = FileRecord();
    EXPECT_EQ(saved.LocationCount, 0);
    EXPECT_EQ(Name(saved, 2), "General");
    EXPECT_EQ(Number(saved, 2), "2222");
    // Lines are loaded only up to the count, so Hospital now shows none.
    RunUntilKeysRunOut(LocationsScreen, Hospital);
    EXPECT_EQ(Text(8, 16, 15), std::string(15, ' '));
    EXPECT_EQ(Text(10, 16, 15), std::string(15, ' '));
}

TEST_F(LocationsTest, EscLeavesTheRecordAsItWasButWritesIt) {
    const ConfigRecord start = WithLocations({{"Civic", "1111"}, {"General", "2222"}});
    StartWith(start);
    Config.PaymentType.Set("2"); // changed in memory, not yet saved
    Run(LocationsScreen, Hospital + "Changed" + Tab + "9" + Esc);
    const ConfigRecord saved = FileRecord();
    EXPECT_EQ(saved.PaymentType.Str(), "2");
    ConfigRecord want = start;
    want.PaymentType.Set("2");
    EXPECT_EQ(RecordBytes(saved), RecordBytes(want));
    for (int row = 1; row <= 25; row++) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
}

TEST_F(LocationsTest, AnOhipNumberIsLeftForwardsOnlyWithFourCharacters) {
    StartWith(ConfiguredRecord());
    // Line 6 from the first field backwards; Enter on "12" keeps the cursor there, so the
    // 3 goes into the same field; F2 saves anyway.
    Run(LocationsScreen,
        Hospital + Up + Up + "Six" + Tab + "12" + Enter + Down + End + "3" + F2 + Enter);
    const ConfigRecord saved = FileRecord();
    EXPECT_EQ(saved.LocationCount, 1);
    EXPECT_EQ(Name(saved, 1), "Six");
    EXPECT_EQ(Number(saved, 1), "123");
}

TEST_F(LocationsTest, ThePreviewNamesEachPlaceByItsFirstWord) {
    StartWith(WithLocations({{"St Joseph Healt", "1234"}, {"Grace", "5555"}}));
    RunUntilKeysRunOut(LocationsScreen, Hospital + F2);
    EXPECT_EQ(Text(9, 9, 8), " St" + std::string(5, ' '));
    EXPECT_EQ(Text(10, 9, 8), " Grace  ");
}

TEST_F(LocationsTest, AccentedNamesAreStoredInCodePage437) {
    StartWith(ConfiguredRecord());
    const std::string name = std::string("H") + OCircumflex + "pital Montfor"; // 15 characters
    RunUntilKeysRunOut(LocationsScreen, Hospital + name + "0123" + F2);
    EXPECT_EQ(Text(9, 9, 10), std::string(" H") + OCircumflex + "pital  ");
    EXPECT_EQ(Name(Config, 1), name);
    ResetWindows();
    InitWindows(0, true);
    // Shown again as stored.
    SaveConfig();
    RunUntilKeysRunOut(LocationsScreen, Hospital);
    EXPECT_EQ(Text(8, 16, 15), name);
    EXPECT_EQ(FileBytes().substr(76, 16), std::string(1, '\x0F') + name);
}

using QuestionsTest = SettingsScreenTest;

TEST_F(QuestionsTest, PaymentTypeStoresTheDigitOfTheChoice) {
    struct Case {
        uint8_t initial;
        std::string keys, want;
    } cases[] = {{1, Enter, "1"},      {2, Enter, "2"},        {1, Down + Enter, "2"},
                 {1, Up + Enter, "2"}, {2, Down + Enter, "1"}, {1, Esc + "x" + Enter, "1"}};
    for (const Case& c : cases) {
        StartWith(ConfiguredRecord());
        Run([&] { AskPaymentType(c.initial); }, c.keys);
        EXPECT_EQ(Config.PaymentType.Str(), c.want);
        EXPECT_EQ(FileRecord().PaymentType.Str(), ""); // the caller saves
        EXPECT_EQ(Text(7, 23, 32), " Are you Opted-In or Opted-Out? ");
        ResetConfigFile();
    }
}

TEST_F(QuestionsTest, DistrictStoresTheLetterOfTheOffice) {
    struct Case {
        uint8_t initial;
        std::string keys, want;
    } cases[] = {{1, Enter, "G"},      {2, Enter, "J"},        {3, Enter, "P"},
                 {4, Enter, "E"},      {5, Enter, "F"},        {6, Enter, "D"},
                 {7, Enter, "R"},      {8, Enter, "U"},        {9, Enter, "N"},
                 {1, Up + Enter, "N"}, {9, Down + Enter, "G"}, {6, Up + Up + Enter, "E"}};
    for (const Case& c : cases) {
        StartWith(ConfiguredRecord());
        Run([&] { AskDistrict(c.initial); }, c.keys);
        EXPECT_EQ(Config.DistrictLetter.Str(), c.want);
        EXPECT_EQ(Text(7, 23, 38), " Which OHIP district area are you in? ");
        ResetConfigFile();
    }
}

// The Practice menu around the questions, in the main window.
class PracticeMenuTest : public SettingsScreenTest {
  protected:
    void StartMenu(const ConfigRecord& r) {
        StartWith(r);
        OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
    }
    static uint32_t FileStamp(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        return DosStampFromHostTime(st.st_mtime);
    }
};

TEST_F(PracticeMenuTest, TheQuestionsOpenOnTheStoredSetting) {
    struct Case {
        const char* what;
        const char* payment;
        const char* district;
        std::string keys; // in the Practice bar
        const char* wantPayment;
        const char* wantDistrict;
    } cases[] = {
        {"opted out opens on Opted-Out", "2", "G", "p" + Enter, "2", "G"},
        {"an unknown payment type opens on Opted-In", "7", "G", "p" + Enter, "1", "G"},
        {"Ottawa opens on Ottawa", "1", "D", "o" + Enter, "1", "D"},
        {"a letter not in the list opens on Hamilton", "1", "X", "o" + Enter, "1", "G"},
        {"no letter opens on Hamilton", "1", "", "o" + Down + Enter, "1", "J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigRecord r = ConfiguredRecord();
        r.PaymentType.Set(c.payment);
        r.DistrictLetter.Set(c.district);
        StartMenu(r);
        Run(RunMenuLoop, "p" + c.keys + "q" + "q");
        EXPECT_EQ(FileRecord().PaymentType.Str(), c.wantPayment);
        EXPECT_EQ(FileRecord().DistrictLetter.Str(), c.wantDistrict);
        ResetWindows();
        InitWindows(0, true);
        ResetConfigFile();
    }
}

TEST_F(PracticeMenuTest, AnActionNeverMovesTheFilesDateBackwards) {
    WriteBytes(dir / "KORA.CFG", RecordBytes(ConfiguredRecord()));
    // The file was last changed in 2031; the clock says 2024.
    DosClock stored;
    stored.year = 2031;
    stored.month = 3;
    stored.day = 4;
    stored.hour = 5;
    stored.minute = 6;
    stored.second = 8;
    timeval times[2] = {{time_t(HostTimeFromDosStamp(PackDosDateTime(stored))), 0},
                        {time_t(HostTimeFromDosStamp(PackDosDateTime(stored))), 0}};
    ASSERT_EQ(utimes((dir / "KORA.CFG").c_str(), times), 0);
    DosClock now;
    now.year = 2024;
    now.month = 1;
    now.day = 2;
    SetFixedClock(now);
    LoadConfig();
    OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
    Run(RunMenuLoop, "p" + std::string("p") + Down + Enter + "q" + "q");
    EXPECT_EQ(FileRecord().PaymentType.Str(), "2"); // the action changed the file ...
    EXPECT_EQ(FileStamp(dir / "KORA.CFG"), PackDosDateTime(stored)); // ... but not its date
}

} // namespace
