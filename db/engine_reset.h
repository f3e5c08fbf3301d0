// The engine's state put back as a process starts, for tests between cases.
#pragma once

// Every open database closed without a write, the page buffers given back, the critical
// error handler restored, the status cleared, and the rebuild's options and progress hook
// back to their defaults.
void ResetEngine();
