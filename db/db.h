// The record database engine: keyed databases of a data file of fixed-length records
// (.DAT) and an index file with one B-tree per key (.IX). This header is the engine's
// whole interface: the tools above it include nothing else of db/. Callers test DbOk
// after every call and read DbError for particular cases; the engine never shows
// anything.
//
// The rules that keep the files sound are the engine's own and are not visible here: the
// in-update flag is set before the first change and cleared only by the close that ends
// a complete operation; a damaged structure found anywhere marks the database so that
// its next open asks for a rebuild (DbErrRebuild).
#pragma once
#include "db/db_status.h" // DbOk, DbError, DbDosError, DbDosFunc, the codes

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

constexpr int MaxKeys = 100;
constexpr int32_t MinRecordLength = 21;

// What DbCreate is told about each key: entry i-1 describes key i. Only the first
// key-count entries are read.
struct KeySpecEntry {
    uint8_t length;     // 1..30
    uint8_t duplicates; // 1: duplicate keys allowed
};
struct KeySpec {
    KeySpecEntry key[MaxKeys];
};
static_assert(sizeof(KeySpec) == 200);

// An open database: owned by the engine from DbCreate/DbOpen to DbClose. Callers hold
// the handle in a variable initialised to null and never look inside.
struct DatabaseBlock;
using DbHandle = DatabaseBlock*;

// Start-up and exit. DbInit runs once before any other engine call: it installs the
// handler that turns "drive not ready" into DbErrDriveNotReady, empties the list of open
// databases and chains the exit procedure, which closes whatever is still open (a
// database changed and not closed is left asking for a rebuild: every complete operation
// closes what it opened). DbCloseAll closes every open database; the first failing
// close's code is reported.
void DbInit();
void DbCloseAll();

// The page cache shared by every open database. DbInitBuffers takes buffers while the
// free memory stays at least memFloor plus one buffer; fewer than 8 gives DbErrFewBuffers
// (and the result 10000) with none kept. Returns the number of buffers. DbDoneBuffers
// frees them (databases should be closed first).
int16_t DbInitBuffers(int32_t memFloor);
void DbDoneBuffers();
// The buffers the cache holds now: 0 before DbInitBuffers and after DbDoneBuffers.
int16_t DbBufferCount();

// A database as a whole. Names are file names without extension ("SERVFEE"), or
// "data;index" for files of two names. DbCreate replaces files of the same names and
// leaves the database open. DbOpen replays a journal left beside it; it reports 9903
// for a missing data file and DbErrRebuild for one that was not closed properly or whose
// index is missing or damaged. DbErase deletes the files of a database that is not open.
void DbCreate(DbHandle& db, std::string_view name, int32_t recordLength, int16_t keyCount,
              const KeySpec& keySpec);
void DbOpen(DbHandle& db, std::string_view name);
void DbClose(DbHandle& db);
void DbErase(std::string_view name);

// Records, numbered 1..DbHighestRecord. A record in use keeps its first 4 bytes 0; the
// record operations never touch the indexes. A write that fails part way marks the
// database damaged: the caller's keys may no longer agree with its records, so the next
// open asks for the rebuild that makes them agree again.
//
// DbAddRecord takes a number (from the free chain, or H + 1) and writes the record there.
// DbGetRecord reads slot recNo (0 reads the header slot; past the end: DbErrShortRead).
// DbPutRecord overwrites slot recNo. DbDeleteRecord puts the record on the free chain.
void DbAddRecord(DbHandle db, int32_t& recNo, const void* record);
void DbGetRecord(DbHandle db, int32_t recNo, void* record);
void DbPutRecord(DbHandle db, int32_t recNo, const void* record);
void DbDeleteRecord(DbHandle db, int32_t recNo);
// Blocks of count consecutive records from first on, all within 1..H (else
// DbErrShortRead, DbErrShortWrite): the same bytes as one DbGetRecord or DbPutRecord
// per record, in a few file calls.
void DbGetRecords(DbHandle db, int32_t first, int32_t count, void* records);
void DbPutRecords(DbHandle db, int32_t first, int32_t count, const void* records);
// The same with the record's bytes as a span: its size must be the record length R (for
// the blocks, count x R), or the call fails with DbErrRecordSize and touches nothing.
// DbRecordBytes gives the span of a record structure.
void DbAddRecord(DbHandle db, int32_t& recNo, std::span<const std::byte> record);
void DbGetRecord(DbHandle db, int32_t recNo, std::span<std::byte> record);
void DbPutRecord(DbHandle db, int32_t recNo, std::span<const std::byte> record);
void DbGetRecords(DbHandle db, int32_t first, int32_t count, std::span<std::byte> records);
void DbPutRecords(DbHandle db, int32_t first, int32_t count, std::span<const std::byte> records);
template <typename Record> std::span<std::byte> DbRecordBytes(Record& record) {
    static_assert(std::is_trivially_copyable_v<Record>, "a record is plain bytes");
    return std::as_writable_bytes(std::span<Record, 1>(&record, 1));
}
template <typename Record> std::span<const std::byte> DbRecordBytes(const Record& record) {
    static_assert(std::is_trivially_copyable_v<Record>, "a record is plain bytes");
    return std::as_bytes(std::span<const Record, 1>(&record, 1));
}
// H minus the free count: the records in use.
int32_t DbUsedRecords(DbHandle db);
// H, the highest record number allocated.
int32_t DbHighestRecord(DbHandle db);
// R, the record length of the open database.
int32_t DbRecordLength(DbHandle db);
// For a caller that finds the files disagreeing (an index entry naming no record of
// 1..H): fails with DbErrRebuild, and the database is closed asking for a rebuild.
void DbReportDamage(DbHandle db);
// Where the last DbErrRebuild came from: the engine's source file and line of the check
// that gave it and the rule found broken, as "page_cache.cpp:60 page count outside 0..62";
// empty before the first. Like DbDosError, only the next such report changes it, so a
// caller can still name the damage after later calls have succeeded.
const char* DbDamageSource();

// Keys: one B-tree per key, mapping key strings (cut to the key's length, at most 30
// characters) to record numbers. Callers keep keys and records in step themselves.
//
// DbAddKey inserts (key, recNo); an equal entry already there gives DbErrDuplicate and
// changes nothing. DbDeleteKey removes the entry equal to (key, recNo) (without duplicates
// the key alone decides); none gives DbErrNoEntry. DbClearKey sets the key's position
// before its first entry; DbNextKey gives the entry after it in key order, and after the
// last DbErrEndOfIndex with the position before the first again. After a DbAddKey or
// DbDeleteKey on the key, DbNextKey gives DbErrPositionLost until DbClearKey.
void DbAddKey(DbHandle db, int16_t keyNo, int32_t recNo, std::string_view key);
void DbDeleteKey(DbHandle db, int16_t keyNo, int32_t recNo, std::string_view key);
void DbClearKey(DbHandle db, int16_t keyNo);
void DbNextKey(DbHandle db, int16_t keyNo, int32_t& recNo, std::string& key);
// The entries of key keyNo as its header counts them; 0 for a key the database lacks.
int32_t DbKeyEntries(DbHandle db, int16_t keyNo);

// The rebuild: the data file set aside (.SAV), a fresh database of the same name created,
// every live record copied into it in order (deleted ones dropped, the survivors numbered
// 1, 2, 3, ...), and every index built anew from keys that keyFunc derives from each
// record. A record whose key would duplicate another in an index without duplicates is
// written to a report (data name with MSG) and removed. The remedy for DbErrRebuild; after
// any failure, abort or crash the next DbRebuild of the name ends with every live record.

// The key of index keyNo for the record (record points to recordLength bytes), cut to 30
// characters by the rebuild.
using KeyFunc = std::string (*)(void* record, int16_t keyNo);
// Called after every record of both phases. keyNo is 0 while records are copied, then
// the key being built; count is the slot (copy) or record number (keys) just handled,
// written how many records or keys were stored so far in this phase.
using RebuildProgressProc = void (*)(int16_t keyNo, int32_t count, int32_t written, void* record,
                                     uint16_t recordLength);
// Called after every record when set [null].
extern RebuildProgressProc RebuildProgress;
// True: an empty key is inserted like any other; false: a record whose key is empty
// gets no entry in that index [true].
extern bool RebuildEmptyKeys;
// Set to false when a rebuild starts; the progress procedure or the key function sets it
// to stop the rebuild with DbErrRebuildAborted [false].
extern bool RebuildAbort;
// A key whose index is not built (0 = none), taken and reset to 0 when a rebuild starts
// [0].
extern int16_t RebuildSkipKey;
// The name a set-aside file was kept under by the last rebuild ("SERVFEE.S01"), empty
// when it kept none; set when a rebuild starts.
extern std::string RebuildKeptFile;
// Rebuilds the database `name` (as DbCreate names it; "data;index;setaside" may put the
// set-aside file elsewhere) in the shape given. The database must not be open. On success
// it is closed, complete and clean. Codes besides those of the engine steps:
// DbErrSetAside, DbErrRebuildMemory, DbErrRebuildRecordLength, DbErrRebuildAborted, and
// the run-time I/O error number of a failing duplicate report.
//
// A set-aside file found when the rebuild starts (another program's rebuild, or this
// one's, stopped part way) is never erased while it may hold the only copy of a record.
// It is the data to rebuild when the data file is a copy of it cut short: the data file's
// live records equal, byte for byte, the first as many live slots of the set-aside file
// (none at all included, a missing data file too), or the data file has never been closed
// cleanly (a rebuild's new data file, whatever a power cut left of its pages). When the
// data file holds every live
// record of a whole set-aside file, the set-aside file goes. Otherwise, and whenever the
// set-aside file is too short for its header slot, it is kept under the name that
// DbKeptSetAsideName gives (RebuildKeptFile tells it) and the data file is rebuilt. A
// data file too short for its header slot holds no record: it is left as it is and the
// rebuild fails with DbErrShortRead, and so it does when the only data is a set-aside
// file that short.
void DbRebuild(std::string_view name, int32_t recordLength, int16_t keyCount,
               const KeySpec& keySpec, KeyFunc keyFunc);

// The files of a database, by the name DbOpen or DbRebuild takes ("SERVFEE", "data;index",
// or the rebuild's "data;index;set-aside"): the data file, the index, the journal that
// DbOpen replays, the set-aside file and the duplicate report of a rebuild. A caller that
// deletes, moves or names a database's files takes their names from here.
struct DbFileNames {
    std::string data;     // NAME.DAT
    std::string index;    // INDEX.IX
    std::string journal;  // NAME.DIA
    std::string setAside; // NAME.SAV (of the third name when there is one)
    std::string report;   // NAME.MSG
};
DbFileNames DbFilesOf(std::string_view name);

// A record is in use when its first four bytes are zero; a deleted record holds the next
// link of the free chain there, which is never 0.
inline bool DbRecordInUse(const void* record) {
    const auto* b = static_cast<const uint8_t*>(record);
    return (b[0] | b[1] | b[2] | b[3]) == 0;
}

// Whether an open error of DbOpen is one that DbRebuild mends from the data file: the
// database not closed properly or its index damaged or missing, a data header too short
// or naming too many keys, an index header with a page size of no key length, a journal
// that cannot be replayed. The records are in the data file (or its set-aside file) in
// every one of these, and the rebuild needs nothing else.
bool RebuildMends(int16_t openError);

// The name under which a set-aside file (setAsideFile, "D.SAV") is kept when it may hold
// records found nowhere else: the first of D.S01 to D.S99 that names no file, or empty
// when all 99 do. No pattern of the product's files and no temporary matches these names,
// so no rebuild, restore or start-up ever takes such a file or deletes it.
std::string DbKeptSetAsideName(std::string_view setAsideFile);

// Whether a data file is whole by its length (size bytes, header its first headerBytes):
// the header names the highest record number H >= 0 and the record length R >= 21 and
// the file holds at least (H + 1) x R bytes, or the header is that of a file never closed
// cleanly (H = 0 and R = 0, DbCreate's) and the file holds at least the 21 bytes of a
// header. A database not closed cleanly is longer than its header says (records are
// added before the header is written at close), and its last slot may be partial.
bool IsWholeDataFile(const uint8_t* header, size_t headerBytes, uint64_t size);

// A read-only consistency check of an open database: the data file's free chain, every
// B-tree, and every index against the live records (each in every index exactly once,
// every entry pointing to a live record, and with keyFunc its key the record's key).
// Empty when consistent, else a description of the first problem found.
std::string DbCheckConsistency(DbHandle db, KeyFunc keyFunc = nullptr);

// A read-only check of the files of database `name` (no extension) in directory, as a
// check from the command line runs it: the files are opened for reading only, regular
// files only, and nothing is replayed, marked or written. It holds what
// DbCheckConsistency holds, and also the data file's length (IsWholeDataFile), the
// in-update flag (not closed properly: the next open asks for a rebuild) and the index
// file's length; a journal waiting to be replayed is a note. keyFunc reads records of
// keyRecordLength bytes and knows keyCount keys (0: any): a data file of another record
// length or key count is damaged, and its keys are not held against the entries.
//
// Memory: 4 bytes and a few bits per record slot the data file holds whole (its size /
// R), 8 bytes more per key and slot with keyFunc, taken only when the index can be walked,
// and a bit per index page; nothing grows with what a header only claims.
#include <vector>
struct DbFileReport {
    std::vector<std::string> problems; // the first 5 found, data file first; none: sound
    int32_t moreProblems = 0;          // found beyond those
    std::vector<std::string> notes;    // what is not damage
    int32_t records = 0;               // live records
    int16_t keys = 0;
    // The data file is there but was not read, being no regular file: what it is ("a FIFO,
    // not a file"). Empty when it was read.
    std::string unreadable;
};
DbFileReport DbCheckFiles(std::string_view directory, std::string_view name,
                          KeyFunc keyFunc = nullptr, int32_t keyRecordLength = 0,
                          int16_t keyCount = 0);

// Test support: every open database closed without a write, the page buffers given back,
// the critical error handler restored, the status cleared, and the rebuild's options and
// progress hook back to their defaults, as a process starts.
void ResetEngine();
