// The updater takes no command-line arguments: it finds its source drive from its own
// path and asks for the product directory.
#include "platform/command_line.h"
#include "updater/updater.h"

namespace {

const ProgramInfo Info = {
    "koraupdate", KORA_VERSION,
    "Installs a new release of KORA from a diskette. Start it from the diskette (the\n"
    "directory mapped as a drive that holds it, or any directory, which then serves as\n"
    "A:); it asks for the product directory and copies KORA.EXE, KORA.DX and\n"
    "KORATOOL.EXE into it.\n"
    "\n"
    "Drives: KORA_DRIVE_A ... KORA_DRIVE_Z name the host directory of each DOS drive\n"
    "letter; C: defaults to the home directory. See koraupdate(1)."};

} // namespace

int main(int argc, char** argv) {
    HandleCommandLine(argc, argv, Info);
    RunKoraUpdate();
}
