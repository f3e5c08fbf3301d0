// The bytes the engine leaves in its files, held to those of the engine as it was when
// this table was recorded: random workloads at fixed seeds (records added, overwritten and
// deleted, keys added and deleted, scans between the changes, closes and opens), and at
// every close each file hashed whole. The index file's bytes past a page's last entry
// are hashed too: they are what earlier, longer versions of the page left there, so they
// hold the cache's order of write-backs as well as the pages' contents. Any byte that
// differs fails its workload at the first close where it shows.
#include "db_test_support.h"

#include <cinttypes>
#include <cstdio>
#include <random>
#include <set>

namespace {

// One parameter set for the test, with the hashes it must reproduce. The seed, key shapes, cache
// size and step count settle every operation, because all random choices come from one generator
// in a fixed order. Adding, dropping or reordering a single draw therefore changes everything
// after it, and the recorded hashes with it. The test replays the operations against the engine,
// keeps its own list of live records to know what each call must answer, collects a pair of hashes
// at each close and compares the pairs at the end.
struct Workload {
    const char* name;
    // Element k - 1 describes key number k, since the engine calls count keys from 1. A second
    // value of 0 means a repeated key is refused.
    std::vector<std::pair<int, int>> keys; // (length, duplicates)
    int buffers;
    uint32_t seed;
    int steps;
    // A hash of the .IX and one of the .DAT for each close: every 400 steps, then after
    // everything has been deleted.
    std::vector<std::pair<uint64_t, uint64_t>> hashes;
};

// Names the workload in gtest's messages.
void PrintTo(const Workload& w, std::ostream* os) {
    *os << w.name;
}

// FNV-1a over the bytes, with the length folded in.
uint64_t HashOf(const std::string& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    // The cast to uint8_t matters where char is signed: a byte such as 0xE9 would otherwise be
    // sign-extended and flip the upper bits of h too.
    for (char c : bytes) h = (h ^ uint8_t(c)) * 0x100000001B3ull;
    return (h ^ bytes.size()) * 0x100000001B3ull;
}

// Sets how many hash pairs a workload needs: steps / 400 + 1, so 3200 steps need 9 pairs and 12000
// need 31.
constexpr int CloseEvery = 400;
constexpr int32_t RecordLength = 40;

class WrittenBytesTest : public EngineTest, public ::testing::WithParamInterface<Workload> {
  protected:
    int BufferCount() const override { return GetParam().buffers; }

    // The standard fixes the output of mt19937 for a given seed, but not that of its
    // distributions, so Pick takes a plain remainder to get the same numbers with every library.
    std::mt19937 rng;
    // Gives 0 to n - 1. n must be positive, as 0 would divide by zero; callers that pick from a
    // list have to know it is not empty.
    int Pick(int n) { return int(rng() % uint32_t(n)); }

    // Keys of 0..length characters, often short, from an alphabet with bytes above 0x7F.
    std::string RandomKey(int length) {
        static const char alphabet[] = "ABCDEFGHIJKLMNOP01234 \xE9\x01\xFF";
        // One time in three the length is at most 3, otherwise anything up to the full length: for
        // length 10, 0..3 or 0..10. The short keys make repeats likely, and the empty key is
        // possible too.
        int n = Pick(3) == 0 ? Pick(std::min(length, 3) + 1) : Pick(length + 1);
        std::string k;
        // Subtracting 1 leaves out the literal's terminating zero, so a key never contains a zero
        // byte.
        for (int i = 0; i < n; ++i) k += alphabet[Pick(int(sizeof alphabet) - 1)];
        return k;
    }
    // Bytes 0 to 3 stay zero and the text starts at byte 4, so a 10-character text fills bytes 4
    // to 13 and zeros follow. The text must not exceed 36 bytes, or the string would grow past
    // RecordLength; the longest one passed here has 30.
    std::string RecordFor(const std::string& text) {
        std::string r(RecordLength, '\0');
        r.replace(4, std::min(text.size(), size_t(RecordLength - 4)), text);
        return r;
    }
};

// The test's own account of a live record. Both vectors are indexed by key number less 1 and have
// one element for each key.
struct Record {
    int32_t rec;
    std::vector<std::string> keys; // per key; "" with added false when refused
    std::vector<bool> added;
};

// Runs in three phases: the random steps with a close every CloseEvery steps, the deletion of all
// that is left, and the comparison of the collected hashes. Nothing is compared with the table
// until the end, so a mismatch can print the complete list of new values.
TEST_P(WrittenBytesTest, FilesHoldTheRecordedBytes) {
    const Workload& w = GetParam();
    rng.seed(w.seed);
    const int keyCount = int(w.keys.size());
    DbHandle db = nullptr;
    KeySpec spec{};
    for (int k = 0; k < keyCount; ++k)
        spec.key[k] = {uint8_t(w.keys[size_t(k)].first), uint8_t(w.keys[size_t(k)].second)};
    DbCreate(db, "BYTES", RecordLength, int16_t(keyCount), spec);
    ASSERT_TRUE(DbOk) << DbError;
    // Keys taken, for the keys without duplicates: a second one is refused.
    std::vector<std::set<std::string>> taken{size_t(keyCount)};
    // The order in this list counts, because records are chosen by a random index into it.
    std::vector<Record> live;
    std::vector<std::pair<uint64_t, uint64_t>> got;
    std::string text;
    int32_t rec = 0;

    // Adds a record and then its keys in ascending order. A refused key does not undo anything:
    // the record stays, even if all its keys were refused. An ASSERT in here leaves only the
    // lambda, so the caller has to check HasFatalFailure.
    auto addRecord = [&] {
        std::string first = RandomKey(w.keys[0].first);
        Record r{0, {}, {}};
        DbAddRecord(db, r.rec, RecordFor(first).data());
        ASSERT_TRUE(DbOk) << DbError;
        for (int k = 1; k <= keyCount; ++k) {
            auto [length, dup] = w.keys[size_t(k - 1)];
            // Key 1 is the text already stored in the record, so it must not be drawn again; the
            // other keys are drawn just before they are added.
            std::string key = k == 1 ? first : RandomKey(length);
            // The expected answer is worked out before the call, from the test's own set, so that
            // both a wrong refusal and a wrong acceptance are caught.
            bool refused = !dup && taken[size_t(k - 1)].count(key) > 0;
            DbAddKey(db, int16_t(k), r.rec, key);
            ASSERT_EQ(DbOk, !refused) << DbError;
            if (refused) {
                ASSERT_EQ(DbError, DbErrDuplicate);
            }
            if (!dup && !refused) taken[size_t(k - 1)].insert(key);
            // Stored even when refused, to keep the positions matched to key numbers; added is
            // what tells whether the index has an entry for it.
            r.keys.push_back(key);
            r.added.push_back(!refused);
        }
        live.push_back(r);
    };
    // Removes the keys from last to first and then the record, the reverse of how they were added.
    auto deleteRecord = [&](size_t i) {
        // A copy, because the slot is overwritten by the last record and the list shortened before
        // the keys are used.
        Record r = live[i];
        live[i] = live.back();
        live.pop_back();
        for (int k = keyCount; k >= 1; --k) {
            // A refused key's text belongs to another record. Going on would ask the engine for an
            // entry never made and drop the text from taken while its owner still holds it.
            if (!r.added[size_t(k - 1)]) continue;
            DbDeleteKey(db, int16_t(k), r.rec, r.keys[size_t(k - 1)]);
            ASSERT_TRUE(DbOk) << DbError;
            // Makes the text available again. For a key with duplicates this does nothing, as such
            // keys are never put into the set.
            taken[size_t(k - 1)].erase(r.keys[size_t(k - 1)]);
        }
        DbDeleteRecord(db, r.rec);
        ASSERT_TRUE(DbOk) << DbError;
    };
    auto closeAndHash = [&] {
        DbClose(db);
        ASSERT_TRUE(DbOk) << DbError;
        // Read between close and open, once the cached pages have been written out. The pair is in
        // the order of Workload::hashes, index first.
        got.emplace_back(HashOf(ReadBytes("BYTES.IX")), HashOf(ReadBytes("BYTES.DAT")));
        DbOpen(db, "BYTES");
        ASSERT_TRUE(DbOk) << DbError;
    };

    for (int step = 1; step <= w.steps; ++step) {
        // Growing for the first three fifths, shrinking after.
        int addShare = step <= w.steps * 3 / 5 ? 70 : 25;
        // While growing, 0-69 adds, 70-84 deletes, 85-88 tries a refused delete, 89-96 scans and
        // 97-99 overwrites. Later, 0-24 adds and 25-84 deletes. With 3200 steps the change comes
        // after step 1920.
        int r = Pick(100);
        // With no live record the step adds one whatever was drawn, since the other branches could
        // call Pick(0).
        if (r < addShare || live.empty()) {
            addRecord();
        } else if (r < 85) {
            deleteRecord(size_t(Pick(int(live.size()))));
        } else if (r < 89) {
            // Nothing to delete: refused, nothing changed but the in-update flag.
            DbDeleteKey(db, int16_t(1 + Pick(keyCount)), 99999999, "\xFF\xFF\xFFnone");
            // No key of the run can have this text, because RandomKey's alphabet has no lower-case
            // letters.
            ASSERT_EQ(DbError, DbErrNoEntry);
        } else if (r < 97) {
            // A few steps of a scan, wherever the position is; a lost one starts again.
            int16_t k = int16_t(1 + Pick(keyCount));
            // Half of the scans carry on from where the last one on this key stopped, with changes
            // and perhaps a close in between.
            if (Pick(2) == 0) DbClearKey(db, k);
            // Takes 0 to 79 steps. Reaching the end of the index does not stop the loop; the
            // remaining calls are still made.
            for (int n = Pick(80); n > 0; --n) {
                // rec and text are not compared with anything; only the status of the call is
                // checked.
                DbNextKey(db, k, rec, text);
                if (!DbOk && DbError == DbErrPositionLost) DbClearKey(db, k);
                ASSERT_TRUE(DbOk || DbError == DbErrEndOfIndex || DbError == DbErrPositionLost)
                    << DbError;
            }
        } else {
            const Record& o = live[size_t(Pick(int(live.size())))];
            // Only the record changes. Its index entries keep the old key, so the text in the
            // record may no longer match key 1.
            DbPutRecord(db, o.rec, RecordFor(RandomKey(30)).data());
            ASSERT_TRUE(DbOk) << DbError;
        }
        // Checked before the close as well as after it, so that a failed step does not go on to
        // close and hash the files.
        if (HasFatalFailure()) return;
        if (step % CloseEvery == 0) closeAndHash();
        if (HasFatalFailure()) return;
    }
    // Everything deleted, in a random order: the trees empty to root 0.
    while (!live.empty()) {
        deleteRecord(size_t(Pick(int(live.size()))));
        if (HasFatalFailure()) return;
    }
    // desc is indexed by key number, from 1.
    for (int k = 1; k <= keyCount; ++k) EXPECT_EQ(db->desc[k].root, 0);
    // Adds the last pair, for the emptied files. It also opens them again, which is why another
    // close follows.
    closeAndHash();
    if (HasFatalFailure()) return;
    DbClose(db);

    std::string table;
    for (auto [ix, dat] : got) {
        // A line takes 48 characters and the terminating zero, so 64 is enough.
        char line[64];
        std::snprintf(line, sizeof line, "{0x%016" PRIX64 "ull, 0x%016" PRIX64 "ull},\n", ix, dat);
        table += line;
    }
    // Must be fatal, as the loop below indexes both lists by the same i. A workload entered with
    // an empty hash list stops here and prints its values in the form the table uses.
    ASSERT_EQ(got.size(), w.hashes.size()) << table;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, w.hashes[i].first) << "the .IX at close " << i + 1 << "\n" << table;
        EXPECT_EQ(got[i].second, w.hashes[i].second) << "the .DAT at close " << i + 1 << "\n"
                                                     << table;
        // The files carry over from one close to the next, so a difference tends to spread to
        // later closes; only the first one is reported, after both of its files were compared.
        if (got[i] != w.hashes[i]) break;
    }
}

// Changing a workload's keys, buffers, seed or steps calls for new hashes; its name alone can
// change freely.
INSTANTIATE_TEST_SUITE_P(Seeds, WrittenBytesTest,
                         ::testing::Values(
                             // The smallest cache: pages written back at nearly every step.
                             Workload{"ShortKeysSmallestCache",
                                      {{10, 0}, {1, 1}},
                                      8,
                                      101,
                                      3200,
                                      {
                                          {0xECC2E7C00094DE3Full, 0xC5E2CF7B28EE3D0Aull},
                                          {0x3F496F0DE63C56BCull, 0x7D6810D92928C623ull},
                                          {0xA08F185624D9E637ull, 0xD0B951097D656E37ull},
                                          {0xB87DFC1B7FAEBA63ull, 0xA57B4806C2D7FD79ull},
                                          {0x5BDA96BA96BA9844ull, 0x526539EABF7C878Eull},
                                          {0xDBE1B6AF0262754Bull, 0x1AD7F132F06AA15Dull},
                                          {0x891BD4B5612ACD2Dull, 0xEBEADB062B319577ull},
                                          {0x38E3AA4CA1435C75ull, 0x65C194252B8184A9ull},
                                          {0x35D2DD321894A162ull, 0x099017FDF1C855A4ull},
                                      }},
                             // KORATOOL's cache and SERVFEE's keys.
                             Workload{"ServFeeKeysKoraToolCache",
                                      {{10, 0}, {30, 0}},
                                      12,
                                      202,
                                      3200,
                                      {
                                          {0x3EAF443C6A686A34ull, 0x9D0124A24DB9486Cull},
                                          {0x49461863C6762600ull, 0xB18219E4725CCD3Full},
                                          {0x67D806FCAE2A8542ull, 0xEE813F03781A4F5Full},
                                          {0xC1F6740C8694730Full, 0x1D96426A1A28835Full},
                                          {0xDD69C13600AB2983ull, 0xECB4FE74489755D1ull},
                                          {0x0C3E8B80275CDBD4ull, 0x0B983CD1D759EAB9ull},
                                          {0xC3EF03B788BC58ADull, 0xBD7D86FF174EC3CFull},
                                          {0x50B8B52E741C1C23ull, 0x155091289CD49E90ull},
                                          {0x81926FFA48CB6CBBull, 0xC2BD988ED4025847ull},
                                      }},
                             // Entries either side of 32 bytes, with and without duplicates.
                             Workload{"LengthsAround32Bytes",
                                      {{23, 1}, {24, 0}, {3, 1}},
                                      8,
                                      303,
                                      2400,
                                      {
                                          {0x0757FDFC89B7116Eull, 0x2B2E2ED52F048670ull},
                                          {0x25B0DC1391DDD59Dull, 0x840919C77AC87246ull},
                                          {0xCD56C2DBAF740CC2ull, 0x99C56FA2C1607AECull},
                                          {0x004D1B7BE7E7FE47ull, 0xAECA7AA051CD7541ull},
                                          {0x22FB9CB7941E5D74ull, 0x0F5C2AA86715C6F7ull},
                                          {0xA81C6D5C06A15389ull, 0x33EF42208C3F9698ull},
                                          {0x470B1A178BC70AE2ull, 0xA2B4FB35E1AEC8AEull},
                                      }},
                             // A cache that holds every page: written back only at the closes.
                             Workload{"LargeCache",
                                      {{5, 1}, {29, 0}, {30, 1}},
                                      400,
                                      404,
                                      2400,
                                      {
                                          {0x37B9F2C21C203554ull, 0x4326F9024DCCD2EAull},
                                          {0x2E3463C2E3F2BEB2ull, 0x97491BF26641B6F6ull},
                                          {0xE470C198FF1A9338ull, 0x349F2E31E732AA37ull},
                                          {0x1F6B76625A245063ull, 0x0B7EFA21C48339D5ull},
                                          {0x70354B6B3F1D6870ull, 0x87D5A88A9EC72015ull},
                                          {0x300D88D6C035C2C5ull, 0x5DBDE8A49C8B0DDAull},
                                          {0x70D8C94483D885D6ull, 0x8E68D2A64661F465ull},
                                      }},
                             // One key, enough entries for three levels.
                             Workload{"DeepTree",
                                      {{4, 1}},
                                      8,
                                      505,
                                      12000,
                                      {
                                          {0x9382AE74850800D1ull, 0xE36C2E86706D8C2Aull},
                                          {0x520492E64A952F3Bull, 0x95257614A71CB4C9ull},
                                          {0x1086E5ADB9DCA97Eull, 0x39E8922349EA0D19ull},
                                          {0x812BB601195295D9ull, 0x66EBEF96B320432Eull},
                                          {0x67100E23B0BD450Cull, 0x2A3E05794D8D1A5Aull},
                                          {0x27442D2E73FEAA76ull, 0xEE31154E0A461ECAull},
                                          {0xC0BCF16268FF1F6Dull, 0x036182784EF79998ull},
                                          {0x9597E44E1DCF0A7Full, 0xCEB15F2E84358363ull},
                                          {0xE510377110A5CACCull, 0x631003066837CAA6ull},
                                          {0x4A7407FD383FFC24ull, 0xE4C6DB581DE1C2FAull},
                                          {0x4B887662450EAEE6ull, 0xF2877882B53BB074ull},
                                          {0x63D5362E33DC97F3ull, 0x5DE1695E0FB636B5ull},
                                          {0x3ACEC561052C9BFDull, 0x596BF3BD71793AE6ull},
                                          {0xC11A07EE8AB9B7E9ull, 0x278EEBC86584E365ull},
                                          {0xFF8D9517F5513706ull, 0x720E81C8B16B26B9ull},
                                          {0x80A48DD0687DB0B5ull, 0x2CC72F596E9B2CC1ull},
                                          {0xE6451951C1A0D726ull, 0x1FC38B48042D9D1Dull},
                                          {0xEC8C4B0F26D2A4E0ull, 0xEC5EAC9BFA11CCDEull},
                                          {0x3A4D2D0605891D9Cull, 0x1F622ADC394F0BAFull},
                                          {0x7CB7DD1CDCCA61E9ull, 0xE66468F56F745E73ull},
                                          {0x865D813A12EA297Aull, 0xD2E4706AB0079441ull},
                                          {0xC469EE649F977092ull, 0x7F17EBB5B1AA7633ull},
                                          {0xE40F3F244D973ACEull, 0xB2B77C2C50631DA7ull},
                                          {0x31080616DE973648ull, 0xC344CF1EADF2881Aull},
                                          {0x123516888127ACB5ull, 0xE015F19911E0DAE4ull},
                                          {0x7874A67D9C1E56F8ull, 0xE351247967764A0Bull},
                                          {0xE5D6E6DDF9BD3CF9ull, 0x86D68824F444D99Aull},
                                          {0x2AFB8E198112FD64ull, 0x53B061FBBD036C84ull},
                                          {0xBF43A8690CB5F23Aull, 0x2A7CB92ACBF1422Full},
                                          {0xE2332E89AED572CEull, 0xF98827CA33772328ull},
                                          {0xA0B766205ED4541Aull, 0xD9981676E3985CE2ull},
                                      }}),
                         [](const ::testing::TestParamInfo<Workload>& w) {
                             // The name becomes part of the test's name, so it must be unique here
                             // and free of spaces and punctuation.
                             return std::string(w.param.name);
                         });

} // namespace
