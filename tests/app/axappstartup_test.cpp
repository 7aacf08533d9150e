// Start-up and tear-down: the top window and document, the command manager, the unload and log-off
// requests, the request-number cookie and the main view's clearing.
#include <cstdio>
#include <cstdlib>

#include "app_fixture.h"
#include "platform/base/call_scope.h"
#include "platform/base/text.h"
#include "platform/kernel/thread.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/window.h"
#include "support/ui_driver.h"

namespace apptest {
namespace {

// Made as the last static object of the process, so destroyed first: by then no thread of an application
// may run on, for the static objects it uses go next.
struct NoApplicationThreadLeft {
    size_t before;
    ~NoApplicationThreadLeft() {
        if (platform::Thread::Running() <= before) return;
        std::fputs("an application's thread ran on into the destruction of the static objects\n", stderr);
        std::_Exit(3);
    }
};

// The page's script failed before it unloaded the application, and something still holds the application:
// it lives until the process ends. Its threads (the call thread and the cancel administration's two) stop
// as the thread that made it ends, which for the process's main thread is before any static object goes.
TEST(ApplicationThreadsDeathTest, AnApplicationNeverUnloadedStopsItsThreadsBeforeTheStaticObjectsGo) {
    EXPECT_EXIT(
        {
            const size_t before = platform::Thread::Running();
            static auto* const backend = new platform::HeadlessBackend;
            static auto* const scopedBackend = new platform::ScopedBackend(*backend);
            static auto* const face = new platform::ComPtr<FakeAppFace>(FakeAppFace::Create());
            static CKXAxApp* const app = new CKXAxApp((*face)->GetUnknown());
            (void)scopedBackend;
            (void)(*face)->Init(app, app);
            {
                // A start-up without page or server reports what it lacks.
                testsupport::AssertRecorder asserts;
                asserts.environment().Set(u"XDG_CACHE_HOME", platform::FromUtf8(asserts.folder().string()));
                CKXAxPropertySet info(u"api");
                info.SetProperty(u"cqt", u"5");
                app->ProcessObjectInfo(info);
            }
            static const NoApplicationThreadLeft check{before};
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

class TearDownTest : public AppTest {
protected:
    TearDownTest() { Start(); }

    // The journal entries that opened a window, and the page's script texts.
    std::vector<std::u16string> Opened() const {
        std::vector<std::u16string> opened;
        for (const std::u16string& entry : page.Browser().Journal()) {
            if (entry.starts_with(u"open ")) opened.push_back(entry);
        }
        return opened;
    }
    std::vector<std::u16string> KrnScripts() const {
        std::vector<std::u16string> scripts;
        for (const std::u16string& text : page.Scripts().Texts()) {
            if (text.find(u"_krn") != std::u16string::npos) scripts.push_back(text);
        }
        return scripts;
    }
    void Reply(std::initializer_list<std::pair<std::u16string, std::u16string>> keys) {
        CKXAxPropertySet reply;
        for (const auto& [name, value] : keys)
            reply.SetProperty(name, value);
        EXPECT_TRUE(app->ProcessRPCResponse(app.get(), reply));
    }
    std::u16string UnloadUrl(std::u16string_view extra = u"") const {
        return PageUrl() + u"?ZORCmd=UnloadApp&ZORTS=1700000000000&ZORLT=2026-12-14%2006:00:00&ZORPreLd=1" +
               std::u16string(extra);
    }
};

TEST_F(TearDownTest, APlainUnloadTellsTheEngineFromAHiddenWindowOnce) {
    app->OnUnload(AxUnloadMode::Unload);
    app->OnUnload(AxUnloadMode::Unload);

    EXPECT_EQ(Opened(),
              std::vector<std::u16string>{u"open " + UnloadUrl(u"&KSID=S1&KRN=42") +
                                          u" name=hiddenWin features=left=10000,top=10000,width=150,"
                                          u"height=100"});
    EXPECT_FALSE(commandManager->enabled);
    EXPECT_TRUE(KrnScripts().empty());  // the session is not in a cookie

    // The hidden window closes itself after six seconds.
    page.Scripts().ClearCalls();
    clock.Advance(6000);
    page.Browser().RunPendingWork();
    EXPECT_EQ(page.Scripts().Texts(),
              std::vector<std::u16string>{u"window.opener = window.self; self.close ();"});
}

TEST_F(TearDownTest, WithTheSessionInACookieTheRequestNumberOutlivesThePage) {
    Reply({{u"UC", u"1"}});

    app->OnUnload(AxUnloadMode::Unload);

    EXPECT_EQ(Opened(),
              std::vector<std::u16string>{u"open " + UnloadUrl(u"&KRN=42") +
                                          u" name=hiddenWin features=left=10000,top=10000,width=150,"
                                          u"height=100"});
    EXPECT_EQ(KrnScripts(),
              std::vector<std::u16string>{
                  u"var expiry = new Date(); expiry.setTime(expiry.getTime() + 10000); "
                  u"document.cookie='_krn=' + '42' + ';expires=' + expiry.toGMTString() + ';'"});
}

TEST_F(TearDownTest, NothingIsSentAfterATimeOutOrANonRpcPage) {
    struct Case {
        const char* name;
        std::u16string key;
        std::u16string value;
    };
    const Case cases[] = {{"a session time-out", u"IsTimeout", u"1"},
                          {"a non-RPC reply", u"Status", u"NonRpc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreateApp();
        commandManager->enabled = true;
        Start();
        ShowMainView();
        bool viewDestroyed = false;
        View().destroyed = &viewDestroyed;
        page.Browser().ClearJournal();
        Reply({{c.key, c.value}});

        app->OnUnload(AxUnloadMode::Unload);

        EXPECT_TRUE(Opened().empty());
        EXPECT_EQ(viewDestroyed, c.key != u"Status");
        // A view that outlives this round must not report to its flag later.
        if (!viewDestroyed) View().destroyed = nullptr;
        EXPECT_FALSE(commandManager->enabled);
    }
}

TEST_F(TearDownTest, TimeOutFlagFollowsTheLastReplyThatCarriesIt) {
    Reply({{u"IsTimeout", u"1"}});
    Reply({{u"IsTimeout", u""}});
    Reply({{u"IsTimeout", u"0"}});

    app->OnUnload(AxUnloadMode::Unload);

    EXPECT_EQ(Opened().size(), 1u);
}

TEST_F(TearDownTest, ALogOffFromThePageNavigatesTheTopWindow) {
    app->OnUnload(AxUnloadMode::Logoff);

    const std::u16string top = page.Document(u"").Url();
    EXPECT_EQ(top.find(PageUrl() + u"?ZORCmd=Logoff&ZORTS=1700000000000&ZORPreLd=1&KSID=S1"), 0u)
        << platform::ToUtf8(top);
    EXPECT_EQ(top.find(u"KRN="), std::u16string::npos);
    EXPECT_TRUE(Opened().empty());
    EXPECT_TRUE(KrnScripts().empty());

    // The session has ended on the client.
    CKXAxPropertySet request;
    CKXAxPropertySet reply;
    EXPECT_FALSE(app->CallZOR(app.get(), request, reply));
}

TEST_F(TearDownTest, ALogOffFromTheCloseBoxGoesOutInTheHiddenWindow) {
    Reply({{u"UC", u"1"}});

    EXPECT_TRUE(app->Logoff(AxUnloadMode::LogoffClosedByX));

    EXPECT_EQ(Opened(), std::vector<std::u16string>{
                            u"open " + PageUrl() +
                            u"?ZORCmd=Logoff&ZORTS=1700000000000&ZORPreLd=1&AppClosedByX=1 name=hiddenWin "
                            u"features=left=10000,top=10000,width=150,height=100"});
    EXPECT_TRUE(KrnScripts().empty());
}

TEST_F(TearDownTest, ALogOffThatTheActiveAppletRefusesDoesNotUnload) {
    ShowMainView();
    View().releaseAllowed = false;

    EXPECT_FALSE(app->Logoff(AxUnloadMode::Logoff));

    EXPECT_TRUE(commandManager->enabled);
    EXPECT_EQ(page.Document(u"").Url(), testsupport::PageFixture::kStartUrl);
}

// The user goes to another address: the login cookie goes, and the log-off leaves from the hidden window,
// which outlives the page, while the top window goes where the user asked (navigating it to the log-off
// would be superseded by the user's navigation, or supersede it).
TEST_F(TearDownTest, LeavingForAnotherAddressDeletesTheLoginCookieAndLogsOffFromTheHiddenWindow) {
    page.Browser().Cookies().SetCookie(testsupport::PageFixture::kStartUrl, u"start.zor=abc; path=/karvel");
    CKXAxPropertySet input;
    input.SetProperty(u"ClosedByX", u"0");

    EXPECT_TRUE(app->InvokeMethod(u"LogOffOnAppExit", input));

    EXPECT_EQ(page.Browser().Cookies().GetCookieText(testsupport::PageFixture::kStartUrl).find(u"start.zor"),
              std::u16string::npos);
    EXPECT_EQ(page.Document(u"").Url(), testsupport::PageFixture::kStartUrl);
    EXPECT_EQ(Opened(), std::vector<std::u16string>{u"open " + PageUrl() +
                                                    u"?ZORCmd=Logoff&ZORTS=1700000000000&ZORPreLd=1&KSID=S1 "
                                                    u"name=hiddenWin features=left=10000,top=10000,width=150,"
                                                    u"height=100"});
}

// An exit's log-off that the active applet refused leaves the Log Off command as it was: it navigates the
// top window to the log-off.
TEST_F(TearDownTest, AnExitsRefusedLogOffLeavesTheLogOffCommandAsItWas) {
    ShowMainView();
    View().releaseAllowed = false;
    CKXAxPropertySet input;
    input.SetProperty(u"ClosedByX", u"0");
    EXPECT_FALSE(app->InvokeMethod(u"LogOffOnAppExit", input));

    View().releaseAllowed = true;
    EXPECT_TRUE(app->InvokeMethod(u"Logoff", input));
    EXPECT_NE(page.Document(u"").Url().find(u"ZORCmd=Logoff"), std::u16string::npos);
    EXPECT_TRUE(Opened().empty());
}

TEST_F(TearDownTest, UnloadTellsTheTestToolAndLetsGoOfTheFace) {
    platform::ComPtr<FakeCAS> tool = FakeCAS::Create();
    app->SetCAS(tool.Get());
    platform::ComPtr<IKXCoObjectInternal> held;
    ASSERT_EQ(app->GetCOMObject(held.Receive()), S_OK);
    ASSERT_EQ(held.Get(), static_cast<IKXCoObjectInternal*>(face.Get()));
    held.Reset();

    app->OnUnload(AxUnloadMode::Unload);

    EXPECT_EQ(tool->unloaded, 1);
    // The application makes no face of its own: asking for one now fails.
    EXPECT_EQ(app->GetCOMObject(held.Receive()), E_FAIL);
    EXPECT_EQ(held.Get(), nullptr);
}

TEST_F(TearDownTest, SettingTheDocumentAgainReplacesTheTopWindowAndDocument) {
    page.Top().Navigate(u"http://karvel.test/karvel/other.zor", false);
    platform::ComPtr<IHTMLDocument2> document(&page.Document(u""));

    app->SetDocument(document.Get());
    Reply({{u"NewCookie", u"moved=1"}});

    EXPECT_TRUE(asserts.Saw("Overriding m_spTopWindow."));
    EXPECT_TRUE(asserts.Saw("Overriding m_spTopDoc."));
    EXPECT_NE(page.Browser().Cookies().GetCookieText(u"http://karvel.test/karvel/other.zor").find(u"moved=1"),
              std::u16string::npos);
    app->SetDocument(nullptr);
    EXPECT_TRUE(asserts.Saw("pDoc is NULL."));
}

TEST_F(TearDownTest, TheClientSiteGivesTheCommandManagerItsSite) {
    EXPECT_NE(commandManager->clientSite.Get(), nullptr);
    // A command manager that cannot listen to the browser through the site is reported.
    commandManager->siteResult = E_NOINTERFACE;
    asserts.Clear();
    app->SetClientSite(commandManager->clientSite.Get());
    EXPECT_TRUE(asserts.Saw("The command manager could not take the client site."));
}

TEST_F(TearDownTest, ClearingTheMainViewKeepsABusinessObjectThatIsNotItsOwn) {
    ShowMainView();
    FakeBusObj* busObj = factory.busObj;
    View().busObj = nullptr;

    app->ClearMainView();

    EXPECT_TRUE(asserts.Saw("Invalid BusObj pointer in CKXAxApp::ClearMainView();"));
    EXPECT_EQ(app->GetView(u""), nullptr);
    EXPECT_EQ(app->GetBusObj(u""), busObj);
}

// The page goes while a client object's call is still open (the call waited for the server, say): the view
// and its applets stay until the call is over, then go.
TEST_F(TearDownTest, APageThatGoesDuringACallLeavesItsViewUntilTheCallIsOver) {
    ShowMainView();
    bool destroyed = false;
    View().destroyed = &destroyed;
    {
        const CKXAxApp::ObjectCall call(*app);
        app->OnUnload(AxUnloadMode::Unload);
        EXPECT_FALSE(destroyed);
        EXPECT_NE(app->GetView(u""), nullptr);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(app->GetView(u""), nullptr);
}

// A reply inside a client object's call brings object info for the safe point; a handler's navigation,
// which runs first once the call has returned, unloads the page. The application applies nothing after
// its unload: it only lets go of its view and of what it held.
TEST_F(TearDownTest, ObjectInfoHeldWhenThePageGoesIsNeverApplied) {
    testsupport::UiDriver driver(clock);
    ShowMainView();
    bool destroyed = false;
    View().destroyed = &destroyed;
    FakeView* const shown = &View();
    using webengine::Node;
    engine.OnMethod(u"NextRecord", [](const webengine::Request&) {
        return webengine::Reply::Rpc().Add(
            Node(u"api")
                .Set(u"n", u"After the page")
                .Add(Node(u"nbo").Add(Node(u"boi").Value(u"2")))
                .Add(Node(u"nv").Set(u"imv", u"1").Add(Node(u"vi").Set(u"n", u"Contact View"))));
    });
    {
        const CKXAxApp::ObjectCall call(*app);
        CKXAxPropertySet request;
        request.SetProperty(u"ZORCmd", u"InvokeMethod");
        request.SetProperty(u"ZORMethod", u"NextRecord");
        CKXAxPropertySet reply;
        EXPECT_TRUE(app->CallZOR(&ActiveApplet(), request, reply));
        platform::RunAfterOutermostCall([this] { app->OnUnload(AxUnloadMode::Unload); });
    }
    driver.PumpUntilIdle();

    EXPECT_TRUE(destroyed);
    EXPECT_EQ(app->GetView(u""), nullptr);
    EXPECT_EQ(factory.view, shown) << "a view was built for the unloaded application";
    EXPECT_EQ(app->GetName(), u"Karvel");
    // A reply that still comes (the call went on after the page) brings nothing either.
    CKXAxPropertySet late;
    late.AddNewChild()->SetType(u"api");
    late.GetChild(0)->SetProperty(u"n", u"Later still");
    EXPECT_TRUE(app->ProcessRPCResponse(app.get(), late));
    EXPECT_EQ(app->GetName(), u"Karvel");
}

TEST_F(TearDownTest, ADeferredObjectInfoIsProcessedOnceAndResetsTheCount) {
    app->SetDeferObjectInfo(true);
    CKXAxPropertySet reply;
    CKXAxPropertySet* info = reply.AddNewChild();
    info->SetType(u"api");
    info->SetProperty(u"n", u"Deferred");
    EXPECT_TRUE(app->ProcessRPCResponse(app.get(), reply));

    app->ProcessDeferredObjectInfo();

    EXPECT_TRUE(asserts.Saw("m_deferObjectInfoCnt is not cleared!"));
    EXPECT_EQ(app->GetName(), u"Deferred");
    app->SetDeferObjectInfo(false);
    EXPECT_GT(asserts.count(), 1u);
}

}  // namespace
}  // namespace apptest
