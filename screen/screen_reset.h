// The screen toolkit's state put back as a process starts, for tests between cases.
#pragma once

// The window layer (its windows closed and their buffers given back, no error hook), the
// colours of forms back to the fixed set, and the screen target as before InitVideo.
void ResetScreen();
