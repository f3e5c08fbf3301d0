// Keys in DOS form: an ordinary key is its character; an extended key arrives as 0
// followed by its scan code. These are the scan codes the programs use.
#pragma once
#include <cstdint>

enum ScanCode : uint8_t {
    ScanAltU = 22,
    ScanF1 = 59,
    ScanF2 = 60,
    ScanF3 = 61,
    ScanF4 = 62,
    ScanF5 = 63,
    ScanF6 = 64,
    ScanF7 = 65,
    ScanF8 = 66,
    ScanF9 = 67,
    ScanF10 = 68,
    ScanHome = 71,
    ScanUp = 72,
    ScanPgUp = 73,
    ScanLeft = 75,
    ScanRight = 77,
    ScanEnd = 79,
    ScanDown = 80,
    ScanPgDn = 81,
    ScanIns = 82,
    ScanDel = 83,
    ScanShiftF1 = 84, // Shift-F1..F10: 84..93
    ScanCtrlF1 = 94,  // Ctrl-F1..F10: 94..103
    ScanAltF1 = 104,  // Alt-F1..F10: 104..113
    ScanAltF2 = 105,
    ScanCtrlLeft = 115,
    ScanCtrlRight = 116,
    ScanCtrlEnd = 117,
    ScanCtrlPgDn = 118,
    ScanCtrlHome = 119,
    ScanCtrlPgUp = 132,
    ScanF11 = 133,
    ScanF12 = 134,
};

enum KeyChar : uint8_t {
    // Ctrl-C arrives as a key (the terminal is raw); the console ends the program with it
    // as an interrupt from the terminal would (console.h).
    KeyCtrlC = 3,
    KeyBackspace = 8,
    KeyTab = 9,
    KeyEnter = 13,
    KeyEsc = 27,
};
