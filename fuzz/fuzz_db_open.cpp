// Opens and works on a database built from arbitrary bytes. The input is a data file and
// an index file: a 2-byte little-endian length, that many bytes of X.DAT (fewer when the
// input ends first), and the rest as X.IX. Whatever the bytes, the engine must neither
// crash nor stray outside its memory, and a damage it detects is reported as 10010 (at
// open also 10070 for a data file too short for its header, 10060 and 10120 for a key
// count or page size out of range); any other code, or a block left allocated, aborts.
//
// Each input is opened, checked with the consistency checker, walked by every key to the
// end, read by some of the record numbers found, changed by a few key insertions and
// removals (so that splits, rotations, borrows and merges run over damaged pages), and
// closed.
//
// A header may name records or pages far past the end of its file, and the engine extends
// a file to the place a new record or page takes, as it must. So that no input writes
// gigabytes, the process may write no file past MaxFileBytes: a write beyond it fails as
// on a full disk (10075), which the engine reports like any other.
#include "db/db.h"
#include "db/db_check.h"
#include "fuzz/fuzz_support.h"
#include "platform/heap.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// A walk stops after this many entries: a damaged tree may hold an in-order walk of
// billions of entries (every page's children naming the same page below it) without
// any level being deeper than the engine allows.
constexpr int MaxWalkSteps = 20000;
// Changes tried per key; enough to split a page of 62 entries and to empty one of 31.
constexpr int MaxChanges = 80;
// Records larger than this are not read: the caller's buffer would have to hold them.
constexpr int32_t MaxRecordRead = 1 << 16;
constexpr rlim_t MaxFileBytes = 8 << 20;

std::string dirPath;  // the temporary directory, created once
std::string baseName; // dirPath + "/X", the database name given to DbOpen

// Every code DbOpen may leave for a file that exists and a directory that works.
bool KnownOpenError(int16_t code) {
    switch (code) {
    case DbErrRebuild:
    case DbErrPageSize:
    case DbErrTooManyKeys:
    case DbErrShortRead:
    case DbErrOpenKeyMemory:
    case DbErrOpenMemory: return true;
    default: return false;
    }
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Next() { return size == 0 ? 0 : data[at++ % size]; }
};

// A key made from input bytes: length 0..keyLength, each character either any byte or
// one of a small alphabet, so that keys fall anywhere in the order and also collide with
// stored ones now and then.
std::string MakeKey(Input& in, int keyLength) {
    int length = keyLength > 0 ? in.Next() % (keyLength + 1) : 0;
    std::string key;
    for (int i = 0; i < length; ++i) {
        uint8_t c = in.Next();
        key += (c & 1) ? char('A' + (c >> 1) % 8) : char(in.Next());
    }
    return key;
}

void WorkOnKey(DbHandle db, int16_t keyNo, Input& in, std::vector<uint8_t>& record) {
    std::vector<std::pair<std::string, int32_t>> seen;
    DbClearKey(db, keyNo);
    if (!DbOk) std::abort();
    for (int steps = 0; steps < MaxWalkSteps; ++steps) {
        int32_t recNo = 0;
        std::string key;
        DbNextKey(db, keyNo, recNo, key);
        if (!DbOk) {
            if (DbError != DbErrEndOfIndex && DbError != DbErrRebuild) std::abort();
            break;
        }
        if (int(key.size()) > db->desc[keyNo].keyLength) std::abort();
        if (seen.size() < MaxChanges) seen.emplace_back(key, recNo);
    }

    // Records named by the index, as a caller would read them.
    int32_t recordLength = db->desc[0].unitSize;
    if (recordLength <= MaxRecordRead) {
        record.resize(size_t(recordLength));
        for (size_t i = 0; i < seen.size() && i < 16; ++i)
            DbGetRecord(db, seen[i].second, record.data());
    }

    int keyLength = db->desc[keyNo].keyLength;
    for (int i = 0; i < MaxChanges; ++i) {
        std::string key = MakeKey(in, keyLength);
        DbAddKey(db, keyNo, int32_t(in.Next()) + 1, key);
    }
    for (size_t i = 0; i < seen.size(); ++i) DbDeleteKey(db, keyNo, seen[i].second, seen[i].first);
    // The walk again, over what the changes left.
    DbClearKey(db, keyNo);
    for (int steps = 0; steps < MaxWalkSteps; ++steps) {
        int32_t recNo = 0;
        std::string key;
        DbNextKey(db, keyNo, recNo, key);
        if (!DbOk) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const rlimit files = {MaxFileBytes, MaxFileBytes};
    if (setrlimit(RLIMIT_FSIZE, &files) != 0) std::abort();
    dirPath = MakeScratchDir("db");
    baseName = dirPath + "/X";
    StartFuzzEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A write past the limit is refused with EFBIG, instead of the signal that ends the
    // run (whose handler libFuzzer installs after the initialisation).
    static const bool signalIgnored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    if (!signalIgnored) std::abort();
    if (size < 2) return 0;
    size_t dataLength = size_t(data[0]) | size_t(data[1]) << 8;
    const uint8_t* rest = data + 2;
    size_t restSize = size - 2;
    if (dataLength > restSize) dataLength = restSize;
    WriteFile(baseName + ".DAT", rest, dataLength);
    WriteFile(baseName + ".IX", rest + dataLength, restSize - dataLength);

    size_t heapBefore = HeapInUse();
    DbHandle db = nullptr;
    DbOpen(db, baseName);
    if (!DbOk) {
        if (!KnownOpenError(DbError) || db != nullptr) std::abort();
        if (HeapInUse() != heapBefore) std::abort();
        return 0;
    }

    DbCheckConsistency(db);
    Input in{data, size};
    std::vector<uint8_t> record;
    for (int16_t k = 1; k <= db->keyCount; ++k) WorkOnKey(db, k, in, record);

    int32_t recordLength = db->desc[0].unitSize;
    if (recordLength <= MaxRecordRead) {
        record.assign(size_t(recordLength), 0);
        int32_t recNo = 0;
        DbAddRecord(db, recNo, record.data());
        DbGetRecord(db, 1, record.data());
        DbDeleteRecord(db, 1);
        DbUsedRecords(db);
    }
    DbCheckConsistency(db);

    DbClose(db);
    if (db != nullptr || HeapInUse() != heapBefore) std::abort();
    return 0;
}
