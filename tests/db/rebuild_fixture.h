// Shared set-up of the rebuild tests: a small record format with two text keys, data files
// written slot by slot as a crash would leave them, and a model of what a rebuild must
// make of them (records, index entries, duplicate report), worked out one record at a
// time in record order.
#pragma once
#include "db/rebuild.h"
#include "db_test_support.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rebuild_test {

// Records of 32 bytes: in-use word, key 1 as string[10] at 4, key 2 as string[5] at 15,
// then bytes that tell the records apart.
constexpr int32_t Length = 32;
constexpr int Key1At = 4, Key1Capacity = 10, Key2At = 15, Key2Capacity = 5;

struct Slot {
    bool live;
    std::string key1, key2;
};

inline std::string SlotBytes(const Slot& s, int n) {
    std::string r(size_t(Length), '\0');
    for (int i = 21; i < Length; ++i) r[size_t(i)] = char('a' + (n * 7 + i) % 26);
    if (!s.live) StoreI32(reinterpret_cast<uint8_t*>(r.data()), n % 3 == 0 ? -1 : n);
    r[Key1At] = char(s.key1.size());
    r.replace(size_t(Key1At + 1), s.key1.size(), s.key1);
    r[Key2At] = char(s.key2.size());
    r.replace(size_t(Key2At + 1), s.key2.size(), s.key2);
    return r;
}

// Slot 0 (a header as a crash leaves it: flag 1, a free chain that means nothing to a
// rebuild, and the highest record number of the file's last slot) and then the slots.
inline std::string DataFileBytes(const std::vector<Slot>& slots) {
    std::string header(size_t(Length), '\0');
    auto* h = reinterpret_cast<uint8_t*>(header.data());
    StoreI32(h + DataHeader::FreeHead, 3);
    StoreI32(h + DataHeader::Highest, int32_t(slots.size()));
    StoreI32(h + DataHeader::RecordLength, Length);
    StoreI32(h + DataHeader::KeyCount, 2);
    h[DataHeader::InUpdate] = 1;
    std::string all = header;
    for (size_t i = 0; i < slots.size(); ++i) all += SlotBytes(slots[i], int(i) + 1);
    return all;
}

inline std::string TextAt(const uint8_t* rec, int at, int capacity) {
    return std::string(reinterpret_cast<const char*>(rec + at + 1),
                       size_t(std::min<int>(rec[at], capacity)));
}

inline std::string TestKey(void* record, int16_t keyNo) {
    const auto* rec = static_cast<const uint8_t*>(record);
    return keyNo == 1 ? TextAt(rec, Key1At, Key1Capacity) : TextAt(rec, Key2At, Key2Capacity);
}

using Entry = std::pair<std::string, int32_t>;

// What a rebuild must leave: the records of the new data file (those removed as
// duplicates included, as they stay in the file on its free chain), the index entries in
// key order, the duplicate report, and the number of records in use.
struct Outcome {
    std::vector<std::string> records;
    std::set<int32_t> removed;
    std::vector<Entry> keys[3];
    std::string report;
    int32_t used = 0;
    // How the indexes were built, for the consistency check.
    bool emptyKeys = true;
    int skipKey = 0;
};

// The rebuild worked out one record at a time: live slots in order become records
// 1, 2, ...; each index in turn takes the key of every record not yet removed, and a key
// already present in an index without duplicates reports the record and removes it.
inline Outcome Model(const std::vector<Slot>& slots, bool dup1, bool dup2, bool emptyKeys = true,
                     int skipKey = 0) {
    Outcome o;
    o.emptyKeys = emptyKeys;
    o.skipKey = skipKey;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].live) o.records.push_back(SlotBytes(slots[i], int(i) + 1));
    std::set<Entry> sets[3];
    std::set<std::string> seen[3];
    bool dup[3] = {false, dup1, dup2};
    for (int k = 1; k <= 2; ++k) {
        if (k == skipKey) continue;
        for (int32_t j = 1; j <= int32_t(o.records.size()); ++j) {
            if (o.removed.count(j)) continue;
            std::string rec = o.records[size_t(j - 1)];
            std::string key = TestKey(rec.data(), int16_t(k));
            if (!emptyKeys && key.empty()) continue;
            if (!dup[k] && seen[k].count(key)) {
                o.report += "Key " + key + "\r\nwith the number " + std::to_string(k) +
                            " duplicate!\r\nData record - Dump follows\r\n\r\n" + rec + "\r\n";
                for (int e = 1; e < k; ++e) sets[e].erase({TestKey(rec.data(), int16_t(e)), j});
                o.removed.insert(j);
                continue;
            }
            seen[k].insert(key);
            sets[k].insert({key, j});
        }
    }
    for (int k = 1; k <= 2; ++k) o.keys[k].assign(sets[k].begin(), sets[k].end());
    o.used = int32_t(o.records.size() - o.removed.size());
    return o;
}

// Slots of many records for the tests that need several pages and batches: keys spread
// over the order, some of them duplicates in key 1 or in key 2, some deleted slots, some
// empty keys.
inline std::vector<Slot> ManySlots(int n, unsigned seed) {
    std::vector<Slot> slots;
    for (int i = 0; i < n; ++i) {
        unsigned h = (unsigned(i) * 2654435761u) ^ seed;
        Slot s{true, "", ""};
        s.live = h % 11 != 0;
        s.key1 = "K" + std::to_string(h % 100000u);
        if (h % 37 == 1)
            s.key1 = "K" + std::to_string(((unsigned(i) / 2) * 2654435761u ^ seed) % 100000u);
        if (h % 53 == 2) s.key1.clear();
        s.key2 = std::to_string(i % 60000);
        if (h % 41 == 3) s.key2 = std::to_string((i / 3) % 60000);
        slots.push_back(s);
    }
    return slots;
}

const KeySpec Shape = Keys({{Key1Capacity, 0}, {Key2Capacity, 0}});

class RebuildFixture : public EngineTest {
  protected:
    void Rebuild(const std::string& name = "D", const KeySpec& shape = Shape) {
        DbRebuild(name, Length, 2, shape, TestKey);
    }

    // The database as the model says it must be after a rebuild, checked through the
    // engine: it opens, is consistent, and holds exactly the records and entries. With
    // exact false the record numbers may differ from the model's (a rebuild that ran
    // again over a data file compacted by an interrupted one numbers its records anew):
    // the live records must then come in the same order with the same bytes, and every
    // key must lead to the same record's bytes.
    void ExpectRebuilt(const Outcome& o, const std::string& what = "", bool exact = true,
                       const std::string& name = "D") {
        DbHandle db = nullptr;
        DbOpen(db, name);
        ASSERT_TRUE(DbOk) << what << " open: " << DbError;
        CheckOptions check;
        check.keyFunc = TestKey;
        check.emptyKeysSkipped = !o.emptyKeys;
        check.skippedKey = int16_t(o.skipKey);
        EXPECT_EQ(DbCheckConsistency(db, check), "") << what;
        EXPECT_EQ(DbUsedRecords(db), o.used) << what;
        if (exact) {
            EXPECT_EQ(db->desc[0].highest, int32_t(o.records.size())) << what;
        }
        std::map<int32_t, std::string> live, want;
        for (int32_t j = 1; j <= db->desc[0].highest; ++j) {
            std::string got(size_t(Length), '\0');
            DbGetRecord(db, j, got.data());
            if (I32At(got, 0) == 0) live[j] = got;
        }
        for (int32_t j = 1; j <= int32_t(o.records.size()); ++j)
            if (!o.removed.count(j)) want[j] = o.records[size_t(j - 1)];
        auto contents = [](const std::map<int32_t, std::string>& m) {
            std::vector<std::string> v;
            for (const auto& [j, bytes] : m) v.push_back(bytes);
            return v;
        };
        if (exact)
            EXPECT_EQ(live, want) << what;
        else
            EXPECT_EQ(contents(live), contents(want)) << what;
        for (int k = 1; k <= 2; ++k) {
            std::vector<std::pair<std::string, std::string>> got, expected;
            for (const auto& [key, j] : Scan(db, k)) got.emplace_back(key, live[j]);
            for (const auto& [key, j] : o.keys[k]) expected.emplace_back(key, want[j]);
            EXPECT_EQ(got, expected) << what << " key " << k;
            if (exact) {
                EXPECT_EQ(Scan(db, k), o.keys[k]) << what << " key " << k;
            }
        }
        DbClose(db);
        EXPECT_TRUE(DbOk) << what;
        EXPECT_FALSE(std::filesystem::exists(name + ".SAV")) << what;
    }
};

} // namespace rebuild_test
