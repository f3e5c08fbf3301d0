/*
 * Gives the benchmarks their process setup and their figures: pinning, a description of the
 * machine, elapsed time, and numbers reduced to a spread and formatted as text. A failed system
 * call while pinning ends the process through BenchFail, whereas MachineText falls back to
 * placeholder values.
 */
#include "bench/harness.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sched.h>

void BenchFail(const std::string& what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what.c_str(),
                 detail.c_str());
    std::exit(1);
}

int PinToOneCore() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        BenchFail("sched_getaffinity", std::strerror(errno));
    int core = -1;
    // The loop runs upward, so the last core found in the mask, the highest, wins.
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) core = c;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    if (core < 0 || sched_setaffinity(0, sizeof one, &one) != 0)
        BenchFail("sched_setaffinity", std::strerror(errno));
    return core;
}

std::string MachineText() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown processor";
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            model = line.substr(line.find(':') + 1);
            model.erase(0, model.find_first_not_of(" \t"));
            break;
        }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Counts the cores of the current mask, so call this before PinToOneCore; afterwards it would
    // say 1.
    int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    return model + ", " + std::to_string(cores) + " cores";
}

double SecondsSince(BenchClock::time_point start) {
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    Spread s;
    s.low = values.front();
    s.high = values.back();
    // Sorted values 1, 2, 4, 9 give (2 + 4) / 2 = 3; of three values the one at index 1 is taken.
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return s;
}

std::string SpreadText(const Spread& s) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", s.median, s.low, s.high);
    return text;
}

std::string GroupedText(double value) {
    std::string digits = std::to_string(static_cast<long long>(value + 0.5));
    // Works from the right so that earlier insertions don't shift later positions: 1234567 takes
    // commas at 4 and then 1, and 123 starts at 0 and takes none.
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
    return digits;
}
