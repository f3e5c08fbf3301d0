// Writing the gathered fee revisions of SERVFEE, one block of records per file call.
#include "maint/fee_revisions.h"

#include "db/db.h"
#include "maint/fee_update.h"
#include "platform/heap.h"
#include "platform/runtime.h"
#include "platform/runtime_errors.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

int32_t WriteFeeRevisions(DbHandle db, std::vector<FeeRevision>& revisions) {
    DbOk = true;
    DbError = 0;
    if (revisions.empty()) return 0;
    // A walk of a database whose records were added in code order gives the revisions in
    // record order already; the merge sort would only copy them about, as stable_sort of
    // an ordered sequence leaves it as it is.
    const auto byRecord = [](const FeeRevision& a, const FeeRevision& b) {
        return a.RecNo < b.RecNo;
    };
    if (!std::is_sorted(revisions.begin(), revisions.end(), byRecord))
        std::stable_sort(revisions.begin(), revisions.end(), byRecord);
    const size_t blockBytes = size_t(RevisionBlockRecords) * ServfeeRecordLength;
    auto* block = static_cast<uint8_t*>(HeapTake(blockBytes));
    if (!block) RuntimeError(HeapOverflowError);

    const int32_t highest = DbHighestRecord(db);
    int32_t written = 0;
    size_t i = 0;
    while (i < revisions.size()) {
        // The block starts at the next record to revise and ends at the file's last
        // record or after a block's worth of records.
        const int32_t first = revisions[i].RecNo;
        const int32_t count = std::min(RevisionBlockRecords, highest - first + 1);
        DbGetRecords(db, first, count, block);
        if (!DbOk) break;
        size_t j = i;
        int32_t last = first;
        for (; j < revisions.size() && revisions[j].RecNo < first + count; ++j) {
            last = revisions[j].RecNo;
            // Only the fee field changes: its unused bytes keep what the record held.
            uint8_t* field =
                block + size_t(last - first) * ServfeeRecordLength + offsetof(ServfeeRecord, Fee);
            PString<8> fee;
            std::memcpy(&fee, field, sizeof fee);
            fee.Set(revisions[j].Fee.View());
            std::memcpy(field, &fee, sizeof fee);
        }
        DbPutRecords(db, first, last - first + 1, block);
        if (!DbOk) break;
        written += int32_t(j - i);
        i = j;
    }
    HeapGive(block, blockBytes);
    return written;
}
