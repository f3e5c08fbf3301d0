// The update program: installs a new release into the product directory. It finds the
// release (FindRelease, before the first question), asks where the product directory is,
// checks that it holds KORA.CFG, fills in the diskette drive and the billing period when
// the record lacks them, adds the service-code entries when the file has none, and copies
// KORA.EXE, KORA.DX and KORATOOL.EXE from the release into it.
//
// The steps run once, in this order: RunUpdate asks the first question, LocateProduct
// finds the directory (AskProductDirectory), CheckReleaseForProduct makes sure the release
// has what this product needs, then CheckOldProgram, UpdaterDriveQuestion, UpdateDefaults
// and, after the service codes, UpdateProgramFiles. Esc at the first question or in
// LocateProduct abandons the update before anything is changed, and so does a release
// that lacks a file; after that nothing can be cancelled.
#pragma once
#include "config/product_files.h"
#include "platform/runtime_errors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The host directory the release is copied from (absolute), set by FindRelease.
extern std::string ReleaseDirectory;
// The product directory as the user typed it (at most 30 characters), or "c:\kora".
extern std::string ProductPath;
// The last key the question screens read (a line editor key code); Esc (27) means the
// user has abandoned the update.
extern uint8_t LastKey;

// The program files of a release, in the order they are copied.
inline constexpr std::array<std::string_view, 3> ProgramFiles = {"KORA.EXE", DiagnosesFileName,
                                                                 "KORATOOL.EXE"};
// An installed KORA.EXE smaller than this is a release whose PATIENT index the new one
// cannot read.
constexpr uint32_t OldProgramSize = 82384;
// The copy buffer: this many bytes, or the largest free block when that is smaller; a
// heap with no block to give stops the update with HeapOverflowError.
constexpr size_t CopyBufferSize = 65521;
// The updater window's number, by which ShowWindow brings it back.
constexpr uint8_t UpdaterWindowId = 2;

// The whole program: starts the modules, finds the release (the directory named on the
// command line, or null), runs the steps and ends with exit code 0 (or a run-time error).
[[noreturn]] void RunKoraUpdate(const char* releaseNamed);
// The part of the program between saving and restoring the text mode: the window layer,
// the updater window, RunUpdate, the window's close after an Esc, and the release of the
// practice lock (practice_lock.h) that LocateProduct takes. The release must have been
// found.
void RunUpdaterSession();

// Finds the release: the directory named on the command line (named, when not null), or
// else the root of the drive that holds the updater's own program (its directory when no
// mapped drive holds it) when KORA.EXE and KORATOOL.EXE are there, or else the current
// directory, where the updater was started. Sets ReleaseDirectory and returns 0; or
// returns the DOS error (2 a file missing, 3 no such directory) with the note that tells
// the user where to start the updater, and changes nothing.
int FindRelease(const std::string& programHostPath, const char* named, std::string& note);
// The host path of a file of the release, matched in any case: empty when the release
// holds no such normal file.
std::string ReleaseFilePath(std::string_view name);
// Whether the current directory is the release directory itself (the same directory,
// however it was named): the release would be copied onto itself.
bool CurrentDirectoryIsTheRelease();
// With the product directory current: whether the release has what this product needs.
// Returns 0, or the DOS error that must stop the program before anything is changed: 2
// when the release lacks KORA.DX and the product has none (note then tells the user what
// to do), or the error of a search of the product directory that failed (no note).
int CheckReleaseForProduct(std::string& note);

void RunUpdate();
// Asks for the product directory and changes to it; returns the DOS error of the change
// (0 when it succeeded).
int AskProductDirectory();
// Repeats the questions until KORA.CFG of the chosen directory is open and its record
// read (LastKey is then not Esc), or until the user leaves with Esc. Once KORA.CFG is
// open it takes the practice lock, or ends the program when another program holds it.
void LocateProduct();
// Deletes PATIENT.IX when the installed KORA.EXE is an old release.
void CheckOldProgram();
// Asks for the diskette drive when the record names neither A nor B.
void UpdaterDriveQuestion();
// Asks for the billing period when the record has none (character 5 neither C nor M).
void UpdateDefaults();
// What the copy of the program files did.
struct ProgramFilesOutcome {
    // The file the disk filled on: it and the ones after it keep their installed versions
    // (empty when every file was copied or kept).
    std::string notCopied;
    // A failure that must stop the program (0: none), and what the user is told before its
    // run-time error (empty: nothing). The copy returned at once, with no file call after
    // the failed one but those of the copy's own clearing up (the temporary, the source).
    int runtimeError = 0;
    std::string note;
};
// Copies the program files from the release into the current directory, showing each
// one's progress in the window; the installed KORA.DX is kept.
ProgramFilesOutcome CopyProgramFiles();
// CopyProgramFiles, a failure stopping the program with its run-time error and note.
// Returns false when the disk filled during a copy: that file and the ones after it keep
// their installed versions, and notCopied names the file that did not fit.
bool UpdateProgramFiles(std::string& notCopied);

// Test support: the state back to its start (ResetReleaseSource is its part for the
// release).
void ResetUpdater();
void ResetReleaseSource();
