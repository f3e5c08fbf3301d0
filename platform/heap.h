// Heap accounting for the memory checks of the programs (free memory, largest free block).
// The blocks the subsystems take (window save buffers, page buffers, list nodes, copy
// buffers) are counted against a budget; a test lowers the budget to reach the
// out-of-memory paths. Blocks come from the C++ heap (the largest from the host's map):
// the budget is bookkeeping only.
#pragma once
#include <cstddef>

// A block of bytes, or nullptr when the budget cannot hold it. The block is zero-filled.
// A block of 4 MiB or more is mapped from the host on its own: it takes memory only where
// it is touched, on huge pages where the host allows them.
void* HeapTake(size_t bytes);
// Gives back a block taken with HeapTake; bytes must be the size it was taken with.
void HeapGive(void* block, size_t bytes);
// Free memory and the largest free block (the same here: the budget has no fragments).
size_t HeapFree();
size_t HeapLargest();
// The budget: total bytes the program may hold at once. The default is large.
void SetHeapBudget(size_t bytes);
size_t HeapInUse();
constexpr size_t DefaultHeapBudget = 64u << 20;
