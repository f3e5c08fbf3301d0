// The read-only check of a database's files (DbCheckFiles). Nothing goes through the
// engine's open: the files are opened for reading only, the data file is read once from
// start to end, and the index pages are read one by one as the walk of each tree meets
// them. What the check keeps is a few bytes per record and a bit per page, so memory
// follows the sizes of the files; every count and number read is range-checked first.
#include "db/db.h"
#include "db/disk_layout.h"
#include "db/dos_file_ops.h" // MaxTransfer
#include "db/tree_check.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t MostProblems = 5;

// A file opened for reading only, with its length as the open found it. Only a regular
// file is opened (DosOpenRegular), and it is read no further than that length, so that a
// FIFO, a device or a loop of links neither holds the check up nor feeds it without end.
struct ReadOnlyFile {
    DosHandle h = NoHandle;
    uint32_t size = 0;
    FileRefusal why = FileRefusal::None;
};

int OpenReadOnly(const std::string& path, ReadOnlyFile& f) {
    if (int err = DosOpenRegular(path, AccessRead, f.h, f.why)) return err;
    if (int err = DosFileSize(f.h, f.size)) {
        DosClose(f.h);
        f.h = NoHandle;
        return err;
    }
    return DosOk;
}

void CloseReadOnly(ReadOnlyFile& f) {
    if (f.h != NoHandle) DosClose(f.h);
    f.h = NoHandle;
}

// count bytes at pos, all of them within the file.
bool ReadAt(const ReadOnlyFile& f, int64_t pos, uint32_t count, void* buffer) {
    // DOS reaches 2 GB: a file beyond it is read no further.
    if (pos < 0 || pos > INT32_MAX || pos + int64_t(count) > int64_t(f.size)) return false;
    uint32_t at = 0, got = 0;
    if (DosSeek(f.h, int32_t(pos), SeekStart, at) != DosOk) return false;
    return DosRead(f.h, buffer, count, got) == DosOk && got == count;
}

std::string Num(int64_t n) {
    return std::to_string(n);
}

// A size worked out from a header's numbers, as the message gives it: no file of DOS holds
// more than 4294967295 bytes.
std::string SizeText(int64_t n) {
    return n > int64_t(UINT32_MAX) ? "more than " + Num(UINT32_MAX) : Num(n);
}

// What an open that was refused says of the file: what it is, or the DOS error.
std::string RefusedText(int err, FileRefusal why) {
    const std::string wrong = FileRefusalText(why);
    return !wrong.empty() ? wrong : "DOS error " + Num(err);
}

// The key in the entries' form, hashed: what a record's key must match.
uint64_t HashKey(const uint8_t* text, size_t length) {
    uint64_t h = 1469598103934665603ull ^ length;
    for (size_t i = 0; i < length; ++i) h = (h ^ text[i]) * 1099511628211ull;
    return h;
}

// The key function's key of a record, cut to 30 characters as the engine cuts keys.
std::string RecordKey(KeyFunc keyFunc, uint8_t* record, int key) {
    std::string k = keyFunc(record, int16_t(key));
    if (k.size() > size_t(Page::MaxKeyLength)) k.resize(size_t(Page::MaxKeyLength));
    return k;
}

// What the data file told: its header and, once its length matched it, the records.
struct DataFacts {
    int32_t freeHead = -1, freeCount = 0, highest = 0, recordLength = 0;
    int keyCount = 0;
    bool keysKnown = false;         // the key count is one the engine opens (0..100)
    bool recordsKnown = false;      // live holds the live records of 1..H
    std::vector<int32_t> firstWord; // the first 4 bytes of each slot, by record number
    std::vector<bool> live;
    std::vector<std::vector<uint64_t>> keyHash; // [key - 1][record], with a key function
};

struct FileCheck {
    ReadOnlyFile data, index;
    KeyFunc keyFunc = nullptr;
    int32_t keyRecordLength = 0; // the records keyFunc reads
    int16_t keyCountWanted = 0;  // the keys keyFunc gives, 0: any
    DataFacts d;
    DbFileReport report;
    std::vector<uint8_t> record; // one record, for a key named in a message

    void Problem(const std::string& what) {
        if (report.problems.size() < MostProblems)
            report.problems.push_back(what);
        else
            ++report.moreProblems;
    }
};

bool ReadLink(void* context, int32_t n, int32_t& link) {
    const DataFacts& d = *static_cast<DataFacts*>(context);
    link = d.firstWord[size_t(n)];
    return true;
}

// One pass over slots 1..H in whole records: the first word of each and, with a key
// function, the hash of each key of every record whose first word is 0. What it keeps is
// 4 bytes per slot and 8 per key and slot, for slots the file holds whole: the length
// rule has been held, so H is below the file's size / R.
bool ReadRecords(FileCheck& c) {
    DataFacts& d = c.d;
    const int64_t length = d.recordLength;
    d.firstWord.assign(size_t(d.highest) + 1, 0);
    if (c.keyFunc)
        d.keyHash.assign(size_t(d.keyCount), std::vector<uint64_t>(size_t(d.highest) + 1));
    // Records that fit are read many at a time; a longer one alone, whole only when its
    // keys are needed.
    const int64_t perRead = std::max<int64_t>(1, MaxTransfer / length);
    const int64_t want = c.keyFunc || perRead > 1 ? length : 4;
    std::vector<uint8_t> chunk(size_t(perRead * want));
    for (int64_t first = 1; first <= d.highest; first += perRead) {
        const int64_t n = std::min<int64_t>(perRead, d.highest - first + 1);
        const bool whole = want == length;
        if (!ReadAt(c.data, first * length, uint32_t(whole ? n * length : 4), chunk.data())) {
            c.Problem("data file: record " + Num(first) + " cannot be read");
            return false;
        }
        for (int64_t i = 0; i < n; ++i) {
            uint8_t* r = chunk.data() + i * want;
            const int32_t word = LoadI32(r);
            d.firstWord[size_t(first + i)] = word;
            if (word != 0 || !c.keyFunc) continue;
            for (int k = 1; k <= d.keyCount; ++k) {
                const std::string key = RecordKey(c.keyFunc, r, k);
                d.keyHash[size_t(k - 1)][size_t(first + i)] =
                    HashKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
            }
        }
    }
    return true;
}

// The data header and the length rule. False when the records cannot be looked at.
bool CheckDataHeader(FileCheck& c) {
    DataFacts& d = c.d;
    if (c.data.size < uint32_t(DataHeader::Size)) {
        c.Problem("data file: " + Num(c.data.size) + " bytes, shorter than its header of 21");
        return false;
    }
    uint8_t h[DataHeader::Size];
    if (!ReadAt(c.data, 0, DataHeader::Size, h)) {
        c.Problem("data file: its header cannot be read");
        return false;
    }
    d.freeHead = LoadI32(h + DataHeader::FreeHead);
    d.freeCount = LoadI32(h + DataHeader::FreeCount);
    d.highest = LoadI32(h + DataHeader::Highest);
    d.recordLength = LoadI32(h + DataHeader::RecordLength);
    d.keyCount = h[DataHeader::KeyCount];
    d.keysKnown = d.keyCount <= MaxKeys;
    if (h[DataHeader::InUpdate] != 0) c.Problem("not closed properly, will be rebuilt");
    if (!d.keysKnown) c.Problem("data header: " + Num(d.keyCount) + " keys, more than 100");
    // A create that stopped before its first close: nothing but the rebuild to tell.
    if (h[DataHeader::InUpdate] != 0 && d.highest == 0 && d.recordLength == 0) return false;
    if (d.recordLength < MinRecordLength) {
        c.Problem("data header: record length " + Num(d.recordLength) + ", below 21");
        return false;
    }
    if (d.highest < 0) {
        c.Problem("data header: highest record " + Num(d.highest));
        return false;
    }
    const int64_t expected = (int64_t(d.highest) + 1) * d.recordLength;
    if (!IsWholeDataFile(h, sizeof h, c.data.size)) {
        c.Problem("data file: " + Num(c.data.size) + " bytes, where the header and " +
                  Num(d.highest) + " records of " + Num(d.recordLength) + " bytes take " +
                  SizeText(expected));
        return false;
    }
    if (int64_t(c.data.size) > expected)
        c.report.notes.push_back(Num(int64_t(c.data.size) - expected) + " bytes after record " +
                                 Num(d.highest) + ", the last the header counts: not read");
    if (c.keyFunc && d.recordLength != c.keyRecordLength) {
        c.Problem("data header: record length " + Num(d.recordLength) + ", where " +
                  Num(c.keyRecordLength) + " is expected");
        c.keyFunc = nullptr;
    }
    if (c.keyFunc && c.keyCountWanted > 0 && d.keyCount != c.keyCountWanted) {
        c.Problem("data header: " + Num(d.keyCount) + " keys, where " + Num(c.keyCountWanted) +
                  " are expected");
        c.keyFunc = nullptr;
    }
    if (!d.keysKnown) c.keyFunc = nullptr;
    return true;
}

// The records and the free chain, once the header has been held. The keys of the records
// are taken only when the index can be walked against them (indexWalkable).
void CheckRecords(FileCheck& c, bool indexWalkable) {
    DataFacts& d = c.d;
    if (!indexWalkable) c.keyFunc = nullptr;
    if (!ReadRecords(c)) return;
    std::vector<bool> free(size_t(d.highest) + 1, false);
    const std::string chain =
        WalkFreeChain(d.freeHead, d.freeCount, d.highest, free, "record", &d, ReadLink);
    if (!chain.empty()) {
        c.Problem("data file: " + chain);
        return;
    }
    d.live.assign(size_t(d.highest) + 1, false);
    for (int32_t r = 1; r <= d.highest; ++r) {
        d.live[size_t(r)] = d.firstWord[size_t(r)] == 0 && !free[size_t(r)];
        if (d.live[size_t(r)]) ++c.report.records;
    }
    d.recordsKnown = true;
}

// One key of the index file, as its header in row 0 gives it.
struct KeyFacts {
    int number = 0;
    int keyLength = 0;
    int32_t base = 0;
    int32_t freeHead = -1, freeCount = 0, highest = 0, root = 0, entries = 0;
    bool duplicates = false;
};

// The walk of one key: pages read straight from the index file, entries held against
// the records.
struct KeyWalk {
    FileCheck* c;
    const KeyFacts* k;
    int32_t rowSize;
    std::vector<bool> seen; // records met in this index
    std::string where;      // "key N: "
};

bool ReadFilePage(void* context, int32_t page, uint8_t* image, std::string& problem) {
    KeyWalk& w = *static_cast<KeyWalk*>(context);
    const int32_t size = PageSizeFor(w.k->keyLength);
    if (!ReadAt(w.c->index, int64_t(page) * w.rowSize + w.k->base, uint32_t(size), image)) {
        problem = "cannot be read";
        return false;
    }
    const int count = PageCount(image);
    if (count < 0 || count > Page::MaxEntries) {
        problem = Num(count) + " entries, where a page holds at most 62";
        return false;
    }
    return true;
}

bool ReadPageLink(void* context, int32_t n, int32_t& link) {
    KeyWalk& w = *static_cast<KeyWalk*>(context);
    uint8_t bytes[4];
    if (!ReadAt(w.c->index, int64_t(n) * w.rowSize + w.k->base, 4, bytes)) return false;
    link = LoadI32(bytes);
    return true;
}

// An entry against the records: a live record of 1..H, met once in this index, with the
// record's key when there is a key function. Every entry is looked at, so that a few
// wrong ones are all named; none of them stops the walk.
bool CheckEntry(void* context, const uint8_t* entry, std::string&) {
    KeyWalk& w = *static_cast<KeyWalk*>(context);
    FileCheck& c = *w.c;
    const DataFacts& d = c.d;
    const int32_t rec = EntryRecord(entry);
    const uint8_t* key = EntryKey(entry);
    const std::string shown = w.where + "entry " + QuoteText(key + 1, key[0]);
    if (rec < 1 || rec > d.highest) {
        c.Problem(shown + " points to record " + Num(rec) + ", outside 1.." + Num(d.highest));
        return true;
    }
    if (!d.live[size_t(rec)]) {
        c.Problem(shown + " points to record " + Num(rec) + ", which is deleted");
        return true;
    }
    if (w.seen[size_t(rec)]) {
        c.Problem(w.where + "record " + Num(rec) + " is in the index twice, again as " +
                  QuoteText(key + 1, key[0]));
        return true;
    }
    w.seen[size_t(rec)] = true;
    if (!c.keyFunc || d.keyHash[size_t(w.k->number - 1)][size_t(rec)] == HashKey(key + 1, key[0]))
        return true;
    c.record.resize(size_t(d.recordLength));
    std::string want = "?";
    if (ReadAt(c.data, int64_t(rec) * d.recordLength, uint32_t(d.recordLength), c.record.data()))
        want = QuoteText(RecordKey(c.keyFunc, c.record.data(), w.k->number));
    c.Problem(shown + " points to record " + Num(rec) + ", whose key is " + want);
    return true;
}

void CheckKey(FileCheck& c, const KeyFacts& k, int32_t rowSize) {
    const std::string where = "key " + Num(k.number) + ": ";
    if (k.root < 0 || k.root > k.highest || k.freeCount < 0 || k.entries < 0) {
        c.Problem(where + "header: root " + Num(k.root) + ", free " + Num(k.freeCount) +
                  ", entries " + Num(k.entries) + " of pages 1.." + Num(k.highest));
        return;
    }
    KeyWalk w{&c, &k, rowSize, {}, where};
    TreeWalk t;
    t.keyLength = k.keyLength;
    t.duplicates = k.duplicates;
    t.highest = k.highest;
    t.context = &w;
    t.readPage = ReadFilePage;
    if (c.d.recordsKnown) {
        t.onEntry = CheckEntry;
        w.seen.assign(size_t(c.d.highest) + 1, false);
    }
    t.used.assign(size_t(k.highest) + 1, false);
    if (k.root != 0 && !WalkTree(t, k.root)) {
        c.Problem(where + t.problem);
        return;
    }
    if (t.entries != k.entries)
        c.Problem(where + "the tree holds " + Num(t.entries) + " entries, the header counts " +
                  Num(k.entries));
    const std::string chain =
        WalkFreeChain(k.freeHead, k.freeCount, k.highest, t.used, "page", &w, ReadPageLink);
    if (!chain.empty())
        c.Problem(where + chain);
    else if (t.pages + k.freeCount != k.highest)
        c.Problem(where +
                  "pages neither in the tree nor free: " + Num(k.highest - t.pages - k.freeCount));
    if (!c.d.recordsKnown) return;
    int32_t firstMissing = 0, missing = 0;
    for (int32_t r = 1; r <= c.d.highest; ++r)
        if (c.d.live[size_t(r)] && !w.seen[size_t(r)] && missing++ == 0) firstMissing = r;
    if (missing > 0)
        c.Problem(where + "record " + Num(firstMissing) + " is not in the index" +
                  (missing > 1 ? ", nor are " + Num(missing - 1) + " more records" : ""));
}

// Row 0: the header of every key, each at the sum of the page sizes before it. A page
// size of no key length ends the check, as every later key's place depends on it. With
// report false nothing is said: a look whether the index can be walked at all.
bool ReadKeyHeaders(FileCheck& c, std::vector<KeyFacts>& keys, int32_t& rowSize,
                    bool report = true) {
    int64_t base = 0;
    auto problem = [&](const std::string& what) {
        if (report) c.Problem(what);
        return false;
    };
    for (int i = 1; i <= c.d.keyCount; ++i) {
        uint8_t h[IndexHeader::Size];
        if (!ReadAt(c.index, base, IndexHeader::Size, h))
            return problem("index file: " + Num(c.index.size) +
                           " bytes, too short for the header of key " + Num(i));
        KeyFacts k;
        k.number = i;
        k.base = int32_t(base);
        const int32_t pageSize = LoadI32(h + IndexHeader::PageSize);
        for (int length = 1; length <= Page::MaxKeyLength; ++length)
            if (PageSizeFor(length) == pageSize) k.keyLength = length;
        if (k.keyLength == 0)
            return problem("key " + Num(i) + ": page size " + Num(pageSize) +
                           ", that of no key length");
        k.freeHead = LoadI32(h + IndexHeader::FreeHead);
        k.freeCount = LoadI32(h + IndexHeader::FreeCount);
        k.highest = LoadI32(h + IndexHeader::Highest);
        k.root = LoadI32(h + IndexHeader::Root);
        k.duplicates = h[IndexHeader::Duplicates] != 0;
        k.entries = LoadI32(h + IndexHeader::Entries);
        if (k.highest < 0) return problem("key " + Num(i) + ": highest page " + Num(k.highest));
        keys.push_back(k);
        base += pageSize;
    }
    rowSize = int32_t(base);
    int32_t highestRow = 0;
    for (const KeyFacts& k : keys) highestRow = std::max(highestRow, k.highest);
    const int64_t expected = (int64_t(highestRow) + 1) * rowSize;
    if (int64_t(c.index.size) != expected)
        return problem("index file: " + Num(c.index.size) + " bytes, where " +
                       Num(int64_t(highestRow) + 1) + " rows of " + Num(rowSize) + " take " +
                       SizeText(expected));
    return true;
}

// Whether the index's headers and length let its trees be walked: the keys of the records
// are worth taking only then.
bool IndexWalkable(FileCheck& c) {
    std::vector<KeyFacts> keys;
    int32_t rowSize = 0;
    return c.index.h != NoHandle && ReadKeyHeaders(c, keys, rowSize, false);
}

void CheckIndexFile(FileCheck& c) {
    std::vector<KeyFacts> keys;
    int32_t rowSize = 0;
    if (!ReadKeyHeaders(c, keys, rowSize)) return;
    for (const KeyFacts& k : keys) CheckKey(c, k, rowSize);
}

} // namespace

DbFileReport DbCheckFiles(std::string_view directory, std::string_view name, KeyFunc keyFunc,
                          int32_t keyRecordLength, int16_t keyCount) {
    const std::string base = std::string(directory) + "/" + std::string(name);
    FileCheck c;
    c.keyFunc = keyFunc;
    c.keyRecordLength = keyRecordLength;
    c.keyCountWanted = keyCount;
    if (int err = OpenReadOnly(base + ".DAT", c.data)) {
        if (FileRefusalText(c.data.why)[0] != '\0')
            c.report.unreadable = FileRefusalText(c.data.why);
        else
            c.Problem("data file cannot be opened (DOS error " + Num(err) + ")");
        return c.report;
    }
    const bool headerHeld = CheckDataHeader(c);
    if (c.d.keysKnown) c.report.keys = int16_t(c.d.keyCount);
    const bool indexWanted = c.d.keysKnown && c.d.keyCount > 0;
    int indexError = DosOk;
    if (indexWanted) indexError = OpenReadOnly(base + ".IX", c.index);
    if (headerHeld) CheckRecords(c, indexError == DosOk && IndexWalkable(c));
    if (indexWanted) {
        if (indexError == DosOk)
            CheckIndexFile(c);
        else if (c.index.why == FileRefusal::Missing)
            c.Problem("index file missing, will be rebuilt");
        else if (c.index.why != FileRefusal::Other)
            c.Problem("index file cannot be read: " + RefusedText(indexError, c.index.why));
        else
            c.Problem("index file cannot be opened (DOS error " + Num(indexError) + ")");
    }
    CloseReadOnly(c.index);
    CloseReadOnly(c.data);
    uint8_t attr = 0;
    if (DosGetAttributes(base + ".DIA", attr) == DosOk)
        c.report.notes.push_back("a journal (" + std::string(name) +
                                 ".DIA) waits: an interrupted change will be replayed at the "
                                 "next open");
    return c.report;
}
