// The demo practice's sample data: the fee schedules of drive A: (one diskette, and a
// variant on two), the SERVFEE database of the product directory, and a back-up diskette
// of packed files. Every code, description and fee is made up.
#pragma once
#include "demo/pack_bytes.h"
#include <string>

// Schedule code number i (0 ..): a letter and three digits ("A000", "A001", ...).
std::string DemoCode(int i);
// Lines of the single-diskette schedule; its file is at least 360,000 bytes.
constexpr int DemoScheduleLines = 5200;

// Writes FEES.001 (complete, 360,000 bytes or more) into diskette, and the two-diskette
// variant into firstDir/FEES.001 (under 360,000 bytes) and secondDir/FEES.002.
void WriteFeeSchedules(const std::string& diskette, const std::string& firstDir,
                       const std::string& secondDir);

// Creates the sample SERVFEE database (SERVFEE.DAT, SERVFEE.IX) in dir through the
// engine, with fees of an older schedule: every eighth code of the schedule in columns
// A and B, some in C, and a few codes that no schedule lists.
void WriteSampleServfee(const std::string& dir);
// The same database with its fees at percent of the older schedule's.
void WriteServfeeWithFees(const std::string& dir, int percent);
// Opens SERVFEE in dir and runs the engine's consistency check; prints the outcome.
// Returns 0 when it opens cleanly and is consistent.
int CheckServfee(const std::string& dir);

// The back-up format: runs of three or more equal bytes as run packets (at most 128
// bytes each), everything else as literal packets of at most 127 bytes.
// Writes the back-up diskette into dir: Servfee.D! (a SERVFEE with other fees),
// KORA.C! (a configured KORA.CFG with the built-in service codes) and the claim files
// of this and the previous month.
void WriteBackupDiskette(const std::string& dir);
