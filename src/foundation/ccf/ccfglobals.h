// The platform layer's process-wide globals: the registry of global objects that components create lazily
// through their static descriptors (the crash handler among them) and that are destroyed, highest priority
// first, when the process ends; and the settings made once when the module loads (the assertion mode, the
// character-type locale and NLS_LANG in the process environment, inherited by every child process).
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/ccf/ccfsync.h"

namespace ccf {

inline constexpr int32_t kObjectDescriptorKind = 2;

// Static data of the component that owns one global object, e.g.
//   ObjectDescriptor g_handlerDescriptor{kObjectDescriptorKind, 0, &CreateHandler, &DestroyHandler};
// The registry links it in and fills in the object on first request.
struct ObjectDescriptor {
    int32_t kind = kObjectDescriptorKind;
    int32_t priority = 0;  // higher is destroyed first
    void* (*create)() = nullptr;
    void (*destroy)(void* object) = nullptr;
    ObjectDescriptor* next = nullptr;
    ObjectDescriptor* previous = nullptr;
    void* object = nullptr;
    std::atomic<bool> created{false};
};

// Creates each descriptor's object once, whichever thread asks first, and destroys them all together in
// descending priority; among equal priorities the newest goes first.
class ObjectRegistry {
public:
    ObjectRegistry() = default;
    ~ObjectRegistry();
    ObjectRegistry(const ObjectRegistry&) = delete;
    ObjectRegistry& operator=(const ObjectRegistry&) = delete;

    void* GetObject(ObjectDescriptor& descriptor);

private:
    void Link(ObjectDescriptor& descriptor);

    CriticalSection lock_;
    ObjectDescriptor* head_ = nullptr;  // descending priority
};

// The one manager of the process: constructed when the module loads, destroyed at process exit, after
// which it hands out no objects, so late reports and crashes go on without them.
class PlatformGlobals {
public:
    static PlatformGlobals& Get();
    // The descriptor's object, created on first request; null while the process is shutting down.
    static void* GetObject(ObjectDescriptor& descriptor);
    static bool IsShuttingDown();

    PlatformGlobals(const PlatformGlobals&) = delete;
    PlatformGlobals& operator=(const PlatformGlobals&) = delete;

private:
    PlatformGlobals();
    ~PlatformGlobals();

    ObjectRegistry registry_;
};

// What loading the module does, in this order: fixes the assertion mode before any report, then requests
// the crash handler, which constructs the globals first. A static initialiser of the foundation library
// runs it; any program that reports assertions links that initialiser. Later calls change nothing.
void InitialisePlatformLayer();

}  // namespace ccf
