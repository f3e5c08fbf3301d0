// The judgement of a set-aside file found when a rebuild starts, against the data file
// beside it, and the name it is kept under when it may hold the only copy of a record.
//
// Records are compared as the rebuild would make them: the live slots of the set-aside
// file (readLength bytes each) through the rebuild's record filter, against the live
// records of the data file (recordLength bytes each, in-use word 0), both in file order
// from slot 1 on. Header counts play no part, so a data file that names no record length
// (never closed cleanly) is read like any other.
#include "db/set_aside.h"

#include "db/db.h"
#include "db/db_names.h"
#include "db/disk_layout.h"
#include "db/dos_file_ops.h"
#include "db/status_report.h"
#include "platform/heap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

std::string RebuildKeptFile;

namespace {

constexpr int MostKeptFiles = 99;

// One file read slot by slot: its block, the one-slot buffer the block falls back to,
// and its length as the open found it.
struct SlotFile {
    DosFile file;
    RecordBlock block;
    uint8_t* one = nullptr;
    int32_t length = 0; // of a slot
    int64_t size = 0;
    bool present = false; // the file exists and is open
};

bool OpenSlotFile(SlotFile& f, const std::string& name, int32_t length) {
    f.length = length;
    f.one = static_cast<uint8_t*>(HeapTake(size_t(length)));
    if (!f.one) {
        FailWith(DbErrRebuildMemory);
        return false;
    }
    SetFileName(f.file, name);
    if (!FileOpen(f.file)) {
        if (DbError != DbErrNotFound) return false;
        ResetStatus();
        return true;
    }
    f.present = true;
    if (!FileSize(f.file, f.size)) return false;
    TakeRecordBlock(f.block, length, std::max(1, RebuildBlockBytes / length), f.one);
    return true;
}

void CloseSlotFile(SlotFile& f) {
    if (f.present) CloseQuietly(f.file);
    GiveRecordBlock(f.block);
    if (f.one) HeapGive(f.one, size_t(f.length));
    f.one = nullptr;
}

// A reader of the file's slots from slot 1 on; slot 0, the header, is skipped.
bool StartAtSlotOne(SlotFile& f, SlotReader& in) {
    in.have = in.next = 0;
    return FileSeek(f.file, f.size < f.length ? int32_t(f.size) : f.length);
}

// The next live record of the data file, or null at its end (in.failed: a read failed).
uint8_t* NextDataRecord(SlotReader& in) {
    while (uint8_t* slot = in.Next())
        if (DbRecordInUse(slot)) return slot;
    return nullptr;
}

// The next live slot of the set-aside file made into a record by the rebuild's filter.
uint8_t* NextSetAsideRecord(const RebuildRun& r, SlotReader& in, uint8_t* record) {
    while (uint8_t* slot = in.Next())
        if (r.filter(slot, r.readLength, record, r.recordLength)) return record;
    return nullptr;
}

struct Judgement {
    const RebuildRun& r;
    SlotFile data, setAside;
    uint8_t* record = nullptr; // a set-aside slot made into a record
    // The data file's live records, for the test of holding them all.
    uint8_t* held = nullptr;
    int32_t* order = nullptr; // indexes into held, sorted by the records' bytes
    size_t heldSlots = 0;

    ~Judgement() {
        CloseSlotFile(data);
        CloseSlotFile(setAside);
        if (record) HeapGive(record, size_t(r.recordLength));
        if (held) HeapGive(held, heldSlots * size_t(r.recordLength));
        if (order) HeapGive(order, heldSlots * sizeof(int32_t));
    }

    const uint8_t* Held(int32_t i) const { return held + size_t(i) * size_t(r.recordLength); }
    bool Less(const uint8_t* a, const uint8_t* b) const {
        return std::memcmp(a, b, size_t(r.recordLength)) < 0;
    }

    // Whether the data file has never been closed cleanly: its header is still the one
    // DbCreate wrote (H = 0, R = 0), or it is too short to hold one. Beside a set-aside
    // file that is the new data file of a rebuild that stopped (R3, R4), made of the set-
    // aside file's records alone; a power cut may have lost any of its pages not yet
    // synced, so its records are not held against the set-aside file's.
    bool DataNeverClosed(bool& neverClosed) {
        neverClosed = true;
        if (data.size < DataHeader::Size) return true;
        uint8_t header[DataHeader::Size] = {};
        if (!FileReadAt(data.file, 0, DataHeader::Size, header)) return false;
        neverClosed = LoadI32(header + DataHeader::Highest) == 0 &&
                      LoadI32(header + DataHeader::RecordLength) == 0;
        return true;
    }

    // Whether the data file's live records are the first as many live records of the
    // set-aside file; reads both from slot 1 on, until the first difference.
    bool DataIsCutShort(bool& cutShort) {
        SlotReader fromData{data.file, data.block, r.recordLength};
        SlotReader fromSetAside{setAside.file, setAside.block, r.readLength};
        if (!StartAtSlotOne(data, fromData) || !StartAtSlotOne(setAside, fromSetAside))
            return false;
        cutShort = true;
        while (const uint8_t* mine = NextDataRecord(fromData)) {
            const uint8_t* theirs = NextSetAsideRecord(r, fromSetAside, record);
            if (!theirs || std::memcmp(mine, theirs, size_t(r.recordLength)) != 0) {
                cutShort = false;
                break;
            }
        }
        return !fromData.failed && !fromSetAside.failed;
    }

    // Whether every live record of the set-aside file is among the data file's. The data
    // file's live records are held in memory, sorted; without the memory for them the
    // answer is no, which keeps the set-aside file.
    bool DataHoldsAll(bool& holdsAll) {
        holdsAll = false;
        heldSlots = size_t(std::max<int64_t>(0, data.size / r.recordLength - 1));
        if (heldSlots == 0) heldSlots = 1;
        held = static_cast<uint8_t*>(HeapTake(heldSlots * size_t(r.recordLength)));
        order = static_cast<int32_t*>(HeapTake(heldSlots * sizeof(int32_t)));
        if (!held || !order) return true;
        SlotReader fromData{data.file, data.block, r.recordLength};
        if (!StartAtSlotOne(data, fromData)) return false;
        int32_t count = 0;
        while (const uint8_t* mine = NextDataRecord(fromData)) {
            std::memcpy(held + size_t(count) * size_t(r.recordLength), mine,
                        size_t(r.recordLength));
            order[count] = count;
            ++count;
        }
        if (fromData.failed) return false;
        std::sort(order, order + count,
                  [this](int32_t a, int32_t b) { return Less(Held(a), Held(b)); });

        SlotReader fromSetAside{setAside.file, setAside.block, r.readLength};
        if (!StartAtSlotOne(setAside, fromSetAside)) return false;
        while (const uint8_t* theirs = NextSetAsideRecord(r, fromSetAside, record)) {
            const int32_t* at = std::lower_bound(
                order, order + count, theirs,
                [this](int32_t i, const uint8_t* key) { return Less(Held(i), key); });
            if (at == order + count || std::memcmp(Held(*at), theirs, size_t(r.recordLength)) != 0)
                return true;
        }
        if (fromSetAside.failed) return false;
        holdsAll = true;
        return true;
    }

    bool Judge(SetAsideVerdict& verdict) {
        record = static_cast<uint8_t*>(HeapTake(size_t(r.recordLength)));
        if (!record) {
            FailWith(DbErrRebuildMemory);
            return false;
        }
        if (!OpenSlotFile(setAside, r.setAsideName, r.readLength) ||
            !OpenSlotFile(data, MakeFileName(r.dataName, "DAT"), r.recordLength))
            return false;
        if (!setAside.present) {
            FailWith(DbErrNotFound);
            return false;
        }
        // A set-aside file that ends within its header slot holds no record, and its
        // header, if any, cannot be trusted: nothing is made of it, and it is kept.
        verdict = SetAsideVerdict::Keep;
        if (setAside.size < r.readLength) return true;
        uint8_t header[DataHeader::Size] = {};
        if (!FileReadAt(setAside.file, 0, DataHeader::Size, header)) return false;
        const bool whole = IsWholeDataFile(header, sizeof header, uint64_t(setAside.size));

        // A missing data file holds no record; one never closed is a rebuild's own.
        bool cutShort = true;
        if (data.present) {
            if (!DataNeverClosed(cutShort)) return false;
            if (!cutShort && !DataIsCutShort(cutShort)) return false;
        }
        if (cutShort) {
            verdict = SetAsideVerdict::Source;
            return true;
        }
        bool holdsAll = false;
        if (whole && !DataHoldsAll(holdsAll)) return false;
        if (holdsAll) verdict = SetAsideVerdict::Erase;
        return true;
    }
};

} // namespace

bool JudgeSetAside(const RebuildRun& r, SetAsideVerdict& verdict) {
    Judgement j{r, {}, {}};
    if (!j.Judge(verdict)) return false;
    ResetStatus();
    return true;
}

std::string DbKeptSetAsideName(std::string_view setAsideFile) {
    ResetStatus();
    for (int n = 1; n <= MostKeptFiles; ++n) {
        char extension[4];
        std::snprintf(extension, sizeof extension, "S%02d", n);
        std::string name = MakeFileName(setAsideFile, extension);
        DosFile f;
        SetFileName(f, name);
        if (!FileExists(f)) return DbOk ? name : std::string();
    }
    return {};
}

bool KeepSetAside(const RebuildRun& r) {
    const std::string kept = DbKeptSetAsideName(r.setAsideName);
    if (!DbOk) return false;
    if (kept.empty()) {
        FailWith(DbErrSetAside);
        return false;
    }
    DosFile setAside;
    SetFileName(setAside, r.setAsideName);
    if (!FileRename(setAside, kept)) return false;
    RebuildKeptFile = kept;
    return FileSyncDirectory(kept);
}
