// The command manager under the real application: K_App made as the page makes it, its own command
// manager created by class id and initialised by the web engine's first reply, the browser's events and
// the user's keys reaching that manager, and the application's busy state, message boxes and idle notice
// going through it.
#include "app/axapp.h"
#include "app/axclientfactory.h"
#include "app/coapp.h"
#include "commands/axnavctrl.h"
#include "commands/commands_fixture.h"
#include "foundation/axuiproperty.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/com/safearray.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "support/interface_stubs.h"
#include "support/ui_properties.h"
#include "webengine/web_engine.h"

using platform::ComPtr;
using testsupport::kCtrl;

namespace commandstest {
namespace {

// Builds the application in the order a page does: client factory, face object, client site, first
// reply, and only then the command manager taken from the face. Tests drive it through the
// fixture's `browser` and `ui` or through App(), and look at the busy state that results.
class RealApplicationTest : public CommandsTest {
protected:
    RealApplicationTest() {
        engine.Start();
        SetAxClientFactory(&factory);
        // Keeps the application's cache inside the test's own folder, so runs do not share files.
        asserts.environment().Set(u"XDG_CACHE_HOME",
                                  platform::FromUtf8((asserts.folder() / "cache").string()));

        // The page's browser shows in the test's browser window, which owns the application's message boxes.
        page.Browser().MainWebBrowser().SetWindowHandles(browserWindow, browserWindow);
        EXPECT_EQ(platform::CreateComObject(&face), S_OK);
        ComPtr<IHTMLDocument2> document;
        EXPECT_EQ(platform::QueryInterfaceTo(&page.Document(u""), &document), S_OK);
        ComPtr<FakeClientSite> site;
        (void)platform::CreateComObject(&site, document.Get(), browser.Get());
        EXPECT_EQ(face->SetClientSite(site.Get()), S_OK);

        // The first reply is built as a property set and sent as text, since ProcessRPCInfo takes
        // a string. Its "pu" is the address of the engine started above, so the engine has to be
        // running by now.
        CKXAxPropertySet reply;
        CKXAxPropertySet* info = reply.AddNewChild();
        info->SetType(u"api");
        info->SetProperty(u"pu", platform::FromUtf8(engine.Url()));
        info->SetProperty(u"_sn", u"S1");
        info->SetProperty(u"KRN", u"1");
        info->SetProperty(u"rqc", u"1");
        std::u16string text;
        EXPECT_TRUE(reply.EncodeAsString(text, false));
        VARIANT_BOOL done = VARIANT_FALSE;
        EXPECT_EQ(face->ProcessRPCInfo(BSTR(text), &done), S_OK);
        // Asked for after the reply, which is what initialises the manager.
        EXPECT_EQ(face->GetCommandMgr(realManager.Receive()), S_OK);
    }

    // The order matters: the page is unloaded while the face still exists, then the manager and
    // the face are released, and only then can the check find no application left. The factory is
    // a member of this fixture, so the global pointer to it is cleared before the member goes.
    ~RealApplicationTest() override {
        (void)face->OnUnload(VARIANT_FALSE);
        realManager.Reset();
        face.Reset();
        // The face let go of its page, so the process holds it no longer.
        testsupport::ExpectNoApplicationLeft();
        SetAxClientFactory(nullptr);
    }

    // Valid only while `face` is held; the reference does not keep the application alive.
    CKXAxApp& App() { return *static_cast<CKXAxApp*>(face->GetAxObject()); }

    webengine::WebEngine engine;
    ComposedClientFactory factory;
    // As a member it is in force before the constructor body runs, so the class id can already be
    // created when the application asks for it. It is declared before `face` and therefore
    // outlives it.
    platform::ScopedClassRegistration commandManagerClass{CLSID_CoCommandManager, u"",
                                                          &CKXCoCommandManager::CreateInstance};
    ComPtr<CKXCoApp> face;
    ComPtr<IKXCommandManager> realManager;
};

// Browser events must not end a busy state that event processing began. `frame` goes through a
// whole navigation, while `history` completes and fails without a BeforeNavigate of its own;
// neither may take away the busy state that belongs to StartEventProcessing.
TEST_F(RealApplicationTest, AFrameThatCompletesWithoutBusyLeavesTheApplicationsEventBusy) {
    ComPtr<FakeBrowser> frame;
    ComPtr<FakeBrowser> history;
    (void)platform::CreateComObject(&frame);
    (void)platform::CreateComObject(&history);
    const std::u16string url = platform::FromUtf8(engine.Url()) + u"?ZORCmd=GotoView";

    ASSERT_TRUE(App().StartEventProcessing(nullptr));
    browser->BeforeNavigate(url, u"_zorview", static_cast<IWebBrowser2*>(frame.Get()));
    browser->NavigateComplete(url, static_cast<IWebBrowser2*>(frame.Get()));
    browser->DocumentComplete(url, static_cast<IWebBrowser2*>(frame.Get()));
    browser->DocumentComplete(u"about:blank", static_cast<IWebBrowser2*>(history.Get()));
    browser->NavigateError(url, 404, static_cast<IWebBrowser2*>(history.Get()));
    EXPECT_TRUE(App().IsBusy());

    // The matching end call is what clears the state, which shows that the browser events left
    // nothing extra behind either.
    App().EndEventProcessing(true);
    EXPECT_FALSE(App().IsBusy());
}

TEST_F(RealApplicationTest, CtrlEightEndsAStuckEventAndTellsTheWaitingIdleObject) {
    ComPtr<FakeIdleObject> idle;
    (void)platform::CreateComObject(&idle);
    ASSERT_TRUE(App().StartEventProcessing(nullptr));
    // Registered while the application is busy, so the object has to wait: its count stays at 0
    // until the key ends the event.
    ASSERT_EQ(face->NotifyOnIdle(idle.Get()), S_OK);
    EXPECT_EQ(idle->idleCalls, 0);

    ui.PressKey('8', kCtrl);
    ui.PumpUntilIdle();
    EXPECT_FALSE(App().IsBusy());
    EXPECT_EQ(idle->idleCalls, 1);
    // The command manager uses up the key: no window message for the 8 may reach the page.
    for (const MSG& down : Received(WM_KEYDOWN))
        EXPECT_NE(down.wParam, '8');
}

TEST_F(RealApplicationTest, AMessageBoxOverAMessageBoxGivesBackTheBusyStateBehindThem) {
    ASSERT_TRUE(App().StartEventProcessing(nullptr));
    // The answerer also runs for the box it raises itself. Without this flag each answer would
    // open a further box and the calls would never return.
    bool nested = false;
    backend.SetMessageBoxAnswerer([&](const platform::MessageBoxRequest&) {
        if (!nested) {
            nested = true;
            (void)App().AlertMessage(u"second", MB_OK);
        }
        return IDOK;
    });
    (void)App().AlertMessage(u"first", MB_OK);
    EXPECT_EQ(backend.MessageBoxes().size(), 2u);
    // Both boxes are closed by now, and the state from before the first one is back: busy, because
    // the event is still being processed. A single end call then clears it.
    EXPECT_TRUE(App().IsBusy());
    App().EndEventProcessing(true);
    EXPECT_FALSE(App().IsBusy());
}

// The owner of a navigation control navigates on a click: the application is busy until the page comes.
class NavigatingOwner final : public platform::ComObject<NavigatingOwner, testsupport::ControlUIStub> {
public:
    explicit NavigatingOwner(CKXAxApp& app) : app_(app) {}
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT&, int16_t, VARIANT_BOOL* proceed) override {
        // Sets the busy state from inside the click, before the control's request returns. The
        // test has to clear it again, as no page ever arrives here.
        if (event == EVENT_ONCLICK) app_.SetBusy(true);
        *proceed = VARIANT_TRUE;
        return S_OK;
    }

private:
    // Not owned: the application must outlive the control that calls this owner.
    CKXAxApp& app_;
};

// A test tool's click is one operation for the application's timer: it starts with the request and ends
// when the busy state it caused ends.
TEST_F(RealApplicationTest, AnAutomationClickIsTimedAsOneOperation) {
    ComPtr<CKXCoUINavCtrl> control;
    ASSERT_EQ(platform::CreateComObject(&control), S_OK);
    ASSERT_EQ(control->put_style(BSTR(u"Tab")), S_OK);
    ASSERT_EQ(control->put_type(BSTR(u"Screen With Category")), S_OK);
    const HWND host = platform::CreateWindowEx(0, u"Static", u"", WS_VISIBLE, 0, 0, 400, 50, nullptr);
    ASSERT_TRUE(control->CreateControlWindow(host, RECT{0, 0, 400, 50}));
    ComPtr<NavigatingOwner> owner;
    (void)platform::CreateComObject(&owner, App());
    // The owner is attached before the request below, since its click handler is what makes the
    // application busy.
    ASSERT_EQ(control->SetCallbackInterface(owner.Get()), S_OK);
    CKXAxPropertySet init(u"i");
    init.AddNewChild()->SetType(u"si");
    init.SetProperty(u"a", u"1");
    ComPtr<IKXPropertySet> initSet;
    ASSERT_EQ(CKXCoPropertySet::MoveDataIntoNewCOM(init, initSet.Receive()), S_OK);
    ASSERT_EQ(control->Initialize(initSet.Get()), S_OK);
    CKXAxPropertySet tabs(u"SI");
    tabs.SetProperty(u"SX", u"0");
    for (const char16_t* name : {u"A", u"B"}) {
        CKXAxPropertySet* item = tabs.AddNewChild();
        item->SetType(u"II");
        item->SetProperty(u"SN", name);
        item->SetProperty(u"CP", name);
    }
    ComPtr<IKXPropertySet> tabSet;
    ASSERT_EQ(CKXCoPropertySet::MoveDataIntoNewCOM(tabs, tabSet.Receive()), S_OK);
    ASSERT_EQ(control->ProcessObjectInfo(tabSet.Get()), S_OK);
    platform::UpdateWindow(control->GetWindow());

    // The request takes its arguments as an array, here with the one element "B", the name of the
    // second item. The array is moved into the VARIANT, so `args` is not to be used afterwards.
    SAFEARRAY args(VT_BSTR, 1);
    ASSERT_EQ(args.PutElement({0}, VARIANT(u"B")), S_OK);
    VARIANT result;
    ASSERT_EQ(control->HandleAutoRequest(REQID_NAVCONTROL_GOTOSCREEN, VARIANT(std::move(args)), &result),
              S_OK);
    EXPECT_TRUE(App().IsBusy());
    // The click has left the application busy. The clock moves by 150 ms before the busy state is
    // cleared, and nothing else advances it in between, so the operation time is exactly 150.
    clock.Advance(150);
    App().SetBusy(false);
    int32_t time = 0;
    ASSERT_EQ(realManager->GetLastOperationTime(&time), S_OK);
    EXPECT_EQ(time, 150);
    platform::DestroyWindow(host);
}

}  // namespace
}  // namespace commandstest
