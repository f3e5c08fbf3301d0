// The command line of both programs: they take no arguments, but answer --help and
// --version on standard output without touching the screen or any file, as a program on
// this system is expected to.
#pragma once

struct ProgramInfo {
    const char* name;    // "koratool"
    const char* version; // "1.0.0"
    const char* summary; // the --help text after the usage line
};

// Returns when there are no arguments. --help or --version prints and ends with 0; any
// other argument is refused with one line on stderr and exit status 2.
void HandleCommandLine(int argc, char** argv, const ProgramInfo& info);
