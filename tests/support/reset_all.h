// One reset for every test: each library's state put back, the upper layers first, since
// they hold files and heap blocks of the layers below (a closed window gives its buffer
// back, the engine closes its files before the file table is cleared). The tools and the
// practice forms keep no state of their own: what they set up lives in the layers below.
#pragma once
#include "config/config_reset.h"
#include "db/engine_reset.h"
#include "maint/maint_reset.h"
#include "platform/platform_reset.h"
#include "screen/screen_reset.h"
#include "updater/updater.h"

inline void ResetEverything() {
    ResetUpdater();
    ResetMaint();
    ResetEngine();
    ResetConfig();
    ResetScreen();
    ResetPlatform();
}
