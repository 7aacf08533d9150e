/*
 * Exercises the locks, counters, events and thread-local slots of ccfsync.h, from one thread and
 * from several. Misuse is judged by a running count of failed assertions: a test reads the count
 * first and compares it after the wrong calls. Where a wait has to be running before it can be
 * ended, the wait goes to std::async and RepeatUntilReady repeats the ending action until the
 * future is ready. A primitive that fails to release a thread therefore shows up as a hang rather
 * than as a failed expectation.
 */
#include "foundation/ccf/ccfsync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ccf/ccfdbgp.h"
#include "foundation/ccf/ccfsyncp.h"
#include "platform/base/clock.h"

namespace {

using namespace std::chrono_literals;

class RecordingMonitor : public ccf::LockMonitor {
public:
    void BeforeLock(const void*) override { log += "BeforeLock "; }
    void AfterLock(const void*) override { log += "AfterLock "; }
    void BeforeUnlock(const void*) override { log += "BeforeUnlock "; }
    void AfterUnlock(const void*) override { log += "AfterUnlock "; }
    void LockDestroyed(const void*) override { log += "LockDestroyed"; }

    // LockDestroyed alone adds no space behind its name, so the whole text compares equal only
    // when it comes last.
    std::string log;
};

// Drives the action until the future is ready: for waits that must start before the action can end them.
template <typename T, typename Action>
T RepeatUntilReady(std::future<T>& result, Action action) {
    // The short wait also paces the loop. The action may run many times before the other thread
    // has begun to wait, so it must be harmless to repeat, and there is no limit on the rounds.
    while (result.wait_for(1ms) != std::future_status::ready)
        action();
    return result.get();
}

TEST(CriticalSection, TellsItsMonitorAroundEveryEntryAndExit) {
    RecordingMonitor monitor;
    {
        ccf::CriticalSection section(&monitor);
        // Declared after the section and so destroyed before it: the unlock is logged ahead of
        // LockDestroyed.
        ccf::ScopedLock lock(section);
    }
    EXPECT_EQ("BeforeLock AfterLock BeforeUnlock AfterUnlock LockDestroyed", monitor.log);
}

TEST(ScopedLock, ReportsAndIgnoresADoubleLockOrUnlock) {
    ccf::CriticalSection section;
    // Other tests in this process cause failures on purpose, so only the difference means
    // anything.
    const int before = ccf::GetAssertFailureCount();
    {
        ccf::ScopedLock lock(section);
        // The constructor has taken the section already, so this is the first failure and the
        // second Unlock is the other. The final Lock is valid and leaves the destructor one entry
        // to give back.
        lock.Lock();
        lock.Unlock();
        lock.Unlock();
        lock.Lock();
    }
    EXPECT_EQ(before + 2, ccf::GetAssertFailureCount());
    // Balanced: another thread can take the section now.
    std::thread([&] { ccf::ScopedLock other(section); }).join();
}

TEST(InterlockedCounter, AnswersTheNewValue) {
    ccf::InterlockedCounter counter(5);
    EXPECT_EQ(6, counter.Increment());
    EXPECT_EQ(5, counter.Decrement());
    EXPECT_EQ(4, counter.Decrement());
    EXPECT_EQ(4, counter.Value());
}

TEST(ReaderWriterLock, ReadersShareAndWritersExcludeEveryone) {
    ccf::ReaderWriterLock lock;
    lock.AcquireShared();
    // Joined while this thread still holds its shared lock: if a second reader were kept out, the
    // join would never return.
    std::thread([&] {
        lock.AcquireShared();
        lock.ReleaseShared();
    }).join();
    lock.ReleaseShared();

    // Writers keep the value even between their two steps; readers must never see it odd.
    int value = 0;
    // Atomic because several readers can be inside at once; value is a plain int because it
    // changes only under the exclusive lock.
    std::atomic<int> oddSeen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                lock.AcquireExclusive();
                ++value;
                ++value;
                lock.ReleaseExclusive();
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                lock.AcquireShared();
                if (value % 2 != 0) ++oddSeen;
                lock.ReleaseShared();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 3 writers x 300 rounds x 2 steps = 1800. A smaller total would mean that two writers
    // overlapped and lost a step.
    EXPECT_EQ(1800, value);
    EXPECT_EQ(0, oddSeen.load());
}

TEST(ReaderWriterLock, ReleaseWithoutHoldingIsReportedAndChangesNothing) {
    ccf::ReaderWriterLock lock;
    const int before = ccf::GetAssertFailureCount();
    lock.ReleaseShared();
    lock.AcquireShared();
    lock.ReleaseExclusive();  // readers hold it, not a writer
    lock.ReleaseShared();
    // Getting the lock exclusively here shows that the two refused releases left no stray reader
    // or writer behind.
    lock.AcquireExclusive();
    lock.ReleaseExclusive();
    EXPECT_EQ(before + 2, ccf::GetAssertFailureCount());
}

TEST(Event, AutoResetLetsOneWaitThroughAndManualResetStaysSignalled) {
    struct {
        ccf::EventKind kind;
        bool firstWait;
        bool secondWait;
    } cases[] = {
        {ccf::EventKind::AutoReset, true, false},
        {ccf::EventKind::ManualReset, true, true},
    };
    for (const auto& c : cases) {
        ccf::Event event(c.kind);
        // A timeout of 0 asks for the state without blocking; a new event is not signalled.
        EXPECT_FALSE(event.Wait(0));
        event.Set();
        EXPECT_EQ(c.firstWait, event.Wait(0));
        EXPECT_EQ(c.secondWait, event.Wait(0));
        event.Reset();
        EXPECT_FALSE(event.Wait(0));
    }
}

TEST(Event, SetFromAnotherThreadReleasesWaitersWithoutTimeOut) {
    ccf::Event event(ccf::EventKind::ManualReset);
    // -1 sets no time limit. Set may run before either thread waits, which does no harm because a
    // ManualReset signal stays.
    auto first = std::async(std::launch::async, [&] { return event.Wait(-1); });
    auto second = std::async(std::launch::async, [&] { return event.Wait(-1); });
    event.Set();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
}

TEST(Event, FakeClockEndsATimedWait) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    ccf::Event event(ccf::EventKind::AutoReset);
    auto waited = std::async(std::launch::async, [&] { return event.Wait(5000); });
    // Nobody knows when the wait begins, so one Advance could come too early and be lost on it.
    // Once it has begun, five steps of 1000 cover its 5000, and it answers false for the time-out.
    EXPECT_FALSE(RepeatUntilReady(waited, [&] { clock.Advance(1000); }));
}

TEST(Event, ClosedEventReportsEveryUse) {
    ccf::Event event(ccf::EventKind::ManualReset);
    event.Close();
    // Read after the first Close, which is valid; the second Close is one of the four failures.
    const int before = ccf::GetAssertFailureCount();
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    event.Reset();
    event.Close();
    EXPECT_EQ(before + 4, ccf::GetAssertFailureCount());
}

TEST(SyncEvent, StatusCodesOfEachStep) {
    ccf::SyncEvent* event = nullptr;
    ASSERT_EQ(ccf::kSyncOk, ccf::CreateSyncEvent(&event));
    // One event goes through all the steps, so their order matters: the second wait shows that the
    // first did not use up the signal, and the destroying step has to stay last.
    struct {
        const char* step;
        // Lambdas without captures convert to this pointer type, so waits that need a timeout can
        // stand beside the plain functions.
        ccf::SyncStatus (*operation)(ccf::SyncEvent*);
        ccf::SyncStatus status;
    } steps[] = {
        {"created signalled", [](ccf::SyncEvent* e) { return ccf::WaitSyncEvent(e, 0); }, ccf::kSyncOk},
        {"manual reset", [](ccf::SyncEvent* e) { return ccf::WaitSyncEvent(e, 0); }, ccf::kSyncOk},
        {"reset", &ccf::ResetSyncEvent, ccf::kSyncOk},
        {"not signalled", [](ccf::SyncEvent* e) { return ccf::WaitSyncEvent(e, 0); }, ccf::kSyncTimeout},
        {"set", &ccf::SetSyncEvent, ccf::kSyncOk},
        {"signalled", [](ccf::SyncEvent* e) { return ccf::WaitSyncEvent(e, 0); }, ccf::kSyncOk},
        {"pulse", &ccf::PulseSyncEvent, ccf::kSyncOk},
        {"pulse leaves it reset", [](ccf::SyncEvent* e) { return ccf::WaitSyncEvent(e, 0); },
         ccf::kSyncTimeout},
        {"destroy", &ccf::DestroySyncEvent, ccf::kSyncOk},
    };
    for (const auto& s : steps)
        EXPECT_EQ(s.status, s.operation(event)) << s.step;

    EXPECT_EQ(ccf::kSyncInvalidHandle, ccf::CreateSyncEvent(nullptr));
    EXPECT_EQ(ccf::kSyncInvalidHandle, ccf::WaitSyncEvent(nullptr, 0));
    EXPECT_EQ(ccf::kSyncInvalidHandle, ccf::PulseSyncEvent(nullptr));
    EXPECT_EQ(ccf::kSyncInvalidHandle, ccf::SetSyncEvent(nullptr));
    EXPECT_EQ(ccf::kSyncInvalidHandle, ccf::ResetSyncEvent(nullptr));
    EXPECT_EQ(ccf::kSyncInvalidHandle, ccf::DestroySyncEvent(nullptr));
}

TEST(SyncEvent, PulseReleasesAWaitingThread) {
    ccf::SyncEvent* event = nullptr;
    ASSERT_EQ(ccf::kSyncOk, ccf::CreateSyncEvent(&event));
    // Events are created signalled; without this the wait would end at once and no pulse would be
    // tested.
    ccf::ResetSyncEvent(event);
    auto waited = std::async(std::launch::async, [&] { return ccf::WaitSyncEvent(event, -1); });
    // A pulse leaves the event reset, so one sent before the thread waits is lost. Hence the
    // repetition.
    EXPECT_EQ(ccf::kSyncOk, RepeatUntilReady(waited, [&] { ccf::PulseSyncEvent(event); }));
    ccf::DestroySyncEvent(event);
}

TEST(ThreadLocalSlot, EachThreadSeesItsOwnValue) {
    ccf::ThreadLocalSlot slot;
    const int before = ccf::GetAssertFailureCount();
    EXPECT_EQ(nullptr, slot.Get());  // not allocated yet
    EXPECT_EQ(before + 1, ccf::GetAssertFailureCount());

    ASSERT_TRUE(slot.Allocate());
    int mine = 1;
    int theirs = 2;
    slot.Set(&mine);
    // Not null at first, so the null expected below must come from the other thread's Get.
    void* seenThere = &mine;
    std::thread([&] {
        seenThere = slot.Get();
        slot.Set(&theirs);
    }).join();
    EXPECT_EQ(nullptr, seenThere);
    EXPECT_EQ(&mine, slot.Get());
    slot.Free();
    // Still one failure: reading an allocated slot that this thread never set is no error.
    EXPECT_EQ(before + 1, ccf::GetAssertFailureCount());
}

}  // namespace
