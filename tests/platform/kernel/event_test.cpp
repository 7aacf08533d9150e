/*
 * Exercises events under a fake clock, so waits of many seconds end without real time passing. The
 * fixture starts threads that block on an event, the test signals it, and moving the clock on then
 * ends the waits still pending, so a count of successful waits shows how many threads the signal
 * reached. Other tests wait on two events at once, with zero time-outs for a table of states and
 * with a blocked thread for wake-ups. The named-event tests use neither clock nor fixture and
 * check how a name is shared, refused and freed.
 */
#include "platform/kernel/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/kernel/file_mapping.h"
#include "platform/kernel/last_error.h"
#include "support/clock_driver.h"

namespace platform {
namespace {

class EventTest : public ::testing::Test {
protected:
    // Starts threads that each wait up to 10 s on the event, and returns once all of them are blocked.
    void StartWaiters(Event& event, int count) {
        for (int i = 0; i < count; ++i)
            waiters_.emplace_back([this, &event] {
                // Wait answers true only for a signal, so a thread that times out leaves the count
                // alone.
                if (event.Wait(10000)) ++released_;
            });
        // Waiting for the clock to count every thread matters because a Pulse sent before they
        // block would reach nobody.
        while (clock_.BoundedWaiters() < static_cast<size_t>(count))
            std::this_thread::yield();
    }
    // Lets the waiters still blocked time out, and answers how many were released before.
    int FinishWaiters() {
        clock_.Advance(10000);
        for (auto& t : waiters_)
            t.join();
        // Emptying the list and zeroing the count lets one test run several batches, as the two
        // halves of the first test do.
        waiters_.clear();
        return released_.exchange(0);
    }

    // Declared before scoped_, which holds on to it, so the clock is built first and destroyed
    // last.
    FakeClock clock_;
    ScopedClock scoped_{clock_};
    std::vector<std::thread> waiters_;
    std::atomic<int> released_{0};
};

TEST_F(EventTest, SetReleasesOneWaiterOfAnAutoResetEventAndEveryWaiterOfAManualOne) {
    Event autoReset(EventReset::Auto, false);
    StartWaiters(autoReset, 2);
    autoReset.Set();
    EXPECT_EQ(1, FinishWaiters());
    EXPECT_FALSE(autoReset.Wait(0)) << "the released waiter took the signal";

    Event manual(EventReset::Manual, false);
    StartWaiters(manual, 2);
    manual.Set();
    EXPECT_EQ(2, FinishWaiters());
    EXPECT_TRUE(manual.Wait(0)) << "a manual-reset event stays set";
}

TEST_F(EventTest, PulseReleasesTheWaitersOfTheMomentAndLeavesTheEventReset) {
    struct {
        EventReset reset;
        // Two threads wait in each case, so 2 means everyone was released and 1 means a single
        // thread was.
        int released;
    } cases[] = {{EventReset::Manual, 2}, {EventReset::Auto, 1}};
    for (const auto& c : cases) {
        Event event(c.reset, false);
        StartWaiters(event, 2);
        event.Pulse();
        EXPECT_EQ(c.released, FinishWaiters());
        EXPECT_FALSE(event.Wait(0));
    }
    // With no thread blocked, a pulse leaves nothing behind, unlike Set, whose signal would
    // satisfy the next wait.
    Event nobodyWaiting(EventReset::Manual, false);
    nobodyWaiting.Pulse();
    EXPECT_FALSE(nobodyWaiting.Wait(0));
}

TEST_F(EventTest, AWaitTimesOutOnTheVirtualClock) {
    Event event(EventReset::Auto, false);
    uint64_t before = clock_.TickCount64();
    {
        // Wait blocks this very thread, so the time has to be moved on by the helper rather than
        // by a later statement here.
        testsupport::AdvanceWhenBlocked advance(clock_, 20000);
        EXPECT_FALSE(event.Wait(20000));
    }
    EXPECT_EQ(before + 20000, clock_.TickCount64());
}

TEST_F(EventTest, WaitAnyAndWaitAllOnEventsAlreadySetOrNot) {
    // Events: a (auto), b (manual). Zero time-outs, so the answer is what is set now.
    struct {
        bool aSet, bSet;
        std::optional<size_t> any;  // WaitAny on fresh events
        bool all;                   // WaitAll on fresh events
        bool aAfterAll, bAfterAll;  // still set after the WaitAll
    } cases[] = {
        {false, false, std::nullopt, false, false, false},
        {false, true, 1, false, false, true},
        {true, false, 0, false, true, false},  // a failed WaitAll takes no signal
        {true, true, 0, true, false, true},    // the lowest index wins; WaitAll takes a's signal
    };
    for (const auto& c : cases) {
        // WaitAny and WaitAll each get their own pair, since a successful wait takes the signal of
        // an auto-reset event and would spoil the other's result.
        Event a1(EventReset::Auto, c.aSet), b1(EventReset::Manual, c.bSet);
        Event* forAny[] = {&a1, &b1};
        EXPECT_EQ(c.any, WaitAny(forAny, 0));

        Event a2(EventReset::Auto, c.aSet), b2(EventReset::Manual, c.bSet);
        Event* forAll[] = {&a2, &b2};
        EXPECT_EQ(c.all, WaitAll(forAll, 0));
        EXPECT_EQ(c.aAfterAll, a2.Wait(0));
        EXPECT_EQ(c.bAfterAll, b2.Wait(0));
    }
}

TEST_F(EventTest, WaitAllEndsOnlyWhenTheLastEventIsSet) {
    Event a(EventReset::Auto, false), b(EventReset::Auto, false);
    // Stays empty until the thread stores an answer; it is read only after the join.
    std::optional<bool> result;
    std::thread waiter([&] {
        Event* both[] = {&a, &b};
        result = WaitAll(both, 10000);
    });
    while (clock_.BoundedWaiters() == 0)
        std::this_thread::yield();
    a.Set();
    EXPECT_TRUE(a.Wait(0)) << "a partly satisfied WaitAll leaves the signal where it is";
    // The check above consumed a's signal, so a must be set again before b can complete the pair.
    a.Set();
    b.Set();
    waiter.join();
    EXPECT_EQ(true, result);
    EXPECT_FALSE(a.Wait(0));
    EXPECT_FALSE(b.Wait(0));
}

TEST_F(EventTest, WaitAnyWakesForTheEventThatIsSet) {
    Event a(EventReset::Auto, false), b(EventReset::Auto, false);
    std::optional<size_t> result;
    std::thread waiter([&] {
        Event* either[] = {&a, &b};
        result = WaitAny(either, 10000);
    });
    while (clock_.BoundedWaiters() == 0)
        std::this_thread::yield();
    b.Set();
    waiter.join();
    EXPECT_EQ(1u, result);
}

TEST_F(EventTest, BadWaitListsFail) {
    Event a(EventReset::Manual, true);
    Event* twice[] = {&a, &a};
    EXPECT_FALSE(WaitAll(twice, 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(0u, WaitAny(twice, 0)) << "WaitAny may name an event twice";
    // The answer is an optional index, so false here means no index at all; index 0 would count as
    // true.
    EXPECT_FALSE(WaitAny({}, 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(NamedEvent, OneNameOneEventWhileAnyoneHoldsIt) {
    const std::u16string name = u"ZORCancelableReqUserCancelEvent";
    EXPECT_EQ(nullptr, Event::OpenNamed(name));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    auto created = Event::CreateNamed(name, EventReset::Auto, false);
    ASSERT_NE(nullptr, created);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    // Asks for a different mode and a set state on purpose, so that any change to the existing
    // event would show below.
    auto again = Event::CreateNamed(name, EventReset::Manual, true);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_EQ(created, again);
    EXPECT_FALSE(created->Wait(0)) << "the existing event keeps its mode and state";

    std::thread other([&] { Event::OpenNamed(name)->Set(); });
    other.join();
    EXPECT_TRUE(created->Wait(0));
    EXPECT_FALSE(created->Wait(0)) << "still auto-reset";

    // Both pointers share the one event, so the name is freed only when the second is dropped too.
    created.reset();
    again.reset();
    EXPECT_EQ(nullptr, Event::OpenNamed(name)) << "the name is free once nobody holds the event";
}

TEST(NamedEvent, ANameTakenByAnotherKindOfObjectIsRefused) {
    // The mapping stays alive to the end of the test and so keeps the name occupied.
    auto mapping = FileMapping::Create(u"SharedName", 16);
    EXPECT_EQ(nullptr, Event::CreateNamed(u"SharedName", EventReset::Auto, false));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(nullptr, Event::OpenNamed(u"SharedName"));
}

TEST(NamedEvent, EmptyNamesMakeDistinctUnnamedEvents) {
    auto a = Event::CreateNamed(u"", EventReset::Auto, false);
    auto b = Event::CreateNamed(u"", EventReset::Auto, false);
    EXPECT_NE(a, b);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
}

}  // namespace
}  // namespace platform
