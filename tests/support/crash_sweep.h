// The sweep that interrupts a piece of work at each of its file calls, and its helpers: a
// directory held as the names and bytes of its files, the ways of interrupting (a stop as
// kill -9, a power cut, a SIGTERM through the installed handlers, a failing call), and
// the child process the interrupted work runs in, since a run-time error or a stop ends
// the process.
#pragma once
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/fault.h"
#include "platform/replace_file.h"
#include "platform/runtime.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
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
// call (disk full; "fail:ERR" fails it with that DOS error), and a power cut in the forms
// of the platform's model (power_loss.h).
inline const char* const InterruptWays[] = {"stop",  "term",          "fail",
                                            "power", "power:newhead", "power:oldhead"};

// The way that fails a call with the DOS error.
inline std::string FailingWith(int dosError) {
    return "fail:" + std::to_string(dosError);
}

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

inline bool IsFailingCall(const std::string& how) {
    return how == "fail" || how.rfind("fail:", 0) == 0;
}

// Arms the way at call n: "fail" fails it with a full disk, "fail:ERR" with that error,
// "power:FORM" cuts the power in that form.
inline void ArmInterruption(const std::string& how, uint32_t n) {
    std::string number = std::to_string(n);
    std::string text =
        IsFailingCall(how)
            ? "fail:" + number + ":" + (how == "fail" ? std::to_string(DosDiskFull) : how.substr(5))
        : IsPowerCut(how) ? "power:" + number + how.substr(5)
                          : how + ":" + number;
    if (!ArmFaultFromText(text)) ADD_FAILURE() << "no way of interrupting is called " << how;
}

// One interruption of a sweep: the way, the call, and how the interrupted work ended.
struct SweepPoint {
    std::string how;
    uint32_t n = 0;
    std::string where; // "how at call n", the point as every message names it
    // The wait status of the child the work ran in; -1 when it ran in this process.
    int status = -1;
    // Work run in this process: whether the armed interruption came, and the file calls
    // it made, the failed one included.
    bool fired = false;
    uint32_t made = 0;
    // The run interrupted was the recovery's (step 4), not the work's.
    bool ofRecovery = false;
};

// Every call of an uninterrupted run that made calls file calls.
inline std::vector<uint32_t> EveryCall(uint32_t calls) {
    std::vector<uint32_t> points;
    for (uint32_t n = 1; n <= calls; ++n) points.push_back(n);
    return points;
}

// Calls 1, 1 + step, 1 + 2 step ...: a sample for work too long to sweep whole.
inline std::function<std::vector<uint32_t>(uint32_t)> EveryStepOf(uint32_t step) {
    return [step](uint32_t calls) {
        std::vector<uint32_t> points;
        for (uint32_t n = 1; n <= calls; n += step) points.push_back(n);
        return points;
    };
}

// About spread calls across the work and every one of its last ones, where work that
// closes writes what it held (pages, headers, a clean flag).
inline std::function<std::vector<uint32_t>(uint32_t)> SpreadAndLast(uint32_t spread,
                                                                    uint32_t last) {
    return [spread, last](uint32_t calls) {
        const std::vector<uint32_t> across = EveryStepOf(std::max(1u, calls / spread))(calls);
        std::set<uint32_t> points(across.begin(), across.end());
        for (uint32_t n = calls > last ? calls - last : 1; n <= calls; ++n) points.insert(n);
        return std::vector<uint32_t>(points.begin(), points.end());
    };
}

// The first calls and the last ones, for work that repeats one call in between.
inline std::function<std::vector<uint32_t>(uint32_t)> FirstAndLast(uint32_t first, uint32_t last) {
    return [first, last](uint32_t calls) {
        std::vector<uint32_t> points;
        for (uint32_t n = 1; n <= calls; ++n)
            if (n <= first || n + last > calls) points.push_back(n);
        return points;
    };
}

// In which order a sweep of several ways goes: each way over every call, or each call in
// every way (the first failure then names the earliest call that fails in any way).
enum class WayOrder { EachWayOverTheCalls, EachCallInEveryWay };

// One sweep over the file calls of a piece of work, the loop every crash test shares:
//  1. from the state before, the work runs once uninterrupted, which counts its calls;
//  2. for each call n chosen among them (every one unless the test samples), the state
//     before is put back and the work runs interrupted at call n: in a child, or here
//     for a failing call that the work answers itself (failHere);
//  3. how it ended is judged (ended, as the end of every interrupted run is, the
//     recovery's of step 4 too), then the program starts again (restart: what a
//     new start does with what a dead process left), and what was left is judged before
//     any recovery (left);
//  4. every reinterruptEvery-th point, the recovery itself is interrupted once, at call
//     1 + n % reinterruptModulo, and the program starts again;
//  5. the recovery runs to its end, and the files are judged (recovered); a sweep without
//     a recovery judges what was left alone.
// untilNoneFires goes on past the counted calls for as long as the failure still comes,
// here in this process, and so ends on a point where it no longer does: the sweep is seen
// to have gone past the work's last call, even for work whose calls vary from run to run.
// The first failure ends the sweep. The test states its expectations in ended, left and
// recovered alone (computed beforehand from uninterrupted runs).
struct CrashSweep {
    std::function<void()> putBack;
    std::function<void()> work;
    std::function<void()> restart = [] {};
    std::function<void()> recover;
    std::function<void(const SweepPoint&)> ended = [](const SweepPoint&) {};
    std::function<void(const std::string& where)> left = [](const std::string&) {};
    std::function<void(const std::string& where)> recovered = [](const std::string&) {};
    uint32_t reinterruptEvery = 7;
    uint32_t reinterruptModulo = 13;
    uint32_t fewestCalls = 1; // an uninterrupted run must make more calls than this
    std::function<std::vector<uint32_t>(uint32_t calls)> choose = EveryCall;
    bool failHere = false;
    bool untilNoneFires = false;
    uint32_t mostCalls = 5000; // past it, work that goes on failing is judged a loop
    // What a child may write on stderr before it ends (a regular expression).
    std::function<std::string(const SweepPoint&)> says = [](const SweepPoint&) { return ""; };
    // What a child does before it is armed, as the program it stands for did before the
    // work (keys for the screens it may show).
    std::function<void()> startChild = [] {};
    // How a child whose work came to its end leaves: at once, as a stop would, unless the
    // test's work ends the way a program does (std::exit and its exit procedures).
    std::function<void()> endChild = [] { std::_Exit(0); };
};

// A child that the stop or the power cut ended where it was armed.
inline void ExpectStopped(const SweepPoint& point) {
    EXPECT_TRUE(WIFEXITED(point.status) && WEXITSTATUS(point.status) == FaultStopExitCode)
        << point.where << ": the child ended with status " << point.status;
}

// Runs what interrupted in the way at call n, as the sweep says, and clears the hook.
inline SweepPoint RunInterruptedPoint(const CrashSweep& sweep, const std::function<void()>& what,
                                      const std::string& how, uint32_t n) {
    SweepPoint point;
    point.how = how;
    point.n = n;
    point.where = how + " at call " + std::to_string(n);
    if (sweep.failHere && IsFailingCall(how)) {
        ArmInterruption(how, n);
        what();
        point.fired = FileFaultFired();
        point.made = FileCallCount();
    } else {
        // The child installs the signal handlers first, as a program start does, so that
        // a SIGTERM runs the exit procedures.
        int status = -1;
        EXPECT_EXIT(
            {
                InstallSignalHandlers();
                sweep.startChild();
                ArmInterruption(how, n);
                what();
                sweep.endChild();
                std::_Exit(0);
            },
            [&status](int s) {
                status = s;
                return true;
            },
            sweep.says(point))
            << point.where;
        point.status = status;
    }
    ClearFileFault();
    return point;
}

// One point of the sweep, steps 2 to 5; false once a failure ends the sweep.
inline bool SweepOnePoint(const CrashSweep& sweep, const std::string& how, uint32_t n,
                          bool& fired) {
    sweep.putBack();
    const SweepPoint point = RunInterruptedPoint(sweep, sweep.work, how, n);
    SCOPED_TRACE(point.where);
    fired = point.fired;
    sweep.ended(point);
    sweep.restart();
    sweep.left(point.where);
    if (::testing::Test::HasFailure()) return false;
    if (!sweep.recover) return true;
    if (sweep.reinterruptEvery && n % sweep.reinterruptEvery == 0) {
        SweepPoint again =
            RunInterruptedPoint(sweep, sweep.recover, how, 1 + n % sweep.reinterruptModulo);
        again.ofRecovery = true;
        again.where = point.where + ", then the recovery " + again.where;
        sweep.ended(again);
        sweep.restart();
    }
    sweep.recover();
    ClearFileFault();
    sweep.recovered(point.where);
    return !::testing::Test::HasFailure();
}

// Past the counted calls, while the failure still comes (untilNoneFires).
inline bool SweepPastTheCount(const CrashSweep& sweep, const std::string& how, uint32_t calls) {
    if (!sweep.untilNoneFires) return true;
    if (!sweep.failHere || !IsFailingCall(how)) {
        ADD_FAILURE() << "only a failing call run here tells whether it came: " << how;
        return false;
    }
    bool fired = true;
    for (uint32_t n = calls + 1; fired; ++n) {
        if (n > sweep.mostCalls) {
            ADD_FAILURE() << how << ": the work still fails at call " << n;
            return false;
        }
        if (!SweepOnePoint(sweep, how, n, fired)) return false;
    }
    return true;
}

inline void SweepEveryWay(const CrashSweep& sweep, const std::vector<std::string>& ways,
                          WayOrder order = WayOrder::EachWayOverTheCalls) {
    sweep.putBack();
    ClearFileFault();
    sweep.work();
    const uint32_t calls = FileCallCount();
    ClearFileFault();
    ASSERT_GT(calls, sweep.fewestCalls) << "the work makes too few file calls to sweep";
    const std::vector<uint32_t> points = sweep.choose(calls);
    ASSERT_FALSE(points.empty());
    bool fired = false;
    if (order == WayOrder::EachWayOverTheCalls) {
        for (const std::string& how : ways) {
            for (uint32_t n : points)
                if (!SweepOnePoint(sweep, how, n, fired)) return;
            if (!SweepPastTheCount(sweep, how, calls)) return;
        }
    } else {
        for (uint32_t n : points)
            for (const std::string& how : ways)
                if (!SweepOnePoint(sweep, how, n, fired)) return;
        for (const std::string& how : ways)
            if (!SweepPastTheCount(sweep, how, calls)) return;
    }
}

inline void SweepEveryCall(const CrashSweep& sweep, const std::string& how) {
    SweepEveryWay(sweep, {how});
}
