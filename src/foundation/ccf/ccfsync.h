// The platform layer's synchronisation classes: the re-entrant critical section that guards what several
// threads share (a thread that holds it may enter it again, as the system's code relies on), its scoped
// lock, an interlocked counter, a reader/writer lock, a thread-local slot and an event. Each class owns its
// primitives and cannot be copied. Every wait with a time-out goes through platform::CurrentClock(), so a
// fake clock can end it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ccf {

// Told around every entry and exit of the lock it watches, and of the lock's end; lets a diagnostic tool
// follow who holds what. No lock has one unless it is given one.
class LockMonitor {
public:
    virtual ~LockMonitor() = default;
    virtual void BeforeLock(const void* lock) = 0;
    virtual void AfterLock(const void* lock) = 0;
    virtual void BeforeUnlock(const void* lock) = 0;
    virtual void AfterUnlock(const void* lock) = 0;
    virtual void LockDestroyed(const void* lock) = 0;
};

class CriticalSection {
public:
    explicit CriticalSection(LockMonitor* monitor = nullptr) : monitor_(monitor) {}
    ~CriticalSection() {
        if (monitor_) monitor_->LockDestroyed(this);
    }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock() {
        if (monitor_) monitor_->BeforeLock(this);
        mutex_.lock();
        if (monitor_) monitor_->AfterLock(this);
    }
    void Unlock() {
        if (monitor_) monitor_->BeforeUnlock(this);
        mutex_.unlock();
        if (monitor_) monitor_->AfterUnlock(this);
    }

private:
    std::recursive_mutex mutex_;
    LockMonitor* monitor_;
};

// Holds a critical section for a scope and always releases what it took. Locking twice or unlocking what
// it does not hold is reported and ignored, so the section's count stays balanced.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section, bool lockNow = true) : section_(section) {
        if (lockNow) Lock();
    }
    ~ScopedLock() {
        if (held_) section_.Unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    void Lock();
    void Unlock();

private:
    CriticalSection& section_;
    bool held_ = false;
};

// A 32-bit counter changed atomically; the one primitive used without a critical section.
class InterlockedCounter {
public:
    constexpr explicit InterlockedCounter(int32_t value = 0) : value_(value) {}
    InterlockedCounter(const InterlockedCounter&) = delete;
    InterlockedCounter& operator=(const InterlockedCounter&) = delete;

    int32_t Increment() { return value_.fetch_add(1) + 1; }
    int32_t Decrement() { return value_.fetch_sub(1) - 1; }
    int32_t Value() const { return value_.load(); }

    // Sleeps on the current clock, for code that spins on a counter.
    static void Sleep(uint32_t milliseconds);

private:
    std::atomic<int32_t> value_;
};

enum class EventKind { AutoReset = 0, ManualReset = 1 };

// A kernel-style event, not signalled at first. An auto-reset event lets one waiter through per Set; a
// manual-reset event stays signalled until Reset. After Close every operation is reported and fails.
class Event {
public:
    explicit Event(EventKind kind);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // True when signalled, false on time-out (milliseconds; negative waits without one).
    bool Wait(int32_t timeoutMs);
    void Set();
    void Reset();
    // Releases the threads waiting now (one of them for an auto-reset event) and leaves the event not
    // signalled; a thread that starts waiting afterwards is not released.
    void Pulse();
    // Only when no thread waits any more.
    void Close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Many readers or one writer. A waiting writer keeps new readers out, so writers are not starved.
class ReaderWriterLock {
public:
    explicit ReaderWriterLock(LockMonitor* monitor = nullptr);
    ~ReaderWriterLock();
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void AcquireShared();
    void ReleaseShared();
    void AcquireExclusive();
    void ReleaseExclusive();

private:
    CriticalSection section_;
    Event readersMayGo_{EventKind::ManualReset};
    Event writerMayGo_{EventKind::AutoReset};
    int32_t waitingReaders_ = 0;
    int32_t waitingWriters_ = 0;
    int32_t holders_ = 0;  // above 0 readers, -1 a writer
    LockMonitor* monitor_;
};

// One pointer per thread under a process-wide slot.
class ThreadLocalSlot {
public:
    ThreadLocalSlot() = default;
    ~ThreadLocalSlot();
    ThreadLocalSlot(const ThreadLocalSlot&) = delete;
    ThreadLocalSlot& operator=(const ThreadLocalSlot&) = delete;

    // False when no slot is left.
    bool Allocate();
    void* Get() const;
    void Set(void* value);
    void Free();

private:
    pthread_key_t key_{};
    bool allocated_ = false;
};

}  // namespace ccf
