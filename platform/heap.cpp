// Heap accounting: blocks come from the C++ heap (the largest from the host), counted against
// a budget.
#include "platform/heap.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace {

// Bytes of the blocks handed out and not yet given back; never above the budget at the
// moment a block is taken (a later lower budget may leave it above).
size_t inUse = 0;
size_t budget = DefaultHeapBudget;

// A block this large (the page buffers of a large cache) is mapped from the host on its
// own rather than taken from the C++ heap: fresh pages are zero already, so the block takes
// memory only where it is touched, whatever the heap held before (a heap block would be
// cleared, and so touched, whole), and it goes back to the host when given back. It is
// placed on huge pages, and the host asked to back it by them, so that a walk of it at
// random does not miss the address translation cache at every step; a huge page takes its
// 2 MiB once touched.
constexpr size_t HugePage = size_t(2) << 20;
constexpr size_t MappedBlock = 2 * HugePage;

size_t MappedLength(size_t bytes) {
    return (bytes + HugePage - 1) & ~(HugePage - 1);
}

void* TakeMapped(size_t bytes) {
    size_t length = MappedLength(bytes);
    // One huge page more than the block, so that a start on a huge page lies within it;
    // the rest is given back at once.
    void* map = mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    uintptr_t from = reinterpret_cast<uintptr_t>(map);
    uintptr_t start = (from + HugePage - 1) & ~(HugePage - 1);
    if (start > from) munmap(map, start - from);
    if (from + HugePage > start)
        munmap(reinterpret_cast<void*>(start + length), from + HugePage - start);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

} // namespace

void* HeapTake(size_t bytes) {
    if (bytes > HeapFree()) return nullptr;
    // calloc of 0 bytes may give nullptr, which would read as "no memory".
    void* block = bytes >= MappedBlock ? TakeMapped(bytes) : std::calloc(1, bytes ? bytes : 1);
    if (!block) return nullptr;
    inUse += bytes;
    return block;
}

void HeapGive(void* block, size_t bytes) {
    if (!block) return;
    assert(bytes <= inUse);
    inUse -= bytes <= inUse ? bytes : inUse;
    if (bytes >= MappedBlock)
        munmap(block, MappedLength(bytes));
    else
        std::free(block);
}

size_t HeapFree() {
    return inUse < budget ? budget - inUse : 0;
}
size_t HeapLargest() {
    return HeapFree();
}
void SetHeapBudget(size_t bytes) {
    budget = bytes;
}
size_t HeapInUse() {
    return inUse;
}
