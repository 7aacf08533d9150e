// Linked into every test program of a sanitizer build (tests/CMakeLists.txt).
//
// The suppression lists of tests/ are built in, so that every process of a test program has them: a
// shard, a case that runs alone, and a child process a case starts, whatever its environment.
//
// Under the thread sanitizer, GLib's locks are made visible to it. GLib locks its mutexes, condition
// variables and one-time initialisations on the kernel's futex directly, which the sanitizer does not
// see, so everything the font libraries hand from one thread to another under those locks looks raced:
// pango matches each new font description on threads of its own ("[pango] FcFontSetMatch", "[pango]
// FcFontSetSort") and hands the pattern it found to the asking thread through a GLib mutex and
// condition variable. The libraries' own calls of these functions reach the ones below, which call GLib's
// and tell the sanitizer what the lock did. (GLib's calls within itself stay inside GLib, and no report
// lies there.)
#include <dlfcn.h>

#include <cstdint>

#include "sanitizer_suppressions.h"

extern "C" const char* __lsan_default_suppressions() { return karvel_sanitizer::kLeakSuppressions; }
extern "C" const char* __tsan_default_suppressions() { return karvel_sanitizer::kThreadSuppressions; }

#if defined(__SANITIZE_THREAD__)

extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

namespace {

// GLib's own function of that name.
template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using Lock = void (*)(void*);
using TryLock = int (*)(void*);
using Wait = void (*)(void*, void*);
using WaitUntil = int (*)(void*, void*, int64_t);
using OnceEnter = int (*)(volatile void*);
using OnceLeave = void (*)(volatile void*, uintptr_t);

void Locked(Lock real, void* lock) {
    real(lock);
    __tsan_acquire(lock);
}

void Unlocking(Lock real, void* lock) {
    __tsan_release(lock);
    real(lock);
}

int TriedLock(TryLock real, void* lock) {
    const int locked = real(lock);
    if (locked) __tsan_acquire(lock);
    return locked;
}

}  // namespace

// The signatures are GLib's, with its pointer types as void* (gboolean is int, gint64 int64_t, gsize
// uintptr_t).
extern "C" {

void g_mutex_lock(void* mutex) {
    static const Lock real = Real<Lock>("g_mutex_lock");
    Locked(real, mutex);
}
int g_mutex_trylock(void* mutex) {
    static const TryLock real = Real<TryLock>("g_mutex_trylock");
    return TriedLock(real, mutex);
}
void g_mutex_unlock(void* mutex) {
    static const Lock real = Real<Lock>("g_mutex_unlock");
    Unlocking(real, mutex);
}

void g_rec_mutex_lock(void* mutex) {
    static const Lock real = Real<Lock>("g_rec_mutex_lock");
    Locked(real, mutex);
}
int g_rec_mutex_trylock(void* mutex) {
    static const TryLock real = Real<TryLock>("g_rec_mutex_trylock");
    return TriedLock(real, mutex);
}
void g_rec_mutex_unlock(void* mutex) {
    static const Lock real = Real<Lock>("g_rec_mutex_unlock");
    Unlocking(real, mutex);
}

void g_rw_lock_writer_lock(void* lock) {
    static const Lock real = Real<Lock>("g_rw_lock_writer_lock");
    Locked(real, lock);
}
void g_rw_lock_writer_unlock(void* lock) {
    static const Lock real = Real<Lock>("g_rw_lock_writer_unlock");
    Unlocking(real, lock);
}
void g_rw_lock_reader_lock(void* lock) {
    static const Lock real = Real<Lock>("g_rw_lock_reader_lock");
    Locked(real, lock);
}
void g_rw_lock_reader_unlock(void* lock) {
    static const Lock real = Real<Lock>("g_rw_lock_reader_unlock");
    Unlocking(real, lock);
}

// The mutex is let go while the thread waits and held again when the wait ends.
void g_cond_wait(void* cond, void* mutex) {
    static const Wait real = Real<Wait>("g_cond_wait");
    __tsan_release(mutex);
    real(cond, mutex);
    __tsan_acquire(mutex);
}
int g_cond_wait_until(void* cond, void* mutex, int64_t endTime) {
    static const WaitUntil real = Real<WaitUntil>("g_cond_wait_until");
    __tsan_release(mutex);
    const int signalled = real(cond, mutex, endTime);
    __tsan_acquire(mutex);
    return signalled;
}

// A one-time initialisation: what the initialising thread wrote before it left is seen by every thread
// that finds it done.
int g_once_init_enter(volatile void* location) {
    static const OnceEnter real = Real<OnceEnter>("g_once_init_enter");
    const int initialise = real(location);
    if (!initialise) __tsan_acquire(const_cast<void*>(location));
    return initialise;
}
void g_once_init_leave(volatile void* location, uintptr_t result) {
    static const OnceLeave real = Real<OnceLeave>("g_once_init_leave");
    __tsan_release(const_cast<void*>(location));
    real(location, result);
}

}  // extern "C"

#endif
