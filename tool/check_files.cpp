// koratool --check: the verdicts on KORA.CFG and the text files are made here, those on
// the databases by the engine (DbCheckFiles); this file finds the files, reads the
// product's own files through read-only opens and prints.
#include "tool/check_files.h"

#include "config/config_record.h"
#include "config/product_files.h"
#include "db/db.h"
#include "maint/fee_update.h" // ServfeeKey, the SERVFEE shape
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/drives.h"
#include "platform/practice_lock.h"
#include "platform/runtime.h"
#include "platform/safe_text.h"
#include "screen/list_node.h"
#include "screen/text_helpers.h" // MonthNames

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// "1 record", "2 records".
std::string CountOf(int64_t n, const std::string& thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

constexpr size_t MostProblems = 5;
constexpr uint8_t CtrlZ = 0x1A;
// What the list editors keep of a line: their text less its mark column.
constexpr size_t KeptLineChars = sizeof(ListNode{}.Text.ch) - 1;
constexpr uint32_t TextChunk = 1 << 16;
constexpr uint32_t CodeEntriesPerBlock = 8192;

std::string Num(int64_t n) {
    return std::to_string(n);
}

void AddProblem(FileVerdict& v, const std::string& what) {
    if (v.problems.size() < MostProblems)
        v.problems.push_back(what);
    else
        ++v.moreProblems;
}

std::string PathIn(const std::string& directory, const std::string& name) {
    return directory + "/" + name;
}

// A file opened for reading only, its length, closed on every way out. Only a regular
// file is opened, and it is read no further than its size at the open (DosOpenRegular);
// why says what a refused one is.
struct ReadOnly {
    DosHandle h = NoHandle;
    uint32_t size = 0;
    FileRefusal why = FileRefusal::None;
    ~ReadOnly() {
        if (h != NoHandle) DosClose(h);
    }
    int Open(const std::string& path) {
        if (int err = DosOpenRegular(path, AccessRead, h, why)) return err;
        return DosFileSize(h, size);
    }
};

// The verdict on a file whose open failed: a name that is there but no file to read is
// said to be what it is; any other failure is damage with its DOS error.
FileVerdict OpenFailure(FileVerdict v, int err, FileRefusal why) {
    const std::string wrong = FileRefusalText(why);
    if (!wrong.empty()) {
        v.kind = VerdictKind::Unreadable;
        v.problems = {wrong};
    } else {
        AddProblem(v, "cannot be opened (DOS error " + Num(err) + ")");
    }
    return v;
}

// A text field of the settings: its length within its capacity, every character
// printable (code page 437 from the blank up, 0x7F excepted).
// Whether a text field keeps the rules CheckField holds: within its capacity, printable.
template <int N> bool FieldSound(const PString<N>& field) {
    if (field.len > N) return false;
    for (int i = 0; i < field.len; ++i)
        if (uint8_t(field.ch[i]) < 0x20 || uint8_t(field.ch[i]) == 0x7F) return false;
    return true;
}

template <int N> void CheckField(FileVerdict& v, const PString<N>& field, const std::string& name) {
    if (FieldSound(field)) return;
    if (field.len > N) {
        AddProblem(v, name + ": length " + Num(field.len) + ", more than its " + Num(N));
        return;
    }
    for (int i = 0; i < field.len; ++i) {
        const uint8_t c = uint8_t(field.ch[i]);
        if (c < 0x20 || c == 0x7F) {
            AddProblem(v, name + ": character " + Num(i + 1) + " is the control byte " + Num(c));
            return;
        }
    }
}

void CheckSettings(FileVerdict& v, const ConfigRecord& r) {
    if (r.Configured > 1) AddProblem(v, "settings: configured mark " + Num(r.Configured));
    if (r.ColourScheme != FixedColourScheme && r.ColourScheme != StoredColourScheme)
        AddProblem(v, "settings: colour scheme " + Num(r.ColourScheme) + ", neither 1 nor 2");
    if (r.LocationCount > MaxLocations)
        AddProblem(v, "settings: " + Num(r.LocationCount) + " locations, more than 6");
    CheckField(v, r.DriveAndGrid, "settings: drive and grid");
    for (int i = 0; i < MaxLocations; ++i) {
        // Formatted whole: a short literal appended would be stored as a piece of an
        // instruction, which the package check reads as a misspelt word.
        char name[40], number[40];
        std::snprintf(name, sizeof name, "settings: hospital %d name", i + 1);
        std::snprintf(number, sizeof number, "settings: hospital %d number", i + 1);
        CheckField(v, r.Hospitals[i].Name, name);
        CheckField(v, r.Hospitals[i].OhipNumber, number);
    }
    CheckField(v, r.PaymentType, "settings: payment type");
    CheckField(v, r.SpecialtyCode, "settings: specialty");
    CheckField(v, r.DistrictLetter, "settings: district");
    CheckField(v, r.FirstRunMark, "settings: first-run mark");
    CheckField(v, r.ServiceCodeAndPeriod, "settings: service code and period");
    CheckField(v, r.ServiceCount, "settings: number of services");
    CheckField(v, r.DiagnosisCode, "settings: diagnosis code");
}

void CheckCodeEntry(FileVerdict& v, const ServiceCodeEntry& e, uint32_t at) {
    const bool kindSound = e.Kind >= ServiceProcedure && e.Kind <= ServiceConsult;
    const bool codeSound = e.Code.len > 0 && FieldSound(e.Code);
    if (codeSound && kindSound) return;
    // Past the first few problems only their count is kept: a file of millions of bad
    // entries makes no text for them.
    if (v.problems.size() >= MostProblems) {
        v.moreProblems += int(!codeSound) + int(!kindSound);
        return;
    }
    const std::string where = "service code at byte " + Num(at) + ": ";
    if (e.Code.len == 0)
        AddProblem(v, where + "empty");
    else
        CheckField(v, e.Code, where + "code");
    if (e.Kind < ServiceProcedure || e.Kind > ServiceConsult)
        AddProblem(v, where + "kind " + Num(e.Kind) + ", not 1 to 4");
}

// A byte that a text line should not hold: a control byte other than the line ends.
bool IsStrayControl(uint8_t c) {
    return (c < 0x20 && c != '\n' && c != '\r') || c == 0x7F;
}

// Notes on a text file read to its end, gathered on the way.
struct TextScan {
    int64_t lines = 0;
    int64_t lineLength = 0; // characters of the line being read
    int64_t longLines = 0, firstLong = 0, firstLongLength = 0;
    int64_t controls = 0, controlLine = 0, controlColumn = 0;
    uint8_t controlByte = 0;
    bool pendingCr = false; // a CR just read, a line end when LF follows
    int64_t ctrlZAt = -1;   // the byte of the first Ctrl-Z
    int64_t afterCtrlZ = 0; // bytes after it

    void EndLine() {
        ++lines;
        if (size_t(lineLength) > KeptLineChars && longLines++ == 0) {
            firstLong = lines;
            firstLongLength = lineLength;
        }
        lineLength = 0;
    }
    void Control(uint8_t c) {
        if (controls++ == 0) {
            controlLine = lines + 1;
            controlColumn = lineLength;
            controlByte = c;
        }
    }
    void Take(uint8_t c, int64_t at) {
        if (ctrlZAt >= 0) {
            ++afterCtrlZ;
            return;
        }
        if (pendingCr && c != '\n') {
            ++lineLength;
            Control('\r');
        }
        pendingCr = false;
        if (c == CtrlZ) {
            ctrlZAt = at;
            if (lineLength > 0) EndLine();
        } else if (c == '\n') {
            EndLine();
        } else if (c == '\r') {
            pendingCr = true;
        } else {
            ++lineLength;
            if (IsStrayControl(c)) Control(c);
        }
    }
    void Finish() {
        if (pendingCr) {
            ++lineLength;
            Control('\r');
        }
        if (ctrlZAt < 0 && lineLength > 0) EndLine();
    }
};

void NoteText(FileVerdict& v, const TextScan& s) {
    if (s.longLines > 0)
        v.notes.push_back(Num(s.longLines) + " line" + (s.longLines > 1 ? "s" : "") +
                          " longer than the " + Num(KeptLineChars) +
                          " characters the editor keeps, the first line " + Num(s.firstLong) +
                          " (" + Num(s.firstLongLength) + ")");
    if (s.controls > 0)
        v.notes.push_back(Num(s.controls) + " control byte" + (s.controls > 1 ? "s" : "") +
                          ", the first " + Num(s.controlByte) + " at line " + Num(s.controlLine) +
                          " column " + Num(s.controlColumn));
    if (s.afterCtrlZ > 0)
        v.notes.push_back(Num(s.afterCtrlZ) + " bytes after the Ctrl-Z at byte " + Num(s.ctrlZAt) +
                          ", which nothing reads");
}

// Names of the directory and the engine's words alike reach the terminal as report text
// (safe_text.h).
std::string SafeText(std::string_view text) {
    return ReportSafeText(text);
}

bool IsDirectory(const std::string& directory) {
    uint8_t attr = 0;
    return DosGetAttributes(directory, attr) == DosOk && (attr & AttrDirectory) != 0;
}

// The directory's listing can be read at all (a search that finds nothing is fine).
bool CanList(const std::string& directory) {
    DosFindData f;
    const int err = DosFindFirst(PathIn(directory, "*.*"), AttrDirectory, f);
    return err == DosOk || err == DosNoMoreFiles;
}

void CriticalErrorIgnored() {}

// A line on stderr for a usage error, its text made safe (a directory named by the user
// may hold any byte); the status to end with.
int UsageError(const std::string& text) {
    WriteSafeStderr("koratool: " + text);
    std::fputc('\n', stderr);
    return CheckUsage;
}

} // namespace

bool IsClaimFileName(const std::string& name) {
    if (name.size() != 9 || !SameDosName(name.substr(5), ".DAT")) return false;
    if (name[3] < '0' || name[3] > '9' || name[4] < '0' || name[4] > '9') return false;
    for (size_t month = 1; month < MonthNames.size(); ++month)
        if (SameDosName(name.substr(0, 3), MonthNames[month].substr(0, 3))) return true;
    return false;
}

FileVerdict CheckConfigFile(const std::string& directory) {
    FileVerdict v;
    v.name = "KORA.CFG";
    ReadOnly f;
    if (int err = f.Open(PathIn(directory, v.name))) {
        if (f.why != FileRefusal::Missing) return OpenFailure(v, err, f.why);
        AddProblem(v, "missing: the next start sets the practice up anew");
        return v;
    }
    if (f.size < ConfigRecordSize) {
        AddProblem(v, Num(f.size) + " bytes, shorter than the " + Num(ConfigRecordSize) +
                          " of the settings");
        return v;
    }
    const uint32_t firstEntry = FirstCodeRecord * CodeEntrySize;
    if (f.size > ConfigRecordSize && (f.size < firstEntry || (f.size - firstEntry) % CodeEntrySize))
        AddProblem(v, Num(f.size) + " bytes: the service codes after byte " + Num(firstEntry) +
                          " end in a part of an entry");
    uint32_t got = 0;
    ConfigRecord r;
    if (DosRead(f.h, &r, ConfigRecordSize, got) != DosOk || got != ConfigRecordSize) {
        AddProblem(v, "the settings cannot be read");
        return v;
    }
    CheckSettings(v, r);
    // The entries are read in blocks of whole entries: a block is one host call.
    std::vector<uint8_t> block(size_t(CodeEntriesPerBlock) * CodeEntrySize);
    int64_t codes = 0;
    uint32_t pos = 0;
    if (f.size >= firstEntry + CodeEntrySize && DosSeek(f.h, int32_t(firstEntry), SeekStart, pos)) {
        AddProblem(v, "service code at byte " + Num(firstEntry) + " cannot be read");
        return v;
    }
    for (uint32_t at = firstEntry; at + CodeEntrySize <= f.size;) {
        const uint32_t n = std::min((f.size - at) / CodeEntrySize, CodeEntriesPerBlock);
        if (DosRead(f.h, block.data(), n * CodeEntrySize, got) != DosOk ||
            got != n * CodeEntrySize) {
            AddProblem(v, "service code at byte " + Num(at) + " cannot be read");
            return v;
        }
        for (uint32_t i = 0; i < n; ++i, at += CodeEntrySize) {
            ServiceCodeEntry e;
            std::memcpy(&e, block.data() + size_t(i) * CodeEntrySize, CodeEntrySize);
            CheckCodeEntry(v, e, at);
            ++codes;
        }
    }
    v.holds = CountOf(codes, "service code");
    return v;
}

FileVerdict CheckTextFile(const std::string& directory, const std::string& name, bool& present) {
    FileVerdict v;
    v.name = name;
    present = true;
    ReadOnly f;
    if (int err = f.Open(PathIn(directory, name))) {
        present = f.why != FileRefusal::Missing;
        return OpenFailure(v, err, f.why);
    }
    TextScan scan;
    std::string chunk(TextChunk, '\0');
    for (int64_t at = 0;;) {
        uint32_t got = 0;
        if (DosRead(f.h, chunk.data(), TextChunk, got) != DosOk) {
            AddProblem(v, "cannot be read after byte " + Num(at));
            return v;
        }
        if (got == 0) break;
        for (uint32_t i = 0; i < got; ++i) scan.Take(uint8_t(chunk[i]), at + i);
        at += got;
    }
    scan.Finish();
    NoteText(v, scan);
    v.holds = CountOf(scan.lines, "line");
    return v;
}

bool CheckDatabases(const std::string& directory, std::vector<FileVerdict>& verdicts) {
    std::vector<std::string> dataFiles, indexFiles;
    if (DosListNames(PathIn(directory, "*.DAT"), dataFiles) != DosOk ||
        DosListNames(PathIn(directory, "*.IX"), indexFiles) != DosOk)
        return false;
    for (const std::string& file : dataFiles) {
        FileVerdict v;
        v.name = file;
        if (IsClaimFileName(file)) {
            // The billing program's: its layout is not the engine's, so only its size is
            // told. One of 4 GiB or more, which no DOS file reaches, is told as the most.
            ReadOnly f;
            const int err = f.Open(PathIn(directory, file));
            if (err && f.why != FileRefusal::TooLarge) {
                verdicts.push_back(OpenFailure(v, err, f.why));
                continue;
            }
            v.kind = VerdictKind::ClaimFile;
            v.size = err ? UINT32_MAX : f.size;
            verdicts.push_back(std::move(v));
            continue;
        }
        const std::string stem = file.substr(0, file.size() - 4);
        const bool servfee = SameDosName(stem, ServfeeName);
        const DbFileReport r =
            DbCheckFiles(directory, stem, servfee ? ServfeeKey : nullptr,
                         servfee ? ServfeeRecordLength : 0, servfee ? ServfeeKeyCount : 0);
        if (!r.unreadable.empty()) {
            v.kind = VerdictKind::Unreadable;
            v.problems = {r.unreadable};
            verdicts.push_back(std::move(v));
            continue;
        }
        v.problems = r.problems;
        v.moreProblems = r.moreProblems;
        v.notes = r.notes;
        v.holds = CountOf(r.records, "record") + ", " + CountOf(r.keys, "key");
        verdicts.push_back(std::move(v));
    }
    for (const std::string& file : indexFiles) {
        const std::string stem = file.substr(0, file.size() - 3);
        bool paired = false;
        for (const std::string& data : dataFiles)
            paired = paired || SameDosName(data.substr(0, data.size() - 4), stem);
        if (paired) continue;
        FileVerdict v;
        v.name = file;
        v.kind = VerdictKind::Note;
        v.notes = {"an index with no data file (" + stem + ".DAT) beside it, which nothing reads"};
        verdicts.push_back(std::move(v));
    }
    return true;
}

std::vector<std::string> FormatVerdicts(const std::vector<FileVerdict>& verdicts, bool quiet,
                                        const std::string& inUse) {
    std::vector<std::string> lines;
    int checked = 0, damaged = 0, unreadable = 0;
    for (const FileVerdict& v : verdicts) {
        const std::string name = SafeText(v.name);
        switch (v.kind) {
        case VerdictKind::ClaimFile:
            if (!quiet)
                lines.push_back(name + ": claim file of " + CountOf(v.size, "byte") +
                                ", not checked");
            continue;
        case VerdictKind::Note:
            if (!quiet) lines.push_back(name + ": note: " + SafeText(v.notes.front()));
            continue;
        case VerdictKind::Unreadable:
            ++checked;
            ++unreadable;
            lines.push_back(name + ": cannot be read: " + SafeText(v.problems.front()));
            continue;
        case VerdictKind::Checked: break;
        }
        ++checked;
        const bool sound = v.problems.empty();
        if (!sound) ++damaged;
        if (quiet && sound) continue;
        lines.push_back(sound ? name + ": sound (" + v.holds + ")"
                              : name + ": damaged: " + SafeText(v.problems[0]));
        for (size_t i = 1; i < v.problems.size(); ++i)
            lines.push_back("  " + SafeText(v.problems[i]));
        if (v.moreProblems > 0)
            lines.push_back("  and " + Num(v.moreProblems) + " more problem" +
                            (v.moreProblems > 1 ? "s" : ""));
        for (const std::string& note : v.notes) lines.push_back("  note: " + SafeText(note));
    }
    if (!quiet) {
        const int sound = checked - damaged - unreadable;
        lines.push_back(CountOf(checked, "file") + " checked: " + Num(sound) + " sound, " +
                        Num(damaged) + " damaged" +
                        (unreadable > 0 ? ", " + Num(unreadable) + " cannot be read" : ""));
    }
    if (!inUse.empty() && (!quiet || damaged + unreadable > 0))
        lines.push_back(SafeText(inUse) + " A file it is changing may show as damaged.");
    return lines;
}

int RunFileCheck(int argc, char** argv) {
    bool quiet = false;
    std::string directory;
    int directories = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--quiet") {
            quiet = true;
        } else if (!arg.empty() && arg[0] == '-') {
            // The user's own text is not echoed: no control byte of it reaches the terminal.
            return UsageError("--check takes --quiet and one directory (try koratool --help)");
        } else {
            directory = std::string(arg);
            ++directories;
        }
    }
    if (directories > 1) return UsageError("--check takes one directory (try koratool --help)");
    if (directory.empty()) directory = ".";
    // A drive that is not ready is a directory that cannot be read, not a run-time error.
    SetCriticalErrorHandler(CriticalErrorIgnored);
    if (!IsDirectory(directory) || !CanList(directory))
        return UsageError(directory + ": not a directory that can be read");
    PracticeLockHolder holder;
    const std::string inUse =
        IsPracticeInUse(directory, holder) ? PracticeInUseText(directory, holder) : "";
    std::vector<FileVerdict> verdicts;
    verdicts.push_back(CheckConfigFile(directory));
    if (!CheckDatabases(directory, verdicts))
        return UsageError(directory + ": not a directory that can be read");
    for (const char* name : {DiagnosesFileName, "KORA.LOG"}) {
        bool present = false;
        FileVerdict v = CheckTextFile(directory, name, present);
        if (present) verdicts.push_back(std::move(v));
    }
    for (const std::string& line : FormatVerdicts(verdicts, quiet, inUse))
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    for (const FileVerdict& v : verdicts)
        if ((v.kind == VerdictKind::Checked || v.kind == VerdictKind::Unreadable) &&
            !v.problems.empty())
            return CheckDamaged;
    return CheckSound;
}
