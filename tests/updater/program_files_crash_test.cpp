// The copy of the program files interrupted at every file call by a stop, a SIGTERM or a
// failing call, then the updater started again and the copy run to its end, itself
// interrupted once more at a sample of the points: the product directory must then hold
// exactly what one uninterrupted copy gives, with no temporary left after the start, and
// at every moment each program file is the installed version or the whole new one.
#include "tests/support/crash_sweep.h"
#include "tests/updater/updater_fixture.h"

namespace {

class ProgramFilesInterrupted : public UpdaterTest,
                                public testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        std::filesystem::current_path(product);
    }
    // A start of the updater in the product directory, the files as they are.
    void Start() {
        RestartSession();
        InitWindows(0, true);
        OpenWindow(0, 0, 9, 44, 7, 7, 4, UpdaterWindowId);
        std::filesystem::current_path(product);
        RemoveStaleTemporaries(".");
    }
    static void Copy() {
        std::string notCopied;
        UpdateProgramFiles(notCopied);
    }
};

TEST_P(ProgramFilesInterrupted, TheNextCopyGivesTheFilesOfOneWholeCopy) {
    const std::string how = GetParam();
    struct Case {
        const char* what;
        bool diagnosesInstalled;
    } cases[] = {{"the practice's diagnoses kept", true}, {"the diagnoses installed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.diagnosesInstalled) std::filesystem::remove(product / "KORA.DX");
        const DirectoryImage before = SnapshotOf(product);
        Start();
        Copy();
        const uint32_t calls = FileCallCount();
        const DirectoryImage expected = SnapshotOf(product);
        ASSERT_EQ(expected.at("KORA.EXE"), newExe);
        ASSERT_GT(calls, 10u);

        CrashSweep sweep;
        sweep.putBack = [&] {
            PutBackImage(product, before);
            Start();
        };
        sweep.work = Copy;
        sweep.restart = [&] { Start(); };
        sweep.recover = Copy;
        sweep.reinterruptEvery = 5;
        sweep.reinterruptModulo = 19;
        sweep.left = [&](const std::string& where) {
            DirectoryImage left = SnapshotOf(product);
            for (const auto& [name, bytes] : before)
                EXPECT_TRUE(left.count(name)) << where << ": " << name << " is gone";
            for (const auto& [name, bytes] : left) {
                const bool known = before.count(name) || expected.count(name);
                EXPECT_TRUE(known) << where << ": " << name << " left after a start";
                if (!known) continue;
                const bool old = before.count(name) && before.at(name) == bytes;
                const bool whole = expected.count(name) && expected.at(name) == bytes;
                EXPECT_TRUE(old || whole) << where << ": " << name << " is a part";
            }
        };
        sweep.recovered = [&](const std::string& where) {
            EXPECT_EQ(ImageDifference(SnapshotOf(product), expected), "") << where;
        };
        SweepEveryCall(sweep, how);
        if (HasFailure()) return;
        PutBackImage(product, before);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ProgramFilesInterrupted, testing::ValuesIn(InterruptWays));

} // namespace
