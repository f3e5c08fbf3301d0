// A set-aside file that a rebuild finds when it starts: judged against the data file
// beside it, and kept under another name when it may hold the only copy of a record. The
// rules are stated in rebuild.cpp (R4, R5, R6).
#pragma once
#include "db/rebuild_run.h"

#include <cstdint>

enum class SetAsideVerdict : uint8_t {
    Source, // the data file is a copy of it cut short: it is the data to rebuild
    Erase,  // whole, and every live record of it is in the data file: it may go
    Keep,   // it may hold the only copy of a record, or it is too short for its header slot
};

// Reads the set-aside file of r (which exists) and the data file beside it. False when a
// file cannot be read or there is no memory for a slot of each; the status says why.
bool JudgeSetAside(const RebuildRun& r, SetAsideVerdict& verdict);

// Moves the set-aside file of r to the name DbKeptSetAsideName gives, which RebuildKeptFile
// then holds, and syncs the directory, so that the move is on the disk before the data
// file takes the set-aside name. DbErrSetAside when every such name is taken.
bool KeepSetAside(const RebuildRun& r);
