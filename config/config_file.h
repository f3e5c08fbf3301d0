// KORA.CFG seen as a file of 272-byte records: the one configuration record, kept in
// memory as Config, and the eight screen colours taken from it.
//
// KORATOOL holds the file open from LoadConfig to CloseConfig; every save goes through that
// open file. The name carries no path, so it is always the file of the current directory.
// Every failure of a file call stops the program through the run-time error exit, except a
// missing file at LoadConfig, which is created blank.
#pragma once
#include "config/config_record.h"
#include "platform/dos_file.h" // FileRefusal

#include <cstdint>

// The names the programs open the file by (the file system matches them in any case).
extern const char ConfigFileName[];   // "Kora.Cfg", the 272-byte view
extern const char CodeViewFileName[]; // "kora.cfg", the 7-byte view
// The fixed text the first-run set-up stores in FirstRunMark: 16 printable characters.
extern const char FirstRunMarkText[];

// The single in-memory configuration record that the settings screens change and save.
extern ConfigRecord Config;
// The screen colours the toolkit draws with: the fixed set until LoadConfig applies the
// record's scheme.
extern uint8_t BackgroundColour, FrameColour, HotLetterColour, MenuBarColour, MenuChoiceColour,
    PromptColour, DataFieldColour, ErrorLineColour;
// The file's packed DOS date-time when LoadConfig opened it; 0 when it had to be created.
extern uint32_t LoadStamp;

// Opens "Kora.Cfg" (closing any earlier open first), takes LoadStamp, reads record 0 into
// Config (or creates a blank file when there is none) and applies the colours.
void LoadConfig();
// Creates "Kora.Cfg" afresh (emptying an old one), sets Config to the blank record
// (all zero bytes, ColourScheme 1) and writes it as record 0. The new file replaces any
// old one only once its record is complete. The file stays open.
void CreateConfig();
// Writes Config over record 0 of the open file.
void SaveConfig();
// Sets the open file's date-time to the later of now and LoadStamp, so that it never
// moves backwards.
void StampConfig();
// Closes the open file; nothing happens when none is open.
void CloseConfig();

// The steps of LoadConfig for a caller that answers a missing file itself (the updater):
// OpenConfig opens "Kora.Cfg" read/write and returns 0 or the DOS error, without stopping;
// ReadConfig then reads record 0 into Config. Only a regular file is opened (a link to
// one is that file); why, when given, tells what a refused one is (DosOpenRegular).
int OpenConfig(FileRefusal* why = nullptr);
void ReadConfig();
bool ConfigIsOpen();

// The fixed colour set (ColourScheme 1), which the updater always draws with.
void SetFixedColours();
// The colour step of LoadConfig: the stored slots when ColourScheme is 2, else the fixed set.
void ApplyConfigColours();

// Test support: closes the file without checks and puts every piece of state back to its
// start (blank record, fixed colours, LoadStamp 0).
void ResetConfigFile();
