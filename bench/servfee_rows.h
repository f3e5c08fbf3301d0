// rebuild_bench's rows, the same for every engine: 100,000 SERVFEE records of 72 bytes
// (in-use word, service code, description, fee, the billing program's bytes) with
// distinct codes and distinct upper-cased descriptions, in a random order, so that
// neither index is built from sorted keys.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int ServfeeRowCount = 100000;
constexpr int32_t ServfeeRecordLength = 72;

struct ServfeeRow {
    std::string code, description, fee;
    std::string key1; // the description in upper case
};

std::vector<ServfeeRow> MakeServfeeRows();

// The 72-byte record of row n (n sets the billing program's bytes).
std::string ServfeeRecordOf(const ServfeeRow& row, int n);

// The index keys of a record: 1 the upper-cased description, 2 the code.
std::string ServfeeKeyOf(const uint8_t* record, int16_t keyNo);
