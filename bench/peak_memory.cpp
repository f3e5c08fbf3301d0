#include "bench/peak_memory.h"

#include "bench/harness.h"

#include <fstream>
#include <malloc.h>
#include <string>

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes.
int64_t StatusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1)) * 1024;
    BenchFail("/proc/self/status", "no " + name);
}

} // namespace

int64_t StartPeakResident() {
    malloc_trim(0);
    // 5 sets the process's peak resident size back to its resident size (Linux 4.0).
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5\n";
    clear.close();
    if (!clear) BenchFail("/proc/self/clear_refs", "the peak resident size cannot be reset");
    return StatusBytes("VmRSS");
}

int64_t PeakResident() {
    return StatusBytes("VmHWM");
}
