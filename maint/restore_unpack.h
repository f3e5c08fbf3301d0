// The run-length packed files of the back-up diskette ("<name>.D!", "KORA.C!") and their
// unpacking into the product directory.
//
// A packed file is a sequence of packets and nothing else: no header, length or checksum.
// Each packet starts with a header byte read as a signed number c:
//   c = 1..127     c literal bytes follow;
//   c = -1..-127   one byte follows, repeated -c times;
//   c = 0          one byte follows, once;
//   c = -128       one byte follows, repeated 128 times.
// The end of the file ends the data. A file that ends inside a packet (a header without
// its bytes) was cut short: it is damaged, and nothing of it is restored.
#pragma once
#include "platform/dos_file.h" // FileRefusal

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The packed file is read in blocks of this size; the output goes out in pieces of
// fewer than OutputFlushAt bytes.
constexpr size_t PackedBlockSize = 255;
constexpr size_t OutputFlushAt = 255;

// Where the decoder stands between two bytes of input: before a header (Remaining 0 and
// not AwaitingRunByte), after a run header waiting for its byte (AwaitingRunByte, RunCount
// copies to come), or inside a literal with Remaining bytes still to copy.
struct PacketDecoder {
    bool AwaitingRunByte = false;
    uint8_t RunCount = 0;  // 1..128 while AwaitingRunByte
    uint8_t Remaining = 0; // literal bytes still to come, 0..126
};

// What the decoder produces: Count copies of Byte (Count 1..128). Out is the caller's.
using PieceSink = void (*)(void* out, uint8_t byte, uint8_t count);

// Decodes the next n bytes of a packed stream, which may split packets anywhere; the
// decoder keeps its place for the next call.
void FeedPacked(PacketDecoder& d, const uint8_t* in, size_t n, PieceSink sink, void* out);
// Whether the input so far ends on a packet boundary.
bool EndsOnPacket(const PacketDecoder& d);

// A whole packed buffer unpacked into out; false when it ends inside a packet (out then
// holds what was decoded before).
bool UnpackBytes(std::string_view packed, std::string& out);

// What a restored file must be to be put in place: any file but an empty one; a data
// file of the engine at least as long as its header says (IsWholeDataFile); a
// configuration file of the record and whole entries (IsWholeConfigFileSize).
enum class RestoredKind : uint8_t { AnyFile, DataFile, ConfigFile };

// Whether the unpacked bytes (size in all, head their first bytes, at most 21 of them)
// are a whole file of that kind.
bool IsWholeRestoredFile(RestoredKind kind, const uint8_t* head, size_t headBytes, uint64_t size);

// The call an unpack stopped at.
enum class UnpackStep : uint8_t {
    None,         // the target was replaced
    OpenSource,   // the packed file's open or its size
    ReadSource,   // a read of it, the check that it kept its size, or its close
    WholeSource,  // it ends inside a packet, or gives no whole file of its kind
    BeginTarget,  // the new target's temporary could not be created
    Write,        // a write of the new target
    KeepSetAside, // the set-aside file's open, close or rename, or no kept name free
    Delete,       // the open, close or delete of the index or the journal
    SyncDirectory,
    Commit,
};

// What an unpack did. Only Restored replaced the target; after the others the old
// target and its files stay as they were, except that a HardDriveFailed after the
// source was read whole may have deleted the index (the next open rebuilds it).
enum class UnpackResult : uint8_t {
    Restored,
    SourceUnreadable, // the packed file could not be read whole: nothing restored
    NoNameToKeep,     // every kept name of the set-aside file is taken: nothing restored
    HardDriveFailed,  // a call on the product directory failed: the program must stop
};

struct UnpackOutcome {
    UnpackResult result = UnpackResult::Restored;
    UnpackStep failedAt = UnpackStep::None;
    // The DOS error (or run-time error, DiskWriteError for a short write) of the failed
    // call; 0 when the packed file was read but is no whole file.
    int dosError = 0;
    // The file the failure is on: the packed file for SourceUnreadable, the file of the
    // product directory for HardDriveFailed, the set-aside file for NoNameToKeep.
    std::string file;
    // Why the packed file was refused at its open or after its read; None otherwise.
    FileRefusal refusal = FileRefusal::None;
    // With Restored: the set-aside file and the name it was kept under, both empty when
    // there was none.
    std::string setAside, kept;
};

// Unpacks the packed file source (a DOS path on the diskette) over target (a name in the
// current directory), showing "Restoring <base name>" and the share of the source read so
// far at row 1 of the current window. The new target is written under a temporary name
// and takes the target's place only when the source was read to its end on a packet
// boundary and the result is a whole file of its kind; nothing half written is left.
// Every failure returns at once, after the replace is abandoned and the source closed:
// no other file call and no screen write comes between it and the return.
//
// The files that belong to the old target go in an order that never pairs the restored
// data with them, whatever the moment of a crash: the index (extension IX) and, for a
// data file, the journal (DIA) are deleted, and the set-aside file of an interrupted
// rebuild (SAV), which may hold records newer than the back-up, is kept under the name
// DbKeptSetAsideName gives (never deleted); all of it is synced before the new data takes
// the target's place. The next program to open the database rebuilds its index.
UnpackOutcome UnpackPackedFile(std::string_view source, std::string_view target,
                               RestoredKind kind = RestoredKind::AnyFile);

// What the window shows of an outcome other than HardDriveFailed, until a key is
// pressed: why nothing was restored, or the name a set-aside file was kept under; nothing
// for a plain restore.
void ShowUnpackOutcome(const UnpackOutcome& outcome);

// The restore of one file as the Restore tool does it: UnpackPackedFile, a failure on the
// hard drive ending the program at once with its run-time error (naming the file), then
// ShowUnpackOutcome. Returns whether the target was replaced.
bool UnpackFile(std::string_view source, std::string_view target,
                RestoredKind kind = RestoredKind::AnyFile);

// The progress text of a source of size bytes of which consumed have been read:
// " Completed " + the percentage, one decimal, right-aligned in six, + "%".
std::string CompletedText(uint32_t consumed, uint32_t size);
