// Layout loading: a layout is bound to its objects once its HTML, its object info and the view's shadows
// are all there; the replies "NewLayout" and "RefreshLayout"; the page's reports of layouts.
#include "app_fixture.h"
#include "foundation/axutil.h"
#include "platform/page/browser.h"

namespace apptest {
namespace {

class LayoutTest : public AppTest {
protected:
    LayoutTest() {
        CKXAxPropertySet info = FirstObjectInfo();
        // The object info names the frame for shadows, and its "cks" value "P" becomes the prefix
        // of each layout cache key. The URLs expected below therefore end in "P" alone or in "P"
        // and the view's own key.
        info.SetProperty(u"vsf", u"_zor._zorshadow");
        info.SetProperty(u"cks", u"P");
        Start(info);
        ShowMainView();
    }

    IHTMLWindow2* ViewFrame() { return &page.Frame(u"_zorclient._zorcontent._zorview._svf0"); }
    // Reports the layout's HTML as loaded in the first cache frame. The extra text has to reach
    // the view unchanged when the layout is bound.
    void LayoutLoads(std::u16string_view view = u"Account View") {
        app->OnLayoutLoaded(AxLayoutTypeViewE, view, ViewFrame(), u"scroll=1");
    }
    // Later object info, as a reply brings it while the view has an active applet.
    void ObjectInfoArrives() {
        // An empty set is enough: what counts is that object info has arrived, not what it holds.
        CKXAxPropertySet info(u"api");
        app->ProcessObjectInfo(info);
    }
    // Leaves one shadow outstanding, so no layout can be bound until SetShadowLoaded is called.
    // The info string is an encoded array of the shadow's class and its script file.
    void AShadowIsLoading() {
        std::u16string shadowInfo;
        CKXAxUtil::EncodeStringArray({u"JKXAppletShadow", u"applet.js"}, shadowInfo);
        ASSERT_TRUE(app->CreateJSShadow(u"AccountList", u"top.K_AccountList", shadowInfo));
    }
    bool Process(CKXAxPropertySet reply) { return app->ProcessRPCResponse(app.get(), reply); }
    static CKXAxPropertySet Reply(
        std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> keys) {
        CKXAxPropertySet reply;
        for (const auto& [name, value] : keys)
            reply.SetProperty(name, value);
        return reply;
    }
    // The stored cache key is not read directly. Tests see it as the ZORVLC part at the end of
    // this URL.
    std::u16string ViewLayoutURL() { return app->GetLayoutURL(AxLayoutTypeViewE, u"Account View", u""); }
};

// The three conditions of a view layout, in each order: L its HTML, O its object info, S its shadows.
class LayoutOrderTest : public LayoutTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LayoutOrderTest, TheLayoutIsBoundOnceOnTheLastCondition) {
    // Must come before the loop. Without an outstanding shadow, the third condition would hold
    // from the start and the layout could be bound too early.
    AShadowIsLoading();
    const std::string order = GetParam();
    for (size_t i = 0; i < order.size(); ++i) {
        // The check runs before each step, so it covers the states after none, one and two of the
        // conditions. For "LOS" the view must still be unbound when S is about to happen.
        EXPECT_TRUE(View().loads.empty()) << "bound before " << order[i];
        switch (order[i]) {
            case 'L':
                LayoutLoads();
                break;
            case 'O':
                ObjectInfoArrives();
                break;
            case 'S':
                app->SetShadowLoaded();
                break;
        }
    }
    ASSERT_EQ(View().loads.size(), 1u);
    EXPECT_EQ(View().loads[0].frame.Get(), ViewFrame());
    EXPECT_EQ(View().loads[0].extraInfo, u"scroll=1");
    // The history is updated once for the binding and not once for each condition.
    EXPECT_EQ(factory.histMgr->historyUpdates, 1);

    // Bound: the next object info binds nothing more.
    ObjectInfoArrives();
    EXPECT_EQ(View().loads.size(), 1u);
}

// Three conditions can come in 3 * 2 * 1 = 6 orders, and all six are listed.
INSTANTIATE_TEST_SUITE_P(EveryOrder, LayoutOrderTest,
                         ::testing::Values("LOS", "LSO", "OLS", "OSL", "SLO", "SOL"));

TEST_F(LayoutTest, ALayoutOfAnotherViewWaitsAndTheNextLayoutReplacesIt) {
    // With the object info already there, only the view's name can keep the first layout from
    // being bound.
    ObjectInfoArrives();
    LayoutLoads(u"Contact View");
    EXPECT_TRUE(asserts.Saw("View layout (Contact View) and object (Account View) mismatch!"));
    EXPECT_TRUE(View().loads.empty());

    LayoutLoads();
    EXPECT_TRUE(
        asserts.Saw("Override prior layout (Contact View) ONLOAD info with (Account View) layout info"));
    EXPECT_EQ(View().loads.size(), 1u);
    // The layout handler hears of both layouts, although only the second is bound to the view.
    EXPECT_EQ(factory.layoutHandler->loaded.size(), 2u);
}

TEST_F(LayoutTest, APreloadedLayoutIsOnlyUnmarked) {
    // The handler now says that the layout was loaded ahead. Even with the object info present,
    // its arrival only takes that mark away and binds nothing.
    factory.layoutHandler->preloading = true;
    ObjectInfoArrives();
    LayoutLoads();

    EXPECT_EQ(factory.layoutHandler->preloadsReset, std::vector<std::u16string>{u"Account View"});
    EXPECT_TRUE(factory.layoutHandler->loaded.empty());
    EXPECT_TRUE(View().loads.empty());
}

TEST_F(LayoutTest, APopupAppletLayoutBindsToTheAppletToActivate) {
    FakeApplet& popupApplet = View().AddApplet(u"Pick Contact");
    FakeApplet& shuttled = View().AddApplet(u"Shuttle Popup");
    // An applet in a shuttle shares its layout with its popup applet, so a single report has to
    // reach both of them.
    popupApplet.inShuttle = true;
    popupApplet.popupApplet = &shuttled;
    // The popup's layout goes to the applet the view is to activate, so this has to be set before
    // the layout arrives.
    View().activeAppletOnLoad = &popupApplet;
    IHTMLWindow2* frame = &page.Frame(u"_zorclient._zorcontent._zorview._svf1");

    ObjectInfoArrives();
    app->OnLayoutLoaded(AxLayoutTypePopupE, u"Pick Contact", frame, u"");

    ASSERT_EQ(popupApplet.layoutFrames.size(), 1u);
    EXPECT_EQ(popupApplet.layoutFrames[0].Get(), frame);
    EXPECT_EQ(shuttled.layoutFrames.size(), 1u);
}

TEST_F(LayoutTest, AStandardInteractivityViewGoesToTheNavigationControls) {
    CKXAxPropertySet info(u"api");
    info.AddNewChild()->SetType(u"nncm");
    app->ProcessObjectInfo(info);
    // Processing the object info may change the busy state too. Clearing here leaves only what the
    // layout's arrival does, which is to end one busy request.
    commandManager->busyCalls.clear();

    app->OnLayoutLoaded(AxLayoutTypeViewPQE, u"Account View", ViewFrame(), u"");

    ASSERT_EQ(factory.navCtrlMgr->viewLayouts.size(), 1u);
    EXPECT_EQ(
        factory.navCtrlMgr->viewLayouts[0].Get(),
        static_cast<IHTMLDocument2*>(page.Frame(u"_zorclient._zorcontent._zorview._svf0").GetDocument()));
    EXPECT_EQ(factory.histMgr->historyUpdates, 1);
    EXPECT_TRUE(View().loads.empty());
    EXPECT_EQ(commandManager->busyCalls, std::vector<bool>{false});

    // This layout type has no view name. Both its loading and its unloading are passed to the
    // navigation controls by type alone.
    app->OnLayoutLoaded(AxLayoutTypePDQE, u"", ViewFrame(), u"");
    app->OnLayoutUnloaded(AxLayoutTypePDQE, u"", true);
    EXPECT_EQ(factory.navCtrlMgr->layoutsLoaded, std::vector<int>{AxLayoutTypePDQE});
    EXPECT_EQ(factory.navCtrlMgr->layoutsUnloaded, std::vector<int>{AxLayoutTypePDQE});
}

// A failed navigation ends the wait for a loading view layout only when it is the layout's own frame, or
// the view frame that holds them all, that failed: another cache frame's (a layout loaded ahead) leaves the
// layout under way, its busy request and its arrival alone.
TEST_F(LayoutTest, ANavigationErrorEndsTheWaitOnlyForTheLoadingLayoutsFrame) {
    const struct {
        const char* what;
        std::u16string_view frame;
        bool failed;
    } cases[] = {
        {"the layout's frame", u"_zorclient._zorcontent._zorview._svf0", true},
        {"the view frame", u"_zorclient._zorcontent._zorview", true},
        {"another cache frame", u"_zorclient._zorcontent._zorview._svf1", false},
        {"the top window's other frame", u"_zorclient._zorcontent", false},
    };
    platform::ComPtr<IHTMLWindow2> viewFrame;
    ASSERT_TRUE(app->GetViewFrame(viewFrame.Receive()));
    FakeLayoutHandler& layouts = *factory.layoutHandler;
    layouts.activeState = 1;
    layouts.activeName = u"Contact View";
    layouts.activeFrame = ViewFrame();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An error that ends the wait changes the handler's state, so each round puts the layout
        // under way again and clears what the last one recorded.
        layouts.activeState = 1;
        layouts.loaded.clear();
        commandManager->busyCalls.clear();
        // The app tells which frame failed by the browser object it is handed, so the test fetches
        // the object that belongs to the case's frame. The URL and the status are the same in all
        // rounds.
        IDispatch* browser = page.Browser().MainWebBrowser().BrowserObjectOf(page.Frame(c.frame));
        EXPECT_EQ(
            app->OnNavigateError(browser, u"http://karvel.test/karvel/start.zor?ZORCmd=GetViewLayout", 404),
            c.failed);
        // Giving up counts as the layout's arrival for the handler: it is told once, and one busy
        // request ends. For a frame that does not matter, neither happens and the call returns
        // false.
        EXPECT_EQ(layouts.loaded.size(), c.failed ? 1u : 0u);
        EXPECT_EQ(commandManager->busyCalls, c.failed ? std::vector<bool>{false} : std::vector<bool>{});
    }
    // After the page went, nothing is applied.
    layouts.activeState = 1;
    layouts.loaded.clear();
    app->OnUnload(AxUnloadMode::Unload);
    // Cleared after the unload, so whatever the unload itself does to the busy state is not taken
    // for an effect of the error that follows.
    commandManager->busyCalls.clear();
    IDispatch* browser =
        page.Browser().MainWebBrowser().BrowserObjectOf(page.Frame(u"_zorclient._zorcontent._zorview._svf0"));
    EXPECT_FALSE(app->OnNavigateError(browser, u"http://karvel.test/karvel/start.zor", 0));
    EXPECT_TRUE(layouts.loaded.empty());
    EXPECT_TRUE(commandManager->busyCalls.empty());
}

// A server may answer the layout with an error status and the layout itself: the client gave it up and
// ended its busy request at the error, and its arrival after that ends no second one (another request's).
TEST_F(LayoutTest, ALayoutThatComesAfterItWasGivenUpEndsNoSecondBusyRequest) {
    platform::ComPtr<IHTMLWindow2> viewFrame;
    ASSERT_TRUE(app->GetViewFrame(viewFrame.Receive()));
    FakeLayoutHandler& layouts = *factory.layoutHandler;
    layouts.activeState = 1;
    layouts.activeName = u"Account View";
    layouts.activeFrame = ViewFrame();
    commandManager->busyCalls.clear();
    IDispatch* browser =
        page.Browser().MainWebBrowser().BrowserObjectOf(page.Frame(u"_zorclient._zorcontent._zorview._svf0"));
    // The error comes for the layout's own frame and URL, so the wait ends here and with it the
    // busy request.
    ASSERT_TRUE(app->OnNavigateError(browser, ViewLayoutURL(), 500));
    LayoutLoads();
    // The list was not cleared between the error and the arrival. Its single entry is the one from
    // the error, and the arrival added none.
    EXPECT_EQ(commandManager->busyCalls, std::vector<bool>{false});
}

TEST_F(LayoutTest, UnloadingAViewLayoutReachesOnlyTheViewOfThatName) {
    app->OnLayoutUnloaded(AxLayoutTypeViewE, u"Contact View", true);
    app->OnLayoutUnloaded(AxLayoutTypeViewE, u"Account View", true);
    // The view shown is "Account View", so the first call finds no view to tell. The one entry
    // also shows that the flag is passed on.
    EXPECT_EQ(View().unloads, std::vector<bool>{true});
}

TEST_F(LayoutTest, NewLayoutShowsTheViewAndKeepsItsCacheKey) {
    EXPECT_TRUE(Process(Reply({{u"Status", u"NewLayout"},
                               {u"View", u"Account View"},
                               {u"cks", u"K7"},
                               {u"ResetViewCache", u"1"}})));

    EXPECT_EQ(factory.layoutHandler->shown, std::vector<std::u16string>{u"Account View"});
    EXPECT_EQ(factory.layoutHandler->madeUncacheable, std::vector<std::u16string>{u"Account View"});
    // The key sent is the prefix "P" from the first object info followed by the reply's "K7",
    // hence "PK7". "ResetViewCache" acts on the layout handler and does not change the URL.
    EXPECT_EQ(ViewLayoutURL(), PageUrl() + u"?ZORCmd=GetViewLayout&ZORView=Account%20View&ZORVI=&ZORVLC=PK7");

    // An empty key forgets the view's key: the prefix is sent alone.
    EXPECT_TRUE(Process(Reply({{u"Status", u"NewLayout"}, {u"View", u"Account View"}, {u"cks", u""}})));
    EXPECT_EQ(ViewLayoutURL(), PageUrl() + u"?ZORCmd=GetViewLayout&ZORView=Account%20View&ZORVI=&ZORVLC=P");
}

TEST_F(LayoutTest, NewLayoutOfAViewWhoseLayoutAlreadyLoadedWaitsForItsObjectInfo) {
    // The HTML is there before the reply. The reply still succeeds, but the layout is not
    // requested again; it only lacks its object info.
    LayoutLoads();
    EXPECT_TRUE(Process(Reply({{u"Status", u"NewLayout"}, {u"View", u"Account View"}})));
    EXPECT_TRUE(factory.layoutHandler->shown.empty());
}

TEST_F(LayoutTest, NewLayoutFailures) {
    struct Case {
        const char* message;
        CKXAxPropertySet reply;
    };
    const Case cases[] = {
        {"Missing View name in RPC NewLayout!", Reply({{u"Status", u"NewLayout"}})},
        {"Invalid target for alternative view!", Reply({{u"Status", u"NewLayout"},
                                                        {u"View", u"Alt View"},
                                                        {u"ViewId", u"2"},
                                                        {u"Target", u"_nowhere"}})},
        {"Invalid target for alternative view!",
         Reply({{u"Status", u"NewLayout"}, {u"View", u"Alt View"}, {u"ViewId", u"2"}})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.message);
        // The last two cases expect the same message, so one left over from the second would let
        // the third pass unnoticed.
        asserts.Clear();
        EXPECT_FALSE(Process(test.reply));
        EXPECT_TRUE(asserts.Saw(test.message));
    }
    // Here the reply is valid and the layout handler fails, and that failure has to come back as
    // the result.
    factory.layoutHandler->showSucceeds = false;
    EXPECT_FALSE(Process(Reply({{u"Status", u"NewLayout"}, {u"View", u"Account View"}})));
}

TEST_F(LayoutTest, NewLayoutOfAnAlternativeViewLoadsItIntoItsFrame) {
    page.Browser().ClearJournal();

    EXPECT_TRUE(Process(Reply({{u"Status", u"NewLayout"},
                               {u"View", u"Alt View"},
                               {u"ViewId", u"2"},
                               {u"Target", u"_zoraltview"}})));

    // ZORVI carries the reply's view id 2. No key is stored for this view, so ZORVLC is the prefix
    // alone, and the session keys are added at the end. The main view's layout is left as it was,
    // which is why the handler shows nothing.
    EXPECT_EQ(page.Document(u"_zorclient._zorcontent._zoraltview").Url(),
              PageUrl() + u"?ZORCmd=GetViewLayout&ZORView=Alt%20View&ZORVI=2&ZORVLC=P&KSID=S1&KRN=42");
    EXPECT_TRUE(factory.layoutHandler->shown.empty());
}

TEST_F(LayoutTest, RefreshLayoutReloadsTheMainViewOnly) {
    EXPECT_FALSE(Process(Reply({{u"Status", u"RefreshLayout"}, {u"View", u"Contact View"}})));
    EXPECT_TRUE(asserts.Saw("RefreshView doesn't match the current Main View!"));
    EXPECT_FALSE(Process(Reply({{u"Status", u"RefreshLayout"}})));
    EXPECT_TRUE(asserts.Saw("Missing View name in RPC RefreshLayout!"));

    EXPECT_TRUE(Process(Reply({{u"Status", u"RefreshLayout"}, {u"View", u"Account View"}})));
    EXPECT_TRUE(Process(Reply({{u"Status", u"RefreshLayout"}, {u"View", u"Account View"}, {u"cks", u"K8"}})));

    // The flag beside each name tells whether the reply brought a cache key: the first had none,
    // the second had "K8". The two refused replies leave no entry here.
    EXPECT_EQ(factory.layoutHandler->refreshed, (std::vector<std::pair<std::u16string, bool>>{
                                                    {u"Account View", false}, {u"Account View", true}}));
    // The scroll position is saved once for each accepted refresh, before the reload would lose
    // it; the refused ones save nothing.
    EXPECT_EQ(View().scrollSaves, 2);
    EXPECT_EQ(ViewLayoutURL(), PageUrl() + u"?ZORCmd=GetViewLayout&ZORView=Account%20View&ZORVI=&ZORVLC=PK8");
}

TEST_F(LayoutTest, TheViewCacheModeIsShownAsAnAlert) {
    // The first pair spells out its type because the element type of the list cannot be deduced
    // from bare braces.
    for (const auto& [key, text] :
         {std::pair<std::u16string_view, std::u16string_view>{u"IDS_ZOR_VIEW_CACHE_MODE", u"Mode"},
          {u"IDS_ZOR_VIEW_NOT_CACHED", u"none"},
          {u"IDS_ZOR_VIEW_CACHE_MEMORY", u"memory"},
          {u"IDS_ZOR_VIEW_CACHE_DISK", u"disk"},
          {u"IDS_ZOR_VIEW_CACHE_SERVER", u"server"}}) {
        locale->strings.Set(key, std::u16string(text));
    }
    struct Case {
        int source;
        bool cacheable;
        std::u16string_view shown;
    };
    // Sources 0 to 3 select none, memory, disk and server. A view that may not be cached shows
    // "none" whatever the source, as with source 2 here, and a source outside the range, such as
    // 4, leaves the text after the colon empty.
    const Case cases[] = {
        {0, true, u"Mode: none"},   {1, true, u"Mode: memory"}, {2, true, u"Mode: disk"},
        {3, true, u"Mode: server"}, {2, false, u"Mode: none"},  {4, true, u"Mode: "},
    };
    for (const Case& test : cases) {
        factory.layoutHandler->cacheSource = test.source;
        View().layoutCacheable = test.cacheable;
        alerts->alerts.clear();
        app->ShowViewCacheMode();
        EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{std::u16string(test.shown)}) << test.source;
    }
}

}  // namespace
}  // namespace apptest
