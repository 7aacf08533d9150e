/*
 * Keeps window and thread timers in the list of the thread that set them and works out which is
 * due and how long to wait. SetTimer stores an absolute due time on the monotonic clock; the two
 * Locked functions compare it with the current time under the same window filter, so the wait and
 * the pick agree. The lists are read and changed under the window system's mutex.
 */
#include "platform/ui/timer.h"

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/kernel/last_error.h"
#include "platform/ui/window_system.h"

namespace platform {

using detail::ThreadState;
using detail::Timer;
using detail::WindowSystem;

namespace detail {

// Answers the due timer with the earliest due time, or null. The pointer leads into the thread's
// own list, so it is good only under the lock and until the list changes; the timer is neither
// removed nor rearmed here.
Timer* DueTimerLocked(ThreadState& thread, HWND filter) {
    const int64_t now = CurrentClock().MonotonicNs();
    Timer* first = nullptr;
    for (Timer& timer : thread.timers) {
        if (timer.dueNs > now || !MatchesWindowFilterLocked(filter, timer.hwnd)) continue;
        // Equal due times are settled by the serial: of two timers due at 500, serial 7 goes
        // before serial 9.
        if (!first || std::tie(timer.dueNs, timer.serial) < std::tie(first->dueNs, first->serial))
            first = &timer;
    }
    return first;
}

std::optional<int64_t> NanosecondsUntilTimerLocked(ThreadState& thread, HWND filter) {
    const int64_t now = CurrentClock().MonotonicNs();
    std::optional<int64_t> soonest;
    for (const Timer& timer : thread.timers) {
        if (!MatchesWindowFilterLocked(filter, timer.hwnd)) continue;
        // An overdue timer counts as a wait of 0, not a negative one.
        int64_t wait = std::max<int64_t>(0, timer.dueNs - now);
        if (!soonest || wait < *soonest) soonest = wait;
    }
    return soonest;
}

}  // namespace detail

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT intervalMs, TIMERPROC proc) {
    ThreadState& self = detail::CurrentThread();
    WindowSystem& ws = WindowSystem::Get();
    std::lock_guard guard(ws.mutex);
    if (hwnd) {
        detail::Window* window = ws.Find(hwnd);
        if (!window || !window->parent) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (window->thread.get() != &self) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    auto existing = std::find_if(self.timers.begin(), self.timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // Without a window, an id that names a running thread timer restarts that timer under the same
    // id; otherwise the caller's id is replaced by a fresh one.
    if (!hwnd && existing == self.timers.end()) id = ws.nextThreadTimerId++;
    // An interval of 0 would make a timer that is always due; the shortest is 1 ms.
    const UINT interval = std::max<UINT>(1, intervalMs);
    // The interval is widened before the multiplication, since 5000 ms is 5000000000 ns and would
    // overflow 32 bits. A restart also takes a new serial, so it falls behind timers due at the
    // same moment.
    Timer timer{hwnd,     id,
                interval, CurrentClock().MonotonicNs() + int64_t{interval} * 1000000,
                proc,     ws.nextTimerSerial++};
    if (existing != self.timers.end())
        *existing = timer;
    else
        self.timers.push_back(timer);
    // An answer of 0 means failure, so a window timer with id 0 answers 1 although it is stored
    // under 0.
    return hwnd && id == 0 ? 1 : id;
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WindowSystem::Get().mutex);
    size_t removed = std::erase_if(self.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (removed == 0) SetLastError(ERROR_INVALID_PARAMETER);
    return removed != 0;
}

std::optional<int64_t> NanosecondsUntilNextTimer() {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WindowSystem::Get().mutex);
    return detail::NanosecondsUntilTimerLocked(self, nullptr);
}

}  // namespace platform
