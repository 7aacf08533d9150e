/*
 * Keeps two process-wide tallies for COM objects: the module lock count and the number of objects
 * created per class. The lock count is a lone atomic, while a mutex guards the creation map.
 */
#include "platform/com/com_object.h"

#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace platform {
namespace {

// Relaxed order is enough for the number itself, but reading it does not make other threads'
// writes visible.
std::atomic<int32_t> g_moduleLocks{0};

struct ObjectCensus {
    std::mutex mutex;
    std::unordered_map<std::type_index, uint64_t> created;
};

ObjectCensus& Census() {
    static ObjectCensus* census = new ObjectCensus;  // objects may still be made while statics go
    return *census;
}

}  // namespace

void LockModule() { g_moduleLocks.fetch_add(1, std::memory_order_relaxed); }

void UnlockModule() { g_moduleLocks.fetch_sub(1, std::memory_order_relaxed); }

int32_t ModuleLockCount() { return g_moduleLocks.load(std::memory_order_relaxed); }

void CountObjectCreated(const std::type_info& type) {
    ObjectCensus& census = Census();
    std::lock_guard lock(census.mutex);
    ++census.created[std::type_index(type)];
}

uint64_t ObjectsCreated(const std::type_info& type) {
    ObjectCensus& census = Census();
    std::lock_guard lock(census.mutex);
    const auto found = census.created.find(std::type_index(type));
    // Looking up with find keeps a query from adding an entry for a class never created.
    return found == census.created.end() ? 0 : found->second;
}

}  // namespace platform
