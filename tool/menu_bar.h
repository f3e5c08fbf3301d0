// The modal horizontal menu bar of KORATOOL's menus.
#pragma once
#include "screen/menu_item.h"

#include <array>
#include <cstdint>

using MenuBarItems = std::array<MenuItem, 6>;

// Shows the first count items on row, item selected highlighted, and returns the choice
// (1..count) in choice. There is no way to cancel: a bar is left by choosing an item,
// with Enter or its hot letter (the character after the leading blank). Keys that choose
// nothing beep. The bar stays drawn when it returns.
void MenuBar(uint8_t selected, uint8_t row, uint8_t hotAttr, uint8_t normalAttr,
             uint8_t selectedAttr, uint8_t stripAttr, MenuBarItems items, uint8_t count,
             uint8_t& choice);
