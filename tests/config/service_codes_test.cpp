#include "config_fixture.h"
#include <sstream>
#include <vector>

namespace {

// The four built-in lists as the billing program's documentation gives them.
const struct {
    uint8_t kind;
    const char* codes;
} ListedCodes[] = {
    {2, "K99 C10 C99 B99 A99 Q99 W99"},
    {1, "K197 K195 K192 K193 K200 K201 K202 K007 K004 K198 K001 K190 K192 K194 K203 K204 K205 "
        "K206 A194 K207 K012 K024 K025 K002 K003 K006 K008 K010 K011 K013 K014 K015 K019 K020 "
        "K101 C002 C007 C008 C009 C121 C182 C187 C188 C189 C192 C197 C198 C199 C882 C982 W002 "
        "W003 W008 W121 W872 W882 K620 C262 C267 C269 C121 C268 C982 H263 W262 W261 W121 W982 "
        "C132 C137 C139 C121 C138 W132 W131 W133 W138 W972"},
    {4, "A195 A197 C195 A196 A198 A395 C196 C395 W195 W196 W395 A185 A186 A385 C185 C186 C385 "
        "W185 W186 W385 A005 A006 C005 C006 H055 H066 W105 W106 A265 A665 A565 A266 C265 C665 "
        "C565 C266 W265 W565 W266 A135 A435 A136 C135 A435 C136 W235 W435 W236 A035 A935 A036 "
        "C035 C036 W035 W036"},
    {3, "K623 K624 K051 K053 A007"},
};

std::string Entry(std::string_view code, uint8_t kind) {
    std::string e(7, '\0');
    e[0] = char(code.size());
    e.replace(1, code.size(), code);
    e[6] = char(kind);
    return e;
}

// The 1016 bytes the built-in list occupies from byte 273, built from the listed text.
std::string ListedEntryBytes() {
    std::string bytes;
    for (const auto& list : ListedCodes) {
        std::istringstream in(list.codes);
        for (std::string code; in >> code;) bytes += Entry(code, list.kind);
    }
    return bytes;
}

class ServiceCodesTest : public ConfigFileFixture {
  protected:
    // The file KORATOOL leaves after creating a blank configuration: the record alone.
    std::string BlankRecordFile() {
        LoadConfig();
        Config.Configured = 1;
        Config.FirstRunMark.Set(FirstRunMarkText);
        SaveConfig();
        CloseConfig();
        return CfgBytes();
    }
};

TEST_F(ServiceCodesTest, BuiltInListIsTheListedOne) {
    std::string bytes;
    for (const BuiltInCode& c : BuiltInServiceCodes) bytes += Entry(c.Code, c.Kind);
    EXPECT_EQ(bytes, ListedEntryBytes());
    EXPECT_EQ(bytes.size(), 145u * 7u);
}

TEST_F(ServiceCodesTest, AppendsAfterTheGapByteOfARecordOnlyFile) {
    const std::string record = BlankRecordFile();
    ASSERT_EQ(record.size(), 272u);

    AppendBuiltInCodes();
    const std::string after = CfgBytes();
    ASSERT_EQ(after.size(), 1288u);
    EXPECT_EQ(after.substr(0, 272), record);
    EXPECT_EQ(after[272], '\0');
    EXPECT_EQ(after.substr(273, 7), std::string("\x03K99\0\0\x02", 7));
    EXPECT_EQ(after.substr(1281, 7), std::string("\x04"
                                                 "A007\0\x03",
                                                 7));
    EXPECT_EQ(after.substr(273), ListedEntryBytes());
    EXPECT_FALSE(CodeViewIsOpen());

    // The record still loads as it was.
    LoadConfig();
    EXPECT_EQ(RecordBytes(Config), record);

    CloseConfig();
    AppendBuiltInCodes();
    EXPECT_EQ(CfgBytes(), after);
}

// 273 bytes or more count as a file with entries, however few it holds.
TEST_F(ServiceCodesTest, FileWithEntriesIsLeftAlone) {
    for (size_t size : {size_t(273), size_t(280), size_t(1288), size_t(1300)}) {
        SCOPED_TRACE(size);
        const std::string bytes = std::string(size, '\x41');
        WriteBytes(dir / "KORA.CFG", bytes);
        AppendBuiltInCodes();
        EXPECT_EQ(ReadBytes(dir / "KORA.CFG"), bytes);
    }
}

// A file that ends inside the record gets zeros up to byte 273, never a hole.
TEST_F(ServiceCodesTest, ShortFileIsFilledWithZerosBeforeTheEntries) {
    WriteBytes(dir / "KORA.CFG", std::string(100, '\x41'));
    AppendBuiltInCodes();
    const std::string after = ReadBytes(dir / "KORA.CFG");
    ASSERT_EQ(after.size(), 1288u);
    EXPECT_EQ(after.substr(0, 100), std::string(100, '\x41'));
    EXPECT_EQ(after.substr(100, 173), std::string(173, '\0'));
    EXPECT_EQ(after.substr(273), ListedEntryBytes());
}

TEST_F(ServiceCodesTest, MissingFileStops) {
    EXPECT_EXIT(AppendBuiltInCodes(), testing::ExitedWithCode(2), "Runtime error 2");
    EXPECT_EXIT(OpenCodeView(), testing::ExitedWithCode(2), "Runtime error 2");
}

// A refused permission anywhere stops the program naming KORA.CFG.
TEST_F(ServiceCodesTest, EveryFailedFileCallStops) {
    const std::string refused = "^KORA\\.CFG in the current directory cannot be changed: "
                                "permission denied\\. .*\nRuntime error 5\n$";
    ExpectEveryFileFailureStops(
        [&] {
            ResetEverything();
            WriteBytes(dir / "KORA.CFG", std::string(272, '\0'));
        },
        [] { AppendBuiltInCodes(); }, 8, refused);
    ExpectEveryFileFailureStops(
        [&] {
            ResetEverything();
            WriteBytes(dir / "KORA.CFG", std::string(1288, '\0'));
            OpenCodeView();
        },
        [] {
            AppendCodeEntry("H123", ServiceVisit);
            CloseCodeView();
        },
        0, refused);
}

// A new code goes to record max(whole records, 39): at the end of the file, never inside
// the first 273 bytes.
TEST_F(ServiceCodesTest, NewCodeGoesToTheEnd) {
    const struct {
        size_t size;
        size_t at;
    } cases[] = {{1288, 1288}, {272, 273}, {0, 273}, {280, 280}, {1290, 1288}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ResetEverything();
        std::string bytes(c.size, '\x41');
        WriteBytes(dir / "KORA.CFG", bytes);
        OpenCodeView();
        EXPECT_EQ(CountCodeRecords(), c.size / 7);
        AppendCodeEntry("H123", ServiceVisit);
        CloseCodeView();

        std::string expected = bytes.substr(0, c.at);
        expected.resize(c.at, '\0');
        expected += Entry("H123", 3);
        EXPECT_EQ(ReadBytes(dir / "KORA.CFG"), expected);
    }
}

TEST_F(ServiceCodesTest, NewCodesFollowOneAnotherAndKeepTheRecord) {
    const std::string record = BlankRecordFile();
    OpenCodeView();
    AppendCodeEntry("H123", ServiceVisit);
    AppendCodeEntry("ABCDEFG", ServicePremium); // cut to five characters
    AppendCodeEntry("", ServiceConsult);        // refused: nothing written
    AppendCodeEntry("X1", 9);                   // the kind byte is stored as given
    CloseCodeView();
    EXPECT_EQ(CfgBytes(), record + std::string(1, '\0') + Entry("H123", 3) + Entry("ABCDE", 2) +
                              Entry("X1", 9));
    LoadConfig();
    EXPECT_EQ(RecordBytes(Config), record);
}

// WriteCodeEntry numbers records from 39 on; an empty code uses its number up unwritten.
TEST_F(ServiceCodesTest, EmptyCodeLeavesItsRecordAsAGap) {
    WriteBytes(dir / "KORA.CFG", std::string(272, '\x41'));
    OpenCodeView();
    WriteCodeEntry("", ServicePremium);
    WriteCodeEntry("K1", ServicePremium);
    CloseCodeView();
    EXPECT_EQ(ReadBytes(dir / "KORA.CFG"),
              std::string(272, '\x41') + std::string(8, '\0') + Entry("K1", 2));
}

TEST_F(ServiceCodesTest, EntryBytesAfterTheCodeAreZero) {
    const ServiceCodeEntry e = MakeCodeEntry("K99", ServicePremium);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&e), 7), std::string("\x03K99\0\0\x02", 7));
}

} // namespace
