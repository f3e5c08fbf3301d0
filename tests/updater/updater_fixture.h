// A fixture for the updater: a diskette as drive A: holding a release, a drive C: holding
// the product directory C:\KORA with an installed release and its KORA.CFG, the video
// memory as the updater starts it, and the headless console taking its keys from the test.
#pragma once
#include "config/config_file.h"
#include "config/config_record.h"
#include "config/service_codes.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/heap.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen/forms.h"
#include "screen/screen_output.h"
#include "screen/windows.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/update_fault_point.h"
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

inline std::string Ext(uint8_t scan) {
    return std::string{'\0', char(scan)};
}
inline const std::string Enter = "\r", Esc = "\x1b";

class UpdaterTest : public testing::Test {
  protected:
    TempDir driveA{false};
    TempDir driveC{false};
    std::filesystem::path product;
    std::filesystem::path startDir;

    // The release on the diskette and the one installed.
    const std::string newExe = std::string(90000, 'N');
    const std::string newDx = "NEW DIAGNOSES\r\n";
    const std::string newTool = std::string(70000, 'T');
    const std::string oldExe = std::string(85000, 'o');
    const std::string oldDx = "OWN DIAGNOSES\r\n";
    const std::string oldTool = std::string(60000, 't');

    void SetUp() override {
        startDir = std::filesystem::current_path();
        product = driveC.path / "KORA";
        std::filesystem::create_directory(product);
        setenv("KORA_DRIVE_A", driveA.path.c_str(), 1);
        setenv("KORA_DRIVE_C", driveC.path.c_str(), 1);
        LoadDriveTable();
        ResetEverything();
        ResetVideo();
        InitVideo();
        StartHeadless();
        WriteBytes(driveA / "KORA.EXE", newExe);
        WriteBytes(driveA / "KORA.DX", newDx);
        WriteBytes(driveA / "KORATOOL.EXE", newTool);
        FindTheRelease();
        WriteProduct("KORA.EXE", oldExe);
        WriteProduct("KORA.DX", oldDx);
        WriteProduct("KORATOOL.EXE", oldTool);
        WriteConfig(PlainRecord());
    }
    void TearDown() override {
        ResetEverything();
        std::filesystem::current_path(startDir);
        unsetenv("KORA_DRIVE_A");
        unsetenv("KORA_DRIVE_C");
        LoadDriveTable();
    }

    // Back to the state before a session, the files as they are: for a test that runs
    // several sessions.
    void RestartSession() {
        ResetEverything();
        std::filesystem::current_path(startDir);
        ResetVideo();
        InitVideo();
        StartHeadless();
        FindTheRelease();
    }
    // As the updater on the diskette finds its release before the first question.
    void FindTheRelease() {
        std::string note;
        ASSERT_EQ(FindRelease(driveA / "koraupdate", nullptr, note), 0) << note;
    }

    // A configured record that needs neither question: diskette drive B, billing period M.
    static ConfigRecord PlainRecord() {
        ConfigRecord r;
        r.Configured = 1;
        r.ColourScheme = StoredColourScheme;
        for (uint8_t& slot : r.ColourSlots) slot = 0x1E;
        r.DriveAndGrid.Set("B");
        r.ServiceCodeAndPeriod.Set("A007M");
        r.ServiceCount.Set("1");
        r.DiagnosisCode.Set("250");
        r.FirstRunMark.Set(FirstRunMarkText);
        return r;
    }
    static std::string RecordBytes(const ConfigRecord& r) {
        return std::string(reinterpret_cast<const char*>(&r), sizeof r);
    }
    void WriteConfig(const ConfigRecord& r, const std::string& tail = "") {
        WriteProduct("KORA.CFG", RecordBytes(r) + tail);
    }
    std::string ConfigBytes() const { return ReadBytes((product / "KORA.CFG").string()); }
    ConfigRecord FileRecord() const {
        ConfigRecord r;
        std::string bytes = ConfigBytes();
        std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
        return r;
    }

    void WriteProduct(const std::string& name, const std::string& bytes) {
        WriteBytes((product / name).string(), bytes);
    }
    std::string ProductFile(const std::string& name) const {
        return ReadBytes((product / name).string());
    }
    std::set<std::string> ProductNames() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(product))
            names.insert(e.path().filename().string());
        return names;
    }

    // Runs the updater with the keys, which it must read to the last.
    void Run(const std::string& keys) {
        PushHeadlessKeys(keys);
        RunUpdaterSession();
        EXPECT_EQ(HeadlessKeysLeft(), 0u) << "the updater ended before the keys ran out";
    }
    // Runs the updater until it waits for a key after the last of these: the screen then
    // shows what the user sees at that point.
    void RunUntilWaiting(const std::string& keys) {
        PushHeadlessKeys(keys);
        bool waiting = false;
        try {
            RunUpdaterSession();
        } catch (const HeadlessKeysExhausted&) {
            waiting = true;
        }
        ASSERT_TRUE(waiting) << "the updater ended without waiting for another key";
    }

    // Row r of the updater window's interior (rows 10-16, columns 20-61 of the screen),
    // right blanks dropped.
    static std::string WindowLine(int r) {
        std::string text = ScreenRowText(9 + r).substr(19, 42);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    static std::string Row(int row) {
        std::string text = ScreenRowText(row);
        size_t end = text.find_last_not_of(' ');
        return end == std::string::npos ? "" : text.substr(0, end + 1);
    }
    static bool ScreenShows(const std::string& text) {
        for (int row = 1; row <= VideoRows; row++)
            if (ScreenRowText(row).find(text) != std::string::npos) return true;
        return false;
    }
    static bool ScreenIsBlank() {
        for (int row = 1; row <= VideoRows; row++)
            if (!Row(row).empty()) return false;
        return true;
    }
};
