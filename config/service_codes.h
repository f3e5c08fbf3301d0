// The service-code entries of KORA.CFG: the built-in list both programs append once, and
// the 7-byte view of the file through which entries are added.
//
// Seen as 7-byte records, entry k of the file is record 39 + k (bytes 273 + 7k on). The
// view never writes below record 39, so the configuration record (bytes 0-271) and the
// gap byte 272 are never touched through it. Entries are only ever added at the end.
#pragma once
#include "config/config_record.h"
#include <cstdint>
#include <string_view>

struct BuiltInCode {
    std::string_view Code;
    ServiceKind Kind;
};

// The built-in list: premiums, procedures, consultations, visits, in that order.
// Duplicates stand as listed, each taking its own record.
constexpr int BuiltInCodeCount = 145;
extern const BuiltInCode BuiltInServiceCodes[BuiltInCodeCount];

// Appends the built-in list to "kora.cfg" when the file holds no entries yet (fewer than
// 39 whole 7-byte records): they take records 39 to 183 and the file ends at byte 1288.
// A file of 39 or more records is left as it is. Every failure stops the program.
void AppendBuiltInCodes();
// Uses up the next record number of the open view (the first is 39) and writes the entry
// there; an empty code writes nothing, so its record is left as a gap.
void WriteCodeEntry(std::string_view code, uint8_t kind);

// The 7-byte view for adding new codes one at a time: OpenCodeView, any number of
// AppendCodeEntry, CloseCodeView. Opening or writing failures stop the program.
void OpenCodeView();
// Whole 7-byte records in the file (its size / 7, the remainder dropped).
uint32_t CountCodeRecords();
// Writes the entry at record max(CountCodeRecords(), 39): at the end of the file, and never
// inside the first 273 bytes. An empty code is not written.
void AppendCodeEntry(std::string_view code, uint8_t kind);
void CloseCodeView();
bool CodeViewIsOpen();

// The 7 bytes of an entry: the code cut to five characters, the bytes after it zero.
ServiceCodeEntry MakeCodeEntry(std::string_view code, uint8_t kind);

// Test support: closes the view without checks and forgets its record number.
void ResetServiceCodes();
