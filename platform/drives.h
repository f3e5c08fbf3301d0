// DOS paths over the host file system. Drive letters map to host directories through
// KORA_DRIVE_A ... KORA_DRIVE_Z (the directory is the root of the drive); C: defaults to
// the home directory. An unset letter, or one mapped to a directory that does not exist,
// is a drive that is not ready. A path that starts with '/' is a host path as it is.
#pragma once
#include <string>
#include <string_view>

// Reads the drive table from the environment again (tests change the variables).
void LoadDriveTable();
// Test support: forgets the table, MapDrive's mappings among it; the next use reads the
// environment.
void ResetDrives();
// Host directory that is the root of the drive letter ('A'..'Z', any case); empty when
// the drive is not mapped or its directory is missing (not ready).
std::string DriveRoot(char letter);
bool DriveReady(char letter);
// Maps a drive letter to a host directory for this run only (the updater's source drive
// when its directory lies under no mapped drive).
void MapDrive(char letter, const std::string& hostDir);

// The DOS path of a host path: the drive whose root holds it (the longest root wins),
// then the rest with '\' separators, in upper case: "/home/x/kora" -> "C:\KORA".
// Empty when no mapped drive holds it.
std::string DosPathOfHost(const std::string& hostPath);

// Resolves a DOS path (drive letter, '\' or '/', any case; relative paths from the
// current directory; a '/' start is a host path) to a host path. Every component that
// exists is matched case-insensitively; a last component that does not exist is taken
// in upper case (so files the programs create get upper-case names). Returns 0, or 3 (a
// directory on the way does not exist), or 152 (the drive is not ready; the critical
// error path is taken, see runtime.h).
int ResolveDosPath(std::string_view dosPath, std::string& hostPath);

// Case-insensitive comparison of two names as DOS compares them (ASCII letters only).
bool SameDosName(std::string_view a, std::string_view b);

// The host path of the running program (from /proc/self/exe).
std::string ProgramHostPath();
// The current directory as an absolute host path; empty when it cannot be read.
std::string CurrentHostDirectory();
// A host path made absolute from the current directory and normalised ("." and ".."
// taken out, no '/' at the end); empty when it cannot be.
std::string AbsoluteHostPath(const std::string& path);
// Whether the host path names a directory (links followed).
bool IsHostDirectory(const std::string& path);
// Whether two host paths name one directory: the same device and inode, however each is
// spelled (links, "..", another case of a name). Queries of the host, no file calls.
bool SameHostDirectory(const std::string& a, const std::string& b);
