// The client as a page runs it: K_App made through the module's class object and sited in the page
// fixture's top document, talking to the stand-in web engine over loopback HTTP, with every layer of the
// module (views, business data, faces, navigation, field controls) real.
//
// Page script is played by the calls it makes on the client's objects: by name, through IDispatch, as the
// script engine makes them (Call, Get, Put below), so that each step reads as the line of script it stands
// for. The first reply makes the business object "Account BO" (zone "Z1") with the component "Account"
// (id "1": fields Id and Name, records 1-A "Alpha" (active), 1-B "Beta"), the navigation manager with two
// screen tabs, and the main view "Account View" with the form applet "Account Form" (variable name "v1";
// controls "NameCtl" on field Name and the button "NewBtn"). The GotoView handler answers with the layout
// of the same view, which the page fixture serves.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/axapp.h"
#include "app/coobjectbase.h"
#include "busdata/axbuscomp.h"
#include "foundation/axprops.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/base/clock.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"
#include "platform/page/element.h"
#include "platform/page/url_cache.h"
#include "platform/registry/registry.h"
#include "platform/ui/headless.h"
#include "support/assert_recorder.h"
#include "support/page_fixture.h"
#include "support/ui_driver.h"
#include "support/web_engine_fixture.h"
#include "views/axapplet.h"
#include "views/axview.h"
#include "webengine/reply.h"

namespace facestest {

using Properties = std::initializer_list<std::pair<std::u16string, std::u16string>>;

// A property set of the type with these properties, in the order given, and the value.
CKXAxPropertySet Set(std::u16string_view type, Properties properties = {}, std::u16string_view value = {});
// The string-array form of the items.
std::u16string Encoded(std::initializer_list<std::u16string_view> items);
// The string-cache index of a text of the first reply's cache, as decimal text.
std::u16string Cached(std::u16string_view text);
// The view's object info of the first reply and of the GotoView reply. `appletInfo` adds keys to the
// applet's "ai" set.
CKXAxPropertySet ViewInfo(Properties appletInfo = {});
// The object info of "Account View" (a "vi" set of zone "Z1") with one new applet of the kind ("nla",
// "nta" ...), whose "ai" set is `applet`, made the active applet.
CKXAxPropertySet ViewOfApplet(std::u16string_view kind, const CKXAxPropertySet& applet);
// An RPC reply of the engine whose body is this set.
webengine::Reply RpcReply(const CKXAxPropertySet& reply);

// ----- Page script -----

VARIANT Text(std::u16string_view text);
std::u16string TextOf(const VARIANT& value);
platform::ComPtr<IDispatch> ObjectOf(const VARIANT& value);
// object.method(args): the call must succeed; its value.
VARIANT Call(IDispatch* object, std::u16string_view method, std::initializer_list<VARIANT> args = {});
// The same, answering the call's result; `value` may be null.
HRESULT TryCall(IDispatch* object, std::u16string_view method, std::initializer_list<VARIANT> args,
                VARIANT* value = nullptr);
// object.method(args) for a method that answers an object.
platform::ComPtr<IDispatch> CallForObject(IDispatch* object, std::u16string_view method,
                                          std::initializer_list<VARIANT> args = {});
// object.property = value.
HRESULT Put(IDispatch* object, std::u16string_view property, const VARIANT& value);

// A script object that records the calls it gets by name; "OnPreInvokeMethod" answers `preInvokeAnswer`.
// Each call's arguments are kept; an object argument that is a property set has its properties read
// through its script interface, as a shadow's script reads them.
class ScriptShadow final : public platform::ComObject<ScriptShadow, IDispatch> {
public:
    static platform::ComPtr<ScriptShadow> Create();

    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;

    struct Event {
        std::u16string name;
        std::vector<std::u16string> texts;  // the text arguments, first to last
        // The value of the property "Probe" of the property-set argument, read through script; "<none>"
        // when the call had no such argument.
        std::u16string probe = u"<none>";
    };
    std::vector<Event> events;
    std::u16string preInvokeAnswer;

private:
    std::vector<std::u16string> names_;
};

// A page object of script that answers no member; fakes of page components override what they need.
class PageObjectStub : public IDispatch {
public:
    using ImplementedInterface = IDispatch;

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view>, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
};

// The application's message boxes: answered with `answer` (OK unless a test says otherwise) and kept.
class AlertLog final : public platform::ComObject<AlertLog, platform::DispatchImpl<IKXAppEvents>> {
public:
    HRESULT OnAlert(const BSTR& text, int32_t, int32_t* button) override {
        alerts.push_back(text.Text());
        *button = answer;
        return S_OK;
    }

    std::vector<std::u16string> alerts;
    int32_t answer = 1;
};

class ClientTest : public testsupport::WebEngineTest {
protected:
    static constexpr std::u16string_view kViewFrames[] = {u"_zorclient._zorcontent._zorview._svf0",
                                                          u"_zorclient._zorcontent._zorview._svf1",
                                                          u"_zorclient._zorcontent._zorview._svf2"};

    // K_App made and sited; nothing sent yet.
    ClientTest();
    // The page unloads K_App when the test has not.
    ~ClientTest() override;

    // The first reply's object info; tests add to it before Start.
    CKXAxPropertySet FirstObjectInfo() const;
    // K_App.ProcessRPCInfo with a reply holding `objectInfo`; the requests it made are taken.
    void Start(const CKXAxPropertySet& objectInfo);
    void Start() { Start(FirstObjectInfo()); }
    // K_App.GotoView("Account View", ...): the engine answers "NewLayout" with the view's object info (and
    // `navigation`, an "nci" set, after it), and the layout handler loads `layoutHtml` into a cache frame,
    // which it answers.
    platform::Window& GotoView(std::u16string layoutHtml, Properties appletInfo = {},
                               const CKXAxPropertySet* navigation = nullptr);
    // The same with the view's whole object info (a "vi" set of zone "Z1").
    platform::Window& GotoViewWithInfo(std::u16string layoutHtml, const CKXAxPropertySet& view,
                                       const CKXAxPropertySet* navigation = nullptr);
    // Hosts a new object of the class in the OBJECT element of that id in the frame, as the browser hosts
    // it: made through the module's class object, given the element's parameters as properties, sited in
    // the frame's document. Answers the object.
    platform::ComPtr<IDispatch> Host(platform::Window& frame, std::u16string_view elementId,
                                     const CLSID& clsid, Properties parameters = {});
    // K_App.SetLayoutLoaded(type, name, frame, "").
    void LayoutLoaded(std::u16string_view type, std::u16string_view name, platform::Window& frame);

    // The application object behind K_App and its objects.
    CKXAxApp& App() const;
    CKXAxView& View() const;
    CKXAxApplet& Applet() const;
    CKXAxBusComp& Account() const;

    // The requests the engine got since the last call.
    std::vector<webengine::Request> TakeRequests();
    // Of those, the requests that invoke a method (of this name when one is given).
    std::vector<webengine::Request> TakeInvocations(std::u16string_view method = {});

    platform::FakeClock clock{1'718'445'600'000, 0};
    platform::ScopedClock scopedClock{clock};
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    testsupport::AssertRecorder asserts;
    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
    // The browser's cache starts empty, as in a new browser: a layout that an earlier test left in the
    // process's cache would make the application show it while its object info still comes (a parallel
    // load), and the test's outcome would hang on which of the two came first.
    platform::UrlCache urlCache;
    platform::ScopedUrlCache scopedUrlCache{urlCache};
    testsupport::PageFixture page;
    testsupport::UiDriver driver{clock};
    // The browser's window and its tab, in which the page's controls have their windows.
    HWND browserWindow = nullptr;
    HWND tabWindow = nullptr;
    platform::ComPtr<AlertLog> alerts;
    platform::ComPtr<IDispatch> kApp;

private:
    size_t seenRequests_ = 0;
    // The objects hosted in the page, taken out of it again when the page goes.
    std::vector<platform::ComPtr<IDispatch>> hosted_;
};

}  // namespace facestest
