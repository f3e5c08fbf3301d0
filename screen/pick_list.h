// The modal vertical list of choices in a framed, shadowed pop-up window, used for every
// one-of-n question of both programs. It has no way to cancel.
#pragma once
#include "screen/menu_item.h"

#include <array>
#include <cstdint>

// The items of a pick list; items[i - 1] is item i. An item's Pos is its line within the
// list, 1 for the first.
using PickListItems = std::array<MenuItem, 10>;

// Shows the first count items with item `selected` highlighted, the first item's first
// character at (row, col), in a frame one cell outside the items (window interior
// windowAttr, frame frameAttr, shadow on the right, no cursor). Up and Down move the
// highlight, wrapping at both ends; Enter chooses; every other key is ignored without a
// beep. Returns the chosen item (1..count) in choice and leaves the screen as it found it.
// A count above 10 is read as 10 and a selected outside 1..count as 1; with count 0 there
// is nothing to choose and choice becomes 0 at once.
void PickList(uint8_t selected, uint8_t row, uint8_t col, uint8_t normalAttr, uint8_t selectedAttr,
              uint8_t windowAttr, uint8_t frameAttr, PickListItems items, uint8_t count,
              uint8_t& choice);
