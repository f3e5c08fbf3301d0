// Helpers for sweeps that interrupt a piece of work at each of its file calls: a
// directory held as the names and bytes of its files, the three ways of interrupting
// (a stop as kill -9, a power cut, a SIGTERM through the installed handlers, a failing
// call), and the child process the interrupted work runs in, since a run-time error or a
// stop ends the process.
#pragma once
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/fault.h"
#include "platform/replace_file.h"
#include "platform/runtime.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

// The files of a directory and their bytes.
using DirectoryImage = std::map<std::string, std::string>;

inline DirectoryImage SnapshotOf(const std::filesystem::path& dir) {
    DirectoryImage image;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) image[e.path().filename().string()] = ReadBytes(e.path().string());
    return image;
}

// The directory made to hold exactly the image.
inline void PutBackImage(const std::filesystem::path& dir, const DirectoryImage& image) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        std::filesystem::remove_all(e.path());
    for (const auto& [name, bytes] : image) WriteBytes((dir / name).string(), bytes);
}

// A readable account of how two images differ, "" when they are the same.
inline std::string ImageDifference(const DirectoryImage& got, const DirectoryImage& want) {
    std::string diff;
    for (const auto& [name, bytes] : got) {
        auto w = want.find(name);
        if (w == want.end())
            diff += name + " is there (" + std::to_string(bytes.size()) + " bytes); ";
        else if (w->second != bytes)
            diff += name + " holds " + std::to_string(bytes.size()) + " bytes, not the " +
                    std::to_string(w->second.size()) + " expected; ";
    }
    for (const auto& [name, bytes] : want)
        if (!got.count(name)) diff += name + " is missing; ";
    return diff;
}

// The ways a sweep interrupts work at a file call: a stop as kill -9, a SIGTERM, a failing
// call (disk full), and a power cut in the forms of the platform's model (power_loss.h).
inline const char* const InterruptWays[] = {"stop",  "term",          "fail",
                                            "power", "power:newhead", "power:oldhead"};

// Every way, and a power cut after which only the named file keeps its unsynced writes.
inline std::vector<std::string> WaysKeeping(std::initializer_list<const char*> names) {
    std::vector<std::string> ways(std::begin(InterruptWays), std::end(InterruptWays));
    for (const char* name : names) ways.push_back(std::string("power:keep:") + name);
    return ways;
}

// The name of a test of one fixture swept in one way: "cut short" and "power:keep:D.SAV"
// give "cut_short_power_keep_D_SAV".
inline std::string FixtureAndWayName(const std::tuple<const char*, std::string>& param) {
    std::string name = std::string(std::get<0>(param)) + "_" + std::get<1>(param);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

inline bool IsPowerCut(const std::string& how) {
    return how.rfind("power", 0) == 0;
}

// Arms the way at call n: "fail" fails it with a full disk, "power:FORM" cuts the power
// in that form.
inline void ArmInterruption(const std::string& how, uint32_t n) {
    std::string number = std::to_string(n);
    std::string text = how == "fail"     ? "fail:" + number + ":" + std::to_string(DosDiskFull)
                       : IsPowerCut(how) ? "power:" + number + how.substr(5)
                                         : how + ":" + number;
    if (!ArmFaultFromText(text)) ADD_FAILURE() << "no way of interrupting is called " << how;
}

// Runs work in a child process, interrupted at file call n; any way the child ends is
// accepted, the files it leaves are what the caller judges. The child installs the signal
// handlers first, as a program start does, so that a SIGTERM runs the exit procedures.
template <typename Work> void RunInterrupted(Work work, const std::string& how, uint32_t n) {
    EXPECT_EXIT(
        {
            InstallSignalHandlers();
            ArmInterruption(how, n);
            work();
            std::_Exit(0);
        },
        [](int) { return true; }, "");
}

// One sweep over every file call of a piece of work, the loop every crash test shares:
//  1. from the state before, the work runs once uninterrupted, which counts its calls;
//  2. for each call n, the state before is put back, the work runs in a child interrupted
//     at call n, and the program starts again (restart: what a new start does with what
//     a dead process left);
//  3. what was left is judged before any recovery (left);
//  4. every reinterruptEvery-th point, the recovery itself is interrupted once, at call
//     1 + n % reinterruptModulo, and the program starts again;
//  5. the recovery runs to its end, and the files are judged (recovered).
// The first failure ends the sweep. The test states its expectations in left and
// recovered alone (computed beforehand from uninterrupted runs).
struct CrashSweep {
    std::function<void()> putBack;
    std::function<void()> work;
    std::function<void()> restart = [] {};
    std::function<void()> recover;
    std::function<void(const std::string& where)> left = [](const std::string&) {};
    std::function<void(const std::string& where)> recovered;
    uint32_t reinterruptEvery = 7;
    uint32_t reinterruptModulo = 13;
    uint32_t fewestCalls = 1; // an uninterrupted run must make more calls than this
    // How a piece of work runs interrupted: in a child that may end any way (RunInterrupted),
    // unless a test judges something inside the child as well.
    std::function<void(const std::function<void()>& what, const std::string& how, uint32_t n)>
        interrupt = [](const std::function<void()>& what, const std::string& how, uint32_t n) {
            RunInterrupted(what, how, n);
        };
};

inline void SweepEveryCall(const CrashSweep& sweep, const std::string& how) {
    sweep.putBack();
    ClearFileFault();
    sweep.work();
    const uint32_t calls = FileCallCount();
    ClearFileFault();
    ASSERT_GT(calls, sweep.fewestCalls) << "the work makes too few file calls to sweep";
    for (uint32_t n = 1; n <= calls; ++n) {
        const std::string where = how + " at call " + std::to_string(n);
        sweep.putBack();
        sweep.interrupt(sweep.work, how, n);
        ClearFileFault();
        sweep.restart();
        sweep.left(where);
        if (::testing::Test::HasFailure()) return;
        if (sweep.reinterruptEvery && n % sweep.reinterruptEvery == 0) {
            sweep.interrupt(sweep.recover, how, 1 + n % sweep.reinterruptModulo);
            ClearFileFault();
            sweep.restart();
        }
        sweep.recover();
        ClearFileFault();
        sweep.recovered(where);
        if (::testing::Test::HasFailure()) return;
    }
}
