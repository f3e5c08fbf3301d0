// A test of the platform layer on real files: a temporary tree whose folder c is drive C:,
// more drives where a test asks for them, a current directory inside the tree, the whole
// platform put back before and after each test, and a critical-error handler that counts
// the drives found not ready.
#pragma once
#include "platform/drives.h"
#include "platform/runtime.h"
#include "tests/support/drive_env.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <utility>

struct PlatformFileTest : ::testing::Test {
    TempDir tmp;
    std::string c = tmp / "c";

    // Makes c and the folders, maps C: to c and each (letter, folder) of drives, and makes
    // current the current directory.
    void StartPlatform(std::initializer_list<std::string> folders, const std::string& current,
                       std::initializer_list<std::pair<char, std::string>> drives = {}) {
        ResetEverything();
        std::filesystem::create_directories(c);
        for (const std::string& folder : folders) std::filesystem::create_directories(folder);
        ClearDriveVariables();
        setenv("KORA_DRIVE_C", c.c_str(), 1);
        for (const auto& [letter, folder] : drives)
            setenv(("KORA_DRIVE_" + std::string(1, letter)).c_str(), folder.c_str(), 1);
        LoadDriveTable();
        std::filesystem::current_path(current);
        notReadyCalls = 0;
        SetCriticalErrorHandler(CountNotReady);
    }
    void TearDown() override {
        ResetEverything();
        ClearDriveVariables();
        LoadDriveTable();
    }
};
