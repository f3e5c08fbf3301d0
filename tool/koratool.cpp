#include "tool/koratool.h"

#include "config/config_file.h"
#include "db/db.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/heap.h"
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
    InitVideo(); // also the window layer's start-up cursor
    DbInit();
}

} // namespace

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
    LoadConfig();
    UseFormColours(&PromptColour, &HotLetterColour);
    InitWindows(0, true);
    if (Config.Configured == 0) RunFirstRunSetup();
    OpenWindow(4, 3, 19, 77, FrameColour, FrameColour, 2, 5);
    SetCursorShape(HiddenCursorShape);

    RunMenuLoop();

    CloseConfig();
    CloseWindow();
    DbDoneBuffers();
    RestoreTextMode();
    ExitProgram(0);
}
