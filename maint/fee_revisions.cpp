// The fee revision's walk over SERVFEE's records, one block of records per file call.
#include "maint/fee_revisions.h"

#include "db/db.h"
#include "maint/fee_update.h"
#include "platform/heap.h"

#include <algorithm>
#include <cstddef>
#include <span>

int32_t ReviseRecordsInOrder(DbHandle db, RecordVisit visit, void* context) {
    const int32_t highest = DbHighestRecord(db);
    if (highest < 1) return 0;
    const size_t blockBytes = size_t(RevisionBlockRecords) * ServfeeRecordLength;
    auto* block = static_cast<uint8_t*>(HeapTake(blockBytes));
    if (!block) return RevisionNoBlock;

    int32_t written = 0;
    for (int32_t first = 1; first <= highest; first += RevisionBlockRecords) {
        const int32_t count = std::min(RevisionBlockRecords, highest - first + 1);
        const size_t recordBytes = ServfeeRecordLength;
        DbGetRecords(db, first, count,
                     std::as_writable_bytes(std::span(block, size_t(count) * recordBytes)));
        if (!DbOk) break;
        int32_t lowChanged = 0, highChanged = -1, changed = 0;
        for (int32_t k = 0; k < count; ++k) {
            uint8_t* record = block + size_t(k) * ServfeeRecordLength;
            if (!DbRecordInUse(record) || !visit(context, record)) continue;
            if (changed++ == 0) lowChanged = k;
            highChanged = k;
        }
        if (changed > 0) {
            const int32_t run = highChanged - lowChanged + 1;
            DbPutRecords(db, first + lowChanged, run,
                         std::as_bytes(std::span(block + size_t(lowChanged) * recordBytes,
                                                 size_t(run) * recordBytes)));
            if (!DbOk) break;
            written += changed;
        }
    }
    HeapGive(block, blockBytes);
    return written;
}
