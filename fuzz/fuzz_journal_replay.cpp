// Opens a sound database beside a journal of arbitrary bytes. Whatever the journal holds,
// the replay must neither crash nor stray outside its memory: DbOpen either succeeds
// (the journal replayed and deleted) or fails with 10180 and leaves the journal on disk,
// the database closed and every heap block given back. A database that opened is then
// checked, walked by every key and closed, since a replayed page may be anything.
#include "db/db.h"
#include "db/db_check.h"
#include "fuzz/fuzz_support.h"
#include "platform/heap.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A walk stops after this many entries: replayed pages may form an endless in-order walk.
constexpr int MaxWalkSteps = 5000;
constexpr int32_t Length = 24;

std::string dirPath, baseName;
std::string baseData, baseIndex; // the sound database's files

std::string ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    std::fclose(f);
    return all;
}

// Keys of 10 characters without duplicates and of 5 with, several pages each, and
// records on the free chain: what page and header records can name.
void MakeBaseDatabase() {
    KeySpec spec{};
    spec.key[0] = {10, 0};
    spec.key[1] = {5, 1};
    DbHandle db = nullptr;
    DbCreate(db, baseName, Length, 2, spec);
    if (!DbOk) std::abort();
    std::vector<uint8_t> record(size_t(Length), 0);
    for (int32_t i = 1; i <= 400; ++i) {
        record[8] = uint8_t(i);
        int32_t rec = 0;
        DbAddRecord(db, rec, record.data());
        DbAddKey(db, 1, rec, "N" + std::to_string(10000 + i * 7919 % 9000));
        DbAddKey(db, 2, rec, std::string(1, char('A' + i % 7)));
    }
    for (int32_t rec : {5, 9, 200}) DbDeleteRecord(db, rec);
    DbClose(db);
    if (!DbOk) std::abort();
    baseData = ReadFile(baseName + ".DAT");
    baseIndex = ReadFile(baseName + ".IX");
}

void Walk(DbHandle db, int16_t keyNo) {
    DbClearKey(db, keyNo);
    for (int steps = 0; steps < MaxWalkSteps; ++steps) {
        int32_t recNo = 0;
        std::string key;
        DbNextKey(db, keyNo, recNo, key);
        if (!DbOk) break;
        if (int(key.size()) > db->desc[keyNo].keyLength) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dirPath = MakeScratchDir("journal");
    baseName = dirPath + "/J";
    StartFuzzEngine();
    MakeBaseDatabase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteFile(baseName + ".DAT", baseData.data(), baseData.size());
    WriteFile(baseName + ".IX", baseIndex.data(), baseIndex.size());
    std::string journal = baseName + ".DIA";
    WriteFile(journal, data, size);

    size_t heapBefore = HeapInUse();
    DbHandle db = nullptr;
    DbOpen(db, baseName);
    if (!DbOk) {
        // The only failure a journal can cause; the journal stays for a later try.
        if (DbError != DbErrJournal || db != nullptr) std::abort();
        if (!std::filesystem::exists(journal) || HeapInUse() != heapBefore) std::abort();
        return 0;
    }
    if (std::filesystem::exists(journal)) std::abort();
    DbCheckConsistency(db);
    for (int16_t k = 1; k <= db->keyCount; ++k) Walk(db, k);
    std::vector<uint8_t> record(size_t(Length), 0);
    int32_t recNo = 0;
    DbAddRecord(db, recNo, record.data());
    DbAddKey(db, 1, recNo, "ZZZ");
    DbDeleteKey(db, 2, 1, "B");
    DbClose(db);
    if (db != nullptr || HeapInUse() != heapBefore) std::abort();
    return 0;
}
