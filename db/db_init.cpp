// The engine's start-up and exit.
#include "db/db_init.h"

#include "db/db_lifecycle.h"
#include "db/db_status.h"
#include "db/open_list.h"
#include "db/page_cache.h"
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

void EngineExit() {
    ResetStatus();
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
