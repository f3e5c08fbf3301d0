// Files rewritten whole, and the temporaries they are written under. Replaces go through
// the DOS file services' handle table (a replace's handle is an ordinary handle), so
// every step is a file call of the fault hook.
#pragma once
#include "platform/dos_file.h"

#include <string>
#include <string_view>

// A file rewritten whole: written under a temporary name in the target's directory and
// renamed over the target once complete, so that a failure or a crash never leaves a
// truncated file in place of a good one.
struct ReplaceFile {
    DosHandle h = NoHandle;
    std::string namedHost;  // the target as named
    std::string targetHost; // the file renamed over: the named one with links followed
    std::string tempHost;
};
int BeginReplace(std::string_view path, ReplaceFile& r);
int CommitReplace(ReplaceFile& r);   // closes and renames; on failure the target stays
void AbandonReplace(ReplaceFile& r); // closes and deletes the temporary file

// The temporary of a replace is "<target>.~<host>-<pid>-<n>", the host as
// HostNameInFileNames gives it (host_name.h): its extension begins with '~', so no
// pattern the programs search for ("*.DAT", "*.00?") matches it. Those begun and not yet
// committed or abandoned are removed on every way out of the process that began them: the
// run-time error exit, ExitProgram, a return from main, SIGTERM, SIGHUP and SIGINT
// (runtime.h). A crash signal or a stop of the fault hook removes nothing, as a crash
// would not. Safe to call in a signal handler.
void RemoveOpenTemporaries();
// Removes the temporaries that processes of this host left and that no longer run (what a
// crash or a power loss left behind), in one directory and in the directories of what its
// links lead to, where a replace through a link writes its temporary. Those of running
// processes stay, and so do those of other hosts sharing the directory, whose processes
// cannot be asked from here. For the start of a program; it counts as no file call and
// reports nothing.
void RemoveStaleTemporaries(std::string_view dosDirectory);

// Test support: removes the open temporaries and forgets them (ResetDosFiles does too).
void ResetReplaceFiles();
