// Unpacks arbitrary bytes as a packed back-up file. The decoder is fed the input in
// pieces of sizes taken from the input itself and must give what a plain decoder of the
// whole input gives; then the real UnpackFile restores it from a file over an old
// target, which must afterwards hold either the complete unpacked data (when the input
// ended on a packet boundary) or the old bytes, with no temporary file left beside it.
// Restored as a data file and as KORA.CFG, whose whole-file rules read the unpacked
// header, the target is either the unpacked data or the old bytes all the same.
#include "fuzz/fuzz_support.h"
#include "maint/restore_unpack.h"
#include "platform/console.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "screen/windows.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string dirPath; // the temporary product directory, created once and made current

void Start() {
    dirPath = MakeScratchDir("unpack");
    if (chdir(dirPath.c_str()) != 0) std::abort();
    InitVideo();
    StartHeadless();
    InitWindows(0, true);
    OpenWindow(0, 0, 8, 44, 0x07, 0x07, 4, 1);
}

// The format read the plainest way: a header, then its bytes.
bool Reference(const uint8_t* in, size_t n, std::string& out) {
    size_t i = 0;
    while (i < n) {
        int c = int8_t(in[i++]);
        if (c > 0) {
            if (n - i < size_t(c)) {
                out.append(reinterpret_cast<const char*>(in + i), n - i);
                return false;
            }
            out.append(reinterpret_cast<const char*>(in + i), size_t(c));
            i += size_t(c);
        } else {
            if (i == n) return false;
            out.append(c == 0 ? 1 : size_t(-c), char(in[i++]));
        }
    }
    return true;
}

void AppendPiece(void* out, uint8_t byte, uint8_t count) {
    if (count < 1 || count > 128) std::abort();
    static_cast<std::string*>(out)->append(count, char(byte));
}

std::string ReadAll(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    std::string expected;
    const bool whole = Reference(data, size, expected);

    // Fed in pieces whose sizes are the input's own bytes.
    PacketDecoder d;
    std::string pieces;
    for (size_t i = 0, k = 0; i < size; ++k) {
        size_t chunk = 1 + data[k % size] % 64;
        if (chunk > size - i) chunk = size - i;
        FeedPacked(d, data + i, chunk, AppendPiece, &pieces);
        i += chunk;
    }
    if (pieces != expected || EndsOnPacket(d) != whole) std::abort();

    // The real restore from a file.
    {
        std::ofstream("X.D!", std::ios::binary)
            .write(reinterpret_cast<const char*>(data), std::streamsize(size));
        std::ofstream("X.DAT", std::ios::binary) << "old";
    }
    StartHeadless("x"); // the key that the message of an incomplete file waits for
    const bool replaced = UnpackFile("X.D!", "X.DAT");
    // An empty result is no file to restore: the old one stays.
    const bool restorable = whole && !expected.empty();
    if (replaced != restorable) std::abort();
    if (ReadAll("X.DAT") != (restorable ? expected : std::string("old"))) std::abort();
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dirPath)) (void)e, ++files;
    if (files != 2) std::abort(); // X.D! and X.DAT, nothing half written

    for (RestoredKind kind : {RestoredKind::DataFile, RestoredKind::ConfigFile}) {
        std::ofstream("X.DAT", std::ios::binary) << "old";
        StartHeadless("x");
        const bool put = UnpackFile("X.D!", "X.DAT", kind);
        if (put && !restorable) std::abort();
        if (ReadAll("X.DAT") != (put ? expected : std::string("old"))) std::abort();
    }
    return 0;
}
