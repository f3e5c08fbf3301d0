// The two rules by which bytes from files reach a terminal as plain text, outside the
// screen's own presenter (which shows every byte as its code page 437 glyph):
//  - terminal text, for what is printed after leaving full screen ("Runtime error N" and
//    the line before it, the notes of a start): a byte below 0x20, 0x7F and 0x80-0x9F
//    (what a terminal takes as a control) becomes '?'; every other byte stays;
//  - report text, for the lines of a check that a shell, a mail or a log reads: printable
//    ASCII stays, every other byte becomes '?'.
#pragma once
#include <string>
#include <string_view>

constexpr char TerminalSafeByte(char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F) ? '?' : ch;
}
constexpr char ReportSafeByte(char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b < 0x20 || b >= 0x7F ? '?' : ch;
}
inline std::string ReportSafeText(std::string_view text) {
    std::string safe(text);
    for (char& c : safe) c = ReportSafeByte(c);
    return safe;
}
