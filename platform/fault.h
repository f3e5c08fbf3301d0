// The fault hook: a test makes the Nth file call from now fail with a chosen DOS error,
// or stops the process there (a crash as kill -9: no exit procedure runs, every write
// made stays), or cuts the power there (a stop after which only what was synced is on
// the disk, power_loss.h), or ends it there with a SIGTERM sent to itself (the exit path
// of an end from outside). Every call of a DOS file service (dos_file.h) counts as one
// file call; text files count through the services they call.
//
// The real binaries read KORA_TEST_FAULT at start-up: "fail:N:ERR", "stop:N", "term:N",
// or "power:N" with an optional form: "power:N:keep:NAME" (that file keeps its writes),
// "power:N:newhead" or "power:N:oldhead" (power_loss.h).
#pragma once
#include "platform/power_loss.h"

#include <cstdint>
#include <string_view>

// The process exit code of a stop.
constexpr int FaultStopExitCode = 86;

void SetFileFault(uint32_t nth, int dosError);
void SetFileStop(uint32_t nth);
// The signal goes through the installed handlers (runtime.h) as one from another process
// would; without them the default action ends the process.
void SetFileTerm(uint32_t nth);
// From now on the files written are followed, so that the cut can put them back.
void SetFilePowerLoss(uint32_t nth, PowerLossForm form = PowerLossForm::SyncedOnly,
                      std::string_view keptName = {});
void ClearFileFault();
// File calls made since the last Set/Clear.
uint32_t FileCallCount();
// Whether the armed fault has fired.
bool FileFaultFired();
// Arms the fault a text names in the form of KORA_TEST_FAULT; false, with the hook as it
// was, for any other text.
bool ArmFaultFromText(std::string_view text);
// Reads KORA_TEST_FAULT.
void LoadFaultFromEnvironment();

// Called at the start of each file call: 0 to go on, or the DOS error the call must
// return. A stop, a power cut or a term ends the process here.
int CountFileCall();
