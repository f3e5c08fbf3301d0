/*
 * Makes random rows whose codes and upper-cased descriptions are unique, lays a row out as a
 * fixed-length binary record, and reads the index keys back out of such a record. Writer and
 * reader share the same field offsets, so a key taken from a record equals the row's key1 or code.
 */
#include "bench/servfee_rows.h"

#include "platform/ascii.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <unordered_set>

namespace {

// The SERVFEE record's fields (offset, capacity of the length-prefixed text).
constexpr int CodeAt = 4, CodeCapacity = 5;
// Each field takes a length byte and its capacity, and the next follows at once: 10 + 1 + 20 = 31
// for the fee, which ends before byte 40.
constexpr int DescriptionAt = 10, DescriptionCapacity = 20;
constexpr int FeeAt = 31, FeeCapacity = 8;

// Text beyond the capacity is cut; bytes after a shorter text keep the zeros the record was filled
// with.
void PutText(std::string& record, int at, int capacity, const std::string& text) {
    size_t n = std::min<size_t>(text.size(), size_t(capacity));
    record[size_t(at)] = char(n);
    std::memcpy(record.data() + at + 1, text.data(), n);
}

std::string TextAt(const uint8_t* record, int at, int capacity) {
    // The stored length is capped at the capacity, so a bad length byte cannot make the read run
    // into the next field.
    int n = std::min<int>(record[at], capacity);
    return std::string(reinterpret_cast<const char*>(record + at + 1), size_t(n));
}

} // namespace

// Distinct codes (two letters, two digits, column A/B/C) and distinct descriptions of up
// to 20 characters.
std::vector<ServfeeRow> MakeServfeeRows() {
    static const char* const words[] = {"consult", "visit",   "assess", "repeat", "partial",
                                        "special", "complex", "minor",  "major",  "follow",
                                        "home",    "night",   "urgent", "review", "counsel",
                                        "surgery", "anaesth", "injury", "screen", "therapy"};
    std::mt19937_64 rng(19930401);
    std::vector<ServfeeRow> rows;
    std::unordered_set<std::string> codes, keys;
    // The upper bound for word is the last index of the 20 words; change both together.
    std::uniform_int_distribution<int> letter(0, 25), digit(0, 99), column(0, 2), word(0, 19);
    std::uniform_int_distribution<int> number(0, 9999), cents(500, 99999);
    while (int(rows.size()) < ServfeeRowCount) {
        ServfeeRow r;
        char code[8];
        // Gives codes such as AB07C, five characters that just fill CodeCapacity. There are 26 x
        // 26 x 100 x 3 = 202,800 of them, about twice the rows needed, so repeats are common and
        // are drawn again.
        std::snprintf(code, sizeof code, "%c%c%02d%c", 'A' + letter(rng), 'A' + letter(rng),
                      digit(rng), "ABC"[column(rng)]);
        r.code = code;
        r.description = std::string(words[word(rng)]) + " " + words[word(rng)] + " " +
                        std::to_string(number(rng));
        // Two words of seven letters, two spaces and four digits make exactly 20, so longer words
        // would be cut here. Cutting comes before key1 is made, so that the key matches what the
        // record can hold.
        r.description.resize(std::min<size_t>(r.description.size(), DescriptionCapacity));
        r.key1 = UpperAsciiText(r.description);
        r.fee = std::to_string(cents(rng));
        // Both sets are looked up before either is changed, so a rejected row doesn't use up its
        // code or description.
        if (codes.count(r.code) || keys.count(r.key1)) continue;
        codes.insert(r.code);
        keys.insert(r.key1);
        rows.push_back(r);
    }
    return rows;
}

std::string ServfeeRecordOf(const ServfeeRow& row, int n) {
    std::string record(size_t(ServfeeRecordLength), '\0');
    PutText(record, CodeAt, CodeCapacity, row.code);
    PutText(record, DescriptionAt, DescriptionCapacity, row.description);
    PutText(record, FeeAt, FeeCapacity, row.fee);
    // Fills bytes 40 to 71 with letters that shift by one from row to row: row 0 starts with o (40
    // % 26 = 14), row 1 with p.
    for (int i = 40; i < ServfeeRecordLength; ++i) record[size_t(i)] = char('a' + (n + i) % 26);
    return record;
}

std::string ServfeeKeyOf(const uint8_t* record, int16_t keyNo) {
    // Any key number but 1 yields the code.
    if (keyNo == 1) return UpperAsciiText(TextAt(record, DescriptionAt, DescriptionCapacity));
    return TextAt(record, CodeAt, CodeCapacity);
}
