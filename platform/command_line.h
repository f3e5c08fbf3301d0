// The command line of both programs: they answer --help and --version on standard output
// without touching the screen or any file, as a program on this system is expected to.
// Beyond those, a program may take one command of its own (koratool --check), or one
// operand that is no option (koraupdate's release directory); otherwise it takes no
// arguments.
#pragma once

struct ProgramInfo {
    const char* name;    // "koratool"
    const char* version; // "1.0.0"
    const char* summary; // the --help text after the usage lines
    // The one operand the program takes, as its usage line names it
    // ("[RELEASE-DIRECTORY]"), or null when it takes none.
    const char* operand = nullptr;
};

// A command that runs instead of the program when the first argument is its option.
struct ProgramCommand {
    const char* option; // "--check"
    const char* usage;  // its usage line after the program's name: "--check [DIRECTORY]"
    // Runs with the arguments after the option and returns the exit status.
    int (*run)(int argc, char** argv);
};

// Returns the operand, or null when there are no arguments. --help or --version prints
// and ends with 0; the command's option runs the command and ends with its status; any
// other argument (an option, or more than the one operand) is refused with one line on
// stderr and exit status 2.
const char* HandleCommandLine(int argc, char** argv, const ProgramInfo& info,
                              const ProgramCommand* command = nullptr);
