#include "tool/koratool.h"

#include "config/config_file.h"
#include "db/db.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/heap.h"
#include "platform/practice_lock.h"
#include "platform/replace_file.h"
#include "platform/runtime.h"
#include "platform/video.h"
#include "screen/forms.h"
#include "screen/screen_output.h"
#include "screen/windows.h"

namespace {

// The page cache may take at most this much of the free memory.
constexpr size_t PageCacheShare = 30000;

void StartModules() {
    InstallSignalHandlers();
    LoadDriveTable();
    LoadFaultFromEnvironment();
    // Before anything of the practice is read or written; and before the engine's exit
    // procedure is added, so that the lock is given up only after the databases are closed.
    LockPracticeOrEnd(".", "koratool");
    SayPracticeLockNote(); // before the full-screen terminal hides it
    InitVideo();           // also the window layer's start-up cursor
    DbInit();
}

} // namespace

void LoadOrStartConfig() {
    // Anything of the name (a directory too) goes to LoadConfig, which says what is wrong.
    DosFindData found;
    int err = DosFindFirst(ConfigFileName, AttrHidden | AttrSystem | AttrDirectory, found);
    if (err != DosNoMoreFiles && err != DosFileNotFound) {
        LoadConfig();
        return;
    }
    CloseConfig();
    Config = ConfigRecord{};
    Config.ColourScheme = FixedColourScheme;
    LoadStamp = 0;
    ApplyConfigColours();
}

void SaveConfigCreatingIt() {
    if (!ConfigIsOpen()) {
        // CreateConfig writes the blank record whole; the answers then go over it.
        const ConfigRecord answers = Config;
        CreateConfig();
        Config = answers;
    }
    SaveConfig();
}

bool TakePageBuffers() {
    size_t freeMemory = HeapFree();
    DbInitBuffers(int32_t(freeMemory > PageCacheShare ? freeMemory - PageCacheShare : 0));
    return DbOk;
}

void RunKoraTool() {
    StartModules();
    SaveTextMode();
    if (!TakePageBuffers()) ExitProgram(0); // too little memory for the page cache: end silently
    RemoveStaleTemporaries(".");
    LoadOrStartConfig();
    UseFormColours(&PromptColour, &HotLetterColour);
    InitWindows(0, true);
    if (Config.Configured == 0 && !RunFirstRunSetup()) {
        CloseConfig();
        DbDoneBuffers();
        RestoreTextMode();
        ExitProgram(0);
    }
    OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
    SetCursorShape(HiddenCursorShape);

    RunMenuLoop();

    CloseConfig();
    CloseWindow();
    DbDoneBuffers();
    RestoreTextMode();
    ExitProgram(0);
}
