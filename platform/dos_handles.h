// The handle table of the DOS file services as the replace of whole files uses it: a host
// descriptor taken into a free handle, and given back. Inside the platform only.
#pragma once
#include "platform/dos_file.h"

#include <string>

// Whether a handle is free for the next open.
bool HandleSlotFree();
// Takes fd into a free handle, open read/write, by the host path given; NoHandle when none
// is free (then fd stays the caller's).
DosHandle AdoptHostFile(int fd, const std::string& hostPath);
// Frees the handle and gives back its host descriptor, still open; -1 when h is not open.
int ReleaseHostFile(DosHandle h);
