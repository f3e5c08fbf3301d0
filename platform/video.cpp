#include "platform/video.h"

#include <array>

namespace {

constexpr uint8_t BlankChar = 0x20;
constexpr uint8_t BlankAttr = 0x07;

constexpr std::array<uint8_t, VideoBytes> BlankCells() {
    std::array<uint8_t, VideoBytes> cells{};
    for (int i = 0; i < VideoBytes; i += 2) {
        cells[i] = BlankChar;
        cells[i + 1] = BlankAttr;
    }
    return cells;
}

// The one video page. The cells start blank (a cleared text screen), so that a presenter
// that shows them before the program has drawn anything shows an empty screen.
struct VideoState {
    std::array<uint8_t, VideoBytes> cells = BlankCells();
    uint8_t cursorRow = 1;
    uint8_t cursorCol = 1;
    uint16_t cursorShape = BiosStartCursor;
    bool hasColour = true;
};

VideoState g_video;

} // namespace

uint8_t* VideoMemory() {
    return g_video.cells.data();
}

void SetHardwareCursor(uint8_t row, uint8_t col) {
    g_video.cursorRow = row;
    g_video.cursorCol = col;
}

uint8_t HardwareCursorRow() {
    return g_video.cursorRow;
}
uint8_t HardwareCursorCol() {
    return g_video.cursorCol;
}

void SetHardwareCursorShape(uint16_t shape) {
    g_video.cursorShape = shape;
}
uint16_t HardwareCursorShape() {
    return g_video.cursorShape;
}

bool VideoHasColour() {
    return g_video.hasColour;
}
void SetVideoHasColour(bool colour) {
    g_video.hasColour = colour;
}

void ResetVideo() {
    g_video = VideoState{};
}
