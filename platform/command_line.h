// The command line of both programs: they answer --help and --version on standard output
// without touching the screen or any file, as a program on this system is expected to.
// Beyond those, a program may take one command of its own (koratool --check); otherwise
// it takes no arguments.
#pragma once

struct ProgramInfo {
    const char* name;    // "koratool"
    const char* version; // "1.0.0"
    const char* summary; // the --help text after the usage lines
};

// A command that runs instead of the program when the first argument is its option.
struct ProgramCommand {
    const char* option; // "--check"
    const char* usage;  // its usage line after the program's name: "--check [DIRECTORY]"
    // Runs with the arguments after the option and returns the exit status.
    int (*run)(int argc, char** argv);
};

// Returns when there are no arguments. --help or --version prints and ends with 0; the
// command's option runs the command and ends with its status; any other argument is
// refused with one line on stderr and exit status 2.
void HandleCommandLine(int argc, char** argv, const ProgramInfo& info,
                       const ProgramCommand* command = nullptr);
