// Schedule lines and the fee list: the slots of a line, the fees taken from them, and the
// list in file order with its index by code.
#include "maint/fee_schedule.h"

#include "platform/heap.h"

#include <new>

namespace {

constexpr std::string_view EmptySlot = "000000000";
constexpr uint32_t FirstIndexSize = 1024;

// The characters of the slot at start (1-based): nine, fewer near the end of the line,
// none past it.
std::string_view SlotText(std::string_view line, size_t start) {
    if (start - 1 >= line.size()) return {};
    return line.substr(start - 1, FeeSlotChars);
}

uint32_t HashCode(std::string_view code) {
    uint32_t h = 2166136261u; // FNV-1a
    for (char c : code) h = (h ^ uint8_t(c)) * 16777619u;
    return h ^ uint32_t(code.size());
}

// The slot where code's entry is, or the free slot where it belongs.
uint32_t ProbeFor(const FeeList& list, std::string_view code) {
    const uint32_t mask = list.SlotCount - 1;
    uint32_t i = HashCode(code) & mask;
    while (list.Slots[i] && list.Slots[i]->Code.View() != code) i = (i + 1) & mask;
    return i;
}

// Doubles the table (or takes the first one) and enters every code again; false, with
// the table as it was, when the heap has no room for the new one.
bool GrowIndex(FeeList& list) {
    FeeEntry** oldSlots = list.Slots;
    const uint32_t oldCount = list.SlotCount;
    const uint32_t newCount = oldCount ? oldCount * 2 : FirstIndexSize;
    auto* slots = static_cast<FeeEntry**>(HeapTake(newCount * sizeof(FeeEntry*)));
    if (!slots) return false;
    list.Slots = slots;
    list.SlotCount = newCount;
    for (uint32_t i = 0; i < oldCount; ++i)
        if (FeeEntry* e = oldSlots[i]) list.Slots[ProbeFor(list, e->Code.View())] = e;
    if (oldSlots) HeapGive(oldSlots, oldCount * sizeof(FeeEntry*));
    return true;
}

} // namespace

bool SlotEmpty(std::string_view line, size_t start) {
    return SlotText(line, start) == EmptySlot;
}

std::string SlotValue(std::string_view line, size_t start) {
    std::string_view text = SlotText(line, start);
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return "0";
    // At most nine characters: the number always fits.
    int32_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return "0";
        value = value * 10 + (text[i] - '0');
    }
    return std::to_string(negative ? -value : value);
}

void TakeFees(std::string_view line, FeeEntry& entry) {
    line = line.substr(0, ScheduleLineChars);
    // Past the fifth slot a slot is never empty, so this stops at 72 at the latest.
    size_t p = FirstSlotStart;
    while (SlotEmpty(line, p)) p += SlotStep;
    entry.FeeA.Set(SlotValue(line, p));
    p += SlotStep;
    if (!SlotEmpty(line, p)) {
        entry.FeeB.Set(SlotValue(line, p));
        p += SlotStep;
    }
    for (; p <= LastSlotStart; p += SlotStep) {
        if (SlotEmpty(line, p)) continue;
        entry.FeeC.Set(SlotValue(line, p));
        break;
    }
}

void ReadScheduleLine(std::string_view line, FeeEntry& entry) {
    entry.Code.Set(line.substr(0, 4));
    TakeFees(line, entry);
}

FeeEntry* NewFeeEntry() {
    void* block = HeapTake(sizeof(FeeEntry));
    return block ? new (block) FeeEntry{} : nullptr;
}

bool AppendFeeEntry(FeeList& list, FeeEntry* entry) {
    if (2 * (list.Codes + 1) > list.SlotCount && !GrowIndex(list)) return false;
    entry->Next = nullptr;
    if (list.Tail)
        list.Tail->Next = entry;
    else
        list.Head = entry;
    list.Tail = entry;
    ++list.Count;
    // A code seen before keeps its first entry: later lines of it are never used.
    uint32_t i = ProbeFor(list, entry->Code.View());
    if (!list.Slots[i]) {
        list.Slots[i] = entry;
        ++list.Codes;
    }
    return true;
}

FeeEntry* FindFeeEntry(const FeeList& list, std::string_view code) {
    if (list.SlotCount == 0) return nullptr;
    return list.Slots[ProbeFor(list, code)];
}

void FreeFeeList(FeeList& list) {
    while (FeeEntry* e = list.Head) {
        list.Head = e->Next;
        e->~FeeEntry();
        HeapGive(e, sizeof(FeeEntry));
    }
    if (list.Slots) HeapGive(list.Slots, list.SlotCount * sizeof(FeeEntry*));
    list = FeeList{};
}
