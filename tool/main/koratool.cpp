// KORATOOL itself takes no command-line arguments; everything it needs is in the product
// directory (the current directory) and the drive table. --check runs the read-only check
// of a product directory's files instead.
#include "tool/koratool.h"
#include "platform/command_line.h"
#include "tool/check_files.h"

namespace {

const ProgramInfo Info = {
    "koratool", KORA_VERSION,
    "The configuration and maintenance utility of KORA. Run it in the product directory\n"
    "(the one that holds KORA.CFG). On its first run it walks through the set-up of the\n"
    "practice; afterwards it offers the settings and the maintenance tools from a menu bar.\n"
    "\n"
    "--check [--quiet] [DIRECTORY] checks the files of the product directory (default:\n"
    "the current directory) and changes nothing: KORA.CFG, every database (*.DAT with its\n"
    ".IX: headers, lengths, free chains, every index tree and every record in every index),\n"
    "KORA.DX and KORA.LOG. It prints one line per file, \"NAME: sound (...)\",\n"
    "\"NAME: damaged: <what and where>\" or \"NAME: cannot be read: <what it is>\" (a\n"
    "FIFO, a directory, a link to nothing ...), notes on what is not damage, and a summary\n"
    "line; --quiet prints only what is damaged or cannot be read. Exit status: 0 all sound,\n"
    "1 something damaged or not readable, 2 a usage error or a directory that cannot be\n"
    "listed.\n"
    "\n"
    "Drives: KORA_DRIVE_A ... KORA_DRIVE_Z name the host directory of each DOS drive\n"
    "letter; C: defaults to the home directory. See koratool(1)."};

const ProgramCommand Check = {"--check", "--check [--quiet] [DIRECTORY]", RunFileCheck};

} // namespace

int main(int argc, char** argv) {
    HandleCommandLine(argc, argv, Info, &Check);
    RunKoraTool();
}
