// The list of open databases.
#include "db/open_list.h"

#include "db/status_report.h"
#include "platform/heap.h"

#include <new>

namespace {
OpenListNode* head = nullptr;
} // namespace

bool ListAdd(DbHandle db) {
    void* mem = HeapTake(sizeof(OpenListNode));
    if (!mem) {
        FailWith(DbErrOpenMemory);
        return false;
    }
    auto* node = new (mem) OpenListNode{nullptr, db};
    OpenListNode** link = &head;
    while (*link) link = &(*link)->next;
    *link = node;
    return true;
}

void ListRemove(DbHandle db) {
    for (OpenListNode** link = &head; *link; link = &(*link)->next) {
        if ((*link)->db == db) {
            OpenListNode* node = *link;
            *link = node->next;
            HeapGive(node, sizeof(OpenListNode));
            return;
        }
    }
}

bool ListContains(DbHandle db) {
    if (!db) return false;
    for (OpenListNode* node = head; node; node = node->next)
        if (node->db == db) return true;
    return false;
}

OpenListNode* OpenListHead() {
    return head;
}

void ResetOpenList() {
    while (head) {
        OpenListNode* next = head->next;
        HeapGive(head, sizeof(OpenListNode));
        head = next;
    }
}
