// One entry of a menu table, shared by the menu bar of KORATOOL and the pick list.
#pragma once
#include "platform/pstring.h"

#include <cstdint>
#include <string_view>

// Pos is the screen column of the item in a menu bar, or its line within a pick list (1 for
// the first). Text begins and ends with a blank; the character after the leading blank is
// the item's hot letter in a menu bar.
struct MenuItem {
    uint8_t Pos = 0;
    PString<25> Text;
};

// Builds an item at compile time, so that menu tables can be constant arrays. A text longer
// than 25 characters is cut, as storing it in the item would cut it.
constexpr MenuItem MakeMenuItem(uint8_t pos, std::string_view text) {
    MenuItem item;
    item.Pos = pos;
    size_t n = text.size() < 25 ? text.size() : 25;
    for (size_t i = 0; i < n; i++) item.Text.ch[i] = text[i];
    item.Text.len = uint8_t(n);
    return item;
}
