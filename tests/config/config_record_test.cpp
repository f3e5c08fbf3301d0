// The configuration record and a service-code entry as the writers put them in KORA.CFG,
// byte for byte, and the packed fields of the record read and written through their
// accessors against record images.
#include "config/config_record.h"
#include "tests/config/config_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

// A length-prefixed text as the file holds it: the length byte, the characters, zeros up
// to the capacity.
std::string Text(std::string_view s, size_t capacity) {
    return char(s.size()) + std::string(s) + std::string(capacity - s.size(), '\0');
}

class ConfigRecordTest : public ConfigFileFixture {
  protected:
    // The file that SaveConfig leaves after Config := r.
    std::string WrittenImage(const ConfigRecord& r) {
        CreateConfig();
        Config = r;
        SaveConfig();
        return CfgBytes();
    }
};

TEST_F(ConfigRecordTest, WrittenRecordIsTheFileImage) {
    ConfigRecord r;
    r.Configured = 1;
    r.DriveAndGrid.Set("B071209061912");
    r.ColourScheme = StoredColourScheme;
    const uint8_t slots[8] = {0x07, 0x0F, 0x70, 0x1E, 0x4F, 0x17, 0x2A, 0xC0};
    for (int i = 0; i < 8; ++i) r.ColourSlots[i] = slots[i];
    r.LocationCount = 3;
    r.Hospitals[0].Name.Set("Toronto General");
    r.Hospitals[0].OhipNumber.Set("1234");
    r.Hospitals[1].Name.Set("H\x93pital");
    r.Hospitals[1].OhipNumber.Set("5678");
    r.Hospitals[5].Name.Set("Last");
    r.Hospitals[5].OhipNumber.Set("9999");
    r.PaymentType.Set("2");
    r.SpecialtyCode.Set("08");
    r.DistrictLetter.Set("G");
    r.FirstRunMark.Set("ABCDEFGHIJKLMNOP");
    r.ServiceCodeAndPeriod.Set("A007M");
    r.ServiceCount.Set("1");
    r.DiagnosisCode.Set("401");
    r.DiagnosisCode.Set("4"); // the characters after the length stay in the file

    // Each piece with the offset it starts at.
    const std::string expected = "\x01"s                                         // 0
                                 + Text("B071209061912", 64)                     // 1
                                 + "\x02"                                        // 66
                                 + "\x07\x0F\x70\x1E\x4F\x17\x2A\xC0"            // 67
                                 + "\x03"                                        // 75
                                 + Text("Toronto General", 15) + Text("1234", 4) // 76
                                 + Text("H\x93pital", 15) + Text("5678", 4)      // 97
                                 + std::string(3 * 21, '\0')                     // 118
                                 + Text("Last", 15) + Text("9999", 4)            // 181
                                 + Text("2", 1)                                  // 202
                                 + Text("08", 2)                                 // 204
                                 + Text("G", 1)                                  // 207
                                 + Text("ABCDEFGHIJKLMNOP", 50)                  // 209
                                 + Text("A007M", 5)                              // 260
                                 + Text("1", 1)                                  // 266
                                 + "\x01"
                                   "401"; // 268
    ASSERT_EQ(expected.size(), 272u);
    EXPECT_EQ(WrittenImage(r), expected);
}

TEST_F(ConfigRecordTest, WrittenEntryIsCodeThenKind) {
    WriteBytes(dir / "KORA.CFG", std::string(272, '\0'));
    OpenCodeView();
    AppendCodeEntry("A00712", ServiceConsult); // cut to the five characters the entry holds
    CloseCodeView();
    EXPECT_EQ(CfgBytes().substr(272), "\0\x05"
                                      "A0071\x04"s);
}

// A record of 0xA5 bytes with bytes put at offset: every byte outside the field under test
// shows whether an accessor strays from its field.
std::string ImageWith(size_t offset, const std::string& bytes) {
    std::string image(272, '\xA5');
    image.replace(offset, bytes.size(), bytes);
    return image;
}

constexpr size_t DriveAndGridAt = 1, ServiceCodeAndPeriodAt = 260;

TEST_F(ConfigRecordTest, DriveLetterAndGridPositionsAreReadFromTheirCharacters) {
    const struct {
        const char* name;
        std::string field; // from the length byte of DriveAndGrid
        char drive;
        GridPositions grid;
    } cases[] = {
        {"as a Colours save leaves it",
         "\x0D"
         "B071209061912",
         'B',
         {{{7, 12}, {9, 6}, {19, 12}}}},
        {"the letter alone, old positions after it",
         "\x01"
         "A071209061912",
         'A',
         {}},
        {"empty, with a letter after the length",
         "\x00"
         "B071209061912"s,
         '\0',
         {}},
        {"a Colours save before any drive",
         "\x0D\x00"
         "191811091427"s,
         '\0',
         {{{19, 18}, {11, 9}, {14, 27}}}},
        {"cut inside the second position",
         "\x06"
         "A07030",
         'A',
         {{{7, 3}, {0, 0}, {0, 0}}}},
        {"a row without its column",
         "\x07"
         "A070309",
         'A',
         {{{7, 3}, {9, 0}, {0, 0}}}},
        {"numbers that are not two digits",
         "\x0D"
         "B07x209 61912",
         'B',
         {{{7, 0}, {9, 0}, {19, 12}}}},
        {"a length past the capacity",
         "\xFF"
         "A071209061912",
         'A',
         {{{7, 12}, {9, 6}, {19, 12}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigRecord r = RecordFrom(ImageWith(DriveAndGridAt, c.field));
        EXPECT_EQ(ConfigDriveLetter(r), c.drive);
        const GridPositions grid = ConfigGridPositions(r);
        for (size_t i = 0; i < grid.size(); ++i) {
            EXPECT_EQ(grid[i].Row, c.grid[i].Row) << "position " << i;
            EXPECT_EQ(grid[i].Col, c.grid[i].Col) << "position " << i;
        }
    }
}

TEST_F(ConfigRecordTest, ServiceCodeAndBillingPeriodAreReadFromTheirCharacters) {
    const struct {
        std::string field; // from the length byte of ServiceCodeAndPeriod
        std::string code, period;
    } cases[] = {
        {"\x05"
         "A007M",
         "A007", "M"},
        {"\x05"
         "A1  C",
         "A1  ", "C"},
        {"\x04"
         "A007M",
         "A007", ""},
        {"\x02"
         "A1",
         "A1", ""},
        {"\x00"
         "A007M"s,
         "", ""},
        {"\x09"
         "A007C",
         "A007", "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const ConfigRecord r = RecordFrom(ImageWith(ServiceCodeAndPeriodAt, c.field));
        EXPECT_EQ(ConfigServiceCode(r), c.code);
        EXPECT_EQ(ConfigBillingPeriod(r), c.period);
    }
}

// Each setter on a stored field, and the file SaveConfig then writes: only the field
// changes, and its bytes after the new length stay as they were.
TEST_F(ConfigRecordTest, SettersWriteTheirFieldsOnly) {
    const struct {
        const char* name;
        size_t at;
        std::string before, after;
        void (*set)(ConfigRecord&);
    } cases[] = {
        {"drive letter over positions", DriveAndGridAt,
         "\x0D"
         "B071209061912",
         "\x01"
         "A071209061912",
         [](ConfigRecord& r) { SetConfigDriveLetter(r, 'A'); }},
        {"positions after the letter", DriveAndGridAt,
         "\x01"
         "B",
         "\x0D"
         "B071209061912",
         [](ConfigRecord& r) {
             SetConfigGridPositions(r, {{{7, 12}, {9, 6}, {19, 12}}});
         }},
        {"positions before any drive", DriveAndGridAt, "\x00"s,
         "\x0D\x00"
         "000008030000"s,
         [](ConfigRecord& r) {
             SetConfigGridPositions(r, {{{0, 0}, {8, 3}, {0, 0}}});
         }},
        {"short code padded", ServiceCodeAndPeriodAt, "\x00"s,
         "\x05"
         "A1  M",
         [](ConfigRecord& r) { SetConfigServiceCodeAndPeriod(r, "A1", "M"); }},
        {"long code cut", ServiceCodeAndPeriodAt, "\x00"s,
         "\x05"
         "A007C",
         [](ConfigRecord& r) { SetConfigServiceCodeAndPeriod(r, "A0071", "C"); }},
        {"no period", ServiceCodeAndPeriodAt,
         "\x05"
         "A007M",
         "\x04"
         "K001M",
         [](ConfigRecord& r) { SetConfigServiceCodeAndPeriod(r, "K001", ""); }},
        {"no code", ServiceCodeAndPeriodAt, "\x00"s,
         "\x05"
         "    C",
         [](ConfigRecord& r) { SetConfigServiceCodeAndPeriod(r, "", "C"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord r = RecordFrom(ImageWith(c.at, c.before));
        c.set(r);
        EXPECT_EQ(WrittenImage(r), ImageWith(c.at, c.after));
    }
}

} // namespace
