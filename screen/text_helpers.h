// Small string, number and date functions shared by the screens of both programs: filling
// and cutting field texts, the money format of fee amounts, today's date as six digits and
// the month tables. Strings are code page 437 bytes; every function returns a new string
// and leaves its argument alone.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Blanks in front of s up to width characters; a longer s comes back whole.
std::string PadLeft(std::string_view s, uint8_t width);
// s followed by blanks up to width characters; a longer s is cut to width.
std::string PadRight(std::string_view s, uint8_t width);
// A longer s is cut to its first width characters; a shorter one gets "0"s in front.
std::string ZeroPad(std::string_view s, uint8_t width);
// s is an amount in cents written as decimal digits; the result is the amount in dollars
// with a dollar sign, commas between thousands and a point before the cents ("123456"
// gives "$1,234.56"), right-aligned in width with PadLeft.
std::string FormatCents(std::string_view s, uint8_t width);
// Upper case of the ASCII letters a-z; every other byte (accented letters included) stays.
std::string UpperStr(std::string_view s);
// The text before the first blank of s; s whole when it has no blank.
std::string FirstWord(std::string_view s);
// The text before the first run of three blanks in s; s whole when it has none, so one or
// two trailing blanks stay.
std::string CutAtTripleSpace(std::string_view s);
// value in decimal, right-aligned with blanks in width characters, longer when needed.
std::string NumToText(int32_t value, int16_t width);

// Today from the system clock as YYMMDD: the last two digits of the year, then the month
// and the day, each with a leading zero.
std::string TodayAsYYMMDD();
// The letter of the current month: "A" for January through "L" for December.
std::string MonthLetter();
// The month names, indexed by the month number 1..12 (entry 0 is empty).
inline constexpr std::array<std::string_view, 13> MonthNames = {
    "",     "January", "February",  "March",   "April",    "May",     "June",
    "July", "August",  "September", "October", "November", "December"};
