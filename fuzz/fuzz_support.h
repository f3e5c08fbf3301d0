// What the fuzz targets share: a scratch directory of real files, made once per process
// and removed at its exit, and the engine started as KORATOOL starts it.
#pragma once
#include "db/db.h"
#include "db/page_cache.h" // PageBufferSize
#include "platform/heap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_support {
inline std::string scratchDir;
inline void RemoveScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(scratchDir, ec);
}
} // namespace fuzz_support

// Makes /tmp/kora-fuzz-<tag>-XXXXXX and returns its path.
inline std::string MakeScratchDir(const char* tag) {
    std::string tmpl = std::string("/tmp/kora-fuzz-") + tag + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    fuzz_support::scratchDir = tmpl;
    std::atexit(fuzz_support::RemoveScratchDir);
    return tmpl;
}

inline void WriteFile(const std::string& path, const void* bytes, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (n > 0 && std::fwrite(bytes, 1, n, f) != n) std::abort();
    std::fclose(f);
}

// The engine as KORATOOL starts it: its start-up and a cache of 12 buffers.
inline void StartFuzzEngine() {
    SetHeapBudget(DefaultHeapBudget);
    DbInit();
    if (DbInitBuffers(int32_t(HeapFree() - 12 * PageBufferSize)) != 12) std::abort();
}
