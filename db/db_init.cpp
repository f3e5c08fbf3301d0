// The engine's start-up and exit.
#include "db/db_init.h"

#include "db/db.h"
#include "db/open_list.h"
#include "db/page_cache.h"
#include "db/status_report.h"
#include "platform/runtime.h"

namespace {

CriticalErrorHandler previousHandler = nullptr;
bool handlerInstalled = false;

// Runs inside a file call on a drive that is not ready: the call then fails and the
// engine's DOS check reports DbErrDriveNotReady. It must not make file calls itself.
void OnDriveNotReady() {
    DbDriveNotReady = true;
}

void RestoreHandler() {
    if (!handlerInstalled) return;
    SetCriticalErrorHandler(previousHandler);
    previousHandler = nullptr;
    handlerInstalled = false;
}

// Every way out of the program runs this: a normal end, a run-time error, SIGTERM, SIGHUP
// or SIGINT. A database that is still open then is in the middle of an operation (every
// complete operation closes what it opened), so one that was changed is closed as
// damaged: its in-update flag stays 1 and the next open asks for a rebuild. Only the
// close that ends a complete operation marks a database clean.
void EngineExit() {
    ResetStatus();
    for (OpenListNode* node = OpenListHead(); node; node = node->next)
        if (node->db->inUpdate) node->db->damaged = true;
    DbCloseAll();
    RestoreHandler();
}

} // namespace

void DbInit() {
    CriticalErrorHandler previous = SetCriticalErrorHandler(OnDriveNotReady);
    if (!handlerInstalled) previousHandler = previous;
    handlerInstalled = true;
    ResetOpenList();
    ResetPageCache();
    AddExitProc(EngineExit);
}

void DbCloseAll() {
    ResetStatus();
    int16_t first = 0;
    OpenListNode* node = OpenListHead();
    while (node) {
        // DbClose frees the node: its successor is taken first.
        OpenListNode* next = node->next;
        DbHandle db = node->db;
        DbClose(db);
        if (first == 0 && DbError != 0) first = DbError;
        ResetStatus();
        node = next;
    }
    if (first != 0) FailWith(first);
}

void ResetDbEngine() {
    ResetPageCache();
    while (OpenListNode* node = OpenListHead()) {
        DbHandle db = node->db;
        CloseQuietly(db->indexFile);
        CloseQuietly(db->dataFile);
        CloseQuietly(db->journalFile);
        ListRemove(db);
        GiveBlock(db);
    }
    RestoreHandler();
    ResetDbStatus();
}
