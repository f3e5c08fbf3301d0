// The node of the scrolling lists: the specialty picker's list and the list editor of the
// diagnoses and the journal. Lists are singly linked, live on the heap (counted by the heap
// accounting), and belong to the screen that built them, which frees them before it returns.
#pragma once
#include "platform/heap.h"
#include "platform/pstring.h"
#include "platform/runtime.h"
#include "platform/runtime_errors.h"

#include <new>

struct ListNode {
    PString<78> Text;  // what the list shows
    PString<78> Saved; // the list editor's copy of Text before a delete; empty elsewhere
    bool Marked;       // the list editor's mark; false elsewhere
    ListNode* Next;    // the next node, or nullptr after the last
};

// A new node with every field zero (empty texts, unmarked, no next). A heap that cannot
// hold it stops the program with HeapOverflowError.
inline ListNode* TakeListNode() {
    void* block = HeapTake(sizeof(ListNode));
    if (!block) RuntimeError(HeapOverflowError);
    return new (block) ListNode{};
}

// Gives back every node from head on and leaves head null.
inline void FreeListNodes(ListNode*& head) {
    while (head) {
        ListNode* next = head->Next;
        head->~ListNode();
        HeapGive(head, sizeof(ListNode));
        head = next;
    }
}

// The order of the sorted lists: Texts compared byte by byte as unsigned characters, a text
// that is the beginning of another one first.
inline bool ListTextBefore(const ListNode& a, const ListNode& b) {
    return a.Text.View().compare(b.Text.View()) < 0;
}

// Puts node into the sorted list from head to tail, before the first node whose Text is
// greater, so that a Text equal to others goes after them. tail is the last node (null
// for an empty list); a node that belongs at the end, as every line of a file that is
// already in order does, is added there without a walk.
inline void InsertSorted(ListNode*& head, ListNode*& tail, ListNode* node) {
    node->Next = nullptr;
    if (!head) {
        head = tail = node;
        return;
    }
    if (!ListTextBefore(*node, *tail)) {
        tail->Next = node;
        tail = node;
        return;
    }
    if (ListTextBefore(*node, *head)) {
        node->Next = head;
        head = node;
        return;
    }
    // Here head <= node < tail, so a greater node exists after head and before the end.
    ListNode* before = head;
    while (!ListTextBefore(*node, *before->Next)) before = before->Next;
    node->Next = before->Next;
    before->Next = node;
}

// The node of entry index (1-based) from head, or nullptr when the list is shorter.
inline ListNode* ListNodeAt(ListNode* head, int index) {
    for (int i = 1; head && i < index; i++) head = head->Next;
    return index >= 1 ? head : nullptr;
}
