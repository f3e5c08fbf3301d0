// The page cache: a ring of buffers in least-recently-used order with a hash index.
#include "db/page_cache.h"

#include "db/db_status.h"
#include "platform/heap.h"

#include <cassert>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int MaxPageBuffers = 32767;

struct CacheState {
    PageBuffer* head = nullptr; // least recently used; head->prev is the most recent
    int count = 0;
    // Hash index over the buffers that have an owner, chained through hashNext. Its size
    // is a power of two of at least twice the buffer count, fixed when the buffers are
    // taken, so chains stay short and nothing is allocated later.
    std::vector<PageBuffer*> buckets;
};
CacheState cache;

// The file form of a page being written.
uint8_t packed[Page::ImageSize];

size_t BucketOf(DbHandle db, int key, int32_t page) {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(db));
    h ^= (uint64_t(uint32_t(page)) << 8 | uint64_t(uint8_t(key))) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return size_t(h) & (cache.buckets.size() - 1);
}

// File offset of page p of key i. In range: page numbers are at most the highest row,
// whose end DbOpen and AllocateNumber keep within 32 bits.
int32_t PageOffset(const DatabaseBlock* db, int key, int32_t page) {
    return int32_t(int64_t(page) * db->rowSize + db->desc[key].base);
}

// Whether a page read from the file (still in file form) can be worked with: a count
// of 0..62, children within the pages allocated, keys no longer than the key length.
bool FilePageUsable(const uint8_t* image, const KeyDescriptor& d) {
    int count = LoadI16(image + Page::Count);
    if (count < 0 || count > Page::MaxEntries) return false;
    auto childOk = [&](int32_t c) { return c >= 0 && c <= d.highest; };
    if (!childOk(LoadI32(image + Page::Left))) return false;
    int size = FileEntrySize(d.keyLength);
    for (int k = 1; k <= count; ++k) {
        const uint8_t* e = image + Page::Entries + (k - 1) * size;
        if (!childOk(LoadI32(e + Page::EntryChild))) return false;
        if (e[Page::EntryKey] > d.keyLength) return false;
    }
    return true;
}

void FreeAllBuffers() {
    PageBuffer* b = cache.head;
    for (int i = 0; i < cache.count; ++i) {
        PageBuffer* next = b->next;
        HeapGive(b, sizeof(PageBuffer));
        b = next;
    }
    cache.head = nullptr;
    cache.count = 0;
    cache.buckets.clear();
}

bool NoBuffers() {
    if (cache.count > 0) return false;
    FailWith(DbErrFewBuffers);
    return true;
}

} // namespace

int16_t DbInitBuffers(int32_t memFloor) {
    ResetStatus();
    if (cache.count > 0) DbDoneBuffers();
    PageBuffer* first = nullptr;
    PageBuffer* last = nullptr;
    int n = 0;
    while (n < MaxPageBuffers &&
           int64_t(HeapFree()) >= int64_t(memFloor) + int64_t(sizeof(PageBuffer)) &&
           HeapLargest() >= sizeof(PageBuffer)) {
        void* mem = HeapTake(sizeof(PageBuffer));
        if (!mem) break;
        auto* b = new (mem) PageBuffer{};
        if (last) {
            last->next = b;
            b->prev = last;
        } else {
            first = b;
        }
        last = b;
        ++n;
    }
    if (n == 0) {
        FailWith(DbErrFewBuffers);
        return DbErrFewBuffers;
    }
    last->next = first;
    first->prev = last;
    cache.head = first;
    cache.count = n;
    if (n < MinPageBuffers) {
        FreeAllBuffers();
        FailWith(DbErrFewBuffers);
        return DbErrFewBuffers;
    }
    size_t buckets = 16;
    while (buckets < size_t(n) * 2) buckets *= 2;
    cache.buckets.assign(buckets, nullptr);
    return int16_t(n);
}

void DbDoneBuffers() {
    ResetStatus();
    PageBuffer* b = cache.head;
    for (int i = 0; i < cache.count; ++i, b = b->next)
        if (b->owner && b->dirty) WriteBack(b);
    FreeAllBuffers();
}

int PageBufferCount() {
    return cache.count;
}
PageBuffer* LeastRecentBuffer() {
    return cache.head;
}

void ResetPageCache() {
    FreeAllBuffers();
}

void MakeRecent(PageBuffer* b) {
    if (cache.head->prev == b) return;
    if (b == cache.head) {
        cache.head = b->next;
        return;
    }
    b->prev->next = b->next;
    b->next->prev = b->prev;
    PageBuffer* newest = cache.head->prev;
    newest->next = b;
    b->prev = newest;
    b->next = cache.head;
    cache.head->prev = b;
}

PageBuffer* FindPage(DbHandle db, int key, int32_t page) {
    if (cache.count == 0) return nullptr;
    for (PageBuffer* b = cache.buckets[BucketOf(db, key, page)]; b; b = b->hashNext)
        if (b->owner == db && b->keyNumber == key && b->pageNumber == page) return b;
    return nullptr;
}

void AttachBuffer(PageBuffer* b, DbHandle db, int key, int32_t page) {
    assert(!b->owner && !FindPage(db, key, page));
    b->owner = db;
    b->keyNumber = uint8_t(key);
    b->pageNumber = page;
    b->dirty = false;
    PageBuffer*& bucket = cache.buckets[BucketOf(db, key, page)];
    b->hashNext = bucket;
    bucket = b;
}

void DetachBuffer(PageBuffer* b) {
    if (!b->owner) return;
    PageBuffer** link = &cache.buckets[BucketOf(b->owner, b->keyNumber, b->pageNumber)];
    while (*link != b) link = &(*link)->hashNext;
    *link = b->hashNext;
    b->hashNext = nullptr;
    b->owner = nullptr;
    b->dirty = false;
}

void UnpackPage(uint8_t* image, int keyLength) {
    int size = FileEntrySize(keyLength);
    if (size == Page::MemEntrySize) return;
    int count = LoadI16(image + Page::Count);
    for (int k = count; k >= 2; --k)
        std::memmove(image + Page::Entries + (k - 1) * Page::MemEntrySize,
                     image + Page::Entries + (k - 1) * size, size_t(size));
}

int PackPage(const uint8_t* image, int keyLength, uint8_t* out) {
    int size = FileEntrySize(keyLength);
    int count = LoadI16(image + Page::Count);
    assert(count >= 0 && count <= Page::MaxEntries);
    std::memcpy(out, image, Page::Entries);
    for (int k = 1; k <= count; ++k)
        std::memcpy(out + Page::Entries + (k - 1) * size,
                    image + Page::Entries + (k - 1) * Page::MemEntrySize, size_t(size));
    return Page::Entries + count * size;
}

bool WriteBack(PageBuffer* b) {
    b->dirty = false;
    DbHandle db = b->owner;
    int used = PackPage(b->page, db->desc[b->keyNumber].keyLength, packed);
    if (!FileWriteAt(db->indexFile, PageOffset(db, b->keyNumber, b->pageNumber), used, packed)) {
        db->damaged = true;
        return false;
    }
    return true;
}

PageBuffer* FetchPage(DbHandle db, int key, int32_t page) {
    if (NoBuffers()) return nullptr;
    const KeyDescriptor& d = db->desc[key];
    if (page < 1 || page > d.highest) {
        FailDamaged(db);
        return nullptr;
    }
    if (PageBuffer* hit = FindPage(db, key, page)) {
        MakeRecent(hit);
        return hit;
    }
    PageBuffer* b = cache.head;
    if (b->dirty && !WriteBack(b)) return nullptr;
    // The buffer is overwritten from here on: it must no longer pass for its old page,
    // even if the read fails half way.
    DetachBuffer(b);
    if (!FileReadAt(db->indexFile, PageOffset(db, key, page), d.unitSize, b->page)) {
        // A page number within the allocated ones that lies beyond the end of the
        // file: the file was cut short.
        if (DbError == DbErrShortRead) FailDamaged(db);
        return nullptr;
    }
    if (!FilePageUsable(b->page, d)) {
        FailDamaged(db);
        return nullptr;
    }
    UnpackPage(b->page, d.keyLength);
    AttachBuffer(b, db, key, page);
    MakeRecent(b);
    return b;
}

PageBuffer* NewPage(DbHandle db, int key, int32_t& page) {
    if (NoBuffers()) return nullptr;
    PageBuffer* b = cache.head;
    if (b->dirty && !WriteBack(b)) return nullptr;
    if (!AllocateNumber(db, key, page)) return nullptr;
    // Pages reach the free chain only through ReleasePage, which frees their buffer; a
    // buffer still naming the number would be stale.
    if (PageBuffer* stale = FindPage(db, key, page)) DetachBuffer(stale);
    DetachBuffer(b);
    AttachBuffer(b, db, key, page);
    MakeRecent(b);
    return b;
}

bool ReleasePage(DbHandle db, int key, PageBuffer* b) {
    if (!ReleaseNumber(db, b->pageNumber, key)) return false;
    DetachBuffer(b);
    GatherFree();
    return true;
}

bool FlushPages(DbHandle db, bool detach) {
    ResetStatus();
    PageBuffer* b = cache.head;
    for (int i = 0; i < cache.count; ++i) {
        PageBuffer* next = b->next;
        if (b->owner == db) {
            if (b->dirty && !WriteBack(b)) return false;
            if (detach) DetachBuffer(b);
        }
        b = next;
    }
    if (detach) GatherFree();
    return true;
}

void DropPages(DbHandle db) {
    PageBuffer* b = cache.head;
    for (int i = 0; i < cache.count; ++i, b = b->next)
        if (b->owner == db) DetachBuffer(b);
}

void GatherFree() {
    PageBuffer* b = cache.head;
    int n = cache.count;
    for (int i = 0; i < n; ++i) {
        PageBuffer* next = b->next;
        if (b->owner) MakeRecent(b);
        b = next;
    }
}
