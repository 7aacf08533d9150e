/*
 * Keeps one observer pointer for the process and calls it from the allocation entry points that
 * the build uses. The pointer is atomic because one thread may allocate while another sets it, and
 * its constant initialiser makes it null for allocations made before dynamic initialisation.
 */
#include "allocation_watch.h"

#include <atomic>
#include <cstddef>

namespace testsupport {
namespace {

std::atomic<AllocationObserver> g_observer{nullptr};

void Observe() {
    // Loads once, so that the pointer tested is the one called. An observer that allocates comes
    // back in here.
    if (const AllocationObserver observer = g_observer.load()) observer();
}

}  // namespace

void SetAllocationObserver(AllocationObserver observer) { g_observer.store(observer); }

}  // namespace testsupport

#if (defined(__SANITIZE_ADDRESS__) || defined(KARVEL_ADDRESS_SANITIZER_RUNTIME)) || \
    defined(__SANITIZE_THREAD__)

extern "C" void __sanitizer_malloc_hook(const volatile void* /*pointer*/, size_t /*size*/) {
    testsupport::Observe();
}

#else

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);

void* malloc(size_t size) noexcept {
    testsupport::Observe();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    testsupport::Observe();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) noexcept {
    testsupport::Observe();
    return __libc_realloc(pointer, size);
}
}

#endif
