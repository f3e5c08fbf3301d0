// The demo's back-up diskette: packed copies of a SERVFEE, a configured KORA.CFG and the
// claim files of this and the previous month.
#include "config/config_file.h"
#include "config/service_codes.h"
#include "demo/demo_data.h"
#include "maint/restore.h"
#include "platform/clock.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WritePacked(const fs::path& path, const std::string& data) {
    std::string packed = PackBytes(data);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(packed.data(), std::streamsize(packed.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A configured practice as the first-run set-up leaves it, with the built-in codes.
std::string ConfiguredKoraCfg(const fs::path& work) {
    const fs::path previous = fs::current_path();
    fs::current_path(work);
    Config = ConfigRecord{};
    Config.Configured = 1;
    Config.ColourScheme = FixedColourScheme;
    SetConfigDriveLetter(Config, 'A');
    Config.PaymentType.Set("1");
    Config.SpecialtyCode.Set("00");
    Config.DistrictLetter.Set("G");
    Config.FirstRunMark.Set(FirstRunMarkText);
    SetConfigServiceCodeAndPeriod(Config, "A007", "M");
    Config.ServiceCount.Set("1");
    std::ofstream(work / "KORA.CFG", std::ios::binary)
        .write(reinterpret_cast<const char*>(&Config), sizeof Config);
    AppendBuiltInCodes();
    fs::current_path(previous);
    return ReadFile(work / "KORA.CFG");
}

// A month's claim file: made-up fixed-length lines, one claim each.
std::string ClaimFile(int month) {
    std::string data;
    char line[96];
    for (int i = 1; i <= 60; ++i) {
        std::snprintf(line, sizeof line, "%05d%-20s%s%02d%06ld\r\n", month * 1000 + i,
                      ("Patient " + std::to_string(100 + i * 7 % 90)).c_str(),
                      DemoCode(i * 6).c_str(), month, 1500 + (long(i) * 7919) % 48500);
        data += line;
    }
    return data;
}

} // namespace

void WriteBackupDiskette(const std::string& dir) {
    fs::create_directories(dir);
    char tmpl[] = "/tmp/kora-demo-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("no temporary directory");
    const fs::path work = tmpl;
    WriteServfeeWithFees(work.string(), 80);
    WritePacked(fs::path(dir) / "Servfee.D!", ReadFile(work / "SERVFEE.DAT"));
    WritePacked(fs::path(dir) / "KORA.C!", ConfiguredKoraCfg(work));
    const int month = GetClock().month;
    const int previous = month == 1 ? 12 : month - 1;
    WritePacked(fs::path(dir) / (ClaimName(month) + ".D!"), ClaimFile(month));
    WritePacked(fs::path(dir) / (ClaimName(previous) + ".D!"), ClaimFile(previous));
    fs::remove_all(work);
}
