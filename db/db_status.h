// The engine's status variables and its table of error codes. Every public engine
// operation starts with a status reset and leaves DbOk/DbError describing its outcome;
// callers test DbOk straight after the call. The engine never shows anything itself.
#pragma once
#include <cstdint>

// The variables are read-only outside the engine: only the engine's operations write
// them (status_report.h), so what a caller reads is always what the last call reported.
//
// True after an operation that succeeded. DbAddKey, DbDeleteKey and DbNextKey also leave
// it false when there was nothing to do (duplicate, not found, end of the index).
extern const bool& DbOk;
// 0 after success, otherwise one of the codes below.
extern const int16_t& DbError;
// The DOS error number and function letter of the last DOS call reported as
// DbErrDos (10140). Only that code writes them, and no status reset clears them, so a
// caller can still name the failure after later calls have succeeded.
extern const int16_t& DbDosError;
extern const char& DbDosFunc;

enum DbErrorCode : int16_t {
    DbErrNoPath = 9900,       // create: the path does not exist; rename: another drive
    DbErrTooManyFiles = 9901, // no DOS handle left
    DbErrNotFound = 9903,     // file or path not found
    DbErrBadHandle = 9904,    // the file is not open
    DbErrAccessDenied = 9908, // DOS error 12 on open
    DbErrFewBuffers = 10000,  // fewer than 8 page buffers fit into memory
    DbErrRebuild = 10010,     // not closed properly, index missing or damaged: rebuild it
    DbErrAlreadyOpen = 10011,
    DbErrRecordLength = 10020,
    DbErrRecordSize = 10021, // a record buffer whose size is not the record length
    DbErrOpenKeyMemory = 10030,
    DbErrCreateKeyMemory = 10040,
    DbErrKeyCount = 10050,
    DbErrKeyLength = 10055,
    DbErrTooManyKeys = 10060,
    DbErrShortRead = 10070,  // end of file before all bytes asked for were read
    DbErrShortWrite = 10075, // disk full
    DbErrNotOpen = 10080,
    DbErrCreateMemory = 10090,
    DbErrOpenMemory = 10100,
    DbErrDriveNotReady = 10110,
    DbErrPageSize = 10120,
    DbErrKeyTooLong = 10125,
    DbErrPutRecordZero = 10130,
    DbErrDeleteRecordZero = 10135,
    DbErrDos = 10140, // any other DOS error: DbDosError and DbDosFunc tell which
    DbErrClose = 10160,
    DbErrClearKeyNumber = 10171,
    DbErrNextKeyNumber = 10172,
    DbErrAddKeyNumber = 10178,
    DbErrDeleteKeyNumber = 10179,
    DbErrJournal = 10180,
    DbErrNoEntry = 10220,
    DbErrDuplicate = 10230,
    DbErrEndOfIndex = 10250,
    DbErrPositionLost = 10255,
    DbErrSetAside = 10410,
    DbErrRebuildMemory = 10411,
    DbErrRebuildRecordLength = 10412,
    DbErrRebuildAborted = 10413,
    DbErrCopyBuffer = 10420,
};
