// The memory a piece of work takes, as the system counts it: the resident pages of the
// process (heap and the pages of mapped files alike), read from /proc/self/status.
#pragma once
#include <cstdint>

// Marks the start: gives the heap's free memory back to the system (so that the work
// cannot reuse pages that were resident before it), sets the peak back to what is resident
// now, and returns that.
int64_t StartPeakResident();
// The most bytes resident since the start.
int64_t PeakResident();
