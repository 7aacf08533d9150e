/*
 * Supplies the time through two interchangeable clocks, one reading the system and one whose time
 * moves only when told to, and converts between Unix milliseconds and calendar fields. Callers
 * reach the clock in force through CurrentClock. On the fake clock a bounded wait records its
 * deadline, and an advance moves the time and then wakes the recorded waiters, which check their
 * condition and deadline again.
 */
#include "platform/base/clock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {
namespace {

std::atomic<Clock*> g_current{nullptr};

// Rounds down where C++ division rounds towards zero: -1 ms divided by a day's length gives -1,
// not 0, so a moment before 1970 falls on the day before.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Counts years from March, which puts the leap day at the end of a year; January and February
    // belong to the year before. For 1970-01-01 that gives year 1969, era 4, yoe 369, doy 306 and
    // doe 135080, and the sum comes to 0.
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Runs the same steps backwards. Day 0 gives era 4, yoe 369 and doy 306, hence mp 10, which is
// January, and so the year goes up by one to 1970.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

}  // namespace

SystemTime Clock::Breakdown(int64_t unixTimeMs) {
    SystemTime t;
    int64_t days = FloorDiv(unixTimeMs, 86400000);
    int64_t msOfDay = unixTimeMs - days * 86400000;
    CivilFromDays(days, t.year, t.month, t.day);
    // Adding 11 keeps the sum positive for days before 1970: day 0 gives 4 and day -1 gives 3, a
    // Wednesday, with Sunday as 0.
    t.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    t.hour = static_cast<int>(msOfDay / 3600000);
    t.minute = static_cast<int>(msOfDay / 60000 % 60);
    t.second = static_cast<int>(msOfDay / 1000 % 60);
    t.milliseconds = static_cast<int>(msOfDay % 1000);
    return t;
}

// Ignores dayOfWeek and checks no ranges. The time fields are simply added up, so hour 24 lands on
// midnight of the next day.
int64_t Clock::Compose(const SystemTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400000 + int64_t{t.hour} * 3600000 +
           int64_t{t.minute} * 60000 + int64_t{t.second} * 1000 + t.milliseconds;
}

int64_t SystemClock::UnixTimeMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Depends on the moment asked about, since daylight saving time may change the offset. Zones east
// of UTC are positive, so 3600 seconds give 60; a failed conversion gives 0.
int32_t SystemClock::UtcOffsetMinutes(int64_t unixTimeMs) const {
    time_t seconds = static_cast<time_t>(FloorDiv(unixTimeMs, 1000));
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr) return 0;
    return static_cast<int32_t>(local.tm_gmtoff / 60);
}

int64_t SystemClock::MonotonicNs() const {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::Sleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The caller must hold the lock. A negative timeout waits without limit; otherwise the result is
// the predicate's value when the wait ends.
bool SystemClock::WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t timeoutMs,
                          const std::function<bool()>& predicate) {
    if (timeoutMs < 0) {
        cv.wait(lock, predicate);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), predicate);
}

FakeClock::FakeClock(int64_t unixTimeMs, int32_t utcOffsetMinutes)
    : wallMs_(unixTimeMs), offsetMinutes_(utcOffsetMinutes) {}

int64_t FakeClock::UnixTimeMs() const { return wallMs_.load(); }

int32_t FakeClock::UtcOffsetMinutes(int64_t) const { return offsetMinutes_.load(); }

int64_t FakeClock::MonotonicNs() const { return monotonicNs_.load(); }

// Does not block: it moves the time for everyone and wakes the bounded waiters.
void FakeClock::Sleep(uint32_t milliseconds) { Advance(milliseconds); }

bool FakeClock::WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t timeoutMs,
                        const std::function<bool()>& predicate) {
    // An unlimited wait is not recorded, so advancing the clock does not wake it; only a
    // notification of its own condition variable does.
    if (timeoutMs < 0) {
        cv.wait(lock, predicate);
        return true;
    }
    const int64_t deadline = MonotonicNs() + timeoutMs * 1000000;
    {
        // Taken while the caller's lock is held, so code that holds waitersMutex_ must not go on
        // to take a caller's lock.
        std::lock_guard guard(waitersMutex_);
        waiters_.push_back({&cv, deadline});
    }
    bool result = predicate();
    // A short real-time slice guards against an advance that lands between the check and the wait.
    while (!result && MonotonicNs() < deadline) {
        cv.wait_for(lock, std::chrono::milliseconds(2));
        result = predicate();
    }
    {
        std::lock_guard guard(waitersMutex_);
        waiters_.erase(
            std::find_if(waiters_.begin(), waiters_.end(), [&cv](const Waiter& w) { return w.cv == &cv; }));
    }
    return result;
}

void FakeClock::Advance(int64_t milliseconds) { AdvanceNs(milliseconds * 1000000); }

void FakeClock::AdvanceNs(int64_t nanoseconds) {
    // The time moves before the wake-up, so that a woken waiter already sees its deadline reached.
    monotonicNs_ += nanoseconds;
    wallMs_ += nanoseconds / 1000000;
    WakeWaiters();
}

// Moves the wall time alone; deadlines follow the monotonic time and are not affected.
void FakeClock::SetUnixTimeMs(int64_t unixTimeMs) { wallMs_ = unixTimeMs; }

void FakeClock::SetUtcOffsetMinutes(int32_t minutes) { offsetMinutes_ = minutes; }

size_t FakeClock::BoundedWaiters() {
    std::lock_guard guard(waitersMutex_);
    return waiters_.size();
}

void FakeClock::AdvanceToNextDeadline() {
    int64_t next = 0;
    {
        std::lock_guard guard(waitersMutex_);
        if (waiters_.empty()) return;
        next = std::min_element(waiters_.begin(), waiters_.end(), [](const Waiter& a, const Waiter& b) {
                   return a.deadlineNs < b.deadlineNs;
               })->deadlineNs;
    }
    // The mutex is free again by now, as it must be: AdvanceNs locks it in WakeWaiters. With waits
    // due at 5 and 20 ms and the time at 0, the clock moves by 5 ms; a deadline already reached
    // moves nothing.
    const int64_t now = MonotonicNs();
    if (next > now) AdvanceNs(next - now);
}

void FakeClock::WakeWaiters() {
    std::lock_guard guard(waitersMutex_);
    for (const Waiter& waiter : waiters_)
        waiter.cv->notify_all();
}

// Falls back to the system clock while none is set. The pointer is not owned, so a clock that was
// set must outlive its use.
Clock& CurrentClock() {
    static SystemClock system;
    Clock* clock = g_current.load(std::memory_order_acquire);
    return clock ? *clock : system;
}

void SetCurrentClock(Clock* clock) { g_current.store(clock, std::memory_order_release); }

}  // namespace platform
