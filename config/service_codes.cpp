#include "config/service_codes.h"
#include "config/config_file.h"
#include "platform/dos_file.h"
#include "platform/replace_file.h"
#include "platform/runtime.h"
#include "platform/runtime_errors.h"

#include <algorithm>
#include <vector>

const BuiltInCode BuiltInServiceCodes[BuiltInCodeCount] = {
    // Premiums: 7 entries.
    {"K99", ServicePremium},
    {"C10", ServicePremium},
    {"C99", ServicePremium},
    {"B99", ServicePremium},
    {"A99", ServicePremium},
    {"Q99", ServicePremium},
    {"W99", ServicePremium},
    // Procedures: 78 entries.
    {"K197", ServiceProcedure},
    {"K195", ServiceProcedure},
    {"K192", ServiceProcedure},
    {"K193", ServiceProcedure},
    {"K200", ServiceProcedure},
    {"K201", ServiceProcedure},
    {"K202", ServiceProcedure},
    {"K007", ServiceProcedure},
    {"K004", ServiceProcedure},
    {"K198", ServiceProcedure},
    {"K001", ServiceProcedure},
    {"K190", ServiceProcedure},
    {"K192", ServiceProcedure},
    {"K194", ServiceProcedure},
    {"K203", ServiceProcedure},
    {"K204", ServiceProcedure},
    {"K205", ServiceProcedure},
    {"K206", ServiceProcedure},
    {"A194", ServiceProcedure},
    {"K207", ServiceProcedure},
    {"K012", ServiceProcedure},
    {"K024", ServiceProcedure},
    {"K025", ServiceProcedure},
    {"K002", ServiceProcedure},
    {"K003", ServiceProcedure},
    {"K006", ServiceProcedure},
    {"K008", ServiceProcedure},
    {"K010", ServiceProcedure},
    {"K011", ServiceProcedure},
    {"K013", ServiceProcedure},
    {"K014", ServiceProcedure},
    {"K015", ServiceProcedure},
    {"K019", ServiceProcedure},
    {"K020", ServiceProcedure},
    {"K101", ServiceProcedure},
    {"C002", ServiceProcedure},
    {"C007", ServiceProcedure},
    {"C008", ServiceProcedure},
    {"C009", ServiceProcedure},
    {"C121", ServiceProcedure},
    {"C182", ServiceProcedure},
    {"C187", ServiceProcedure},
    {"C188", ServiceProcedure},
    {"C189", ServiceProcedure},
    {"C192", ServiceProcedure},
    {"C197", ServiceProcedure},
    {"C198", ServiceProcedure},
    {"C199", ServiceProcedure},
    {"C882", ServiceProcedure},
    {"C982", ServiceProcedure},
    {"W002", ServiceProcedure},
    {"W003", ServiceProcedure},
    {"W008", ServiceProcedure},
    {"W121", ServiceProcedure},
    {"W872", ServiceProcedure},
    {"W882", ServiceProcedure},
    {"K620", ServiceProcedure},
    {"C262", ServiceProcedure},
    {"C267", ServiceProcedure},
    {"C269", ServiceProcedure},
    {"C121", ServiceProcedure},
    {"C268", ServiceProcedure},
    {"C982", ServiceProcedure},
    {"H263", ServiceProcedure},
    {"W262", ServiceProcedure},
    {"W261", ServiceProcedure},
    {"W121", ServiceProcedure},
    {"W982", ServiceProcedure},
    {"C132", ServiceProcedure},
    {"C137", ServiceProcedure},
    {"C139", ServiceProcedure},
    {"C121", ServiceProcedure},
    {"C138", ServiceProcedure},
    {"W132", ServiceProcedure},
    {"W131", ServiceProcedure},
    {"W133", ServiceProcedure},
    {"W138", ServiceProcedure},
    {"W972", ServiceProcedure},
    // Consultations and referrals: 55 entries.
    {"A195", ServiceConsult},
    {"A197", ServiceConsult},
    {"C195", ServiceConsult},
    {"A196", ServiceConsult},
    {"A198", ServiceConsult},
    {"A395", ServiceConsult},
    {"C196", ServiceConsult},
    {"C395", ServiceConsult},
    {"W195", ServiceConsult},
    {"W196", ServiceConsult},
    {"W395", ServiceConsult},
    {"A185", ServiceConsult},
    {"A186", ServiceConsult},
    {"A385", ServiceConsult},
    {"C185", ServiceConsult},
    {"C186", ServiceConsult},
    {"C385", ServiceConsult},
    {"W185", ServiceConsult},
    {"W186", ServiceConsult},
    {"W385", ServiceConsult},
    {"A005", ServiceConsult},
    {"A006", ServiceConsult},
    {"C005", ServiceConsult},
    {"C006", ServiceConsult},
    {"H055", ServiceConsult},
    {"H066", ServiceConsult},
    {"W105", ServiceConsult},
    {"W106", ServiceConsult},
    {"A265", ServiceConsult},
    {"A665", ServiceConsult},
    {"A565", ServiceConsult},
    {"A266", ServiceConsult},
    {"C265", ServiceConsult},
    {"C665", ServiceConsult},
    {"C565", ServiceConsult},
    {"C266", ServiceConsult},
    {"W265", ServiceConsult},
    {"W565", ServiceConsult},
    {"W266", ServiceConsult},
    {"A135", ServiceConsult},
    {"A435", ServiceConsult},
    {"A136", ServiceConsult},
    {"C135", ServiceConsult},
    {"A435", ServiceConsult},
    {"C136", ServiceConsult},
    {"W235", ServiceConsult},
    {"W435", ServiceConsult},
    {"W236", ServiceConsult},
    {"A035", ServiceConsult},
    {"A935", ServiceConsult},
    {"A036", ServiceConsult},
    {"C035", ServiceConsult},
    {"C036", ServiceConsult},
    {"W035", ServiceConsult},
    {"W036", ServiceConsult},
    // Visits and reports: 5 entries.
    {"K623", ServiceVisit},
    {"K624", ServiceVisit},
    {"K051", ServiceVisit},
    {"K053", ServiceVisit},
    {"A007", ServiceVisit},
};

namespace {

// The open 7-byte view of KORA.CFG, or NoHandle.
DosHandle CodeView = NoHandle;
// The record WriteCodeEntry used last; AppendBuiltInCodes starts it at 38, so the first
// entry goes to record 39.
uint32_t LastCodeRecord = FirstCodeRecord - 1;

constexpr uint32_t FirstCodeByte = FirstCodeRecord * CodeEntrySize; // 273

// Every failed call on KORA.CFG here stops the program; a permission refused is named.
void CheckCodes(int result) {
    CheckIoOnFile(result, "KORA.CFG");
}

void RequireView() {
    if (CodeView == NoHandle) RuntimeError(FileNotOpenError);
}

void WriteViewBytes(uint32_t offset, const void* bytes, uint32_t count) {
    uint32_t pos = 0, written = 0;
    CheckCodes(DosSeek(CodeView, int32_t(offset), SeekStart, pos));
    CheckCodes(DosWrite(CodeView, bytes, count, written));
    if (written != count) RuntimeError(DiskWriteError);
}

uint32_t ViewSize() {
    uint32_t size = 0;
    CheckCodes(DosFileSize(CodeView, size));
    return size;
}

// A file that ends before byte 273 is first filled with zeros up to it, so that the first
// entry never leaves bytes of undefined content (the gap byte 272 among them) behind it.
void FillUpToFirstEntry(uint32_t size) {
    if (size >= FirstCodeByte) return;
    static constexpr uint8_t zeros[FirstCodeByte] = {};
    WriteViewBytes(size, zeros, FirstCodeByte - size);
}

} // namespace

ServiceCodeEntry MakeCodeEntry(std::string_view code, uint8_t kind) {
    ServiceCodeEntry entry;
    entry.Code.Set(code);
    entry.Kind = ServiceKind(kind);
    return entry;
}

bool CodeViewIsOpen() {
    return CodeView != NoHandle;
}

void OpenCodeView() {
    CloseCodeView();
    DosHandle h = NoHandle;
    CheckCodes(DosOpen(CodeViewFileName, AccessReadWrite, h));
    CodeView = h;
}

void CloseCodeView() {
    if (CodeView == NoHandle) return;
    DosHandle h = CodeView;
    CodeView = NoHandle;
    CheckCodes(DosClose(h));
}

uint32_t CountCodeRecords() {
    RequireView();
    return ViewSize() / CodeEntrySize;
}

void WriteCodeEntry(std::string_view code, uint8_t kind) {
    RequireView();
    ++LastCodeRecord;
    if (code.empty()) return;
    ServiceCodeEntry entry = MakeCodeEntry(code, kind);
    WriteViewBytes(LastCodeRecord * CodeEntrySize, &entry, CodeEntrySize);
}

void AppendBuiltInCodes() {
    LastCodeRecord = FirstCodeRecord - 1;
    OpenCodeView();
    uint32_t size = ViewSize();
    if (size / CodeEntrySize >= FirstCodeRecord) {
        CloseCodeView();
        return;
    }
    // The file as it is, the zeros up to the first entry and every entry take the file's
    // place in one replace: a file with entries is never appended to again, so a list
    // cut short by a crash or a power cut part way would stay short for good.
    std::vector<uint8_t> file(FirstCodeByte, 0);
    uint32_t pos = 0, got = 0;
    CheckCodes(DosSeek(CodeView, 0, SeekStart, pos));
    CheckCodes(DosRead(CodeView, file.data(), size, got));
    if (got != size) RuntimeError(ReadPastEndError);
    for (const BuiltInCode& c : BuiltInServiceCodes) {
        ++LastCodeRecord;
        ServiceCodeEntry entry = MakeCodeEntry(c.Code, c.Kind);
        if (c.Code.empty()) entry = ServiceCodeEntry{};
        const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
        file.insert(file.end(), bytes, bytes + CodeEntrySize);
    }
    CloseCodeView();
    ReplaceFile whole;
    CheckCodes(BeginReplace(CodeViewFileName, whole));
    uint32_t written = 0;
    int err = DosWrite(whole.h, file.data(), uint32_t(file.size()), written);
    if (!err && written != file.size()) err = DiskWriteError;
    if (err) {
        AbandonReplace(whole);
        RuntimeErrorOnFile(err, "KORA.CFG");
    }
    CheckCodes(CommitReplace(whole));
}

void AppendCodeEntry(std::string_view code, uint8_t kind) {
    RequireView();
    if (code.empty()) return;
    uint32_t size = ViewSize();
    uint32_t records = size / CodeEntrySize;
    uint32_t record = records > FirstCodeRecord ? records : FirstCodeRecord;
    FillUpToFirstEntry(size);
    ServiceCodeEntry entry = MakeCodeEntry(code, kind);
    WriteViewBytes(record * CodeEntrySize, &entry, CodeEntrySize);
    CheckCodes(DosCommit(CodeView));
}

void ResetServiceCodes() {
    if (CodeView != NoHandle) DosClose(CodeView);
    CodeView = NoHandle;
    LastCodeRecord = FirstCodeRecord - 1;
}
