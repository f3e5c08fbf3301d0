// The run time's own error numbers: the N of "Runtime error N", and the exit code, for the
// failures that are not DOS errors (dos_error.h holds those).
#pragma once

constexpr int ReadPastEndError = 100;          // a record read got fewer bytes than its size
constexpr int DiskWriteError = 101;            // a write wrote fewer bytes: the disk is full
constexpr int FileNotOpenError = 103;          // a file call on a file that is not open
constexpr int FileNotOpenForInputError = 104;  // a read from a text file opened for writing
constexpr int FileNotOpenForOutputError = 105; // a write to a text file opened for reading
constexpr int HeapOverflowError = 203;         // a heap block that cannot be had
