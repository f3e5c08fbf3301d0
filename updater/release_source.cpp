// Where the release comes from: the directory that holds KORA.EXE, KORA.DX and
// KORATOOL.EXE. It is found before the first question, so that an update started in the
// wrong place stops before it has asked anything or changed anything.
//
// An updater on the release diskette finds the release in the root of its own drive; one
// installed with the system (in /usr/bin, which no drive holds) finds it in the directory
// it was started in, or in the directory named on its command line.
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/drives.h"
#include "updater/updater.h"

#include <array>
#include <string>
#include <vector>

std::string ReleaseDirectory;

namespace {

constexpr size_t ExeIndex = 0, ToolIndex = 2;

// The host path of each program file of the release once it has been found, in the order
// of ProgramFiles; empty until then.
std::array<std::string, ProgramFiles.size()> releasePaths;

std::string JoinHost(const std::string& dir, std::string_view name) {
    return (dir == "/" ? dir : dir + "/") + std::string(name);
}

// Searches dir for the name, in any case, whatever it names: 0 with its host path when it
// is a regular file that can be read; the DOS error of the search (18 or 2) when nothing
// has the name; otherwise the error of its open, why saying what it is (a FIFO, a link to
// a device, a loop of links ...), so that a release file that cannot be copied stops the
// update before anything has changed.
int FindInDirectory(const std::string& dir, std::string_view name, std::string& path,
                    FileRefusal& why) {
    why = FileRefusal::None;
    std::vector<std::string> names;
    int err = DosListNames(JoinHost(dir, name), names);
    if (err) return err;
    if (names.empty()) return DosNoMoreFiles;
    const std::string found = JoinHost(dir, names.front());
    DosHandle h = NoHandle;
    if ((err = DosOpenRegular(found, AccessRead, h, why))) return err;
    DosClose(h);
    path = found;
    return DosOk;
}

// What a directory holds of the two files every update copies, KORA.EXE and KORATOOL.EXE.
struct ReleaseLook {
    int found = 0;                       // how many of the two
    std::string missing;                 // the first one it lacks
    int err = DosOk;                     // the DOS error of that one's search
    FileRefusal why = FileRefusal::None; // that one is there, but refused as what it is
};

// Whether dir holds both; it is then the release, and their paths are kept.
bool HoldsRelease(const std::string& dir, ReleaseLook& look) {
    look = ReleaseLook{};
    std::array<std::string, ProgramFiles.size()> paths;
    for (size_t i : {ExeIndex, ToolIndex}) {
        FileRefusal why = FileRefusal::None;
        int err = FindInDirectory(dir, ProgramFiles[i], paths[i], why);
        if (err == DosOk) {
            look.found++;
        } else if (look.missing.empty()) {
            look.missing = ProgramFiles[i];
            look.err = err;
            look.why = why;
        }
    }
    if (look.found < 2) return false;
    releasePaths = paths;
    ReleaseDirectory = dir;
    return true;
}

// The error and note for a directory that holds no release: a missing file is error 2,
// whatever the search said (an empty directory ends its search with 18); a search that
// was refused keeps its own error.
int NoRelease(const ReleaseLook& look, const std::string& dir, const std::string& howToStart,
              std::string& note) {
    if (look.why == FileRefusal::NoPermission) {
        note = look.missing + " in " + dir +
               " cannot be read: permission denied. Give this user read permission for the"
               " release files, then start koraupdate again.";
        return look.err;
    }
    const std::string wrong = FileRefusalText(look.why);
    if (!wrong.empty() && look.why != FileRefusal::Missing) {
        note = look.missing + " in " + dir + " cannot be read: " + wrong +
               ". Nothing has been changed. Put the release's own " + look.missing +
               " there, then start koraupdate again.";
        return look.err;
    }
    if (look.err == DosAccessDenied) {
        note = dir + " cannot be read: permission denied. Give this user read permission for "
                     "the release directory and its files, then start koraupdate again.";
        return look.err;
    }
    note = look.missing + " is not in " + dir + howToStart;
    return DosFileNotFound;
}

const char ReleaseFiles[] = "the release (KORA.EXE, KORA.DX and KORATOOL.EXE)";

} // namespace

int FindRelease(const std::string& programHostPath, const char* named, std::string& note) {
    ReleaseDirectory.clear();
    releasePaths = {};
    note.clear();
    ReleaseLook look;
    if (named != nullptr) {
        const std::string dir = AbsoluteHostPath(named);
        if (dir.empty() || !IsHostDirectory(dir)) {
            note = std::string(named) + " is not a directory. Name the directory that holds " +
                   ReleaseFiles + ": koraupdate RELEASE-DIRECTORY.";
            return DosPathNotFound;
        }
        if (HoldsRelease(dir, look)) return DosOk;
        return NoRelease(look, dir,
                         ". Name the directory that holds " + std::string(ReleaseFiles) +
                             ": koraupdate RELEASE-DIRECTORY.",
                         note);
    }

    // The root of the drive the updater was started from, as on a release diskette; when
    // no mapped drive holds the program, its own directory.
    std::string own;
    ReleaseLook ownLook;
    if (!programHostPath.empty()) {
        const std::string dos = DosPathOfHost(programHostPath);
        if (!dos.empty()) {
            own = DriveRoot(dos[0]);
        } else {
            const size_t slash = programHostPath.rfind('/');
            if (slash != std::string::npos)
                own = slash == 0 ? "/" : programHostPath.substr(0, slash);
        }
        if (!own.empty() && HoldsRelease(own, ownLook)) return DosOk;
    }

    const std::string start = CurrentHostDirectory();
    if (start.empty()) {
        note = "The directory koraupdate was started in cannot be read. Start koraupdate in "
               "the directory that holds " +
               std::string(ReleaseFiles) +
               ", or name that directory: koraupdate "
               "RELEASE-DIRECTORY.";
        return DosPathNotFound;
    }
    if (HoldsRelease(start, look)) return DosOk;
    // A release diskette that lacks a file is named rather than the directory the
    // updater happened to be started in.
    if (ownLook.found > look.found)
        return NoRelease(ownLook, own,
                         ", where koraupdate was started from. Start koraupdate from a whole "
                         "release (KORA.EXE, KORA.DX and KORATOOL.EXE), or name its "
                         "directory: koraupdate RELEASE-DIRECTORY.",
                         note);
    return NoRelease(look, start,
                     ", where koraupdate was started. Start koraupdate in the directory that "
                     "holds " +
                         std::string(ReleaseFiles) +
                         ", or name that directory: koraupdate RELEASE-DIRECTORY.",
                     note);
}

std::string ReleaseFilePath(std::string_view name) {
    for (size_t i = 0; i < ProgramFiles.size(); i++) {
        if (ProgramFiles[i] != name) continue;
        FileRefusal why = FileRefusal::None;
        if (releasePaths[i].empty() && !ReleaseDirectory.empty())
            FindInDirectory(ReleaseDirectory, name, releasePaths[i], why);
        return releasePaths[i];
    }
    return {};
}

bool CurrentDirectoryIsTheRelease() {
    return !ReleaseDirectory.empty() && SameHostDirectory(".", ReleaseDirectory);
}

void ResetReleaseSource() {
    ReleaseDirectory.clear();
    releasePaths = {};
}
