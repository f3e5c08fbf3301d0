// KORATOOL, the configuration and maintenance utility: start-up, first-run set-up, the
// menu loop and exit.
#pragma once
#include <cstdint>

// The whole program; ends the process (exit code 0, or a run-time error).
[[noreturn]] void RunKoraTool();

// The engine's page cache takes its buffers from the free memory, leaving all but 30000
// bytes of it to the rest of the program. False when too few buffers fit.
bool TakePageBuffers();

// The first-run set-up: the welcome texts, then every settings question in order, and
// the built-in service codes appended to KORA.CFG. False when the user left with Esc at
// the welcome texts, before anything was stored.
bool RunFirstRunSetup();

// KORA.CFG at start: loaded when it is there; for a new practice (no KORA.CFG) the blank
// record in memory only, with no file open, so that a set-up left before its first
// answer leaves the directory as it was.
void LoadOrStartConfig();
// Saves Config; the first save of a new practice creates KORA.CFG with it.
void SaveConfigCreatingIt();

// The menu loop, from the main menu bar until its Quit.
void RunMenuLoop();

// Blanks the whole screen in the console's text attribute.
void ClearScreen();
// Blanks one screen row in attribute 0.
void BlankRow(uint8_t row);
