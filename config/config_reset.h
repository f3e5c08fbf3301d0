// The configuration's state put back as a process starts, for tests between cases.
#pragma once

// KORA.CFG closed and its record and colours back to the built-in ones; the service-code
// view closed.
void ResetConfig();
