#include "platform/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void HandleCommandLine(int argc, char** argv, const ProgramInfo& info,
                       const ProgramCommand* command) {
    if (argc <= 1) return;
    if (command && std::strcmp(argv[1], command->option) == 0) {
        std::fflush(stdout);
        std::exit(command->run(argc - 2, argv + 2));
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", info.name, info.version);
        std::exit(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: %s\n", info.name);
        if (command) std::printf("       %s %s\n", info.name, command->usage);
        std::printf("\n%s\n", info.summary);
        std::exit(0);
    }
    // The argument is the user's own text: it is not echoed, so that no control byte in
    // it can reach the terminal.
    if (command)
        std::fprintf(stderr, "%s: takes no arguments but %s (try %s --help)\n", info.name,
                     command->usage, info.name);
    else
        std::fprintf(stderr, "%s: takes no arguments (try %s --help)\n", info.name, info.name);
    std::exit(2);
}
