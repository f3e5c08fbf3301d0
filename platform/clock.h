// Date and time of day as DOS gives them, and the packed DOS date-time of file stamps.
#pragma once
#include <cstdint>

struct DosClock {
    uint16_t year = 1980; // 1980..2107
    uint8_t month = 1, day = 1;
    uint8_t dayOfWeek = 0; // 0 = Sunday
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// The current date and time: the system clock in local time, or the fixed clock of a test.
DosClock GetClock();
// Tests fix the clock; ClearFixedClock goes back to the system clock.
void SetFixedClock(const DosClock& c);
void ClearFixedClock();

// Packed DOS date-time: date word high (year-1980 << 9 | month << 5 | day), time word low
// (hour << 11 | minute << 5 | second / 2). Compared as one 32-bit value.
uint32_t PackDosDateTime(const DosClock& c);
DosClock UnpackDosDateTime(uint32_t stamp);
// Host modification time (seconds since the epoch) <-> packed stamp, in local time.
uint32_t DosStampFromHostTime(int64_t seconds);
int64_t HostTimeFromDosStamp(uint32_t stamp);
