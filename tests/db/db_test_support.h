// Shared set-up of the engine tests: a temporary product directory made current, the
// engine started as the utility starts it, and helpers to look at files byte by byte.
#pragma once
// The engine's tests look inside it: its internal headers beside its interface.
#include "db/data_file.h"
#include "db/db.h"
#include "db/db_check.h"
#include "db/db_init.h"
#include "db/db_names.h"
#include "db/disk_layout.h"
#include "db/dos_file_ops.h"
#include "db/page_cache.h"
#include "db/status_report.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/fault.h"
#include "platform/heap.h"
#include "platform/runtime.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline int32_t I32At(const std::string& bytes, size_t at) {
    return LoadI32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}
inline int16_t I16At(const std::string& bytes, size_t at) {
    return LoadI16(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// A KeySpec from (length, duplicates) pairs.
inline KeySpec Keys(std::initializer_list<std::pair<int, int>> keys) {
    KeySpec spec{};
    int i = 0;
    for (auto [length, dup] : keys) spec.key[i++] = {uint8_t(length), uint8_t(dup)};
    return spec;
}

// The memory floor that leaves room for exactly n page buffers.
inline int32_t FloorFor(int n) {
    return int32_t(HeapFree() - size_t(n) * PageBufferSize);
}

class EngineTest : public ::testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        ResetEverything();
        DbInit();
        ASSERT_EQ(DbInitBuffers(FloorFor(BufferCount())), BufferCount());
    }
    void TearDown() override { ResetEverything(); }
    virtual int BufferCount() const { return 12; }

    // Creates a database and leaves it open, failing the test when that does not work.
    DbHandle Create(const std::string& name, int32_t recordLength,
                    std::initializer_list<std::pair<int, int>> keys) {
        DbHandle db = nullptr;
        DbCreate(db, name, recordLength, int16_t(keys.size()), Keys(keys));
        EXPECT_TRUE(DbOk) << DbError;
        return db;
    }
    DbHandle Open(const std::string& name) {
        DbHandle db = nullptr;
        DbOpen(db, name);
        EXPECT_TRUE(DbOk) << DbError;
        return db;
    }
    void Close(DbHandle& db) {
        DbClose(db);
        EXPECT_TRUE(DbOk) << DbError;
    }
    // Every entry of a key in order, as (key, record number).
    std::vector<std::pair<std::string, int32_t>> Scan(DbHandle db, int keyNo) {
        std::vector<std::pair<std::string, int32_t>> out;
        DbClearKey(db, int16_t(keyNo));
        int32_t rec = 0;
        std::string key;
        for (;;) {
            DbNextKey(db, int16_t(keyNo), rec, key);
            if (!DbOk) break;
            out.emplace_back(key, rec);
        }
        EXPECT_EQ(DbError, DbErrEndOfIndex);
        return out;
    }
};
