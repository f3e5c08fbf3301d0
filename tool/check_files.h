// koratool --check [--quiet] [DIRECTORY]: a read-only check of the files of a product
// directory, for a shell or a nightly job. KORA.CFG, every database (*.DAT with its .IX)
// and the two text files KORA.DX and KORA.LOG are read through read-only opens; nothing
// is replayed, marked, created or changed, not even a file's time.
//
// One line per file, "NAME: sound (what it holds)" or "NAME: damaged: <first problem>"
// with a few more problems indented below it, notes (what is not damage) indented as
// "note: ...", then a summary line. A name that is there but names no regular file (a
// FIFO, a directory, a link to a device or to nothing, a loop of links), or a file that
// may not be read, is not read at all: "NAME: cannot be read: <what it is>", which is not
// sound. A claim file of the billing program is listed with its size and not checked; an
// index with no data file beside it is a note line of its own. With --quiet only what is
// damaged or cannot be read is printed.
//
// Files are read only as regular files and only to their size at the open, and no file is
// held in memory: what the check keeps grows with what the files hold (db.h, DbCheckFiles).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Exit statuses of the check.
constexpr int CheckSound = 0;
constexpr int CheckDamaged = 1; // a file damaged, or there but not readable
constexpr int CheckUsage = 2;   // a usage error, or a directory that cannot be listed

// What a verdict is about.
enum class VerdictKind : uint8_t {
    Checked,    // sound, or damaged by its problems
    Unreadable, // there, but not read: problems[0] says what it is
    ClaimFile,  // the billing program's claim file, not checked: size
    Note,       // no verdict: notes[0] says what it is
};

// What was found in one file.
struct FileVerdict {
    std::string name; // as the directory spells it
    VerdictKind kind = VerdictKind::Checked;
    std::string holds;                 // for a sound file: "145 service codes"
    std::vector<std::string> problems; // the first few; none: sound
    int moreProblems = 0;              // found beyond those
    std::vector<std::string> notes;
    uint32_t size = 0; // of a claim file, 4294967295 for one of 4 GiB or more
};

// Whether a file name is that of a monthly claim file: the first three letters of a
// month's name and two digits, then .DAT ("Jan27.DAT"), case ignored.
bool IsClaimFileName(const std::string& name);

// The check of each kind of file in directory (a DOS or host path). An absent KORA.CFG is
// damaged (the next start sets the practice up anew); an absent text file is not checked
// and gives no verdict.
FileVerdict CheckConfigFile(const std::string& directory);
FileVerdict CheckTextFile(const std::string& directory, const std::string& name, bool& present);
// Every *.DAT of the directory (a database, or a claim file), then a note for every *.IX
// without a .DAT beside it. False when the directory cannot be listed.
bool CheckDatabases(const std::string& directory, std::vector<FileVerdict>& verdicts);

// The lines the check prints for its verdicts, the summary last (none with quiet but
// those of files damaged or not readable). inUse, when not empty, says that a program
// holds the practice (practice_lock.h): it ends the summary, and with quiet follows such
// files, since a file being changed may look damaged. Every byte is printable ASCII.
std::vector<std::string> FormatVerdicts(const std::vector<FileVerdict>& verdicts, bool quiet,
                                        const std::string& inUse = {});

// The command: args are the arguments after --check. Prints to stdout (messages of a
// usage error to stderr) and returns the exit status.
int RunFileCheck(int argc, char** argv);
