// KORATOOL takes no command-line arguments; everything it needs is in the product
// directory (the current directory) and the drive table.
#include "tool/koratool.h"
#include "platform/command_line.h"

namespace {

const ProgramInfo Info = {
    "koratool", KORA_VERSION,
    "The configuration and maintenance utility of KORA. Run it in the product directory\n"
    "(the one that holds KORA.CFG). On its first run it walks through the set-up of the\n"
    "practice; afterwards it offers the settings and the maintenance tools from a menu bar.\n"
    "\n"
    "Drives: KORA_DRIVE_A ... KORA_DRIVE_Z name the host directory of each DOS drive\n"
    "letter; C: defaults to the home directory. See koratool(1)."};

} // namespace

int main(int argc, char** argv) {
    HandleCommandLine(argc, argv, Info);
    RunKoraTool();
}
