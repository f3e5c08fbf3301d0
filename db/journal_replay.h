// The journal of a database: a file (data name with DIA) left by a program that records
// headers and index pages before it changes them. DbOpen replays it, which returns the
// database to its state before the interrupted change, and then deletes it. This engine
// writes no journals of its own.
//
// Journal file, integers little-endian: byte 0 is not read; from byte 1 a sequence of
// records, each starting with a 16-bit kind word:
//   1..62  page record: entry count n, key number (byte), 3 bytes not significant, the
//          page's n entries in file form, page number (int32), leftmost child (int32)
//   1000   header record: key number (int16, 0 = the data file), the 26-byte header
//          image, the saved free-chain link (int32, -2 = none)
//   2000   end of journal: the journal is complete
// Anything else cannot be replayed.
#pragma once
#include "db/data_file.h"

namespace Journal {
constexpr int FirstRecord = 1;
constexpr int16_t HeaderKind = 1000;
constexpr int16_t EndKind = 2000;
constexpr int HeaderImageSize = 26;
constexpr int HeaderRecordSize = 34; // kind, key number, image, saved link
constexpr int32_t NoSavedLink = -2;
} // namespace Journal

// Called by DbOpen with the database open and db->journalFile named but not open. No
// journal on disk: status reset and success. A journal: it is replayed, truncated to its
// first byte, closed and erased. On failure it is closed and stays on disk, DbError
// saying why (DbErrJournal when it cannot be replayed), and DbOpen closes the database.
void ReplayJournal(DbHandle db);

// The replay itself, with the journal open in db->journalFile: success, or DbErrJournal.
// A journal that ends without its end marker is applied as far as it goes and counts as
// replayed; either way it is cut to its first byte afterwards.
void Replay(DbHandle db);
