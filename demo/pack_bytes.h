// The packer of the back-up format, for the demo's back-up diskette and the restore tool's
// tests: runs of three or more equal bytes as run packets (at most 128 each, a run of 128
// having the header -128), everything else in literal packets of at most 127 bytes.
#pragma once
#include <cstdint>
#include <string>

inline std::string PackBytes(const std::string& data) {
    std::string out, literal;
    auto flushLiteral = [&] {
        for (size_t i = 0; i < literal.size(); i += 127) {
            std::string part = literal.substr(i, 127);
            out += char(part.size());
            out += part;
        }
        literal.clear();
    };
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        while (i + run < data.size() && data[i + run] == data[i] && run < 128) ++run;
        if (run >= 3) {
            flushLiteral();
            out += char(int8_t(-int(run))); // a run of 128 is the header -128
            out += data[i];
            i += run;
        } else {
            literal += data[i++];
        }
    }
    flushLiteral();
    return out;
}
