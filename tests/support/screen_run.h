// Running a screen on the headless console with a script of keys, as the tests of every
// layer that draws do. A fixture takes them in with
//     class SomeTest : public testing::Test, protected ScreenRunner {
//         using ScreenRunner::Run; ...
// since testing::Test has a Run of its own that would hide them.
#pragma once
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

struct ScreenRunner {
    // Runs a screen to its return with the keys given; it must have taken every one.
    template <typename Screen> static void Run(Screen screen, const std::string& keys) {
        PushHeadlessKeys(keys);
        screen();
        EXPECT_EQ(HeadlessKeysLeft(), 0u) << "the screen returned before the keys ran out";
    }
    // Runs a screen until it asks for a key after the last one, to look at the screen as
    // the user sees it then.
    template <typename Screen>
    static void RunUntilKeysRunOut(Screen screen, const std::string& keys) {
        PushHeadlessKeys(keys);
        EXPECT_THROW(screen(), HeadlessKeysExhausted);
    }
};
