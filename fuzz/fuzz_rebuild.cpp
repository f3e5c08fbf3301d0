// Rebuilds a database from a data file of arbitrary bytes. Whatever the file holds, the
// rebuild must neither crash nor stray outside its memory, and when it succeeds the
// database it made opens, is consistent, and holds one entry per record in every index
// it built, under the record's key; every heap block is given back either way.
//
// Input: byte 0 chooses the record length (21..84), byte 1 the options (duplicates in
// either index, empty keys left out, an index skipped, little memory so that keys are
// sorted in small batches, an abort at some record followed by a second rebuild, a
// set-aside file beside the data file), byte 2 where that abort comes; the rest is the
// data file, or, with a set-aside file, its first half and the set-aside file its second.
// A set-aside file that the rebuild says it kept holds its bytes. The key function takes its keys
// from the record's bytes, so equal keys, empty keys and keys too long for the index all come up.
#include "db/db.h"
#include "db/db_check.h"
#include "db/rebuild.h"
#include "fuzz/fuzz_support.h"
#include "platform/heap.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string dirPath, baseName;
int32_t abortAt = 0, progressCalls = 0;

// Key 1 (10 characters): up to 11 bytes from offset 5, its length from byte 4, so that
// now and then it is too long. Key 2 (5 characters): up to 5 bytes from offset 16.
std::string FuzzKey(void* record, int16_t keyNo) {
    const auto* r = static_cast<const uint8_t*>(record);
    if (keyNo == 1) return std::string(reinterpret_cast<const char*>(r + 5), r[4] % 12);
    return std::string(reinterpret_cast<const char*>(r + 16), r[15] % 6);
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

void AbortSomewhere(int16_t, int32_t, int32_t, void*, uint16_t) {
    if (++progressCalls == abortAt) RebuildAbort = true;
}

// Every code a rebuild of an existing data file in a working directory may end with.
bool KnownRebuildError(int16_t code) {
    switch (code) {
    case DbErrShortRead:
    case DbErrKeyTooLong:
    case DbErrRebuildAborted: return true;
    default: return false;
    }
}

// The rebuilt database: it opens, is consistent, and each index has its entry count.
void CheckRebuilt(const KeySpec& spec, const CheckOptions& check) {
    DbHandle db = nullptr;
    DbOpen(db, baseName);
    if (!DbOk) std::abort();
    if (!DbCheckConsistency(db, check).empty()) std::abort();
    if (db->keyCount != 2 || db->desc[0].freeCount > db->desc[0].highest) std::abort();
    for (int k = 1; k <= 2; ++k)
        if (db->desc[k].keyLength != spec.key[k - 1].length) std::abort();
    DbClose(db);
    if (!DbOk) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dirPath = MakeScratchDir("rebuild");
    baseName = dirPath + "/R";
    StartFuzzEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    int32_t recordLength = 21 + data[0] % 64;
    uint8_t options = data[1];
    for (const char* ext : {".DAT", ".IX", ".SAV", ".MSG", ".DIA", ".S01"})
        std::filesystem::remove(baseName + ext);
    const bool setAside = options & 128;
    const size_t dataBytes = setAside ? (size - 3) / 2 : size - 3;
    WriteFile(baseName + ".DAT", data + 3, dataBytes);
    if (setAside) WriteFile(baseName + ".SAV", data + 3 + dataBytes, size - 3 - dataBytes);

    KeySpec spec{};
    spec.key[0] = {10, uint8_t(options & 1)};
    spec.key[1] = {5, uint8_t(options >> 1 & 1)};
    ResetRebuildState();
    RebuildEmptyKeys = !(options & 4);
    if (options & 8) RebuildSkipKey = int16_t(1 + (options >> 4 & 1));
    CheckOptions check;
    check.keyFunc = FuzzKey;
    check.emptyKeysSkipped = !RebuildEmptyKeys;
    check.skippedKey = RebuildSkipKey;
    abortAt = options & 32 ? 1 + data[2] : 0;
    progressCalls = 0;
    RebuildProgress = abortAt ? AbortSomewhere : nullptr;

    size_t heapBefore = HeapInUse();
    // Little memory: room for the database and a few hundred bytes of keys.
    if (options & 64) SetHeapBudget(heapBefore + 2600 + size_t(data[2]) * 8);
    DbRebuild(baseName, recordLength, 2, spec, FuzzKey);
    SetHeapBudget(DefaultHeapBudget);
    if (HeapInUse() != heapBefore) std::abort();
    bool aborted = !DbOk && DbError == DbErrRebuildAborted;
    if (!DbOk && !KnownRebuildError(DbError) && DbError != DbErrRebuildMemory &&
        DbError != DbErrCreateMemory && DbError != DbErrCreateKeyMemory)
        std::abort();
    if (DbOk) CheckRebuilt(spec, check);
    if (setAside) {
        const bool kept = !RebuildKeptFile.empty();
        if (kept && (RebuildKeptFile != baseName + ".S01" ||
                     ReadFile(RebuildKeptFile) !=
                         std::string(reinterpret_cast<const char*>(data + 3 + dataBytes),
                                     size - 3 - dataBytes)))
            std::abort();
    }

    // After an abort the next rebuild takes up the data again.
    if (aborted) {
        RebuildProgress = nullptr;
        // The skip applied to the first rebuild only: this one builds every index.
        check.skippedKey = 0;
        DbRebuild(baseName, recordLength, 2, spec, FuzzKey);
        if (!DbOk && !KnownRebuildError(DbError)) std::abort();
        if (DbOk) CheckRebuilt(spec, check);
        if (HeapInUse() != heapBefore) std::abort();
    }
    ResetRebuildState();
    return 0;
}
