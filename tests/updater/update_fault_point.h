// Where the fault hook reaches the first copy of a plain update, shared by the updater's
// unit tests and its end-to-end test (which can only arm the hook through KORA_TEST_FAULT,
// counting from the start of the program).
#pragma once

// The file calls of the program before its session (RunUpdaterSession): the listing of
// KORA.EXE and of KORATOOL.EXE in a release found at the first place looked, each with
// the open and close that tell it is a file that can be read.
constexpr int ReleaseSearchCalls = 6;
// The file call of a plain update that writes the first block of KORA.EXE, counted from
// the start of the session: Enter, Enter at "Path: ", a record that needs neither question
// in a KORA.CFG that already holds the service codes, a product that has its KORA.DX, an
// installed KORA.EXE of at least 82384 bytes. The calls before it: the change of
// directory, the open, seek and read of KORA.CFG, the search for KORA.DX, the search for
// KORA.EXE, the close; the open, size and close of the 7-byte view; the open of the
// source, the start of the copy and its first read. The end-to-end test of a full disk
// arms the fault hook there (after ReleaseSearchCalls), and
// UpdateFlow.FullDiskAtTheFirstWriteKeepsTheInstalledFiles checks that the count holds.
constexpr int FirstKoraExeWriteCall = 14;
