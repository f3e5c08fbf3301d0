// One reset for every test: each library's state put back, the upper layers first, since
// they hold files and heap blocks of the layers below (a closed window gives its buffer
// back, the engine closes its files before the file table is cleared). The tools and the
// practice forms keep no state of their own: what they set up lives in the layers below.
//
// A test binary links only the layer it tests and what that layer stands on, so it resets
// the libraries it can see: a reset whose header is out of its sight has no state there.
#pragma once
#include "platform/platform_reset.h"
#if __has_include("screen/screen_reset.h")
#include "screen/screen_reset.h"
#define KORA_RESET_SCREEN 1
#endif
#if __has_include("config/config_reset.h")
#include "config/config_reset.h"
#define KORA_RESET_CONFIG 1
#endif
#if __has_include("db/db.h")
#include "db/db.h"
#define KORA_RESET_ENGINE 1
#endif
#if __has_include("maint/maint_reset.h")
#include "maint/maint_reset.h"
#define KORA_RESET_MAINT 1
#endif
#if __has_include("updater/updater.h")
#include "updater/updater.h"
#define KORA_RESET_UPDATER 1
#endif

inline void ResetEverything() {
#ifdef KORA_RESET_UPDATER
    ResetUpdater();
#endif
#ifdef KORA_RESET_MAINT
    ResetMaint();
#endif
#ifdef KORA_RESET_ENGINE
    ResetEngine();
#endif
#ifdef KORA_RESET_CONFIG
    ResetConfig();
#endif
#ifdef KORA_RESET_SCREEN
    ResetScreen();
#endif
    ResetPlatform();
}
