// A fixture for the settings screens: a fresh product directory as the current directory
// with a KORA.CFG loaded from it, the video memory and window layer started as KORATOOL
// starts them, and the headless console taking its keys from the test.
#pragma once
#include "config/config_file.h"
#include "config/service_codes.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/fault.h"
#include "platform/heap.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen/forms.h"
#include "screen/screen_output.h"
#include "screen/windows.h"
#include "tests/support/reset_all.h"
#include "tests/support/screen_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Keys as the console delivers them.
inline std::string Ext(uint8_t scan) {
    return std::string{'\0', char(scan)};
}
inline std::string Times(int n, const std::string& key) {
    std::string keys;
    for (int i = 0; i < n; i++) keys += key;
    return keys;
}
inline const std::string Enter = "\r", Esc = "\x1b", Tab = "\t";
inline const std::string Up = Ext(ScanUp), Down = Ext(ScanDown), Left = Ext(ScanLeft),
                         Right = Ext(ScanRight), Home = Ext(ScanHome), End = Ext(ScanEnd),
                         PgUp = Ext(ScanPgUp), PgDn = Ext(ScanPgDn), F2 = Ext(ScanF2);

// A configured practice with the fixed colours; the screens draw with those.
inline ConfigRecord ConfiguredRecord() {
    ConfigRecord r;
    r.Configured = 1;
    r.ColourScheme = FixedColourScheme;
    return r;
}

class SettingsScreenTest : public testing::Test, protected ScreenRunner {
  protected:
    using ScreenRunner::Run;
    using ScreenRunner::RunUntilKeysRunOut;
    TempDir dir;

    void SetUp() override {
        ResetEverything();
        ResetVideo();
        InitVideo();
        StartHeadless();
        InitWindows(0, true);
        UseFormColours(&PromptColour, &HotLetterColour);
    }
    void TearDown() override { ResetEverything(); }

    // Writes record as KORA.CFG (followed by tail) and loads it as KORATOOL's start-up does.
    void StartWith(const ConfigRecord& record, const std::string& tail = "") {
        WriteBytes(dir / "KORA.CFG", RecordBytes(record) + tail);
        LoadConfig();
    }

    static std::string RecordBytes(const ConfigRecord& r) {
        return std::string(reinterpret_cast<const char*>(&r), sizeof r);
    }
    std::string FileBytes() const { return ReadBytes(dir / "KORA.CFG"); }
    // Record 0 as the file holds it.
    ConfigRecord FileRecord() const {
        ConfigRecord r;
        std::string bytes = FileBytes();
        std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
        return r;
    }

    static std::string Row(int row) { return ScreenRowText(row); }
    // The text of row from col on, n characters.
    static std::string Text(int row, int col, size_t n) {
        return ScreenRowText(row).substr(size_t(col - 1), n);
    }
};
