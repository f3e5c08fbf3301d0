// The page cache: a ring of buffers in least-recently-used order with a hash index.
#include "db/page_cache.h"

#include "db/status_report.h"
#include "platform/heap.h"

#include <cassert>
#include <cstring>
#include <vector>

namespace {

constexpr int MaxPageBuffers = 32767;

struct CacheState {
    PageBuffer* head = nullptr; // least recently used; head->prev is the most recent
    int count = 0;
    // The buffers' records, count of them in the order of their images in the one heap
    // block that holds them all (the first record's image first), kept together so that
    // the ring and the hash index are walked in little memory. A plain pointer, which
    // only FreeAllBuffers frees: a program that ends with its buffers taken keeps them
    // reachable to its end, with no destructor of ours run at exit.
    PageBuffer* buffers = nullptr;
    // Hash index over the buffers that have an owner, chained through hashNext. Its size
    // is a power of two of at least twice the buffer count, fixed when the buffers are
    // taken, so chains stay short and nothing is allocated later.
    std::vector<PageBuffer*> buckets;
    int bucketShift = 60; // 64 - log2 of the bucket count (16 at the least)
    // The free run, kept so that GatherFree need not walk the ring: the buffers without
    // owner that follow one another from the head are marked inFreeRun; runLength counts
    // them and runLast is the last of them (null when the run is empty). Every other
    // buffer without owner is a stray; strays counts them, and lastStray is the buffer
    // most recently made one (it may have been taken or joined the run since). With no
    // strays the ring is already in the order GatherFree would give it.
    int runLength = 0;
    PageBuffer* runLast = nullptr;
    int strays = 0;
    PageBuffer* lastStray = nullptr;
    // BufferGeneration: one more at every freeing of the buffers.
    uint32_t generation = 1;
};
CacheState cache;

// Multiplicative hashing: the product's top bits, which every bit of (database, key, page)
// reaches, name the bucket. One multiply on the way of every fetch.
size_t BucketOf(DbHandle db, int key, int32_t page) {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(db)) >> 4;
    h ^= uint64_t(uint32_t(page)) << 8 | uint64_t(uint8_t(key));
    return size_t((h * 0x9E3779B97F4A7C15ull) >> cache.bucketShift);
}

// The buffer holding the page among those chained from b (its bucket's first), or null.
PageBuffer* FindInChain(PageBuffer* b, DbHandle db, int key, int32_t page) {
    for (; b; b = b->hashNext)
        if (b->owner == db && b->keyNumber == key && b->pageNumber == page) return b;
    return nullptr;
}

// File offset of page p of key i. In range: page numbers are at most the highest row,
// whose end DbOpen and AllocateNumber keep within 32 bits.
int32_t PageOffset(const DatabaseBlock* db, int key, int32_t page) {
    return int32_t(int64_t(page) * db->rowSize + db->desc[key].base);
}

// Checks a page just read. It can be worked with if it has a count of 0..62, children
// within the pages allocated and keys no longer than the key length; otherwise the
// database is reported damaged with the rule broken. The entries are checked from the
// last one down, so that a page breaking several rules names the same one whatever the
// order of the checks elsewhere.
bool CheckFilePage(DbHandle db, const uint8_t* image, const KeyDescriptor& d) {
    int count = LoadI16(image + Page::Count);
    if (count < 0 || count > Page::MaxEntries) {
        FAIL_DAMAGED(db, "page count outside 0..62");
        return false;
    }
    auto childOk = [&](int32_t c) { return c >= 0 && c <= d.highest; };
    if (!childOk(LoadI32(image + Page::Left))) {
        FAIL_DAMAGED(db, "leftmost child outside 0..highest");
        return false;
    }
    int size = FileEntrySize(d.keyLength);
    // A sound page passes in one pass without a branch per entry; only a page that
    // breaks a rule is looked at again, entry by entry, to name it.
    if (d.highest >= 0) {
        uint32_t highest = uint32_t(d.highest), broken = 0;
        const uint8_t* e = image + Page::Entries;
        for (int k = 1; k <= count; ++k, e += size)
            broken |= uint32_t(uint32_t(LoadI32(e + Page::EntryChild)) > highest) |
                      uint32_t(e[Page::EntryKey] > d.keyLength);
        if (!broken) return true;
    }
    for (int k = count; k >= 1; --k) {
        const uint8_t* e = image + Page::Entries + (k - 1) * size;
        if (!childOk(LoadI32(e + Page::EntryChild))) {
            FAIL_DAMAGED(db, "child outside 0..highest");
            return false;
        }
        if (e[Page::EntryKey] > d.keyLength) {
            FAIL_DAMAGED(db, "key longer than the key length");
            return false;
        }
    }
    return true;
}

void FreeAllBuffers() {
    if (cache.count > 0) HeapGive(cache.buffers[0].page, size_t(cache.count) * PageBufferSize);
    delete[] cache.buffers;
    cache.buffers = nullptr;
    cache.head = nullptr;
    cache.count = 0;
    cache.buckets.clear();
    cache.runLength = 0;
    cache.runLast = nullptr;
    cache.strays = 0;
    cache.lastStray = nullptr;
    ++cache.generation;
}

void Unlink(PageBuffer* b) {
    b->prev->next = b->next;
    b->next->prev = b->prev;
}
void LinkBefore(PageBuffer* b, PageBuffer* at) {
    b->prev = at->prev;
    b->next = at;
    at->prev->next = b;
    at->prev = b;
}

// b comes right after the free run (or is the head, the run being empty): it and the
// strays after it join the run. Each buffer joins once for each time it became a
// stray, so the work is paid for by the changes that made the strays.
void ExtendRun(PageBuffer* b) {
    while (!b->owner && !b->inFreeRun) {
        b->inFreeRun = true;
        ++cache.runLength;
        --cache.strays;
        cache.runLast = b;
        b = b->next;
    }
}

// b, a member of the run, and the members after it leave the run and become strays.
void CutRun(PageBuffer* b) {
    PageBuffer* last = cache.runLast;
    cache.runLast = b == cache.head ? nullptr : b->prev;
    for (PageBuffer* x = b;; x = x->next) {
        x->inFreeRun = false;
        --cache.runLength;
        ++cache.strays;
        cache.lastStray = x;
        if (x == last) break;
    }
}

// Marks the run from scratch: after the buffers are taken and after a full GatherFree.
void RebuildRun() {
    cache.runLength = 0;
    cache.runLast = nullptr;
    cache.strays = 0;
    cache.lastStray = nullptr;
    PageBuffer* b = cache.head;
    for (int i = 0; i < cache.count; ++i, b = b->next) {
        b->inFreeRun = false;
        if (!b->owner) ++cache.strays;
    }
    if (cache.count > 0) ExtendRun(cache.head);
}

#ifndef NDEBUG
// Invariants 3 to 6 of page_cache.h over the whole cache: checked after every change in
// builds with assertions, for caches small enough that the walk costs little.
constexpr int CheckedCacheSize = 256;
bool CacheIsExact() {
    if (cache.count > CheckedCacheSize) return true;
    PageBuffer* b = cache.head;
    int run = 0, free = 0;
    bool inRun = true;
    PageBuffer* last = nullptr;
    for (int i = 0; i < cache.count; ++i, b = b->next) {
        if (b->next->prev != b) return false;
        if (b->dirty && !b->owner) return false;
        // Owned: found as itself, so no other buffer holds its page before it in the
        // bucket.
        if (b->owner && FindPage(b->owner, b->keyNumber, b->pageNumber) != b) return false;
        inRun = inRun && !b->owner;
        if (b->inFreeRun != inRun) return false;
        if (inRun) {
            ++run;
            last = b;
        }
        if (!b->owner) ++free;
    }
    if (b != cache.head) return false;
    // Nothing but the owned buffers in the hash index.
    int hashed = 0;
    for (PageBuffer* chain : cache.buckets)
        for (PageBuffer* h = chain; h; h = h->hashNext) {
            if (!h->owner || ++hashed > cache.count) return false;
        }
    return hashed == cache.count - free && run == cache.runLength && last == cache.runLast &&
           free - run == cache.strays;
}
#endif

// The image of a buffer from the buffer's place in the table alone, without a look at its
// record: so that the image can be asked for while the record is still on its way.
uint8_t* ImageOf(const PageBuffer* b) {
    return cache.buffers[0].page + size_t(b - cache.buffers) * PageBufferSize;
}

void AskForImage(const uint8_t* image, int32_t unitSize, bool toWrite) {
    for (int32_t at = 0; at < unitSize; at += 64)
        toWrite ? __builtin_prefetch(image + at, 1) : __builtin_prefetch(image + at);
}

// The buffer the next miss or NewPage takes is the head, known now: its record and as
// much of its image as a page of unitSize bytes takes are asked for ahead, to be written
// (its page written back first when dirty, then overwritten), so that in a cache larger
// than the processor's the next miss does not wait on them.
void AskForNextTaken(int32_t unitSize) {
    PageBuffer* next = cache.head;
    __builtin_prefetch(next, 1);
    AskForImage(ImageOf(next), unitSize, true);
}

bool NoBuffers() {
    if (cache.count > 0) return false;
    FailWith(DbErrFewBuffers);
    return true;
}

} // namespace

PageBuffer* const& PageRingHead = cache.head;
const uint32_t& PageBufferGeneration = cache.generation;

int16_t DbInitBuffers(int32_t memFloor) {
    ResetStatus();
    if (cache.count > 0) DbDoneBuffers();
    // As many buffers as taking them one by one would give: while the free memory stays at
    // least memFloor plus one buffer and the largest free block holds one. Their images
    // are taken as one block of that many, out of the largest free block (page_cache.h).
    int64_t free = int64_t(HeapFree()), largest = int64_t(HeapLargest());
    const int64_t size = int64_t(PageBufferSize);
    int n = 0;
    while (n < MaxPageBuffers && free >= int64_t(memFloor) + size && largest >= size) {
        free -= size;
        largest -= size;
        ++n;
    }
    auto* images =
        n >= MinPageBuffers ? static_cast<uint8_t*>(HeapTake(size_t(n) * PageBufferSize)) : nullptr;
    if (!images) {
        FailWith(DbErrFewBuffers);
        return DbErrFewBuffers;
    }
    // Linked in the order of their images, the first the head, the ring closed.
    cache.buffers = new PageBuffer[size_t(n)]{};
    for (int i = 0; i < n; ++i) {
        PageBuffer& b = cache.buffers[i];
        b.page = images + size_t(i) * PageBufferSize;
        b.next = &cache.buffers[(i + 1) % n];
        b.prev = &cache.buffers[(i + n - 1) % n];
    }
    cache.head = &cache.buffers[0];
    cache.count = n;
    RebuildRun();
    size_t buckets = 16;
    cache.bucketShift = 60;
    while (buckets < size_t(n) * 2) {
        buckets *= 2;
        --cache.bucketShift;
    }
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
int16_t DbBufferCount() {
    return int16_t(cache.count);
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
        if (!b->inFreeRun) {
            // An owned head: the run was empty, and the new head may start one.
            ExtendRun(cache.head);
        } else if (cache.runLength == cache.count) {
            // Every buffer is free: the ring is still one run, now ending at b.
            cache.runLast = b;
        } else {
            b->inFreeRun = false;
            --cache.runLength;
            ++cache.strays;
            cache.lastStray = b;
            if (cache.runLength == 0) cache.runLast = nullptr;
        }
        assert(CacheIsExact());
        return;
    }
    if (b->inFreeRun) CutRun(b);
    PageBuffer* after = b->next;
    bool followedRun = b->prev->inFreeRun;
    Unlink(b);
    LinkBefore(b, cache.head);
    // The buffers after b now follow the run.
    if (followedRun) ExtendRun(after);
    assert(CacheIsExact());
}

PageBuffer* FindPage(DbHandle db, int key, int32_t page) {
    if (cache.count == 0) return nullptr;
    return FindInChain(cache.buckets[BucketOf(db, key, page)], db, key, page);
}

void AttachBuffer(PageBuffer* b, DbHandle db, int key, int32_t page) {
    assert(!b->owner && !b->dirty && !b->hashNext && !FindPage(db, key, page));
    if (b->inFreeRun) CutRun(b);
    --cache.strays;
    if (cache.lastStray == b) cache.lastStray = nullptr;
    b->owner = db;
    b->keyNumber = uint8_t(key);
    b->pageNumber = page;
    b->dirty = false;
    PageBuffer*& bucket = cache.buckets[BucketOf(db, key, page)];
    b->hashNext = bucket;
    bucket = b;
    assert(CacheIsExact());
}

void DetachBuffer(PageBuffer* b) {
    if (!b->owner) return;
    PageBuffer** link = &cache.buckets[BucketOf(b->owner, b->keyNumber, b->pageNumber)];
    // An owned buffer is always in its bucket (invariant 4).
    while (*link != b) {
        assert(*link);
        link = &(*link)->hashNext;
    }
    *link = b->hashNext;
    b->hashNext = nullptr;
    b->owner = nullptr;
    b->dirty = false;
    ++cache.strays;
    cache.lastStray = b;
    if (b == cache.head || b->prev->inFreeRun) ExtendRun(b);
    assert(CacheIsExact());
}

bool WriteBack(PageBuffer* b) {
    assert(b->owner);
    b->dirty = false;
    DbHandle db = b->owner;
    int count = LoadI16(b->page + Page::Count);
    assert(count >= 0 && count <= Page::MaxEntries);
    int used = Page::Entries + count * FileEntrySize(db->desc[b->keyNumber].keyLength);
    if (!FileWriteAt(db->indexFile, PageOffset(db, b->keyNumber, b->pageNumber), used, b->page)) {
        db->damaged = true;
        return false;
    }
    return true;
}

PageBuffer* FetchPage(DbHandle db, int key, int32_t page) {
    // The page fetched last, fetched again: nothing to move or look up (invariant 7:
    // its number was in range when it came in and still is).
    if (cache.count > 0) {
        PageBuffer* recent = cache.head->prev;
        if (recent->pageNumber == page && recent->owner == db && recent->keyNumber == key) {
            assert(page >= 1 && page <= db->desc[key].highest);
            return recent;
        }
    }
    if (NoBuffers()) return nullptr;
    assert(cache.count >= MinPageBuffers && key >= 1 && key <= db->keyCount);
    const KeyDescriptor& d = db->desc[key];
    if (page < 1 || page > d.highest) {
        FAIL_DAMAGED(db, "page number outside 1..highest");
        return nullptr;
    }
    // Found by the index, the page may not have been used for a long time: its lines are
    // asked for all at once rather than one by one as the search reaches them (at 10^6
    // keys and 16 MiB insert and delete 4-8% faster, the same elsewhere). The first
    // buffer of the bucket is nearly always the one (the index is at most half full), so
    // its image is asked for before its record is looked at.
    PageBuffer* first = cache.buckets[BucketOf(db, key, page)];
    if (first) AskForImage(ImageOf(first), d.unitSize, false);
    if (PageBuffer* hit = FindInChain(first, db, key, page)) {
        if (hit != first) AskForImage(hit->page, d.unitSize, false);
        MakeRecent(hit);
        return hit;
    }
    // A miss: the page's bytes in the file map are asked for before the buffer taken is
    // written back, so that the two copies overlap.
    FilePrefetchAt(db->indexFile, PageOffset(db, key, page), d.unitSize);
    PageBuffer* b = cache.head;
    if (b->dirty && !WriteBack(b)) return nullptr;
    // The buffer is overwritten from here on: it must no longer pass for its old page,
    // even if the read fails half way.
    DetachBuffer(b);
    assert(!b->owner && !b->dirty);
    if (!FileReadAt(db->indexFile, PageOffset(db, key, page), d.unitSize, b->page)) {
        // A page number within the allocated ones that lies beyond the end of the
        // file: the file was cut short.
        if (DbError == DbErrShortRead) FAIL_DAMAGED(db, "page beyond the end of the file");
        return nullptr;
    }
    if (!CheckFilePage(db, b->page, d)) return nullptr;
    // Made the newest while still free, it leaves the run as a stray and is then taken
    // at no cost; attached first, it would cut the run at the head.
    MakeRecent(b);
    AttachBuffer(b, db, key, page);
    AskForNextTaken(d.unitSize);
    return b;
}

void AskForPage(DbHandle db, int key, int32_t page) {
    const KeyDescriptor& d = db->desc[key];
    if (cache.count == 0 || page < 1 || page > d.highest) return;
    __builtin_prefetch(&cache.buckets[BucketOf(db, key, page)]);
    FilePrefetchAt(db->indexFile, PageOffset(db, key, page), d.unitSize);
}

PageBuffer* FetchPageAgainMoving(PageBuffer* b, DbHandle db, int key, int32_t page) {
    if (b && b->pageNumber == page && b->owner == db && b->keyNumber == key) {
        assert(page >= 1 && page <= db->desc[key].highest);
        MakeRecent(b);
        return b;
    }
    return FetchPage(db, key, page);
}

PageBuffer* NewPage(DbHandle db, int key, int32_t& page) {
    if (NoBuffers()) return nullptr;
    assert(cache.count >= MinPageBuffers && key >= 1 && key <= db->keyCount);
    PageBuffer* b = cache.head;
    if (b->dirty && !WriteBack(b)) return nullptr;
    if (!AllocateNumber(db, key, page)) return nullptr;
    // Pages reach the free chain only through ReleasePage, which frees their buffer; a
    // buffer still naming the number would be stale.
    if (PageBuffer* stale = FindPage(db, key, page)) DetachBuffer(stale);
    DetachBuffer(b);
    MakeRecent(b);
    AttachBuffer(b, db, key, page);
    AskForNextTaken(db->desc[key].unitSize);
    return b;
}

bool ReleasePage(DbHandle db, int key, PageBuffer* b) {
    assert(b->owner == db && b->keyNumber == key);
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
    if (cache.strays == 0) return;
#ifndef NDEBUG
    // The order the walk over the ring gives: the free buffers, then the owned ones, each
    // in ring order.
    std::vector<PageBuffer*> expected;
    for (int pass = 0; pass < 2 && cache.count <= CheckedCacheSize; ++pass) {
        PageBuffer* x = cache.head;
        for (int i = 0; i < cache.count; ++i, x = x->next)
            if ((x->owner == nullptr) == (pass == 0)) expected.push_back(x);
    }
#endif
    PageBuffer* s = cache.lastStray;
    if (cache.strays == 1 && s && !s->owner && !s->inFreeRun) {
        // The one stray (a page just released) goes to the end of the run.
        Unlink(s);
        PageBuffer* at = cache.runLast ? cache.runLast->next : cache.head;
        LinkBefore(s, at);
        if (!cache.runLast) cache.head = s;
        s->inFreeRun = true;
        ++cache.runLength;
        --cache.strays;
        cache.runLast = s;
        cache.lastStray = nullptr;
    } else {
        // Walk the ring once from the head, making every owned buffer the newest.
        PageBuffer* b = cache.head;
        for (int i = 0, n = cache.count; i < n; ++i) {
            PageBuffer* next = b->next;
            if (b->owner) {
                if (b == cache.head) {
                    cache.head = b->next;
                } else if (cache.head->prev != b) {
                    Unlink(b);
                    LinkBefore(b, cache.head);
                }
            }
            b = next;
        }
        RebuildRun();
    }
#ifndef NDEBUG
    PageBuffer* x = cache.head;
    for (PageBuffer* want : expected) {
        assert(x == want);
        x = x->next;
    }
    assert(CacheIsExact());
#endif
}
