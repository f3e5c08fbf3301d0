// The page cache: one ring of page buffers shared by every open database, through which
// all index pages are read and written. The ring is kept in least-recently-used order
// (head = least recently used, head->prev = most recently used); a buffer is found by a
// hash index on (database, key, page), so a lookup costs the same at any cache size, and
// the most recently used buffer is looked at before the index. Buffers are taken once
// (DbInitBuffers) and never allocated afterwards. A page is held in its file form,
// checked once as it comes in from the file, and searched and changed where it lies; a
// write-back writes the buffer's used part as it stands.
//
// Invariants (asserted in page_cache.cpp where a break would first show; the walks over
// the whole ring only in builds with assertions and for small caches):
//
//  1. Lifetime of a buffer pointer. FetchPage, FetchPageAgain and NewPage return a buffer
//     that is the most recently used. Each later one of those calls for another page, hit
//     or miss, moves it at most one place towards the head, and only a miss or a NewPage
//     takes a buffer, always the head. So the pointer holds its page through at least
//     the next PageBufferCount() - 1 of those calls. It is lost at once by ReleasePage of
//     it, DetachBuffer, DropPages or FlushPages(detach) of its database, DbDoneBuffers
//     and ResetPageCache, and by a NewPage handing out its page number (which only a
//     damaged free chain does to a page still in use). GatherFree and WriteBack never
//     move a buffer towards the head or free it. A caller that makes any other fetch in
//     between fetches the page again (FetchPageAgain with the old pointer, which looks
//     at that buffer before the index) rather than trusting the pointer.
//  2. Why at least MinPageBuffers (8). No operation holds more than three buffers at
//     once: Rotate (index_insert.cpp) holds the full page, its parent and the sibling
//     taking entries, and Rebalance (index_remove.cpp) holds the parent, the short child
//     and its sibling. Each fetches its three pages one after the other and then fetches
//     the earlier ones again, and by (1) all three stay cached once there are three
//     buffers. The split holds two (the new page and the page split); InsertEntry,
//     RemoveEntry, RemoveLast and DbNextKey hold one and fetch it again after each
//     descent. Eight is the floor promised by DbInitBuffers (DbErrFewBuffers below it),
//     not a need of the algorithms: the five buffers beyond those three keep the upper
//     levels of a path (at most MaxTreeDepth = 8 pages) cached for the fetches on the
//     way back up. The pointers an operation keeps of the pages it came down, those of
//     DbNextKey's position and that of the root kept from one key operation to the next
//     are only where a fetch looks first: they hold nothing.
//  3. Dirty implies an owner. MarkDirty is used only on a buffer with an owner;
//     WriteBack and DetachBuffer leave it clean. A free buffer's image means nothing and
//     is never written.
//  4. A buffer is entered in the hash index exactly when it has an owner, in the bucket
//     of (owner, keyNumber, pageNumber), and no two buffers hold the same page. Only
//     AttachBuffer and DetachBuffer set or clear the owner, and they change the hash
//     index with it.
//  5. Ring order. The ring holds every buffer once, linked both ways. Only MakeRecent
//     (used by FetchPage, FetchPageAgain and NewPage) and GatherFree change the order:
//     MakeRecent moves one buffer to the most recent end, GatherFree puts the free
//     buffers before the owned ones, each group keeping its order. Attaching or
//     detaching never moves a buffer. GatherFree gives the order a walk of the whole ring
//     would give, even when it moves a single buffer (6). Every fetch, whichever way it
//     finds its page, makes it the most recent: the order, and with it which page a miss
//     writes back when, is the same as if each fetch had looked in the hash index.
//  6. The free run: the buffers without owner that follow one another from the head are
//     exactly those marked inFreeRun; every other free buffer is a stray, and the cache
//     counts them. With no strays the ring is already in GatherFree's order, so
//     GatherFree does nothing; after it there are none.
//  7. The image of an owned buffer is its page in file form (entries of the key's
//     length + 9 bytes), with a count of 0..62, children within 0..highest and keys no
//     longer than the key's length when it came in (FetchPage checks them) or as the
//     B-tree code made it. Its page number lies within 1..highest of its key: highest
//     only grows while the database is open, but for a page number given back before any
//     buffer had it and for a journal replay, which drops the database's pages first.
//     So a fetch that finds its page in a buffer needs no check of the number.
#pragma once
#include "db/data_file.h"
#include "db/disk_layout.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

// One cache slot: its record and its page image, PageBufferSize bytes of the one heap
// block that holds the images of all buffers. While owner is set the buffer holds page pageNumber
// of key keyNumber of that database, in file form (invariant 7). A buffer without owner is free.
// A record takes one processor cache line of its own: a look at a buffer chosen at random
// (a hash hit, the ring's head) waits on one line, never two, in a cache too large for the
// processor's.
struct alignas(64) PageBuffer {
    uint8_t* page;        // Page::ImageSize bytes: the page in file form; means nothing while free
    DbHandle owner;       // database whose page this is; null while free
    int32_t pageNumber;   // page held, of the pages of its key; stale while free
    bool dirty;           // the image differs from the file; never set while free
    uint8_t keyNumber;    // key (1..keyCount of owner) of the page; stale while free
    bool inFreeRun;       // free and among the free buffers that start at the head
    PageBuffer* prev;     // used just before this one (the head's: the most recent)
    PageBuffer* next;     // used just after this one (the most recent's: the head)
    PageBuffer* hashNext; // next buffer in the same hash bucket; null while free
};
static_assert(sizeof(PageBuffer) == 64);
// What one buffer is counted as and takes from the heap, and so how many buffers a memory
// floor gives (DbInitBuffers; 12 for KORATOOL's 30000 bytes): the image of the largest
// page (keys of 30 characters) and 40 bytes for its record. The records themselves lie
// together in one table of the cache, so that the ring and the hash index are walked in
// little memory whatever the number of buffers. The images are one block, which the host
// maps afresh when it is large: the memory of images never used is never touched.
constexpr size_t PageBufferSize = Page::ImageSize + 40;
static_assert(PageBufferSize == 2464);
constexpr int MinPageBuffers = 8;
// The most buffers one operation uses at once (invariant 2).
constexpr int MostBuffersInUse = 3;
static_assert(MinPageBuffers >= MostBuffersInUse);

int PageBufferCount();

// Least recently used buffer (the ring's head), or null without buffers.
PageBuffer* LeastRecentBuffer();
// Makes the buffer the most recently used.
void MakeRecent(PageBuffer* b);
// The buffer that holds the page, or null; does not change the order.
PageBuffer* FindPage(DbHandle db, int key, int32_t page);

// The buffer holding page p of key i, read from the index file when it is not cached
// (reusing the least recently used buffer, written back first when dirty). A page number
// outside 1..highest, a page that lies beyond the file or one whose count, children or
// key lengths are impossible fail with DbErrRebuild.
PageBuffer* FetchPage(DbHandle db, int key, int32_t page);
// A hint that page p of key i is fetched soon (the next leaf of a scan): the hash index's
// bucket of it and, for a file read through a map, its bytes in the map are asked for, so
// that the fetch does not wait on them. Changes nothing; a page number out of range is
// passed over.
void AskForPage(DbHandle db, int key, int32_t page);
// The ring's head (LeastRecentBuffer), for the inline test below; only the cache moves it.
extern PageBuffer* const& PageRingHead;
// The same fetch, looking first at b, the buffer that held the page when the caller last
// had it: when b still holds it, b is made the most recent as FetchPage would. b may be
// null, or any buffer of the cache's present generation. A buffer that is already the
// most recent and still holds the page is returned at once, with no call: the step of
// DbNextKey within one page and the fetches again in the B-tree operations.
PageBuffer* FetchPageAgainMoving(PageBuffer* b, DbHandle db, int key, int32_t page);
inline PageBuffer* FetchPageAgain(PageBuffer* b, DbHandle db, int key, int32_t page) {
    if (b && b == PageRingHead->prev && b->pageNumber == page && b->owner == db &&
        b->keyNumber == key)
        return b;
    return FetchPageAgainMoving(b, db, key, page);
}
// Changes whenever the cache's buffers are freed: a buffer pointer kept from one call to
// another is looked at only while the generation is the one it was kept in.
extern const uint32_t& PageBufferGeneration;
inline uint32_t BufferGeneration() {
    return PageBufferGeneration;
}
// Forgets the buffers the key's descriptor remembers (its position's and the root's)
// when the cache's buffers were freed since they were kept, so that only buffers of the
// present generation are looked at.
inline void ForgetStaleBuffers(KeyDescriptor& d) {
    if (d.pathGeneration == BufferGeneration()) return;
    for (CursorLevel& level : d.path) level.buffer = nullptr;
    d.rootBuffer = nullptr;
    d.pathGeneration = BufferGeneration();
}
// A new page of key i (from its free chain, or a new number extending the index file by
// a zeroed row) in the least recently used buffer. The image is not cleared: the caller
// fills it and marks it dirty.
PageBuffer* NewPage(DbHandle db, int key, int32_t& page);
// Puts the buffer's page on its key's free chain and frees the buffer.
bool ReleasePage(DbHandle db, int key, PageBuffer* b);
inline void MarkDirty(PageBuffer* b) {
    assert(b->owner);
    b->dirty = true;
}
// Writes the used part of the page, 6 + count x (L + 9) bytes, as the buffer holds it.
// The buffer is clean afterwards even when the write failed; a failure marks its
// database damaged. The buffer stays usable.
bool WriteBack(PageBuffer* b);
// Writes every dirty page of db (a failure ends the walk); with detach its buffers are
// freed as well and gathered at the least recently used end.
bool FlushPages(DbHandle db, bool detach);
// Frees every buffer of db without writing anything.
void DropPages(DbHandle db);
// Makes every buffer with an owner the most recently used, in ring order, so that free
// buffers collect at the least recently used end and are reused first.
void GatherFree();

// Enters a free buffer in the index as page p of key i of db (clean), or takes it out.
void AttachBuffer(PageBuffer* b, DbHandle db, int key, int32_t page);
void DetachBuffer(PageBuffer* b);

// Test support: frees every buffer without writing anything.
void ResetPageCache();
