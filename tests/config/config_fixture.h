// A fixture for the KORA.CFG tests: a fresh temporary product directory as the current
// directory, and every piece of configuration, file and fault state back to its start.
#pragma once
#include "config/config_file.h"
#include "config/service_codes.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/fault.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_dir.h"
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

class ConfigFileFixture : public testing::Test {
  protected:
    TempDir dir;

    void SetUp() override { ResetEverything(); }
    void TearDown() override { ResetEverything(); }

    // The configuration file as the directory spells it, or "" when there is none.
    std::string CfgName() const {
        for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
            std::string name = e.path().filename().string();
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (lower == "kora.cfg") return name;
        }
        return "";
    }
    std::string CfgBytes() const { return ReadBytes(dir / CfgName()); }

  public:
    static std::string RecordBytes(const ConfigRecord& r) {
        return std::string(reinterpret_cast<const char*>(&r), sizeof r);
    }
    static ConfigRecord RecordFrom(const std::string& bytes) {
        ConfigRecord r;
        std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
        return r;
    }
    // A record with every kind of field set, as the settings screens leave it.
    static ConfigRecord SampleRecord() {
        ConfigRecord r;
        r.Configured = 1;
        r.DriveAndGrid.Set("B030405060708");
        r.ColourScheme = StoredColourScheme;
        for (int i = 0; i < 8; ++i) r.ColourSlots[i] = uint8_t(0x11 * (i + 1));
        r.LocationCount = 2;
        r.Hospitals[0].Name.Set("Toronto General");
        r.Hospitals[0].OhipNumber.Set("1234");
        r.Hospitals[1].Name.Set("Mount Sinai");
        r.Hospitals[1].OhipNumber.Set("5678");
        r.PaymentType.Set("2");
        r.SpecialtyCode.Set("08");
        r.DistrictLetter.Set("G");
        r.FirstRunMark.Set(FirstRunMarkText);
        r.ServiceCodeAndPeriod.Set("A007M");
        r.ServiceCount.Set("1");
        r.DiagnosisCode.Set("401");
        return r;
    }
};

// Runs op once to count its file calls, then again with each of them failing in turn:
// every failure must end the program with the run-time error of the failed call. setup
// puts the directory and the open files where op expects them; its own calls do not count.
// limit > 0 tries only the first limit calls and the last two, for ops that repeat one call.
// pattern is what the program says on the way out.
template <typename Setup, typename Op>
void ExpectEveryFileFailureStops(Setup setup, Op op, uint32_t limit = 0,
                                 const std::string& pattern = "Runtime error 5") {
    constexpr int err = 5; // access denied: a failure no step answers on its own
    CrashSweep sweep;
    sweep.putBack = setup;
    sweep.work = op;
    sweep.fewestCalls = 0;
    if (limit > 0) sweep.choose = FirstAndLast(limit, 2);
    sweep.says = [pattern](const SweepPoint&) { return pattern; };
    sweep.ended = [](const SweepPoint& point) {
        EXPECT_TRUE(WIFEXITED(point.status) && WEXITSTATUS(point.status) == err)
            << point.where << ": the child ended with status " << point.status;
    };
    SweepEveryCall(sweep, FailingWith(err));
}
