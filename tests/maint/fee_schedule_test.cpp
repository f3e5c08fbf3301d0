// Schedule lines and the fee list: the fees A, B and C of every kind of line, short lines
// read past position 72, the values of odd slots, and the index that finds the first
// entry of a code at any length of list.
#include "maint/fee_schedule.h"
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A line as the diskettes hold it: code, twelve unread characters, then the five slots,
// each followed by two unread characters; "" stands for an empty slot (000000000).
// keep cuts the line to that many characters.
std::string Line(const std::string& code, std::vector<std::string> slots, size_t keep = 200) {
    std::string line = code + " descriptio ";
    for (std::string s : slots) {
        if (s.empty()) s = "0";
        line += std::string(9 - std::min<size_t>(9, s.size()), '0') + s + "..";
    }
    line += "rest of the line is never read";
    return line.substr(0, keep);
}

struct Fees {
    std::string a, b, c;
    bool operator==(const Fees&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Fees& f) {
    return os << "A '" << f.a << "' B '" << f.b << "' C '" << f.c << "'";
}

Fees FeesOf(const std::string& line) {
    FeeEntry e{};
    TakeFees(line, e);
    return {e.FeeA.Str(), e.FeeB.Str(), e.FeeC.Str()};
}

TEST(ScheduleLines, FeesAreTakenFromTheSlotsAsTabled) {
    struct Case {
        const char* what;
        std::string line;
        Fees fees;
    } cases[] = {
        {"five slots", Line("A001", {"1", "2", "3", "4", "5"}), {"1", "2", "3"}},
        {"the first slot empty", Line("A001", {"", "2", "3", "4", "5"}), {"2", "3", "4"}},
        {"no fee B", Line("A001", {"12345", "", "", "700", ""}), {"12345", "", "700"}},
        {"only A and B", Line("A001", {"1500", "2500", "", "", ""}), {"1500", "2500", ""}},
        {"A, then C after a gap", Line("A001", {"", "", "800", "", "900"}), {"800", "", "900"}},
        {"short line, every slot empty: A and B read past 72",
         Line("A001", {"", "", "", "", ""}, 69),
         {"0", "0", ""}},
        {"short line, only the fifth slot set",
         Line("A001", {"", "", "", "", "4321"}, 69),
         {"4321", "0", ""}},
        {"72 characters: the character at 72 is a slot of its own",
         Line("A001", {"", "", "", "", ""}, 71) + "7",
         {"7", "0", ""}},
        {"a line of the code alone: every slot reads as 0", "A001", {"0", "0", "0"}},
        {"a line cut inside the second slot", Line("A001", {"11", "22"}, 32), {"11", "0", "0"}},
        {"letters among the nine characters are not empty and give 0",
         Line("A001", {"00001X345", "", "", "", ""}),
         {"0", "", ""}},
        {"characters after 72 are never read",
         Line("A001", {"", "", "", "", ""}, 71) + "x123456789",
         {"0", "0", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FeesOf(c.line), c.fees) << c.line;
    }
}

TEST(ScheduleLines, ASlotReadsAsAWholeNumber) {
    struct Case {
        std::string slot;
        const char* value;
    } cases[] = {
        {"000012345", "12345"},
        {"000000001", "1"},
        {"    12345", "12345"},
        {"12345    ", "0"},
        {"  -000012", "-12"},
        {"+00000012", "12"},
        {"123456789", "123456789"},
        {"000000000", "0"},
        {"         ", "0"},
        {"12 45", "0"},
        {"", "0"},
        {"\x01\x02", "0"},
    };
    for (const Case& c : cases) {
        std::string line = std::string(16, ' ') + c.slot;
        EXPECT_EQ(SlotValue(line, 17), c.value) << "'" << c.slot << "'";
    }
    EXPECT_TRUE(SlotEmpty(std::string(16, ' ') + "000000000", 17));
    EXPECT_FALSE(SlotEmpty(std::string(16, ' ') + "00000000", 17));
    EXPECT_FALSE(SlotEmpty("", 72));
}

TEST(ScheduleLines, TheCodeIsTheFirstFourCharacters) {
    FeeEntry e{};
    ReadScheduleLine(Line("K040", {"3500"}), e);
    EXPECT_EQ(e.Code.Str(), "K040");
    FeeEntry shortLine{};
    ReadScheduleLine("AB", shortLine);
    EXPECT_EQ(shortLine.Code.Str(), "AB");
}

class FeeListTest : public testing::Test {
  protected:
    FeeList list;
    void TearDown() override { FreeFeeList(list); }
    FeeEntry* Add(const std::string& line) {
        FeeEntry* e = NewFeeEntry();
        ReadScheduleLine(line, *e);
        AppendFeeEntry(list, e);
        return e;
    }
};

TEST_F(FeeListTest, TheFirstLineOfACodeWins) {
    FeeEntry* first = Add(Line("A001", {"100"}));
    Add(Line("B002", {"200"}));
    Add(Line("A001", {"999"}));
    EXPECT_EQ(list.Count, 3);
    EXPECT_EQ(FindFeeEntry(list, "A001"), first);
    EXPECT_EQ(FindFeeEntry(list, "B002")->FeeA.Str(), "200");
    EXPECT_EQ(FindFeeEntry(list, "C003"), nullptr);
    EXPECT_EQ(FindFeeEntry(list, "A00"), nullptr);
    // The list keeps every line in file order.
    EXPECT_EQ(list.Head, first);
    EXPECT_EQ(list.Head->Next->Next->FeeA.Str(), "999");
    EXPECT_EQ(list.Tail->Next, nullptr);
}

// Code number i: 26,000 distinct codes, so that in a longer list most codes have several
// entries.
std::string CodeOf(int i) {
    return std::string(1, char('A' + i / 1000 % 26)) + std::to_string(1000 + i % 1000).substr(1);
}

TEST_F(FeeListTest, TheIndexAgreesWithASearchFromTheHeadAtAnyLength) {
    for (int i = 0; i < 100000; ++i) Add(Line(CodeOf(i), {std::to_string(i + 1)}));
    for (int probe = 0; probe < 100000; probe += 997) {
        const std::string code = CodeOf(probe);
        const FeeEntry* linear = list.Head;
        while (linear && linear->Code.View() != code) linear = linear->Next;
        EXPECT_EQ(FindFeeEntry(list, code), linear) << code;
        EXPECT_EQ(linear->FeeA.Str(), std::to_string(probe % 26000 + 1));
    }
}

TEST_F(FeeListTest, FreeingGivesEveryBlockBack) {
    const size_t before = HeapInUse();
    for (int i = 0; i < 5000; ++i) Add(Line(std::to_string(1000 + i), {"1"}));
    EXPECT_GT(HeapInUse(), before);
    FreeFeeList(list);
    EXPECT_EQ(HeapInUse(), before);
    EXPECT_EQ(list.Head, nullptr);
    EXPECT_EQ(FindFeeEntry(list, "1000"), nullptr);
}

// The heap runs out either at an entry or at the index's growth: either way the list
// keeps what it held, and freeing it gives back every block.
TEST_F(FeeListTest, AScheduleTheHeapCannotHoldIsRefusedLineByLine) {
    const size_t before = HeapInUse();
    const size_t firstIndex = 1024 * sizeof(FeeEntry*);
    struct {
        const char* name;
        size_t room;       // bytes of budget above what is in use
        int32_t appended;  // entries the list holds at the end
        bool entryRefused; // whether the last entry failed (else the index did)
    } cases[] = {
        {"entries", firstIndex + 20 * sizeof(FeeEntry), 20, true},
        // 512 distinct codes fill the first index to half: the 513th needs it doubled.
        {"index", firstIndex + 600 * sizeof(FeeEntry), 512, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetHeapBudget(before + c.room);
        bool entryRefused = false;
        for (int i = 0; i < 1000; ++i) {
            FeeEntry* e = NewFeeEntry();
            if (!e) {
                entryRefused = true;
                break;
            }
            ReadScheduleLine(Line(std::to_string(1000 + i), {"1"}), *e);
            if (!AppendFeeEntry(list, e)) {
                HeapGive(e, sizeof(FeeEntry));
                break;
            }
        }
        EXPECT_EQ(list.Count, c.appended);
        EXPECT_EQ(entryRefused, c.entryRefused);
        EXPECT_EQ(FindFeeEntry(list, "1000"), list.Head);
        FreeFeeList(list);
        EXPECT_EQ(HeapInUse(), before);
    }
    SetHeapBudget(DefaultHeapBudget);
}

} // namespace
