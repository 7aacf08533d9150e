/*
 * Builds the blocking primitives from a mutex, a condition variable and thread-specific keys, and
 * reports misuse through assertions. An event keeps its state behind a pointer that is null once
 * closed. The reader/writer lock keeps its counts under a critical section and sleeps on two
 * events outside it, testing the counts again after each wake.
 */
#include "foundation/ccf/ccfsync.h"

#include <condition_variable>

#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/clock.h"

namespace ccf {

void ScopedLock::Lock() {
    // The section itself would allow a second entry, but the destructor leaves only once: a count
    // of 2 would stay at 1 and keep other threads out.
    if (held_) {
        KX_ASSERT_FAILED();
        return;
    }
    section_.Lock();
    held_ = true;
}

void ScopedLock::Unlock() {
    if (!held_) {
        KX_ASSERT_FAILED();
        return;
    }
    section_.Unlock();
    held_ = false;
}

void InterlockedCounter::Sleep(uint32_t milliseconds) { platform::CurrentClock().Sleep(milliseconds); }

struct Event::State {
    explicit State(EventKind kind) : manualReset(kind == EventKind::ManualReset) {}

    const bool manualReset;
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    int32_t waiters = 0;
    // Counts pulses of a manual-reset event, so that a pulse releases its waiters even though the event is
    // not signalled any more when they wake.
    uint64_t pulses = 0;
};

Event::Event(EventKind kind) : state_(std::make_unique<State>(kind)) {}

Event::~Event() = default;

bool Event::Wait(int32_t timeoutMs) {
    if (!state_) {
        KX_ASSERT_FAILED_MSG(u"Wait on a closed event");
        return false;
    }
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    // Read under the mutex before waiting, so only later pulses count: a waiter that starts at 4
    // is released once the count is 5, even though the event is no longer signalled.
    const uint64_t pulsesAtStart = state.pulses;
    ++state.waiters;
    const bool released = platform::CurrentClock().WaitFor(
        state.changed, lock, timeoutMs, [&] { return state.signalled || state.pulses != pulsesAtStart; });
    --state.waiters;
    // Still under the mutex, so no second waiter can pass on the same signal. Several calls to Set
    // before a waiter runs therefore release just one.
    if (released && !state.manualReset) state.signalled = false;
    return released;
}

void Event::Set() {
    if (!state_) {
        KX_ASSERT_FAILED_MSG(u"Set on a closed event");
        return;
    }
    std::lock_guard lock(state_->mutex);
    state_->signalled = true;
    if (state_->manualReset) {
        state_->changed.notify_all();
    } else {
        state_->changed.notify_one();
    }
}

void Event::Reset() {
    if (!state_) {
        KX_ASSERT_FAILED_MSG(u"Reset on a closed event");
        return;
    }
    std::lock_guard lock(state_->mutex);
    state_->signalled = false;
}

void Event::Pulse() {
    if (!state_) {
        KX_ASSERT_FAILED_MSG(u"Pulse on a closed event");
        return;
    }
    std::lock_guard lock(state_->mutex);
    if (state_->manualReset) {
        ++state_->pulses;
        state_->signalled = false;
        state_->changed.notify_all();
    } else if (state_->waiters > 0) {
        // One of the counted waiters is certain to take the signal and so reset the event again.
        state_->signalled = true;
        state_->changed.notify_one();
    }
}

void Event::Close() {
    if (!state_) {
        KX_ASSERT_FAILED_MSG(u"Close on a closed event");
        return;
    }
    state_.reset();
}

ReaderWriterLock::ReaderWriterLock(LockMonitor* monitor) : monitor_(monitor) {}

ReaderWriterLock::~ReaderWriterLock() {
    KX_ASSERT(holders_ == 0);
    KX_ASSERT(waitingReaders_ == 0);
    KX_ASSERT(waitingWriters_ == 0);
    if (monitor_) monitor_->LockDestroyed(this);
}

void ReaderWriterLock::AcquireShared() {
    // The monitor is called outside the internal section, so its callbacks never run while this
    // call holds that section.
    if (monitor_) monitor_->BeforeLock(this);
    {
        ScopedLock lock(section_);
        while (holders_ < 0 || waitingWriters_ > 0) {
            // Counted before the section is left, so a releasing writer sees this reader. If its
            // Set comes before the Wait below, the manual-reset event stays signalled and the wake
            // is not lost.
            ++waitingReaders_;
            lock.Unlock();
            if (!readersMayGo_.Wait(-1)) KX_ASSERT_FAILED();
            lock.Lock();
            --waitingReaders_;
        }
        ++holders_;
    }
    if (monitor_) monitor_->AfterLock(this);
}

void ReaderWriterLock::ReleaseShared() {
    if (monitor_) monitor_->BeforeUnlock(this);
    {
        ScopedLock lock(section_);
        if (holders_ <= 0) {
            // Nothing to release; counting it would make the lock look held by a writer.
            KX_ASSERT_FAILED();
        } else {
            --holders_;
            // Only the last reader out wakes a writer: with two readers inside, the first release
            // leaves 1 and signals nothing. Waiting readers need no wake here, since the writer
            // they wait behind wakes them when it releases.
            if (holders_ == 0 && waitingWriters_ > 0) writerMayGo_.Set();
        }
    }
    if (monitor_) monitor_->AfterUnlock(this);
}

void ReaderWriterLock::AcquireExclusive() {
    if (monitor_) monitor_->BeforeLock(this);
    {
        ScopedLock lock(section_);
        // Closes the gate left open by an earlier writer's release; otherwise readers kept out by
        // this writer would spin through their wait loop instead of sleeping.
        readersMayGo_.Reset();
        // A wake is no grant: another writer may enter between the signal and the return to the
        // section, so the count is tested again.
        while (holders_ != 0) {
            ++waitingWriters_;
            lock.Unlock();
            if (!writerMayGo_.Wait(-1)) KX_ASSERT_FAILED();
            lock.Lock();
            --waitingWriters_;
        }
        holders_ = -1;
    }
    if (monitor_) monitor_->AfterLock(this);
}

void ReaderWriterLock::ReleaseExclusive() {
    if (monitor_) monitor_->BeforeUnlock(this);
    {
        ScopedLock lock(section_);
        if (holders_ != -1) {
            // Not held by a writer: the readers that do hold it keep it.
            KX_ASSERT_FAILED();
        } else {
            holders_ = 0;
            // Writers go first, one per release; readers are let through together once no writer
            // waits.
            if (waitingWriters_ > 0) {
                writerMayGo_.Set();
            } else if (waitingReaders_ > 0) {
                readersMayGo_.Set();
            }
        }
    }
    if (monitor_) monitor_->AfterUnlock(this);
}

ThreadLocalSlot::~ThreadLocalSlot() {
    if (allocated_) pthread_key_delete(key_);
}

bool ThreadLocalSlot::Allocate() {
    if (allocated_) {
        KX_ASSERT_FAILED();
        return true;
    }
    // The key has no destructor function, so a value still set when its thread ends is not freed
    // by the slot.
    allocated_ = pthread_key_create(&key_, nullptr) == 0;
    return allocated_;
}

void* ThreadLocalSlot::Get() const {
    if (!allocated_) {
        KX_ASSERT_FAILED();
        return nullptr;
    }
    return pthread_getspecific(key_);
}

void ThreadLocalSlot::Set(void* value) {
    if (!allocated_ || pthread_setspecific(key_, value) != 0) KX_ASSERT_FAILED();
}

void ThreadLocalSlot::Free() {
    if (!allocated_ || pthread_key_delete(key_) != 0) {
        KX_ASSERT_FAILED();
        return;
    }
    allocated_ = false;
}

}  // namespace ccf
