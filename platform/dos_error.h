// DOS error numbers as the DOS file services return them, and the run-time's number for a
// drive that is not ready. 0 is success everywhere.
#pragma once

enum DosErrorCode : int {
    DosOk = 0,
    DosInvalidFunction = 1,
    DosFileNotFound = 2,
    DosPathNotFound = 3,
    DosTooManyOpenFiles = 4,
    DosAccessDenied = 5,
    DosInvalidHandle = 6,
    DosInvalidAccess = 12,
    DosInvalidDrive = 15,
    DosNotSameDevice = 17,
    DosNoMoreFiles = 18,
    DosWriteProtected = 19,
    DosDriveNotReadyDos = 21,
    DosReadFault = 30,
    DosDiskFull = 39,
    DosFileExists = 80,
    // The run-time library's I/O result for a critical error "drive not ready".
    DosDriveNotReady = 152,
};

// Maps an errno value of the host to the DOS error number of the same condition.
int DosErrorFromErrno(int err);
