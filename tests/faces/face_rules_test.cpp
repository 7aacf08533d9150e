// The rules every face follows, across all faces of a running client: detachment, the order of the
// out-pointer guard, the event gate, property sets and shadows from script, unknown properties and child
// types; then the faces' own cases that catch real faults: the busy bracket, "UpdatePrefMsg" while busy,
// the end of the business-component enumeration, the timer notifications around a test tool's request,
// control events of owners that do not exist yet, and IObjectSafety.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/iaxcontrolowner.h"
#include "client_fixture.h"
#include "commands/axnavctrlmgr.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/faces.h"
#include "foundation/typelib/ikxcommandmanager.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "module/kxmodule.h"
#include "platform/com/class_factory.h"
#include "platform/com/object_safety.h"
#include "platform/com/safearray.h"

namespace facestest {
namespace {

using webengine::Reply;
using webengine::Request;

// The page every test starts from holds a single object element and nothing else. Later checks
// lean on that: the applet's button lists are empty, and asking for its chart names leaves the
// output untouched.
constexpr std::u16string_view kNameLayout = uR"(<html><body><object id="k_v1_name"></object></body></html>)";

// Asks an object for another of its interfaces. A refusal is recorded as a test failure but does
// not stop the test, since ASSERT_EQ cannot be used in a function that returns a value; the
// pointer returned then holds nothing, and the call made through it is not guarded.
template <typename I>
platform::ComPtr<I> As(IUnknown* object) {
    platform::ComPtr<I> typed;
    EXPECT_EQ(platform::QueryInterfaceTo(object, &typed), S_OK);
    return typed;
}

// A face as the page makes it through its class object: bound to nothing.
platform::ComPtr<IUnknown> MadeByThePage(const CLSID& clsid) {
    // The two steps a browser takes for an object element: fetch the class object for the CLSID,
    // then let it create an instance. No application, view or applet is passed in either step,
    // which is what leaves the face without an owner.
    platform::ComPtr<IClassFactory> factory;
    platform::ComPtr<IUnknown> face;
    EXPECT_EQ(DllGetClassObject(clsid, IClassFactory::kIid, reinterpret_cast<void**>(factory.Receive())),
              S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IUnknown::kIid, reinterpret_cast<void**>(face.Receive())),
              S_OK);
    return face;
}

// Brings a client to one loaded view and collects a bound face of each kind from it. The tests
// compare these with detached faces of the same classes, or use them to reach the objects behind
// them.
class FaceRulesTest : public ClientTest {
protected:
    // The order matters: the engine must know its reply to "Go" before a test invokes it, and the
    // client must be started and the layout loaded before the faces can be fetched. Each face
    // comes from the one before it, as a script would walk: application, view, applet, then the
    // component and its business object.
    FaceRulesTest() {
        engine.OnMethod(u"Go", [](const Request&) { return Reply::Rpc().Status(u"Completed"); });
        Start();
        platform::Window& frame = GotoView(std::u16string(kNameLayout));
        LayoutLoaded(u"View", u"Account View", frame);
        view = CallForObject(kApp.Get(), u"GetView", {Text(u"")});
        applet = CallForObject(view.Get(), u"GetApplet", {Text(u"Account Form")});
        busComp = CallForObject(applet.Get(), u"GetBusComp");
        busObj = CallForObject(busComp.Get(), u"GetBusObj");
        service = CallForObject(kApp.Get(), u"GetService", {Text(u"Account Service")});
        control = CallForObject(applet.Get(), u"GetControl", {Text(u"NameCtl")});
        platform::ComPtr<IKXCoObjectInternal> navFace;
        // The navigation control is not reached through the script calls above. Its face comes
        // from the C++ object, and GetNavCtrl is called on the concrete manager class, hence the
        // cast from what the application returns.
        auto* manager = dynamic_cast<CKXAxNavCtrlMgr*>(App().GetNavCtrlMgr());
        EXPECT_EQ(manager->GetNavCtrl(NavCtrlScreen)->GetCOMObject(navFace.Receive()), S_OK);
        navCtrl = As<IKXControlUI>(navFace.Get());
        (void)TakeRequests();
        // Setup produces requests of its own. They are taken just above, and recorded asserts are
        // dropped here, so the tests can compare the whole list of requests their own calls cause.
        asserts.Clear();
    }

    // Bound faces, filled by the constructor and held for the whole test. They are kept as
    // IDispatch, as a script gets them; a test asks for the typed interface it needs through As.
    platform::ComPtr<IDispatch> view, applet, busComp, busObj, service, control;
    // Kept as the control callback interface, because the tests call its OnControlEvent directly.
    platform::ComPtr<IKXControlUI> navCtrl;
};

// Runs one table of calls against a single client. A case names the rule, the expected HRESULT,
// the call and, where needed, a preparation step and the expected BOOL. The cases share output
// variables and the application's event state, so the loop at the end resets both between them.
TEST_F(FaceRulesTest, EveryFaceFollowsTheRules) {
    // Faces the page made through their class objects: detached from the start.
    const auto detachedView = MadeByThePage(CLSID_CKXCoView);
    const auto detachedApplet = MadeByThePage(CLSID_CKXCoApplet);
    const auto detachedBusObj = MadeByThePage(CLSID_CKXCoBusObj);
    const auto detachedBusComp = MadeByThePage(CLSID_CKXCoBusComp);
    const auto detachedService = MadeByThePage(CLSID_CKXCoService);
    const auto detachedControl = MadeByThePage(CLSID_CKXCoControl);
    const auto detachedNavCtrl = MadeByThePage(CLSID_CKXCoNavCtrl);
    const auto detachedPDQ = MadeByThePage(CLSID_CKXCoPDQ);
    const auto detachedToggle = MadeByThePage(CLSID_CKXCoToggle);

    // The lambdas in the table capture these by reference, so they must be declared before the
    // table and stay alive until the loop has run. The loop sets answer again before each call;
    // the other outputs are only somewhere to write to.
    VARIANT_BOOL answer = VARIANT_TRUE;
    BSTR text;
    VARIANT value;
    platform::ComPtr<IDispatch> object;
    platform::ComPtr<IKXControl> typedControl;
    platform::ComPtr<IKXAutomation> automation;
    platform::ComPtr<IKXPropertySet> output;
    // Null and empty are different variants here: VARIANT::Null() is accepted as "no object", both
    // as method input and as shadow, while an empty VARIANT() is refused as a shadow with
    // DISP_E_TYPEMISMATCH.
    const VARIANT none = VARIANT::Null();
    // Closes the event gate by marking the current event as cancelled. It runs as a case's
    // preparation step, and the loop opens the gate again afterwards.
    const auto refused = [&] { App().SetEventCancellation(); };

    struct Case {
        const char* rule;
        HRESULT expected;
        // Runs only in the loop, not while the table is built, so even the interface query inside
        // it happens under that case's trace and after its preparation step.
        std::function<HRESULT()> call;
        // Does nothing by default. The table fills the members by position, so a case that expects
        // an answer but needs no preparation must still write an empty lambda here.
        std::function<void()> before = [] {};
        // The BOOL result the call leaves; "-" when it has none.
        const char* answer = "-";
    };
    const Case cases[] = {
        // Detached faces refuse, whatever the face.
        {"detached view", OLE_E_CANT_BINDTOSOURCE,
         [&] { return As<IKXViewScript>(detachedView.Get())->GetName(&text); }},
        {"detached applet", OLE_E_CANT_BINDTOSOURCE,
         [&] { return As<IKXApplet>(detachedApplet.Get())->InvokeMethod(BSTR(u"Go"), nullptr, &answer); }},
        {"detached business object", OLE_E_CANT_BINDTOSOURCE,
         [&] {
             return As<IKXBusObjScript>(detachedBusObj.Get())->EnumBusComps(VARIANT_TRUE, object.Receive());
         }},
        {"detached business component", OLE_E_CANT_BINDTOSOURCE,
         [&] { return As<IKXBusCompScript>(detachedBusComp.Get())->GetFieldValue(BSTR(u"Name"), &text); }},
        {"detached service", OLE_E_CANT_BINDTOSOURCE,
         [&] { return As<IKXServiceScript>(detachedService.Get())->GetProperty(BSTR(u"x"), &text); }},
        {"detached control", OLE_E_CANT_BINDTOSOURCE,
         [&] { return As<IKXControlScript>(detachedControl.Get())->GetProperty(BSTR(u"x"), &text); }},
        {"detached navigation control", OLE_E_CANT_BINDTOSOURCE,
         [&] {
             // This face must write the answer even though it fails: answer is TRUE before the
             // call and must be FALSE after it. The toggle case below leaves its answer unchecked.
             return As<IKXControlUI>(detachedNavCtrl.Get())
                 ->OnControlEvent(EVENT_ONFOCUS, VARIANT(), 0, &answer);
         },
         [] {}, "FALSE"},
        {"detached toggle", OLE_E_CANT_BINDTOSOURCE,
         [&] {
             return As<IKXControlUI>(detachedToggle.Get())
                 ->OnControlEvent(EVENT_ONFOCUS, VARIANT(), 0, &answer);
         }},
        {"detached applet: a test tool's request", OLE_E_CANT_BINDTOSOURCE,
         [&] {
             return As<IKXAutomation>(detachedApplet.Get())
                 ->HandleAutoRequest(REQID_SETFOCUS, VARIANT(), &value);
         }},
        {"detached view: no request is a view's", OLE_E_STATIC,
         [&] {
             // A view answers this request with OLE_E_STATIC even when detached, where the applet
             // above reports the missing binding. The refusal of the request therefore takes
             // precedence over the detachment guard.
             return As<IKXAutomation>(detachedView.Get())
                 ->HandleAutoRequest(REQID_SETFOCUS, VARIANT(), &value);
         }},
        {"detached applet: UI properties fail at once", E_FAIL,
         [&] { return As<IKXAppletCC>(detachedApplet.Get())->GetUIProperty(AppletPropNullE, &value); }},

        // A null out-pointer: the detachment guard first, unless the method takes its out-pointer first.
        {"detached, null out: scope first", OLE_E_CANT_BINDTOSOURCE,
         [&] { return As<IKXApplet>(detachedApplet.Get())->CanInvokeMethod(BSTR(u"Go"), nullptr); }},
        {"detached service, null out: scope first", OLE_E_CANT_BINDTOSOURCE,
         [&] { return As<IKXService>(detachedService.Get())->InvokeMethod(BSTR(u"Go"), nullptr, nullptr); }},
        {"detached, null out: out first", E_POINTER,
         [&] { return As<IKXApplet>(detachedApplet.Get())->GetActiveControl(nullptr); }},
        {"detached, null out: applet property out first", E_POINTER,
         [&] {
             // Together with the cases above this pins the order of the two guards per method.
             // Both conditions fail at once, so the returned code tells which guard ran first;
             // changing that order in a face changes the code a caller sees.
             return As<IKXAutomation>(detachedApplet.Get())
                 ->GetProperty(BSTR(u"Name"), VARIANT(), 0, nullptr);
         }},
        {"detached, null out: view lookup out first", E_POINTER,
         [&] { return As<IKXView>(detachedView.Get())->GetApplet(BSTR(u"Account Form"), nullptr); }},
        {"detached, null out: control event out first", E_POINTER,
         [&] {
             return As<IKXControlUI>(detachedControl.Get())
                 ->OnControlEvent(EVENT_ONFOCUS, VARIANT(), 0, nullptr);
         }},
        {"detached, null out: navigation control event out first", E_POINTER,
         [&] {
             return As<IKXControlUI>(detachedNavCtrl.Get())
                 ->OnControlEvent(EVENT_ONFOCUS, VARIANT(), 0, nullptr);
         }},
        {"detached, null out: the predefined query's event is E_INVALIDARG", E_INVALIDARG,
         [&] {
             return As<IKXControlUI>(detachedPDQ.Get())
                 ->OnControlEvent(EVENT_ONLBSELECT, VARIANT(), 0, nullptr);
         }},
        {"bound, null out", E_POINTER,
         [&] { return As<IKXApplet>(applet.Get())->CanInvokeMethod(BSTR(u"Go"), nullptr); }},
        {"bound view, null out: the value is stored last", E_POINTER,
         [&] { return As<IKXAutomation>(view.Get())->GetProperty(BSTR(u"Name"), VARIANT(), 0, nullptr); }},
        {"bound component, null out", E_POINTER,
         [&] { return As<IKXBusCompCC>(busComp.Get())->GetFieldValue(BSTR(u"Name"), nullptr); }},

        // The event gate refused: nothing happens and the answer is no.
        {"gate refused: applet method", S_OK,
         [&] { return As<IKXApplet>(applet.Get())->InvokeMethod(BSTR(u"Go"), nullptr, &answer); }, refused,
         "FALSE"},
        {"gate refused: control event", S_OK,
         [&] {
             // A refused event is not an error: the HRESULT is S_OK and only the answer says no. A
             // caller that looks at the HRESULT alone takes the event as handled.
             return As<IKXControlUI>(control.Get())->OnControlEvent(EVENT_ONFOCUS, VARIANT(), 0, &answer);
         },
         refused, "FALSE"},
        {"gate refused: navigation control event", S_OK,
         [&] { return navCtrl->OnControlEvent(EVENT_ONFOCUS, VARIANT(), 0, &answer); }, refused, "FALSE"},
        {"gate refused: a test tool's focus", OLE_E_INVALIDHWND,
         [&] {
             // HandleAutoRequest has no VARIANT_BOOL to say no with, so here the same refusal
             // shows in the HRESULT, unlike the S_OK with FALSE of the cases above.
             return As<IKXAutomation>(applet.Get())->HandleAutoRequest(REQID_SETFOCUS, VARIANT(), &value);
         },
         refused},

        // A script's property set must be one.
        {"applet input as text", DISP_E_TYPEMISMATCH,
         [&] { return As<IKXAppletScript>(applet.Get())->InvokeMethod(BSTR(u"Go"), Text(u"x"), &answer); }},
        {"component input as number", DISP_E_TYPEMISMATCH,
         [&] {
             // A number is neither an object nor null, so it cannot stand for a property set. The
             // call must fail before "Go" is sent, which the request list at the end of the test
             // confirms.
             return As<IKXBusCompScript>(busComp.Get())
                 ->InvokeMethod(BSTR(u"Go"), VARIANT(int32_t{3}), &answer);
         }},
        {"service input as text", DISP_E_TYPEMISMATCH,
         [&] {
             platform::ComPtr<IKXPropertySetScript> result;
             return As<IKXServiceScript>(service.Get())
                 ->InvokeMethod(BSTR(u"Go"), Text(u"x"), result.Receive());
         }},
        {"applet input null: an empty set", S_OK,
         [&] { return As<IKXAppletScript>(applet.Get())->InvokeMethod(BSTR(u"Go"), none, &answer); }, [] {},
         "TRUE"},

        // A shadow is an object or null.
        {"applet shadow empty", DISP_E_TYPEMISMATCH,
         [&] { return As<IKXAppletScript>(applet.Get())->put_shadow(VARIANT()); }},
        {"component shadow empty", DISP_E_TYPEMISMATCH,
         [&] { return As<IKXBusCompScript>(busComp.Get())->put_shadow(VARIANT()); }},
        {"applet shadow null", S_OK, [&] { return As<IKXAppletScript>(applet.Get())->put_shadow(none); }},

        // Unknown properties: the applet and view answer differently.
        {"applet property in other letter case", OLE_E_STATIC,
         [&] { return As<IKXAutomation>(applet.Get())->GetProperty(BSTR(u"name"), VARIANT(), 0, &value); }},
        {"view property in other letter case", OLE_E_WRONGCOMPOBJ,
         [&] {
             // The property exists as "ActiveAppletName"; only the first letter differs. Names are
             // matched exactly, and the view reports a miss with another code than the applet does
             // in the case above.
             return As<IKXAutomation>(view.Get())
                 ->GetProperty(BSTR(u"activeAppletName"), VARIANT(), 0, &value);
         }},

        // Child types a face has none of.
        {"applet's view children", OLE_E_PROMPTSAVECANCELLED,
         [&] { return As<IKXAutomation>(applet.Get())->GetChildNames(OBJTYPE_VIEW, &value); }},
        {"view's control child", OLE_E_PROMPTSAVECANCELLED,
         [&] {
             // "NameCtl" is a real control of the applet in this view, so the name cannot be the
             // reason for the refusal; the child type alone is.
             return As<IKXAutomation>(view.Get())
                 ->GetChild(OBJTYPE_CONTROL, BSTR(u"NameCtl"), automation.Receive());
         }},
        {"view's applet child without a name", OLE_E_INVALIDRECT,
         [&] {
             // Applets are children a view does have, so here the missing name is what is refused.
             // A name that is given but matches no applet is treated otherwise: S_OK and a null
             // pointer.
             return As<IKXAutomation>(view.Get())->GetChild(OBJTYPE_APPLET, BSTR(u""), automation.Receive());
         }},
        {"applet's chart child without a name", OLE_E_INVALIDRECT,
         [&] {
             // The applet accepts the chart type, unlike the view type above, and so gets as far
             // as checking the name. The missing name is an error even though the page has no
             // chart at all.
             return As<IKXAutomation>(applet.Get())
                 ->GetChild(OBJTYPE_CHARTCONTROL, BSTR(u""), automation.Receive());
         }},
    };
    for (const Case& c : cases) {
        // All cases fail on the same source lines, so the rule's name in the trace is what tells
        // them apart.
        SCOPED_TRACE(c.rule);
        c.before();
        // Starting from TRUE means that an expected "FALSE" can only come from the call itself; a
        // face that forgot to write its answer would leave TRUE behind.
        answer = VARIANT_TRUE;
        EXPECT_EQ(c.call(), c.expected);
        // Wrapped in std::string so that the characters are compared and not the addresses of two
        // literals.
        if (std::string(c.answer) != "-") {
            EXPECT_EQ(answer == VARIANT_TRUE ? "TRUE" : "FALSE", std::string(c.answer));
        }
        // Undoes the closed gate, and any cancellation a failing call left behind. Without it the
        // gate would still be closed in later cases, such as "applet input null", which must get
        // through and answer TRUE.
        App().ClearEventCancellation();
    }
    // No refused or failed call reached the web engine; the one allowed method did.
    std::vector<std::u16string> methods;
    // Only method calls are counted; requests with another command are ignored.
    for (const Request& request : TakeRequests())
        if (request.Form(u"ZORCmd") == u"InvokeMethod") methods.push_back(request.Form(u"ZORMethod"));
    // The single "Go" belongs to the case "applet input null". A second entry would mean that a
    // detached, gated or wrongly typed call was sent in spite of its result.
    EXPECT_EQ(methods, std::vector<std::u16string>{u"Go"});
}

// Face calls made inside a running event mark the application busy for their own duration. They
// must put back the state they found and not simply set it to idle, or the outer event would look
// finished after the first nested call.
TEST_F(FaceRulesTest, ABusyEventStaysBusyAroundAFaceCall) {
    const auto busy = [&] { return App().IsBusy(); };
    ASSERT_FALSE(busy());
    // Opens the outer event on behalf of the applet. It stays open across both calls below, and
    // busy is read after each so that a failure points to the face that broke the state.
    ASSERT_TRUE(App().StartEventProcessing(&Applet()));
    VARIANT_BOOL done = VARIANT_FALSE;
    EXPECT_EQ(As<IKXBusComp>(busComp.Get())->InvokeMethod(BSTR(u"Go"), nullptr, &done), S_OK);
    EXPECT_TRUE(busy());
    platform::ComPtr<IKXPropertySet> output;
    EXPECT_EQ(As<IKXService>(service.Get())->InvokeMethod(BSTR(u"Go"), nullptr, output.Receive()), S_OK);
    EXPECT_TRUE(busy());
    (void)App().EndEventProcessing(true);
    // Only the end of the outer event, just above, makes the application idle again.
    EXPECT_FALSE(busy());
}

TEST_F(FaceRulesTest, UpdatePrefMsgWhileBusyIsDroppedAndAnyOtherSpellingSent) {
    // Busy is set by hand, with no event open, because the drop depends on the busy state and on
    // the method's exact name.
    App().SetBusy(true);
    for (const char16_t* method : {u"UpdatePrefMsg", u"updateprefmsg"}) {
        platform::ComPtr<IKXPropertySet> output;
        // The dropped call and the sent one look alike to the caller: both return S_OK and both
        // hand back an output property set. Only the requests that reach the engine tell them
        // apart.
        EXPECT_EQ(As<IKXService>(service.Get())->InvokeMethod(BSTR(method), nullptr, output.Receive()), S_OK);
        ASSERT_TRUE(output);
    }
    App().SetBusy(false);
    std::vector<std::u16string> sent;
    for (const Request& request : TakeRequests())
        sent.push_back(request.Form(u"ZORMethod"));
    // The list is not filtered, so it also proves that the dropped call caused no other request.
    // The lower-case spelling gets through because the name is compared with regard to case.
    EXPECT_EQ(sent, std::vector<std::u16string>{u"updateprefmsg"});
}

// VARIANT_TRUE starts the enumeration from the first component and VARIANT_FALSE moves on to the
// next. The business object has one component here, so the second call is already past the end.
TEST_F(FaceRulesTest, EnumBusCompsEndsWithSFalseAndStartsAgain) {
    const auto busObjScript = As<IKXBusObjScript>(busObj.Get());
    platform::ComPtr<IDispatch> next;
    // The second round shows that reaching the end does not wear the enumeration out: asking for
    // the first component again finds "Account" once more.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(busObjScript->EnumBusComps(VARIANT_TRUE, next.Receive()), S_OK);
        EXPECT_EQ(TextOf(Call(next.Get(), u"GetName")), u"Account");
        // S_FALSE counts as success for the SUCCEEDED macro, so a caller must compare with S_OK or
        // look at the pointer. The pointer still held "Account" before this call and must be
        // cleared by it.
        EXPECT_EQ(busObjScript->EnumBusComps(VARIANT_FALSE, next.Receive()), S_FALSE);
        EXPECT_FALSE(next);
    }
    // Names are exact.
    EXPECT_EQ(busObjScript->GetBusCompByName(BSTR(u"account"), next.Receive()), S_OK);
    // A name that matches nothing is no error: the HRESULT is S_OK and the pointer is null.
    EXPECT_FALSE(next);
}

// The command manager's timer measures the work between a test tool's request and the next idle moment,
// once a request started it (0) and ended it (1); a detached face sends neither.
TEST_F(FaceRulesTest, ATestToolsRequestStartsAndEndsTheTimerOnlyOnABoundFace) {
    platform::ComPtr<IKXCommandManager> commandManager;
    ASSERT_EQ(App().GetCommandMgr(commandManager.Receive()), S_OK);
    // Lets 250 ms pass on the test's clock, makes the application busy and idle again to create
    // the idle moment, then reads the time. The -1 stands out from both expected results, 0 and
    // 250, if nothing is written.
    const auto measured = [&] {
        clock.Advance(250);
        App().SetBusy(true);
        App().SetBusy(false);
        int32_t time = -1;
        (void)commandManager->GetLastOperationTime(&time);
        return time;
    };
    VARIANT result;
    const auto detached = MadeByThePage(CLSID_CKXCoApplet);
    // The detached face goes first, while nothing has been measured yet, so the 0 below cannot be
    // confused with the result of an earlier request.
    EXPECT_EQ(
        As<IKXAutomation>(detached.Get())->HandleAutoRequest(REQID_BUTTONCLICK, Text(u"NewBtn"), &result),
        OLE_E_CANT_BINDTOSOURCE);
    EXPECT_EQ(measured(), 0);

    // A number is not a usable button name, so the request fails. It still counts as a request on
    // a bound face and must start and end the timer, hence the 250 below in spite of the error.
    EXPECT_EQ(
        As<IKXAutomation>(applet.Get())->HandleAutoRequest(REQID_BUTTONCLICK, VARIANT(int32_t{1}), &result),
        OLE_E_STATIC);
    EXPECT_EQ(measured(), 250);
}

// The toggle, predefined-query and list-applet objects come later; their faces already forward to what an
// object of that kind implements, and refuse with E_NOTIMPL for an object that implements nothing.
class FakeToggle final : public CKXAxObjectBase, public IAxControlEventReceiver {
public:
    explicit FakeToggle(IAxObjectBaseHost* app) : CKXAxObjectBase(app) {}
    // Records what the face passed on and answers TRUE. The test's variable starts as FALSE, so a
    // TRUE there proves that this method was reached and its answer handed back.
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT&, int16_t callbackId,
                           VARIANT_BOOL* answer) override {
        events.push_back(event);
        callbacks.push_back(callbackId);
        *answer = VARIANT_TRUE;
        return S_OK;
    }
    std::vector<EVENTTYPE> events;
    std::vector<int16_t> callbacks;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override {
        // The face is the real toggle face; only the object behind it is a fake. That way the test
        // exercises the face's own forwarding.
        return CreateScriptFace(CLSID_CKXCoToggle, face);
    }
};

// Gets the same face class as FakeToggle but does not implement IAxControlEventReceiver. The face
// must notice this at run time and answer E_NOTIMPL.
class NotYetAToggle final : public CKXAxObjectBase {
public:
    explicit NotYetAToggle(IAxObjectBaseHost* app) : CKXAxObjectBase(app) {}

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override {
        return CreateScriptFace(CLSID_CKXCoToggle, face);
    }
};

class FakePDQ final : public CKXAxObjectBase, public IAxPDQControlOwner {
public:
    explicit FakePDQ(IAxObjectBaseHost* app) : CKXAxObjectBase(app) {}
    // Takes no event or item, so the face has to decide by itself which event is a selection
    // before calling. The count shows whether it did, and the result whether the selection worked.
    bool OnControlEvent() override {
        ++selections;
        return succeeds;
    }
    int selections = 0;
    // False by default, so that the selection in the test takes the failure path.
    bool succeeds = false;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override {
        return CreateScriptFace(CLSID_CKXCoPDQ, face);
    }
};

// Gets the face that belongs to an object, created by the object's own CreateCOMObject, and
// returns the interface on which a control reports its events.
template <typename Object>
platform::ComPtr<IKXControlUI> CallbackOf(Object& object) {
    platform::ComPtr<IKXCoObjectInternal> face;
    EXPECT_EQ(object.GetCOMObject(face.Receive()), S_OK);
    return As<IKXControlUI>(face.Get());
}

// The (name, value) rows of a property table, values as text; arrays and booleans by their kind.
std::vector<std::pair<std::u16string, std::u16string>> Rows(const VARIANT& table) {
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    const SAFEARRAY* array = table.parray();
    // A table without an array or with another shape yields no rows, so the comparison in the test
    // fails with an empty list and no element is read.
    if (!array || array->Dimensions() != 2) return rows;
    // With -1 the loop below does not run at all if the bound cannot be read. The bound itself is
    // inclusive: a table of four rows gives 3 and the loop covers rows 0 to 3.
    int32_t last = -1;
    (void)array->GetUBound(1, &last);
    for (int32_t row = 0; row <= last; ++row) {
        VARIANT name, value;
        (void)array->GetElement({row, 0}, &name);
        (void)array->GetElement({row, 1}, &value);
        // Numbers become text here, so an ObjType of 5 is compared as "5". Arrays and booleans are
        // replaced by a marker in angle brackets, which keeps them apart from a plain text such as
        // "true".
        std::u16string text = TextOf(value);
        if (value.vt() & VT_ARRAY) text = u"<array>";
        if (value.vt() == VT_BOOL) text = value.boolVal() == VARIANT_TRUE ? u"<true>" : u"<false>";
        rows.emplace_back(TextOf(name), text);
    }
    return rows;
}

// A test tool walks from the application to the view and its applet and reads what they show.
TEST_F(FaceRulesTest, ATestToolWalksFromTheApplicationToTheAppletAndReadsItsProperties) {
    // The same three objects the fixture holds, seen through the interface a test tool uses.
    const auto appAutomation = As<IKXAutomation>(kApp.Get());
    const auto viewAutomation = As<IKXAutomation>(view.Get());
    const auto appletAutomation = As<IKXAutomation>(applet.Get());
    platform::ComPtr<IKXAutomation> found;
    ASSERT_EQ(viewAutomation->GetParent(found.Receive()), S_OK);
    // Compares the pointers themselves: walking up must lead to the very face a script already
    // holds and not to a second face for the same object.
    EXPECT_EQ(found.Get(), appAutomation.Get());
    ASSERT_EQ(appletAutomation->GetParent(found.Receive()), S_OK);
    EXPECT_EQ(found.Get(), viewAutomation.Get());

    // Applets by name in any letter case; the names in page order.
    VARIANT names;
    ASSERT_EQ(viewAutomation->GetChildNames(OBJTYPE_APPLET, &names), S_OK);
    ASSERT_NE(names.parray(), nullptr);
    VARIANT first;
    ASSERT_EQ(names.parray()->GetElement({0}, &first), S_OK);
    EXPECT_EQ(TextOf(first), u"Account Form");
    // Unlike business components, which are found by exact name, applets are found in any letter
    // case.
    ASSERT_EQ(viewAutomation->GetChild(OBJTYPE_APPLET, BSTR(u"ACCOUNT FORM"), found.Receive()), S_OK);
    EXPECT_EQ(found.Get(), appletAutomation.Get());
    // An unknown name succeeds with a null pointer, and the pointer found by the lookup above must
    // be gone.
    ASSERT_EQ(viewAutomation->GetChild(OBJTYPE_APPLET, BSTR(u"No Such Applet"), found.Receive()), S_OK);
    EXPECT_FALSE(found);
    platform::ComPtr<IKXApplet> typed;
    ASSERT_EQ(As<IKXView>(view.Get())->GetApplet(BSTR(u"account form"), typed.Receive()), S_OK);
    EXPECT_TRUE(typed);
    VARIANT_BOOL activated = VARIANT_FALSE;
    EXPECT_EQ(
        As<IKXView>(view.Get())->SetActiveAppletByName(BSTR(u"Account Form"), VARIANT_FALSE, &activated),
        S_OK);
    EXPECT_EQ(activated, VARIANT_TRUE);

    VARIANT table;
    ASSERT_EQ(viewAutomation->GetAllProperties(&table), S_OK);
    // Rows are compared as a sequence, so the order of the properties is part of what is fixed
    // here, as well as their names and values.
    EXPECT_EQ(Rows(table), (std::vector<std::pair<std::u16string, std::u16string>>{
                               {u"Name", u"Account View"},
                               {u"ObjType", u"5"},
                               {u"DisplayName", u""},
                               {u"ActiveAppletName", u"Account Form"}}));
    ASSERT_EQ(appletAutomation->GetAllProperties(&table), S_OK);
    EXPECT_EQ(Rows(table),
              (std::vector<std::pair<std::u16string, std::u16string>>{{u"Name", u"Account Form"},
                                                                      {u"DisplayName", u"Account Form"},
                                                                      {u"AppletType", u"Form"},
                                                                      {u"ObjType", u"6"},
                                                                      {u"IsPopupApplet", u"<false>"},
                                                                      {u"ActiveControlName", u""},
                                                                      {u"ButtonNames", u"<array>"},
                                                                      {u"ButtonDisplayNames", u"<array>"},
                                                                      {u"ButtonStates", u"<array>"}}));
    VARIANT value;
    // Rows turns numbers into text and so hides their type; this checks that the value itself is a
    // 32-bit integer.
    ASSERT_EQ(appletAutomation->GetProperty(BSTR(u"ObjType"), VARIANT(), 0, &value), S_OK);
    EXPECT_EQ(value.vt(), VT_I4);
    // No button is shown in this layout: an empty list.
    ASSERT_EQ(appletAutomation->GetProperty(BSTR(u"ButtonNames"), VARIANT(), 0, &value), S_OK);
    // An empty list is still an array of strings with no elements, not an empty variant, so a
    // caller can loop over it without a special case.
    EXPECT_EQ(value.vt(), VT_ARRAY | VT_BSTR);
    EXPECT_EQ(value.parray()->ElementCount(), 0u);

    // The page has no chart: the names stay as they were.
    VARIANT charts;
    EXPECT_EQ(appletAutomation->GetChildNames(OBJTYPE_CHARTCONTROL, &charts), S_OK);
    // S_OK does not mean that something was written: a caller must pass an initialized variant and
    // check its type.
    EXPECT_EQ(charts.vt(), VT_EMPTY);
}

TEST_F(FaceRulesTest, ControlCallbackFacesForwardOnlyToAnOwnerOfTheirKind) {
    FakeToggle toggle(&App());
    NotYetAToggle other(&App());
    FakePDQ pdq(&App());
    VARIANT_BOOL answer = VARIANT_FALSE;

    // The callback id 4 is not interpreted by the face; it must arrive at the object unchanged
    // along with the event.
    EXPECT_EQ(CallbackOf(toggle)->OnControlEvent(EVENT_ONLBSELECT, VARIANT(), 4, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
    EXPECT_EQ(toggle.events, std::vector<EVENTTYPE>{EVENT_ONLBSELECT});
    EXPECT_EQ(toggle.callbacks, std::vector<int16_t>{4});
    EXPECT_EQ(CallbackOf(other)->OnControlEvent(EVENT_ONLBSELECT, VARIANT(), 0, &answer), E_NOTIMPL);
    // The toggle above left TRUE in this variable, so the FALSE shows that the face clears the
    // answer even when it has nobody to forward to.
    EXPECT_EQ(answer, VARIANT_FALSE);

    // The predefined query: only a selection reaches the object; its failure ends the event as a failure.
    EXPECT_EQ(CallbackOf(pdq)->OnControlEvent(EVENT_ONFOCUS, VARIANT(), 0, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
    EXPECT_EQ(pdq.selections, 0);
    // The failed selection still returns S_OK. The failure shows in the answer and in the
    // cancelled event, and the application must be idle again, so the face closes its event on
    // this path too.
    EXPECT_EQ(CallbackOf(pdq)->OnControlEvent(EVENT_ONLBSELECT, VARIANT(), 0, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    EXPECT_EQ(pdq.selections, 1);
    EXPECT_TRUE(App().IsEventCancelled());
    EXPECT_FALSE(App().IsBusy());

    // Each face formats nothing.
    VARIANT untouched = Text(u"kept");
    // Returns S_OK but writes nothing, which the prefilled text reveals. The event cancelled by
    // the selection above is still marked as such here, and formatting does not depend on it.
    EXPECT_EQ(CallbackOf(toggle)->StringToFormatted(VARIANT(), &untouched), S_OK);
    EXPECT_EQ(TextOf(untouched), u"kept");
}

// List and tree applets as their controls' callbacks will reach them.
class FakeTreeApplet final : public CKXAxApplet, public IAxTreeControlOwner {
public:
    explicit FakeTreeApplet(CKXAxApp& app) : CKXAxApplet(app, kTreeApplet) {}
    bool OnControlEvent(EVENTTYPE event, std::u16string_view item) override {
        // Keeps an event and its item in one string, the event's number first. The item is
        // narrowed character by character, which is enough for the plain ASCII paths used here.
        items.push_back(std::to_string(event) + " " + std::string(item.begin(), item.end()));
        return true;
    }
    std::vector<std::string> items;

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override {
        return CreateScriptFace(CLSID_CKXCoTreeApplet, face);
    }
};

// Has the list face but no interface for list events, so both callback methods of the face have
// nobody to turn to.
class NotYetAListApplet final : public CKXAxApplet {
public:
    explicit NotYetAListApplet(CKXAxApp& app) : CKXAxApplet(app, kListApplet) {}

protected:
    HRESULT CreateCOMObject(IKXCoObjectInternal** face) override {
        return CreateScriptFace(CLSID_CKXCoListApplet, face);
    }
};

TEST_F(FaceRulesTest, TreeAndListFacesPassTheirControlsEventsOnlyToAnAppletOfTheirKind) {
    FakeTreeApplet tree(App());
    const auto treeFace = CallbackOf(tree);
    VARIANT_BOOL answer = VARIANT_FALSE;
    EXPECT_EQ(treeFace->OnControlEvent(EVENT_EXPANDITEM, Text(u"1.2"), 0, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
    // EVENT_EXPANDITEM has the number 29, so expanding item "1.2" is recorded as "29 1.2".
    EXPECT_EQ(tree.items, std::vector<std::string>{"29 1.2"});
    // Another event is no item event: answered no without a call.
    EXPECT_EQ(treeFace->OnControlEvent(EVENT_ONFOCUS, Text(u"1.2"), 0, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    // Opens the gate again, so that the next call is judged by its argument and not by what the
    // previous event left behind.
    App().ClearEventCancellation();
    // An item that is no text ends the event as a failure.
    EXPECT_EQ(treeFace->OnControlEvent(EVENT_EXPANDITEM, VARIANT(int32_t{3}), 0, &answer),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(tree.items.size(), 1u);
    EXPECT_TRUE(App().IsEventCancelled());
    EXPECT_FALSE(App().IsBusy());
    App().ClearEventCancellation();
    VARIANT names;
    // The same face also serves a test tool. A tree applet knows tree controls as children but not
    // list controls, which it refuses like any child type it does not have.
    EXPECT_EQ(As<IKXAutomation>(treeFace.Get())->GetChildNames(OBJTYPE_TREECONTROL, &names), S_OK);
    EXPECT_EQ(As<IKXAutomation>(treeFace.Get())->GetChildNames(OBJTYPE_LISTCONTROL, &names),
              OLE_E_PROMPTSAVECANCELLED);

    NotYetAListApplet list(App());
    const auto listFace = CallbackOf(list);
    EXPECT_EQ(listFace->OnControlEvent(EVENT_ONFOCUS, VARIANT(), 0, &answer), E_NOTIMPL);
    // Here formatting is refused too, whereas the toggle face accepts it with S_OK and writes
    // nothing.
    EXPECT_EQ(listFace->StringToFormatted(VARIANT(), &names), E_NOTIMPL);
    EXPECT_FALSE(App().IsBusy());
}

TEST_F(FaceRulesTest, AControlFaceFormatsAfterItsControlIsGoneAndDropsEventsOfAClosedApplet) {
    // The request for formatting is an array of three variants, indexes 0 to 2. The result checked
    // below is element 0, unchanged.
    SAFEARRAY array(VT_VARIANT, 3);
    (void)array.PutElement({0}, Text(u"plain"));
    (void)array.PutElement({1}, Text(u"text"));
    (void)array.PutElement({2}, Text(u""));
    const VARIANT request(std::move(array));
    // This face was never bound. Formatting works from the request alone, so it is an exception to
    // the rule that detached faces refuse.
    const auto callback = As<IKXControlUI>(MadeByThePage(CLSID_CKXCoControl).Get());
    VARIANT formatted;
    EXPECT_EQ(callback->StringToFormatted(request, &formatted), S_OK);
    EXPECT_EQ(TextOf(formatted), u"plain");

    // An applet that awaits deletion hears nothing more of its controls, and the application stays idle.
    std::unique_ptr<CKXAxApplet> closing = View().RemoveApplet(&Applet());
    // Taken before the move below, which leaves closing empty. The application owns the applet
    // from then on, and this pointer is good only while the application still keeps it.
    CKXAxApplet* closed = closing.get();
    App().AddClosedPopupApplet(std::move(closing));
    VARIANT_BOOL answer = VARIANT_TRUE;
    // The fixture still holds the control's face, as a page could. The late event is answered with
    // S_OK and no; it leaves no active control on the applet and, unlike a failed event, does not
    // mark the event as cancelled.
    EXPECT_EQ(As<IKXControlUI>(control.Get())->OnControlEvent(EVENT_ONFOCUS, VARIANT(), 0, &answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
    EXPECT_EQ(closed->GetActiveControl(), nullptr);
    EXPECT_FALSE(App().IsBusy());
    EXPECT_FALSE(App().IsEventCancelled());
}

TEST_F(FaceRulesTest, FacesAreSafeForScriptOnlyOnceTheHostEnablesIt) {
    // Two unrelated kinds of face go through the same steps. Each must start with nothing enabled,
    // so the second round also shows that enabling an option on the view's face does not carry
    // over to another face.
    for (IUnknown* face : {static_cast<IUnknown*>(view.Get()), static_cast<IUnknown*>(navCtrl.Get())}) {
        const auto safety = As<IObjectSafety>(face);
        uint32_t supported = 0;
        uint32_t enabled = 0;
        ASSERT_EQ(safety->GetInterfaceSafetyOptions(IUnknown::kIid, &supported, &enabled), S_OK);
        EXPECT_EQ(supported, INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA);
        EXPECT_EQ(enabled, 0u);
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(IUnknown::kIid, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                    INTERFACESAFE_FOR_UNTRUSTED_CALLER),
                  S_OK);
        // The bit 0x4 is outside the two supported options, so the request is refused as a whole.
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(IUnknown::kIid, 0x4, 0x4), E_FAIL);
        // Neither face is an applet, so options for that interface are refused with E_NOINTERFACE,
        // although the option itself is a supported one.
        EXPECT_EQ(safety->SetInterfaceSafetyOptions(IKXApplet::kIid, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                                    INTERFACESAFE_FOR_UNTRUSTED_DATA),
                  E_NOINTERFACE);
        ASSERT_EQ(safety->GetInterfaceSafetyOptions(IUnknown::kIid, &supported, &enabled), S_OK);
        // Only the first call took effect; the two refused ones left the enabled options as they
        // were.
        EXPECT_EQ(enabled, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    }
}

}  // namespace
}  // namespace facestest
