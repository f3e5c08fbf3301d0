// The fee revision's walk over SERVFEE: its records in record order, a block of them per
// file call, each revised in place. The same bytes as a DbGetRecord and DbPutRecord of
// each record revised, at a fraction of the file calls, and no index read.
#pragma once
#include "db/db.h"

#include <cstdint>

// Records handled per read and write: as many 72-byte records as fit in 32 KiB.
constexpr int32_t RevisionBlockRecords = 32768 / 72;

// Called with each record in use (its first 4 bytes 0), in record order; returns whether
// it changed the record. The record lies in the walk's block buffer: only the bytes the
// visit changes differ from the file.
using RecordVisit = bool (*)(void* context, uint8_t* record);

// What ReviseRecordsInOrder returns when the heap holds no block for the walk: nothing
// was read, and the program must stop (out of heap).
constexpr int32_t RevisionNoBlock = -1;

// Walks records 1..H of db (records of ServfeeRecordLength bytes). Each block read is
// visited, then written back from its first changed record to its last. Returns the
// changed records written: every change, unless a file call failed (DbOk false then, with
// its code); the blocks before it are written. RevisionNoBlock when no block was had.
int32_t ReviseRecordsInOrder(DbHandle db, RecordVisit visit, void* context);
