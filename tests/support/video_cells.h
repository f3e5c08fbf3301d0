// Whole-screen snapshots of the video memory, for tests that compare every cell before
// and after an operation.
#pragma once
#include "platform/video.h"

#include <cstdint>
#include <vector>

using Cells = std::vector<uint8_t>;

inline Cells Snapshot() {
    return Cells(VideoMemory(), VideoMemory() + VideoBytes);
}

// Byte offset of cell (row, col), 1-based: the character, the attribute after it.
inline size_t At(int row, int col) {
    return size_t(((row - 1) * VideoCols + (col - 1)) * 2);
}

inline void SetCell(Cells& cells, int row, int col, char ch, uint8_t attr) {
    cells[At(row, col)] = uint8_t(ch);
    cells[At(row, col) + 1] = attr;
}
