// The disk as a power cut leaves it, for the fault hook's power form (fault.h).
//
// While a power loss is armed, the file services tell this module about every file they
// write, create, sync and rename. It keeps, for each file (by device and inode, so that
// a file is followed across renames and through links), the bytes that last reached the
// disk: the contents at its last sync, or at the first write of this process for a file
// that existed before (what an earlier process left was on the disk), or nothing for a
// file this process created. Writes through a shared map of the file are writes like
// any other: the map and the file share one page cache, so the contents read back at a
// sync hold them.
//
// At the cut every such file is put back to what reached the disk, as the chosen
// variant of the model says, and the process ends as a stop does. Directory entries
// (creates, renames, deletes) are taken as they stand: the services sync the directory
// wherever a later step relies on an entry.
#pragma once
#include <string>
#include <string_view>

enum class PowerLossForm {
    // Every write not synced is lost.
    SyncedOnly,
    // One file (matched by base name, any case) keeps every write; the others lose theirs.
    OneFileKept,
    // Bytes 0-511 of every file take their newest contents, the rest of the file what was
    // last synced: a header written without the records it speaks of (a database's flag,
    // KORA.CFG's record without the service codes appended behind it).
    NewFirstPage,
    // The reverse: bytes 0-511 of every file what was last synced (zeros where nothing
    // was), the rest the newest contents: records without their header. A file no longer
    // than 512 bytes is what was last synced.
    OldFirstPage,
};

// Starts following the files this process writes; what was followed before is dropped.
void ArmPowerLoss(PowerLossForm form, std::string_view keptName);
void DisarmPowerLoss();
bool PowerLossArmed();

// For the file services (dos_file.cpp), each a no-op when nothing is armed. The host
// path is the one the file was reached by; fd an open descriptor of the file.
// Before a create that may empty an existing file.
void NoteBeforeCreate(const std::string& hostPath);
// After a create or an open for writing.
void NoteOpenedForWrite(int fd, const std::string& hostPath);
// Before a write or a cut through fd.
void NoteBeforeWrite(int fd, const std::string& hostPath);
// After fd's contents reached the disk.
void NoteSynced(int fd, const std::string& hostPath);
// After a rename: the file now also answers to this path.
void NoteRenamedTo(const std::string& hostPath);
// Before the entry at this path goes (a delete, a rename over it): a file whose last name
// it is is no longer followed, so that a file created later with its inode is new.
void NoteBeforeUnlink(const std::string& hostPath);

// The cut: every followed file put back, then the process ends with the stop's exit code.
[[noreturn]] void CutPower();
