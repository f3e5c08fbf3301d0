#include "config/config_record.h"
#include <cstddef>
#include <gtest/gtest.h>
#include <iterator>
#include <utility>

namespace {

struct FieldPlace {
    const char* name;
    size_t offset;
    size_t size;
};

size_t OffsetIn(const ConfigRecord& r, const void* field) {
    return size_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(&r));
}

// Every field where the file has it, each starting where the one before ends.
TEST(ConfigRecordTest, FieldsLieWhereTheFileHasThem) {
    const ConfigRecord r{};
    const FieldPlace fields[] = {
        {"Configured", 0, 1},      {"DriveAndGrid", 1, 65},          {"ColourScheme", 66, 1},
        {"ColourSlots", 67, 8},    {"LocationCount", 75, 1},         {"Hospitals", 76, 126},
        {"PaymentType", 202, 2},   {"SpecialtyCode", 204, 3},        {"DistrictLetter", 207, 2},
        {"FirstRunMark", 209, 51}, {"ServiceCodeAndPeriod", 260, 6}, {"ServiceCount", 266, 2},
        {"DiagnosisCode", 268, 4},
    };
    const std::pair<const void*, size_t> actual[] = {
        {&r.Configured, sizeof r.Configured},
        {&r.DriveAndGrid, sizeof r.DriveAndGrid},
        {&r.ColourScheme, sizeof r.ColourScheme},
        {&r.ColourSlots, sizeof r.ColourSlots},
        {&r.LocationCount, sizeof r.LocationCount},
        {&r.Hospitals, sizeof r.Hospitals},
        {&r.PaymentType, sizeof r.PaymentType},
        {&r.SpecialtyCode, sizeof r.SpecialtyCode},
        {&r.DistrictLetter, sizeof r.DistrictLetter},
        {&r.FirstRunMark, sizeof r.FirstRunMark},
        {&r.ServiceCodeAndPeriod, sizeof r.ServiceCodeAndPeriod},
        {&r.ServiceCount, sizeof r.ServiceCount},
        {&r.DiagnosisCode, sizeof r.DiagnosisCode},
    };
    static_assert(std::size(fields) == std::size(actual));
    size_t end = 0;
    for (size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(OffsetIn(r, actual[i].first), fields[i].offset);
        EXPECT_EQ(actual[i].second, fields[i].size);
        EXPECT_EQ(fields[i].offset, end);
        end = fields[i].offset + fields[i].size;
    }
    EXPECT_EQ(end, sizeof(ConfigRecord));
    EXPECT_EQ(sizeof(ConfigRecord), 272u);
}

TEST(ConfigRecordTest, HospitalEntriesAreTwentyOneBytesApart) {
    const ConfigRecord r{};
    for (int i = 0; i < MaxLocations; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(OffsetIn(r, &r.Hospitals[i].Name), 76u + 21u * unsigned(i));
        EXPECT_EQ(OffsetIn(r, &r.Hospitals[i].OhipNumber), 76u + 21u * unsigned(i) + 16u);
    }
    EXPECT_EQ(OffsetIn(r, &r.ColourSlots[SlotErrorLine]), 74u);
}

TEST(ConfigRecordTest, ServiceCodeEntryIsCodeThenKind) {
    const ServiceCodeEntry e{};
    EXPECT_EQ(sizeof e, 7u);
    EXPECT_EQ(reinterpret_cast<const char*>(&e.Kind) - reinterpret_cast<const char*>(&e), 6);
    EXPECT_EQ(sizeof e.Code, 6u);
}

} // namespace
