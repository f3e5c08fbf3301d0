// Where the fault hook reaches the first copy of a plain update, shared by the updater's
// unit tests and its end-to-end test (which can only arm the hook through KORA_TEST_FAULT,
// counting from the start of the program).
#pragma once

// The file call of a plain update that writes the first block of KORA.EXE, counted from
// the start of the program: Enter, Enter at "Path: ", a record that needs neither question
// in a KORA.CFG that already holds the service codes, an installed KORA.EXE of at least
// 82384 bytes. The calls before it: the change of directory, the open, seek and read of
// KORA.CFG, the search for KORA.EXE, the close; the open, size and close of the 7-byte
// view; the search of the source root, the open of the source, the start of the copy and
// its first read. The end-to-end test of a full disk arms the fault hook there, and
// UpdateFlow.FullDiskAtTheFirstWriteKeepsTheInstalledFiles checks that the count holds.
constexpr int FirstKoraExeWriteCall = 14;
