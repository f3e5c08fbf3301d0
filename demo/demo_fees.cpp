// The demo's fee schedules: one complete diskette, and a later revision on two.
#include "demo/demo_data.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

constexpr size_t CompleteSize = 360000;
// The two-diskette revision breaks its file after this many bytes.
constexpr size_t FirstDisketteBytes = 300000;

std::string Slot(long cents) {
    char text[24];
    if (cents <= 0) return "000000000"; // empty
    std::snprintf(text, sizeof text, "%09ld", cents);
    return text;
}

// Line i of the schedule, the fees raised by percent. The four patterns of slots show
// the ways fees A, B and C are taken: A B C; A alone; A, a gap, C; a gap, then A B.
std::string ScheduleLine(int i, int percent) {
    long base = 1500 + (long(i) * 7919) % 48500;
    base = base * (100 + percent) / 100;
    long slots[5] = {0, 0, 0, 0, 0};
    switch (i % 4) {
    case 0: slots[0] = base, slots[1] = base * 2, slots[2] = base * 3; break;
    case 1: slots[0] = base; break;
    case 2: slots[0] = base, slots[2] = base + 1200; break;
    default: slots[1] = base, slots[2] = base + 500; break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "Svc %05d   ", i);
    std::string line = DemoCode(i) + text;
    for (long s : slots) line += Slot(s) + "  ";
    return line + "\r\n";
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace

std::string DemoCode(int i) {
    static const char letters[] = "ACEGHJKPRZ";
    char code[8];
    std::snprintf(code, sizeof code, "%c%03d", letters[(i / 1000) % 10], i % 1000);
    return code;
}

void WriteFeeSchedules(const std::string& diskette, const std::string& firstDir,
                       const std::string& secondDir) {
    for (const std::string* d : {&diskette, &firstDir, &secondDir})
        std::filesystem::create_directories(*d);
    std::string complete;
    for (int i = 0; i < DemoScheduleLines; ++i) complete += ScheduleLine(i, 0);
    if (complete.size() < CompleteSize) throw std::logic_error("the schedule is too short");
    WriteFile(diskette + "/FEES.001", complete);

    std::string first, second;
    for (int i = 0; i < DemoScheduleLines; ++i) {
        std::string line = ScheduleLine(i, 5);
        (first.size() + line.size() <= FirstDisketteBytes ? first : second) += line;
    }
    WriteFile(firstDir + "/FEES.001", first);
    WriteFile(secondDir + "/FEES.002", second);
}
