// Heap accounting: blocks come from the C++ heap, counted against a budget.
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

// A block this large is walked at random (the page buffers of a large cache): the host is
// asked to back the whole huge pages within it by huge pages, so that the walk does not
// miss the address translation cache at every step. Only its parts that are touched take
// memory, in huge pages rather than small ones.
constexpr size_t HugePage = size_t(2) << 20;

void AskHugePages(void* block, size_t bytes) {
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + HugePage - 1) & ~(HugePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(HugePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

} // namespace

void* HeapTake(size_t bytes) {
    if (bytes > HeapFree()) return nullptr;
    // calloc of 0 bytes may give nullptr, which would read as "no memory".
    void* block = std::calloc(1, bytes ? bytes : 1);
    if (!block) return nullptr;
    if (bytes >= 2 * HugePage) AskHugePages(block, bytes);
    inUse += bytes;
    return block;
}

void HeapGive(void* block, size_t bytes) {
    if (!block) return;
    assert(bytes <= inUse);
    inUse -= bytes <= inUse ? bytes : inUse;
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
