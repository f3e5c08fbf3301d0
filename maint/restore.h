// Restore from the back-up diskette: one of the three databases, the OHIP claim file of
// this or the previous month, or KORA.CFG, unpacked from their packed copies ("<name>.D!",
// "KORA.C!") in the diskette's root into the current directory. Only the claim file is
// compared by date before it is overwritten.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Clears the current window, then asks DOS for the free space of drive 1 (A) or 2 (B):
// true when it answers with more than 0 bytes. A drive that is not ready, or a diskette
// without any free space, counts as no diskette.
bool BackupDiskReady(uint8_t drive);

// Waits for the back-up diskette in drive letter: until it is ready, asks for it in the
// current window; false when the user ends the wait with Esc.
bool WaitForBackupDisk(char letter);

// Restores base name ("Patient", "Servfee", "Refdoc") from letter:\<base>.D! to
// <base>.DAT, in a window of the two colours. A diskette without that file changes
// nothing.
void RestoreDatabase(char letter, uint16_t interiorColour, uint16_t frameColour,
                     std::string_view baseName);
// Restores the claim file of the current month (or the previous one, see ClaimName).
void RestoreClaims(char letter, uint16_t interiorColour, uint16_t frameColour);
// Restores KORA.CFG from letter:\KORA.C! and loads it again, so that the running
// utility holds the restored settings and a later save cannot write the old ones back.
void RestoreConfig(char letter, uint16_t interiorColour, uint16_t frameColour);

// The two-digit year of the month with that letter ("A" January .. "L" December), seen
// from today: a month after the current one lies in the previous year.
std::string ClaimYear(char monthLetter);
// The claim name of month 1..12: the first three letters of its English name and
// ClaimYear of its letter ("Mar94").
std::string ClaimName(int month);
