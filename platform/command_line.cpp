#include "platform/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* HandleCommandLine(int argc, char** argv, const ProgramInfo& info,
                              const ProgramCommand* command) {
    if (argc <= 1) return nullptr;
    if (command && std::strcmp(argv[1], command->option) == 0) {
        std::fflush(stdout);
        std::exit(command->run(argc - 2, argv + 2));
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", info.name, info.version);
        std::exit(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: %s%s%s\n", info.name, info.operand ? " " : "",
                    info.operand ? info.operand : "");
        if (command) std::printf("       %s %s\n", info.name, command->usage);
        std::printf("       %s --help | --version\n", info.name);
        std::printf("\n%s\n", info.summary);
        std::exit(0);
    }
    // A name that starts with '-' is an option; a directory of such a name is given as
    // "./-name".
    if (argc == 2 && info.operand && argv[1][0] != '-' && argv[1][0] != '\0') return argv[1];
    // The argument is the user's own text: it is not echoed, so that no control byte in
    // it can reach the terminal.
    const char* allowed = info.operand ? info.operand : command ? command->usage : nullptr;
    if (allowed)
        std::fprintf(stderr, "%s: takes no arguments but %s (try %s --help)\n", info.name, allowed,
                     info.name);
    else
        std::fprintf(stderr, "%s: takes no arguments (try %s --help)\n", info.name, info.name);
    std::exit(2);
}
