// The length rule of a whole data file, shared by the rebuild's judgement of a set-aside
// file and by the restore of a back-up.
#include "db/db.h"
#include "db/disk_layout.h"

bool IsWholeDataFile(const uint8_t* header, size_t headerBytes, uint64_t size) {
    if (headerBytes < size_t(DataHeader::Size) || size < uint64_t(DataHeader::Size)) return false;
    const int32_t highest = LoadI32(header + DataHeader::Highest);
    const int32_t recordLength = LoadI32(header + DataHeader::RecordLength);
    if (highest == 0 && recordLength == 0) return true; // never closed cleanly
    if (highest < 0 || recordLength < MinRecordLength) return false;
    // Both factors are below 2^31: the product fits in 64 bits.
    return size >= (uint64_t(highest) + 1) * uint64_t(recordLength);
}
