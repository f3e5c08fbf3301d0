// The state of one rebuild, shared by its copy phase (rebuild.cpp) and its key phase
// (rebuild_keys.cpp). Lives on the stack of RebuildCore for the length of one rebuild;
// every heap block it names is given back by FreeRebuildMemory.
#pragma once
#include "db/data_file.h"
#include "db/rebuild.h"
#include "platform/text_file.h"

#include <cstdint>
#include <string>

// Where the data of the rebuild lives while it runs. Copy: in the set-aside file, which
// is erased only once every record is in the new data file and that file is committed.
// Keys: in the new data file alone.
enum class RebuildPhase { Copy, Keys };

// A heap block of whole units (slots, records, key entries), used to handle many of
// them per file call. When the memory for more than one unit cannot be had, the block
// borrows a one-unit buffer of the rebuild instead: slower, and the same files result.
struct RecordBlock {
    uint8_t* data = nullptr;
    int32_t units = 0;
    size_t taken = 0; // bytes taken from the heap; 0 when data is borrowed
};

struct RebuildRun {
    // Names: data name D, index name X, and the set-aside file (T or D with SAV).
    std::string dataName, indexName, thirdName;
    bool distinctThird = false; // a third name other than X was given
    std::string databaseName;   // "D;X", the name of the new database
    std::string setAsideName;

    int32_t recordLength = 0, readLength = 0;
    int16_t keyCount = 0;
    KeyFunc keyFunc = nullptr;
    RecordFilter filter = nullptr;

    DbHandle db = nullptr; // the new database, open from its creation to the end
    DosFile setAside;
    uint8_t* readBuffer = nullptr; // one slot of the set-aside file, readLength bytes
    uint8_t* record = nullptr;     // the record handed to the filter, the key function
                                   // and the progress procedure, recordLength bytes
    // Copy phase: slots of the set-aside file as read, and new records not yet written.
    // Key phase: records of the new data file as read, and the batch of keys being
    // sorted (rebuild_keys.cpp).
    RecordBlock slots, output, batch;
    TextFile report; // the duplicate report, once the first one is found
    bool reportOpen = false;
    RebuildPhase phase = RebuildPhase::Copy;
};

// The size of the blocks that move slots and records, in bytes: the most one DOS call
// moves is 65520.
constexpr int32_t RebuildBlockBytes = 32768;

// Reads the slots of a file in order from where it stands, as many per file call as the
// block holds. A slot cut short by the end of the file is the end and is dropped.
struct SlotReader {
    DosFile& file;
    RecordBlock& block;
    int32_t length;             // of a slot
    int32_t have = 0, next = 0; // bytes in the block, and the offset of the next slot
    bool failed = false;        // a read failed otherwise than by reaching the end

    // The next whole slot, or null at the end (failed tells whether it was a failure).
    uint8_t* Next();
};

// Takes up to wantUnits units of unitBytes, or borrows fallback (one unit).
void TakeRecordBlock(RecordBlock& b, int32_t unitBytes, int32_t wantUnits, uint8_t* fallback);
void GiveRecordBlock(RecordBlock& b);
// Gives back the buffers and blocks of the run.
void FreeRebuildMemory(RebuildRun& r);

// Stops the rebuild: closes and frees what is open, leaves the files so that the next
// rebuild of the name takes up the data again, and reports code. Returns false.
bool FailRebuild(RebuildRun& r, int16_t code);

// The key phase: builds every index but skipKey from the records of the new database,
// reporting and removing each record whose key duplicates an earlier one in an index
// without duplicates. False when the rebuild stopped (FailRebuild has run).
bool BuildIndexes(RebuildRun& r, int16_t skipKey);
