// The updater takes one argument at most, the release directory; without it, it finds the
// release from its own path or the directory it was started in, and asks for the product
// directory.
#include "platform/command_line.h"
#include "updater/updater.h"

namespace {

const ProgramInfo Info = {
    "koraupdate", KORA_VERSION,
    "Installs a new release of KORA. The release is the directory that holds KORA.EXE,\n"
    "KORA.DX and KORATOOL.EXE: RELEASE-DIRECTORY when it is given; otherwise the root of\n"
    "the drive that holds koraupdate itself when the release is there (a release\n"
    "diskette), or else the directory koraupdate is started in. It asks for the product\n"
    "directory and copies the three files into it.\n"
    "\n"
    "Drives: KORA_DRIVE_A ... KORA_DRIVE_Z name the host directory of each DOS drive\n"
    "letter; C: defaults to the home directory. See koraupdate(1).",
    "[RELEASE-DIRECTORY]"};

} // namespace

int main(int argc, char** argv) {
    RunKoraUpdate(HandleCommandLine(argc, argv, Info));
}
