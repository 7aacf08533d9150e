// Replies within replies, with the real applet, business component and application: what a reply asks of
// the client runs after the reply is applied, and what a reply sets off while it is applied (a handler it
// fires invokes a method, or page script hands the application a reply) nests only to the application's
// bound, where it fails and the user is told once.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "busdata/axbuscomp.h"
#include "busdata/axlocale.h"
#include "platform/com/script_object.h"
#include "platform/ui/message_loop.h"
#include "view_fixture.h"

namespace views_test {
namespace {

using webengine::Reply;

// A server that asks for more in every reply gives up after this many: without a bound on the client its
// requests would nest until the stack overflows.
constexpr int kServerPatience = 40;

constexpr std::u16string_view kChainMessage =
    u"The server's replies kept asking for more requests: the application stopped there.\n";

constexpr std::u16string_view kNestingMessage =
    u"The server's replies kept asking for more while they were being applied: the application stopped "
    u"there.\n";

std::u16string EncodedArgs(std::initializer_list<std::u16string_view> items) {
    CKXAtlStringArray array;
    for (const std::u16string_view item : items)
        array.Add(std::u16string(item));
    return Encoded(array);
}

// A reply carrying `notification` for the component "1".
CKXAxPropertySet ReplyWith(CKXAxPropertySet notification) {
    notification.SetProperty(u"bc", u"1");
    CKXAxPropertySet notifications(u"Notifications");
    notifications.AddChild(notification);
    CKXAxPropertySet reply = Set(u"", {{u"Status", u"Completed"}});
    reply.AddChild(notifications);
    return reply;
}

class ReplyNestingTest : public ViewTest {
protected:
    // The applet "A1" of a started view, in an application with a locale, bound to its layout; its shadow's
    // "OnChangeRecord" runs `onChangeRecord`, kServerPatience times at most.
    CKXAxApplet& StartApplet() {
        CKXAxPropertySet view = ViewInfo();
        view.AddChild(NewApplet(u"A1", u"v1", {{u"shd", EncodedArgs({u"AppletShadow", u"applet.js"})}}));
        Start(&view);
        GiveLocale();
        CKXAxApplet& applet = Applet(u"A1");
        shadow = platform::ScriptObject::Create();
        shadow->SetFunction(u"OnChangeRecord", [this](std::span<VARIANT>, VARIANT*) {
            if (onChangeRecord && ++handled <= kServerPatience) onChangeRecord();
            return S_OK;
        });
        applet.SetShadow(shadow.Get());
        LoadLayout(u"<html><body></body></html>");
        (void)TakeRequests();
        return applet;
    }

    // The engine answers `method` with `reply` kServerPatience times, then with a plain reply.
    void Answer(std::u16string method, const CKXAxPropertySet& reply) {
        engine.OnMethod(std::move(method), [this, reply](const webengine::Request&) {
            if (++answered > kServerPatience) return Reply::Rpc().Status(u"Completed");
            return Reply::Rpc(webengine::Node(reply));
        });
    }

    std::atomic<int> answered{0};
    std::function<void()> onChangeRecord;
    int handled = 0;
    platform::ComPtr<platform::ScriptObject> shadow;
};

// A reply that names the applet's own method runs it again once the reply is applied, not inside it: a
// server that names it in every reply is asked again once a turn of the message loop, and its replies
// never nest.
TEST_F(ReplyNestingTest, AMethodAReplyNamesRunsAfterTheReply) {
    CKXAxApplet& applet = StartApplet();
    CKXAxPropertySet again = Set(u"", {{u"OP", u"g"}, {u"type", u"ZORAInvokeMethod"}});
    again.SetProperty(u"ArgsArray", EncodedArgs({u"A1", u"Refresh"}));
    Answer(u"Refresh", ReplyWith(again));

    CKXAxPropertySet input;
    EXPECT_TRUE(applet.InvokeMethod(u"Refresh", input));
    EXPECT_EQ(TakeRequests().size(), 1u);

    MSG message;
    for (int turn = 0;
         turn < 10 * kServerPatience && platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE); ++turn) {
        platform::DispatchMessage(&message);
        EXPECT_LE(TakeRequests().size(), 1u) << "in one turn";
    }
    EXPECT_EQ(answered, kServerPatience + 1);
    EXPECT_EQ(app->GetReplyNestingPeak(), 1);
    EXPECT_TRUE(alerts->alerts.empty());
}

// What one reply asks of the client is bounded in a turn and in a chain. A reply that names the applet's
// method a thousand times runs it once; the replies of two methods that each name both again (their
// requests doubling each turn) start no more requests than the chain's budget, the one past it is refused
// and the user told once, and what the chain still asked for goes. The applet works on afterwards.
TEST_F(ReplyNestingTest, WhatRepliesAskIsBoundedInATurnAndInAChain) {
    CKXAxApplet& applet = StartApplet();
    const struct {
        const char* shape;
        std::vector<std::u16string> methods;  // each reply names each of them
        int copies;                           // so many times
        int patience;                         // the replies that name them, before plain ones
        size_t requests;                      // in all, the user's own first
        size_t perTurn;
        bool told;
    } cases[] = {
        {"a method named a thousand times",
         {u"Refresh"},
         1000,
         kServerPatience,
         kServerPatience + 1,
         1,
         false},
        {"two methods that double each turn",
         {u"Refresh", u"Next"},
         1,
         1000,
         1 + CKXAxReplyChain::kMaxRequests,
         CKXAxReplyChain::kMaxRequests,
         true},
    };
    // The replies still to name the methods, before plain ones.
    std::atomic<int> naming{0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        CKXAxPropertySet reply = Set(u"", {{u"Status", u"Completed"}});
        CKXAxPropertySet notifications(u"Notifications");
        for (int copy = 0; copy < c.copies; ++copy) {
            for (const std::u16string& method : c.methods) {
                CKXAxPropertySet again =
                    Set(u"", {{u"bc", u"1"}, {u"OP", u"g"}, {u"type", u"ZORAInvokeMethod"}});
                again.SetProperty(u"ArgsArray", EncodedArgs({u"A1", method}));
                notifications.AddChild(again);
            }
        }
        reply.AddChild(notifications);
        naming = c.patience;
        for (const std::u16string& method : c.methods) {
            engine.OnMethod(method, [&naming, reply](const webengine::Request&) {
                if (naming-- <= 0) return Reply::Rpc().Status(u"Completed");
                return Reply::Rpc(webengine::Node(reply));
            });
        }
        alerts->alerts.clear();

        CKXAxPropertySet input;
        EXPECT_TRUE(applet.InvokeMethod(c.methods.front(), input));
        size_t requests = TakeRequests().size();
        MSG message;
        while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            platform::DispatchMessage(&message);
            const size_t turn = TakeRequests().size();
            EXPECT_LE(turn, c.perTurn) << "in one turn";
            requests += turn;
        }
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(alerts->alerts, c.told ? std::vector<std::u16string>{std::u16string(kChainMessage)}
                                         : std::vector<std::u16string>{});
        naming = 0;
        EXPECT_TRUE(applet.InvokeMethod(c.methods.front(), input));
        EXPECT_EQ(TakeRequests().size(), 1u);
    }
    EXPECT_EQ(app->GetReplyNestingPeak(), 1);
}

// One reply changes the record two hundred times, and the applet's "OnChangeRecord" handler invokes a
// method each time, inside the reply, on each road a handler has: the reply starts no more requests than
// the chain's budget, the user is told once, and the applet works on afterwards.
TEST_F(ReplyNestingTest, AReplyWhoseHandlersEachInvokeAMethodStopsAtTheChainsBudget) {
    CKXAxApplet& applet = StartApplet();
    engine.OnMethod(u"Next", [](const webengine::Request&) { return Reply::Rpc().Status(u"Completed"); });
    CKXAxPropertySet reply = ReplyWith(Set(u"", {{u"OP", u"nd"}}));
    CKXAxPropertySet& notifications = *reply.GetChild(0);
    for (int copy = 1; copy < 200; ++copy)
        notifications.AddChild(*notifications.GetConstChild(0));
    engine.OnMethod(u"Refresh",
                    [reply](const webengine::Request&) { return Reply::Rpc(webengine::Node(reply)); });
    const struct {
        const char* road;
        std::function<bool(CKXAxPropertySet&)> invoke;
    } roads[] = {
        {"the applet's method", [&](CKXAxPropertySet& input) { return applet.InvokeMethod(u"Next", input); }},
        {"the application's method",
         [&](CKXAxPropertySet& input) { return app->InvokeMethod(u"Next", input); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        onChangeRecord = [&] {
            CKXAxPropertySet input;
            (void)road.invoke(input);
        };
        handled = -1000;
        alerts->alerts.clear();

        CKXAxPropertySet input;
        (void)applet.InvokeMethod(u"Refresh", input);
        MSG message;
        while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            platform::DispatchMessage(&message);

        EXPECT_EQ(TakeRequests().size(), static_cast<size_t>(1 + CKXAxReplyChain::kMaxRequests));
        EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{std::u16string(kChainMessage)});
        onChangeRecord = nullptr;
        EXPECT_TRUE(road.invoke(input));
        EXPECT_EQ(TakeRequests().size(), 1u);
    }
}

// During a client object's call page script hands the application two hundred replies, each of its own
// chain and each naming another method of the applet: every method runs once the call is over, and a turn
// of the message loop starts no more requests than a chain may, the rest waiting for the next turn.
TEST_F(ReplyNestingTest, TheMethodsOfManyRepliesRunOverTurnsWithinATurnsBudget) {
    StartApplet();
    constexpr int kReplies = 200;
    {
        const CKXAxApp::ObjectCall call(*app);
        for (int i = 0; i < kReplies; ++i) {
            CKXAxPropertySet again = Set(u"", {{u"OP", u"g"}, {u"type", u"ZORAInvokeMethod"}});
            again.SetProperty(u"ArgsArray", EncodedArgs({u"A1", u"Method" + platform::ToU16(i)}));
            std::u16string text;
            (void)ReplyWith(again).EncodeAsString(text, false);
            ASSERT_TRUE(app->ProcessRPCInfo(text));
        }
        EXPECT_TRUE(TakeRequests().empty());
    }
    std::set<std::u16string> methods;
    MSG message;
    while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        platform::DispatchMessage(&message);
        const std::vector<webengine::Request> turn = TakeRequests();
        EXPECT_LE(turn.size(), static_cast<size_t>(CKXAxReplyChain::kMaxRequests)) << "in one turn";
        for (const webengine::Request& request : turn) {
            if (request.Form(u"ZORCmd") != u"InvokeMethod") continue;
            EXPECT_TRUE(methods.insert(request.Form(u"ZORMethod")).second) << "each once";
        }
    }
    EXPECT_EQ(methods.size(), static_cast<size_t>(kReplies));
    EXPECT_TRUE(alerts->alerts.empty());
}

// The applet's "OnChangeRecord" handler invokes a method whose reply changes the record again: the
// requests nest as deep as the bound and no deeper, the one past it is not sent, and the user is told
// once. The applet works on afterwards.
TEST_F(ReplyNestingTest, AHandlerThatInvokesAMethodInEveryReplyEndsAtTheBound) {
    CKXAxApplet& applet = StartApplet();
    Answer(u"Next", ReplyWith(Set(u"", {{u"OP", u"nd"}})));
    onChangeRecord = [&] {
        CKXAxPropertySet input;
        (void)applet.InvokeMethod(u"Next", input);
    };

    CKXAxPropertySet input;
    (void)applet.InvokeMethod(u"Next", input);

    EXPECT_EQ(TakeRequests().size(), static_cast<size_t>(CKXAxApp::kMaxNestedReplies));
    EXPECT_EQ(app->GetReplyNestingPeak(), CKXAxApp::kMaxNestedReplies);
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{std::u16string(kNestingMessage)});
    handled = kServerPatience;
    EXPECT_TRUE(applet.InvokeMethod(u"Next", input));
    EXPECT_EQ(TakeRequests().size(), 1u);
}

// The handler hands the application a reply (as page script may) that changes the record again: no request
// goes out, and the replies still nest no deeper than the bound.
TEST_F(ReplyNestingTest, AHandlerThatHandsOverAReplyInEveryReplyEndsAtTheBound) {
    StartApplet();
    std::u16string text;
    (void)ReplyWith(Set(u"", {{u"OP", u"nd"}})).EncodeAsString(text, false);
    onChangeRecord = [&] { (void)app->ProcessRPCInfo(text); };

    EXPECT_TRUE(app->ProcessRPCInfo(text));

    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(app->GetReplyNestingPeak(), CKXAxApp::kMaxNestedReplies);
    EXPECT_EQ(alerts->alerts, std::vector<std::u16string>{std::u16string(kNestingMessage)});
}

// The redraw of a currency field of the component, as its typed value makes it: it asks the locale for the
// field's currency, and the locale asks the web engine for the list while it has none.
class CurrencyFieldRedraw final : public CKXAxBusCompNotify {
public:
    void NotifyNewFieldData(const std::u16string&) override {
        if (CKXAxLocale* locale = CKXAxLocale::GetCurrent()) (void)locale->GetCurrencyData(u"USD");
    }
};

// The reply of the currency list carries new data for the field whose redraw asked for it: the redraw asks
// again while the reply is applied. Whatever the locale remembers of the list it has not got yet, the
// requests nest no deeper than the bound, and the list is there afterwards.
TEST_F(ReplyNestingTest, ACurrencyListWhoseReplyRedrawsItsFieldEndsAtTheBound) {
    StartApplet();
    CurrencyFieldRedraw redraw;
    (void)Account().RegisterNotify(&redraw, 0);
    CKXAxPropertySet reply = ReplyWith(Set(u"", {{u"OP", u"nfd"}, {u"f", u"Name"}}));
    CKXAxPropertySet currencies = Set(u"ResultSet", {{u"currency", u"USD"}, {u"currencyCode", u"USD"}});
    currencies.AddChild(Set(u"Currency", {{u"code", u"USD"},
                                          {u"symbol", u"$"},
                                          {u"stdScale", u"2"},
                                          {u"extScale", u"4"},
                                          {u"minAcctUnit", u"0.01"},
                                          {u"bEuro", u"0"}}));
    reply.AddChild(currencies);
    Answer(u"GetCurrencyData", reply);
    // Another reply of the web engine: a list it did not give before is asked for again.
    std::u16string counter;
    (void)Set(u"", {{u"ZORC", u"77"}}).EncodeAsString(counter, false);
    ASSERT_TRUE(app->ProcessRPCInfo(counter));

    CKXAxLocale* locale = CKXAxLocale::GetCurrent();
    ASSERT_NE(locale, nullptr);
    EXPECT_NE(locale->GetCurrencyData(u"USD"), nullptr);
    // The locale asks once: the redraws inside its reply read the list it is waiting for as missing.
    EXPECT_EQ(answered, 1);
    EXPECT_LE(app->GetReplyNestingPeak(), CKXAxApp::kMaxNestedReplies);
}

}  // namespace
}  // namespace views_test
