// Writes the sample data of the demo practice that `make run` sets up, and checks the
// SERVFEE database of a product directory.
//   kora_demo fees <diskette> <first> <second>   the schedules: complete, and on two
//   kora_demo servfee <dir>                      the sample SERVFEE database
//   kora_demo backup <diskette>                  the back-up diskette's packed files
//   kora_demo pack <file> <packed file>          packs one file in the back-up format
//   kora_demo check <dir>                        the engine's consistency check of SERVFEE:
//                                                both indexes against the records' keys
#include "db/db.h"
#include "demo/demo_data.h"
#include "platform/heap.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: kora_demo fees|servfee|backup|pack|check ...\n");
    return 2;
}

int Pack(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return 1;
    std::string packed = PackBytes(std::string(std::istreambuf_iterator<char>(in), {}));
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(packed.data(), std::streamsize(packed.size()));
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    DbInit();
    DbInitBuffers(int32_t(HeapFree() - 30000));
    try {
        if (command == "fees" && argc == 5) {
            WriteFeeSchedules(argv[2], argv[3], argv[4]);
        } else if (command == "servfee") {
            WriteSampleServfee(argv[2]);
        } else if (command == "backup") {
            WriteBackupDiskette(argv[2]);
        } else if (command == "pack" && argc == 4) {
            return Pack(argv[2], argv[3]);
        } else if (command == "check") {
            return CheckServfee(argv[2]);
        } else {
            return Usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kora_demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
