// Reads arbitrary bytes as the practice lock file's record, as a start that finds the
// practice in use reads it to name the holder. A record that names a holder has three
// words, the process id decimal and at most ten digits, and writes back to a record that
// names the same holder.
#include "platform/practice_lock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const PracticeLockHolder holder = ParsePracticeLockRecord(bytes);
    if (holder.program.empty()) {
        if (!holder.pid.empty() || !holder.host.empty()) std::abort();
        return 0;
    }
    if (holder.pid.empty() || holder.pid.size() > 10 || holder.host.empty()) std::abort();
    for (char ch : holder.pid)
        if (ch < '0' || ch > '9') std::abort();
    for (const std::string* word : {&holder.program, &holder.pid, &holder.host})
        if (word->find_first_of(" \r\n") != std::string::npos) std::abort();
    const PracticeLockHolder again = ParsePracticeLockRecord(FormatPracticeLockRecord(holder));
    if (again.program != holder.program || again.pid != holder.pid || again.host != holder.host)
        std::abort();
    return 0;
}
