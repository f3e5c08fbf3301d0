#include "screen/text_helpers.h"

#include "platform/ascii.h"
#include "platform/clock.h"

std::string PadLeft(std::string_view s, uint8_t width) {
    std::string out;
    if (s.size() < width) out.assign(width - s.size(), ' ');
    out += s;
    return out;
}

std::string PadRight(std::string_view s, uint8_t width) {
    std::string out(s.substr(0, width));
    out.resize(width, ' ');
    return out;
}

std::string ZeroPad(std::string_view s, uint8_t width) {
    std::string_view kept = s.substr(0, width);
    return std::string(width - kept.size(), '0') + std::string(kept);
}

std::string FormatCents(std::string_view s, uint8_t width) {
    std::string t(s);
    if (t.size() < 3) t.insert(0, 3 - t.size(), '0');
    // The commas go in from the right, one for every three digits left of the cents; each
    // insertion lengthens the text, which the growing offset k accounts for. The loop
    // condition r > 5 keeps every insertion point at position 2 or later.
    size_t n = t.size(), r = n, k = 4;
    while (r > 5) {
        t.insert(n - k - 1, 1, ',');
        n++;
        k += 4;
        r -= 3;
    }
    t.insert(n - 2, 1, '.');
    t.insert(0, 1, '$');
    return PadLeft(t, width);
}

std::string UpperStr(std::string_view s) {
    return UpperAsciiText(s);
}

std::string FirstWord(std::string_view s) {
    return std::string(s.substr(0, s.find(' ')));
}

std::string CutAtTripleSpace(std::string_view s) {
    return std::string(s.substr(0, s.find("   ")));
}

std::string NumToText(int32_t value, int16_t width) {
    std::string digits = std::to_string(value);
    if (width > 0 && digits.size() < size_t(width)) digits.insert(0, width - digits.size(), ' ');
    return digits;
}

std::string TodayAsYYMMDD() {
    DosClock c = GetClock();
    return ZeroPad(std::to_string(c.year % 100), 2) + ZeroPad(std::to_string(c.month), 2) +
           ZeroPad(std::to_string(c.day), 2);
}

std::string MonthLetter() {
    DosClock c = GetClock();
    return std::string(1, char('A' + c.month - 1));
}
