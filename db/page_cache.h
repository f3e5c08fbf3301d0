// The page cache: one ring of page buffers shared by every open database, through which
// all index pages are read and written. The ring is kept in least-recently-used order
// (head = least recently used, head->prev = most recently used); a buffer is found by a
// hash index on (database, key, page), so a lookup costs the same at any cache size.
// Buffers are taken once (DbInitBuffers) and never allocated afterwards.
#pragma once
#include "db/data_file.h"
#include "db/disk_layout.h"

#include <cstddef>
#include <cstdint>

// One cache slot. While owner is set the buffer holds page pageNumber of key keyNumber
// of that database, in memory form (entries at the 39-byte stride), and is entered in
// the hash index; dirty says the image differs from the file. A buffer without owner is
// free and its image means nothing.
struct PageBuffer {
    uint8_t page[Page::ImageSize];
    DbHandle owner;
    int32_t pageNumber;
    bool dirty;
    uint8_t keyNumber;
    // In the free run: the buffers without owner that follow one another from the head.
    bool inFreeRun;
    PageBuffer* prev;
    PageBuffer* next;
    PageBuffer* hashNext; // next buffer in the same hash bucket
};
constexpr size_t PageBufferSize = sizeof(PageBuffer);
constexpr int MinPageBuffers = 8;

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
// used length.
void UnpackPage(uint8_t* image, int keyLength);
int PackPage(const uint8_t* image, int keyLength, uint8_t* out);

// Test support: frees every buffer without writing anything.
void ResetPageCache();
