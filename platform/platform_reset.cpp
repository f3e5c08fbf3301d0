#include "platform/platform_reset.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/drives.h"
#include "platform/fault.h"
#include "platform/file_call_record.h"
#include "platform/heap.h"
#include "platform/host_calls.h"
#include "platform/practice_lock.h"
#include "platform/runtime.h"
#include "platform/video.h"

void ResetPlatform() {
    ResetDosFiles();
    SetSyncsSkipped(false);
    ResetPracticeLock();
    ResetRuntime();
    ClearFileFault();
    ResetFileCallRecord();
    ClearFixedClock();
    SetHeapBudget(DefaultHeapBudget);
    ResetDrives();
    ResetVideo();
    ResetConsole();
}
