/*
 * Builds a repeatable set of random keys with a shuffled order for deleting them, and checks that
 * an engine's scan gives back as many keys in strictly rising order. One generator with a fixed
 * seed feeds first the keys and then the shuffle.
 */
#include "bench/key_workload.h"

#include "bench/harness.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <unordered_set>

const char* const KeyPhaseNames[KeyPhaseCount] = {"insert", "scan in order", "delete"};

KeyWorkload MakeKeyWorkload(int count) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937_64 rng(20240601);
    // The array's size is 37 with its closing zero, so the highest index is 35, the digit 9.
    std::uniform_int_distribution<int> letter(0, int(sizeof alphabet) - 2);
    KeyWorkload w;
    w.keys.reserve(size_t(count));
    std::unordered_set<std::string> seen;
    while (int(w.keys.size()) < count) {
        std::string k(BenchKeyLength, ' ');
        for (char& c : k) c = alphabet[letter(rng)];
        // A key drawn twice is dropped and the loop draws again.
        if (seen.insert(k).second) w.keys.push_back(k);
    }
    w.deleteOrder.resize(size_t(count));
    for (int i = 0; i < count; ++i) w.deleteOrder[size_t(i)] = i;
    std::shuffle(w.deleteOrder.begin(), w.deleteOrder.end(), rng);
    w.deleteKeys.reserve(size_t(count));
    for (int i : w.deleteOrder) w.deleteKeys.push_back(w.keys[size_t(i)]);
    return w;
}

void ScanCheck::See(const char* key, size_t length) {
    // An equal key also counts as out of order, which catches repeats; the first key has nothing
    // to be compared with.
    if (count > 0 && std::string_view(previous) >= std::string_view(key, length)) ordered = false;
    previous.assign(key, length);
    ++count;
}

void CheckScan(const char* engine, const KeyWorkload& w, const ScanCheck& scan) {
    if (scan.count != int(w.keys.size()) || !scan.ordered)
        BenchFail(engine, "scan returned " + std::to_string(scan.count) + " keys" +
                              (scan.ordered ? "" : " out of order"));
}
