// The platform's state put back as a process starts, for tests between cases.
#pragma once

// Every module of the platform: exit procedures and handlers, open files and temporaries,
// the benchmarks' sync switch, the practice lock, the fault hook, the record of file
// calls, the fixed clock, the heap budget, the drive table, the video memory and the
// console (headless mode, once started, stays). Blocks still taken from the heap stay
// counted: the layers above give theirs back first.
void ResetPlatform();
