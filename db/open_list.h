// The list of open databases: DbOpen refuses a handle variable that already holds one,
// DbClose refuses a handle that is not in it, and the exit procedure closes what is left.
#pragma once
#include "db/data_file.h"

struct OpenListNode {
    OpenListNode* next;
    DbHandle db;
};

// Appends a node for db; fails with DbErrOpenMemory when no memory for it is left.
bool ListAdd(DbHandle db);
// Unlinks and frees the node of db, if there is one.
void ListRemove(DbHandle db);
bool ListContains(DbHandle db);
// The first node, in the order the databases were opened.
OpenListNode* OpenListHead();

// Test support: frees every node (not the blocks).
void ResetOpenList();
