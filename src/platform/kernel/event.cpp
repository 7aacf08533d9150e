/*
 * Signals and waits meet under one lock. A wait first tries to take its signals at once; failing
 * that, it queues a Waiter from its own stack on each of its events and sleeps. Set and Pulse walk
 * that queue and take signals on the sleeper's behalf, recording the result in the Waiter, so the
 * woken thread just leaves the queues and returns what it finds there.
 */
#include "platform/kernel/event.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <typeindex>
#include <unordered_set>

#include "platform/base/clock.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/object_names.h"

namespace platform {
namespace detail {

// One thread inside a wait: the events it waits on and, once a waker has satisfied it, what satisfied it.
struct Waiter {
    std::span<Event* const> events;
    bool all = false;
    std::optional<size_t> satisfiedBy;
    std::condition_variable wake;
};

}  // namespace detail

namespace {

// One lock for the state of every event, so that a wait on several events sees them all at one instant.
std::mutex& KernelLock() {
    // Never deleted, so threads still using events while the process exits find a live mutex.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

}  // namespace

Event::Event(EventReset reset, bool initiallySet) : reset_(reset), signalled_(initiallySet) {}

std::shared_ptr<Event> Event::CreateNamed(std::u16string_view name, EventReset reset, bool initiallySet) {
    auto make = [&] { return std::static_pointer_cast<void>(std::make_shared<Event>(reset, initiallySet)); };
    if (name.empty()) {
        SetLastError(ERROR_SUCCESS);
        return std::static_pointer_cast<Event>(make());
    }
    detail::NamedObject found = detail::FindOrCreateNamed(name, typeid(Event), make);
    detail::SetLastErrorFor(found.lookup);
    return std::static_pointer_cast<Event>(found.object);
}

std::shared_ptr<Event> Event::OpenNamed(std::u16string_view name) {
    detail::NamedObject found = detail::FindOrCreateNamed(name, typeid(Event), nullptr);
    // Success leaves the last error as it was.
    if (!found.object) detail::SetLastErrorFor(found.lookup);
    return std::static_pointer_cast<Event>(found.object);
}

void Event::Set() {
    std::lock_guard guard(KernelLock());
    signalled_ = true;
    ReleaseWaiters();
}

void Event::Reset() {
    std::lock_guard guard(KernelLock());
    signalled_ = false;
}

void Event::Pulse() {
    std::lock_guard guard(KernelLock());
    signalled_ = true;
    ReleaseWaiters();
    signalled_ = false;
}

bool Event::Wait(int64_t timeoutMs) {
    Event* self[] = {this};
    return WaitOn(self, false, timeoutMs).has_value();
}

void Event::Take() {
    if (reset_ == EventReset::Auto) signalled_ = false;
}

void Event::ReleaseWaiters() {
    for (detail::Waiter* waiter : waiters_) {
        // Satisfying a waiter takes an auto-reset event's signal, which ends the loop; a
        // manual-reset event stays set, so the loop reaches the last waiter.
        if (!signalled_) break;
        if (TrySatisfy(*waiter)) waiter->wake.notify_one();
    }
}

bool Event::TrySatisfy(detail::Waiter& waiter) {
    // A satisfied waiter stays queued until its thread runs; two quick Sets of an auto-reset event
    // must release two waiters, not spend both on the first.
    if (waiter.satisfiedBy) return false;
    if (!waiter.all) {
        for (size_t i = 0; i < waiter.events.size(); ++i) {
            if (waiter.events[i]->signalled_) {
                waiter.events[i]->Take();
                waiter.satisfiedBy = i;
                return true;
            }
        }
        return false;
    }
    // Nothing is taken until all are set: with A set and B not, A's signal stays for others.
    if (!std::all_of(waiter.events.begin(), waiter.events.end(), [](Event* e) { return e->signalled_; }))
        return false;
    for (Event* event : waiter.events)
        event->Take();
    waiter.satisfiedBy = 0;
    return true;
}

std::optional<size_t> Event::WaitOn(std::span<Event* const> events, bool all, int64_t timeoutMs) {
    bool valid = !events.empty() && std::none_of(events.begin(), events.end(), [](Event* e) { return !e; });
    if (valid && all)
        valid = std::unordered_set<Event*>(events.begin(), events.end()).size() == events.size();
    if (!valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }

    std::unique_lock lock(KernelLock());
    detail::Waiter waiter;
    waiter.events = events;
    waiter.all = all;
    if (TrySatisfy(waiter) || timeoutMs == 0) return waiter.satisfiedBy;

    for (Event* event : events)
        event->waiters_.push_back(&waiter);
    // The test is satisfiedBy, not signalled_, since the waker may already have reset the event.
    CurrentClock().WaitFor(waiter.wake, lock, timeoutMs, [&] { return waiter.satisfiedBy.has_value(); });
    // The queues point into this stack frame, so the waiter must leave them before the lock is
    // released; erase also drops the repeats that a WaitAny list may hold.
    for (Event* event : events)
        std::erase(event->waiters_, &waiter);
    return waiter.satisfiedBy;
}

std::optional<size_t> WaitAny(std::span<Event* const> events, int64_t timeoutMs) {
    return Event::WaitOn(events, false, timeoutMs);
}

bool WaitAll(std::span<Event* const> events, int64_t timeoutMs) {
    return Event::WaitOn(events, true, timeoutMs).has_value();
}

}  // namespace platform
