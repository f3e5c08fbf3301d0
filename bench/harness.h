// What every comparing benchmark shares: one core for the whole run, a clock, the spread
// of a figure over rounds, and the way out when an engine fails.
//
// Engines are measured in rounds: in each round every engine runs each case once, one
// after the other (the first engine turning from round to round), so that a slower spell
// of the machine falls on all of them alike. A ratio between two engines is taken within
// each round and printed as its median and range over the rounds.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The smallest cache memory compared: what KORATOOL's start-up leaves to the page cache
// (free memory less 30000 bytes), its 12 buffers.
constexpr int32_t KoraToolCacheBytes = 30000;

// The benchmark ends with the message "<program>: what: detail".
[[noreturn]] void BenchFail(const std::string& what, const std::string& detail);

// Keeps the process on one core (the highest it may run on, away from the interrupts that
// tend to land on the first) and returns it.
int PinToOneCore();

// "AMD EPYC, 15 cores": the model of /proc/cpuinfo and the cores the process may use.
std::string MachineText();

using BenchClock = std::chrono::steady_clock;
double SecondsSince(BenchClock::time_point start);

struct Spread {
    double median = 0, low = 0, high = 0;
};
// Of at least one value; the median of an even count is the mean of the middle two.
Spread SpreadOf(std::vector<double> values);
// "2.31 [2.10-2.45]".
std::string SpreadText(const Spread& s);
// 1234567 as "1,234,567".
std::string GroupedText(double value);
