/*
 * Creates process-wide objects on first request and destroys them when the process ends. A request
 * passes the shutdown flag, then reaches the single static globals object, whose registry links
 * the descriptor into a priority-ordered list and runs its create function under the lock. The
 * static initialiser at the end starts this at module load.
 */
#include "foundation/ccf/ccfglobals.h"

#include <clocale>

#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/environment.h"

namespace ccf {
namespace {

std::atomic<bool> g_shuttingDown{false};

// Module load requests the crash handler through its descriptor: the request constructs the globals first
// and then the handler, which installs itself unless KARVEL_CRASH_HANDLER says no.
void RequestCrashHandler() { GetCrashHandler(); }

}  // namespace

ObjectRegistry::~ObjectRegistry() {
    ScopedLock lock(lock_);
    for (ObjectDescriptor* descriptor = head_; descriptor != nullptr; descriptor = descriptor->next) {
        descriptor->destroy(descriptor->object);
        descriptor->object = nullptr;
    }
}

void* ObjectRegistry::GetObject(ObjectDescriptor& descriptor) {
    // The acquire load pairs with the release store below, so a thread that sees the flag set also
    // sees the object. The second test, under the lock, stops a thread that waited there from
    // creating it again.
    if (!descriptor.created.load(std::memory_order_acquire)) {
        KX_ASSERT(descriptor.kind == kObjectDescriptorKind);
        ScopedLock lock(lock_);
        if (!descriptor.created.load(std::memory_order_relaxed)) {
            Link(descriptor);
            KX_ASSERT(descriptor.object == nullptr);
            descriptor.object = descriptor.create();
            descriptor.created.store(true, std::memory_order_release);
        }
    }
    KX_ASSERT(descriptor.object != nullptr);
    return descriptor.object;
}

void ObjectRegistry::Link(ObjectDescriptor& descriptor) {
    if (head_ == &descriptor || descriptor.previous != nullptr) return;
    ObjectDescriptor* before = nullptr;
    ObjectDescriptor* at = head_;
    // The strict comparison puts a new descriptor ahead of its equals: priority 3 added to 5, 3, 1
    // passes only the 5.
    while (at != nullptr && descriptor.priority < at->priority) {
        before = at;
        at = at->next;
    }
    descriptor.previous = before;
    descriptor.next = at;
    (before ? before->next : head_) = &descriptor;
    if (at) at->previous = &descriptor;
}

PlatformGlobals::PlatformGlobals() {
    GetAssertMode();
    std::setlocale(LC_CTYPE, "");
    platform::ProcessEnvironment().Set(u"NLS_LANG", u"AMERICAN_AMERICA.UTF8");
}

// The flag goes up before the registry member is destroyed, so a destroy function that requests an
// object here gets null.
PlatformGlobals::~PlatformGlobals() { g_shuttingDown.store(true); }

PlatformGlobals& PlatformGlobals::Get() {
    static PlatformGlobals globals;
    return globals;
}

void* PlatformGlobals::GetObject(ObjectDescriptor& descriptor) {
    if (IsShuttingDown()) return nullptr;
    return Get().registry_.GetObject(descriptor);
}

bool PlatformGlobals::IsShuttingDown() { return g_shuttingDown.load(); }

void InitialisePlatformLayer() {
    GetAssertMode();
    RequestCrashHandler();
}

namespace {
// Module load.
[[maybe_unused]] const bool g_platformLayerLoaded = (InitialisePlatformLayer(), true);
}  // namespace

}  // namespace ccf
