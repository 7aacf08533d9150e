/*
 * Exercises the message queue of a thread: posted and sent messages, hooks, nested loops, queued
 * tasks, timers and waits. The windows come from recorder_, which logs what they receive and lets
 * a test install a handler that answers a message or returns nullopt. Messages are moved either by
 * driver_ or by a GetMessage loop in the test, and time passes only when the test advances the
 * clock. Where a worker sends to a window of the test's thread, that thread must handle the send
 * before it joins the worker, because the worker waits for the answer and the join has no time
 * limit.
 */
#include "platform/ui/message_loop.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/call_scope.h"
#include "platform/kernel/last_error.h"
#include "platform/ui/input.h"
#include "platform/ui/timer.h"
#include "support/clock_driver.h"
#include "uitest.h"

namespace platform {
namespace {

using uitest::UiTest;
using Trace = std::vector<std::pair<HWND, UINT>>;

class MessageLoopTest : public UiTest {
protected:
    // Runs what other threads send to this thread, without taking any queued message, until the log
    // holds the message.
    void RunSendsUntilLogged(UINT message) {
        MSG none;
        // The filter names a number these tests do not post, so nothing queued matches.
        // PeekMessage is called for its side effect of handling sends that wait from other
        // threads. It loops for as long as the message is not logged.
        while (recorder_.Log({message}).empty())
            PeekMessage(&none, nullptr, WM_APP + 999, WM_APP + 999, PM_NOREMOVE);
    }
    // A GetMessage loop until WM_QUIT.
    void RunUntilQuit() {
        MSG message;
        // GetMessage answers 0 for WM_QUIT and -1 for an error; testing for more than 0 ends the
        // loop on both.
        while (GetMessage(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    }
};

TEST_F(MessageLoopTest, PostedMessagesArriveInOrderAfterSentOnesAreHandled) {
    HWND hwnd = recorder_.Create(WS_POPUP);
    recorder_.Handle(hwnd, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 10) return 77;
        return std::nullopt;
    });
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    PostMessage(hwnd, WM_USER + 2, 0, 0);
    // The two posts are still queued, so this drops only what was logged while the window was set
    // up.
    recorder_.Clear();

    LRESULT answer = 0;
    Thread worker([&] {
        // Blocks until the window's thread has answered, so WM_USER + 3 is posted after 1 and 2
        // and arrives behind them.
        answer = SendMessage(hwnd, WM_USER + 10, 0, 0);
        PostMessage(hwnd, WM_USER + 3, 0, 0);
    });
    // Has to come before the join, since the worker cannot end while its send is unanswered. It
    // leaves WM_USER + 1 and + 2 in the queue, which is why the sent message stands first in the
    // trace.
    RunSendsUntilLogged(WM_USER + 10);
    ASSERT_TRUE(worker.Join(kWaitForever));
    driver_.PumpUntilIdle();

    EXPECT_EQ((Trace{{hwnd, WM_USER + 10}, {hwnd, WM_USER + 1}, {hwnd, WM_USER + 2}, {hwnd, WM_USER + 3}}),
              recorder_.Trace({WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 10}));
    EXPECT_EQ(77, answer);
    EXPECT_EQ(GetCurrentThreadId(), recorder_.Log({WM_USER + 10})[0].thread)
        << "handled on the window's thread";
}

TEST_F(MessageLoopTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    HWND ui = recorder_.Create(WS_POPUP);
    // Written by the worker and read in the handler on the test's thread, hence atomic.
    std::atomic<HWND> workerWindow{nullptr};
    std::vector<bool> inSend;
    recorder_.Handle(ui, [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER) {
            inSend.push_back(InSendMessage());
            // The worker is inside its own SendMessage at this point and must still handle this
            // one. It answers 10, this handler adds 1, and the worker gets 11.
            return SendMessage(workerWindow, WM_USER + 1, 0, 0) + 1;  // back to the thread that waits on us
        }
        if (message == WM_USER + 2) PostQuitMessage(0);
        return std::nullopt;
    });
    LRESULT answer = 0;
    Thread worker([&] {
        HWND own = recorder_.Create(WS_POPUP);
        recorder_.Handle(own, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_USER + 1) return 10;
            return std::nullopt;
        });
        // Must be stored before the send, as the handler of that send reads it.
        workerWindow = own;
        answer = SendMessage(ui, WM_USER, 0, 0);
        // Posted once the answer is in, so the loop on the test's thread does not quit before the
        // exchange is complete.
        PostMessage(ui, WM_USER + 2, 0, 0);
        DestroyWindow(own);
    });
    RunUntilQuit();
    ASSERT_TRUE(worker.Join(kWaitForever));
    EXPECT_EQ(11, answer);
    EXPECT_EQ(worker.Id(), recorder_.Log({WM_USER + 1})[0].thread);
    // This send stays on one thread, so InSendMessage is false in the handler, which gives the
    // second entry of inSend.
    SendMessage(ui, WM_USER, 0, 0);  // to the worker's window, now gone: answers 0
    EXPECT_EQ((std::vector<bool>{true, false}), inSend);
}

TEST_F(MessageLoopTest, ReplyMessageLetsTheSenderGoOnWhileTheHandlerRuns) {
    HWND hwnd = recorder_.Create(WS_POPUP);
    Event senderWentOn(EventReset::Manual, false);
    recorder_.Handle(hwnd, [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_SETFOCUS) return std::nullopt;
        // Releases the sender with the answer 1 while this handler is still running. The event
        // below is set only after the sender's SendMessage has returned, so without the early
        // reply both threads would wait for each other.
        EXPECT_TRUE(ReplyMessage(1));
        senderWentOn.Wait(kWaitForever);
        // The sender already has its answer, so this 0 does not replace the 1.
        return 0;
    });
    LRESULT answer = -1;
    Thread worker([&] {
        answer = SendMessage(hwnd, WM_SETFOCUS, 0, 0);
        senderWentOn.Set();
    });
    RunSendsUntilLogged(WM_SETFOCUS);
    ASSERT_TRUE(worker.Join(kWaitForever));
    EXPECT_EQ(1, answer);
    EXPECT_FALSE(ReplyMessage(0)) << "nothing is being handled for another thread now";
}

TEST_F(MessageLoopTest, ASendToAThreadThatEndsIsAnsweredZero) {
    std::atomic<HWND> hwnd{nullptr};
    // Shared with the owner's closure, which keeps a reference of its own to the event.
    auto gate = std::make_shared<Event>(EventReset::Manual, false);
    Thread owner([&, gate] {
        hwnd = recorder_.Create(WS_POPUP);
        gate->Wait(kWaitForever);  // never pumps
    });
    // The sender needs a real window, and the handle exists only once the owner thread has created
    // it.
    while (!hwnd)
        std::this_thread::yield();
    // Starts at -1 so that a 0 afterwards proves that the send was answered.
    std::atomic<LRESULT> answer{-1};
    Thread sender([&] { answer = SendMessage(hwnd, WM_USER, 0, 0); });
    // The owner may end before or after the send begins. The answer is 0 in both orders: a pending
    // send is released, and a send to a window that is gone answers 0 too.
    gate->Set();
    ASSERT_TRUE(owner.Join(kWaitForever));
    ASSERT_TRUE(sender.Join(kWaitForever));
    EXPECT_EQ(0, answer);
    EXPECT_FALSE(IsWindow(hwnd)) << "a thread's windows end with it";
}

TEST_F(MessageLoopTest, RegisteredNamesGiveStableDistinctIds) {
    UINT accelerator = RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR");
    UINT capture = RegisterWindowMessage(u"WM_KARVEL_CAPTURE");
    UINT fromOtherThread = 0;
    // Another thread and other letter case must still find the same id, so the names are shared
    // between threads and compared without regard to case.
    Thread other([&] { fromOtherThread = RegisterWindowMessage(u"wm_karvel_accelerator"); });
    ASSERT_TRUE(other.Join(kWaitForever));
    // Registered messages start at 0xC000, above the ranges of WM_USER and WM_APP.
    EXPECT_GE(accelerator, 0xC000u);
    EXPECT_GE(capture, 0xC000u);
    EXPECT_NE(accelerator, capture);
    EXPECT_EQ(accelerator, fromOtherThread);
    EXPECT_EQ(capture, RegisterWindowMessage(u"WM_KARVEL_CAPTURE"));
    EXPECT_EQ(0u, RegisterWindowMessage(u""));
}

// The hook of the next test: writes down what it sees and eats WM_USER + 2.
std::vector<std::pair<UINT, WPARAM>> g_hooked;
// Global because a hook procedure is a plain function and cannot capture the test's variables.
HHOOK g_hook = nullptr;
LRESULT RecordingHook(int code, WPARAM removed, LPARAM lParam) {
    auto* message = reinterpret_cast<MSG*>(lParam);
    // Noted before the message is blanked below, so the log holds the number that came from the
    // queue.
    g_hooked.emplace_back(message->message, removed);
    // Eating means overwriting the caller's MSG in place: it becomes WM_NULL for no window, both
    // for the next hook and for the dispatch.
    if (message->message == WM_USER + 2) *message = MSG{};
    return CallNextHookEx(g_hook, code, removed, lParam);
}
std::vector<UINT> g_older;
HHOOK g_olderHook = nullptr;
// Installed first and therefore called last. It sees a message only because RecordingHook passes
// it on, in the state that hook left it.
LRESULT OlderHook(int code, WPARAM removed, LPARAM lParam) {
    g_older.push_back(reinterpret_cast<MSG*>(lParam)->message);
    return CallNextHookEx(g_olderHook, code, removed, lParam);
}

TEST_F(MessageLoopTest, AHookSeesEveryMessageTakenFromTheQueueAndCanEatIt) {
    HWND hwnd = recorder_.Create(WS_POPUP | WS_VISIBLE);
    // Empties the queue of what showing the window caused, so that the hooks start on a quiet
    // queue.
    driver_.PumpUntilIdle();
    g_hooked.clear();
    g_older.clear();
    g_olderHook = SetWindowsHookEx(WH_GETMESSAGE, OlderHook, GetCurrentThreadId());
    // The order of the two installs matters: the newest hook runs first, so the older one gets
    // WM_USER + 2 after it has been eaten.
    g_hook = SetWindowsHookEx(WH_GETMESSAGE, RecordingHook, GetCurrentThreadId());
    ASSERT_NE(nullptr, g_hook);
    recorder_.Clear();

    PostMessage(hwnd, WM_USER + 1, 0, 0);
    PostMessage(hwnd, WM_USER + 2, 0, 0);
    // A send within one thread calls the window directly and does not pass through the queue.
    SendMessage(hwnd, WM_USER + 3, 0, 0);
    InvalidateRect(hwnd, nullptr, false);
    SetTimer(hwnd, 1, 10, nullptr);
    MSG peeked;
    // Looks at WM_USER + 1 without taking it. The hook runs for the look and again for the
    // removal, hence its two entries in both logs.
    PeekMessage(&peeked, nullptr, 0, 0, PM_NOREMOVE);
    // Makes the 10 ms timer due and runs the loop; the posted messages come first, then the paint,
    // then the timer.
    driver_.Advance(10);
    KillTimer(hwnd, 1);

    EXPECT_EQ((std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 1, PM_NOREMOVE},
                                                    {WM_USER + 1, PM_REMOVE},
                                                    {WM_USER + 2, PM_REMOVE},
                                                    {WM_PAINT, PM_REMOVE},
                                                    {WM_TIMER, PM_REMOVE}}),
              g_hooked)
        << "the sent message passes the hook by";
    EXPECT_EQ((std::vector<UINT>{WM_USER + 1, WM_USER + 1, WM_NULL, WM_PAINT, WM_TIMER}), g_older)
        << "the older hook is reached through CallNextHookEx and sees the eaten message as WM_NULL";
    EXPECT_TRUE(recorder_.Log({WM_USER + 2}).empty()) << "the eaten message never reached its window";

    EXPECT_TRUE(UnhookWindowsHookEx(g_hook));
    EXPECT_TRUE(UnhookWindowsHookEx(g_olderHook));
    EXPECT_FALSE(UnhookWindowsHookEx(g_hook));
    g_hooked.clear();
    // With the hooks gone, the same number that was eaten before now reaches the window.
    PostMessage(hwnd, WM_USER + 2, 0, 0);
    driver_.PumpUntilIdle();
    EXPECT_TRUE(g_hooked.empty());
    EXPECT_EQ(1u, recorder_.Log({WM_USER + 2}).size());
}

TEST_F(MessageLoopTest, AModalLoopInsideAHandlerKeepsOtherWindowsWorking) {
    HWND popup = recorder_.Create(WS_POPUP);
    HWND other = recorder_.Create(WS_POPUP);
    bool running = false;
    recorder_.Handle(popup, [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_USER) return std::nullopt;
        running = true;  // as the date scroller and the navigation drop-down run theirs
        MSG loop;
        // This loop runs inside the handler, so the outer pump stands still in its dispatch until
        // the loop ends. The flag is tested before GetMessage, so a handler that clears it ends
        // the loop without another message being taken.
        while (running && GetMessage(&loop, nullptr, 0, 0) > 0) {
            TranslateMessage(&loop);
            DispatchMessage(&loop);
        }
        return 1;
    });
    recorder_.Handle(other, [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 2) {
            running = false;
            PostMessage(nullptr, WM_NULL, 0, 0);  // wakes the loop so that it sees the flag
        }
        return std::nullopt;
    });
    PostMessage(popup, WM_USER, 0, 0);
    PostMessage(other, WM_USER + 1, 0, 0);
    PostMessage(other, WM_USER + 2, 0, 0);
    // Queued behind the message that ends the nested loop, so the outer pump delivers it. The
    // trace thus covers the handover between the two loops.
    PostMessage(other, WM_USER + 3, 0, 0);
    recorder_.Clear();
    driver_.PumpUntilIdle();
    EXPECT_EQ((Trace{{popup, WM_USER}, {other, WM_USER + 1}, {other, WM_USER + 2}, {other, WM_USER + 3}}),
              recorder_.Trace({WM_USER, WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    EXPECT_FALSE(running);
}

TEST_F(MessageLoopTest, AModalLoopTakesWhatItsIdleHookQueuesBeforeItWaits) {
    HWND popup = recorder_.Create(WS_POPUP);
    bool running = false;
    recorder_.Handle(popup, [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // Clears the flag and falls through to the nullopt below, so only WM_USER starts a loop.
        if (message == WM_USER + 9) running = false;
        if (message != WM_USER) return std::nullopt;
        running = true;
        SetTimer(popup, 1, 100, nullptr);
        MSG loop;
        while (running && GetMessage(&loop, nullptr, 0, 0) > 0) {
            TranslateMessage(&loop);
            DispatchMessage(&loop);
        }
        // Stops the ticks before the outer pump takes over again.
        KillTimer(popup, 1);
        return 1;
    });
    // Each step runs when the loop has nothing left: the first queues a message, the second lets 250 ms
    // pass (two ticks of the timer), the last ends the loop.
    driver_.WhenModalWaits([&] { PostMessage(popup, WM_USER + 1, 0, 0); });
    driver_.WhenModalWaits([&] { driver_.AdvanceInModalLoop(250); });
    driver_.WhenModalWaits([&] { PostMessage(popup, WM_USER + 9, 0, 0); });
    PostMessage(popup, WM_USER, 0, 0);
    recorder_.Clear();
    driver_.PumpUntilIdle();
    EXPECT_EQ((Trace{{popup, WM_USER},
                     {popup, WM_USER + 1},
                     {popup, WM_TIMER},
                     {popup, WM_TIMER},
                     {popup, WM_USER + 9}}),
              recorder_.Trace({WM_USER, WM_USER + 1, WM_TIMER, WM_USER + 9}));
    // All three steps must have been used up; one left over would mean that the loop ended early.
    EXPECT_EQ(driver_.PendingModalSteps(), 0u);
    EXPECT_FALSE(running);
}

// Work that a task queues waits for the loop's next turn: a task that queues itself again for ever (a page
// whose load navigates to itself) runs one round per message taken, and input, painting and timers each get
// theirs between two rounds. With nothing else to take, the loop makes a turn for the tasks alone.
TEST_F(MessageLoopTest, WorkThatQueuesItselfLetsEveryOtherMessageTakeItsTurn) {
    HWND hwnd = recorder_.Create(WS_POPUP | WS_VISIBLE);
    driver_.PumpUntilIdle();
    std::vector<std::string> ran;
    int rounds = 0;
    std::function<void()> round = [&] {
        ran.push_back("round " + std::to_string(++rounds));
        // Queues itself through the variable and not through a copy of the body, which is how the
        // test can later stop the chain by assigning to round.
        platform::RunAfterOutermostCall(round);
    };
    recorder_.Handle(hwnd, [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER) platform::RunAfterOutermostCall(round);
        if (message == WM_USER + 1) ran.push_back("input");
        if (message == WM_PAINT) ran.push_back("paint");
        if (message == WM_TIMER) ran.push_back("timer");
        return std::nullopt;
    });
    PostMessage(hwnd, WM_USER, 0, 0);
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    InvalidateRect(hwnd, nullptr, false);
    SetTimer(hwnd, 1, 10, nullptr);
    // Moves the clock without pumping, so the timer is due but is left for the loop below to take.
    clock_.Advance(10);
    MSG message;
    // The six turns take WM_USER, WM_USER + 1, WM_PAINT, WM_TIMER and two WM_NULL. One round
    // follows each, so the window's own entries stand between rounds 1 to 4, and rounds 5 and 6
    // follow with nothing between them.
    for (int turn = 0; turn < 6; ++turn) {
        ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), 1);
        DispatchMessage(&message);
    }
    KillTimer(hwnd, 1);
    EXPECT_EQ(ran, (std::vector<std::string>{"round 1", "input", "round 2", "paint", "round 3", "timer",
                                             "round 4", "round 5", "round 6"}));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_NULL)) << "the last turns were the tasks' own";
    round = [] {};  // the last round queued one more, which now queues nothing
    driver_.PumpUntilIdle();
    EXPECT_FALSE(platform::TasksAwaitLoop());
}

TEST_F(MessageLoopTest, MsgWaitForMultipleObjectsWakesForAnEventOrAMessage) {
    HWND hwnd = recorder_.Create(WS_POPUP);
    Event event(EventReset::Auto, false);
    Event* events[] = {&event};

    event.Set();
    // The answer is the index of the event that was set, or the number of events, here 1, when a
    // message is ready, or nullopt on timeout. A timeout of 0 only looks.
    EXPECT_EQ(0u, MsgWaitForMultipleObjects(events, 0));
    PostMessage(hwnd, WM_USER, 0, 0);
    // The event is auto-reset and was used up by the wait above; otherwise this would answer 0.
    EXPECT_EQ(1u, MsgWaitForMultipleObjects(events, 0)) << "a message to take";
    // Takes the posted message, which would otherwise end the next wait at once.
    driver_.PumpUntilIdle();
    {
        // Moves the clock once this thread is blocked, so the 10 seconds pass without being waited
        // out.
        testsupport::AdvanceWhenBlocked advance(clock_, 10000);
        EXPECT_EQ(std::nullopt, MsgWaitForMultipleObjects(events, 10000));
    }
    SetTimer(hwnd, 1, 500, nullptr);
    {
        // Only 500 of the 10000 ms pass, so it is the timer that ends the wait and not the
        // timeout.
        testsupport::AdvanceWhenBlocked advance(clock_, 500);
        EXPECT_EQ(1u, MsgWaitForMultipleObjects(events, 10000)) << "a timer falls due";
    }
    KillTimer(hwnd, 1);

    Thread setter([&] {
        // Holds back until the test's thread is in its timed wait, so that the event wakes a
        // sleeping waiter and is not simply found already set.
        while (clock_.BoundedWaiters() == 0)
            std::this_thread::yield();
        event.Set();
    });
    EXPECT_EQ(0u, MsgWaitForMultipleObjects(events, 10000));
    ASSERT_TRUE(setter.Join(kWaitForever));
    Thread poster([&] {
        while (clock_.BoundedWaiters() == 0)
            std::this_thread::yield();
        PostMessage(hwnd, WM_USER, 0, 0);
    });
    EXPECT_EQ(1u, MsgWaitForMultipleObjects(events, 10000));
    ASSERT_TRUE(poster.Join(kWaitForever));
}

TEST_F(MessageLoopTest, FiltersPickMessagesAndQuitComesLast) {
    HWND parent = recorder_.Create(WS_POPUP);
    HWND child = recorder_.Create(WS_CHILD, parent);
    HWND elsewhere = recorder_.Create(WS_POPUP);
    PostMessage(elsewhere, WM_USER, 0, 0);
    PostMessage(child, WM_USER + 1, 0, 0);
    PostMessage(parent, WM_USER + 2, 0, 0);
    // Posted before anything is read, yet delivered after the messages that are already queued.
    PostQuitMessage(3);

    MSG message;
    // Picks the newest posted message from behind two older ones, which stay queued in their
    // order.
    ASSERT_TRUE(PeekMessage(&message, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(parent, message.hwnd);
    ASSERT_TRUE(PeekMessage(&message, parent, 0, 0, PM_REMOVE));
    EXPECT_EQ(child, message.hwnd) << "a window filter takes the window's children too";
    // Still queued are the message for elsewhere and the quit, and neither matches the parent.
    EXPECT_FALSE(PeekMessage(&message, parent, 0, 0, PM_REMOVE)) << "WM_QUIT belongs to no window";
    ASSERT_EQ(1, GetMessage(&message, nullptr, 0, 0));
    EXPECT_EQ(WM_USER, message.message);
    ASSERT_EQ(0, GetMessage(&message, nullptr, 0, 0));
    EXPECT_EQ(WM_QUIT, message.message);
    EXPECT_EQ(3u, message.wParam);

    DestroyWindow(elsewhere);
    // A filter on a destroyed window is an error, answered with -1, which a loop that tests only
    // for nonzero would take for a message.
    EXPECT_EQ(-1, GetMessage(&message, elsewhere, 0, 0));
}

TEST_F(MessageLoopTest, AWaitingLoopWakesForAPostFromAnotherThread) {
    HWND hwnd = recorder_.Create(WS_POPUP);
    recorder_.Handle(hwnd, [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER) PostQuitMessage(0);
        return std::nullopt;
    });
    // The post may land before the loop waits or while it does; the test holds in both cases.
    Thread worker([&] { PostMessage(hwnd, WM_USER, 0, 0); });
    RunUntilQuit();
    EXPECT_TRUE(worker.Join(kWaitForever));
    EXPECT_EQ(1u, recorder_.Log({WM_USER}).size());
}

TEST_F(MessageLoopTest, AWorkerLoopGetsItsTimerWhenTheClockPassesIt) {
    std::atomic<int> fired{0};
    Thread worker([&] {
        HWND own = recorder_.Create(WS_POPUP);
        recorder_.Handle(own, [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_TIMER) return std::nullopt;
            ++fired;
            KillTimer(hwnd, 1);
            // Called on the worker's thread, so it ends the worker's loop and not one on the
            // test's thread.
            PostQuitMessage(0);
            return 0;
        });
        SetTimer(own, 1, 10000, nullptr);
        MSG message;
        while (GetMessage(&message, nullptr, 0, 0) > 0)
            DispatchMessage(&message);
        DestroyWindow(own);
    });
    // The clock may move only when the worker waits with its timer set. Advanced earlier, the
    // 10000 ms would be gone before the timer started, and the join would not end.
    while (clock_.BoundedWaiters() == 0)
        std::this_thread::yield();
    clock_.Advance(10000);
    ASSERT_TRUE(worker.Join(kWaitForever));
    EXPECT_EQ(1, fired);
}

}  // namespace
}  // namespace platform
