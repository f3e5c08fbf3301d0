// The rebuild's key sort gives the order of the index itself (KeyCompare, ties by record
// number), for keys that share long prefixes, end in zero bytes, are empty, or are all
// one key.
#include "db/index_page.h"
#include "db/key_sort.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

struct SortCase {
    const char* name;
    int keyLength;
    size_t count;
    std::string alphabet; // the bytes keys are made of
    bool sameKey;         // every entry has one key (only the records differ)
    std::string prefix;   // two entries in three begin with it (words shared by many)
};

// Entries as CollectKeys makes them: the key's bytes past its length zero, records in
// a shuffled order.
std::vector<KeyEntry> MakeEntries(const SortCase& c, std::mt19937& rng) {
    std::uniform_int_distribution<int> length(0, c.keyLength);
    std::uniform_int_distribution<size_t> letter(0, c.alphabet.size() - 1);
    std::vector<KeyEntry> entries(c.count);
    for (size_t i = 0; i < c.count; ++i) {
        KeyEntry& e = entries[i];
        std::memset(&e, 0, sizeof e);
        e.rec = int32_t(i + 1);
        if (c.sameKey && i > 0) {
            std::memcpy(e.key, entries[0].key, sizeof e.key);
            continue;
        }
        e.key[0] = uint8_t(length(rng));
        for (int k = 1; k <= e.key[0]; ++k) e.key[k] = uint8_t(c.alphabet[letter(rng)]);
        if (i % 3 != 0 && !c.prefix.empty()) {
            size_t n = std::min<size_t>(c.prefix.size(), size_t(c.keyLength));
            std::memcpy(e.key + 1, c.prefix.data(), n);
            e.key[0] = uint8_t(std::max<size_t>(e.key[0], n));
        }
    }
    std::shuffle(entries.begin(), entries.end(), rng);
    return entries;
}

TEST(KeySortTest, GivesTheIndexOrderTiesByRecord) {
    const std::string zeroAndFull("\0\xff", 2);
    const SortCase cases[] = {
        {"empty", 10, 0, "AB", false, ""},
        {"one", 10, 1, "AB", false, ""},
        {"just below a counted group", 10, 32, "AB", false, ""},
        {"codes of 10", 10, 5000, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", false, ""},
        {"descriptions of 30", 30, 5000, "ABCDEFGHIJKLMNOPQRSTUVWXYZ ", false, ""},
        {"two letters: long shared prefixes", 30, 5000, "AB", false, ""},
        {"zero bytes within keys", 9, 3000, zeroAndFull, false, ""},
        {"key length 1", 1, 2000, "ABC", false, ""},
        {"key length 8", 8, 2000, "AB", false, ""},
        {"key length 24", 24, 2000, "AB", false, ""},
        {"one key for all", 30, 20000, "AB", true, ""},
        {"shared words, then letters", 30, 5000, "AB", false, "CONSULT VISIT "},
        {"shared words to the key's end", 10, 3000, "AB", false, "CONSULT VISIT "},
    };
    std::mt19937 rng(17);
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KeyEntry> got = MakeEntries(c, rng);
        std::vector<KeyEntry> want = got;
        std::sort(want.begin(), want.end(), [](const KeyEntry& x, const KeyEntry& y) {
            return KeyCompare(x.key, x.rec, y.key, y.rec, true) < 0;
        });
        SortKeyEntries(got.data(), got.size(), c.keyLength);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].rec, want[i].rec) << "at " << i;
            ASSERT_EQ(0, std::memcmp(got[i].key, want[i].key, sizeof got[i].key)) << "at " << i;
        }
    }
}

} // namespace
