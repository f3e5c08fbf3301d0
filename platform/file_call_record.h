// A record of the DOS file services' calls, for tests that check the order in which a
// module reaches the disk ("commit SERVFEE.DAT" before "delete SERVFEE.SAV").
//
// While recording, each call that reached the file system appends one line "<op> NAME",
// NAME being the base name of the host file in upper case:
//   create, open, close, read, write, seek, delete   the file named or behind the handle
//   rename FROM TO                                   DosRename
//   commit NAME                                      DosCommit; CommitReplace's sync of the
//                                                    new contents, named by its target
//   replace NAME                                     CommitReplace's rename over the target
// A replace's target is named as its caller named it, even when a link leads elsewhere.
//   syncdir NAME                                     DosSyncDirectory: the file named, whose
//                                                    directory was synced
// The file of a handle from BeginReplace is the temporary "<TARGET>.~<HOST>-<pid>-<n>" (its
// create, writes and reads carry that name). A call refused by the fault hook or by the
// host appends nothing. Not recording costs one test of a flag per call.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Starts a new record (an earlier one is dropped).
void StartFileCallRecord();
// Test support: not recording, nothing recorded.
void ResetFileCallRecord();
// The lines recorded since the start, oldest first; recording ends.
std::vector<std::string> TakeFileCallRecord();

// For the file services: appends a line while recording, else returns at once.
void RecordFileCall(std::string_view op, std::string_view hostPath);
void RecordFileCall(std::string_view op, std::string_view hostPath,
                    std::string_view secondHostPath);
