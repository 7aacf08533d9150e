// The one source of time for the whole system: wall time, local time, the monotonic tick count and
// sleeping. Production code asks CurrentClock(); tests install a FakeClock, whose time only moves when
// the test (or a sleeping thread) advances it, so waits of many seconds run in no time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

// Broken-down time, as the system's formats need it.
struct SystemTime {
    int year = 1970;
    int month = 1;      // 1..12
    int dayOfWeek = 4;  // 0 = Sunday
    int day = 1;        // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since 1970-01-01 UTC.
    virtual int64_t UnixTimeMs() const = 0;
    // Minutes to add to UTC to get local time at the given instant.
    virtual int32_t UtcOffsetMinutes(int64_t unixTimeMs) const = 0;
    // Monotonic nanoseconds since an arbitrary start; never goes back.
    virtual int64_t MonotonicNs() const = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;

    // Waits on a condition variable until the predicate holds or the time-out (milliseconds, negative for
    // none) passes on this clock; answers the predicate's last value. Every bounded wait of the system
    // goes through here, so that a fake clock can end it.
    virtual bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t timeoutMs,
                         const std::function<bool()>& predicate) = 0;

    // Milliseconds of the monotonic clock, wrapping at 32 bits like the platform's tick count.
    uint32_t TickCount() const { return static_cast<uint32_t>(MonotonicNs() / 1000000); }
    uint64_t TickCount64() const { return static_cast<uint64_t>(MonotonicNs() / 1000000); }

    SystemTime UtcTime() const { return Breakdown(UnixTimeMs()); }
    SystemTime LocalTime() const {
        int64_t now = UnixTimeMs();
        return Breakdown(now + int64_t{UtcOffsetMinutes(now)} * 60000);
    }
    int64_t UnixTimeSeconds() const { return UnixTimeMs() / 1000; }

    static SystemTime Breakdown(int64_t unixTimeMs);
    static int64_t Compose(const SystemTime& time);
};

class SystemClock final : public Clock {
public:
    int64_t UnixTimeMs() const override;
    int32_t UtcOffsetMinutes(int64_t unixTimeMs) const override;
    int64_t MonotonicNs() const override;
    void Sleep(uint32_t milliseconds) override;
    bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t timeoutMs,
                 const std::function<bool()>& predicate) override;
};

// Virtual time. Advance() moves wall and monotonic time together and wakes every waiter whose deadline
// has come; Sleep() advances the clock itself. A wait with a time-out also ends once the clock passes its
// deadline, whoever advances it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(int64_t unixTimeMs = 1'700'000'000'000, int32_t utcOffsetMinutes = 0);

    int64_t UnixTimeMs() const override;
    int32_t UtcOffsetMinutes(int64_t unixTimeMs) const override;
    int64_t MonotonicNs() const override;
    void Sleep(uint32_t milliseconds) override;
    bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t timeoutMs,
                 const std::function<bool()>& predicate) override;

    void Advance(int64_t milliseconds);
    void AdvanceNs(int64_t nanoseconds);
    void SetUnixTimeMs(int64_t unixTimeMs);
    void SetUtcOffsetMinutes(int32_t minutes);

    // Threads inside a WaitFor with a time-out just now. A test that must advance the clock only once a
    // thread is blocked (so that its wait ends on the virtual deadline) waits for this to become non-zero.
    size_t BoundedWaiters();
    // Moves the clock on to the earliest deadline of the threads inside a WaitFor with a time-out, when it
    // lies ahead: a test that lets blocked threads' waits run out one by one passes no more time than they
    // wait, however often it calls this before a woken thread has left its wait.
    void AdvanceToNextDeadline();

private:
    void WakeWaiters();

    struct Waiter {
        std::condition_variable* cv;
        int64_t deadlineNs;
    };

    std::atomic<int64_t> wallMs_;
    std::atomic<int64_t> monotonicNs_{0};
    std::atomic<int32_t> offsetMinutes_;
    std::mutex waitersMutex_;
    // Threads inside WaitFor with a deadline; their condition variables are notified on every advance.
    std::vector<Waiter> waiters_;
};

// The clock the system uses; the system clock unless a test installed another.
Clock& CurrentClock();
void SetCurrentClock(Clock* clock);  // nullptr restores the system clock

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { SetCurrentClock(&clock); }
    ~ScopedClock() { SetCurrentClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
