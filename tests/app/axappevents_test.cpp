// Script shadows in the view-shadow frame, the event gate with the command manager's busy state, the
// keyboard-navigation commands of the page's table and the small services for applets and the view.
#include "app_fixture.h"
#include "face_fakes.h"
#include "foundation/axutil.h"
#include "platform/com/script_object.h"
#include "platform/page/window.h"
#include "platform/ui/message_loop.h"

namespace apptest {
namespace {

// A client object of a popup applet: it has a parent.
class PopupObject final : public CKXAxObjectBase {
public:
    explicit PopupObject(IAxObjectBaseHost* app) : CKXAxObjectBase(app) {}
    // The parent is what sets this object apart for the event gate, which ties such an object's
    // events to the popup being open.
    bool HasParent() override { return true; }

protected:
    // The object has no COM face. It clears the out parameter and reports success, so a caller
    // reads null and not an uninitialized pointer.
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override {
        *face = nullptr;
        return S_OK;
    }
};

class EventsTest : public AppTest {
protected:
    // The object info names the view-shadow frame in vsf before Start() reads it, so each test in
    // this class begins with a started app that has a frame for its shadow scripts.
    EventsTest() {
        CKXAxPropertySet info = FirstObjectInfo();
        info.SetProperty(u"vsf", u"_zor._zorshadow");
        Start(info);
    }

    // Shadow information: the constructor, then the script files.
    static std::u16string ShadowInfo(std::initializer_list<std::u16string> items) {
        CKXAtlStringArray array;
        for (const std::u16string& item : items)
            array.Add(item);
        std::u16string text;
        CKXAxUtil::EncodeStringArray(array, text);
        return text;
    }

    // A member as the state dump shows it.
    std::u16string Row(std::u16string_view id) {
        // Each call takes a whole new dump, so the value is current and members without an
        // accessor can be checked. The text is returned by value because the dump ends with this
        // call. A missing row reads as <no row>.
        CKXAxPropertySet dump = DumpOf(*app);
        return RowValue(dump, id);
    }

    // Runs the hidden window's posted work.
    static void DispatchPosted() {
        // PeekMessage does not wait, so the loop ends once the queue is empty. The null window and
        // the zero range let through messages for any window of this thread, the app's hidden one
        // included.
        MSG message;
        while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            platform::DispatchMessage(&message);
    }

    // The page's keyboard-navigation table: FindCommand answers the index of the commands it knows.
    void NavigationTable(std::map<std::u16string, int32_t> commands) {
        // The function stays in the page's globals after this method returns, so it captures its
        // own copy of the table. An unknown command is answered with the text none, not with a
        // number, because 0 is a valid index. The result pointer may be null when the caller wants
        // no answer.
        page.Top().Globals().SetFunction(
            u"FindCommand", [commands](std::span<VARIANT> args, VARIANT* result) {
                const auto found = commands.find(args[0].bstrVal().Text());
                if (result)
                    *result = found == commands.end() ? VARIANT(BSTR(u"none")) : VARIANT(found->second);
                return S_OK;
            });
    }
};

TEST_F(EventsTest, ShadowsCountUntilTheLastHasLoaded) {
    // A constructor with no script file is incomplete shadow information. The call is refused
    // before the pending count rises, so the count stays 0.
    EXPECT_FALSE(app->CreateJSShadow(u"Account", u"applet", ShadowInfo({u"JKXAccountShadow"})));
    EXPECT_TRUE(asserts.Saw("Invalid shadow info in CKXAxApp::CreateJSShadow()!"));
    EXPECT_EQ(Row(u"m_pendingViewShadowCnt"), u"0");

    ASSERT_TRUE(app->CreateJSShadow(u"Account", u"top.applet1",
                                    ShadowInfo({u"JKXAccountShadow", u"scripts/account.js"})));
    ASSERT_TRUE(app->CreateJSShadow(u"Contact", u"top.applet2",
                                    ShadowInfo({u"JKXContactShadow", u"scripts/contact.js"})));
    // A shadow counts as pending from its creation, before its script file has loaded.
    EXPECT_EQ(Row(u"m_pendingViewShadowCnt"), u"2");
    // Once its script file has loaded, the shadow's constructor runs in the shadow frame.
    page.Browser().RunPendingWork();
    EXPECT_EQ(page.Scripts().LoadedScripts().size(), 2u);
    const std::vector<std::u16string> texts = page.Scripts().Texts();
    // The constructor call is built from the three arguments: the name gives the window entry
    // Account_Shadow, the information gives the class, and the path top.applet1 is passed in as
    // code. If the constructor throws, the applet's shadow is set to null.
    EXPECT_NE(
        std::find(texts.begin(), texts.end(),
                  u"try { window[\"Account_Shadow\"] = new JKXAccountShadow (top.applet1) } catch (e) { "
                  u"top.applet1.shadow = null; } "),
        texts.end());

    // Two shadows are pending. The first report takes the count from 2 to 1 and the flag stays
    // off, the second takes it to 0 and turns the flag on, and the third finds nothing to clear
    // and asserts.
    app->SetShadowLoaded();
    EXPECT_EQ(Row(u"m_bHasViewShadow"), u"FALSE");
    app->SetShadowLoaded();
    EXPECT_EQ(Row(u"m_bHasViewShadow"), u"TRUE");
    // This drops the messages recorded so far, so that what is found next comes from the surplus
    // report.
    asserts.Clear();
    app->SetShadowLoaded();
    EXPECT_TRUE(asserts.Saw("No pending shadow to clear in CKXAxApp::SetShadowLoaded()!"));

    // Clearing the frame also resets the flag and the count, so shadows of a later view start
    // again from 0.
    app->ClearViewShadowFrame();
    EXPECT_EQ(Row(u"m_bHasViewShadow"), u"FALSE");
    EXPECT_EQ(Row(u"m_pendingViewShadowCnt"), u"0");
}

TEST_F(EventsTest, AShadowsNameCannotEndTheScript) {
    // The name goes into a quoted index, window["..."]. Its quote and bracket, if copied as they
    // are, would close that index and let the rest run as script.
    ASSERT_TRUE(app->CreateJSShadow(u"A\"]=0;evil();x[\"", u"top.applet1",
                                    ShadowInfo({u"JKXAccountShadow", u"scripts/account.js"})));
    for (const std::u16string& text : page.Scripts().Texts())
        EXPECT_EQ(text.find(u"\"]=0;evil()"), std::u16string::npos) << platform::ToUtf8(text);
    // Nor can its class, which goes into the script as code: one that is no script name is refused.
    EXPECT_FALSE(app->CreateJSShadow(u"Account", u"top.applet1",
                                     ShadowInfo({u"Object (0); evil(); new Object", u"scripts/account.js"})));
    EXPECT_TRUE(asserts.Saw("Invalid shadow info in CKXAxApp::CreateJSShadow()!"));
}

TEST_F(EventsTest, AFailedEventRefusesTheEventsQueuedBehindIt) {
    WalkableObject applet(app.get(), false);
    ASSERT_TRUE(app->StartEventProcessing(&applet));
    EXPECT_EQ(commandManager->busyCount, 1);
    // Passing false reports the event as failed. The busy state still ends at once, but the gate
    // stays shut until the hidden window handles its posted message.
    EXPECT_TRUE(app->EndEventProcessing(false));
    EXPECT_EQ(commandManager->busyCount, 0);

    // Queued before the hidden window's message: refused, and the busy state is left alone.
    EXPECT_FALSE(app->StartEventProcessing(&applet));
    // The two calls are the on and off of the first event. The refused start added none.
    EXPECT_EQ(commandManager->busyCalls.size(), 2u);

    DispatchPosted();
    EXPECT_TRUE(app->StartEventProcessing(&applet));
    EXPECT_TRUE(app->EndEventProcessing(true));
    // After a successful event the next one may start directly, with no messages dispatched in
    // between.
    EXPECT_TRUE(app->StartEventProcessing(&applet));
    app->EndEventProcessing(true);
}

TEST_F(EventsTest, TheGateRefusesWhileNavigatingLoadingOrFromAnUnshownPopup) {
    WalkableObject applet(app.get(), false);
    PopupObject popupApplet(app.get());

    // The popup is not open: its applets' events go nowhere.
    EXPECT_FALSE(app->StartEventProcessing(&popupApplet));

    // Each hindrance is set alone and removed before the next, so each refusal has a single cause.
    // A non-zero active state of the layout handler is the first of them.
    factory.layoutHandler->activeState = 1;
    EXPECT_FALSE(app->StartEventProcessing(&applet));
    factory.layoutHandler->activeState = 0;

    app->SetPendingGotoURL(u"about:blank", nullptr, false, u"", u"", false);
    EXPECT_FALSE(app->StartEventProcessing(&applet));
    app->ClearPendingGotoURL();

    // The refused starts never reached the busy state. The start that follows succeeds with the
    // same applet, which shows that the earlier refusals came from the conditions now removed.
    EXPECT_TRUE(commandManager->busyCalls.empty());
    EXPECT_TRUE(app->StartEventProcessing(&applet));
    app->EndEventProcessing(true);
}

TEST_F(EventsTest, ARecordedGotoUrlIsKeptUnlessForced) {
    app->SetPendingGotoURL(u"first.html", nullptr, false, u"View A", u"1", true);
    // The third argument is the force flag. Without it a second request is dropped as a whole, so
    // both the URL and the view name remain those of the first.
    app->SetPendingGotoURL(u"second.html", nullptr, false, u"View B", u"2", false);
    EXPECT_EQ(Row(u"m_strURL"), u"first.html");
    EXPECT_EQ(Row(u"m_strURLViewName"), u"View A");
    // With force set, the new request replaces the recorded one, including the refresh flag from
    // the last argument, which goes from true to false.
    app->SetPendingGotoURL(u"third.html", nullptr, true, u"View C", u"3", false);
    EXPECT_EQ(Row(u"m_strURL"), u"third.html");
    EXPECT_EQ(Row(u"m_bURLRefreshView"), u"FALSE");

    app->ClearPendingGotoURL();
    EXPECT_EQ(Row(u"m_bGotoURL"), u"FALSE");
    // Clearing brings the enable flag back to TRUE, the value it has in a new app.
    EXPECT_EQ(Row(u"m_bEnableURLToGo"), u"TRUE");
    EXPECT_EQ(Row(u"m_strURL"), u"");
}

TEST_F(EventsTest, NavigationCommandsComeFromThePagesTable) {
    NavigationTable({{u"GotoViewTab", 0}, {u"NextRecord", 7}});

    EXPECT_EQ(app->GetNavMethodIndex(u"NextRecord"), 7);
    EXPECT_TRUE(app->IsNavMethod(u"GotoViewTab"));  // index 0 counts
    EXPECT_FALSE(app->IsNavMethod(u"Unknown"));
    EXPECT_TRUE(asserts.Saw("CKXAxApp::GetNavMethodIndex - FindCommand failed."));

    // The lookups above also went through the page's scripts. Clearing the record makes the next
    // check speak for InvokeNavMethod alone.
    page.Scripts().ClearCalls();
    // An unknown command fails at the lookup, so no script text is run.
    EXPECT_FALSE(app->InvokeNavMethod(u"Unknown"));
    EXPECT_TRUE(page.Scripts().Texts().empty());

    EXPECT_TRUE(app->InvokeNavMethod(u"NextRecord"));
    // The index found in the table is written into the script, so NextRecord with index 7 runs
    // ExecuteMethod (7);.
    EXPECT_EQ(page.Scripts().Texts(), std::vector<std::u16string>{u"ExecuteMethod (7);"});
}

TEST_F(EventsTest, TheMainViewMayBeLeftOnlyWhenNothingHoldsIt) {
    ShowMainView();
    EXPECT_TRUE(app->CanLeaveMainView());
    EXPECT_EQ(View().activeApplet, nullptr);  // leaving releases the active applet

    // The view can veto leaving by refusing to release its active applet. The flag is restored
    // afterwards so that the next refusal has its own cause.
    View().releaseAllowed = false;
    EXPECT_FALSE(app->CanLeaveMainView());
    View().releaseAllowed = true;

    factory.layoutHandler->activeState = 1;
    EXPECT_FALSE(app->CanLeaveMainView());
    factory.layoutHandler->activeState = 0;

    // A recorded URL also holds the view, just as it shuts the event gate.
    app->SetPendingGotoURL(u"about:blank", nullptr, false, u"", u"", false);
    EXPECT_FALSE(app->CanLeaveMainView());
}

TEST_F(EventsTest, ControlMethodsReachOnlyTheMainViewsApplets) {
    ShowMainView();
    // The first call names another view and the second an applet the view does not have. Either
    // mismatch is enough for false.
    EXPECT_FALSE(app->InvokeControlMethod(u"Other View", u"Account List", u"NewButton"));
    EXPECT_FALSE(app->InvokeControlMethod(u"", u"Missing Applet", u"NewButton"));
}

TEST_F(EventsTest, TheViewCacheSourceIsAskedOnlyForACacheableLayout) {
    ShowMainView();
    factory.layoutHandler->cacheSource = 2;
    EXPECT_EQ(app->GetViewCacheSource(), u"DISK");
    // The layout handler still answers 2, which gave DISK a moment ago. The view's flag overrides
    // it.
    View().layoutCacheable = false;
    EXPECT_EQ(app->GetViewCacheSource(), u"NOT CACHED");
    View().layoutCacheable = true;
    // The value 4 has no name in the mapping, so the answer is empty and one assert is raised. The
    // earlier messages are cleared first to make the count exact.
    factory.layoutHandler->cacheSource = 4;
    asserts.Clear();
    EXPECT_EQ(app->GetViewCacheSource(), u"");
    EXPECT_EQ(asserts.count(), 1u);
}

TEST_F(EventsTest, TheUserAgentIsTheTopWindowsNavigators) {
    EXPECT_NE(app->GetUserAgent(), u"");
    // This text is the fallback for a navigator that cannot be read, so a non-empty answer alone
    // would not prove that the top window was reached.
    EXPECT_NE(app->GetUserAgent(), u"User Agent Unknown");
}

}  // namespace
}  // namespace apptest
