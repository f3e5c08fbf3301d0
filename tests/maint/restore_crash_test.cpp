// The restore of KORA.CFG and of the month's claim file interrupted at every file call by
// a stop, a SIGTERM or a failing call. Without restoring again, the next start finds the
// old file or the restored one whole, never a part, and never the restored claims beside
// the old claim index; restoring again gives exactly the files of one whole restore, with
// no temporary left.
#include "maint/restore.h"
#include "tests/maint/restore_fixture.h"
#include "tests/support/crash_sweep.h"

#include <functional>

namespace {

// A configuration file as a practice's is: the record, then service-code entries.
std::string ConfigFileBytes(const std::string& payment, const std::string& district, int codes) {
    ConfigRecord r;
    r.Configured = 1;
    r.ColourScheme = FixedColourScheme;
    r.DriveAndGrid.Set("A");
    r.PaymentType.Set(payment);
    r.DistrictLetter.Set(district);
    std::string bytes(reinterpret_cast<const char*>(&r), sizeof r);
    bytes += '\0';
    for (int i = 0; i < codes; ++i)
        bytes += "K" + std::to_string(100 + i) + std::string(2, '\0') + char(1 + i % 4);
    return bytes;
}
// Claims long enough to take several blocks of the packed file.
std::string Claims(char seed, size_t n) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i) bytes += char(seed + (i * 7 + i / 13) % 23);
    return bytes;
}

struct RestoreCase {
    const char* what;
    std::function<void()> restore;
    DirectoryImage product, diskette;
    std::string target;  // the file restored
    std::string dropped; // a file of the old target's that the restore removes
};

class RestoreFilesInterrupted : public MaintToolTest,
                                public testing::WithParamInterface<const char*> {
  protected:
    static std::vector<RestoreCase> Cases() {
        const std::string oldCfg = ConfigFileBytes("1", "J", 30),
                          newCfg = ConfigFileBytes("2", "D", 40);
        const std::string oldClaims = Claims('a', 900), newClaims = Claims('A', 1400);
        return {
            {"KORA.CFG",
             [] { RestoreConfig('A', BackgroundColour, FrameColour); },
             {{"KORA.CFG", oldCfg}},
             {{"KORA.C!", PackBytes(newCfg)}},
             "KORA.CFG",
             ""},
            {"the claim file",
             [] { RestoreClaims('A', BackgroundColour, FrameColour); },
             {{"KORA.CFG", oldCfg}, {"MAR94.DAT", oldClaims}, {"MAR94.IX", "the old index"}},
             {{"Mar94.D!", PackBytes(newClaims)}},
             "MAR94.DAT",
             "MAR94.IX"},
        };
    }

    // A start of KORATOOL: what an ended process left goes, KORA.CFG is loaded.
    void Start() {
        ResetWindows();
        ResetConfigFile();
        ResetDosFiles();
        ClearFileFault();
        RemoveStaleTemporaries(".");
        InitWindows(0, true);
        LoadConfig();
        OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
    }
    void PutBack(const RestoreCase& c) {
        PutBackImage(dir.path, c.product);
        PutBackImage(diskette.path, c.diskette);
        Start();
    }
    // The restore as the user runs it: Y whenever the newer file on the hard drive is
    // named.
    static void Restore(const RestoreCase& c) {
        StartHeadless("y");
        try {
            c.restore();
        } catch (const HeadlessKeysExhausted&) {
        }
    }
    // Whether the next start reads KORA.CFG, in a child: a start that cannot stops.
    static bool NextStartReadsTheSettings() {
        int status = -1;
        EXPECT_EXIT(
            {
                ResetConfigFile();
                ResetDosFiles();
                LoadConfig();
                std::_Exit(0);
            },
            [&](int s) {
                status = s;
                return true;
            },
            "");
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

TEST_P(RestoreFilesInterrupted, TheOldFileOrTheRestoredOneWholeAndRestoringAgainGivesOneRestore) {
    const std::string how = GetParam();
    for (const RestoreCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        SetFixedClock(Day(1994, 3, 10));
        PutBack(c);
        Restore(c);
        const uint32_t calls = FileCallCount();
        const DirectoryImage expected = SnapshotOf(dir.path);
        ASSERT_NE(expected.at(c.target), c.product.at(c.target));
        ASSERT_GT(calls, 8u);

        CrashSweep sweep;
        sweep.putBack = [&] { PutBack(c); };
        sweep.work = [&] { Restore(c); };
        // The next start: what the dead process left is swept; the restore's screens
        // start again, as KORATOOL's start does.
        sweep.restart = [&] {
            ResetDosFiles();
            RemoveStaleTemporaries(".");
        };
        sweep.recover = [&] {
            Start();
            Restore(c);
        };
        sweep.reinterruptModulo = 17;
        sweep.left = [&](const std::string& where) {
            DirectoryImage left = SnapshotOf(dir.path);
            const std::string& got = left[c.target];
            const bool restored = got == expected.at(c.target);
            EXPECT_TRUE(restored || got == c.product.at(c.target))
                << where << ": " << c.target << " holds " << got.size() << " bytes";
            for (const auto& [name, bytes] : left) {
                EXPECT_TRUE(name == c.dropped || expected.count(name))
                    << where << ": " << name << " left";
            }
            if (restored && !c.dropped.empty()) {
                EXPECT_FALSE(left.count(c.dropped))
                    << where << ": restored beside the old " << c.dropped;
            }
            ASSERT_TRUE(NextStartReadsTheSettings()) << where;
        };
        sweep.recovered = [&](const std::string& where) {
            EXPECT_EQ(ImageDifference(SnapshotOf(dir.path), expected), "") << where;
        };
        SweepEveryCall(sweep, how);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, RestoreFilesInterrupted, testing::ValuesIn(InterruptWays));

} // namespace
