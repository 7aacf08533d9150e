// The asynchronous call thread and the hidden window: a navigation request sent by the thread and
// completed through the window's completion message, its failure, the caller-ready bound, the shutdown
// bounds, the window's other messages and the form-submit busy count.
#include <atomic>
#include <functional>
#include <thread>

#include "app_fixture.h"
#include "platform/com/script_object.h"
#include "platform/kernel/thread.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace apptest {
namespace {

using webengine::Reply;
using webengine::Request;

// Moves the fake clock on in steps while some thread waits on it with a bound, until stopped.
class ClockPusher {
public:
    ClockPusher(platform::FakeClock& clock, int64_t stepMs)
        : thread_([this, &clock, stepMs] {
              while (!stop_) {
                  if (clock.BoundedWaiters() > 0) clock.Advance(stepMs);
                  std::this_thread::yield();
              }
          }) {}
    ~ClockPusher() {
        stop_ = true;
        thread_.join();
    }
    ClockPusher(const ClockPusher&) = delete;
    ClockPusher& operator=(const ClockPusher&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class AsyncCallTest : public AppTest {
protected:
    AsyncCallTest() {
        locale->strings.Set(u"AppErrCommunication", u"The server cannot be reached.");
        Start();
        commandManager->busyCalls.clear();
        asserts.Clear();
    }

    // Dispatches the thread's messages, waiting for each, until the condition holds.
    void PumpUntil(const std::function<bool()>& done) {
        MSG message;
        while (!done() && platform::GetMessage(&message, nullptr, 0, 0) > 0) {
            platform::TranslateMessage(&message);
            platform::DispatchMessage(&message);
        }
    }

    bool Idle() const { return commandManager->busyCount == 0; }

    // The hidden window: the thread's 1-by-1 window without title.
    HWND HiddenWindow() const {
        HWND found = nullptr;
        platform::EnumThreadWindows(platform::GetCurrentThreadId(), [&](HWND hwnd) {
            RECT rect;
            platform::GetWindowRect(hwnd, &rect);
            if (platform::GetWindowText(hwnd).empty() && rect.right - rect.left == 1) found = hwnd;
            return !found;
        });
        return found;
    }

    static CKXAxPropertySet GotoViewRequest() {
        CKXAxPropertySet request;
        request.SetProperty(u"ZORCmd", u"GotoView");
        request.SetProperty(u"ZORView", u"Opportunity View");
        return request;
    }
};

TEST_F(AsyncCallTest, AGotoViewRequestCompletesThroughTheHiddenWindow) {
    engine.OnCommand(u"GotoView", [](const Request&) {
        return Reply::Rpc().Set(u"ZORC", u"9").Set(u"AlertMsg", u"Welcome to Opportunities");
    });
    const CKXAxPropertySet request = GotoViewRequest();

    ASSERT_TRUE(app->CallZORAsync(request));
    EXPECT_EQ(commandManager->busyCount, 1);
    EXPECT_EQ(request.GetPropertyCount(), 2);  // the caller's set stays as it was
    app->SetAsyncRPCReadyEvent();
    PumpUntil([&] { return Idle(); });

    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"Welcome to Opportunities"});
    EXPECT_EQ(commandManager->busyCalls, (std::vector<bool>{true, false}));
    const std::vector<Request> requests = TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Form(u"ZORCmd"), u"GotoView");
    EXPECT_EQ(requests[0].Form(u"ZORRPC"), u"1");
    EXPECT_EQ(requests[0].Form(u"ZORC"), u"5");
    EXPECT_EQ(requests[0].Form(u"KSID"), u"S1");
    EXPECT_FALSE(requests[0].HasForm(u"ZORXCancelID"));

    // The reply's counter went into the next request: the reply was processed.
    engine.OnCommand(u"Next", [](const Request&) { return Reply::Completed(); });
    CKXAxPropertySet next;
    next.SetProperty(u"ZORCmd", u"Next");
    CKXAxPropertySet reply;
    ASSERT_TRUE(app->CallZOR(app.get(), next, reply));
    EXPECT_EQ(TakeRequests().back().Form(u"ZORC"), u"9");
}

TEST_F(AsyncCallTest, OneJobAtATimeUntilItsCompletionIsHandled) {
    engine.OnCommand(u"GotoView", [](const Request&) { return Reply::Completed(); });
    ASSERT_TRUE(app->CallZORAsync(GotoViewRequest()));
    EXPECT_FALSE(app->CallZORAsync(GotoViewRequest()));
    EXPECT_EQ(asserts.count(), 1u);
    app->SetAsyncRPCReadyEvent();
    PumpUntil([&] { return Idle(); });
    EXPECT_TRUE(app->CallZORAsync(GotoViewRequest()));
    app->SetAsyncRPCReadyEvent();
    PumpUntil([&] { return Idle(); });
    EXPECT_EQ(engine.RequestCount(), 3u);  // the start request and two navigations
}

TEST_F(AsyncCallTest, ASessionThatCannotBeOpenedEndsWithTheCommunicationError) {
    CKXAxPropertySet info(u"api");
    info.SetProperty(u"pu", u"no-scheme-here");
    app->ProcessObjectInfo(info);

    ASSERT_TRUE(app->CallZORAsync(GotoViewRequest()));
    app->SetAsyncRPCReadyEvent();
    PumpUntil([&] { return Idle(); });

    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"The server cannot be reached.\n"});
    EXPECT_EQ(commandManager->busyCalls, (std::vector<bool>{true, false}));
}

// A navigation whose server is dead, silent or sends what is no reply ends as one that cannot reach the
// server: the communication error, nothing of the spoiled reply processed, and the next one is served.
TEST_F(AsyncCallTest, ABrokenOrSilentServerEndsTheNavigationWithTheCommunicationError) {
    asserts.environment().Set(u"KARVEL_HTTP_RECEIVE_TIMEOUT", u"30");
    for (const BrokenReply& c : BrokenServerReplies(u"AlertMsg")) {
        SCOPED_TRACE(c.what);
        alerts->alerts.clear();
        commandManager->busyCalls.clear();
        engine.OnCommand(u"GotoView", [&](const Request&) { return c.reply(); });
        // A silent server holds its answer until the receive time-out has passed on the client's clock.
        std::thread clockHand;
        if (c.silent)
            clockHand = std::thread([this] {
                if (engine.WaitForHeld(1)) clock.Advance(30'000);
            });
        ASSERT_TRUE(app->CallZORAsync(GotoViewRequest()));
        app->SetAsyncRPCReadyEvent();
        PumpUntil([&] { return Idle(); });
        engine.ReleaseHeld();
        if (clockHand.joinable()) clockHand.join();

        EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"The server cannot be reached.\n"});
        EXPECT_EQ(commandManager->busyCalls, (std::vector<bool>{true, false}));
    }
    alerts->alerts.clear();
    engine.OnCommand(u"GotoView", [](const Request&) { return Reply::Rpc().Set(u"AlertMsg", u"Welcome"); });
    ASSERT_TRUE(app->CallZORAsync(GotoViewRequest()));
    app->SetAsyncRPCReadyEvent();
    PumpUntil([&] { return Idle(); });
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"Welcome"});
}

TEST_F(AsyncCallTest, WithoutAValidSessionNothingIsQueued) {
    CKXAxPropertySet timedOut;
    timedOut.SetProperty(u"ERR", u"1");
    app->ProcessSessionKeys(timedOut);

    EXPECT_FALSE(app->CallZORAsync(GotoViewRequest()));
    EXPECT_TRUE(commandManager->busyCalls.empty());
    EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(AsyncCallTest, WithoutTheCallersReadyTheCompletionComesTenSecondsLater) {
    engine.OnCommand(u"GotoView", [](const Request&) { return Reply::Completed(); });
    ASSERT_TRUE(app->CallZORAsync(GotoViewRequest()));
    // The thread has the reply and waits for the caller.
    while (clock.BoundedWaiters() == 0)
        std::this_thread::yield();
    MSG message;
    EXPECT_FALSE(platform::PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE));

    const uint64_t start = clock.TickCount64();
    clock.Advance(9999);
    EXPECT_EQ(clock.BoundedWaiters(), 1u);
    clock.Advance(1);
    PumpUntil([&] { return Idle(); });
    EXPECT_EQ(clock.TickCount64() - start, 10000u);
}

TEST_F(AsyncCallTest, TheThreadStopsAtOnceWhenIdleAndIsLeftAfterTwoBoundsWhenBusy) {
    const uint64_t start = clock.TickCount64();
    app->TerminateAsyncRPC();
    EXPECT_EQ(clock.TickCount64(), start);
    EXPECT_FALSE(app->CallZORAsync(GotoViewRequest()));

    // A new application whose thread is inside a request that does not end.
    CreateApp();
    Start();
    engine.OnCommand(u"GotoView", [](const Request&) { return Reply::Rpc().Hold(); });
    ASSERT_TRUE(app->CallZORAsync(GotoViewRequest()));
    ASSERT_TRUE(engine.WaitForHeld(1));
    const uint64_t busyStart = clock.TickCount64();
    {
        ClockPusher pusher(clock, 500);
        app->TerminateAsyncRPC();
    }
    // The pusher may run the clock on past the two bounds while this thread is not scheduled, so only the
    // lower bound is exact; returning while the server still holds the request shows the thread was left.
    EXPECT_GE(clock.TickCount64() - busyStart, 20000u);
    const size_t running = platform::Thread::Running();
    engine.ReleaseHeld();
    // The left thread ends by itself once the server answers; it traces with this test's clock, which must
    // outlive it. It is the only one of the application's threads that can end before the application.
    while (platform::Thread::Running() >= running)
        std::this_thread::yield();
}

TEST_F(AsyncCallTest, TheHiddenWindowPassesEveryMessageOnToItsFormerProcedure) {
    const HWND hidden = HiddenWindow();
    ASSERT_NE(hidden, nullptr);
    platform::SetWindowText(hidden, u"passed on");
    EXPECT_EQ(platform::GetWindowText(hidden), u"passed on");

    // An applet without a shadow has no "OnLoad" to call; a key nobody posted names no applet.
    ShowMainView();
    app->DeferAppletLoad(&ActiveApplet());
    platform::PostMessage(hidden, WM_KARVEL_DEFER_APPLET_LOAD, 0, 4711);
    platform::PostMessage(hidden, WM_KARVEL_EVENTCANCELCLEAR, 0, 0);
    MSG message;
    while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        platform::DispatchMessage(&message);
    EXPECT_EQ(asserts.count(), 0u);
}

TEST_F(AsyncCallTest, ADeferredOnLoadReachesOnlyAnAppletThatStillLives) {
    ShowMainView();
    std::vector<std::u16string> loaded;
    const auto withShadow = [&](FakeApplet& applet) {
        auto shadow = platform::ScriptObject::Create();
        shadow->SetFunction(u"OnLoad", [&loaded, name = applet.GetName()](std::span<VARIANT>, VARIANT*) {
            loaded.push_back(name);
            return S_OK;
        });
        applet.shadow = platform::ComPtr<IDispatch>(shadow.Get());
        return &applet;
    };
    FakeApplet* closed = withShadow(View().AddApplet(u"Closed Popup"));
    FakeApplet* open = withShadow(View().AddApplet(u"Open Popup"));
    app->DeferAppletLoad(closed);
    app->DeferAppletLoad(open);
    app->DeferAppletLoad(closed);
    // The first popup applet goes before the hidden window reaches its "OnLoad".
    std::erase_if(View().applets, [closed](const auto& applet) { return applet.get() == closed; });

    MSG message;
    while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
        platform::DispatchMessage(&message);
    EXPECT_EQ(loaded, std::vector<std::u16string>{u"Open Popup"});
}

TEST_F(AsyncCallTest, OneEndOfAFormSubmissionUndoesEveryIncrement) {
    app->HandleFormSubmitBusyCount(true);
    app->HandleFormSubmitBusyCount(true);
    EXPECT_EQ(commandManager->busyCount, 2);
    app->HandleFormSubmitBusyCount(false);
    EXPECT_EQ(commandManager->busyCalls, (std::vector<bool>{true, true, false, false}));
    app->HandleFormSubmitBusyCount(false);
    EXPECT_EQ(commandManager->busyCalls.size(), 4u);
    EXPECT_EQ(commandManager->busyCount, 0);
}

}  // namespace
}  // namespace apptest
