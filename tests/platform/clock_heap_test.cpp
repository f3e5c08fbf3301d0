// The clock, the packed DOS date-time, and the heap's accounting.
#include "platform/clock.h"
#include "platform/heap.h"

#include <cstdint>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

DosClock MakeClock(int year, int month, int day, int hour, int minute, int second) {
    DosClock c;
    c.year = uint16_t(year);
    c.month = uint8_t(month);
    c.day = uint8_t(day);
    c.hour = uint8_t(hour);
    c.minute = uint8_t(minute);
    c.second = uint8_t(second);
    return c;
}

// A fixed zone, so that local time is known: Eastern time with its daylight saving rules.
struct ZoneTest : ::testing::Test {
    std::string oldTz;
    bool hadTz = false;
    void SetUp() override {
        if (const char* tz = getenv("TZ")) {
            hadTz = true;
            oldTz = tz;
        }
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        ClearFixedClock();
    }
};

TEST(DosDateTime, PackAndUnpack) {
    uint32_t stamp = PackDosDateTime(MakeClock(2024, 3, 15, 13, 45, 30));
    EXPECT_EQ(stamp, 0x586F6DAFu);
    DosClock c = UnpackDosDateTime(stamp);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 15);
    EXPECT_EQ(c.hour, 13);
    EXPECT_EQ(c.minute, 45);
    EXPECT_EQ(c.second, 30);
    EXPECT_EQ(c.dayOfWeek, 5); // a Friday
    // Date word high: a later day compares greater whatever the time.
    EXPECT_LT(PackDosDateTime(MakeClock(2024, 3, 15, 23, 59, 58)),
              PackDosDateTime(MakeClock(2024, 3, 16, 0, 0, 0)));
    EXPECT_EQ(PackDosDateTime(MakeClock(1975, 6, 1, 0, 0, 0)) >> 25, 0u); // years kept in range
}

TEST_F(ZoneTest, HostTimeInLocalTime) {
    // 2024-03-15 13:45:30 EDT is 17:45:30 UTC.
    EXPECT_EQ(HostTimeFromDosStamp(0x586F6DAFu), 1710524730);
    EXPECT_EQ(DosStampFromHostTime(1710524730), 0x586F6DAFu);
    EXPECT_EQ(DosStampFromHostTime(1710524731), 0x586F6DAFu); // 2-second steps
    // Winter: EST.
    uint32_t jan = PackDosDateTime(MakeClock(2023, 1, 2, 8, 0, 0));
    EXPECT_EQ(HostTimeFromDosStamp(jan), 1672664400);
    for (uint32_t stamp : {jan, 0x586F6DAFu, PackDosDateTime(MakeClock(1980, 1, 1, 0, 0, 0)),
                           PackDosDateTime(MakeClock(2107, 12, 31, 23, 59, 58))})
        EXPECT_EQ(DosStampFromHostTime(HostTimeFromDosStamp(stamp)), stamp);
    // Host times outside DOS's years are held to its first and last moment.
    EXPECT_EQ(DosStampFromHostTime(0), PackDosDateTime(MakeClock(1980, 1, 1, 0, 0, 0)));
    EXPECT_EQ(DosStampFromHostTime(int64_t(5000000000)),
              PackDosDateTime(MakeClock(2107, 12, 31, 23, 59, 58)));
    // A damaged stamp (month 15, day 0, hour 31, minute 63) still gives some time.
    (void)HostTimeFromDosStamp(0xFFE0FFFFu);
}

TEST_F(ZoneTest, ClockIsLocalTimeOrFixed) {
    time_t before = time(nullptr);
    DosClock now = GetClock();
    std::tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_LT(now.hundredths, 100);
    EXPECT_LT(now.dayOfWeek, 7);
    EXPECT_LE(std::abs(HostTimeFromDosStamp(PackDosDateTime(now)) - int64_t(before)), 4);

    DosClock fixed = MakeClock(1999, 12, 31, 23, 59, 59);
    fixed.hundredths = 99;
    SetFixedClock(fixed);
    EXPECT_EQ(GetClock().hundredths, 99);
    EXPECT_EQ(GetClock().year, 1999);
    ClearFixedClock();
    EXPECT_GE(GetClock().year, 2024);
}

struct HeapTest : ::testing::Test {
    void TearDown() override { SetHeapBudget(DefaultHeapBudget); }
};

TEST_F(HeapTest, BlocksAreCountedAgainstTheBudget) {
    size_t base = HeapInUse();
    SetHeapBudget(base + 1000);
    EXPECT_EQ(HeapFree(), 1000u);
    auto* block = static_cast<unsigned char*>(HeapTake(600));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(block[i], 0);
    EXPECT_EQ(HeapInUse(), base + 600);
    EXPECT_EQ(HeapLargest(), 400u);
    EXPECT_EQ(HeapTake(401), nullptr);
    void* rest = HeapTake(400);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(HeapFree(), 0u);
    void* empty = HeapTake(0);
    EXPECT_NE(empty, nullptr);
    HeapGive(empty, 0);
    HeapGive(rest, 400);
    // A budget lowered below what is held leaves nothing free, and nothing breaks.
    SetHeapBudget(base + 100);
    EXPECT_EQ(HeapFree(), 0u);
    EXPECT_EQ(HeapTake(1), nullptr);
    HeapGive(block, 600);
    EXPECT_EQ(HeapInUse(), base);
    EXPECT_EQ(HeapFree(), 100u);
    HeapGive(nullptr, 0);
}

// The page buffers of a large cache are one block: it must read as zeros and take memory
// only where it is touched, after the C++ heap was used and given back in any way.
TEST_F(HeapTest, LargeBlockTakesMemoryOnlyWhereTouched) {
    std::vector<std::vector<char>> used(64, std::vector<char>(512 << 10, 'x'));
    used.clear();
    const size_t bytes = (16 << 20) + 1000;
    auto* block = static_cast<unsigned char*>(HeapTake(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[bytes - 1], 0);
    block[bytes - 1] = 1;
    const long page = sysconf(_SC_PAGESIZE);
    auto start = reinterpret_cast<uintptr_t>(block) & ~uintptr_t(page - 1);
    size_t length = reinterpret_cast<uintptr_t>(block) + bytes - start;
    std::vector<unsigned char> resident((length + size_t(page) - 1) / size_t(page));
    ASSERT_EQ(mincore(reinterpret_cast<void*>(start), length, resident.data()), 0);
    size_t touched = 0;
    for (unsigned char r : resident) touched += r & 1;
    // The two ends, each at most a huge page.
    EXPECT_LE(touched * size_t(page), size_t(4) << 20);
    HeapGive(block, bytes);
}

TEST_F(HeapTest, DefaultBudgetIsLarge) {
    EXPECT_GE(HeapFree() + HeapInUse(), DefaultHeapBudget);
}

} // namespace
