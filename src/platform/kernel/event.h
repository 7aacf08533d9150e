// Kernel events: the signals by which the system's threads hand work to each other. An auto-reset event
// lets one waiter through per Set; a manual-reset event stays set until Reset. Named events live in one
// process-wide table, so that a thread can open by name an event that another created. Every wait with a
// time-out ends on the current clock (platform::CurrentClock), so a test's fake clock can end it at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int64_t kWaitForever = -1;

enum class EventReset { Auto, Manual };

namespace detail {
struct Waiter;
}

class Event {
public:
    Event(EventReset reset, bool initiallySet);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Creates the event of that name, or opens it when it exists: the last error is then
    // ERROR_ALREADY_EXISTS and the event keeps its own reset mode and state. Null with ERROR_INVALID_HANDLE
    // when the name belongs to another kind of object. An empty name makes an unnamed event.
    static std::shared_ptr<Event> CreateNamed(std::u16string_view name, EventReset reset, bool initiallySet);
    // The live event of that name, or null with ERROR_FILE_NOT_FOUND.
    static std::shared_ptr<Event> OpenNamed(std::u16string_view name);

    void Set();
    void Reset();
    // Releases the threads waiting at this moment (all of them for a manual-reset event, at most one for an
    // auto-reset event) and leaves the event reset.
    void Pulse();
    // True when the event was or became set within the time-out in milliseconds (kWaitForever: none);
    // an auto-reset event is then reset again.
    bool Wait(int64_t timeoutMs);

private:
    friend std::optional<size_t> WaitAny(std::span<Event* const>, int64_t);
    friend bool WaitAll(std::span<Event* const>, int64_t);

    static std::optional<size_t> WaitOn(std::span<Event* const> events, bool all, int64_t timeoutMs);
    static bool TrySatisfy(detail::Waiter& waiter);
    void Take();
    void ReleaseWaiters();

    const EventReset reset_;
    // Both guarded by the kernel lock. A waker hands the signal to a waiter directly, so that a pulse reaches
    // the threads that were waiting although the event is reset before they run.
    bool signalled_;
    std::vector<detail::Waiter*> waiters_;  // in order of arrival
};

// Waits until one of the events is set and takes its signal; answers its index (the lowest when several
// are set), or nullopt when the time-out passed (or the list was empty: ERROR_INVALID_PARAMETER).
std::optional<size_t> WaitAny(std::span<Event* const> events, int64_t timeoutMs);
// Waits until every event is set at the same time and takes all their signals together; false on time-out
// (or for an empty list or one event named twice: ERROR_INVALID_PARAMETER).
bool WaitAll(std::span<Event* const> events, int64_t timeoutMs);

}  // namespace platform
