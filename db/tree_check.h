// The walks that check one key's tree and a free chain, shared by the check of an open
// database (db_check.cpp, pages from the page cache) and the read-only check of a
// database's files (file_check.cpp, pages read from the file): the caller reads, these
// hold the rules. Every walk is bounded whatever the bytes: a page is entered once, a tree
// at most 8 levels deep, a chain followed at most its count of steps.
#pragma once
#include "db/index_page.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Text from a file for a message: printable ASCII as it is, every other byte (and the
// quote and backslash) as \xNN, in quotes, so that no byte of a file reaches a terminal
// as a control sequence.
std::string QuoteText(const uint8_t* text, size_t length);
std::string QuoteText(const std::string& text);

// The page image pg (file form: entries of keyLength + 9 bytes) met at depth (1 = the root) of a
// tree of keys of keyLength: 1..62 entries at the root and 31..62 below it, no key longer than
// keyLength, entries in ascending order and all strictly between low and high (null: no
// bound), and the children either all 0 (a leaf) or none. Empty when it keeps them,
// else the first rule broken, naming the entry.
std::string CheckPageEntries(const uint8_t* pg, int depth, int keyLength, bool duplicates,
                             const EntryImage* low, const EntryImage* high);

// One walk of a tree of pages 1..highest. readPage puts page p in file form into image
// (Page::ImageSize bytes) or describes why it cannot in problem; onEntry, when set, sees
// every entry of each page that passed, in page order, and stops the walk by returning
// false (having set problem). used marks the pages met (highest + 1 of them), for the
// free chain that follows.
struct TreeWalk {
    int keyLength = 0;
    bool duplicates = false;
    int32_t highest = 0;
    void* context = nullptr;
    bool (*readPage)(void* context, int32_t page, uint8_t* image, std::string& problem) = nullptr;
    bool (*onEntry)(void* context, const uint8_t* entry, std::string& problem) = nullptr;

    std::vector<bool> used;
    int leafDepth = 0;
    int64_t entries = 0;
    int64_t pages = 0;
    std::string problem; // the first rule broken, naming the page
};
// Walks the tree from root (not 0); false with walk.problem set at the first problem.
bool WalkTree(TreeWalk& walk, int32_t root);

// Follows a free chain from head through the links readLink reads from the first 4
// bytes of each item, at most count steps; every link must be a number of 1..highest
// not yet in used (which marks it), and the chain must end with -1 after exactly count
// items. Empty when it does, else the problem. `item` names the numbers ("record",
// "page").
std::string WalkFreeChain(int32_t head, int32_t count, int32_t highest, std::vector<bool>& used,
                          const char* item, void* context,
                          bool (*readLink)(void* context, int32_t n, int32_t& link));
