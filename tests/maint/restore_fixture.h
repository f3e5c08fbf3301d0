// A fixture for the maintenance tools: a fresh product directory as the current
// directory, a second directory as the diskette in drive A:, a configured KORA.CFG with
// drive A, the engine, video memory and window layer started as KORATOOL starts them, the
// main window open, and the headless console taking its keys from the test.
#pragma once
#include "config/config_file.h"
#include "db/db.h"
#include "demo/pack_bytes.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/heap.h"
#include "platform/keys.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "screen/screen_output.h"
#include "screen/windows.h"
#include "tests/support/reset_all.h"
#include "tests/support/screen_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

inline std::string Ext(uint8_t scan) {
    return std::string{'\0', char(scan)};
}
inline const std::string Enter = "\r", Esc = "\x1b";
inline const std::string Up = Ext(ScanUp), Down = Ext(ScanDown);

// Sets a host file's modification time to a DOS date-time.
inline void SetFileStamp(const std::string& file, const DosClock& c) {
    int64_t t = HostTimeFromDosStamp(PackDosDateTime(c));
    struct utimbuf times = {time_t(t), time_t(t)};
    ASSERT_EQ(utime(file.c_str(), &times), 0) << file;
}
inline DosClock Day(uint16_t year, uint8_t month, uint8_t day, uint8_t hour = 12) {
    DosClock c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    return c;
}

class MaintToolTest : public testing::Test, protected ScreenRunner {
  protected:
    using ScreenRunner::Run;
    using ScreenRunner::RunUntilKeysRunOut;
    TempDir dir;             // the product directory, current
    TempDir diskette{false}; // drive A:

    void SetUp() override {
        ResetEverything();
        setenv("KORA_DRIVE_A", diskette.path.c_str(), 1);
        LoadDriveTable();
        DbInit();
        ResetVideo();
        InitVideo();
        StartHeadless();
        InitWindows(0, true);
        ConfigRecord r;
        r.Configured = 1;
        r.ColourScheme = FixedColourScheme;
        r.DriveAndGrid.Set("A");
        WriteBytes(dir / "KORA.CFG", std::string(reinterpret_cast<const char*>(&r), sizeof r));
        LoadConfig();
        OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5); // the main window
    }
    void TearDown() override {
        ResetEverything();
        unsetenv("KORA_DRIVE_A");
        LoadDriveTable();
    }
    // What the crash tests call between one interrupted run and the next.
    static void ResetAll() { ResetEverything(); }

    // Drive A: with no diskette: its directory is gone.
    void RemoveDiskette() {
        setenv("KORA_DRIVE_A", (diskette / "absent").c_str(), 1);
        LoadDriveTable();
    }

    static std::string Text(int row, int col, size_t n) {
        return ScreenRowText(row).substr(size_t(col - 1), n);
    }
    // The product directory's file of that name in any case, as DOS finds it ("" when none).
    std::string Find(const std::string& name) const {
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            if (strcasecmp(e.path().filename().c_str(), name.c_str()) == 0)
                return e.path().string();
        return "";
    }
    bool Exists(const std::string& name) const { return !Find(name).empty(); }
    std::string Read(const std::string& name) const { return ReadBytes(Find(name)); }
    // Names in the product directory, for checking that no temporary file was left.
    std::string Listing() const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        std::string names;
        for (const std::string& name : found) names += name + " ";
        return names;
    }
};
