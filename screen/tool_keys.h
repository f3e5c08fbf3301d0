// The keyboard and speaker as the settings screens and the maintenance tools use them: a
// key read whole, and the beep of those screens.
#pragma once
#include "platform/console.h"

// Reads one key; an extended key comes back as 0 with its scan code read as well, so
// that the scan code is never taken for a typed character by the next read.
inline char ReadWholeKey() {
    char key = ReadKey();
    if (key == 0) ReadKey();
    return key;
}

// The beep of the settings and maintenance screens: 450 Hz for 300 ms.
inline void ToolBeep() {
    Beep(450, 300);
}
