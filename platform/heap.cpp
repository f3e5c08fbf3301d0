// Heap accounting: blocks come from the C++ heap, counted against a budget.
#include "platform/heap.h"

#include <cassert>
#include <cstdlib>

namespace {

// Bytes of the blocks handed out and not yet given back; never above the budget at the
// moment a block is taken (a later lower budget may leave it above).
size_t inUse = 0;
size_t budget = DefaultHeapBudget;

} // namespace

void* HeapTake(size_t bytes) {
    if (bytes > HeapFree()) return nullptr;
    // calloc of 0 bytes may give nullptr, which would read as "no memory".
    void* block = std::calloc(1, bytes ? bytes : 1);
    if (!block) return nullptr;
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
