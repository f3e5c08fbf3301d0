// The new fees of SERVFEE records, gathered while SERVFEE is walked in code order and
// then written in record-number order, many records to a file call: the same bytes as a
// DbGetRecord and DbPutRecord of each record in turn, at a fraction of the file calls.
#pragma once
#include "db/db.h"
#include "platform/pstring.h"

#include <cstdint>
#include <vector>

struct FeeRevision {
    int32_t RecNo;  // 1 .. the highest record number
    PString<8> Fee; // the record's new fee field
};

// Records handled per read and write: as many 72-byte records as fit in 32 KiB.
constexpr int32_t RevisionBlockRecords = 32768 / 72;

// Gives each record of revisions its fee, all other bytes kept as read. A record that is
// revised twice gets the later fee, as in the order of the walk. revisions is sorted by
// record number here. Returns the number of revisions written: all of them, unless a
// file call failed (DbOk false then, with its code); the blocks before it are written.
int32_t WriteFeeRevisions(DbHandle db, std::vector<FeeRevision>& revisions);
