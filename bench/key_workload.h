// engine_bench's work, the same for every engine: distinct random 10-character keys, each
// with its record number, inserted, scanned in key order, deleted in a random order.
#pragma once
#include <string>
#include <vector>

constexpr int BenchKeyLength = 10;

enum KeyPhase { InsertPhase, ScanPhase, DeletePhase, KeyPhaseCount };
extern const char* const KeyPhaseNames[KeyPhaseCount];

struct KeyWorkload {
    std::vector<std::string> keys; // insertion order; key i has record number i + 1
    std::vector<int> deleteOrder;  // indexes into keys
    // The keys again in deleteOrder, one after the other: the delete loop reads its keys
    // in the order it uses them, as the insert loop does, so that no engine's time holds
    // a look at a random place in the workload's memory for each key.
    std::vector<std::string> deleteKeys;
};

// The same keys for the same count on every run.
KeyWorkload MakeKeyWorkload(int count);

// Seconds of each phase of one run of one engine.
struct KeyPhaseTimes {
    double seconds[KeyPhaseCount] = {};
};

// Follows a scan key by key: every key once, in ascending order.
struct ScanCheck {
    int count = 0;
    bool ordered = true;
    std::string previous;
    void See(const char* key, size_t length);
};
// Ends the benchmark unless the scan returned each of the workload's keys once, in order.
void CheckScan(const char* engine, const KeyWorkload& w, const ScanCheck& scan);
