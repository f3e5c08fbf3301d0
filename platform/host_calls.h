// The host calls under the DOS file services and the replace of whole files: a host
// error as its DOS error, the parts of a host path, closing and syncing host descriptors,
// and the link policy of writes. Inside the platform only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The DOS error of a failed host call. A medium that is missing is a drive that is not
// ready: it takes the critical-error path and gives 152, as a DOS drive without diskette.
int HostError(int err);

std::string BaseName(const std::string& hostPath);
// A name in a host directory: dir/name, or /name in the root.
std::string JoinHost(const std::string& dir, std::string_view name);
// The directory of a host path: "." for a bare name, "/" for one at the root.
std::string DirName(const std::string& hostPath);

// Reads up to count bytes at offset at, again after an interruption and until the end of
// the file: the bytes read. Writes count bytes at offset at the same way: whether all
// were written. Neither moves the descriptor's own offset.
size_t ReadHostAt(int fd, void* buf, size_t count, int64_t at);
bool WriteHostAt(int fd, const void* buf, size_t count, int64_t at);

// Closes a host descriptor; an interrupted close has released it all the same.
int CloseHost(int fd);
// Makes what was written through a host descriptor (a file's data, a directory's entries)
// durable. A descriptor that cannot be synced (a device, a pipe) holds nothing to lose.
// Nothing, with syncs skipped.
int SyncHost(int fd);

// The benchmarks' switch: with syncs skipped, SyncHost, SyncDirectoryOf and the sync of
// a commit's map do nothing, so that the engine is measured as its peers are, with their syncing
// turned off. Only the benchmarks set it (this header is the platform's own, seen by no program's
// code); no setting or environment turns it on. A platform reset clears it.
void SetSyncsSkipped(bool skipped);
bool SyncsSkipped();

// Syncs the directory that holds a host path, so that an entry created, renamed or
// removed there survives a power loss. Nothing, with syncs skipped.
int SyncDirectoryOf(const std::string& hostPath);

// The file that a write through a host path reaches (the link policy of dos_file.h): an
// existing file by its real path, a link that dangles by the path it leads to, which a
// write creates; any other path as it is.
std::string FollowLinks(const std::string& hostPath);
