// Reply processing: page-level keys, status words, the children in reply order, the application's object
// info and its deferral.
#include "app_fixture.h"
#include "platform/com/script_object.h"
#include "platform/page/browser.h"
#include "platform/page/window.h"
#include "platform/ui/msgbox.h"
#include "support/ui_driver.h"

namespace apptest {
namespace {

using webengine::Reply;
using webengine::Request;

// The application is started but no main view is shown. Tests that need applets or a business
// object call ShowMainView first, and some rely on there being none.
class ReplyTest : public AppTest {
protected:
    ReplyTest() { Start(); }

    static CKXAxPropertySet ReplyWith(std::initializer_list<std::pair<std::u16string, std::u16string>> keys) {
        CKXAxPropertySet reply;
        for (const auto& [name, value] : keys)
            reply.SetProperty(name, value);
        return reply;
    }
    // Returns the new child, which the parent owns, so that calls can be nested:
    // AddChild(AddChild(reply, u"Errors"), u"e") builds a list with one entry.
    static CKXAxPropertySet& AddChild(CKXAxPropertySet& parent, std::u16string_view type) {
        CKXAxPropertySet* child = parent.AddNewChild();
        child->SetType(type);
        return *child;
    }
    // Reads the value the application would put into its next request, without sending one. This
    // is how the tests see page-level values such as ZORC and KRN; a key that is not set gives an
    // empty text.
    std::u16string SentKey(std::u16string_view key) {
        CKXAxPropertySet request;
        app->SetDefaultRPCArgs(request);
        std::u16string value;
        request.GetProperty(key, value);
        return value;
    }
    // Passes the application itself as the object that receives errors. Tests that need an applet
    // in that role call ProcessRPCResponse directly.
    bool Process(CKXAxPropertySet& reply) { return app->ProcessRPCResponse(app.get(), reply); }
    std::vector<std::u16string> Scripts() const { return page.Scripts().Texts(); }
};

TEST_F(ReplyTest, NonRpcInAnyCaseReplacesThePageAndSkipsTheChildren) {
    for (std::u16string_view status : {u"NonRpc", u"NONRPC", u"nonrpc"}) {
        SCOPED_TRACE(platform::ToUtf8(status));
        // Cleared for each spelling, so that the comparison below sees only the script of this
        // round.
        page.Scripts().ClearCalls();
        CKXAxPropertySet reply = ReplyWith({{u"Status", std::u16string(status)}});
        // Object info that would change KRN from 42 to 77 if it were applied. The unchanged 42
        // below shows that the children were skipped.
        AddChild(reply, u"api").SetProperty(u"KRN", u"77");

        EXPECT_TRUE(Process(reply));

        EXPECT_EQ(Scripts(), std::vector<std::u16string>{u"Top().location.replace(\"" + PageUrl() + u"\")"});
        EXPECT_EQ(SentKey(u"KRN"), u"42");
    }
}

TEST_F(ReplyTest, AnErrorReplyAppendsTheFirstErrorListsCompleteEntries) {
    // The first list has three entries. E2 has a code but no message and is left out, so First and
    // Third become errors 0 and 1. The second Errors list, with E4, is ignored as a whole.
    CKXAxPropertySet reply = ReplyWith({{u"Status", u"Error"}});
    CKXAxPropertySet& errors = AddChild(reply, u"Errors");
    AddChild(errors, u"e").SetProperty(u"ErrCode", u"E1");
    errors.GetChild(0)->SetProperty(u"ErrMsg", u"First");
    AddChild(errors, u"e").SetProperty(u"ErrCode", u"E2");  // no message: skipped
    CKXAxPropertySet& third = AddChild(errors, u"e");
    third.SetProperty(u"ErrCode", u"E3");
    third.SetProperty(u"ErrMsg", u"Third");
    CKXAxPropertySet& later = AddChild(reply, u"Errors");
    AddChild(later, u"e").SetProperty(u"ErrCode", u"E4");
    later.GetChild(0)->SetProperty(u"ErrMsg", u"Later");
    ShowMainView();
    View().AddApplet(u"Caller");
    FakeApplet& caller = *View().applets.back();

    EXPECT_TRUE(app->ProcessRPCResponse(&caller, reply));

    ASSERT_EQ(caller.GetErrorCount(), 2u);
    EXPECT_EQ(caller.GetErrorMsg(0), u"First");
    EXPECT_EQ(caller.GetErrorMsg(1), u"Third");
    EXPECT_EQ(factory.histMgr->wentBack, 1);
    EXPECT_TRUE(alerts->alerts.empty());  // the caller shows them

    // The same errors, but with ClosePopup in the reply. The key counts by being there, even with
    // an empty value: the errors then go into one alert, numbered because there are two, and the
    // caller gets none.
    CKXAxPropertySet closing = ReplyWith({{u"Status", u"Error"}, {u"ClosePopup", u""}});
    closing.AddChild(errors);
    // Drops the two errors from the first reply, so that a count of zero below shows that nothing
    // was added.
    caller.ClearErrors();
    EXPECT_TRUE(app->ProcessRPCResponse(&caller, closing));
    EXPECT_EQ(caller.GetErrorCount(), 0u);
    ASSERT_EQ(alerts->alerts.size(), 1u);
    EXPECT_EQ(alerts->alerts[0], u"[1] First\n[2] Third\n");
}

TEST_F(ReplyTest, StatusWordsOtherThanNonRpcCompareExactly) {
    // A complete error entry under the status "error" in lower case. It is not taken as an error
    // reply: no error is kept and the history does not step back.
    CKXAxPropertySet reply = ReplyWith({{u"Status", u"error"}});
    CKXAxPropertySet& errors = AddChild(reply, u"Errors");
    CKXAxPropertySet& entry = AddChild(errors, u"e");
    entry.SetProperty(u"ErrCode", u"E1");
    entry.SetProperty(u"ErrMsg", u"First");

    EXPECT_TRUE(Process(reply));

    EXPECT_EQ(app->GetErrorCount(), 0u);
    EXPECT_EQ(factory.histMgr->wentBack, 0);
}

TEST_F(ReplyTest, PageLevelKeys) {
    // An empty ZORC must not wipe the count: 5 stays in force until a reply brings a real value,
    // such as the 6 below.
    CKXAxPropertySet emptyCount = ReplyWith({{u"ZORC", u""}});
    EXPECT_TRUE(Process(emptyCount));
    EXPECT_EQ(SentKey(u"ZORC"), u"5");

    CKXAxPropertySet newCount = ReplyWith({{u"ZORC", u"6"}, {u"NewCookie", u"kx=1; path=/"}});
    EXPECT_TRUE(Process(newCount));
    EXPECT_EQ(SentKey(u"ZORC"), u"6");
    EXPECT_NE(page.Browser().Cookies().GetCookieText(testsupport::PageFixture::kStartUrl).find(u"kx=1"),
              std::u16string::npos);

    CKXAxPropertySet alert = ReplyWith({{u"AlertMsg", u"Saved &amp; done"}, {u"ErrorLayout", u""}});
    // Cleared so that the first entry afterwards is the first busy change of this reply, which
    // must switch the busy state off. The alert text is also decoded on the way: "&amp;" arrives
    // as "&".
    commandManager->busyCalls.clear();
    EXPECT_TRUE(Process(alert));
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"Saved & done"});
    EXPECT_EQ(commandManager->busyCalls.front(), false);
}

TEST_F(ReplyTest, TheAlarmManagerIsToldAndItsFailureFailsTheReply) {
    auto alarmManager = platform::ScriptObject::Create();
    int notified = 0;
    HRESULT answer = S_OK;
    // The function answers with the current value of the captured variable, so the test can switch
    // from success to failure between two replies. It must be called without arguments.
    alarmManager->SetFunction(u"NotifyGeneric", [&](std::span<VARIANT> args, VARIANT*) {
        EXPECT_TRUE(args.empty());
        ++notified;
        return answer;
    });
    app->SetAlarmMgr(alarmManager.Get());

    CKXAxPropertySet reply = ReplyWith({{u"AlarmMgr", u"1"}});
    EXPECT_TRUE(Process(reply));
    // The manager is still called the second time, hence the count of 2, but its failure now makes
    // the whole reply fail.
    answer = E_FAIL;
    EXPECT_FALSE(Process(reply));
    EXPECT_EQ(notified, 2);
}

TEST_F(ReplyTest, ChildrenGoToTheirOwnersInReplyOrder) {
    ShowMainView();
    FakeBusComp& account = factory.busObj->AddBusComp(u"bc1");
    CKXAxPropertySet reply;
    CKXAxPropertySet& notifications = AddChild(reply, u"Notifications");
    // Two of the three notifications name bc1, the only component there is, so that component
    // receives two. The unknown name does not stop the one after it, nor the children that follow.
    AddChild(notifications, u"n").SetProperty(u"bc", u"bc1");
    AddChild(notifications, u"n").SetProperty(u"bc", u"unknown");
    AddChild(notifications, u"n").SetProperty(u"bc", u"bc1");
    AddChild(reply, u"Command Manager").SetProperty(u"RefreshToolbar", u"true");
    AddChild(reply, u"hui").SetProperty(u"hupd", u"1");
    AddChild(reply, u"nci");

    EXPECT_TRUE(Process(reply));

    EXPECT_EQ(account.notifications.size(), 2u);
    ASSERT_EQ(commandManager->notifications.size(), 1u);
    std::u16string refresh;
    EXPECT_TRUE(commandManager->notifications[0].GetProperty(u"RefreshToolbar", refresh));
    EXPECT_EQ(reply.GetChild(1)->GetPropertyCount(), 0);  // moved out of the reply
    EXPECT_EQ(factory.histMgr->navInfos.size(), 1u);
    EXPECT_TRUE(asserts.count() > 0);  // "nci" without a navigation-control manager
    // The view is refreshed once for the whole reply, not once for each child.
    EXPECT_EQ(View().refreshed, 1);
}

TEST_F(ReplyTest, NotificationsWithoutABusinessObjectAreDropped) {
    // Gives the application a current view called Home without showing a main view, so there is
    // still no business object. The name comes back in the report below.
    CKXAxPropertySet info(u"api");
    CKXAxPropertySet& view = AddChild(info, u"nv");
    view.SetProperty(u"imv", u"1");
    AddChild(view, u"vi").SetProperty(u"n", u"Home");
    app->ProcessObjectInfo(info);
    CKXAxPropertySet reply;
    AddChild(AddChild(reply, u"Notifications"), u"n").SetProperty(u"bc", u"bc1");

    // Losing the notifications is reported, but the reply itself still succeeds.
    EXPECT_TRUE(Process(reply));

    EXPECT_TRUE(asserts.Saw("There's NO BusObj to process server Notifications! Current View[Home]"));
}

TEST_F(ReplyTest, OfSeveralObjectInfosTheLastCounts) {
    CKXAxPropertySet reply;
    // The first object info is dropped, not merged with the second: its KRN of 77 never takes
    // effect and 42 stays.
    AddChild(reply, u"api").SetProperty(u"KRN", u"77");
    AddChild(reply, u"api").SetProperty(u"n", u"Second");

    EXPECT_TRUE(Process(reply));

    EXPECT_EQ(app->GetName(), u"Second");
    EXPECT_EQ(SentKey(u"KRN"), u"42");
}

TEST_F(ReplyTest, ObjectInfoWaitsForTheLastDeferralToClose) {
    testsupport::UiDriver driver(clock);
    // Deferrals are counted. Two calls with true need two with false before the object info is
    // applied, so each caller has to close its own.
    app->SetDeferObjectInfo(true);
    app->SetDeferObjectInfo(true);
    CKXAxPropertySet first;
    AddChild(first, u"api").SetProperty(u"n", u"First");
    CKXAxPropertySet second;
    AddChild(second, u"api").SetProperty(u"n", u"Second");

    EXPECT_TRUE(Process(first));
    // Only one deferred object info is kept. The second takes the place of the first with a
    // report, and the name First never shows.
    EXPECT_TRUE(Process(second));
    EXPECT_EQ(app->GetName(), u"Karvel");
    EXPECT_TRUE(
        asserts.Saw("Override previously deferred ObjectInfo! DeferCounter: 2; View: ''; Applet: ''"));
    EXPECT_EQ(second.GetChild(0)->GetPropertyCount(), 0);  // taken out of the reply

    // The count goes from 2 to 1. Even after the messages have been pumped nothing is applied,
    // because one deferral is still open.
    app->SetDeferObjectInfo(false);
    driver.PumpUntilIdle();
    EXPECT_EQ(app->GetName(), u"Karvel");

    commandManager->busyCalls.clear();
    // The count reaches 0, but the work is only posted. It runs when the messages are pumped, with
    // the busy state switched on before it and off after it.
    app->SetDeferObjectInfo(false);
    EXPECT_EQ(app->GetName(), u"Karvel");  // not inside the call that closed the deferral
    driver.PumpUntilIdle();
    EXPECT_EQ(app->GetName(), u"Second");
    EXPECT_EQ(commandManager->busyCalls, (std::vector<bool>{true, false}));

    // One close more than there were opens is reported.
    app->SetDeferObjectInfo(false);
    EXPECT_GT(asserts.count(), 0u);
}

// What destroys client objects waits for the application's safe point. Inside a client object's call a
// closed popup applet and the object info of a request stay until the call is over and the hidden window's
// message has been taken up; so does the object info of a request made for a client object, whose caller
// goes on with the object after the request. The application's own request takes its object info at once.
TEST_F(ReplyTest, WhatDestroysClientObjectsWaitsForTheSafePoint) {
    testsupport::UiDriver driver(clock);
    ShowMainView();
    FakeApplet& caller = ActiveApplet();
    // The server sends the requested name back as the object info's name, so the application's
    // name tells which request's object info has been applied last.
    engine.OnMethod(u"NextRecord", [](const Request& request) {
        return Reply::Rpc().Add(webengine::Node(u"api").Set(u"n", request.Form(u"Name")));
    });
    const auto next = [&](CKXAxObjectBase* requester, std::u16string_view name) {
        CKXAxPropertySet request;
        request.SetProperty(u"ZORCmd", u"InvokeMethod");
        request.SetProperty(u"ZORMethod", u"NextRecord");
        request.SetProperty(u"Name", name);
        CKXAxPropertySet reply;
        EXPECT_TRUE(app->CallZOR(requester, request, reply));
    };

    auto closing = std::make_unique<FakeApplet>(*app, u"Pick");
    // Kept only to ask whether the application still holds the applet. The applet is gone after
    // the pump, so the pointer is compared and never followed.
    const CKXAxObjectBase* pick = closing.get();
    {
        // Stands for a client object's call for as long as it is in scope. The inner block ends it
        // before the first pump.
        const CKXAxApp::ObjectCall call(*app);
        app->AddClosedPopupApplet(std::move(closing));
        // Even an explicit request to delete closed applets has to wait, because the call that is
        // running may still be using them.
        app->DeleteClosedPopupApplets();
        next(&caller, u"In the call");
        EXPECT_TRUE(app->IsClosedPopupApplet(pick));
        EXPECT_EQ(app->GetName(), u"Karvel");
    }
    EXPECT_TRUE(app->IsClosedPopupApplet(pick)) << "deleted inside the call that closed";
    EXPECT_EQ(app->GetName(), u"Karvel");
    driver.PumpUntilIdle();
    EXPECT_FALSE(app->IsClosedPopupApplet(pick));
    EXPECT_EQ(app->GetName(), u"In the call");

    // No call is open here, but the requester is an applet, and that alone puts the object info
    // off until the pump. The application's own request at the end needs no pump.
    next(&caller, u"The applet's");
    EXPECT_EQ(app->GetName(), u"In the call");
    driver.PumpUntilIdle();
    EXPECT_EQ(app->GetName(), u"The applet's");

    next(app.get(), u"The application's");
    EXPECT_EQ(app->GetName(), u"The application's");
}

// What replies leave for the safe point runs there once the call that brought them is over, in the order
// the replies gave it: a method a reply named, the object info and the navigation of another reply, a
// notice for the user, another method.
TEST_F(ReplyTest, HeldWorkRunsAtTheSafePointInTheOrderTheRepliesGaveIt) {
    testsupport::UiDriver driver(clock);
    ShowMainView();
    FakeApplet& applet = ActiveApplet();
    std::vector<std::string> seen;
    // Notes the application's state at the moment each method runs: its name, whether a navigation
    // is pending and how many alerts have been shown. One line of text thus places the method
    // relative to all the other held work.
    applet.onInvoke = [&](std::u16string_view method) {
        seen.push_back(platform::ToUtf8(method) + ": " + platform::ToUtf8(app->GetName()) +
                       (app->IsNavigationPending() ? ", navigation pending, " : ", ") +
                       std::to_string(alerts->alerts.size()) + " told");
    };
    {
        // Holds back everything that is queued in this block. The order of the statements inside
        // is the order that must come out at the safe point.
        const CKXAxApp::ObjectCall call(*app);
        app->InvokeAfterReply(applet, u"Before");
        page.Serve(u"next.html", u"<html><body>Next</body></html>");
        CKXAxPropertySet newPage =
            ReplyWith({{u"Status", u"NewPage"},
                       {u"URL", std::u16string(testsupport::PageFixture::kBaseUrl) + u"next.html"},
                       {u"Target", u"_zorscript"}});
        AddChild(newPage, u"api").SetProperty(u"n", u"Shown");
        EXPECT_TRUE(Process(newPage));
        app->TellAfterReply(u"Told");
        app->InvokeAfterReply(applet, u"After");
        EXPECT_TRUE(seen.empty());
        EXPECT_FALSE(app->StartEventProcessing(&applet)) << "the recorded navigation holds events back";
    }
    driver.PumpUntilIdle();

    // Before runs while the name is still the old one, the navigation is pending and no alert has
    // been shown. After sees the new name, no pending navigation and one alert, so all three steps
    // ran between the two methods.
    EXPECT_EQ(seen, (std::vector<std::string>{"Before: Karvel, navigation pending, 0 told",
                                              "After: Shown, 1 told"}));
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"Told\n"});
    // Events were refused while the navigation was pending, so a successful start shows that it
    // has run. The start is paired with an end below.
    ASSERT_TRUE(app->StartEventProcessing(&applet)) << "the navigation was kept";
    EXPECT_TRUE(app->EndEventProcessing(true));
}

// A reply that records a navigation and brings object info: the navigation runs once the object info is
// applied, at once for the application's own request and at the safe point inside a client object's call,
// and goes with a page that goes first. It is never kept, which would refuse every event and every view
// change from then on.
TEST_F(ReplyTest, ANavigationRecordedWithObjectInfoRunsOrGoesWithThePage) {
    testsupport::UiDriver driver(clock);
    ShowMainView();
    const std::u16string away = std::u16string(testsupport::PageFixture::kBaseUrl) + u"away.html";
    page.Serve(u"away.html", u"<html><body>Away</body></html>");
    page.Serve(u"next.html", u"<html><body>Next</body></html>");
    engine.OnMethod(u"Next", [&away](const Request&) {
        return Reply::Rpc()
            .Status(u"NewPage")
            .Set(u"URL", away)
            .Set(u"Target", u"_zorscript")
            .Add(webengine::Node(u"api").Set(u"n", u"Next"));
    });
    const struct {
        const char* road;
        bool inCall;
        bool pageGoes;
    } cases[] = {
        {"the application's own request", false, false},
        {"a client object's call", true, false},
        {"a call during which the page goes", true, true},  // last: the application is gone afterwards
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        // Puts the frame back on next.html before each case. Otherwise the address left by the
        // case before would pass for this case's navigation.
        page.Frame(u"_zorscript")
            .Navigate(std::u16string(testsupport::PageFixture::kBaseUrl) + u"next.html", false);
        driver.PumpUntilIdle();
        CKXAxPropertySet request;
        request.SetProperty(u"ZORCmd", u"InvokeMethod");
        request.SetProperty(u"ZORMethod", u"Next");
        CKXAxPropertySet reply;
        if (c.inCall) {
            const CKXAxApp::ObjectCall call(*app);
            EXPECT_TRUE(app->CallZOR(&ActiveApplet(), request, reply));
            EXPECT_TRUE(app->IsNavigationPending());
            // The page goes while the navigation is still waiting. The navigation must be dropped
            // with it: nothing is pending after the pump, and the frame stays on next.html.
            if (c.pageGoes) app->OnUnload(AxUnloadMode::Unload);
        } else {
            EXPECT_TRUE(app->CallZOR(app.get(), request, reply));
        }
        driver.PumpUntilIdle();
        EXPECT_FALSE(app->IsNavigationPending());
        // Only the start of the address is compared, so a query added behind it makes no
        // difference.
        EXPECT_EQ(page.Document(u"_zorscript").Url().starts_with(away), !c.pageGoes)
            << platform::ToUtf8(page.Document(u"_zorscript").Url());
    }
}

TEST_F(ReplyTest, ANewPageTowardsTheLoginIsNotedAndAnUnknownTargetFails) {
    // No target is named here and the reply succeeds. The login is recognised from the URL, and
    // the application keeps note of it.
    CKXAxPropertySet login = ReplyWith({{u"Status", u"NewPage"}, {u"URL", u"start.zor?ZORCmd=Login"}});
    EXPECT_TRUE(Process(login));
    EXPECT_TRUE(app->IsLoginRequested());

    // A named target that matches no window fails the reply with a report, instead of falling back
    // to another window.
    CKXAxPropertySet nowhere = ReplyWith({{u"Status", u"NewPage"}, {u"URL", u"x"}, {u"Target", u"_nowhere"}});
    EXPECT_FALSE(Process(nowhere));
    EXPECT_TRUE(asserts.Saw("Failed to find the target window."));
}

TEST_F(ReplyTest, AConfirmDialogAsksAndRunsTheFollowUpOfTheAnswer) {
    ShowMainView();
    // The reply carries the dialog type, the text, the method for a positive answer, the method
    // for a negative one and the applet they run on.
    CKXAxPropertySet question = ReplyWith({{u"Status", u"ConfirmDialog"},
                                           {u"ZORCDGT", u"ZORYESNO_NODEFAULT"},
                                           {u"ZORCT", u"Delete?"},
                                           {u"ZOROM", u"DeleteRecord"},
                                           {u"ZORCMe", u"KeepRecord"},
                                           {u"ZORApplet", u"Account List"}});
    backend.SetMessageBoxAnswerer([](const platform::MessageBoxRequest&) { return IDYES; });

    EXPECT_TRUE(Process(question));

    const std::vector<platform::MessageBoxRequest> boxes = backend.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Delete?");
    EXPECT_EQ(boxes[0].caption, u"Karvel");
    // The task-modal flag is masked out, so the check holds with or without it. With
    // ZORYESNO_NODEFAULT the second button, No, is the preselected one.
    EXPECT_EQ(boxes[0].type & ~MB_TASKMODAL, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_EQ(ActiveApplet().invoked, std::vector<std::u16string>{u"DeleteRecord"});

    // Any other dialog type asks OK or Cancel; Cancel runs the negative method.
    question.SetProperty(u"ZORCDGT", u"");
    // This type of dialog is answered through the alert object, not through the message box used
    // above, so the answer is set there. It stays IDCANCEL for the last reply too.
    alerts->answer = IDCANCEL;
    EXPECT_TRUE(Process(question));
    EXPECT_EQ(ActiveApplet().invoked.back(), u"KeepRecord");
    EXPECT_EQ(alerts->types.back(), static_cast<int32_t>(MB_OKCANCEL | MB_ICONQUESTION));

    // Without a negative method nothing follows.
    question.RemoveProperty(u"ZORCMe");
    EXPECT_TRUE(Process(question));
    // Still DeleteRecord and KeepRecord from the two replies before: the cancelled question added
    // no third call.
    EXPECT_EQ(ActiveApplet().invoked.size(), 2u);
}

TEST_F(ReplyTest, AConfirmedServiceMethodGoesToTheServer) {
    CKXAxPropertySet question = ReplyWith({{u"Status", u"ConfirmDialog"},
                                           {u"ZORCT", u"Send?"},
                                           {u"ZOROM", u"Send"},
                                           {u"ZORService", u"Mail Service"}});
    // The arguments for the method travel as properties of this child. In the request they become
    // plain form fields, next to the command, service and method.
    AddChild(question, u"ZOROMA").SetProperty(u"To", u"all");

    EXPECT_TRUE(Process(question));

    const Request sent = engine.LastRequest();
    EXPECT_EQ(sent.Form(u"ZORCmd"), u"InvokeMethod");
    EXPECT_EQ(sent.Form(u"ZORService"), u"Mail Service");
    EXPECT_EQ(sent.Form(u"ZORMethod"), u"Send");
    EXPECT_EQ(sent.Form(u"To"), u"all");
}

TEST_F(ReplyTest, ToggleProtocolMovesTheTopWindow) {
    CKXAxPropertySet reply =
        ReplyWith({{u"Status", u"ToggleProtocol"}, {u"URL", u"https://karvel.test/karvel/start.zor"}});

    EXPECT_TRUE(Process(reply));

    // The session and page keys are added to the URL that the reply gave, which had no query of
    // its own.
    EXPECT_EQ(page.Document(u"").Url(), u"https://karvel.test/karvel/start.zor?KSID=S1&KRN=42");
}

TEST_F(ReplyTest, APopupThatCannotOpenFailsTheReplyAndSkipsItsObjectInfo) {
    ShowMainView();
    // Makes the browser refuse new windows, so the popup asked for by the reply cannot come up.
    page.Browser().SetOpenBlocked(true);
    CKXAxPropertySet reply = ReplyWith({{u"Status", u"NewPopup"}, {u"URL", u"start.zor?ZORCmd=Pick"}});
    AddChild(reply, u"api").SetProperty(u"n", u"Skipped");

    EXPECT_FALSE(Process(reply));

    // The object info behind the failed popup must not be applied, so the name is unchanged, and
    // the focus goes back to the active applet.
    EXPECT_EQ(app->GetName(), u"Karvel");
    EXPECT_EQ(ActiveApplet().refocused, 1);
    // The popup is closed on the server; only the reply to that refreshes the view.
    const std::vector<Request> sent = TakeRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Form(u"ZORCmd"), u"ClosePopupByX");
    EXPECT_EQ(View().refreshed, 1);
}

TEST_F(ReplyTest, AMissingErrorObjectFailsTheReplyButTheViewIsStillRefreshed) {
    ShowMainView();
    CKXAxPropertySet reply;

    // Null is a caller's error: it is reported and the reply fails, but the refresh that follows a
    // reply still takes place.
    EXPECT_FALSE(app->ProcessRPCResponse(nullptr, reply));

    EXPECT_TRUE(asserts.Saw("CKXAxApp::ProcessRPCResponse - pErrorObject cannot be NULL."));
    EXPECT_EQ(View().refreshed, 1);
}

TEST_F(ReplyTest, ProcessRPCInfoDecodesTheTextAndShowsTheErrors) {
    CKXAxPropertySet reply = ReplyWith({{u"Status", u"Error"}, {u"ZORC", u"8"}});
    CKXAxPropertySet& entry = AddChild(AddChild(reply, u"Errors"), u"e");
    entry.SetProperty(u"ErrCode", u"E1");
    entry.SetProperty(u"ErrMsg", u"Broken");
    std::u16string text;
    // Turns the reply into its text form, which is what ProcessRPCInfo takes. The checks below
    // thus cover the way through the decoder as well.
    ASSERT_TRUE(reply.EncodeAsString(text, false));

    EXPECT_TRUE(app->ProcessRPCInfo(text));

    // The count is taken over although the reply is an error. The single error is shown without a
    // number, unlike the two in a row that appear as [1] and [2].
    EXPECT_EQ(SentKey(u"ZORC"), u"8");
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"Broken\n"});
}

}  // namespace
}  // namespace apptest
