// The faces as page script meets them: K_App made through the module's class object, the first reply, a
// GotoView whose layout loads, script walking from K_App to the applet's fields, a service and a control,
// the field control of the view committing a typed value, a value that may not be edited shown as text in
// its control's place, the faces script still holds after unload, and a list applet's method refuses a row
// the list does not show.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "client_fixture.h"
#include "fieldctrl/genctrl.h"
#include "foundation/typelib/classids.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/html_dom.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

namespace facestest {
namespace {

using webengine::Reply;
using webengine::Request;

constexpr std::u16string_view kLayout =
    uR"(<html><body>
<div id="k_v1_rc"></div>
<span id="k_v1_new"></span>
<object id="k_v1_name"></object>
<object id="k_at_m_v1Ax"></object>
</body></html>)";

// The methods of the requests that invoke one (not those that only ask whether one may run).
std::vector<std::u16string> Methods(const std::vector<Request>& requests) {
    std::vector<std::u16string> methods;
    for (const Request& request : requests) {
        if (request.Form(u"ZORCmd") == u"InvokeMethod") methods.push_back(request.Form(u"ZORMethod"));
    }
    return methods;
}

class EndToEndTest : public ClientTest {};

TEST_F(EndToEndTest, PageScriptWalksFromKAppToFieldsServicesAndControlsUntilTheViewGoes) {
    engine.OnMethod(u"Go", [](const Request&) { return Reply::Rpc().Status(u"Completed"); });
    engine.OnMethod(u"Echo", [](const Request& request) {
        CKXAxPropertySet input;
        input.DecodeFromString(request.Form(u"ZORIPS"));
        std::u16string probe;
        input.GetProperty(u"Probe", probe);
        return Reply::Rpc().Status(u"Completed").Set(u"Result", u"echo " + probe);
    });
    Start();
    ASSERT_NE(App().GetNavCtrlMgr(), nullptr);

    // The view's applet has a shadow: its layout is bound once the shadow's script has made it.
    platform::Window& frame =
        GotoView(std::u16string(kLayout), {{u"shd", Encoded({u"JKXAppletShadow", u"a.js"})}});
    (void)Host(frame, u"k_at_m_v1Ax", CLSID_CKXCoMenu);
    LayoutLoaded(u"View", u"Account View", frame);
    EXPECT_EQ(View().GetDocument(), nullptr);

    // The shadow's script: K_App.GetView("").GetApplet("Account Form").shadow = new JKXAppletShadow(...)
    const platform::ComPtr<IDispatch> view = CallForObject(kApp.Get(), u"GetView", {Text(u"")});
    const platform::ComPtr<IDispatch> applet =
        CallForObject(view.Get(), u"GetApplet", {Text(u"Account Form")});
    const auto shadow = ScriptShadow::Create();
    ASSERT_EQ(Put(applet.Get(), u"shadow", VARIANT(static_cast<IDispatch*>(shadow.Get()))), S_OK);
    EXPECT_EQ(View().GetDocument(), frame.GetDocument());
    EXPECT_TRUE(std::any_of(shadow->events.begin(), shadow->events.end(),
                            [](const ScriptShadow::Event& event) { return event.name == u"OnLoad"; }));
    // The applet bound its menu and registered it with its face for test tools.
    platform::ComPtr<IKXAutomation> appletAutomation;
    ASSERT_EQ(applet.As(&appletAutomation), S_OK);
    VARIANT menus;
    ASSERT_EQ(appletAutomation->GetChildNames(OBJTYPE_MENU, &menus), S_OK);
    ASSERT_NE(menus.parray(), nullptr);
    VARIANT menu;
    ASSERT_EQ(menus.parray()->GetElement({0}, &menu), S_OK);
    EXPECT_EQ(TextOf(menu), u"KarvMenu");

    // The applet's business component: a field set by script is the record's value.
    const platform::ComPtr<IDispatch> busComp = CallForObject(applet.Get(), u"GetBusComp");
    EXPECT_EQ(TextOf(Call(busComp.Get(), u"GetFieldValue", {Text(u"Name")})), u"Alpha");
    EXPECT_EQ(Call(busComp.Get(), u"SetFieldValue", {Text(u"Name"), Text(u"Delta")}).boolVal(), VARIANT_TRUE);
    EXPECT_EQ(TextOf(Call(busComp.Get(), u"GetFieldValue", {Text(u"Name")})), u"Delta");
    EXPECT_EQ(TextOf(Call(CallForObject(busComp.Get(), u"GetBusObj").Get(), u"GetName")), u"Account BO");

    // An applet method: the shadow's pre-event reads the input through script, then the request goes.
    const platform::ComPtr<IDispatch> input = CallForObject(kApp.Get(), u"NewPropertySet");
    (void)Call(input.Get(), u"SetProperty", {Text(u"Probe"), Text(u"42")});
    (void)TakeRequests();
    EXPECT_EQ(Call(applet.Get(), u"InvokeMethod", {Text(u"Go"), VARIANT(input.Get())}).boolVal(),
              VARIANT_TRUE);
    const auto preEvent =
        std::find_if(shadow->events.begin(), shadow->events.end(),
                     [](const ScriptShadow::Event& event) { return event.name == u"OnPreInvokeMethod"; });
    ASSERT_NE(preEvent, shadow->events.end());
    EXPECT_EQ(preEvent->texts, std::vector<std::u16string>{u"Go"});
    EXPECT_EQ(preEvent->probe, u"42");
    EXPECT_EQ(Methods(TakeRequests()), std::vector<std::u16string>{u"Go"});

    // A service: the output set comes back as a script property set.
    const platform::ComPtr<IDispatch> service =
        CallForObject(kApp.Get(), u"GetService", {Text(u"Echo Service")});
    const platform::ComPtr<IDispatch> output =
        CallForObject(service.Get(), u"InvokeMethod", {Text(u"Echo"), VARIANT(input.Get())});
    EXPECT_EQ(TextOf(Call(output.Get(), u"GetProperty", {Text(u"Result")})), u"echo 42");
    const std::vector<Request> serviceCalls = TakeRequests();
    ASSERT_EQ(serviceCalls.size(), 1u);
    EXPECT_EQ(serviceCalls[0].Form(u"ZORService"), u"Echo Service");

    // A control of the applet.
    const platform::ComPtr<IDispatch> control =
        CallForObject(applet.Get(), u"GetControl", {Text(u"NameCtl")});
    EXPECT_EQ(TextOf(Call(control.Get(), u"GetName")), u"NameCtl");
    EXPECT_EQ(TextOf(Call(applet.Get(), u"GetActiveMode")), u"Edit");

    // The page unloads: every face of the view that script still holds answers as out of scope.
    (void)Call(kApp.Get(), u"SetLayoutUnloaded", {Text(u"View"), Text(u"Account View")});
    (void)Call(kApp.Get(), u"OnUnload", {VARIANT(VARIANT_FALSE)});
    for (IDispatch* face : {view.Get(), applet.Get(), busComp.Get(), control.Get()})
        EXPECT_EQ(TryCall(face, u"GetName", {}), OLE_E_CANT_BINDTOSOURCE);
    EXPECT_EQ(TryCall(busComp.Get(), u"SetFieldValue", {Text(u"Name"), Text(u"Late")}),
              OLE_E_CANT_BINDTOSOURCE);
    kApp.Reset();
}

// Page script names the row of a list applet's method (ZORR) as it likes. On a list whose rows begin past
// the first record, a row the list does not show, however large, is refused before anything is sent, and
// the record stays the active one.
TEST_F(EndToEndTest, AListMethodsRowThatTheListDoesNotShowIsRefused) {
    Start();
    CKXAxPropertySet applet =
        Set(u"ai", {{u"n", u"Account List"}, {u"i", u"l1"}, {u"bci", u"1"}, {u"bnr", u"1"}, {u"rct", u"1"}},
            u"l1");
    platform::Window& frame = GotoViewWithInfo(u"<html><body><div id=\"k_l1_rc\"></div></body></html>",
                                               ViewOfApplet(u"nla", applet));
    LayoutLoaded(u"View", u"Account View", frame);
    CKXAxBusComp& account = *View().GetApplet(u"Account List")->GetBusComp();
    const std::u16string active = account.GetActiveRowId();

    const platform::ComPtr<IDispatch> list = CallForObject(
        CallForObject(kApp.Get(), u"GetView", {Text(u"")}).Get(), u"GetApplet", {Text(u"Account List")});
    (void)TakeRequests();
    for (const char16_t* method : {u"Drilldown", u"PositionOnRow"}) {
        for (const char16_t* row : {u"2147483647", u"2147483646", u"1", u"-1", u"-2147483648"}) {
            SCOPED_TRACE(platform::ToUtf8(std::u16string(method) + u" " + row));
            const platform::ComPtr<IDispatch> input = CallForObject(kApp.Get(), u"NewPropertySet");
            (void)Call(input.Get(), u"SetProperty", {Text(u"ZORReqRowId"), Text(u"1")});
            (void)Call(input.Get(), u"SetProperty", {Text(u"ZORR"), Text(row)});
            VARIANT done;
            EXPECT_EQ(TryCall(list.Get(), u"InvokeMethod", {Text(method), VARIANT(input.Get())}, &done),
                      S_OK);
            EXPECT_EQ(done.boolVal(), VARIANT_FALSE);
            EXPECT_TRUE(Methods(TakeRequests()).empty());
            EXPECT_EQ(account.GetActiveRowId(), active);
        }
    }
}

// Deleting every record of a list the page does not show whole asks the user first, with its question. A
// declined DeleteAllRecords did not run: it answers false, sends nothing, and the shadow hears of no method
// done. Accepted, it runs.
TEST_F(EndToEndTest, ADeclinedDeleteAllRecordsAnswersFalseAndFiresNothing) {
    engine.OnMethod(u"DeleteAllRecords", [](const Request&) { return Reply::Rpc().Status(u"Completed"); });
    Start();
    CKXAxPropertySet applet = Set(u"ai",
                                  {{u"n", u"Account List"},
                                   {u"i", u"l1"},
                                   {u"bci", u"1"},
                                   {u"bnr", u"1"},
                                   {u"rct", u"1"},
                                   {u"shd", Encoded({u"JKXAppletShadow", u"a.js"})}},
                                  u"l1");
    platform::Window& frame = GotoViewWithInfo(u"<html><body><div id=\"k_l1_rc\"></div></body></html>",
                                               ViewOfApplet(u"nla", applet));
    LayoutLoaded(u"View", u"Account View", frame);
    const platform::ComPtr<IDispatch> list = CallForObject(
        CallForObject(kApp.Get(), u"GetView", {Text(u"")}).Get(), u"GetApplet", {Text(u"Account List")});
    const auto shadow = ScriptShadow::Create();
    ASSERT_EQ(Put(list.Get(), u"shadow", VARIANT(static_cast<IDispatch*>(shadow.Get()))), S_OK);
    (void)TakeRequests();
    struct Case {
        int32_t answer;
        bool done;
        std::vector<std::u16string> events;
    };
    const Case cases[] = {{IDCANCEL, false, {u"OnPreInvokeMethod"}},
                          {IDOK, true, {u"OnPreInvokeMethod", u"OnInvokeMethod"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The browser runs its messages between two script calls, as after a refused one.
        driver.PumpUntilIdle();
        alerts->answer = c.answer;
        alerts->alerts.clear();
        shadow->events.clear();
        const platform::ComPtr<IDispatch> input = CallForObject(kApp.Get(), u"NewPropertySet");
        EXPECT_EQ(
            Call(list.Get(), u"InvokeMethod", {Text(u"DeleteAllRecords"), VARIANT(input.Get())}).boolVal(),
            c.done ? VARIANT_TRUE : VARIANT_FALSE);
        ASSERT_EQ(alerts->alerts.size(), 1u);
        EXPECT_FALSE(alerts->alerts[0].empty()) << "the question";
        EXPECT_EQ(Methods(TakeRequests()),
                  c.done ? std::vector<std::u16string>{u"DeleteAllRecords"} : std::vector<std::u16string>{});
        std::vector<std::u16string> events;
        for (const ScriptShadow::Event& event : shadow->events)
            events.push_back(event.name);
        EXPECT_EQ(events, c.events);
    }
}

TEST_F(EndToEndTest, AFieldControlOfTheViewCommitsATypedValueThroughItsControlFace) {
    engine.OnMethod(u"PostChanges", [](const Request&) {
        // The web engine writes the value as it keeps it and tells the client.
        CKXAxPropertySet change = Set(u"", {{u"bc", u"1"}, {u"OP", u"nrdw"}});
        change.AddChild(
            Set(u"FieldValues", {{u"FieldArray", Encoded({u"1"})}, {u"ValueArray", Encoded({u"Delta"})}}));
        CKXAxPropertySet notifications(u"Notifications");
        notifications.AddChild(change);
        notifications.AddChild(Set(u"", {{u"bc", u"1"}, {u"OP", u"nrd"}}));
        CKXAxPropertySet reply = Set(u"", {{u"Status", u"Completed"}});
        reply.AddChild(notifications);
        return RpcReply(reply);
    });
    Start();
    platform::Window& frame = GotoView(std::u16string(kLayout));

    // The browser hosts the field control in its OBJECT element and gives it its window in the page.
    const platform::ComPtr<IDispatch> hosted = Host(frame, u"k_v1_name", CLSID_KXJGenCtrl);
    platform::ComPtr<IKXJGenCtrl> native;
    ASSERT_EQ(hosted.As(&native), S_OK);
    auto& field = static_cast<CKXJGenCtrl&>(*native.Get());
    ASSERT_NE(field.GetControlWindow(), nullptr);
    EXPECT_EQ(platform::GetParent(field.GetControlWindow()), tabWindow);
    field.SetObjectRects(RECT{10, 10, 160, 34}, RECT{10, 10, 160, 34});
    LayoutLoaded(u"View", u"Account View", frame);
    driver.PumpUntilIdle();
    BSTR shown;
    ASSERT_EQ(native->get_value(&shown), S_OK);
    EXPECT_EQ(shown.Text(), u"Alpha");
    (void)TakeRequests();

    // The user types into the field and leaves it.
    HWND elsewhere =
        platform::CreateWindowEx(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 200, 10, 50, 20, tabWindow);
    platform::SetFocus(field.GetChildWindow());
    driver.PumpUntilIdle();
    EXPECT_EQ(Applet().GetActiveControl(), Applet().GetControl(u"NameCtl"));
    driver.Type(u"delta");
    driver.PumpUntilIdle();
    platform::SetFocus(elsewhere);
    driver.PumpUntilIdle();

    const std::vector<Request> requests = TakeRequests();
    ASSERT_EQ(Methods(requests), std::vector<std::u16string>{u"PostChanges"});
    EXPECT_EQ(requests[0].Form(u"ZORPOC"), u"Name");
    EXPECT_EQ(requests[0].Form(u"ZORApplet"), u"Account Form");
    EXPECT_EQ(requests[0].Form(u"k_v1_name"), u"deltaAlpha");
    EXPECT_EQ(Account().GetFieldValue(u"Name"), u"Delta");
    ASSERT_EQ(native->get_value(&shown), S_OK);
    EXPECT_EQ(shown.Text(), u"Delta");
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(EndToEndTest, AValueThatMayNotBeEditedShowsAsTextInPlaceOfItsControlUntilItMayBe) {
    // The name shows its value as formatted text where it may not be edited.
    CKXAxPropertySet view = ViewInfo({{u"cud", Encoded({Cached(u"NameCtl"), u"0"})}});
    CKXAxPropertySet& nameControl = *view.GetChild(0)->GetChild(0)->GetChild(0)->GetChild(0);
    ASSERT_EQ(nameControl.GetPropertyOrEmpty(u"sp"), u"k_v1_name");
    nameControl.SetProperty(u"dm", Cached(u"FormatData"));
    Start();
    platform::Window& frame = GotoViewWithInfo(std::u16string(kLayout), view);
    const platform::ComPtr<IDispatch> hosted = Host(frame, u"k_v1_name", CLSID_KXJGenCtrl);
    platform::ComPtr<IKXJGenCtrl> native;
    ASSERT_EQ(hosted.As(&native), S_OK);
    LayoutLoaded(u"View", u"Account View", frame);
    driver.PumpUntilIdle();

    platform::Document& document = *frame.GetDocument();
    const auto display = [&document](std::u16string_view id) -> std::u16string {
        platform::Element* element = document.GetElementById(id);
        platform::ComPtr<IHTMLStyle> style;
        BSTR value;
        if (!element || FAILED(element->get_style(style.Receive())) || !style ||
            FAILED(style->get_display(&value)))
            return u"<none>";
        return value.Text();
    };
    const auto text = [&document](std::u16string_view id) -> std::u16string {
        const platform::Element* element = document.GetElementById(id);
        return element ? element->InnerHtml() : u"<none>";
    };
    // The text goes into a span written after the control, which is hidden.
    EXPECT_EQ(text(u"k_v1_name_s"), u"Alpha");
    EXPECT_EQ(display(u"k_v1_name"), u"none");

    // A change of the value is written into that span, not into the control nor into another span.
    Applet().ShowControlValue(Applet().GetControl(u"NameCtl"), u"Beta");
    EXPECT_EQ(text(u"k_v1_name_s"), u"Beta");
    const std::vector<platform::Element*> elements = document.AllElements();
    EXPECT_EQ(std::count_if(elements.begin(), elements.end(),
                            [](const platform::Element* element) { return element->Id() == u"k_v1_name_s"; }),
              1);
    EXPECT_EQ(display(u"k_v1_name"), u"none");
    BSTR shown;
    ASSERT_EQ(native->get_value(&shown), S_OK);
    EXPECT_NE(shown.Text(), u"Beta");

    // Once the server lets it be edited, the control shows again with the value, the span emptied and hidden.
    CKXAtlStringArray canUpdate;
    for (const char16_t* arg : {u"Account Form", u"0", u"1"})
        canUpdate.Add(arg);
    Applet().NotifyGeneric(u"ZORICanUpdate", canUpdate);
    Applet().ShowControlValue(Applet().GetControl(u"NameCtl"), u"Gamma");
    EXPECT_EQ(display(u"k_v1_name"), u"block");
    EXPECT_EQ(display(u"k_v1_name_s"), u"none");
    EXPECT_EQ(text(u"k_v1_name_s"), u"&nbsp;");
    ASSERT_EQ(native->get_value(&shown), S_OK);
    EXPECT_EQ(shown.Text(), u"Gamma");
    EXPECT_TRUE(alerts->alerts.empty());
}

}  // namespace
}  // namespace facestest
