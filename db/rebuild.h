// The rebuild's general form and its record filter, beside DbRebuild (db.h). The
// invariants that make an interrupted rebuild recoverable are stated in rebuild.cpp.
#pragma once
#include "db/db.h"

#include <cstdint>
#include <string_view>

// Decides whether a slot of the set-aside file (readLength bytes at oldRecord) is a live
// record and produces the record to store (recordLength bytes at newRecord).
using RecordFilter = bool (*)(void* oldRecord, int32_t readLength, void* newRecord,
                              int32_t recordLength);

// The filter of DbRebuild: a slot whose first 4 bytes are not zero is a deleted record;
// a live one is copied as it is.
bool LiveRecordFilter(void* oldRecord, int32_t readLength, void* newRecord, int32_t recordLength);

// The general form of DbRebuild: readLength is the slot length of the set-aside file and
// filter turns its slots into records of recordLength bytes.
void RebuildCore(std::string_view name, int32_t recordLength, int16_t keyCount,
                 const KeySpec& keySpec, int32_t readLength, KeyFunc keyFunc, RecordFilter filter);

// Test support: the globals back to their initial values.
void ResetRebuildState();
