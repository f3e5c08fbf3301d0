#include "config/config_record.h"

namespace {

constexpr size_t ServiceCodeLength = 4;

// The two-digit number at characters at and at + 1 of the text; 0 when they are missing
// or not digits.
int TwoDigitsAt(std::string_view text, size_t at) {
    if (text.size() < at + 1) return 0;
    const char a = text[at - 1], b = text[at];
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    return (a - '0') * 10 + (b - '0');
}

void AppendTwoDigits(std::string& text, int n) {
    text += char('0' + n / 10 % 10);
    text += char('0' + n % 10);
}

} // namespace

bool IsWholeConfigFileSize(uint64_t size) {
    const uint64_t firstEntry = uint64_t(FirstCodeRecord) * CodeEntrySize; // byte 273
    if (size == ConfigRecordSize) return true;
    return size > firstEntry && (size - firstEntry) % CodeEntrySize == 0;
}

char ConfigDriveLetter(const ConfigRecord& r) {
    return r.DriveAndGrid.At(1);
}

void SetConfigDriveLetter(ConfigRecord& r, char letter) {
    r.DriveAndGrid.Set(std::string_view(&letter, 1));
}

GridPositions ConfigGridPositions(const ConfigRecord& r) {
    const std::string_view text = r.DriveAndGrid.View();
    GridPositions positions;
    for (size_t c = 0; c < positions.size(); c++)
        positions[c] = {TwoDigitsAt(text, 2 + 4 * c), TwoDigitsAt(text, 4 + 4 * c)};
    return positions;
}

void SetConfigGridPositions(ConfigRecord& r, const GridPositions& positions) {
    std::string text(1, ConfigDriveLetter(r));
    for (const GridPosition& p : positions) {
        AppendTwoDigits(text, p.Row);
        AppendTwoDigits(text, p.Col);
    }
    r.DriveAndGrid.Set(text);
}

std::string ConfigServiceCode(const ConfigRecord& r) {
    return std::string(r.ServiceCodeAndPeriod.View().substr(0, ServiceCodeLength));
}

std::string ConfigBillingPeriod(const ConfigRecord& r) {
    const std::string_view text = r.ServiceCodeAndPeriod.View();
    return text.size() > ServiceCodeLength ? std::string(text.substr(ServiceCodeLength, 1)) : "";
}

void SetConfigServiceCodeAndPeriod(ConfigRecord& r, std::string_view code,
                                   std::string_view period) {
    std::string text(code.substr(0, ServiceCodeLength));
    text.resize(ServiceCodeLength, ' ');
    text += period;
    r.ServiceCodeAndPeriod.Set(text);
}
