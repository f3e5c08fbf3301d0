// KORATOOL takes no command-line arguments; everything it needs is in the product
// directory (the current directory) and the drive table.
#include "tool/koratool.h"

int main() {
    RunKoraTool();
}
