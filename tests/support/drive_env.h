// The drive table of a test: every KORA_DRIVE_ variable cleared, and a count of the
// critical-error (drive not ready) calls.
#pragma once
#include <cstdlib>
#include <string>

inline int notReadyCalls = 0;
inline void CountNotReady() {
    ++notReadyCalls;
}

inline void ClearDriveVariables() {
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        unsetenv((std::string("KORA_DRIVE_") + letter).c_str());
}
