/*
 * Checks thread ids, joining with a time limit, abandoning, and the last error kept per thread.
 * Join is what makes results written by a thread readable afterwards, so the tests join before
 * they look. The timeout runs on a FakeClock installed for the test, not on real time.
 */
#include "platform/kernel/thread.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/base/clock.h"
#include "platform/kernel/last_error.h"
#include "support/clock_driver.h"

namespace platform {
namespace {

TEST(Thread, IdsAreStableDistinctAndKnownBeforeTheThreadRuns) {
    std::set<uint32_t> ids = {GetCurrentThreadId()};
    EXPECT_EQ(GetCurrentThreadId(), *ids.begin());
    // The threads run one after another, so the final count of four also shows that the id of an
    // ended thread is not reused here.
    for (int i = 0; i < 3; ++i) {
        uint32_t seenInside = 0;
        Thread thread([&] { seenInside = GetCurrentThreadId(); });
        ASSERT_TRUE(thread.Join(kWaitForever));
        EXPECT_EQ(thread.Id(), seenInside);
        EXPECT_NE(0u, seenInside);
        ids.insert(seenInside);
    }
    EXPECT_EQ(4u, ids.size());
}

TEST(Thread, ABoundedJoinTimesOutOnTheVirtualClockAndTheThreadCanBeAbandoned) {
    FakeClock clock;
    ScopedClock scoped(clock);
    // Shared ownership, captured by value, keeps the event alive for an abandoned thread that may
    // outlast this test's own variables.
    auto gate = std::make_shared<Event>(EventReset::Manual, false);
    {
        Thread blocked([gate] { gate->Wait(kWaitForever); });
        {
            testsupport::AdvanceWhenBlocked advance(clock, 10000);
            EXPECT_FALSE(blocked.Join(10000));
        }
        blocked.Abandon();
    }  // the destructor of an abandoned, still running thread does not block
    auto endedLater = std::make_shared<Event>(EventReset::Manual, false);
    {
        Thread second([gate, endedLater] {
            gate->Wait(kWaitForever);
            endedLater->Set();
        });
        second.Abandon();
        gate->Set();
        EXPECT_TRUE(second.Join(kWaitForever)) << "an abandoned thread can still be joined";
    }
    // A wait of zero succeeds only if the event is already set, so the join really lasted until
    // the thread's work was done.
    EXPECT_TRUE(endedLater->Wait(0));
}

TEST(Thread, TheLastErrorBelongsToEachThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starting from 1 shows that the ERROR_SUCCESS seen below was read in the new thread.
    DWORD seenInside = 1;
    Thread thread([&] {
        seenInside = GetLastError();
        SetLastError(ERROR_FILE_NOT_FOUND);
    });
    ASSERT_TRUE(thread.Join(kWaitForever));
    EXPECT_EQ(ERROR_SUCCESS, seenInside);
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
}

}  // namespace
}  // namespace platform
