/*
 * Puts each event in a heap cell of its own and hands callers a pointer to it; the calls refuse a
 * null pointer first and then forward to the event, and a handle ends with DestroySyncEvent and
 * must not be used after it.
 */
#include "foundation/ccf/ccfsyncp.h"

#include <new>

#include "foundation/ccf/ccfsync.h"

namespace ccf {

// The heap cell behind a handle.
struct SyncEvent {
    Event event{EventKind::ManualReset};
};

SyncStatus CreateSyncEvent(SyncEvent** event) {
    if (event == nullptr) return kSyncInvalidHandle;
    *event = new (std::nothrow) SyncEvent;
    // On this path the caller's handle has become null, which the other calls refuse.
    if (*event == nullptr) return kSyncOutOfMemory;
    (*event)->event.Set();
    return kSyncOk;
}

SyncStatus WaitSyncEvent(SyncEvent* event, int32_t timeoutMs) {
    if (event == nullptr) return kSyncInvalidHandle;
    return event->event.Wait(timeoutMs) ? kSyncOk : kSyncTimeout;
}

SyncStatus PulseSyncEvent(SyncEvent* event) {
    if (event == nullptr) return kSyncInvalidHandle;
    event->event.Pulse();
    return kSyncOk;
}

SyncStatus SetSyncEvent(SyncEvent* event) {
    if (event == nullptr) return kSyncInvalidHandle;
    event->event.Set();
    return kSyncOk;
}

SyncStatus ResetSyncEvent(SyncEvent* event) {
    if (event == nullptr) return kSyncInvalidHandle;
    event->event.Reset();
    return kSyncOk;
}

SyncStatus DestroySyncEvent(SyncEvent* event) {
    if (event == nullptr) return kSyncInvalidHandle;
    delete event;
    return kSyncOk;
}

}  // namespace ccf
