// Cancelable calls over loopback with the stand-in web engine holding the reply: the call that completes
// within its time-out, the dialog after the time-out and its Cancel Query, the cancel ids, which requests
// are cancelable, and the shutdown of the administration.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "app/axcancelrpcdialog.h"
#include "app_fixture.h"
#include "platform/base/script_budget.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

namespace apptest {
namespace {

using webengine::Node;
using webengine::Reply;
using webengine::Request;

constexpr int kCancelTimeoutSeconds = 5;

class CancelableCallTest : public AppTest {
protected:
    CancelableCallTest() {
        locale->strings.Set(u"IDS_CANCELQRY_INITIALTEXT", u"Searching the accounts...");
        locale->strings.Set(u"IDS_CANCELQRY_RESPONSETEXT", u"Stopping the search...");
        locale->strings.Set(u"IDS_CANCELQRY_HEADERTEXT", u"Search");
        locale->strings.Set(u"IDS_CANCELQRY_BUTTONTEXT", u"Stop");
        CKXAxPropertySet info = FirstObjectInfo();
        info.SetProperty(u"cqt", platform::ToU16(kCancelTimeoutSeconds));
        Start(info);
    }

    static CKXAxPropertySet QueryRequest(bool cancelable = true) {
        CKXAxPropertySet request;
        request.SetProperty(u"ZORCmd", u"InvokeMethod");
        request.SetProperty(u"ZORMethod", u"ExecuteQuery");
        if (cancelable) request.SetProperty(u"crpc", u"1");
        return request;
    }

    // What the user saw of the dialog, recorded by its script.
    struct DialogSeen {
        std::u16string caption;
        std::u16string text;
        std::u16string button;
        bool ownerDisabled = false;
        std::u16string textAfterCancel;
        bool buttonEnabledAfterCancel = true;
        DWORD style = 0;
        LOGFONT textFont;
        std::u16string pictureClass;
        RECT pictureRect;
    };

    // The user presses Cancel Query as soon as the dialog shows.
    void PressCancelWhenShown() {
        backend.SetDialogScript([this](HWND dialog) {
            std::lock_guard guard(seenMutex);
            DialogSeen& seen = dialogs.emplace_back();
            const HWND text = platform::GetDlgItem(dialog, AxCancelRPCDialog::IDC_TEXT);
            const HWND button = platform::GetDlgItem(dialog, AxCancelRPCDialog::IDC_CANCEL_QUERY);
            seen.caption = platform::GetWindowText(dialog);
            seen.text = platform::GetWindowText(text);
            seen.button = platform::GetWindowText(button);
            seen.ownerDisabled = !platform::IsWindowEnabled(browserWindow);
            seen.style = static_cast<DWORD>(platform::GetWindowLongPtr(dialog, GWL_STYLE));
            const auto font = reinterpret_cast<HFONT>(platform::SendMessage(text, WM_GETFONT, 0, 0));
            if (font) platform::GetObject(font, &seen.textFont);
            platform::EnumChildWindows(dialog, [&](HWND child) {
                if (platform::GetClassName(child) != CPictureExWnd::kClassName) return true;
                seen.pictureClass = platform::GetClassName(child);
                platform::GetWindowRect(child, &seen.pictureRect);
                platform::MapWindowPoints(nullptr, dialog, &seen.pictureRect);
                return false;
            });
            platform::SendMessage(button, BM_CLICK, 0, 0);
            seen.textAfterCancel = platform::GetWindowText(text);
            seen.buttonEnabledAfterCancel = platform::IsWindowEnabled(button);
        });
    }

    // Lets the cancel time-out pass once the reply is held and the administration waits for it.
    std::thread PassTheTimeOutWhenHeld() {
        return std::thread([this] {
            ASSERT_TRUE(engine.WaitForHeld(1));
            while (clock.BoundedWaiters() == 0)
                std::this_thread::yield();
            clock.Advance(kCancelTimeoutSeconds * 1000);
        });
    }

    // Whether the condition, which another thread makes true, holds within a few seconds.
    static bool Eventually(const std::function<bool()>& condition) {
        for (int i = 0; i < 5000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    }

    std::vector<DialogSeen> Dialogs() {
        std::lock_guard guard(seenMutex);
        return dialogs;
    }

    // Runs `work` as an event of the page (a window's message) that the call's wait dispatches, once
    // `ready` has returned on another thread; answers that thread, for the test to join.
    std::thread DuringTheWait(std::function<void()> ready, std::function<void()> work) {
        pageEvent = std::move(work);
        g_pageEvent = &pageEvent;
        platform::WNDCLASS eventClass;
        eventClass.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_USER && g_pageEvent) (*g_pageEvent)();
            return platform::DefWindowProc(hwnd, message, wParam, lParam);
        };
        eventClass.lpszClassName = u"PageEvent";
        (void)platform::RegisterClass(eventClass);
        pageEventWindow = platform::CreateWindowEx(0, u"PageEvent", u"", WS_POPUP, 0, 0, 1, 1, nullptr);
        return std::thread([this, ready = std::move(ready)] {
            ready();
            platform::PostMessage(pageEventWindow, WM_USER, 0, 0);
        });
    }

    ~CancelableCallTest() override {
        g_pageEvent = nullptr;
        if (pageEventWindow) platform::DestroyWindow(pageEventWindow);
    }

    // Releases the held reply while a message box is up: the box's own loop dispatches the call's completion.
    void ReleaseTheReplyToTheBoxsLoop() {
        engine.ReleaseHeld();
        MSG message;
        while (app->IsAsyncRPCPending() && platform::GetMessage(&message, nullptr, 0, 0) > 0) {
            platform::TranslateMessage(&message);
            platform::DispatchMessage(&message);
        }
    }

    // A second application in the same process and session (another page of the browser), with its own
    // administration.
    std::unique_ptr<CKXAxApp> SecondPage() {
        secondFace = FakeAppFace::Create();
        auto second = std::make_unique<CKXAxApp>(secondFace->GetUnknown());
        secondFace->Init(second.get(), second.get());
        platform::ComPtr<IHTMLDocument2> document(&page.Document(u""));
        second->SetDocument(document.Get());
        second->SetClientSite(FakeClientSite::Create(page.Document(u"")).Get());
        CKXAxPropertySet info = FirstObjectInfo();
        info.SetProperty(u"cqt", platform::ToU16(kCancelTimeoutSeconds));
        second->ProcessObjectInfo(info);
        TakeRequests();
        return second;
    }

    platform::ComPtr<FakeAppFace> secondFace;
    static inline std::function<void()>* g_pageEvent = nullptr;
    std::function<void()> pageEvent;
    HWND pageEventWindow = nullptr;
    std::mutex seenMutex;
    std::vector<DialogSeen> dialogs;
};

TEST_F(CancelableCallTest, AReplyWithinTheTimeOutNeedsNoDialog) {
    engine.OnMethod(u"ExecuteQuery",
                    [](const Request&) { return Reply::Rpc().Set(u"Result", u"12 accounts"); });
    PressCancelWhenShown();

    CKXAxPropertySet reply;
    ASSERT_TRUE(app->CallZOR(app.get(), QueryRequest(), reply));

    EXPECT_EQ(reply.GetValue(), u"");
    std::u16string result;
    EXPECT_TRUE(reply.GetProperty(u"Result", result));
    EXPECT_EQ(result, u"12 accounts");
    EXPECT_TRUE(Dialogs().empty());
    const std::vector<Request> requests = TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The second it was sent in, and nine digits of its own.
    const std::u16string id = requests[0].Form(u"ZORXCancelID");
    EXPECT_TRUE(id.starts_with(u"1700000000")) << platform::ToUtf8(id);
    EXPECT_EQ(id.size(), 19u);
    EXPECT_EQ(requests[0].Form(u"crpc"), u"1");
    EXPECT_EQ(commandManager->busyCount, 0);
}

TEST_F(CancelableCallTest, AfterTheTimeOutTheDialogsCancelQueryCancelsTheHeldReply) {
    // The dialog takes the text fields' font from the page's style sheet.
    page.Document(u"").AddStyleSheet(
        u"/files/karvel.css", u".clsJGCTextBox3D { JFONT-FAMILY: No Such Face, DejaVu Sans; JFONT-SIZE: 9 }");
    CKXAxPropertySet style(u"api");
    CKXAxPropertySet* sheet = style.AddNewChild();
    sheet->SetType(u"ss");
    sheet->SetProperty(u"v", u"karvel");
    app->ProcessObjectInfo(style);
    engine.OnMethod(u"ExecuteQuery", [](const Request&) {
        return Reply::Rpc().Set(u"Result", u"12 accounts").Hold(Reply::Rpc().Set(u"Result", u"cancelled"));
    });
    PressCancelWhenShown();
    std::thread timeOut = PassTheTimeOutWhenHeld();

    CKXAxPropertySet reply;
    const bool ok = app->CallZOR(app.get(), QueryRequest(), reply);
    timeOut.join();

    ASSERT_TRUE(ok);
    std::u16string result;
    reply.GetProperty(u"Result", result);
    EXPECT_EQ(result, u"cancelled");

    const std::vector<DialogSeen> seen = Dialogs();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, u"Search");
    EXPECT_EQ(seen[0].text, u"Searching the accounts...");
    EXPECT_EQ(seen[0].button, u"Stop");
    EXPECT_TRUE(seen[0].ownerDisabled);
    EXPECT_EQ(seen[0].textAfterCancel, u"Stopping the search...");
    EXPECT_FALSE(seen[0].buttonEnabledAfterCancel);
    EXPECT_EQ(DS_MODALFRAME | DS_SETFONT, seen[0].style & (DS_MODALFRAME | DS_SETFONT));
    EXPECT_EQ(std::u16string(seen[0].textFont.lfFaceName), u"DejaVu Sans");
    // Points become pixels through 60, not 72: 9 points at 96 pixels per inch.
    EXPECT_EQ(seen[0].textFont.lfHeight, -14);
    EXPECT_EQ(seen[0].textFont.lfWeight, 400);
    // The animated picture plays in the dialog, at its place and in its own size.
    EXPECT_EQ(seen[0].pictureClass, CPictureExWnd::kClassName);
    EXPECT_EQ(seen[0].pictureRect, (RECT{14, 45, 14 + 262, 45 + 7}));

    const std::vector<Request> requests = TakeRequests();
    ASSERT_EQ(requests.size(), 2u);
    const Request& query = requests[0];
    const Request& cancel = requests[1];
    EXPECT_EQ(query.Form(u"ZORMethod"), u"ExecuteQuery");
    // The cancel request is the cancel query alone, sent while the query's own connection is held.
    EXPECT_EQ(cancel.body,
              "ZORXCmd=ZORXCancelQuery&ZORXCancelID=" + platform::ToUtf8(query.Form(u"ZORXCancelID")));
    EXPECT_EQ(cancel.Header("Cookie"), "KSID=S1");

    // The administration ends the dialog once the call has ended: the owner takes input again, and the
    // administration serves the next call.
    EXPECT_TRUE(Eventually([&] { return platform::IsWindowEnabled(browserWindow); }));
    engine.OnMethod(u"ExecuteQuery", [](const Request&) { return Reply::Completed(); });
    ASSERT_TRUE(app->CallZOR(app.get(), QueryRequest(), reply));
    EXPECT_EQ(Dialogs().size(), 1u);
}

// A cancelable call whose server is dead, silent or sends what is no reply fails as any request does: the
// call answers false with the connection message, and the administration serves the next call.
TEST_F(CancelableCallTest, ABrokenOrSilentServerFailsTheCallWithTheConnectionMessage) {
    // The silent server's bound passes before the cancel time-out would show the dialog.
    asserts.environment().Set(u"KARVEL_HTTP_RECEIVE_TIMEOUT", u"3");
    for (const BrokenReply& c : BrokenServerReplies(u"Result")) {
        SCOPED_TRACE(c.what);
        locale->looked.clear();
        engine.OnMethod(u"ExecuteQuery", [&](const Request&) { return c.reply(); });
        // A silent server holds its answer until the receive time-out has passed on the client's clock.
        std::thread clockHand;
        if (c.silent)
            clockHand = std::thread([this] {
                if (engine.WaitForHeld(1)) clock.Advance(3000);
            });
        CKXAxPropertySet reply;
        EXPECT_FALSE(app->CallZOR(app.get(), QueryRequest(), reply));
        engine.ReleaseHeld();
        if (clockHand.joinable()) clockHand.join();

        EXPECT_EQ(reply.GetPropertyCount(), 0);
        ASSERT_FALSE(locale->looked.empty());
        EXPECT_EQ(locale->looked.back(), u"AppErrConnectionFailed");
        EXPECT_EQ(commandManager->busyCount, 0);
    }
    EXPECT_TRUE(Dialogs().empty());
    engine.OnMethod(u"ExecuteQuery", [](const Request&) { return Reply::Rpc().Set(u"Result", u"12"); });
    CKXAxPropertySet reply;
    ASSERT_TRUE(app->CallZOR(app.get(), QueryRequest(), reply));
    EXPECT_EQ(reply.GetPropertyOrEmpty(u"Result"), u"12");
}

// The web engine takes the cancel request and never answers it: the administration thread waits in it
// for its receive time-out. A cancelable call made meanwhile goes the synchronous way at once, instead of
// leaving the user-interface thread waiting, without messages, for the administration.
TEST_F(CancelableCallTest, WhileACancelRequestGoesUnansweredTheNextCallIsServedTheSynchronousWay) {
    asserts.environment().Set(u"KARVEL_HTTP_RECEIVE_TIMEOUT", u"60");
    engine.OnMethod(u"ExecuteQuery", [](const Request&) {
        return Reply::Rpc().Set(u"Result", u"12 accounts").Hold(Reply::Rpc().Set(u"Result", u"cancelled"));
    });
    engine.OnXCommand(u"ZORXCancelQuery", [](const Request&) { return Reply::Rpc().Hold(); });
    PressCancelWhenShown();
    std::thread timeOut = PassTheTimeOutWhenHeld();
    CKXAxPropertySet reply;
    ASSERT_TRUE(app->CallZOR(app.get(), QueryRequest(), reply));
    timeOut.join();
    EXPECT_EQ(reply.GetPropertyOrEmpty(u"Result"), u"cancelled");
    ASSERT_TRUE(engine.WaitForHeld(1));  // the cancel request's answer
    TakeRequests();

    engine.OnMethod(u"ExecuteQuery",
                    [](const Request&) { return Reply::Rpc().Set(u"Result", u"3 accounts"); });
    // Should the call wait for the administration after all, the cancel request's time-out ends the wait.
    std::atomic<bool> returned{false};
    const uint64_t start = clock.TickCount64();
    std::thread watchdog([&] {
        for (int i = 0; i < 10000 && !returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!returned) clock.Advance(60'000);
    });
    const bool ok = app->CallZOR(app.get(), QueryRequest(), reply);
    const bool waited = clock.TickCount64() - start >= 60'000;
    returned = true;
    watchdog.join();

    ASSERT_TRUE(ok);
    EXPECT_FALSE(waited);
    EXPECT_EQ(reply.GetPropertyOrEmpty(u"Result"), u"3 accounts");
    const std::vector<Request> requests = TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].HasForm(u"ZORXCancelID"));

    // The dialog stays until the cancel request is answered; then the administration ends it, which gives
    // the owner back through this thread.
    EXPECT_NE(platform::FindWindow(u"", u"Search"), nullptr);
    engine.ReleaseHeld();
    for (int i = 0; i < 5000 && platform::FindWindow(u"", u"Search"); ++i) {
        MSG message;
        while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            platform::DispatchMessage(&message);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(platform::FindWindow(u"", u"Search"), nullptr);
}

// The page unloads while the call waits (the user closed the tab): the call answers as cancelled at once,
// the web engine is told to cancel the request, and the administration and the call thread stop without
// waiting out their bounds.
TEST_F(CancelableCallTest, AnUnloadDuringTheWaitEndsTheCallAsCancelled) {
    engine.OnMethod(u"ExecuteQuery", [](const Request&) {
        return Reply::Rpc().Set(u"Result", u"12 accounts").Hold(Reply::Rpc().Set(u"Result", u"cancelled"));
    });
    // The unload comes as a message that the call's wait dispatches, once the query is held.
    std::thread closeTab = DuringTheWait([&] { ASSERT_TRUE(engine.WaitForHeld(1)); },
                                         [&] { app->OnUnload(AxUnloadMode::Unload); });

    CKXAxPropertySet reply;
    EXPECT_FALSE(app->CallZOR(app.get(), QueryRequest(), reply));
    closeTab.join();

    EXPECT_EQ(reply.GetPropertyCount(), 0);
    const std::vector<Request> requests = TakeRequests();
    ASSERT_GE(requests.size(), 2u);
    const std::string cancel =
        "ZORXCmd=ZORXCancelQuery&ZORXCancelID=" + platform::ToUtf8(requests[0].Form(u"ZORXCancelID"));
    EXPECT_EQ(std::ranges::count_if(requests, [&](const Request& r) { return r.body == cancel; }), 1);
}

// The script task that makes the call has spent its allowance of waits on the server: the wait is the
// task's own time, and it ends at the task's deadline as cancelled. The web engine is told to drop the
// request, whose reply is dropped when it comes, and the next call is served.
TEST_F(CancelableCallTest, ACallOnTheScriptTasksOwnTimeEndsAtItsDeadline) {
    // The query is answered once its cancel request has come, whichever of the two comes first.
    platform::Event cancelled(platform::EventReset::Manual, false);
    engine.OnMethod(u"ExecuteQuery", [&](const Request&) {
        cancelled.Wait(platform::kWaitForever);
        return Reply::Rpc().Set(u"Result", u"cancelled");
    });
    engine.OnXCommand(u"ZORXCancelQuery", [&](const Request&) {
        cancelled.Set();
        return Reply::Rpc();
    });

    CKXAxPropertySet reply;
    bool ok = true;
    {
        const platform::ScriptTask task(std::chrono::milliseconds(100),
                                        platform::ServerWaitAllowance{.exchanges = 0});
        ok = app->CallZOR(app.get(), QueryRequest(), reply);
        EXPECT_TRUE(platform::ScriptTaskOverdue());
    }

    EXPECT_FALSE(ok);
    EXPECT_EQ(reply.GetPropertyCount(), 0);
    EXPECT_THAT(locale->looked, testing::Contains(u"AppErrConnectionFailed"));
    MSG message;
    while (app->IsAsyncRPCPending() && platform::GetMessage(&message, nullptr, 0, 0) > 0)
        platform::DispatchMessage(&message);
    const std::vector<Request> requests = TakeRequests();
    ASSERT_EQ(requests.size(), 2u);
    const auto query =
        std::ranges::find(requests, u"ExecuteQuery", [](const Request& r) { return r.Form(u"ZORMethod"); });
    ASSERT_NE(query, requests.end());
    const std::string cancel =
        "ZORXCmd=ZORXCancelQuery&ZORXCancelID=" + platform::ToUtf8(query->Form(u"ZORXCancelID"));
    EXPECT_EQ(std::ranges::count_if(requests, [&](const Request& r) { return r.body == cancel; }), 1);
    EXPECT_EQ(commandManager->busyCount, 0);

    engine.OnMethod(u"ExecuteQuery",
                    [](const Request&) { return Reply::Rpc().Set(u"Result", u"3 accounts"); });
    ASSERT_TRUE(app->CallZOR(app.get(), QueryRequest(), reply));
    EXPECT_EQ(reply.GetPropertyOrEmpty(u"Result"), u"3 accounts");
}

// The page goes during the call on a server that answers neither the call nor its cancel request: the
// unload holds the page only within its own bounds (10 s twice for the call thread, 10 s for the
// administration), not for the server; the cancel request still goes out, from the administration
// thread, and no dialog shows meanwhile.
TEST_F(CancelableCallTest, AnUnloadOnASilentServerWaitsOnlyWithinItsOwnBounds) {
    // The threads the application leaves running end once the server lets go; the others stay.
    app.reset();
    const size_t others = platform::Thread::Running();
    CreateApp();
    CKXAxPropertySet info = FirstObjectInfo();
    info.SetProperty(u"cqt", platform::ToU16(kCancelTimeoutSeconds));
    Start(info);

    platform::Event queryArrived(platform::EventReset::Manual, false);
    platform::Event serverWakes(platform::EventReset::Manual, false);
    engine.OnMethod(u"ExecuteQuery", [&](const Request&) {
        queryArrived.Set();
        serverWakes.Wait(platform::kWaitForever);
        return Reply::Completed();
    });
    engine.OnXCommand(u"ZORXCancelQuery", [](const Request&) { return Reply::Rpc().Hold(); });
    std::atomic<int> shown{0};
    backend.SetDialogScript([&](HWND) { ++shown; });

    uint64_t held = 0;
    std::thread closeTab = DuringTheWait([&] { queryArrived.Wait(platform::kWaitForever); },
                                         [&] {
                                             const uint64_t start = clock.TickCount64();
                                             app->OnUnload(AxUnloadMode::Unload);
                                             held = clock.TickCount64() - start;
                                         });
    // Once the cancel request has reached the server, every wait with a bound runs out on its deadline.
    std::atomic<bool> stop{false};
    std::thread clockHand([&] {
        if (!engine.WaitForHeld(1)) return;
        while (!stop) {
            if (clock.BoundedWaiters() > 0) {
                clock.AdvanceToNextDeadline();
            } else {
                std::this_thread::yield();
            }
        }
    });

    CKXAxPropertySet reply;
    EXPECT_FALSE(app->CallZOR(app.get(), QueryRequest(), reply));
    closeTab.join();
    EXPECT_LE(held, 30'000u);
    const std::vector<Request> requests = TakeRequests();
    ASSERT_GE(requests.size(), 2u);
    const std::string cancel =
        "ZORXCmd=ZORXCancelQuery&ZORXCancelID=" + platform::ToUtf8(requests[0].Form(u"ZORXCancelID"));
    EXPECT_EQ(std::ranges::count_if(requests, [&](const Request& r) { return r.body == cancel; }), 1);

    // The server lets go: the threads the unload left end (a dialog that ends gives its owner back through
    // this thread).
    serverWakes.Set();
    engine.ReleaseHeld();
    while (platform::Thread::Running() > others) {
        MSG message;
        while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            platform::DispatchMessage(&message);
        std::this_thread::yield();
    }
    stop = true;
    clockHand.join();
    EXPECT_EQ(shown, 0);
}

// A modal dialog opened during the wait (an alert of the page's) runs a message loop of its own, which
// dispatches the call's completion: the reply still goes to the call, once, and the wait ends with the
// dialog.
TEST_F(CancelableCallTest, AModalDialogDuringTheWaitLeavesTheReplyToTheCall) {
    engine.OnMethod(u"ExecuteQuery", [](const Request&) {
        return Reply::Rpc().Set(u"Result", u"12 accounts").Set(u"AlertMsg", u"Searched").Hold();
    });
    // The box is up while the reply comes.
    backend.SetMessageBoxAnswerer([&](const platform::MessageBoxRequest&) {
        ReleaseTheReplyToTheBoxsLoop();
        return IDOK;
    });
    std::thread alert =
        DuringTheWait([&] { ASSERT_TRUE(engine.WaitForHeld(1)); },
                      [] {
                          (void)platform::MessageBox(nullptr, u"Still searching", u"Page", MB_OK);
                          // Should the wait still look for the completion's message, this ends it.
                          platform::PostQuitMessage(0);
                      });

    CKXAxPropertySet reply;
    const bool ok = app->CallZOR(app.get(), QueryRequest(), reply);
    alert.join();
    MSG quit;
    while (platform::PeekMessage(&quit, nullptr, 0, 0, PM_REMOVE)) {
    }

    ASSERT_TRUE(ok);
    EXPECT_EQ(reply.GetPropertyOrEmpty(u"Result"), u"12 accounts");
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"Searched"});
    EXPECT_THAT(locale->looked, testing::Not(testing::Contains(u"AppErrConnectionFailed")));
    EXPECT_EQ(commandManager->busyCount, 0);
}

TEST_F(CancelableCallTest, ACancelableCallDuringAnAsynchronousJobGoesTheSynchronousWay) {
    engine.OnCommand(u"GotoView", [](const Request&) { return Reply::Rpc().Hold(); });
    engine.OnMethod(u"ExecuteQuery",
                    [](const Request&) { return Reply::Rpc().Set(u"Result", u"12 accounts"); });
    CKXAxPropertySet navigation;
    navigation.SetProperty(u"ZORCmd", u"GotoView");
    ASSERT_TRUE(app->CallZORAsync(navigation));
    app->SetAsyncRPCReadyEvent();
    ASSERT_TRUE(engine.WaitForHeld(1));

    CKXAxPropertySet reply;
    ASSERT_TRUE(app->CallZOR(app.get(), QueryRequest(), reply));
    std::u16string result;
    reply.GetProperty(u"Result", result);
    EXPECT_EQ(result, u"12 accounts");
    EXPECT_FALSE(engine.LastRequest().HasForm(u"ZORXCancelID"));
    EXPECT_FALSE(asserts.Saw("CKXAxApp::CallAsyncRPC - a job is still pending"));

    // The job still completes through the hidden window.
    engine.ReleaseHeld();
    MSG message;
    while (commandManager->busyCount > 0 && platform::GetMessage(&message, nullptr, 0, 0) > 0)
        platform::DispatchMessage(&message);
    EXPECT_EQ(commandManager->busyCount, 0);
}

TEST_F(CancelableCallTest, TwoApplicationsInOneProcessCancelIndependently) {
    const std::unique_ptr<CKXAxApp> second = SecondPage();
    // Their events carry no name that the other could open.
    EXPECT_EQ(platform::Event::OpenNamed(u"ZORCancelableReqUserCancelEvent"), nullptr);
    EXPECT_EQ(platform::Event::OpenNamed(u"ZORCancelableReqDlgReadyEvent"), nullptr);

    engine.OnMethod(u"ExecuteQuery", [](const Request&) {
        return Reply::Rpc().Set(u"Result", u"12 accounts").Hold(Reply::Rpc().Set(u"Result", u"cancelled"));
    });
    PressCancelWhenShown();
    for (CKXAxApp* caller : {second.get(), app.get()}) {
        std::thread timeOut = PassTheTimeOutWhenHeld();
        CKXAxPropertySet reply;
        const bool ok = caller->CallZOR(caller, QueryRequest(), reply);
        timeOut.join();
        ASSERT_TRUE(ok);
        std::u16string result;
        reply.GetProperty(u"Result", result);
        EXPECT_EQ(result, u"cancelled");
        // Each cancel request names its own call.
        const std::vector<Request> requests = TakeRequests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].Form(u"ZORXCancelID"), requests[0].Form(u"ZORXCancelID"));
        EXPECT_TRUE(Eventually([&] { return platform::IsWindowEnabled(browserWindow); }));
        clock.Advance(1000);
    }
    EXPECT_EQ(Dialogs().size(), 2u);
    // The next call lets the last dialog give its owner back (a message to this thread) and end.
    engine.OnMethod(u"ExecuteQuery", [](const Request&) { return Reply::Completed(); });
    CKXAxPropertySet reply;
    ASSERT_TRUE(app->CallZOR(app.get(), QueryRequest(), reply));
}

// A cancel names one request: two calls of a page in one second, a call of another page of the session in
// that second and a call after the clock was set back each have an id of their own, and none waits for
// the next second to get it.
TEST_F(CancelableCallTest, EachRequestHasACancelIdOfItsOwn) {
    engine.OnMethod(u"ExecuteQuery", [](const Request&) { return Reply::Completed(); });
    const std::unique_ptr<CKXAxApp> second = SecondPage();
    CKXAxPropertySet reply;
    std::vector<std::u16string> ids;
    const uint64_t start = clock.TickCount64();
    for (CKXAxApp* caller : {app.get(), app.get(), second.get()}) {
        ASSERT_TRUE(caller->CallZOR(caller, QueryRequest(), reply));
        ids.push_back(TakeRequests().back().Form(u"ZORXCancelID"));
    }
    EXPECT_EQ(clock.TickCount64(), start);
    clock.SetUnixTimeMs(1'600'000'000'000);
    ASSERT_TRUE(app->CallZOR(app.get(), QueryRequest(), reply));
    ids.push_back(TakeRequests().back().Form(u"ZORXCancelID"));

    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_TRUE(ids[i].starts_with(i < 3 ? u"1700000000" : u"1600000000")) << platform::ToUtf8(ids[i]);
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(ids[i], ids[j]);
    }
}

// A page's script starts a navigation from a dialog's loop after that loop took the call's completion, and
// before the call's wait saw it: the navigation takes the job slot, and the call still answers with its own
// reply. The navigation's reply is processed as the navigation's.
TEST_F(CancelableCallTest, ANavigationFromADialogsLoopLeavesTheCallItsOwnReply) {
    engine.OnMethod(u"ExecuteQuery",
                    [](const Request&) { return Reply::Rpc().Set(u"Result", u"12 accounts").Hold(); });
    engine.OnCommand(u"GotoView", [](const Request&) { return Reply::Rpc().Set(u"AlertMsg", u"Navigated"); });
    backend.SetMessageBoxAnswerer([&](const platform::MessageBoxRequest&) {
        ReleaseTheReplyToTheBoxsLoop();
        CKXAxPropertySet navigation;
        navigation.SetProperty(u"ZORCmd", u"GotoView");
        EXPECT_TRUE(app->CallZORAsync(navigation));
        app->SetAsyncRPCReadyEvent();
        return IDOK;
    });
    std::thread alert =
        DuringTheWait([&] { ASSERT_TRUE(engine.WaitForHeld(1)); },
                      [] { (void)platform::MessageBox(nullptr, u"Still searching", u"Page", MB_OK); });

    CKXAxPropertySet reply;
    const bool ok = app->CallZOR(app.get(), QueryRequest(), reply);
    alert.join();

    ASSERT_TRUE(ok);
    EXPECT_EQ(reply.GetPropertyOrEmpty(u"Result"), u"12 accounts");
    EXPECT_THAT(locale->looked, testing::Not(testing::Contains(u"AppErrConnectionFailed")));
    MSG message;
    while (commandManager->busyCount > 0 && platform::GetMessage(&message, nullptr, 0, 0) > 0)
        platform::DispatchMessage(&message);
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"Navigated"});
}

TEST_F(CancelableCallTest, WhatMakesARequestCancelable) {
    engine.OnMethod(u"ExecuteQuery", [](const Request&) { return Reply::Completed(); });
    CKXAxPropertySet inner;
    inner.SetProperty(u"crpc", u"");
    std::u16string encoded;
    inner.EncodeAsString(encoded, false);

    struct Case {
        const char* what;
        CKXAxPropertySet request;
        bool cancelable;
    };
    Case cases[] = {
        {"crpc", QueryRequest(true), true},
        {"crpc inside ZORIPS", QueryRequest(false), true},
        {"neither", QueryRequest(false), false},
    };
    cases[1].request.SetProperty(u"ZORIPS", encoded);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKXAxPropertySet reply;
        clock.Advance(1000);
        ASSERT_TRUE(app->CallZOR(app.get(), c.request, reply));
        EXPECT_EQ(TakeRequests().back().HasForm(u"ZORXCancelID"), c.cancelable);
    }
}

TEST_F(CancelableCallTest, WithoutACancelTimeOutNothingIsCancelable) {
    CreateApp();
    Start();
    CKXAxPropertySet request = QueryRequest();
    EXPECT_FALSE(app->IsCancelable(request));
    std::u16string id;
    EXPECT_FALSE(request.GetProperty(u"ZORXCancelID", id));
}

TEST_F(CancelableCallTest, TheAdministrationStopsAtOnceWhenIdle) {
    const uint64_t start = clock.TickCount64();
    app->TerminateCancelRPCAdmin();
    EXPECT_EQ(clock.TickCount64(), start);
    CKXAxPropertySet request = QueryRequest();
    EXPECT_FALSE(app->IsCancelable(request));
}

}  // namespace
}  // namespace apptest
