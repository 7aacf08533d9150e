/*
 * Checks the conversion between Unix milliseconds and calendar fields, then a clock whose time
 * moves only when a test moves it. Sleeping, advancing and bounded waits share that one simulated
 * time, so a wait of 10 seconds ends as soon as another thread advances the clock past its
 * deadline.
 */
#include "platform/base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {
namespace {

TEST(Clock, BreakdownAndComposeAreInverse) {
    struct {
        int64_t ms;
        // Days of the week count from Sunday as 0, so Thursday 1 January 1970 is 4.
        int year, month, day, dayOfWeek, hour, minute, second, millis;
    } cases[] = {
        {0, 1970, 1, 1, 4, 0, 0, 0, 0},
        {951782400000 + 3723004, 2000, 2, 29, 2, 1, 2, 3, 4},
        {-1, 1969, 12, 31, 3, 23, 59, 59, 999},
        {4102444800000, 2100, 1, 1, 5, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SystemTime t = Clock::Breakdown(c.ms);
        EXPECT_EQ(c.year, t.year);
        EXPECT_EQ(c.month, t.month);
        EXPECT_EQ(c.day, t.day);
        EXPECT_EQ(c.dayOfWeek, t.dayOfWeek);
        EXPECT_EQ(c.hour, t.hour);
        EXPECT_EQ(c.minute, t.minute);
        EXPECT_EQ(c.second, t.second);
        EXPECT_EQ(c.millis, t.milliseconds);
        EXPECT_EQ(c.ms, Clock::Compose(t));
    }
}

TEST(FakeClock, LocalTimeUsesItsOffsetAndSleepAdvances) {
    // Starts at Unix time 0 with local time 90 minutes ahead, hence 01:30.
    FakeClock clock(0, 90);
    EXPECT_EQ(1, clock.LocalTime().hour);
    EXPECT_EQ(30, clock.LocalTime().minute);
    uint32_t before = clock.TickCount();
    clock.Sleep(1000);
    EXPECT_EQ(before + 1000, clock.TickCount());
    EXPECT_EQ(1000, clock.UnixTimeMs());
}

TEST(FakeClock, BoundedWaitEndsWhenAnotherThreadAdvancesPastTheDeadline) {
    FakeClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    std::thread advancer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        clock.Advance(10000);
    });
    std::unique_lock lock(mutex);
    bool signalled = clock.WaitFor(cv, lock, 10000, [] { return false; });
    lock.unlock();
    advancer.join();
    EXPECT_FALSE(signalled);
}

// Two threads wait with different bounds: each call moves the clock to the earliest deadline still ahead,
// never past it, however often it comes before the woken thread has left its wait.
TEST(FakeClock, AdvancingToTheNextDeadlineEndsTheWaitsWithoutPassingThem) {
    FakeClock clock;
    const uint64_t start = clock.TickCount64();
    std::atomic<int> ended{0};
    const auto waitFor = [&clock, &ended](int64_t ms) {
        std::mutex mutex;
        std::condition_variable cv;
        std::unique_lock lock(mutex);
        EXPECT_FALSE(clock.WaitFor(cv, lock, ms, [] { return false; }));
        ++ended;
    };
    std::thread shortWait(waitFor, 3000);
    std::thread longWait(waitFor, 8000);
    // Both waits must be registered before the clock first moves: a wait of 8000 begun at 3000
    // would end at 11000.
    while (clock.BoundedWaiters() < 2)
        std::this_thread::yield();
    while (ended < 2)
        clock.AdvanceToNextDeadline();
    shortWait.join();
    longWait.join();
    EXPECT_EQ(clock.TickCount64() - start, 8000u);
    clock.AdvanceToNextDeadline();  // no one waits
    EXPECT_EQ(clock.TickCount64() - start, 8000u);
}

}  // namespace
}  // namespace platform
