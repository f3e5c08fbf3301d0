// koratool --check [--quiet] [DIRECTORY]: a read-only check of the files of a product
// directory, for a shell or a nightly job. KORA.CFG, every database (*.DAT with its .IX)
// and the two text files KORA.DX and KORA.LOG are read through read-only opens; nothing
// is replayed, marked, created or changed, not even a file's time.
//
// One line per file, "NAME: sound (what it holds)" or "NAME: damaged: <first problem>"
// with a few more problems indented below it, notes (what is not damage) indented as
// "note: ...", then a summary line. With --quiet only damaged files are printed.
#pragma once
#include <string>
#include <vector>

// Exit statuses of the check.
constexpr int CheckSound = 0;
constexpr int CheckDamaged = 1;
constexpr int CheckUsage = 2; // a usage error, or a directory that cannot be read

// What was found in one file.
struct FileVerdict {
    std::string name;                  // as the directory spells it
    std::string holds;                 // for a sound file: "145 service codes"
    std::vector<std::string> problems; // the first few; none: sound
    int moreProblems = 0;              // found beyond those
    std::vector<std::string> notes;
};

// The check of each kind of file in directory (a DOS or host path). An absent KORA.CFG is
// damaged (the next start sets the practice up anew); an absent text file is not checked
// and gives no verdict.
FileVerdict CheckConfigFile(const std::string& directory);
FileVerdict CheckTextFile(const std::string& directory, const std::string& name, bool& present);
std::vector<FileVerdict> CheckDatabases(const std::string& directory);

// The lines the check prints for its verdicts, the summary last (none with quiet but
// those of damaged files). inUse, when not empty, says that a program holds the practice
// (practice_lock.h): it ends the summary, and with quiet follows damaged files, since a
// file being changed may look damaged. Every byte is printable ASCII.
std::vector<std::string> FormatVerdicts(const std::vector<FileVerdict>& verdicts, bool quiet,
                                        const std::string& inUse = {});

// The command: args are the arguments after --check. Prints to stdout (messages of a
// usage error to stderr) and returns the exit status.
int RunFileCheck(int argc, char** argv);
