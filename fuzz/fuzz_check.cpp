// The read-only check of a database's files (koratool --check) over arbitrary bytes. The
// input is a data file and an index file: a 2-byte little-endian length, that many bytes
// of SERVFEE.DAT (fewer when the input ends first), and the rest as SERVFEE.IX. Each
// input is checked twice, as any database and with SERVFEE's key function; whatever the
// bytes, the check must neither crash nor stray outside its memory, must end, must name
// at most 5 problems, and must leave both files as they were.
#include "db/db.h"
#include "fuzz/fuzz_support.h"
#include "maint/fee_update.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string dirPath;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void CheckOnce(KeyFunc keyFunc) {
    const DbFileReport r = DbCheckFiles(dirPath, "SERVFEE", keyFunc, ServfeeRecordLength);
    if (r.problems.size() > 5 || r.moreProblems < 0) std::abort();
    if (r.moreProblems > 0 && r.problems.size() != 5) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dirPath = MakeScratchDir("check");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t dataLength = size_t(data[0]) | size_t(data[1]) << 8;
    const uint8_t* rest = data + 2;
    const size_t restSize = size - 2;
    if (dataLength > restSize) dataLength = restSize;
    const std::string dat = dirPath + "/SERVFEE.DAT", ix = dirPath + "/SERVFEE.IX";
    WriteFile(dat, rest, dataLength);
    WriteFile(ix, rest + dataLength, restSize - dataLength);

    CheckOnce(nullptr);
    CheckOnce(ServfeeKey);

    const std::string datAfter = ReadAll(dat), ixAfter = ReadAll(ix);
    if (datAfter.size() != dataLength || std::memcmp(datAfter.data(), rest, dataLength) != 0)
        std::abort();
    if (ixAfter.size() != restSize - dataLength ||
        std::memcmp(ixAfter.data(), rest + dataLength, ixAfter.size()) != 0)
        std::abort();
    return 0;
}
