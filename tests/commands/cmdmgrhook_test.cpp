// The message hook as the user meets it: keys and clicks while busy, accelerators, the barcode scanner,
// popups that close on outside clicks, controls that claim keys, and closing the browser window.
#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>

#include "commands/commands_fixture.h"
#include "platform/kernel/event.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "support/trace_capture.h"

using platform::ComPtr;
using testsupport::kAlt;
using testsupport::kCtrl;
using testsupport::kShift;

namespace commandstest {
namespace {

// The barcode toolbar's script object: records the texts its callback receives.
class BarcodeToolbar final : public platform::ComObject<BarcodeToolbar, IDispatch> {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override {
        *dispids = names[0] == u"OnBarcode" ? 1 : DISPID_UNKNOWN;
        return *dispids == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS& params, VARIANT*) override {
        scanned.push_back(params.args[0].bstrVal().Text());
        if (onScan) std::exchange(onScan, nullptr)();
        return S_OK;
    }

    std::vector<std::u16string> scanned;
    // Runs inside the callback, as the toolbar's script would.
    std::function<void()> onScan;
};

class HookTest : public CommandsTest {
protected:
    HookTest() {
        Start();
        app->allowed = {u"NewRecord", u"Find"};
    }

    std::vector<std::u16string> ApplicationMethods() const {
        std::vector<std::u16string> methods;
        for (const Call& call : app->invoked)
            methods.push_back(call.method);
        return methods;
    }

    // The forwarded clicks a window received (a forwarded click carries no button state).
    std::vector<POINT> ForwardedClicks(HWND hwnd) {
        std::vector<POINT> clicks;
        for (const MSG& msg : received()) {
            if (msg.hwnd == hwnd && msg.message == WM_LBUTTONDOWN && msg.wParam == 0) {
                clicks.push_back({GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)});
            }
        }
        return clicks;
    }
};

TEST_F(HookTest, WhileBusyKeysAreHeldBackExceptAltF4AndTheWayOut) {
    const uint64_t heldBack = CKXCoCommandManager::KeysHeldBackWhileBusy();
    manager->SetBusy(1);
    ui.PressKey('A');
    ui.PressKey(VK_F4);
    ui.PumpUntilIdle();
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(CKXCoCommandManager::KeysHeldBackWhileBusy(), heldBack + 2);

    // The way out ends busy as busy ends anywhere: the event is set and the application hears of it.
    ui.PressKey('8', kCtrl);
    ui.PumpUntilIdle();
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);
    EXPECT_TRUE(Received(WM_KEYDOWN).empty());
    EXPECT_TRUE(platform::Event::OpenNamed(u"ZORAutoSynchroEvt")->Wait(0));
    EXPECT_EQ(app->log, std::vector<std::u16string>{u"SetPuloId none"});
    EXPECT_EQ(CKXCoCommandManager::KeysHeldBackWhileBusy(), heldBack + 2);

    // Alt+F4 closes the window even while busy.
    manager->SetBusy(1);
    ui.PressKey(VK_F4, kAlt);
    ui.PumpUntilIdle();
    ASSERT_EQ(Received(WM_SYSKEYDOWN).size(), 1u);
    EXPECT_EQ(Received(WM_SYSKEYDOWN)[0].wParam, VK_F4);
}

TEST_F(HookTest, AClickWhileBusyShowsTheWaitCursorAndIsNotDelivered) {
    manager->SetBusy(1);
    ui.Click(pageWindow, {30, 40});
    ui.PumpUntilIdle();
    EXPECT_TRUE(Received(WM_LBUTTONDOWN).empty());
    EXPECT_EQ(platform::GetCursor(), platform::LoadCursor(platform::IDC_WAIT));
    manager->SetBusy(0);
    ui.Click(pageWindow, {30, 40});
    ui.PumpUntilIdle();
    EXPECT_EQ(Received(WM_LBUTTONDOWN).size(), 1u);
}

TEST_F(HookTest, AnAcceleratorRunsItsCommandAndNeitherKeyReachesThePage) {
    LoadAccelerators({{u"01065", ApplicationCommand(u"NewRecord")}});
    ui.PressKey('A', kCtrl);
    ui.PumpUntilIdle();
    EXPECT_EQ(ApplicationMethods(), std::vector<std::u16string>{u"NewRecord"});
    EXPECT_TRUE(Received(WM_KEYDOWN).size() == 1 && Received(WM_KEYDOWN)[0].wParam == VK_CONTROL);
    for (const MSG& up : Received(WM_KEYUP))
        EXPECT_NE(up.wParam, 'A');

    // Ctrl alone is no accelerator, and a key without one reaches the page.
    app->invoked.clear();
    ClearReceived();
    ui.PressKey(VK_CONTROL);
    ui.PressKey('B', kCtrl);
    ui.PumpUntilIdle();
    EXPECT_TRUE(app->invoked.empty());
    EXPECT_EQ(ReceivedKeyDowns(), (std::vector<UINT>{VK_CONTROL, VK_CONTROL, 'B'}));
}

TEST_F(HookTest, AltGrTypesItsCharacterEvenWhenCtrlAltOfTheKeyIsAnAccelerator) {
    LoadAccelerators({{u"01181", ApplicationCommand(u"Find")}});
    ui.KeyDown(VK_LCONTROL);
    ui.KeyDown(VK_RMENU);
    ui.KeyDown('Q');
    ui.KeyUp('Q');
    ui.KeyUp(VK_RMENU);
    ui.KeyUp(VK_LCONTROL);
    ui.PumpUntilIdle();
    EXPECT_TRUE(app->invoked.empty());
    bool sawQ = false;
    for (const MSG& msg : received())
        sawQ |= (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam == 'Q';
    EXPECT_TRUE(sawQ);

    ui.PressKey('Q', kCtrl | kAlt);
    ui.PumpUntilIdle();
    EXPECT_EQ(ApplicationMethods(), std::vector<std::u16string>{u"Find"});
}

TEST_F(HookTest, ACommandThatCancelsItsEventLetsTheKeyGoToThePage) {
    LoadAccelerators({{u"01065", ApplicationCommand(u"NewRecord")}});
    app->onInvoke = [this](std::u16string_view) { manager->CancelEvent(); };
    ui.PressKey('A', kCtrl);
    ui.PumpUntilIdle();
    EXPECT_EQ(ApplicationMethods(), std::vector<std::u16string>{u"NewRecord"});
    EXPECT_EQ(ReceivedKeyDowns(), (std::vector<UINT>{VK_CONTROL, 'A'}));
    bool sawUp = false;
    for (const MSG& up : Received(WM_KEYUP))
        sawUp |= up.wParam == 'A';
    EXPECT_TRUE(sawUp);
}

TEST_F(HookTest, EnterAndEscapeGoToTheActiveApplet) {
    FakeApplet& applet = app->view->AddApplet(u"Account List");
    app->view->active = &applet;
    LoadAccelerators({});

    ui.PressKey(VK_ESCAPE);
    ui.PumpUntilIdle();
    ASSERT_EQ(applet.invoked.size(), 1u);
    EXPECT_EQ(applet.invoked[0].method, u"OnEscapeKey");
    EXPECT_TRUE(Received(WM_KEYDOWN).empty());

    // The applet leaves Escape to the page.
    applet.answers[u"OnEscapeKey"] = VARIANT_FALSE;
    ui.PressKey(VK_ESCAPE);
    ui.PressKey(VK_RETURN, kCtrl);
    ui.PumpUntilIdle();
    EXPECT_EQ(ReceivedKeyDowns(), (std::vector<UINT>{VK_ESCAPE, VK_CONTROL}));
    EXPECT_EQ(applet.invoked.back().method, u"OnEnterKey");
}

TEST_F(HookTest, AKeyWhileAnAcceleratorRunsIsEatenUnlessTheApplicationIgnoresIt) {
    LoadAccelerators({{u"01065", ApplicationCommand(u"NewRecord")}});
    // The command's server call lets the thread's message loop run meanwhile.
    app->onInvoke = [this](std::u16string_view) {
        platform::PostMessage(pageWindow, WM_KEYDOWN, 'X', 0);
        MSG msg;
        while (platform::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            platform::DispatchMessage(&msg);
    };
    ui.PressKey('A', kCtrl);
    ui.PumpUntilIdle();
    EXPECT_EQ(ReceivedKeyDowns(), std::vector<UINT>{VK_CONTROL});

    ClearReceived();
    app->ignoreInEvent = true;
    ui.PressKey('A', kCtrl);
    ui.PumpUntilIdle();
    EXPECT_EQ(ReceivedKeyDowns(), (std::vector<UINT>{VK_CONTROL, 'X'}));
}

// The accelerator's command leaves the page, which lets go of its manager: the hook finishes the key
// without touching the manager it ran, and the thread's keys go on to the page without one.
TEST_F(HookTest, AnAcceleratorWhoseCommandLetsGoOfTheManagerFinishesTheKey) {
    LoadAccelerators({{u"01065", ApplicationCommand(u"NewRecord")}});
    app->onInvoke = [this](std::u16string_view) {
        (void)manager->SetClientSite(nullptr);
        manager.Reset();
    };
    ui.PressKey('A', kCtrl);
    ui.PumpUntilIdle();
    EXPECT_FALSE(manager);
    EXPECT_EQ(ApplicationMethods(), std::vector<std::u16string>{u"NewRecord"});

    ClearReceived();
    ui.PressKey('B');
    ui.PumpUntilIdle();
    EXPECT_EQ(ReceivedKeyDowns(), std::vector<UINT>{'B'});
}

TEST_F(HookTest, ABarcodeBetweenItsKeysBecomesOneCallback) {
    ComPtr<BarcodeToolbar> toolbar;
    (void)platform::CreateComObject(&toolbar);
    ASSERT_EQ(manager->SetupBarcode(VK_F9, 0, 0, 0, VK_F10, 0, 0, 0, toolbar.Get(), BSTR(u"OnBarcode")),
              S_OK);

    testsupport::TraceCapture trace;
    ui.PressKey(VK_F9);
    ui.Type(u"123");
    ui.PressKey(VK_F10);
    ui.PumpUntilIdle();
    EXPECT_EQ(toolbar->scanned, std::vector<std::u16string>{u"123"});
    // The trace follows the scan without holding it.
    EXPECT_EQ(trace.CountLinesEndingWith("Barcode is ***"), 1);
    EXPECT_EQ(trace.Text().find("Barcode is 1"), std::string::npos);
    EXPECT_TRUE(Received(WM_KEYDOWN).empty());
    EXPECT_TRUE(Received(WM_SYSKEYDOWN).empty());  // F10 is a system key
    EXPECT_TRUE(Received(WM_CHAR).empty());
    std::vector<UINT> ups;
    for (const MSG& msg : received()) {
        if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP)
            ups.push_back(static_cast<UINT>(msg.wParam));
    }
    EXPECT_EQ(ups, (std::vector<UINT>{VK_F9, '1', '2', '3', VK_F10}));

    // Outside a scan, typing reaches the page.
    ui.Type(u"4");
    ui.PumpUntilIdle();
    EXPECT_EQ(ReceivedCharacters(), u"4");
    EXPECT_EQ(manager->SetupBarcode(VK_F9, 0, 0, 0, VK_F10, 0, 0, 0, nullptr, BSTR(u"OnBarcode")), E_POINTER);
}

// The scan's callback leaves the page, which lets go of its manager: the hook finishes the key without
// touching the manager it ran, and the thread's keys go on to the page without one.
TEST_F(HookTest, ABarcodeCallbackThatLetsGoOfTheManagerFinishesTheKey) {
    ComPtr<BarcodeToolbar> toolbar;
    (void)platform::CreateComObject(&toolbar);
    ASSERT_EQ(manager->SetupBarcode(VK_F9, 0, 0, 0, VK_F10, 0, 0, 0, toolbar.Get(), BSTR(u"OnBarcode")),
              S_OK);
    toolbar->onScan = [this] {
        (void)manager->SetClientSite(nullptr);
        manager.Reset();
    };
    ui.PressKey(VK_F9);
    ui.Type(u"7");
    ui.PressKey(VK_F10);
    ui.PumpUntilIdle();
    EXPECT_FALSE(manager);
    EXPECT_EQ(toolbar->scanned, std::vector<std::u16string>{u"7"});

    ClearReceived();
    ui.PressKey('B');
    ui.PumpUntilIdle();
    EXPECT_EQ(ReceivedKeyDowns(), std::vector<UINT>{'B'});
}

TEST_F(HookTest, ATopmostPopupReceivesTheClicksOutsideIt) {
    const HWND popup = AnnouncePopup({100, 100, 200, 180});
    ui.Click(pageWindow, {20, 30});
    ui.PumpUntilIdle();
    // The page has its click too, and the popup sees it in its own client coordinates.
    EXPECT_EQ(Received(WM_LBUTTONDOWN).size(), 2u);
    ASSERT_EQ(ForwardedClicks(popup).size(), 1u);
    POINT expected{20, 30};
    platform::ClientToScreen(pageWindow, &expected);
    platform::ScreenToClient(popup, &expected);
    EXPECT_EQ(ForwardedClicks(popup)[0].x, expected.x);
    EXPECT_EQ(ForwardedClicks(popup)[0].y, expected.y);

    // A click on the popup itself is its own; a hidden popup is dropped.
    ClearReceived();
    ui.Click(popup, {5, 5});
    ui.PumpUntilIdle();
    EXPECT_TRUE(ForwardedClicks(popup).empty());
    platform::ShowWindow(popup, SW_HIDE);
    ui.Click(pageWindow, {20, 30});
    ui.PumpUntilIdle();
    EXPECT_TRUE(ForwardedClicks(popup).empty());
}

TEST_F(HookTest, TheCaptureStackKeepsTheFirstSixteenPopups) {
    std::vector<HWND> popups;
    for (int i = 0; i < 17; ++i)
        popups.push_back(AnnouncePopup({300 + i, 300, 320 + i, 320}));
    ui.Click(pageWindow, {10, 10});
    ui.PumpUntilIdle();
    EXPECT_TRUE(ForwardedClicks(popups[16]).empty());
    EXPECT_EQ(ForwardedClicks(popups[15]).size(), 1u);

    // With the mouse captured nothing is forwarded.
    ClearReceived();
    platform::SetCapture(pageWindow);
    ui.Click(pageWindow, {10, 10});
    ui.PumpUntilIdle();
    EXPECT_TRUE(ForwardedClicks(popups[15]).empty());
    platform::ReleaseCapture();
    for (HWND popup : popups)
        platform::DestroyWindow(popup);
}

TEST_F(HookTest, AControlClaimsKeysThroughTheAcceleratorMessage) {
    const UINT id = KarvelAcceleratorMessage();
    acceleratorAnswer() = [id](WPARAM key) -> LRESULT {
        if (key == 'T') return id;
        if (key == 'A' || key == VK_SHIFT) return static_cast<LRESULT>(~id);
        return 0;
    };
    ui.PressKey('T');
    ui.PressKey('A');
    ui.PressKey(VK_SHIFT);
    ui.PressKey('Z');
    ui.PumpUntilIdle();
    EXPECT_EQ(ReceivedKeyDowns(), (std::vector<UINT>{VK_SHIFT, 'Z'}));

    // Held back from its window, the key still runs its accelerator.
    LoadAccelerators({{u"00065", ApplicationCommand(u"NewRecord")}});
    ui.PressKey('A');
    ui.PumpUntilIdle();
    EXPECT_EQ(ApplicationMethods(), std::vector<std::u16string>{u"NewRecord"});
}

TEST_F(HookTest, ClosingAnApplicationPopupWindowGoesThroughTheApplication) {
    platform::SetWindowLongPtr(browserWindow, GWL_USERDATA, kPopupWindowMarker);
    platform::PostMessage(browserWindow, WM_CLOSE, 0, 0);
    ui.PumpUntilIdle();
    EXPECT_EQ(app->log, std::vector<std::u16string>{u"ClosePopup"});
    EXPECT_EQ(platform::GetWindowLongPtr(browserWindow, GWL_USERDATA), kPopupWindowMarker);
    EXPECT_TRUE(platform::IsWindow(browserWindow));
}

// The application's popup window may be another top-level window of the manager's thread, with no manager
// of its own: marked as the application's popup, its close goes through the application; any other window
// of the thread just closes, the main window's close handling left out.
TEST_F(HookTest, ClosingAnotherWindowOfTheThreadGoesThroughTheApplicationOnlyForItsPopup) {
    const std::u16string windowClass = platform::GetClassName(browserWindow);
    struct Case {
        const char* what;
        DWORD style;
        LONG_PTR marker;
        bool routed;
    };
    for (const Case& c : {Case{"popup window", WS_OVERLAPPED, kPopupWindowMarker, true},
                          Case{"popup window, not routed", WS_OVERLAPPED, kNotAPopupCloseMarker, false},
                          Case{"unmarked window", WS_OVERLAPPED, 0, false},
                          Case{"marked child window", WS_CHILD, kPopupWindowMarker, false}}) {
        SCOPED_TRACE(c.what);
        app->log.clear();
        const HWND window = platform::CreateWindowEx(0, windowClass, u"other", c.style | WS_VISIBLE, 0, 0,
                                                     300, 200, c.style == WS_CHILD ? browserWindow : nullptr);
        platform::SetWindowLongPtr(window, GWL_USERDATA, c.marker);
        platform::PostMessage(window, WM_CLOSE, 0, 0);
        ui.PumpUntilIdle();
        EXPECT_EQ(platform::IsWindow(window), c.routed);
        EXPECT_EQ(app->log,
                  c.routed ? std::vector<std::u16string>{u"ClosePopup"} : std::vector<std::u16string>{});
        if (c.routed) {
            EXPECT_EQ(platform::GetWindowLongPtr(window, GWL_USERDATA), kPopupWindowMarker);
            platform::DestroyWindow(window);
        }
    }
    EXPECT_TRUE(platform::IsWindow(browserWindow));
}

TEST_F(HookTest, ClosingTheMainWindowAsksTheApplicationAndLogsOff) {
    app->answers[u"CanLeaveMainView"] = VARIANT_FALSE;
    platform::PostMessage(browserWindow, WM_CLOSE, 0, 0);
    ui.PumpUntilIdle();
    EXPECT_TRUE(platform::IsWindow(browserWindow));
    ASSERT_EQ(app->CallsOf(u"CanLeaveMainView").size(), 1u);
    std::u16string commit;
    app->CallsOf(u"CanLeaveMainView")[0].input.GetProperty(u"CommitCustomControl", commit);
    EXPECT_EQ(commit, u"1");

    app->answers[u"CanLeaveMainView"] = VARIANT_TRUE;
    platform::PostMessage(browserWindow, WM_CLOSE, 0, 0);
    ui.PumpUntilIdle();
    ASSERT_EQ(app->CallsOf(u"LogOffOnAppExit").size(), 1u);
    std::u16string closedByX;
    app->CallsOf(u"LogOffOnAppExit")[0].input.GetProperty(u"ClosedByX", closedByX);
    EXPECT_EQ(closedByX, u"1");
    EXPECT_FALSE(platform::IsWindow(browserWindow));
}

TEST_F(HookTest, InputToTheMainWindowWhileAPopupIsOpenBringsThePopupBack) {
    app->popupStarted = true;
    ui.Click(pageWindow, {10, 10});
    ui.PumpUntilIdle();
    EXPECT_TRUE(Received(WM_LBUTTONDOWN).empty());
    EXPECT_EQ(app->log.front(), u"SetPopupVisible");
}

// The page's script, run by a window's close or by bringing the popup back, leaves the page: the page lets
// go of its manager and of the last hold on the application inside the call. The call finishes on what it
// holds, nothing more of the page runs, and the application goes once the message is done.
struct LetGoCase {
    const char* what;
    std::u16string_view method;  // the application call whose script leaves the page
    LONG_PTR marker;             // the browser window's user data
    bool tabbed;                 // a browser of tabs, whose application is asked about logging off after
    bool popupStarted;           // a popup is open and the page is clicked, in place of the window's close
    bool windowStays;
};

void PrintTo(const LetGoCase& c, std::ostream* out) { *out << c.what; }

class LetGoInsideTest : public HookTest, public ::testing::WithParamInterface<LetGoCase> {};

TEST_P(LetGoInsideTest, TheApplicationLetGoOfInsideItsCallGoesAfterIt) {
    const LetGoCase& c = GetParam();
    FakeApplication::Going going;
    std::u16string leftIn;
    app->going = &going;
    app->popupStarted = c.popupStarted;
    if (c.tabbed) app->userAgent = u"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)";
    app->onInvoke = [this, &leftIn, method = c.method](std::u16string_view called) {
        if (called != method) return;
        leftIn = std::u16string(called);
        (void)manager->SetClientSite(nullptr);
        manager.Reset();
        app.Reset();
    };
    platform::SetWindowLongPtr(browserWindow, GWL_USERDATA, c.marker);
    if (c.popupStarted) {
        ui.Click(pageWindow, {10, 10});
    } else {
        platform::PostMessage(browserWindow, WM_CLOSE, 0, 0);
    }
    ui.PumpUntilIdle();
    EXPECT_EQ(leftIn, c.method);
    EXPECT_TRUE(going.gone);
    EXPECT_FALSE(going.insideACall);
    EXPECT_EQ(platform::IsWindow(browserWindow), c.windowStays);
    EXPECT_TRUE(Received(WM_LBUTTONDOWN).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LetGoInsideTest,
    ::testing::Values(
        LetGoCase{"asked whether the main window may go", u"CanLeaveMainView", 0, false, false, false},
        LetGoCase{"asked whether the tab may go", u"CanLeaveMainView", 0, true, false, false},
        LetGoCase{"logging off as the main window goes", u"LogOffOnAppExit", 0, false, false, false},
        LetGoCase{"closing the application's popup window", u"ClosePopup", kPopupWindowMarker, false, false,
                  true},
        LetGoCase{"bringing the popup back on a click", u"SetPopupVisible", 0, false, true, true}));

}  // namespace
}  // namespace commandstest
