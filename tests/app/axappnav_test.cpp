// Navigation: GotoView's three roads and its gates, GotoURL, view refresh, the recorded GotoURL, form
// submits, keyboard navigation, layout URLs and new browser processes.
#include <functional>
#include <string>

#include "app_fixture.h"
#include "face_fakes.h"
#include "platform/kernel/process_launcher.h"
#include "platform/page/browser.h"
#include "platform/page/element.h"
#include "platform/ui/message_loop.h"
#include "support/trace_capture.h"

namespace apptest {
namespace {

using webengine::Reply;
using webengine::Request;

// Sends the application through its ways of leaving or changing a view and checks which road each
// call took: a request to the test server, a direct navigation or submit in the browser's journal,
// or a load handed to the layout handler. The constructor starts the application, shows a main
// view and registers a reply to GotoView, so a test can navigate at once. Several calls first ask
// whether the view may be left, and the tests set up the conditions that make this answer no.
// TakeRequests removes what it returns, so a later empty result means that nothing new was sent.
class NavigationTest : public AppTest {
protected:
    NavigationTest() {
        CKXAxPropertySet info = FirstObjectInfo();
        // Must be set before Start. The same name turns up later as the popup window in the
        // journal's submit and resize entries.
        info.SetProperty(u"phn", u"_zorpopup");
        Start(info);
        ShowMainView();
        // The reply repeats the view name it was asked for, so the layout handler's record shows
        // that the name went to the server and came back.
        engine.OnCommand(u"GotoView", [](const Request& request) {
            return Reply::Rpc().Status(u"NewLayout").Set(u"View", request.Form(u"ZORView"));
        });
        // Starting and showing the view may leave entries, and later tests compare the whole
        // journal.
        page.Browser().ClearJournal();
    }

    std::u16string GotoViewUrl() const {
        return PageUrl() + u"?ZORCmd=GotoView&ZORView=Contact%20View&ZORRowId=7";
    }
    platform::Window& ViewFrame() { return page.Frame(u"_zorclient._zorcontent._zorview"); }
    platform::Window& AltViewFrame() { return page.Frame(u"_zorclient._zorcontent._zoraltview"); }

    // A form in the first cache frame of the view, built from its HTML.
    IHTMLFormElement* Form(std::u16string_view html) {
        platform::Element& body = *page.Document(u"_zorclient._zorcontent._zorview._svf0").Body();
        body.SetInnerHtml(html);
        // Setting the HTML has replaced the previous form, so the old reference is dropped before
        // the pointer is filled again.
        form_.Reset();
        EXPECT_EQ(
            platform::QueryInterfaceTo(static_cast<IHTMLElement*>(body.Children()[0].element.Get()), &form_),
            S_OK);
        return form_.Get();
    }

    // A member of the popup record as the state dump shows it.
    std::u16string PopupRow(std::u16string_view id) {
        // Searches the dump's children for the one whose ID is the popup member. The fallback text
        // matches no expected value, so a missing record fails the comparison visibly.
        CKXAxPropertySet dump = DumpOf(*app);
        for (int i = 0; i < dump.GetChildCount(); ++i) {
            std::u16string name;
            if (dump.GetChild(i)->GetProperty(u"ID", name) && name == u"m_pPopup")
                return RowValue(*dump.GetChild(i), id);
        }
        return u"<no popup>";
    }

private:
    // Keeps the form referenced while a test uses the raw pointer from Form(), which holds until
    // the next call replaces it.
    platform::ComPtr<IHTMLFormElement> form_;
};

TEST_F(NavigationTest, GotoViewAsksTheServerAndShowsTheLayoutOfItsReply) {
    // No zone and no target window: this is the road through the server. The URL's query
    // parameters arrive as form fields, with ZORRPC and KRN added.
    EXPECT_TRUE(app->GotoView(u"Contact View", u"", GotoViewUrl(), nullptr));

    const std::vector<Request> sent = TakeRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Form(u"ZORCmd"), u"GotoView");
    EXPECT_EQ(sent[0].Form(u"ZORCmd"), u"GotoView");
    EXPECT_EQ(sent[0].Form(u"ZORRowId"), u"7");
    EXPECT_EQ(sent[0].Form(u"ZORRPC"), u"1");
    EXPECT_EQ(sent[0].Form(u"KRN"), u"42");
    // The view gave up its active applet before it was left.
    EXPECT_FALSE(sent[0].HasForm(u"ZORActiveApplet"));
    EXPECT_EQ(factory.layoutHandler->shown, std::vector<std::u16string>{u"Contact View"});
}

TEST_F(NavigationTest, GotoViewWithABusinessObjectZoneOnlyNavigatesItsTarget) {
    // A zone value turns the call into a plain replace of the target window, with KSID and KRN
    // appended to the URL and no request of the application's own.
    EXPECT_TRUE(app->GotoView(u"Contact View", u"2", u"http://karvel.test/karvel/start.zor?ZORCmd=GotoView",
                              &AltViewFrame()));

    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(
        page.Browser().Journal(),
        std::vector<std::u16string>{u"replace top._zorclient._zorcontent._zoraltview "
                                    u"http://karvel.test/karvel/start.zor?ZORCmd=GotoView&KSID=S1&KRN=42"});
}

TEST_F(NavigationTest, GotoViewIsRefusedWhileAnotherNavigationIsUnderWay) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a GotoURL is recorded",
         [this] { app->SetPendingGotoURL(u"x.html", &AltViewFrame(), false, u"", u"", false); }},
        {"a view layout is loading", [this] { factory.layoutHandler->activeState = 1; }},
        {"the active applet stays", [this] { View().releaseAllowed = false; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A recorded GotoURL or a refused release would carry over and hold back the next case for
        // the wrong reason, so each case gets a new application. The arrange step comes last
        // because it works on the view just shown.
        CreateApp();
        CKXAxPropertySet info = FirstObjectInfo();
        Start(info);
        ShowMainView();
        test.arrange();

        // The posted action does not open the gate by itself. It passes only when the layout being
        // loaded belongs to the requested view, as a later test shows, and no such name is set
        // here.
        EXPECT_FALSE(
            app->GotoView(u"Contact View", u"", GotoViewUrl() + u"&ZORAction=GotoPostedAction", nullptr));
        EXPECT_TRUE(TakeRequests().empty());
    }
}

// The question whether the view may be left deactivates the applet the user works in; when something
// else holds the view, the user stays on it with that applet active, whichever road asked.
TEST_F(NavigationTest, AViewThatIsNotLeftKeepsTheAppletTheUserWorksIn) {
    FakeApplet& applet = View().AddApplet(u"Form");
    // Each hold comes with its release, so one application can run all six combinations of two
    // holds and three roads without one leaking into the next.
    const struct {
        const char* name;
        std::function<void()> hold;
        std::function<void()> release;
    } holds[] = {
        {"a view layout is loading", [this] { factory.layoutHandler->activeState = 1; },
         [this] { factory.layoutHandler->activeState = 0; }},
        {"a GotoURL is recorded",
         [this] { app->SetPendingGotoURL(u"x.html", &AltViewFrame(), false, u"", u"", false); },
         [this] { app->ClearPendingGotoURL(); }},
    };
    const struct {
        const char* name;
        std::function<bool()> ask;
    } roads[] = {
        {"GotoView", [this] { return app->GotoView(u"Contact View", u"", GotoViewUrl(), nullptr); }},
        {"GotoURL leaving the view", [this] { return app->GotoURL(u"y.html", &AltViewFrame(), true); }},
        {"the page's question",
         [this] {
             CKXAxPropertySet input;
             return app->InvokeMethod(u"CanLeaveMainView", input);
         }},
    };
    for (const auto& hold : holds) {
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(hold.name) + ", " + road.name);
            // Set again each round; otherwise an applet lost in one round would make the following
            // rounds fail too.
            View().activeApplet = &applet;
            hold.hold();
            EXPECT_FALSE(road.ask());
            EXPECT_EQ(View().activeApplet, &applet);
            hold.release();
        }
    }
    EXPECT_TRUE(TakeRequests().empty());
    // Once nothing holds it, the view is left without an active applet.
    EXPECT_TRUE(app->CanLeaveMainView());
    EXPECT_EQ(View().activeApplet, nullptr);
}

TEST_F(NavigationTest, ACustomControlThatRefusesToCommitKeepsTheView) {
    FakeApplet& applet = View().AddApplet(u"Form");
    FakeCustomControl& refusing = applet.AddCustomControl();
    refusing.answer = E_FAIL;
    // Added after the refusing control on purpose: only then does its notification prove that the
    // round of questions does not stop at the first refusal.
    FakeCustomControl& accepting = applet.AddCustomControl();
    View().activeApplet = &applet;

    EXPECT_FALSE(app->GotoView(u"Contact View", u"", GotoViewUrl(), nullptr));
    EXPECT_TRUE(TakeRequests().empty());
    // The refusal also leaves the applet active, so the user can correct the input where it was
    // typed.
    EXPECT_EQ(View().activeApplet, &applet);
    // Each was asked to commit (code 3), the later one too.
    EXPECT_EQ(refusing.notified, std::vector<int32_t>{3});
    EXPECT_EQ(accepting.notified, std::vector<int32_t>{3});

    // The page's own check before it leaves answers the same.
    CKXAxPropertySet input;
    // With this property set, the answer follows the control: false while it returns E_FAIL, true
    // once it returns S_OK.
    input.SetProperty(u"CommitCustomControl", u"1");
    EXPECT_FALSE(app->InvokeMethod(u"CanLeaveMainView", input));
    refusing.answer = S_OK;
    EXPECT_TRUE(app->InvokeMethod(u"CanLeaveMainView", input));
}

TEST_F(NavigationTest, APostedActionIntoTheViewWhoseLayoutIsLoadingGoesOn) {
    // A layout is loading, which normally refuses a GotoView. Here its name equals the requested
    // view and the URL carries the posted action, and the two together let the call through.
    factory.layoutHandler->activeState = 1;
    factory.layoutHandler->activeName = u"Contact View";
    ShowMainView();
    EXPECT_TRUE(app->GotoView(u"Contact View", u"", GotoViewUrl() + u"&ZORAction=GotoPostedAction", nullptr));
    EXPECT_FALSE(TakeRequests().empty());
}

TEST_F(NavigationTest, GotoURLNavigatesAnotherWindowAtOnceAndTheViewFrameThroughTheCache) {
    // A missing window is refused with an assert instead of falling back to some default frame.
    EXPECT_FALSE(app->GotoURL(u"x.html", nullptr, false));
    EXPECT_TRUE(asserts.Saw("Invalid target in CKXAxApp::GotoURL ()!"));

    // Another window without the leave-view flag: no gate is asked.
    View().releaseAllowed = false;
    // The URL has no query yet, so the session part is joined with "?"; a URL that already has one
    // gets "&".
    EXPECT_TRUE(app->GotoURL(u"http://karvel.test/karvel/x.html", &AltViewFrame(), false));
    EXPECT_EQ(AltViewFrame().GetDocument()->Url(), u"http://karvel.test/karvel/x.html?KSID=S1&KRN=42");
    // The same window as before, but now the leave-view flag brings in the gate, which is closed.
    EXPECT_FALSE(app->GotoURL(u"y.html", &AltViewFrame(), true));
    // The view's own frame is always subject to the gate here, even with the flag off.
    EXPECT_FALSE(app->GotoURL(u"y.html", &ViewFrame(), false));

    View().releaseAllowed = true;
    // The layout handler receives the URL as given, without the KSID and KRN that a direct
    // navigation appends.
    EXPECT_TRUE(app->GotoURL(u"view.zor?ZORCmd=Refresh", &ViewFrame(), false));
    EXPECT_EQ(factory.layoutHandler->pagesLoaded, std::vector<std::u16string>{u"view.zor?ZORCmd=Refresh"});
}

TEST_F(NavigationTest, ATimeStampedURLGetsAFreshStamp) {
    struct Case {
        std::u16string_view url;
        std::u16string_view loaded;
    };
    // Only a URL that already has a stamp gets a new one. The old value is left in place and the
    // fresh one is appended, so the key then occurs twice.
    const Case cases[] = {
        {u"view.zor?ZORCmd=Refresh", u"view.zor?ZORCmd=Refresh"},
        {u"view.zor?ZORTS=5", u"view.zor?ZORTS=5&ZORTS=1700000000000"},
    };
    for (const Case& test : cases) {
        factory.layoutHandler->pagesLoaded.clear();
        EXPECT_TRUE(app->GotoURL(test.url, &ViewFrame(), false));
        EXPECT_EQ(factory.layoutHandler->pagesLoaded,
                  std::vector<std::u16string>{std::u16string(test.loaded)});
    }
}

TEST_F(NavigationTest, RefreshViewCancelsQueuedEventsAndAsksTheServer) {
    MSG message;
    // Empties the thread's message queue, so that the first message found after the call is the
    // one RefreshView posted and not a leftover from starting up.
    while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    }

    EXPECT_TRUE(app->RefreshView(u"Account View", u"",
                                 PageUrl() + u"?ZORCmd=RefreshView&ZORView=Account%20View", nullptr));

    ASSERT_TRUE(platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_KARVEL_EVENTCANCELCLEAR);
    const std::vector<Request> sent = TakeRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Form(u"ZORCmd"), u"RefreshView");

    // With a business-object zone it is a plain navigation.
    EXPECT_TRUE(
        app->RefreshView(u"Account View", u"2", u"http://karvel.test/karvel/other.html", &AltViewFrame()));
    // The earlier TakeRequests already removed the refresh request, so this speaks for the second
    // call alone.
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(AltViewFrame().GetDocument()->Url(), u"http://karvel.test/karvel/other.html?KSID=S1&KRN=42");
}

// A navigation the server did not answer, or answered with nothing (the encoded empty set), did not happen:
// it answers false, shows no layout, and the user learns that it did not reach the server.
TEST_F(NavigationTest, ANavigationThatGotNoAnswerDidNotHappen) {
    // Both roads run against both kinds of missing answer, so a refresh cannot end up treating an
    // empty reply differently from a view navigation.
    const struct {
        const char* what;
        std::u16string command;
        std::function<bool()> navigate;
    } roads[] = {
        {"a view", u"GotoView",
         [this] { return app->GotoView(u"Contact View", u"", GotoViewUrl(), nullptr); }},
        {"a refresh", u"RefreshView",
         [this] {
             return app->RefreshView(u"Account View", u"",
                                     PageUrl() + u"?ZORCmd=RefreshView&ZORView=Account%20View", nullptr);
         }},
    };
    const struct {
        const char* what;
        Reply reply;
    } unanswered[] = {{"a dropped connection", Reply::DropConnection()},
                      {"the encoded empty set", Reply::Rpc()}};
    for (const auto& road : roads) {
        for (const auto& c : unanswered) {
            SCOPED_TRACE(std::string(road.what) + ", " + c.what);
            // Replaces any earlier reply to this command, including the constructor's for
            // GotoView. The captured reference points into the array of replies, which outlives
            // the requests made in the loop.
            engine.OnCommand(road.command, [&c](const Request&) { return c.reply; });
            alerts->alerts.clear();
            factory.layoutHandler->shown.clear();
            EXPECT_FALSE(road.navigate());
            // Shows that the request did go out, so the false comes from the missing answer and
            // not from a closed gate.
            EXPECT_FALSE(TakeRequests().empty());
            EXPECT_TRUE(factory.layoutHandler->shown.empty());
            EXPECT_EQ(alerts->alerts,
                      std::vector<std::u16string>{u"The application cannot reach the server.\n"});
        }
    }
}

TEST_F(NavigationTest, TheRecordedGotoURLRunsAsAViewNavigationARefreshOrAPlainNavigation) {
    struct Case {
        const char* name;
        std::u16string_view view;
        bool refresh;
        std::u16string_view command;  // of the request sent; empty for none
    };
    // The recorded view name and refresh flag pick the road: a name alone gives GotoView, a name
    // with the flag gives RefreshView, and no name navigates the target window directly.
    const Case cases[] = {
        {"view", u"Contact View", false, u"GotoView"},
        {"refresh", u"Account View", true, u"RefreshView"},
        {"plain", u"", false, u""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::u16string url =
            PageUrl() + u"?ZORCmd=" + std::u16string(test.command.empty() ? u"None" : test.command);
        app->SetPendingGotoURL(url, &AltViewFrame(), false, test.view, u"", test.refresh);

        // Running the record also uses it up; the second call finds nothing, which is why exactly
        // one request is expected below.
        app->ExecutePendingGotoURL();
        app->ExecutePendingGotoURL();  // a GotoURL runs once

        const std::vector<Request> sent = TakeRequests();
        if (test.command.empty()) {
            EXPECT_TRUE(sent.empty());
            // The recorded URL already has a query, so the session part follows with "&".
            EXPECT_EQ(AltViewFrame().GetDocument()->Url(), url + u"&KSID=S1&KRN=42");
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].Form(u"ZORCmd"), test.command);
        }
    }
}

TEST_F(NavigationTest, AGotoURLRecordedWhileAControlEventHoldsItBackRunsWhenTheEventEnds) {
    // While disabled, executing does nothing but keeps the record. EnableURLToGo then runs it by
    // itself, with no further execute call.
    app->DisableURLToGo();
    const std::u16string url = PageUrl() + u"?ZORCmd=GotoView";
    app->SetPendingGotoURL(url, &AltViewFrame(), false, u"Contact View", u"", false);
    app->ExecutePendingGotoURL();
    EXPECT_TRUE(TakeRequests().empty());

    app->EnableURLToGo();
    const std::vector<Request> sent = TakeRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Form(u"ZORCmd"), u"GotoView");
}

TEST_F(NavigationTest, AFormThatIsOnlySetUpGetsItsTargetAndHistoryMarkButIsNotSent) {
    page.Serve(u"search.html", u"<html><frameset rows='*'><frame name='KX_SearchCenter'></frameset></html>");
    // Loads the page into the alternative view, so the search center is a frame nested two levels
    // below the content frame and still has to be found by name.
    AltViewFrame().Navigate(u"http://karvel.test/karvel/search.html", true);
    struct Case {
        std::u16string_view target;
        int marks;
        bool submitFlag;
    };
    const Case cases[] = {
        {u"", 1, false},                // the form's own window, a frame of the page
        {u"_nowhere", 0, false},        // no frame of that name
        {u"KX_SearchCenter", 1, true},  // the search center also sets the submit flag
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(platform::ToUtf8(test.target));
        // The marks add up in the history manager, so they are reset for each target.
        factory.histMgr->formSubmitsMarked = 0;
        factory.histMgr->formSubmitFlag = false;
        page.Browser().ClearJournal();
        IHTMLFormElement* form =
            Form(u"<form name='f' target='" + std::u16string(test.target) + u"'></form>");

        // The second argument asks for setup only. The call answers true even for the target that
        // does not exist; the difference shows only in the missing mark.
        EXPECT_TRUE(app->SubmitForm(form, true));

        EXPECT_EQ(factory.histMgr->formSubmitsMarked, test.marks);
        EXPECT_EQ(factory.histMgr->formSubmitFlag, test.submitFlag);
        // A form that was really sent would leave a "submit" entry here.
        EXPECT_TRUE(page.Browser().Journal().empty());
    }
    EXPECT_FALSE(app->SubmitForm(nullptr, false));
    EXPECT_TRUE(asserts.Saw("Invalid input in AxApp::SubmitForm()"));
}

TEST_F(NavigationTest, AFormIntoTheViewCarriesTheRequestCounterAndGoesThroughTheCache) {
    // Mixes control types on purpose: the trace expected below lists the three input elements but
    // neither the select nor the textarea.
    IHTMLFormElement* form = Form(
        u"<form name='f' target='_zorview'><input type='hidden' name='ZORC' value='0'>"
        u"<select name='pick'></select><textarea name='note'>n</textarea>"
        u"<input type='password' name='pwd' value='secret'><input name='q' value='a b'></form>");
    // Has to exist before the submit, since it is the submit that writes the trace line.
    testsupport::TraceCapture trace;

    EXPECT_TRUE(app->SubmitForm(form, false));

    // A form aimed at the view is handed to the layout handler, the same very form object and not
    // a copy.
    ASSERT_EQ(factory.layoutHandler->formsSubmitted.size(), 1u);
    EXPECT_EQ(factory.layoutHandler->formsSubmitted[0].Get(), form);
    EXPECT_EQ(View().activeApplet, nullptr);
    std::u16string counter;
    ASSERT_EQ(app->GetFormElemValue(form, u"ZORC", counter), S_OK);
    // The hidden field started at 0; the client wrote the counter into the form itself before
    // passing it on.
    EXPECT_EQ(counter, u"5");
    // Each input is written as name, value and type. The one without a type attribute counts as
    // text, and the password's value is masked, so it must not occur anywhere else in the trace
    // either.
    EXPECT_EQ(trace.CountLinesEndingWith("POST data is : ZORC=5 hidden&pwd=******** password&q=a b text&"),
              1);
    EXPECT_EQ(trace.Text().find("secret"), std::string::npos);
}

TEST_F(NavigationTest, APopupFormWithoutASizeOpensA100By300Popup) {
    // The form names no target and no size. Its popup keys send it to the popup window, and the
    // sizes fall back to a height of 100 and a width of 300.
    IHTMLFormElement* form = Form(
        u"<form name='pick' action='start.zor'>"
        u"<input type='hidden' name='ZORSP' value='true'>"
        u"<input type='hidden' name='ZORSPNR' value='true'></form>");

    // Compared as a difference, because starting the application may already have raised the
    // count.
    const int busyBefore = commandManager->busyCount;

    EXPECT_TRUE(app->SubmitForm(form, false));

    const std::vector<std::u16string>& journal = page.Browser().Journal();
    const auto opened = std::find_if(journal.begin(), journal.end(), [](const std::u16string& entry) {
        return entry.starts_with(u"open ") && entry.find(u"ZORCmd=ShowPopupFrames") != std::u16string::npos;
    });
    const auto submitted = std::find(journal.begin(), journal.end(), u"submit pick -> _zorpopup");
    ASSERT_NE(opened, journal.end());
    EXPECT_GT(submitted, opened);
    EXPECT_EQ(commandManager->busyCount, busyBefore + 2);  // the popup's start and the submit

    page.Browser().ClearJournal();
    // Stands for the popup's layout arriving, which is the moment the window is resized. The
    // journal gives width before height, hence 300,100 for a popup of height 100.
    app->OnLayoutLoaded(AxLayoutTypePopupPQE, u"Pick", nullptr, u"");
    EXPECT_EQ(page.Browser().Journal().front(), u"resizeTo _zorpopup 300,100");
    EXPECT_EQ(PopupRow(u"m_bAutoResize"), u"FALSE");

    // The fixed size was that popup's own: the next popup, opened without a size, sizes itself again.
    EXPECT_TRUE(app->ClearPopup());
    // Zero for both sizes means none was given: the record still shows the default 100 and 300,
    // but automatic sizing is on.
    EXPECT_TRUE(app->OpenPopup(PageUrl() + u"?ZORCmd=GetLayout", 0, 0, false, false, false, false));
    EXPECT_EQ(PopupRow(u"m_bAutoResize"), u"TRUE");
    EXPECT_EQ(PopupRow(u"m_height"), u"100");
    EXPECT_EQ(PopupRow(u"m_width"), u"300");
}

// A form into a frame of the page that is neither the view nor the popup goes to that frame: no popup
// window opens and the popup record keeps its state, whatever popup keys the form carries; the client stays
// busy until the answer is in.
TEST_F(NavigationTest, AFormIntoAnotherFrameIsSentThereWithoutAPopup) {
    // The form carries ZORSPNR and a height, yet its target is an ordinary frame of the page, and
    // that decides the road.
    IHTMLFormElement* form = Form(
        u"<form name='stage' target='_zoraltview' action='start.zor'>"
        u"<input type='hidden' name='ZORSPNR' value='true'><input type='hidden' name='ZORH' value='250'>"
        u"</form>");
    const int busyBefore = commandManager->busyCount;

    EXPECT_TRUE(app->SubmitForm(form, false));

    EXPECT_EQ(page.Browser().Journal(), std::vector<std::u16string>{u"submit stage -> _zoraltview"});
    // One step of busy state for the submit alone; a form that opens a popup adds two.
    EXPECT_EQ(commandManager->busyCount, busyBefore + 1);
    EXPECT_EQ(PopupRow(u"m_eState"), u"PopupUnloadedE");
    EXPECT_FALSE(app->IsPopupStarted());
}

TEST_F(NavigationTest, KeyboardNavigationOfAppletsAndFrames) {
    // With a main view shown, the view itself takes the step and no script runs, which is why the
    // script list at the end lacks this call.
    EXPECT_TRUE(app->NavigateApplets(true));
    EXPECT_EQ(View().appletSteps, std::vector<bool>{true});
    EXPECT_TRUE(app->NavigateFrames(false));
    // Without a main view, the next applet step has nobody to take it in the client and goes to
    // the page's script instead.
    app->ClearMainView();
    EXPECT_TRUE(app->NavigateApplets(false));

    EXPECT_EQ(page.Scripts().Texts(),
              (std::vector<std::u16string>{u"top._zorscript.NavigateFrames(false);",
                                           u"top._zorscript.NavigateApplets(false);"}));
}

TEST_F(NavigationTest, LayoutURLs) {
    // The blank in the name is percent-encoded, the third argument becomes ZORVI, and ZORVLC is
    // present even though it is empty.
    EXPECT_EQ(app->GetLayoutURL(AxLayoutTypeViewE, u"Account View", u"3"),
              PageUrl() + u"?ZORCmd=GetViewLayout&ZORView=Account%20View&ZORVI=3&ZORVLC=");
    EXPECT_EQ(app->GetLayoutURL(AxLayoutTypePopupE, u"Pick Contact", u""),
              PageUrl() + u"?ZORCmd=GetLayout&ZORApplet=Pick%20Contact");
    // A type without a layout command of its own gives the bare page URL and an assert, not an
    // empty string.
    EXPECT_EQ(app->GetLayoutURL(AxLayoutTypeScreenBarE, u"Bar", u""), PageUrl());
    EXPECT_TRUE(asserts.Saw("Unknown layout type!"));
    // An empty view name, by contrast, gives no URL at all.
    EXPECT_EQ(app->GetLayoutURL(AxLayoutTypeViewE, u"", u""), u"");
}

// Takes the place of the system's process start and stores the program and its arguments as
// separate entries of one list, so an address split at a blank or quote would show up as extra
// entries. It reports success each time, so a false from the application cannot come from here.
class RecordingLauncher final : public platform::ProcessLauncher {
public:
    bool Launch(std::u16string_view program, std::span<const std::u16string> arguments) override {
        launched.emplace_back(program);
        launched.insert(launched.end(), arguments.begin(), arguments.end());
        return true;
    }
    std::vector<std::u16string> launched;
};

TEST_F(NavigationTest, ANewBrowserProcessGetsTheWebAddressAsOneArgument) {
    {
        // The inner block ends this launcher's scope before the recording one is installed. A
        // failed start is passed on to the caller as false.
        platform::RefusingProcessLauncher refusing;
        platform::ScopedProcessLauncher scoped(refusing);
        EXPECT_FALSE(app->OpenNewBrowserWindow(u"http://karvel.test/karvel/report.zor?x=1"));
    }

    RecordingLauncher launcher;
    platform::ScopedProcessLauncher scoped(launcher);
    EXPECT_TRUE(app->OpenNewBrowserWindow(u"http://karvel.test/a b\" -k \"c"));
    EXPECT_EQ(launcher.launched,
              (std::vector<std::u16string>{u"IEXPLORE.EXE", u"-new", u"http://karvel.test/a b\" -k \"c"}));

    // Another scheme, a bare switch, a script and a relative address are turned down before any
    // launch. The list still has the three entries of the one accepted call.
    for (std::u16string_view refused : {u"file:///etc/passwd", u"-k", u"javascript:alert(1)", u"report.zor"})
        EXPECT_FALSE(app->OpenNewBrowserWindow(refused)) << platform::ToUtf8(refused);
    EXPECT_EQ(launcher.launched.size(), 3u);
}

TEST_F(NavigationTest, TheSessionCookieIsTheSessionKeyOrTheDocumentsCookies) {
    EXPECT_EQ(app->GetSessionCookie(), u"KSID=S1");
    CKXAxPropertySet cookieMode(u"api");
    // Switches the running application from the session key to the document's own cookies, without
    // a restart.
    cookieMode.SetProperty(u"UC", u"1");
    app->ProcessObjectInfo(cookieMode);
    page.Document(u"").put_cookie(BSTR(u"KSID=S2; path=/"));
    // Searched for and not compared whole, because the document may hold other cookies as well.
    EXPECT_NE(app->GetSessionCookie().find(u"KSID=S2"), std::u16string::npos);
}

}  // namespace
}  // namespace apptest
