// The layout of KORA.CFG: the 272-byte configuration record at its start, and the 7-byte
// service-code entries that follow it from byte 273 on. Both structs are the bytes of the
// file exactly (every field a byte or a length-prefixed string, so alignment 1 and no
// padding); they are read and written whole, and a record round-trips byte for byte.
#pragma once
#include "platform/pstring.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// One place of work besides the office: its name and its four-character OHIP facility number.
struct HospitalEntry {
    PString<15> Name;
    PString<4> OhipNumber;
};

// The indexes of ConfigRecord::ColourSlots, in the order of the eight screen colours.
enum ColourSlot : uint8_t {
    SlotBackground = 0,
    SlotFrame = 1,
    SlotHotLetter = 2,
    SlotMenuBar = 3,
    SlotMenuChoice = 4,
    SlotPrompt = 5,
    SlotDataField = 6,
    SlotErrorLine = 7,
};

// ColourScheme values: 1 draws with the fixed set, 2 with the eight stored slots. Any other
// value (never stored by these programs) is treated as 1.
constexpr uint8_t FixedColourScheme = 1;
constexpr uint8_t StoredColourScheme = 2;

constexpr int MaxLocations = 6;

struct ConfigRecord {
    uint8_t Configured = 0; // 0 until the first-run set-up has saved its colours; then 1 for good
    // Character 1: the diskette drive letter. Characters 2-13, only after a Colours save:
    // the six two-digit grid positions of the Colours screen.
    PString<64> DriveAndGrid;
    uint8_t ColourScheme = 0;
    uint8_t ColourSlots[8] = {}; // PC text attributes, indexed by ColourSlot
    uint8_t LocationCount = 0;   // hospitals in use from element 0; 0..MaxLocations when sound
    HospitalEntry Hospitals[MaxLocations];
    PString<1> PaymentType;    // "1" opted in, "2" opted out
    PString<2> SpecialtyCode;  // two-digit OHIP specialty
    PString<1> DistrictLetter; // one of GJPEFDRUN
    PString<50> FirstRunMark;  // written by the first-run set-up, read by nobody here
    // Characters 1-4: the default service code; character 5: billing period "C" or "M".
    PString<5> ServiceCodeAndPeriod;
    PString<1> ServiceCount;
    PString<3> DiagnosisCode;
};

// The fields that pack more than one setting into a text, read and written only here.
//
// DriveAndGrid: character 1 is the diskette drive letter. Characters 2-13, after a Colours
// save: for each of the three colours that screen edits, the grid row and column last left,
// as two-digit zero-padded numbers. Storing the drive letter alone drops the positions.
//
// ServiceCodeAndPeriod: characters 1-4 the default service code, padded with blanks, so
// that character 5 is always the billing period.

// The diskette drive letter; 0 when the text is empty (bytes after the length mean nothing).
char ConfigDriveLetter(const ConfigRecord& r);
// The letter becomes the whole text of DriveAndGrid.
void SetConfigDriveLetter(ConfigRecord& r, char letter);

// A remembered cell of the Colours screen's grid; a number that is missing or not two
// digits reads as 0, and a position with a 0 in it is no position.
struct GridPosition {
    int Row = 0, Col = 0;
};
// One cell for each colour the screen edits: Menu choice, Field prompt, Data field.
using GridPositions = std::array<GridPosition, 3>;

GridPositions ConfigGridPositions(const ConfigRecord& r);
// DriveAndGrid := the drive letter, then the six numbers (each 0-99).
void SetConfigGridPositions(ConfigRecord& r, const GridPositions& positions);

// Characters 1-4 of ServiceCodeAndPeriod (fewer when the text is shorter).
std::string ConfigServiceCode(const ConfigRecord& r);
// Character 5 of ServiceCodeAndPeriod, or "" when the text is shorter.
std::string ConfigBillingPeriod(const ConfigRecord& r);
// The code cut or padded with blanks to four characters, then the period.
void SetConfigServiceCodeAndPeriod(ConfigRecord& r, std::string_view code, std::string_view period);

// ServiceKind: how the billing program treats a listed service code.
enum ServiceKind : uint8_t {
    ServiceProcedure = 1, // " Procedures - Dx, Rx "
    ServicePremium = 2,   // " Premiums Codes "
    ServiceVisit = 3,     // " Visits, Reports "
    ServiceConsult = 4,   // " Consults - Referrals "
};

// One entry of the list after the configuration record. Kind keeps whatever byte the file
// holds (the enum's fixed underlying type makes every byte value a valid ServiceKind).
struct ServiceCodeEntry {
    PString<5> Code;
    ServiceKind Kind = ServiceKind(0);
};

constexpr uint32_t ConfigRecordSize = 272;
constexpr uint32_t CodeEntrySize = 7;
// Seen as 7-byte records, the file's first entry is record 39 (byte 273); records 0-38
// overlap the configuration record and the gap byte 272, which belongs to no record.
constexpr uint32_t FirstCodeRecord = 39;

// Whether a KORA.CFG of size bytes is whole: exactly the record (272 bytes), or the
// record, the gap byte and k >= 1 whole entries (273 + 7k bytes). Anything else was cut
// short or has bytes that belong to nothing.
bool IsWholeConfigFileSize(uint64_t size);

static_assert(sizeof(HospitalEntry) == 21);
static_assert(sizeof(ConfigRecord) == ConfigRecordSize);
static_assert(sizeof(ServiceCodeEntry) == CodeEntrySize);
static_assert(alignof(ConfigRecord) == 1 && alignof(ServiceCodeEntry) == 1);
static_assert(std::is_trivially_copyable_v<ConfigRecord>);
static_assert(std::is_trivially_copyable_v<ServiceCodeEntry>);
static_assert(std::is_standard_layout_v<ConfigRecord>);

static_assert(offsetof(HospitalEntry, Name) == 0);
static_assert(offsetof(HospitalEntry, OhipNumber) == 16);
static_assert(offsetof(ConfigRecord, Configured) == 0);
static_assert(offsetof(ConfigRecord, DriveAndGrid) == 1);
static_assert(offsetof(ConfigRecord, ColourScheme) == 66);
static_assert(offsetof(ConfigRecord, ColourSlots) == 67);
static_assert(offsetof(ConfigRecord, LocationCount) == 75);
static_assert(offsetof(ConfigRecord, Hospitals) == 76);
static_assert(offsetof(ConfigRecord, PaymentType) == 202);
static_assert(offsetof(ConfigRecord, SpecialtyCode) == 204);
static_assert(offsetof(ConfigRecord, DistrictLetter) == 207);
static_assert(offsetof(ConfigRecord, FirstRunMark) == 209);
static_assert(offsetof(ConfigRecord, ServiceCodeAndPeriod) == 260);
static_assert(offsetof(ConfigRecord, ServiceCount) == 266);
static_assert(offsetof(ConfigRecord, DiagnosisCode) == 268);
static_assert(offsetof(ServiceCodeEntry, Code) == 0);
static_assert(offsetof(ServiceCodeEntry, Kind) == 6);
