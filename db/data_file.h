// A database's in-memory block, its data file of fixed-length records with the free
// chain, and the record operations. Records never pass through the page cache.
#pragma once
#include "db/db.h"
#include "db/dos_file_ops.h"

#include <cstdint>

// Levels of a DbNextKey position; deeper trees are treated as damaged.
constexpr int MaxTreeDepth = 8;

struct PageBuffer;

// One level of a DbNextKey position: a page and the index of the entry last returned
// on it (0 = none yet), and the buffer that held the page when the level last used it,
// which is looked at first the next time (page_cache.h, FetchPageAgain). Level 1 is the
// root.
struct CursorLevel {
    int32_t page;
    uint8_t index;
    PageBuffer* buffer;
};

// Entry 0 describes the data file (free chain of records), entry i key i (its B-tree and
// free chain of pages). The fields that mirror a header are read at open and written
// back at close when headerDirty says they changed.
struct KeyDescriptor {
    int32_t entries;    // keys only: entries in the index
    int32_t freeHead;   // chain's first number; -1 when the chain is empty
    int32_t freeCount;  // numbers on the free chain
    int32_t highest;    // highest record or page number allocated
    int32_t unitSize;   // record length R, or page size S(i)
    int32_t root;       // keys only: 0 = empty index
    uint8_t duplicates; // keys only: 1 when duplicate keys are allowed
    uint8_t reserved;   // byte 21 of an index header, written back as it was read
    bool headerDirty;   // header fields changed since last read or written
    bool reused;        // the last number allocated came from the free chain
    bool positionValid; // DbNextKey may go on from path/depth
    int8_t keyLength;   // keys only: L, 1..30, the length S(i) stands for
    int32_t base;       // offset of this key's page slot within an index row

    CursorLevel path[MaxTreeDepth]; // keys only: DbNextKey's position, root first
    uint8_t depth;                  // levels of path in use; 0 = before the first entry
    // The buffer that held the root when DbAddKey or DbDeleteKey last came down from it,
    // looked at first by the next one (page_cache.h, FetchPageAgain): every operation
    // starts at the root, which seldom changes.
    PageBuffer* rootBuffer;
    // The generation of the cache's buffers that the path's buffers and rootBuffer belong
    // to (BufferGeneration); the buffers of another generation are forgotten, not used.
    uint32_t pathGeneration;
};

// One open database, owned by the engine from DbCreate/DbOpen to DbClose.
struct DatabaseBlock {
    DosFile dataFile;    // the .DAT file, open from create/open to close
    DosFile indexFile;   // not opened when keyCount is 0
    DosFile journalFile; // open only while DbOpen replays a journal
    int8_t keyCount;     // keys 1..keyCount, 0..100
    int32_t rowSize;     // sum of the page sizes: the index file's row length
    int32_t highestRow;  // highest page number for which the index file has room
    KeyDescriptor* desc; // [0 .. keyCount]
    int16_t descSlots;   // descriptors in desc, 0 until the table is taken
    // True once the in-update flag byte has been written as 1 since the database was
    // opened; the byte stays 1 on disk until a clean close.
    bool inUpdate;
    uint8_t flagAtOpen; // the in-update byte of the data header as DbOpen read it
    // Set when a change failed half way or a damaged structure was found: the files may
    // no longer agree with each other, so DbClose leaves the in-update flag at 1 and the
    // next DbOpen asks for a rebuild, even when every step of the close succeeds.
    bool damaged;
};

// The block and its descriptor table come from the heap budget (heap.h). TakeBlock gives
// a zeroed block with every file not open, or null; TakeDescriptors gives the block
// `slots` zeroed descriptors or fails (false); GiveBlock frees both.
DbHandle TakeBlock();
bool TakeDescriptors(DbHandle db, int slots);
void GiveBlock(DbHandle db);

// Reports a damaged structure found in a file: DbErrRebuild with the check that found it
// (FailRebuildAt, status_report.h), and the database is marked so that it asks for a
// rebuild at its next open. FAIL_DAMAGED takes the file and line of the check itself;
// rule names what was found broken, in a few words.
void FailDamagedAt(DbHandle db, const char* file, int line, const char* rule);
#define FAIL_DAMAGED(db, rule) FailDamagedAt(db, __FILE__, __LINE__, rule)

// File offset of record n (section 0) or page n of key `section`, when it lies within
// the 32-bit reach of DOS; otherwise fails with code and returns false.
bool ItemPosition(DbHandle db, int section, int32_t n, int32_t& pos, int16_t code);

// Sets the in-update flag on disk (byte 20 of the data file) before the first change.
bool MarkInUpdate(DbHandle db);
// The free-chain allocator of records (section 0) and of the pages of key `section`.
// A new page number beyond the file's last row extends the index file by a zeroed row.
bool AllocateNumber(DbHandle db, int section, int32_t& n);
bool ReleaseNumber(DbHandle db, int32_t n, int section);
// Header transfers between the file and the descriptor: the 21-byte data header
// (section 0; its in-update byte goes to flagAtOpen) or the 26-byte index header of key
// `section`. WriteHeader(0) writes flag as the in-update byte.
bool ReadHeader(DbHandle db, int section);
bool WriteHeader(DbHandle db, int section, uint8_t flag);
// Whether a header just read is one this engine can work with: numbers within the file,
// chains and roots within the numbers allocated. Otherwise fails with DbErrRebuild.
bool CheckHeader(DbHandle db, int section);
