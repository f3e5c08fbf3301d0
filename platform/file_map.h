// A shared memory map of an open host file, through which the DOS file services move the
// bytes of a transfer that lies within the file: a copy instead of a host call, the same
// bytes in the file (the map and the host's reads and writes share one page cache).
//
// The map never changes the file's length. Only transfers within the length known here
// go through it; a write past the end is written by the host and then widens the known
// length, so that a file grows only by written bytes and a full disk stays a short write,
// never a bus error. Should the file shrink behind the map's back (another program cutting
// it), the copy that meets the missing page is abandoned (its bus error caught) and the
// caller does the transfer with the host instead, which reports what the host sees.
#pragma once
#include <cstddef>
#include <cstdint>

// size: the file's length as known; bytes [0, size) may be copied. length: the bytes
// mapped, at least size (the map is widened ahead of the file). base null: not mapped.
struct FileMap {
    uint8_t* base = nullptr;
    size_t length = 0;
    int64_t size = 0;
    int fd = -1; // the descriptor mapped, asked for the length again after a bus error
};

// Maps an open host descriptor (read-only when writable is false). False, with the map
// left empty, when the host refuses: the caller goes on with host reads and writes.
bool MapHostFile(int fd, bool writable, FileMap& map);
void UnmapHostFile(FileMap& map);

// Copies count bytes at pos out of or into the file. False when the range is not within
// the known length or the copy met a page the file no longer has: nothing is certain
// then about the bytes touched, and the caller transfers them with the host.
bool ReadMapped(FileMap& map, int64_t pos, void* to, size_t count);
bool WriteMapped(FileMap& map, int64_t pos, const void* from, size_t count);

// Asks the processor for the bytes [pos, pos + count) of the map ahead of a copy, where
// they are within the known length; nothing otherwise. A hint only: it never faults, even
// on a page the file no longer has.
void PrefetchMapped(const FileMap& map, int64_t pos, size_t count);

// The host wrote up to end, or cut the file at size: the known length follows. A map too
// short for the new length is widened; if that fails the map is dropped.
void NoteHostWrite(FileMap& map, int64_t end);
void NoteHostCut(FileMap& map, int64_t size);

// Puts what was copied into the map on the disk, for a commit. 0 or an errno.
int SyncMapped(FileMap& map);

// For the crash-signal handler of the run-time (runtime.cpp): a bus error met inside a
// mapped copy abandons that copy and does not return; any other returns.
void EscapeFaultedCopy(int sig);
