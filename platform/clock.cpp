// The DOS clock over the host's local time, and the packed date-time of file stamps.
#include "platform/clock.h"

#include <ctime>

namespace {

// The clock a test has fixed; used in place of the system clock while clockFixed holds.
bool clockFixed = false;
DosClock fixedClock;

constexpr int MinDosYear = 1980;
constexpr int MaxDosYear = 2107; // the 7 bits of the date word

// Day of the week (0 = Sunday) of a date of the proleptic Gregorian calendar.
uint8_t DayOfWeek(int year, int month, int day) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 1 || month > 12) return 0;
    if (month < 3) year -= 1;
    int d = year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day;
    return uint8_t(((d % 7) + 7) % 7);
}

DosClock ClockFromTm(const std::tm& t, int hundredths) {
    DosClock c;
    int year = t.tm_year + 1900;
    if (year < MinDosYear) return c; // 1980-01-01 00:00:00, the earliest DOS time
    if (year > MaxDosYear) {
        c.year = MaxDosYear;
        c.month = 12;
        c.day = 31;
        c.hour = 23;
        c.minute = 59;
        c.second = 59;
        c.dayOfWeek = DayOfWeek(c.year, c.month, c.day);
        return c;
    }
    c.year = uint16_t(year);
    c.month = uint8_t(t.tm_mon + 1);
    c.day = uint8_t(t.tm_mday);
    c.dayOfWeek = uint8_t(t.tm_wday);
    c.hour = uint8_t(t.tm_hour);
    c.minute = uint8_t(t.tm_min);
    c.second = uint8_t(t.tm_sec > 59 ? 59 : t.tm_sec); // a leap second stays in its minute
    c.hundredths = uint8_t(hundredths);
    return c;
}

} // namespace

DosClock GetClock() {
    if (clockFixed) return fixedClock;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm t{};
    time_t secs = now.tv_sec;
    localtime_r(&secs, &t);
    return ClockFromTm(t, int(now.tv_nsec / 10000000));
}

void SetFixedClock(const DosClock& c) {
    fixedClock = c;
    clockFixed = true;
}

void ClearFixedClock() {
    clockFixed = false;
}

uint32_t PackDosDateTime(const DosClock& c) {
    int year = c.year < MinDosYear ? MinDosYear : c.year > MaxDosYear ? MaxDosYear : c.year;
    uint32_t date =
        uint32_t(year - MinDosYear) << 9 | uint32_t(c.month & 0x0F) << 5 | uint32_t(c.day & 0x1F);
    uint32_t time = uint32_t(c.hour & 0x1F) << 11 | uint32_t(c.minute & 0x3F) << 5 |
                    uint32_t((c.second / 2) & 0x1F);
    return date << 16 | time;
}

// The fields are taken as stored: a damaged stamp may give a month of 0 or 15, which the
// callers only show or compare.
DosClock UnpackDosDateTime(uint32_t stamp) {
    DosClock c;
    uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
    c.year = uint16_t(MinDosYear + (date >> 9));
    c.month = uint8_t((date >> 5) & 0x0F);
    c.day = uint8_t(date & 0x1F);
    c.hour = uint8_t(time >> 11);
    c.minute = uint8_t((time >> 5) & 0x3F);
    c.second = uint8_t((time & 0x1F) * 2);
    c.dayOfWeek = DayOfWeek(c.year, c.month, c.day);
    return c;
}

uint32_t DosStampFromHostTime(int64_t seconds) {
    time_t t = time_t(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return PackDosDateTime(DosClock{});
    return PackDosDateTime(ClockFromTm(local, 0));
}

// mktime normalises fields out of range (a damaged stamp), so every stamp gives a time.
int64_t HostTimeFromDosStamp(uint32_t stamp) {
    DosClock c = UnpackDosDateTime(stamp);
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    t.tm_isdst = -1;
    return int64_t(mktime(&t));
}
