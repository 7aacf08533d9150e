// The playbar of a guided task as a user meets it: a form applet with a pending edit in its real field
// control and the task's playbar in one view; the form's edit waits when the user moves to the playbar and
// goes to the web engine just before the task method that needs it.
#include <string>
#include <vector>

#include "client_fixture.h"
#include "fieldctrl/genctrl.h"
#include "foundation/typelib/classids.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"
#include "views/axplaybarapplet.h"

namespace facestest {
namespace {

using webengine::Reply;
using webengine::Request;

constexpr std::u16string_view kPlaybarLayout =
    uR"(<html><body>
<object id="k_v1_name"></object>
</body></html>)";

class PlaybarTest : public ClientTest {
protected:
    // Goes to the view with the form applet "Account Form" and the playbar "Task Bar", whose "mpc" child
    // has `postFirst`, and hosts the form's field control.
    // With `barShadow`, the playbar has that script shadow.
    void ShowTask(Properties postFirst = {}, Properties confirmations = {}, IDispatch* barShadow = nullptr) {
        for (std::u16string_view method : {u"NavigateNext", u"CancelTask", u"Skip", u"Finish", u"Other"})
            engine.OnMethod(std::u16string(method),
                            [](const Request&) { return Reply::Rpc().Status(u"Completed"); });
        // The engine takes the edit and tells the client the record's new value.
        engine.OnMethod(u"PostChanges", [](const Request& request) {
            CKXAxPropertySet change = Set(u"", {{u"bc", u"1"}, {u"OP", u"nrdw"}});
            change.AddChild(Set(u"FieldValues", {{u"FieldArray", Encoded({u"1"})},
                                                 {u"ValueArray", Encoded({request.Form(u"k_v1_name")})}}));
            CKXAxPropertySet notifications(u"Notifications");
            notifications.AddChild(change);
            notifications.AddChild(Set(u"", {{u"bc", u"1"}, {u"OP", u"nrd"}}));
            CKXAxPropertySet reply = Set(u"", {{u"Status", u"Completed"}});
            reply.AddChild(notifications);
            return RpcReply(reply);
        });
        Start();
        CKXAxPropertySet view = ViewInfo();
        CKXAxPropertySet bar = Set(u"ai", {{u"n", u"Task Bar"}, {u"i", u"p1"}, {u"bci", u"1"}}, u"p1");
        if (barShadow) bar.SetProperty(u"shd", Encoded({u"JKXAppletShadow", u"bar.js"}));
        bar.AddChild(Set(u"mpc", postFirst));
        bar.AddChild(Set(u"cfm", confirmations));
        CKXAxPropertySet newBar(u"npa");
        newBar.AddChild(bar);
        view.AddChild(newBar);
        platform::Window& frame = GotoViewWithInfo(std::u16string(kPlaybarLayout), view);
        if (barShadow) Bar().SetShadow(barShadow);
        const platform::ComPtr<IDispatch> hosted = Host(frame, u"k_v1_name", CLSID_KXJGenCtrl);
        ASSERT_EQ(hosted.As(&native), S_OK);
        // Sited in the page, the field has its window in the tab; the layout places it.
        ASSERT_NE(Field().GetControlWindow(), nullptr);
        Field().SetObjectRects(RECT{10, 10, 160, 34}, RECT{10, 10, 160, 34});
        LayoutLoaded(u"View", u"Account View", frame);
        driver.PumpUntilIdle();
        ASSERT_TRUE(View().SetActiveApplet(&Applet(), false));
        (void)TakeRequests();
    }

    CKXJGenCtrl& Field() const { return static_cast<CKXJGenCtrl&>(*native.Get()); }
    CKXAxApplet& Bar() const { return *View().GetApplet(u"Task Bar"); }

    // The methods the engine was asked to run since the last call, in order.
    std::vector<std::u16string> Methods() {
        std::vector<std::u16string> methods;
        for (const Request& request : TakeInvocations())
            methods.push_back(request.Form(u"ZORMethod"));
        return methods;
    }

    platform::ComPtr<IKXJGenCtrl> native;
};

TEST_F(PlaybarTest, NavigateNextSendsTheFormsPendingEditThenTheMethod) {
    ShowTask();
    ASSERT_TRUE(Bar().IsPlaybarApplet());
    EXPECT_FALSE(asserts.Saw("Unknown propSet type in CKXAxApplet::DoProcessObjectChildPropSet()!"));
    // The user types into the form's field and moves to the playbar: nothing is sent yet.
    platform::SetFocus(Field().GetChildWindow());
    driver.PumpUntilIdle();
    driver.Type(u"delta");
    driver.PumpUntilIdle();
    ASSERT_TRUE(View().SetActiveApplet(&Bar(), false));
    EXPECT_TRUE(Methods().empty());
    EXPECT_EQ(CKXAxPlaybarApplet::GetAppletToDelayPost(), &Applet());

    // "Next": the edit goes first, then the task's method; the form is forgotten.
    CKXAxPropertySet input;
    ASSERT_TRUE(Bar().InvokeMethod(u"NavigateNext", input));
    // (The field posts its own change as it is left, as fields of this kind do; the form's record follows.)
    const std::vector<Request> requests = TakeRequests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.front().Form(u"ZORMethod"), u"PostChanges");
    EXPECT_EQ(requests.front().Form(u"k_v1_name"), u"deltaAlpha");
    EXPECT_EQ(requests.back().Form(u"ZORMethod"), u"NavigateNext");
    EXPECT_EQ(requests.back().Form(u"ZORApplet"), u"Task Bar");
    EXPECT_EQ(CKXAxPlaybarApplet::GetAppletToDelayPost(), nullptr);
}

TEST_F(PlaybarTest, EachMethodPostsAndForgetsTheRememberedFormAsItsKindSays) {
    ShowTask({{u"Skip", u"0"}, {u"Finish", u"1"}, {u"Odd", u"2"}});
    const struct {
        std::u16string_view method;
        bool remembered;  // a form waits for posting when the method runs
        bool stillRemembered;
    } cases[] = {
        {u"NavigateNext", false, false},  // nothing waits: the method runs directly
        {u"NavigateNext", true, false},   // the form has no changes: nothing posted, forgotten
        {u"CancelTask", true, false},     // never posts, forgets
        {u"Skip", true, false},           // "0": no posting, forgotten
        {u"Finish", true, false},         // "1": posted first like NavigateNext
        {u"Other", true, true},           // not in the map: kept
    };
    for (const auto& c : cases) {
        Bar().SetAppletToDelayPost(c.remembered ? &Applet() : nullptr);
        CKXAxPropertySet input;
        EXPECT_TRUE(Bar().InvokeMethod(c.method, input)) << platform::ToUtf8(c.method);
        EXPECT_EQ(Methods(), std::vector<std::u16string>{std::u16string(c.method)})
            << platform::ToUtf8(c.method);
        EXPECT_EQ(CKXAxPlaybarApplet::GetAppletToDelayPost(), c.stillRemembered ? &Applet() : nullptr)
            << platform::ToUtf8(c.method);
    }
}

// The user declines the task's method in its confirmation: the method did not run, so the playbar answers
// false and its shadow hears of no method done; the form stays remembered for the next method.
TEST_F(PlaybarTest, AFormStaysRememberedWhenTheUserDeclinesTheTaskMethod) {
    const auto shadow = ScriptShadow::Create();
    ShowTask({}, {{u"NavigateNext", u"Go on?"}}, shadow.Get());
    Bar().SetAppletToDelayPost(&Applet());
    alerts->answer = IDCANCEL;
    shadow->events.clear();
    CKXAxPropertySet input;
    EXPECT_FALSE(Bar().InvokeMethod(u"NavigateNext", input));
    EXPECT_EQ(alerts->alerts.size(), 1u);
    EXPECT_TRUE(Methods().empty());
    EXPECT_EQ(CKXAxPlaybarApplet::GetAppletToDelayPost(), &Applet());
    std::vector<std::u16string> events;
    for (const ScriptShadow::Event& event : shadow->events)
        events.push_back(event.name);
    EXPECT_EQ(events, std::vector<std::u16string>{u"OnPreInvokeMethod"});
}

TEST_F(PlaybarTest, LeavingThePlaybarPostsTheFormOnlyForAnAppletThatIsNoPlaybar) {
    ShowTask();
    ASSERT_TRUE(View().SetActiveApplet(&Bar(), false));
    // To another playbar: nothing is posted and the form stays remembered.
    CKXAxPlaybarApplet other(App());
    Bar().SetAppletToDelayPost(&Applet());
    EXPECT_TRUE(Bar().DoSetAppletActive(false, &other));
    EXPECT_EQ(CKXAxPlaybarApplet::GetAppletToDelayPost(), &Applet());
    // Back to the form itself: it is the applet the user returns to, so nothing is posted either.
    EXPECT_TRUE(Bar().DoSetAppletActive(false, &Applet()));
    EXPECT_EQ(CKXAxPlaybarApplet::GetAppletToDelayPost(), &Applet());
    EXPECT_TRUE(Methods().empty());
}

TEST_F(PlaybarTest, ARememberedAppletThatGoesIsForgotten) {
    ShowTask();
    {
        CKXAxApplet gone(App(), CKXAxApplet::kFormApplet);
        Bar().SetAppletToDelayPost(&gone);
    }
    EXPECT_EQ(CKXAxPlaybarApplet::GetAppletToDelayPost(), nullptr);
    CKXAxPropertySet input;
    EXPECT_TRUE(Bar().InvokeMethod(u"NavigateNext", input));
    EXPECT_EQ(Methods(), std::vector<std::u16string>{u"NavigateNext"});
}

}  // namespace
}  // namespace facestest
