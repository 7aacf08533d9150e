#include "platform/com/com_object.h"

namespace platform {
namespace {

std::atomic<int32_t> g_moduleLocks{0};

}  // namespace

void LockModule() { g_moduleLocks.fetch_add(1, std::memory_order_relaxed); }

void UnlockModule() { g_moduleLocks.fetch_sub(1, std::memory_order_relaxed); }

int32_t ModuleLockCount() { return g_moduleLocks.load(std::memory_order_relaxed); }

}  // namespace platform
