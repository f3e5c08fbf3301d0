// The page cache: one ring of page buffers shared by every open database, through which
// all index pages are read and written. The ring is kept in least-recently-used order
// (head = least recently used, head->prev = most recently used); a buffer is found by a
// hash index on (database, key, page), so a lookup costs the same at any cache size.
// Buffers are taken once (DbInitBuffers) and never allocated afterwards.
//
// Invariants (asserted in page_cache.cpp where a break would first show; the walks over
// the whole ring only in builds with assertions and for small caches):
//
//  1. Lifetime of a buffer pointer. FetchPage and NewPage return a buffer that is the
//     most recently used. Each later FetchPage or NewPage of another page, hit or miss,
//     moves it at most one place towards the head, and only a miss or a NewPage takes a
//     buffer, always the head. So the pointer holds its page through at least the next
//     PageBufferCount() - 1 of those calls. It is lost at once by ReleasePage of it,
//     DetachBuffer, DropPages or FlushPages(detach) of its database, DbDoneBuffers and
//     ResetPageCache, and by a NewPage handing out its page number (which only a damaged
//     free chain does to a page still in use). GatherFree and WriteBack never move a
//     buffer towards the head or free it. A caller that makes any other fetch in between
//     fetches the page again rather than trusting an old pointer.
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
//     way back up.
//  3. Dirty implies an owner. MarkDirty is used only on a buffer with an owner;
//     WriteBack and DetachBuffer leave it clean. A free buffer's image means nothing and
//     is never written.
//  4. A buffer is entered in the hash index exactly when it has an owner, in the bucket
//     of (owner, keyNumber, pageNumber), and no two buffers hold the same page. Only
//     AttachBuffer and DetachBuffer set or clear the owner, and they change the hash
//     index with it.
//  5. Ring order. The ring holds every buffer once, linked both ways. Only MakeRecent
//     (used by FetchPage and NewPage) and GatherFree change the order: MakeRecent moves
//     one buffer to the most recent end, GatherFree puts the free buffers before the
//     owned ones, each group keeping its order. Attaching or detaching never moves a
//     buffer. GatherFree gives the order a walk of the whole ring would give, even when
//     it moves a single buffer (6).
//  6. The free run: the buffers without owner that follow one another from the head are
//     exactly those marked inFreeRun; every other free buffer is a stray, and the cache
//     counts them. With no strays the ring is already in GatherFree's order, so
//     GatherFree does nothing; after it there are none.
#pragma once
#include "db/data_file.h"
#include "db/disk_layout.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

// One cache slot. While owner is set the buffer holds page pageNumber of key keyNumber
// of that database, in memory form (entries at the 39-byte stride). A buffer without
// owner is free.
struct PageBuffer {
    uint8_t page[Page::ImageSize]; // the page in memory form; means nothing while free
    DbHandle owner;                // database whose page this is; null while free
    int32_t pageNumber;            // page held, of the pages of its key; stale while free
    bool dirty;                    // the image differs from the file; never set while free
    uint8_t keyNumber;             // key (1..keyCount of owner) of the page; stale while free
    bool inFreeRun;                // free and among the free buffers that start at the head
    PageBuffer* prev;              // used just before this one (the head's: the most recent)
    PageBuffer* next;              // used just after this one (the most recent's: the head)
    PageBuffer* hashNext;          // next buffer in the same hash bucket; null while free
};
constexpr size_t PageBufferSize = sizeof(PageBuffer);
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
// Writes the used part of the page (6 + count x (L + 9) bytes) in file form. The buffer
// is clean afterwards even when the write failed; a failure marks its database damaged.
// The image is packed into a scratch area, so the buffer stays usable.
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

// Memory form and file form of a page of key length L: Unpack spreads the entries of a
// page just read to the 39-byte stride; Pack writes the file form to out and returns its
// used length. Both image and out hold Page::ImageSize bytes: the copies move whole
// 39-byte slots, and the bytes past the used length (or past an entry's key) are
// unspecified.
void UnpackPage(uint8_t* image, int keyLength);
int PackPage(const uint8_t* image, int keyLength, uint8_t* out);

// Test support: frees every buffer without writing anything.
void ResetPageCache();
