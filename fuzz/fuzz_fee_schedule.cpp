// Reads arbitrary bytes as a fee schedule file: every line through the run time's text
// file reading (first 72 characters kept) into the fee list, as the fee update reads
// tempfee.001. Every fee must be a decimal number without leading zeros that the slot
// rules give, and the index must find for every code the same entry as a search of the
// list from its head.
#include "fuzz/fuzz_support.h"
#include "maint/fee_schedule.h"
#include "platform/text_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string dirPath;

// "" or an optional minus and decimal digits without a leading zero ("0" alone aside).
bool WellFormedFee(std::string_view fee) {
    if (fee.empty()) return true;
    if (fee[0] == '-') fee.remove_prefix(1);
    if (fee.empty() || fee.size() > 9 || (fee[0] == '0' && fee.size() > 1)) return false;
    for (char c : fee)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (dirPath.empty()) {
        dirPath = MakeScratchDir("fees");
        if (chdir(dirPath.c_str()) != 0) std::abort();
    }
    std::ofstream("TEMPFEE.001", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));

    FeeList list;
    TextFile f;
    if (TextReset(f, "TEMPFEE.001") != 0) std::abort();
    std::string line;
    while (!TextEof(f)) {
        if (TextReadLine(f, line, ScheduleLineChars) != 0) std::abort();
        if (line.size() > ScheduleLineChars) std::abort();
        // The whole line holds at least what was kept of it.
        if (f.lineLength < line.size()) std::abort();
        FeeEntry* e = NewFeeEntry(); // the heap holds a list of any input's size
        if (!e) std::abort();
        ReadScheduleLine(line, *e);
        if (!WellFormedFee(e->FeeA.View()) || !WellFormedFee(e->FeeB.View()) ||
            !WellFormedFee(e->FeeC.View()) || e->FeeA.Length() == 0)
            std::abort(); // fee A is always set
        if (!AppendFeeEntry(list, e)) std::abort();
    }
    TextClose(f);

    for (const FeeEntry* e = list.Head; e; e = e->Next) {
        const FeeEntry* first = list.Head;
        while (first->Code.View() != e->Code.View()) first = first->Next;
        if (FindFeeEntry(list, e->Code.View()) != first) std::abort();
    }
    FreeFeeList(list);
    return 0;
}
