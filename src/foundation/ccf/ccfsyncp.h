// Events behind plain handles and status codes, for callers that keep a handle in a C-style structure
// rather than an object. The event is manual-reset and created signalled.
#pragma once

#include <cstdint>

namespace ccf {

using SyncStatus = uint32_t;
inline constexpr SyncStatus kSyncOk = 0;
inline constexpr SyncStatus kSyncTimeout = 0xd0001;
inline constexpr SyncStatus kSyncOutOfMemory = 0xd0004;
inline constexpr SyncStatus kSyncInvalidHandle = 0xd000d;

struct SyncEvent;

// Stores the new event's handle in *event; a null out-pointer is an invalid handle.
SyncStatus CreateSyncEvent(SyncEvent** event);
// Milliseconds; a negative time-out waits without one.
SyncStatus WaitSyncEvent(SyncEvent* event, int32_t timeoutMs);
// Releases the threads waiting now and leaves the event not signalled.
SyncStatus PulseSyncEvent(SyncEvent* event);
SyncStatus SetSyncEvent(SyncEvent* event);
SyncStatus ResetSyncEvent(SyncEvent* event);
SyncStatus DestroySyncEvent(SyncEvent* event);

}  // namespace ccf
