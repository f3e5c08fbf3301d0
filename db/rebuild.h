// Rebuilding a database from its data file alone: the data file is set aside (.SAV), a
// fresh database of the same name is created, every live record is copied into it
// (deleted records are dropped, the survivors numbered 1, 2, 3, ... in their old order),
// and every index is built anew from keys that the caller's key function derives from
// each record. A record whose key would duplicate another in an index without duplicates
// is written to a report (data name with MSG) and removed.
//
// The remedy for a database that DbOpen refuses with DbErrRebuild. After any failure, an
// abort or a crash, the files are left so that the next DbRebuild of the same name ends
// with every live record of the original data file: a set-aside file, when there is one,
// is the data that is rebuilt.
#pragma once
#include "db/data_file.h"

#include <cstdint>
#include <string>
#include <string_view>

// The key of index keyNo for the record (record points to recordLength bytes). The
// rebuild cuts the result to 30 characters.
using KeyFunc = std::string (*)(void* record, int16_t keyNo);

// Called after every record of both phases. keyNo is 0 while records are copied, then
// the key being built; count is the slot (copy) or record number (keys) just handled,
// written how many records or keys were stored so far in this phase.
using RebuildProgressProc = void (*)(int16_t keyNo, int32_t count, int32_t written, void* record,
                                     uint16_t recordLength);

// Decides whether a slot of the set-aside file (readLength bytes at oldRecord) is a live
// record and produces the record to store (recordLength bytes at newRecord).
using RecordFilter = bool (*)(void* oldRecord, int32_t readLength, void* newRecord,
                              int32_t recordLength);

// Globals that callers set before DbRebuild.
// Called after every record when set [null].
extern RebuildProgressProc RebuildProgress;
// True: an empty key is inserted like any other; false: a record whose key is empty
// gets no entry in that index [true].
extern bool RebuildEmptyKeys;
// Set to false when a rebuild starts; the progress procedure or the key function sets it
// to stop the rebuild with DbErrRebuildAborted [false].
extern bool RebuildAbort;
// A key whose index is not built (0 = none). Taken and reset to 0 when a rebuild starts,
// so it applies to that one rebuild [0].
extern int16_t RebuildSkipKey;

// The filter of DbRebuild: a slot whose first 4 bytes are not zero is a deleted record;
// a live one is copied as it is.
bool LiveRecordFilter(void* oldRecord, int32_t readLength, void* newRecord, int32_t recordLength);

// Rebuilds the database `name` (as DbCreate names it; "data;index;setaside" may put the
// set-aside file elsewhere) in the shape given, from its data file or from a set-aside
// file an earlier rebuild left. The database must not be open. On success it is closed,
// complete and clean. Codes besides those of the engine steps: DbErrSetAside,
// DbErrRebuildMemory, DbErrRebuildRecordLength, DbErrRebuildAborted, and the run-time
// I/O error number of a failing duplicate report.
void DbRebuild(std::string_view name, int32_t recordLength, int16_t keyCount,
               const KeySpec& keySpec, KeyFunc keyFunc);
// The general form: readLength is the slot length of the set-aside file and filter
// turns its slots into records of recordLength bytes.
void RebuildCore(std::string_view name, int32_t recordLength, int16_t keyCount,
                 const KeySpec& keySpec, int32_t readLength, KeyFunc keyFunc, RecordFilter filter);

// Test support: the globals back to their initial values.
void ResetRebuildState();
