/*
 * Checks when timers fire, in what order and when they stop, on a clock that moves only when a
 * test moves it. driver_.Advance moves the clock and delivers what falls due on the way, while
 * clock_.Advance only moves it and leaves the delivery to a later pump. Times are compared
 * relative to the tick count read when the fixture was built.
 */
#include "platform/ui/timer.h"

#include "platform/kernel/tick_count.h"
#include "uitest.h"

namespace platform {
namespace {

using uitest::UiTest;

class TimerTest : public UiTest {
protected:
    const uint32_t start_ = GetTickCount();
};

// Global because a timer procedure is a plain function; the test clears the list and sets the
// start before its timers run.
std::vector<std::pair<uint32_t, UINT_PTR>> g_procFired;
uint32_t g_procStart = 0;
void TimerProc(HWND, UINT, UINT_PTR id, DWORD time) { g_procFired.emplace_back(time - g_procStart, id); }

TEST_F(TimerTest, TimersFireOnTheVirtualClockInDueOrder) {
    HWND hwnd = recorder_.Create(WS_POPUP);
    std::vector<std::pair<uint32_t, UINT_PTR>> fired;
    recorder_.Handle(hwnd, [&](HWND, UINT message, WPARAM id, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_TIMER) fired.emplace_back(GetTickCount() - start_, id);
        return std::nullopt;
    });
    g_procFired.clear();
    g_procStart = start_;
    SetTimer(hwnd, 1, 300);
    SetTimer(hwnd, 2, 100);
    SetTimer(hwnd, 3, 100);
    // Without a window the id passed in does not count; the one returned identifies the timer and
    // is needed to kill it.
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 200, TimerProc);
    EXPECT_NE(0u, threadTimer);

    driver_.Advance(99);
    EXPECT_TRUE(fired.empty());
    // 99 and 201 make 300 in all. Timers 2 and 3 are due at 100, 200 and 300, and timer 1 joins
    // them at 300, first because it was set first.
    driver_.Advance(201);
    EXPECT_EQ((std::vector<std::pair<uint32_t, UINT_PTR>>{
                  {100, 2}, {100, 3}, {200, 2}, {200, 3}, {300, 1}, {300, 2}, {300, 3}}),
              fired)
        << "due together, timers fire in the order they were set";
    EXPECT_EQ((std::vector<std::pair<uint32_t, UINT_PTR>>{{200, threadTimer}}), g_procFired)
        << "a timer procedure runs instead of the window procedure";

    EXPECT_TRUE(KillTimer(nullptr, threadTimer));
    EXPECT_FALSE(KillTimer(nullptr, threadTimer));
}

TEST_F(TimerTest, KillingTheTimerInItsHandlerMakesAOneShot) {
    HWND hwnd = recorder_.Create(WS_POPUP);
    recorder_.Handle(hwnd, [](HWND h, UINT message, WPARAM id, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_TIMER) KillTimer(h, id);
        return std::nullopt;
    });
    SetTimer(hwnd, 1, 5);
    // Ten periods of 5 ms pass, but the timer is killed in its first tick.
    driver_.Advance(50);
    EXPECT_EQ(1u, recorder_.Log({WM_TIMER}).size());
    EXPECT_EQ(std::nullopt, NanosecondsUntilNextTimer());
}

TEST_F(TimerTest, SettingATimerAgainRestartsIt) {
    HWND hwnd = recorder_.Create(WS_POPUP);
    SetTimer(hwnd, 1, 100);
    driver_.Advance(80);
    // Setting it at 80 moves the due time from 100 to 180: nothing has fired at 160, and the last
    // 20 ms bring the one tick.
    EXPECT_EQ(1u, SetTimer(hwnd, 1, 100));
    driver_.Advance(80);
    EXPECT_TRUE(recorder_.Log({WM_TIMER}).empty());
    driver_.Advance(20);
    EXPECT_EQ(1u, recorder_.Log({WM_TIMER}).size());
}

TEST_F(TimerTest, ADueTimerWaitsForTheQueueToBeEmpty) {
    HWND hwnd = recorder_.Create(WS_POPUP);
    SetTimer(hwnd, 1, 10);
    // The timer is due before the message is even posted, and still the message comes first.
    clock_.Advance(10);
    PostMessage(hwnd, WM_USER, 0, 0);
    driver_.PumpUntilIdle();
    EXPECT_EQ((std::vector<std::pair<HWND, UINT>>{{hwnd, WM_USER}, {hwnd, WM_TIMER}}),
              recorder_.Trace({WM_USER, WM_TIMER}));
    // The clock goes from 10 to 45, past the ticks at 20, 30 and 40, yet only one more WM_TIMER is
    // logged.
    clock_.Advance(35);
    driver_.PumpUntilIdle();
    EXPECT_EQ(2u, recorder_.Log({WM_TIMER}).size()) << "a late timer fires once, not once per period missed";
}

TEST_F(TimerTest, ADestroyedWindowTakesItsTimersAlong) {
    HWND hwnd = recorder_.Create(WS_POPUP);
    SetTimer(hwnd, 1, 10);
    DestroyWindow(hwnd);
    EXPECT_EQ(std::nullopt, NanosecondsUntilNextTimer());
    // A window that is gone cannot get a new timer either; 0 means failure.
    EXPECT_EQ(0u, SetTimer(hwnd, 1, 10));
}

TEST_F(TimerTest, TheTickCountAndMessageTimesFollowTheClock) {
    HWND hwnd = recorder_.Create(WS_POPUP);
    clock_.Advance(1234);
    EXPECT_EQ(start_ + 1234, GetTickCount());
    // Posted after the clock has moved, so the message carries the time of the post.
    PostMessage(hwnd, WM_USER, 0, 0);
    MSG message;
    ASSERT_TRUE(PeekMessage(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(start_ + 1234, message.time);
}

}  // namespace
}  // namespace platform
