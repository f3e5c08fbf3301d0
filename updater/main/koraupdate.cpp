// The updater takes no command-line arguments: it finds its source drive from its own
// path and asks for the product directory.
#include "updater/updater.h"

int main() {
    RunKoraUpdate();
}
