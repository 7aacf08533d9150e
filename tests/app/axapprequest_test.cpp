// The request road: the standard keys, the application's methods and their shadow events, the method
// calls that reach the server, and the session's end.
#include <functional>
#include <thread>
#include <utility>

#include "app_fixture.h"
#include "foundation/copropertyset.h"
#include "platform/com/script_object.h"
#include "platform/ui/messages.h"
#include "support/ui_driver.h"

namespace apptest {
namespace {

using webengine::Node;
using webengine::Reply;
using webengine::Request;

// Every test here begins with an application already started by the constructor, so anything a
// test sets up before its first call comes after Start. Tests that loop over cases keep using this
// one application and must undo or replace what the previous case left behind.
class RequestRoadTest : public AppTest {
protected:
    RequestRoadTest() { Start(); }

    // The keys SetDefaultRPCArgs puts into `request`.
    CKXAxPropertySet WithDefaultArgs(CKXAxPropertySet request) {
        // The parameter is a copy, so the keys are added to that copy and handed back while the
        // test's own set stays as it was.
        app->SetDefaultRPCArgs(request);
        return request;
    }

    // Returns a marker text for a missing property, so that a table can expect absence in the same
    // way as a value, and a property that is present but empty is told apart from one that is not
    // there.
    static std::u16string Prop(const CKXAxPropertySet& set, std::u16string_view name) {
        std::u16string value;
        return set.GetProperty(name, value) ? value : u"<absent>";
    }

    // A script shadow that records its events; "OnPreInvokeMethod" answers `preAnswer`.
    platform::ComPtr<platform::ScriptObject> MakeShadow(VARIANT preAnswer) {
        // Both handlers capture the fixture by pointer, so the shadow may only be called while the
        // test lives. `preAnswer` is captured by value, which gives each shadow its own fixed
        // answer.
        auto shadow = platform::ScriptObject::Create();
        shadow->SetFunction(u"OnPreInvokeMethod",
                            [this, preAnswer](std::span<VARIANT> args, VARIANT* result) {
                                // The first argument of either event is the method name. Pre and
                                // post events go into one list, so a test can check their order as
                                // well as their number.
                                shadowEvents.push_back(u"pre " + args[0].bstrVal().Text());
                                // The shadow changes its copy of the input; the request must not see it.
                                platform::ComPtr<IKXPropertySet> set;
                                // The second argument is the method's input, passed as an object.
                                // Writing a property into it here lets a test look for
                                // `fromShadow` in the request that is sent afterwards.
                                if (SUCCEEDED(platform::QueryInterfaceTo(args[1].punkVal(), &set))) {
                                    VARIANT_BOOL ignored;
                                    set->SetProperty(BSTR(u"fromShadow"), BSTR(u"1"), &ignored);
                                }
                                // The result pointer is checked because a caller may ask for no
                                // answer.
                                if (result) *result = preAnswer;
                                return S_OK;
                            });
        // The post-event only records itself and leaves the result alone.
        shadow->SetFunction(u"OnInvokeMethod", [this](std::span<VARIANT> args, VARIANT*) {
            shadowEvents.push_back(u"post " + args[0].bstrVal().Text());
            return S_OK;
        });
        return shadow;
    }

    // Tests compare this list whole, so an extra event fails them just as a missing one does. A
    // loop over several cases must clear it first.
    std::vector<std::u16string> shadowEvents;
};

TEST_F(RequestRoadTest, StandardKeysFollowTheSessionHistoryAndMainView) {
    struct Case {
        const char* name;
        // Runs before the standard keys are added. It may fill the request, change the
        // application, or do both, and so stands for whatever state precedes a call.
        std::function<void(CKXAxPropertySet&)> arrange;
        std::vector<std::pair<std::u16string, std::u16string>> expected;
    };
    // Each case lists just the keys it is about, and other keys in the request are not checked. In
    // the first case the caller's ZORC of 99 goes out as 5, the application's own count.
    const std::vector<Case> cases = {
        {"a caller's ZORC is replaced; the session travels under the cookie's name",
         [](CKXAxPropertySet& request) { request.SetProperty(u"ZORC", u"99"); },
         {{u"ZORRPC", u"1"},
          {u"ZORC", u"5"},
          {u"KSID", u"S1"},
          {u"KRN", u"42"},
          {u"ZORBNAV", u"<absent>"},
          {u"ZORActiveApplet", u"<absent>"}}},
        {"the session in a cookie adds no session key",
         [this](CKXAxPropertySet&) { app->SetCookieStatus(u"1"); },
         {{u"KSID", u"<absent>"}, {u"KRN", u"42"}}},
        {"a history step in progress adds ZORBNAV",
         [this](CKXAxPropertySet&) { app->SetHistoryNavInProgress(3); },
         {{u"ZORBNAV", u"1"}}},
        {"the main view's active applet is named",
         [this](CKXAxPropertySet&) { ShowMainView(); },
         {{u"ZORActiveApplet", u"Account List"}, {u"ZORActiveView", u"Account View"}}},
        {"ZORBS=1 keeps the active-object keys out",
         [this](CKXAxPropertySet& request) {
             ShowMainView();
             request.SetProperty(u"ZORBS", u"1");
         },
         {{u"ZORActiveApplet", u"<absent>"}, {u"ZORActiveView", u"<absent>"}}},
        {"a given active applet stays, even empty; the view is added",
         [this](CKXAxPropertySet& request) {
             // What counts is that the caller gave the applet key. It is left alone, while the
             // view key the caller did not give is still filled in from the main view.
             ShowMainView();
             request.SetProperty(u"ZORActiveApplet", u"");
         },
         {{u"ZORActiveApplet", u""}, {u"ZORActiveView", u"Account View"}}},
        {"without an active applet no active-object key",
         [this](CKXAxPropertySet&) {
             // The view has to be shown first, since the case is about a main view that exists but
             // has no active applet. The view key is then left out too, not just the applet key.
             ShowMainView();
             View().activeApplet = nullptr;
         },
         {{u"ZORActiveApplet", u"<absent>"}, {u"ZORActiveView", u"<absent>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One application serves all the cases, so the cookie status, the history flag and the
        // main view are set back before each one. Without this the cookie status of the second
        // case would keep KSID out of later requests.
        app->SetCookieStatus(u"0");
        // There may be no history manager yet when the first cases run, hence the check.
        if (factory.histMgr) factory.histMgr->historyNavFlag = true;
        app->ClearMainView();
        CKXAxPropertySet request;
        c.arrange(request);
        const CKXAxPropertySet sent = WithDefaultArgs(request);
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(Prop(sent, key), value) << platform::ToUtf8(key);
    }
}

// The count is taken from the reply as it stands, not stepped by one: the first request carries 5,
// the reply says 9, and the second request carries 9.
TEST_F(RequestRoadTest, CallZorSendsTheStandardKeysAndKeepsTheCountTheReplyGives) {
    engine.OnOther([](const Request&) { return Reply::Rpc().Set(u"ZORC", u"9").Set(u"Answer", u"yes"); });
    CKXAxPropertySet request;
    request.SetProperty(u"ZORCmd", u"Ping");
    CKXAxPropertySet reply;

    ASSERT_TRUE(app->CallZOR(app.get(), request, reply));

    EXPECT_EQ(Prop(reply, u"Answer"), u"yes");
    EXPECT_EQ(Prop(request, u"ZORRPC"), u"<absent>");  // the caller's set is not changed
    Request sent = engine.LastRequest();
    EXPECT_EQ(sent.Form(u"ZORCmd"), u"Ping");
    EXPECT_EQ(sent.Form(u"ZORRPC"), u"1");
    EXPECT_EQ(sent.Form(u"ZORC"), u"5");
    EXPECT_EQ(sent.Form(u"KSID"), u"S1");
    EXPECT_EQ(sent.Form(u"KRN"), u"42");

    // The same request set can be sent again because the first call put none of the standard keys
    // into it.
    ASSERT_TRUE(app->CallZOR(app.get(), request, reply));
    EXPECT_EQ(engine.LastRequest().Form(u"ZORC"), u"9");
}

// A profile attribute is fetched through the general method call: the command is InvokeMethod, the
// method name has its own key, and the arguments travel as one encoded property set in ZORIPS. The
// `Result` key of the reply becomes the value.
TEST_F(RequestRoadTest, ServerMethodsTravelAsInvokeMethodWithTheInputEncoded) {
    engine.OnMethod(u"GetProfileAttr", [](const Request&) { return Reply::Rpc().Set(u"Result", u"Y"); });
    std::u16string value;

    ASSERT_TRUE(app->GetProfileAttr(u"Language", value));

    EXPECT_EQ(value, u"Y");
    const Request sent = engine.LastRequest();
    EXPECT_EQ(sent.Form(u"ZORCmd"), u"InvokeMethod");
    EXPECT_EQ(sent.Form(u"ZORMethod"), u"GetProfileAttr");
    EXPECT_EQ(sent.Form(u"ZORIPS").substr(0, 5), u"@0*0*");
    const CKXAxPropertySet input = Decoded(sent.Form(u"ZORIPS"));
    // The encoded set carries the method name as its type, besides the name in ZORMethod.
    EXPECT_EQ(input.GetType(), u"GetProfileAttr");
    EXPECT_EQ(Prop(input, u"attrName"), u"Language");
}

TEST_F(RequestRoadTest, AfterTheSessionEndedNothingIsSent) {
    engine.OnOther([](const Request&) { return Reply::Rpc().Set(u"ERR", u"1").Set(u"MSG", u"Bye"); });
    CKXAxPropertySet request;
    CKXAxPropertySet reply;
    // The reply that ends the session still counts as a successful call. Only the calls after it
    // are refused.
    ASSERT_TRUE(app->CallZOR(app.get(), request, reply));
    // Empties the record of requests, so that the check for no traffic below covers only the calls
    // made after the end.
    TakeRequests();

    EXPECT_FALSE(app->CallZOR(app.get(), request, reply));
    std::u16string result;
    EXPECT_FALSE(app->CallServerApp(u"Anything", CKXAxPropertySet(), result));

    EXPECT_TRUE(TakeRequests().empty());
    // The fake locale records the message keys it is asked for. The last one shows which error was
    // reported, whatever text the user then saw.
    EXPECT_EQ(locale->looked.back(), u"AppErrConnectionFailed");
    ASSERT_FALSE(alerts->alerts.empty());
    // The locale has no text for the error: the client's own says it.
    EXPECT_EQ(alerts->alerts.back(), u"The application cannot reach the server.\n");
}

TEST_F(RequestRoadTest, ASilentServerOrAnOversizedReplyEndsTheCallAndTheNextOneIsServed) {
    // Both limits are set after the application has started, so the test relies on their being
    // read later than that. The time-out is given in seconds and matches the 30,000 milliseconds
    // the clock is moved below. The size limit of 4000 is passed by the 5000 characters of the
    // `Huge` reply.
    asserts.environment().Set(u"KARVEL_HTTP_RECEIVE_TIMEOUT", u"30");
    asserts.environment().Set(u"KARVEL_HTTP_MAX_REPLY_SIZE", u"4000");
    // The held reply is kept back until ReleaseHeld, so the client is left waiting for an answer.
    engine.OnCommand(u"Silent", [](const Request&) { return Reply::Rpc().Hold(); });
    engine.OnCommand(u"Huge",
                     [](const Request&) { return Reply::Rpc().Set(u"Result", std::u16string(5000, u'x')); });
    engine.OnCommand(u"Quick", [](const Request&) { return Reply::Rpc().Set(u"Result", u"served"); });
    // Each call uses a fresh request and reply. A reply without `Result` leaves the text empty, so
    // a failed call is expected as the pair of false and an empty string.
    const auto call = [this](std::u16string_view command) {
        CKXAxPropertySet request;
        request.SetProperty(u"ZORCmd", command);
        CKXAxPropertySet reply;
        const bool ok = app->CallZOR(app.get(), request, reply);
        std::u16string result;
        reply.GetProperty(u"Result", result);
        return std::make_pair(ok, result);
    };

    // The silent server: once the receive time-out has passed the call fails with the connection message.
    std::thread clockHand([this] {
        if (engine.WaitForHeld(1)) clock.Advance(30'000);
    });
    const auto silent = call(u"Silent");
    // The held reply is released only after the call has failed and the thread is joined. Released
    // earlier, it could answer the call and no time-out would be seen.
    clockHand.join();
    engine.ReleaseHeld();
    EXPECT_EQ(silent, std::make_pair(false, std::u16string()));
    EXPECT_EQ(locale->looked.back(), u"AppErrConnectionFailed");
    // A time-out fails one call but does not end the session, unlike a reply with ERR: the next
    // request is sent and answered.
    EXPECT_EQ(call(u"Quick"), std::make_pair(true, std::u16string(u"served")));

    // The oversized reply fails the call with the connection message.
    EXPECT_EQ(call(u"Huge"), std::make_pair(false, std::u16string()));
    EXPECT_EQ(locale->looked.back(), u"AppErrConnectionFailed");
    EXPECT_EQ(call(u"Quick"), std::make_pair(true, std::u16string(u"served")));
}

// The call itself is handled on the client, with no request and no shadow event. Its effect is
// used up by `First`, which loses its pre-event but keeps its post-event, and `Second` has both
// again.
TEST_F(RequestRoadTest, SetNonKarvelUrlStateSkipsThePreEventOfTheNextMethodOnly) {
    app->SetShadow(MakeShadow(VARIANT(u"")).Get());
    CKXAxPropertySet input;

    EXPECT_TRUE(app->InvokeMethod(u"SetNonKarvelUrlState", input));
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_TRUE(app->InvokeMethod(u"First", input));
    EXPECT_TRUE(app->InvokeMethod(u"Second", input));

    EXPECT_EQ(shadowEvents, (std::vector<std::u16string>{u"post First", u"pre Second", u"post Second"}));
    EXPECT_EQ(TakeRequests().size(), 2u);
}

TEST_F(RequestRoadTest, TheShadowsPreEventDecidesWhetherTheMethodRuns) {
    struct Case {
        const char* name;
        // The type of the answer matters as well as its text: a string lets the method run unless
        // it is CancelOperation, while an empty variant or a number makes the call fail.
        VARIANT answer;
        // CancelOperation gives true with no request sent, so a true result does not prove that
        // the server ran the method.
        bool result;
        size_t requests;
        std::vector<std::u16string> events;
    };
    const Case cases[] = {
        {"any text lets it run", VARIANT(u"Go"), true, 1, {u"pre M", u"post M"}},
        {"CancelOperation handles it", VARIANT(u"CancelOperation"), true, 0, {u"pre M"}},
        {"no answer fails it", VARIANT(), false, 0, {u"pre M"}},
        {"a number fails it", VARIANT(int32_t{1}), false, 0, {u"pre M"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The events of the previous case would otherwise be compared with this one's. The new
        // shadow takes the place of the old one in the same way.
        shadowEvents.clear();
        app->SetShadow(MakeShadow(c.answer).Get());
        CKXAxPropertySet input;
        input.SetProperty(u"a", u"1");

        EXPECT_EQ(app->InvokeMethod(u"M", input), c.result);

        EXPECT_EQ(shadowEvents, c.events);
        // Taking the requests also empties the record, so each case counts only its own.
        const std::vector<Request> requests = TakeRequests();
        ASSERT_EQ(requests.size(), c.requests);
        // Only the case that lets the method run has a request to decode.
        if (!requests.empty()) {
            const CKXAxPropertySet sentInput = Decoded(requests.front().Form(u"ZORIPS"));
            EXPECT_EQ(Prop(sentInput, u"fromShadow"), u"<absent>");
        }
    }
}

TEST_F(RequestRoadTest, AMethodTheServerReportsFailedFailsWithItsErrorsShownAndNoPostEvent) {
    // The reply holds a `Result` next to the error status. The status decides, so the call fails
    // in spite of the value, and the alert shows the ErrMsg text followed by a line break.
    engine.OnMethod(u"M", [](const Request&) {
        return Reply::Rpc()
            .Status(u"Error")
            .Set(u"Result", u"partial")
            .Add(Node(u"Errors").Add(Node(u"Error").Set(u"ErrCode", u"E1").Set(u"ErrMsg", u"No such query")));
    });
    app->SetShadow(MakeShadow(VARIANT(u"Go")).Get());
    CKXAxPropertySet input;

    EXPECT_FALSE(app->InvokeMethod(u"M", input));

    EXPECT_EQ(shadowEvents, std::vector<std::u16string>{u"pre M"});
    EXPECT_EQ(TakeRequests().size(), 1u);
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"No such query\n"});
    // A value asked of the server comes back empty when the call failed.
    engine.OnMethod(u"GetProfileAttr",
                    [](const Request&) { return Reply::Rpc().Status(u"Error").Set(u"Result", u"Y"); });
    // The old text is there to show that the failed call clears the value rather than leaving it
    // untouched or taking the `Y` from the reply.
    std::u16string value = u"old";
    EXPECT_FALSE(app->GetProfileAttr(u"Language", value));
    EXPECT_EQ(value, u"");
}

// A reply that holds nothing (the encoded empty set) says nothing of the method: it did not run as far as
// anyone knows, so the call answers false, fires no post-event, and the user is told.
TEST_F(RequestRoadTest, AMethodAnsweredByTheEmptySetFailsAndTheUserIsTold) {
    engine.OnMethod(u"M", [](const Request&) { return Reply::Rpc(); });
    app->SetShadow(MakeShadow(VARIANT(u"Go")).Get());
    CKXAxPropertySet input;

    EXPECT_FALSE(app->InvokeMethod(u"M", input));

    EXPECT_EQ(shadowEvents, std::vector<std::u16string>{u"pre M"});
    EXPECT_EQ(TakeRequests().size(), 1u);
    // The user sees the same text as when the server cannot be reached, since the reply carries no
    // error text of its own.
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{u"The application cannot reach the server.\n"});
}

TEST_F(RequestRoadTest, GetJSAddBarDisableAnsweredTrueRefusesTheCall) {
    // The answer is compared by exact spelling: `TRUE` and `True` refuse the call, but `true` does
    // not.
    const std::pair<std::u16string, bool> cases[] = {
        {u"TRUE", false}, {u"True", false}, {u"true", true}, {u"N", true}};
    for (const auto& [result, expected] : cases) {
        SCOPED_TRACE(platform::ToUtf8(result));
        // The handler is replaced on each round and keeps its own copy of the answer, so it does
        // not depend on the loop variable.
        engine.OnMethod(u"GetProfileAttr",
                        [result](const Request&) { return Reply::Rpc().Set(u"Result", result); });
        CKXAxPropertySet input;
        input.SetProperty(u"attrName", u"GetJSAddBarDisable");
        EXPECT_EQ(app->InvokeMethod(u"GetProfileAttr", input), expected);
    }
}

TEST_F(RequestRoadTest, NamedQueriesCommitFirstAndAreMarkedCancelable) {
    CKXAxPropertySet info(u"api");
    info.SetProperty(u"cqt", u"0");
    app->ProcessObjectInfo(info);
    ShowMainView();
    // Drops whatever requests the preparation caused, so that the counts below belong to the query
    // alone.
    TakeRequests();
    CKXAxPropertySet input;
    input.SetProperty(u"ZORQueryName", u"My Accounts");

    // The active applet is asked to commit before anything is sent. When it answers false the
    // query fails on the client and the server hears nothing.
    ActiveApplet().answers[u"ImplicitCommit"] = false;
    EXPECT_FALSE(app->InvokeMethod(u"ExecuteNamedQuery", input));
    EXPECT_TRUE(TakeRequests().empty());

    ActiveApplet().answers[u"ImplicitCommit"] = true;
    EXPECT_TRUE(app->InvokeMethod(u"ExecuteNamedQuery", input));
    std::vector<Request> requests = TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The mark is added to the input by the client, as the test never sets crpc itself.
    EXPECT_EQ(Prop(Decoded(requests[0].Form(u"ZORIPS")), u"crpc"), u"1");

    // With this value on the view the query is still sent, but without the mark. A new input set
    // is used so that nothing from the earlier calls can be carried over.
    View().dpq = u"1";
    CKXAxPropertySet again;
    EXPECT_TRUE(app->InvokeMethod(u"ExecuteNamedQuery", again));
    requests = TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Prop(Decoded(requests[0].Form(u"ZORIPS")), u"crpc"), u"<absent>");
}

TEST_F(RequestRoadTest, SaveQueryPostsTheChangesOfAComponentInQueryState) {
    ShowMainView();
    FakeBusComp& busComp = factory.busObj->AddBusComp(u"Account");
    ActiveApplet().busComp = &busComp;
    CKXAxPropertySet input;

    // The component is not in query state yet, so the method goes straight to the server and the
    // applet is not called.
    EXPECT_TRUE(app->InvokeMethod(u"SaveQuery", input));
    EXPECT_TRUE(ActiveApplet().invoked.empty());

    busComp.inQueryState = true;
    EXPECT_TRUE(app->InvokeMethod(u"SaveQueryAs", input));
    EXPECT_EQ(ActiveApplet().invoked, std::vector<std::u16string>{u"PostChanges"});
    // Posting the changes comes on top of the server call and does not replace it: SaveQuery and
    // SaveQueryAs each send one request.
    EXPECT_EQ(TakeRequests().size(), 2u);
}

TEST_F(RequestRoadTest, AboutViewWithShiftStaysOnTheClient) {
    testsupport::UiDriver driver(clock);

    CKXAxPropertySet input;
    // The call without Shift comes first as the counterpart: it does reach the server. Taking its
    // request leaves the record empty for the check after the second call.
    EXPECT_TRUE(app->InvokeMethod(u"AboutView", input));
    EXPECT_EQ(TakeRequests().size(), 1u);

    driver.KeyDown(VK_SHIFT);
    // The key press is worked through before the method is called, so that the client finds Shift
    // held down. It is not released in between.
    driver.PumpUntilIdle();
    EXPECT_TRUE(app->InvokeMethod(u"AboutView", input));
    EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(RequestRoadTest, CallZorAsStringSendsQueryTextAndAnswersTheReplyText) {
    engine.OnOther([](const Request&) { return Reply::Rpc().Set(u"Status", u"Completed"); });
    std::u16string replyText;

    // The query text is split and decoded into properties, so `a%20b` reaches the server as `a b`,
    // and the standard keys are added as for any other call. The reply comes back as an encoded
    // property set, not as query text.
    ASSERT_TRUE(app->CallZORAsString(u"ZORCmd=Echo&Name=a%20b", true, replyText));

    const Request sent = engine.LastRequest();
    EXPECT_EQ(sent.Form(u"ZORCmd"), u"Echo");
    EXPECT_EQ(sent.Form(u"Name"), u"a b");
    EXPECT_EQ(sent.Form(u"KRN"), u"42");
    EXPECT_EQ(Prop(Decoded(replyText), u"Status"), u"Completed");
}

TEST_F(RequestRoadTest, AppletMethodsReachOnlyTheMainViewsApplets) {
    ShowMainView();
    CKXAxPropertySet input;

    EXPECT_FALSE(app->InvokeAppletMethod(u"Other View", u"Account List", u"NewRecord", input));
    // An empty view name stands for the main view, so this call fails over the applet and not over
    // the view. Applet names are matched without regard to case, which is why `account list` finds
    // `Account List`.
    EXPECT_FALSE(app->InvokeAppletMethod(u"", u"Contact List", u"NewRecord", input));
    EXPECT_TRUE(app->InvokeAppletMethod(u"", u"account list", u"NewRecord", input));

    // Exactly one entry shows that the two failed calls did not reach the active applet by
    // mistake.
    EXPECT_EQ(ActiveApplet().invoked, std::vector<std::u16string>{u"NewRecord"});
    EXPECT_TRUE(asserts.Saw("CKXAxApp::InvokeAppletMethod - cannot find View 'Other View'"));
    EXPECT_TRUE(asserts.Saw("CKXAxApp::InvokeAppletMethod - cannot find Applet 'Contact List' in View ''"));
}

}  // namespace
}  // namespace apptest
