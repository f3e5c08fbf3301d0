// The fee schedule of the fee diskettes: its lines, the fees taken from a line, and the
// list of entries in file order with the index that finds a code's entry.
//
// A schedule line is text; only its first 72 characters are used (positions from 1):
//   1-4     the fee code
//   5-16    not read
//   17, 28, 39, 50, 61   the starts of fee slots 1 to 5: nine characters each, an amount
//           in cents, zero-filled; the two characters after each slot are not read.
// A slot of exactly "000000000" is empty. Slot starts go on every 11 characters past the
// fifth (72, 83, ...); such a slot holds at most one character and is never empty.
#pragma once
#include "platform/pstring.h"

#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t ScheduleLineChars = 72;
constexpr size_t FeeSlotChars = 9;
constexpr size_t FirstSlotStart = 17;
constexpr size_t LastSlotStart = 61;
constexpr size_t SlotStep = 11;

// One schedule line, on the heap from NewFeeEntry until FreeFeeList. The fees are
// decimal text without leading zeros ("0" for zero), empty when not set. A fee may need
// more characters than a SERVFEE record's fee field holds; it is then never applied.
struct FeeEntry {
    PString<5> Code; // positions 1-4 of the line
    PString<9> FeeA, FeeB, FeeC;
    FeeEntry* Next;
};

// The value of a slot: its characters (fewer, or none, past the end of the line) read as
// a whole number, leading blanks skipped and an optional sign; any other text gives 0.
std::string SlotValue(std::string_view line, size_t start);
bool SlotEmpty(std::string_view line, size_t start);
// Fee A is the first non-empty slot; fee B the slot right after it when that one is not
// empty; fee C the next non-empty slot from there among the five, or none.
void TakeFees(std::string_view line, FeeEntry& entry);
// The code and the fees of a line (of which the first 72 characters are used).
void ReadScheduleLine(std::string_view line, FeeEntry& entry);

// The entries of the schedule in file order (first file, then second), and an index from
// a code to the first entry of that code, built as the entries are appended, so that a
// lookup costs the same for any length of schedule. Slots is an open-addressing table of
// SlotCount entries (a power of two, at most half full), null slots free; it holds one
// pointer per distinct code.
struct FeeList {
    FeeEntry* Head = nullptr;
    FeeEntry* Tail = nullptr;
    int32_t Count = 0;
    FeeEntry** Slots = nullptr;
    uint32_t SlotCount = 0;
    uint32_t Codes = 0; // distinct codes in Slots
};

// A zero-filled entry from the heap, or null when the heap has no room for it.
FeeEntry* NewFeeEntry();
// Appends the entry and enters its code in the index; false, with nothing appended, when
// the index has to grow and the heap has no room for it.
bool AppendFeeEntry(FeeList& list, FeeEntry* entry);
// The first entry of the list whose code equals code, or null.
FeeEntry* FindFeeEntry(const FeeList& list, std::string_view code);
// Gives back every entry, from the head, and the index; the list is empty afterwards.
void FreeFeeList(FeeList& list);
