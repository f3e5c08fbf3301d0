// The radix sort of a rebuild batch's keys.
#include "db/key_sort.h"

#include <algorithm>
#include <utility>

namespace {

// Groups this small are sorted by comparison: a pass of counting costs more than they do.
constexpr size_t SmallGroup = 32;

void InsertionSort(KeyEntry* a, size_t n, const KeyOrder& order) {
    for (size_t i = 1; i < n; ++i) {
        KeyEntry x = a[i];
        size_t j = i;
        for (; j > 0 && order(x, a[j - 1]); --j) a[j] = a[j - 1];
        a[j] = x;
    }
}

// Sorts a[0..n), whose keys agree in bytes 1..byte - 1, on bytes byte..L and then by
// length and record number.
void SortFrom(KeyEntry* a, size_t n, size_t byte, const KeyOrder& order) {
    while (n > SmallGroup && byte <= order.keyLength) {
        size_t counts[256] = {};
        for (size_t i = 0; i < n; ++i) ++counts[a[i].key[byte]];
        // The groups lie between the lowest and the highest byte found: the walks over
        // the groups below stay within them (keys are mostly letters and digits).
        size_t lo = 0, hi = 255;
        while (counts[lo] == 0) ++lo;
        while (counts[hi] == 0) --hi;
        // All in one group: nothing to move. The bytes that every key of the group
        // shares from here (words that begin many descriptions) are passed over at once,
        // and the first byte where they differ decides.
        if (lo == hi) {
            size_t common = order.keyLength + 1;
            for (size_t i = 1; i < n && common > byte + 1; ++i) {
                size_t p = byte + 1;
                while (p < common && a[i].key[p] == a[0].key[p]) ++p;
                common = p;
            }
            byte = common;
            continue;
        }
        size_t start[256], next[256];
        for (size_t v = lo, at = 0; v <= hi; ++v) {
            start[v] = next[v] = at;
            at += counts[v];
        }
        // Each entry is swapped straight into its group: an entry that reaches its group's
        // next place stays there, so every entry moves at most once.
        for (size_t v = lo; v <= hi; ++v) {
            size_t end = start[v] + counts[v];
            while (next[v] < end) {
                uint8_t w = a[next[v]].key[byte];
                if (w == v)
                    ++next[v];
                else
                    std::swap(a[next[v]], a[next[w]++]);
            }
        }
        // Every group but the largest is sorted by recursion; the largest by the loop, so
        // that the depth stays within the key's length however the keys fall.
        size_t largest = lo;
        for (size_t v = lo + 1; v <= hi; ++v)
            if (counts[v] > counts[largest]) largest = v;
        for (size_t v = lo; v <= hi; ++v)
            if (v != largest && counts[v] > 1) SortFrom(a + start[v], counts[v], byte + 1, order);
        a += start[largest];
        n = counts[largest];
        ++byte;
    }
    // A small group, or one whose key bytes are all equal (many records of one key in an
    // index with duplicates): the comparison decides, by length and record number then.
    if (n > SmallGroup)
        std::sort(a, a + n, order);
    else
        InsertionSort(a, n, order);
}

} // namespace

void SortKeyEntries(KeyEntry* entries, size_t count, int keyLength) {
    KeyOrder order{size_t(keyLength)};
    SortFrom(entries, count, 1, order);
}
