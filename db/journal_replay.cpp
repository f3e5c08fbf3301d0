// Journal replay on open: the recorded headers and pages are written back, returning the
// database to its state before the interrupted change. Nothing in a journal is trusted:
// every key number, page number, header value and link is checked against the open
// database before anything is written, and a record that does not fit it cannot be
// replayed.
#include "db/journal_replay.h"

#include "db/disk_layout.h"
#include "db/dos_file_ops.h"
#include "db/page_cache.h"
#include "db/status_report.h"
#include "platform/dos_file.h"

#include <algorithm>
#include <climits>

namespace {

// The pages a page record may name: those the headers allocate, or that the index file
// already holds. A journal records pages before they are changed, so every page in it
// existed then, and the file never shrinks; a page beyond both is not from this database.
int32_t PageLimit(DbHandle db, int32_t rowsInFile) {
    return std::max(db->highestRow, rowsInFile - 1);
}

// Rows the index file holds now (0 when it cannot be told).
int32_t RowsInIndexFile(DbHandle db) {
    if (db->keyCount < 1 || db->rowSize <= 0) return 0;
    uint32_t size = 0;
    if (DosFileSize(db->indexFile.handle, size) != 0) return 0;
    return int32_t(std::min<uint32_t>(size / uint32_t(db->rowSize), INT32_MAX));
}

// A page record after its count word n (1..62): key number, 3 bytes not significant, the
// entries in file form, page number, leftmost child. The page is written to its place in
// the index file as count, leftmost child and entries: the file form of the page.
bool ReplayPage(DbHandle db, int n, int32_t pageLimit) {
    DosFile& journal = db->journalFile;
    uint8_t head[2];
    if (!FileReadExact(journal, head, sizeof head)) return false;
    int key = head[0];
    if (key < 1 || key > db->keyCount) {
        FailWith(DbErrJournal);
        return false;
    }
    const KeyDescriptor& d = db->desc[key];
    int entryBytes = n * FileEntrySize(d.keyLength);
    // The rest: 2 bytes not significant, the entries, page number, leftmost child.
    uint8_t rest[2 + Page::MaxEntries * Page::MaxEntrySize + 8];
    if (!FileReadExact(journal, rest, uint16_t(2 + entryBytes + 8))) return false;
    int32_t page = LoadI32(rest + 2 + entryBytes);
    int32_t left = LoadI32(rest + 2 + entryBytes + 4);
    if (page < 1 || page > pageLimit) {
        FailWith(DbErrJournal);
        return false;
    }
    uint8_t image[Page::ImageSize];
    StoreI16(image + Page::Count, int16_t(n));
    StoreI32(image + Page::Left, left);
    std::copy(rest + 2, rest + 2 + entryBytes, image + Page::Entries);
    int64_t at = int64_t(page) * db->rowSize + d.base;
    int used = Page::Entries + entryBytes;
    if (at + used > INT32_MAX || !FileWriteAt(db->indexFile, int32_t(at), used, image)) {
        FailWith(DbErrJournal);
        return false;
    }
    return true;
}

// The header values a header record carries, as read from its image.
struct HeaderImage {
    int32_t freeHead, freeCount, highest, unitSize;
    uint8_t keyCount;      // data file only
    int32_t root, entries; // indexes only
    uint8_t duplicates;    // indexes only
};

// The data header and the index header share their first four fields (free head, free
// count, highest, record length or page size).
HeaderImage ParseImage(const uint8_t* image, int key) {
    HeaderImage h{};
    h.freeHead = LoadI32(image + DataHeader::FreeHead);
    h.freeCount = LoadI32(image + DataHeader::FreeCount);
    h.highest = LoadI32(image + DataHeader::Highest);
    h.unitSize = LoadI32(image + DataHeader::RecordLength);
    if (key == 0) {
        h.keyCount = image[DataHeader::KeyCount];
    } else {
        h.root = LoadI32(image + IndexHeader::Root);
        h.duplicates = image[IndexHeader::Duplicates];
        h.entries = LoadI32(image + IndexHeader::Entries);
    }
    return h;
}

// Whether a header image can stand for section `key` of the open database: the same
// shape (record length or page size, key count), counts and chains within the numbers
// it allocates, every item within DOS's 32-bit reach. The saved link, when there is one,
// must be a chain link, and the image's free head the item it is given back to.
bool ImageFits(DbHandle db, int key, const HeaderImage& h, int32_t savedLink) {
    const KeyDescriptor& d = db->desc[key];
    auto inChain = [&](int32_t link) { return link == -1 || (link >= 1 && link <= h.highest); };
    bool ok = h.unitSize == d.unitSize && h.highest >= 0 && h.freeCount >= 0 &&
              h.freeCount <= h.highest && inChain(h.freeHead);
    if (key == 0)
        ok = ok && h.keyCount == uint8_t(db->keyCount) &&
             (int64_t(h.highest) + 1) * d.unitSize <= INT32_MAX;
    else
        ok = ok && h.root >= 0 && h.root <= h.highest && h.entries >= 0 &&
             (int64_t(h.highest) + 1) * db->rowSize <= INT32_MAX;
    if (savedLink != Journal::NoSavedLink)
        ok = ok && inChain(savedLink) && h.freeHead >= 1 && h.freeCount >= 1;
    return ok;
}

// A header record after its kind word: key number, image, saved link. When the
// interrupted change took an item from the free chain (saved link not -2), that item gets
// its link back and heads the chain again; then the header is restored from the image.
bool ReplayHeader(DbHandle db) {
    uint8_t rec[Journal::HeaderRecordSize - 2];
    if (!FileReadExact(db->journalFile, rec, sizeof rec)) return false;
    int key = LoadI16(rec);
    const uint8_t* image = rec + 2;
    int32_t savedLink = LoadI32(rec + 2 + Journal::HeaderImageSize);
    if (key < 0 || key > db->keyCount) {
        FailWith(DbErrJournal);
        return false;
    }
    HeaderImage h = ParseImage(image, key);
    if (!ImageFits(db, key, h, savedLink)) {
        FailWith(DbErrJournal);
        return false;
    }
    KeyDescriptor& d = db->desc[key];
    if (savedLink != Journal::NoSavedLink) {
        d.freeHead = savedLink;
        if (!ReleaseNumber(db, h.freeHead, key)) {
            FailWith(DbErrJournal);
            return false;
        }
    }
    d.freeHead = h.freeHead;
    d.freeCount = h.freeCount;
    d.highest = h.highest;
    d.unitSize = h.unitSize;
    if (key > 0) {
        d.root = h.root;
        d.duplicates = h.duplicates;
        d.entries = h.entries;
        // The engine extends the index file from its highest row on; pages up to the
        // restored highest must count as having room.
        db->highestRow = std::max(db->highestRow, h.highest);
    }
    if (!WriteHeader(db, key, 0)) {
        FailWith(DbErrJournal);
        return false;
    }
    d.headerDirty = false;
    return true;
}

// Cuts the journal to its first byte and commits it, so that a journal found again after
// a crash between here and its deletion replays as empty.
bool TruncateJournal(DbHandle db) {
    DosFile& journal = db->journalFile;
    static const uint8_t none = 0;
    bool viaDup = false;
    if (!FileWriteAt(journal, Journal::FirstRecord, 0, &none) || !FileCommit(journal, viaDup))
        return false;
    return viaDup || FileSeekEnd(journal);
}

} // namespace

void Replay(DbHandle db) {
    ResetStatus();
    DropPages(db);
    DosFile& journal = db->journalFile;
    if (!FileSeek(journal, Journal::FirstRecord)) {
        FailWith(DbErrJournal);
        return;
    }
    int32_t rowsInFile = RowsInIndexFile(db);
    bool complete = false;
    for (;;) {
        uint8_t word[2];
        if (!FileReadExact(journal, word, sizeof word)) break;
        int kind = LoadI16(word);
        if (kind >= 1 && kind <= Page::MaxEntries) {
            if (!ReplayPage(db, kind, PageLimit(db, rowsInFile))) break;
        } else if (kind == Journal::HeaderKind) {
            if (!ReplayHeader(db)) break;
        } else if (kind == Journal::EndKind) {
            complete = true;
            break;
        } else {
            FailWith(DbErrJournal);
            break;
        }
    }
    // On both paths the replayed pages and headers reach the disk before the journal is
    // cut: a power loss in between finds the journal whole and replays it again.
    bool ok = true;
    bool viaDup = false;
    auto commitIndex = [&] { return db->keyCount < 1 || FileCommit(db->indexFile, viaDup); };
    if (complete) {
        // The data header's flag 0 is written only over a committed index.
        ok = commitIndex() && WriteHeader(db, 0, 0) && FileCommit(db->dataFile, viaDup);
    } else if (DbError == DbErrShortRead) {
        // The journal ends before its end marker (or inside a record): what was
        // replayed so far stays applied, and the journal counts as replayed.
        ResetStatus();
        ok = commitIndex() && FileCommit(db->dataFile, viaDup);
    } else {
        ok = false;
    }
    if (ok) ok = TruncateJournal(db);
    if (!ok) {
        // The journal stays and is replayed again at the next open; nothing half
        // replayed may reach the headers when the database is closed now.
        for (int i = 0; i <= db->keyCount; ++i) db->desc[i].headerDirty = false;
        FailWith(DbErrJournal);
    }
}

void ReplayJournal(DbHandle db) {
    if (!FileOpen(db->journalFile)) {
        if (DbError == DbErrNotFound) ResetStatus();
        return;
    }
    Replay(db);
    if (!DbOk) {
        CloseQuietly(db->journalFile);
        return;
    }
    if (!FileClose(db->journalFile)) {
        CloseQuietly(db->journalFile);
        return;
    }
    FileErase(db->journalFile);
}
