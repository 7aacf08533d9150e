/*
 * Builds the object-info replies that a web engine would send, as nested property sets, and drives
 * a real K_App with them. The constructor makes and sites the application. Start feeds it the
 * first reply, and GotoView then registers the engine's answer and the layout before making the
 * call that asks for both. Replies refer to captions, names and types by index into one string
 * cache, which travels in the first reply, so Start has to come before anything that uses those
 * indexes. ScriptShadow and the by-name helpers play the script side, and the destructor unloads
 * the application and its hosted controls in order.
 */
#include "client_fixture.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/classids.h"
#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/ole_control.h"
#include "platform/page/document.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "support/control_site.h"
#include "support/ui_properties.h"

namespace facestest {

namespace {

// Field names, captions, UI types and methods.
const std::vector<std::u16string> kStringCache = {
    u"Id",           u"Name",          u"text",
    u"Account Form", u"JText",         u"Button",
    u"NewRecord",    u"New",           u"NameCtl",
    u"NewBtn",       u"Account",       u"Home",
    u"Contacts",     u"Account View",  u"Contact View",
    u"PostChanges",  u"CustomControl", u"Chooser",
    u"JavaApplet",   u"Flow",          u"com.karvel.applets.flowchart.CKXFlowChartApplet.class",
    u"FormatData",
};

// The tree is nbo > boi > nbc > bci, with fields and records inside the component. Each set is
// filled before it is added to its parent, so the result does not depend on whether AddChild
// copies.
CKXAxPropertySet BusObjInfo() {
    CKXAxPropertySet fields(u"fl");
    fields.AddChild(Set(u"f", {{u"n", Cached(u"Id")}, {u"t", Cached(u"text")}}));
    fields.AddChild(Set(u"f", {{u"n", Cached(u"Name")}, {u"t", Cached(u"text")}, {u"ipc", u"1"}}));
    CKXAxPropertySet records = Set(u"rl", {{u"nmr", u"2"}, {u"inrk", u"1"}, {u"atr", u"0"}, {u"crnm", u"1"}});
    // A record's values are one encoded array in the order of the fields added above: "1-A"
    // belongs to Id and "Alpha" to Name. A field added there needs a value at the same position in
    // every record.
    records.AddChild(Set(u"r", {{u"v", Encoded({u"1-A", u"Alpha"})}}));
    records.AddChild(Set(u"r", {{u"v", Encoded({u"1-B", u"Beta"})}}));
    // The set's value "1" is the component's id. The applet in ViewInfo names it in its own "bci"
    // property, so the two must change together.
    CKXAxPropertySet busComp = Set(u"bci", {{u"n", u"Account"}}, u"1");
    busComp.AddChild(Set(u"rfl"));
    busComp.AddChild(fields);
    busComp.AddChild(records);
    CKXAxPropertySet newBusComp(u"nbc");
    newBusComp.AddChild(busComp);
    CKXAxPropertySet busObj = Set(u"boi", {{u"n", u"Account BO"}}, u"Z1");
    busObj.AddChild(newBusComp);
    CKXAxPropertySet newBusObj(u"nbo");
    newBusObj.AddChild(busObj);
    return newBusObj;
}

CKXAxPropertySet MainView(const CKXAxPropertySet& view) {
    CKXAxPropertySet newView = Set(u"nv", {{u"imv", u"1"}});
    newView.AddChild(view);
    return newView;
}

}  // namespace

// With the default empty list and value this gives a bare set of the type, as for "rfl" or "li".
CKXAxPropertySet Set(std::u16string_view type, Properties properties, std::u16string_view value) {
    CKXAxPropertySet set(type);
    set.SetValue(value);
    for (const auto& [name, text] : properties)
        set.SetProperty(name, text);
    return set;
}

std::u16string Encoded(std::initializer_list<std::u16string_view> items) {
    CKXAtlStringArray array;
    for (std::u16string_view item : items)
        array.Add(std::u16string(item));
    std::u16string text;
    CKXAxUtil::EncodeStringArray(array, text);
    return text;
}

// The position in kStringCache is the index: "Id" gives "0", "Name" gives "1" and "NameCtl" gives
// "8". FirstObjectInfo sends the same vector in the same order, so inserting an entry shifts both
// sides together. A text that is not listed throws, so that a test cannot send a wrong index
// unnoticed.
std::u16string Cached(std::u16string_view text) {
    const auto found = std::find(kStringCache.begin(), kStringCache.end(), text);
    if (found == kStringCache.end()) throw std::logic_error("text not in the fixture's string cache");
    return platform::FromUtf8(std::to_string(found - kStringCache.begin()));
}

CKXAxPropertySet ViewOfApplet(std::u16string_view kind, const CKXAxPropertySet& applet) {
    CKXAxPropertySet newApplet(kind);
    newApplet.AddChild(applet);
    CKXAxPropertySet view = Set(u"vi", {{u"n", u"Account View"}}, u"Z1");
    view.AddChild(newApplet);
    // The active-applet entry repeats the applet's own "n", so the two cannot differ. An applet
    // without that property leaves the name empty.
    std::u16string name;
    (void)applet.GetProperty(u"n", name);
    view.AddChild(Set(u"aa", {{u"n", name}}));
    return view;
}

webengine::Reply RpcReply(const CKXAxPropertySet& reply) {
    std::u16string text;
    (void)reply.EncodeAsString(text, false);
    return webengine::Reply::Rpc().Body(platform::ToUtf8(text));
}

// ----- Page script -----

VARIANT Text(std::u16string_view text) { return VARIANT(BSTR(text)); }

// Numbers and booleans are converted too, so results can be compared as text: VARIANT_TRUE becomes
// "-1", which is what Start and GotoView expect. A value that cannot be converted gives "<not
// text>" rather than an error.
std::u16string TextOf(const VARIANT& value) {
    VARIANT text;
    return SUCCEEDED(VariantChangeType(&text, value, VT_BSTR)) ? text.bstrVal().Text() : u"<not text>";
}

platform::ComPtr<IDispatch> ObjectOf(const VARIANT& value) {
    return platform::ComPtr<IDispatch>(value.pdispVal());
}

HRESULT TryCall(IDispatch* object, std::u16string_view method, std::initializer_list<VARIANT> args,
                VARIANT* value) {
    // Script syntax does not tell a method call from a property read with arguments, so both flags
    // are passed. Call and CallForObject can therefore read properties as well.
    return platform::InvokeByName(object, method, args, value, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
}

// A failed call is recorded as a non-fatal failure, and the test goes on with whatever the call
// left in the value, which starts out empty.
VARIANT Call(IDispatch* object, std::u16string_view method, std::initializer_list<VARIANT> args) {
    VARIANT value;
    EXPECT_EQ(TryCall(object, method, args, &value), S_OK) << platform::ToUtf8(method);
    return value;
}

platform::ComPtr<IDispatch> CallForObject(IDispatch* object, std::u16string_view method,
                                          std::initializer_list<VARIANT> args) {
    platform::ComPtr<IDispatch> result = ObjectOf(Call(object, method, args));
    EXPECT_TRUE(result) << platform::ToUtf8(method) << " answered no object";
    return result;
}

HRESULT Put(IDispatch* object, std::u16string_view property, const VARIANT& value) {
    return platform::PutPropertyByName(object, property, value);
}

// ----- Script shadow -----

platform::ComPtr<ScriptShadow> ScriptShadow::Create() {
    platform::ComPtr<ScriptShadow> shadow;
    (void)platform::CreateComObject(&shadow);
    return shadow;
}

// Zero means that there is no type information, so callers have to go through GetIDsOfNames and
// Invoke.
HRESULT ScriptShadow::GetTypeInfoCount(uint32_t* count) {
    *count = 0;
    return S_OK;
}

// No name is unknown here: a new one is appended and its id is its position plus one. The first
// name asked for gets 1, the next new one 2, and asking for the first again gives 1. Names are
// never removed or reordered, so an id that a caller has kept stays valid. Id 0 stays unused,
// since COM reserves it for the default member.
HRESULT ScriptShadow::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    for (size_t i = 0; i < names.size(); ++i) {
        const auto known = std::find(names_.begin(), names_.end(), names[i]);
        if (known == names_.end()) names_.emplace_back(names[i]);
        dispids[i] =
            static_cast<DISPID>(std::find(names_.begin(), names_.end(), names[i]) - names_.begin() + 1);
    }
    return S_OK;
}

// Undoes the id scheme of GetIDsOfNames: id 1 is names_[0]. An id that was never handed out is
// refused before it is used as an index.
HRESULT ScriptShadow::Invoke(DISPID dispid, uint16_t, DISPPARAMS& params, VARIANT* result) {
    if (dispid < 1 || static_cast<size_t>(dispid) > names_.size()) return DISP_E_MEMBERNOTFOUND;
    Event event{names_[static_cast<size_t>(dispid - 1)], {}};
    // The arguments come last first.
    for (auto arg = params.args.rbegin(); arg != params.args.rend(); ++arg) {
        // Script may pass a variable by reference, so the type is tested on the value referred to.
        const VARIANT& value = arg->Dereference();
        // Arguments that are not strings leave no entry, so an index into texts counts the text
        // arguments only: ("New", 5, "x") is kept as {"New", "x"}.
        if (value.vt() == VT_BSTR) event.texts.emplace_back(value.bstrVal().Text());
        if (value.vt() == VT_DISPATCH && value.pdispVal()) {
            VARIANT probe;
            if (SUCCEEDED(platform::InvokeByName(value.pdispVal(), u"GetProperty", {Text(u"Probe")}, &probe)))
                event.probe = TextOf(probe);
        }
    }
    // The name has to be compared before the event is moved into the list. Calls of other names
    // leave the result untouched.
    if (result && event.name == u"OnPreInvokeMethod") *result = Text(preInvokeAnswer);
    events.push_back(std::move(event));
    return S_OK;
}

// ----- Fixture -----

ClientTest::ClientTest() {
    // The tracer is one instance for the whole process, so it is reset here and again in the
    // destructor to keep one test's state out of the next.
    CKXClientTracer::GetInstance().ResetForTesting();
    browserWindow =
        platform::CreateWindowEx(0, u"Static", u"browser", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr);
    tabWindow =
        platform::CreateWindowEx(0, u"Static", u"tab", WS_CHILD | WS_VISIBLE, 0, 0, 800, 600, browserWindow);
    page.Browser().MainWebBrowser().SetWindowHandles(browserWindow, tabWindow);
    // The page's localised texts: the key stands for its text.
    page.Frame(u"_zor._zorapp")
        .Globals()
        .SetFunction(u"_ZORgetMessage", [](std::span<VARIANT> args, VARIANT* result) {
            if (result) *result = args.empty() ? VARIANT(BSTR(u"")) : args[0];
            return S_OK;
        });
    // Cache files go below the recorder's folder instead of the user's own cache directory.
    asserts.environment().Set(u"XDG_CACHE_HOME", platform::FromUtf8((asserts.folder() / "cache").string()));
    (void)platform::CreateComObject(&alerts);

    // The module is installed, so that the application finds the classes it creates through the registry.
    EXPECT_EQ(DllRegisterServer(), S_OK);
    platform::ComPtr<IClassFactory> factory;
    // googletest's fatal ASSERT macros cannot be used in a constructor, so these checks are
    // EXPECTs and the steps after a failed one still run.
    EXPECT_EQ(
        DllGetClassObject(CLSID_CKXCoApp, IClassFactory::kIid, reinterpret_cast<void**>(factory.Receive())),
        S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IDispatch::kIid, reinterpret_cast<void**>(kApp.Receive())),
              S_OK);
    EXPECT_TRUE(testsupport::SiteControl(kApp.Get(), page.Document(u"")));
    platform::ComPtr<IKXApp> native;
    EXPECT_EQ(kApp.As(&native), S_OK);
    EXPECT_EQ(native->RegisterMsgSuppressionObject(alerts.Get()), S_OK);
}

// The order matters: the application hears OnUnload while its page still exists, then the
// fixture's reference is dropped, then the controls lose their sites, and only then is it checked
// that no application is left. A test that unloads K_App itself resets kApp, and the call is
// skipped.
ClientTest::~ClientTest() {
    if (kApp) (void)TryCall(kApp.Get(), u"OnUnload", {VARIANT(VARIANT_FALSE)});
    kApp.Reset();
    // The page unloads: its controls leave their sites.
    for (const platform::ComPtr<IDispatch>& object : hosted_) {
        platform::ComPtr<IOleObject> control;
        if (SUCCEEDED(object.As(&control))) (void)control->SetClientSite(nullptr);
    }
    testsupport::ExpectNoApplicationLeft();
    CKXClientTracer::GetInstance().ResetForTesting();
}

// The "vfn" path is the parent of the three cache frames in kViewFrames, so a change to one needs
// the same change to the other.
CKXAxPropertySet ClientTest::FirstObjectInfo() const {
    CKXAxPropertySet info = Set(u"api", {{u"pu", PageUrl()},
                                         {u"ckn", u"KSID"},
                                         {u"_sn", u"S1"},
                                         {u"KRN", u"42"},
                                         {u"UC", u"0"},
                                         {u"n", u"Karvel"},
                                         {u"vsf", u"_zor._zorshadow"},
                                         {u"vfn", u"_zorclient._zorcontent._zorview"}});
    // This is the table that the numbers from Cached point into, both in this reply and in the
    // later GotoView reply, which does not send it again.
    CKXAtlStringArray cache;
    for (const std::u16string& text : kStringCache)
        cache.Add(text);
    std::u16string encodedCache;
    CKXAxUtil::EncodeStringArray(cache, encodedCache);
    info.AddChild(Set(u"sc", {{u"v", encodedCache}}));
    CKXAxPropertySet locale(u"nl");
    locale.AddChild(Set(u"li"));
    info.AddChild(locale);
    info.AddChild(Set(u"ncm", {{u"msz", u"3"}}));

    // Two screen tabs; the manager keeps them for the screen bar.
    CKXAxPropertySet screens = Set(u"SI", {{u"SX", u"0"}});
    screens.AddChild(Set(u"II", {{u"SN", u"Accounts"}, {u"VN", u"Account View"}, {u"CP", u"Accounts"}}));
    screens.AddChild(Set(u"II", {{u"SN", u"Contacts"}, {u"VN", u"Contact View"}, {u"CP", u"Contacts"}}));
    CKXAxPropertySet navigation(u"nci");
    navigation.AddChild(screens);
    CKXAxPropertySet manager(u"nncm");
    manager.AddChild(navigation);
    info.AddChild(manager);

    info.AddChild(BusObjInfo());
    info.AddChild(MainView(ViewInfo({})));
    return info;
}

// The control's "fn" is the cache index of Name, the same one that BusObjInfo uses for the field,
// and this ties the control to that field.
CKXAxPropertySet ViewInfo(Properties appletInfo) {
    CKXAxPropertySet controls(u"cl");
    controls.AddChild(Set(u"c", {{u"n", Cached(u"NameCtl")},
                                 {u"t", Cached(u"JText")},
                                 {u"fn", Cached(u"Name")},
                                 {u"sp", u"k_v1_name"}}));
    controls.AddChild(Set(u"c", {{u"n", Cached(u"NewBtn")},
                                 {u"t", Cached(u"Button")},
                                 {u"dn", Cached(u"New")},
                                 {u"sp", u"k_v1_new"},
                                 {u"mn", Cached(u"NewRecord")}}));
    CKXAxPropertySet applet = Set(u"ai",
                                  {{u"n", u"Account Form"},
                                   {u"i", u"v1"},
                                   {u"bci", u"1"},
                                   {u"tt", Cached(u"Account Form")},
                                   {u"ied", u"1"}},
                                  u"v1");
    for (const auto& [key, value] : appletInfo)
        applet.SetProperty(key, value);
    applet.AddChild(controls);
    CKXAxPropertySet newApplet(u"na");
    newApplet.AddChild(applet);
    CKXAxPropertySet view = Set(u"vi", {{u"n", u"Account View"}}, u"Z1");
    view.AddChild(newApplet);
    // The name is fixed here, so an "n" passed in appletInfo would not reach the active-applet
    // entry. ViewOfApplet takes the name from the applet instead.
    view.AddChild(Set(u"aa", {{u"n", u"Account Form"}}));
    return view;
}

// The object info goes inside an untyped outer set, as in the GotoView reply. The requests made
// meanwhile are taken and dropped, so a test's first TakeRequests sees only what came after the
// start.
void ClientTest::Start(const CKXAxPropertySet& objectInfo) {
    CKXAxPropertySet reply;
    reply.AddChild(objectInfo);
    std::u16string text;
    (void)reply.EncodeAsString(text, false);
    EXPECT_EQ(TextOf(Call(kApp.Get(), u"ProcessRPCInfo", {Text(text)})), u"-1");
    (void)TakeRequests();
}

platform::Window& ClientTest::GotoView(std::u16string layoutHtml, Properties appletInfo,
                                       const CKXAxPropertySet* navigation) {
    return GotoViewWithInfo(std::move(layoutHtml), ViewInfo(appletInfo), navigation);
}

platform::Window& ClientTest::GotoViewWithInfo(std::u16string layoutHtml, const CKXAxPropertySet& view,
                                               const CKXAxPropertySet* navigation) {
    // The layout and the command's answer are both registered before the call below, because the
    // application asks for them while handling it.
    page.ServeContaining(u"ZORCmd=GetViewLayout", std::move(layoutHtml));
    CKXAxPropertySet info(u"api");
    info.AddChild(BusObjInfo());
    info.AddChild(MainView(view));
    if (navigation) info.AddChild(*navigation);
    CKXAxPropertySet reply = Set(u"", {{u"Status", u"NewLayout"}, {u"View", u"Account View"}});
    reply.AddChild(info);
    // The reply is captured by value because the engine keeps the handler after this function has
    // returned.
    engine.OnCommand(u"GotoView", [reply](const webengine::Request&) { return RpcReply(reply); });

    EXPECT_EQ(TextOf(Call(kApp.Get(), u"GotoView",
                          {Text(u"Account View"), Text(u""), Text(u"ZORCmd=GotoView&ZORView=Account+View"),
                           VARIANT::Null()})),
              u"-1");
    // The application chooses the cache frame, so it is found by its document's address. The
    // frames are tried in the order of kViewFrames and the first match is answered.
    for (std::u16string_view path : kViewFrames) {
        platform::Document& document = page.Document(path);
        if (document.Url().find(u"ZORCmd=GetViewLayout") != std::u16string::npos) return page.Frame(path);
    }
    throw std::logic_error("no cache frame shows the view's layout");
}

// Parameters are put as text before the object is sited, so a control already has them when it
// gets its site. A missing element throws before any object is made.
platform::ComPtr<IDispatch> ClientTest::Host(platform::Window& frame, std::u16string_view elementId,
                                             const CLSID& clsid, Properties parameters) {
    platform::Document& document = *frame.GetDocument();
    platform::Element* element = document.GetElementById(elementId);
    if (!element) throw std::logic_error("no OBJECT element of that id");
    platform::ComPtr<IClassFactory> factory;
    platform::ComPtr<IDispatch> object;
    EXPECT_EQ(DllGetClassObject(clsid, IClassFactory::kIid, reinterpret_cast<void**>(factory.Receive())),
              S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IDispatch::kIid, reinterpret_cast<void**>(object.Receive())),
              S_OK);
    for (const auto& [name, value] : parameters)
        EXPECT_EQ(Put(object.Get(), name, Text(value)), S_OK) << platform::ToUtf8(name);
    // Objects that are no OLE objects (a menu) get no site.
    if (testsupport::SiteControl(object.Get(), document)) hosted_.push_back(object);
    element->SetHostedObject(object.Get());
    return object;
}

void ClientTest::LayoutLoaded(std::u16string_view type, std::u16string_view name, platform::Window& frame) {
    platform::ComPtr<IDispatch> window(static_cast<IHTMLWindow2*>(&frame));
    (void)Call(kApp.Get(), u"SetLayoutLoaded", {Text(type), Text(name), VARIANT(window.Get()), Text(u"")});
}

// The static_cast relies on every implementer of IKXCoObjectInternal deriving from
// CKXCoObjectBase; the dynamic_cast then checks the object behind it. The reference answered holds
// no count, so it must not be used after K_App is gone. This and the accessors below throw when a
// step finds nothing, which googletest reports as a failure of the test.
CKXAxApp& ClientTest::App() const {
    platform::ComPtr<IKXCoObjectInternal> face;
    if (FAILED(kApp.As(&face))) throw std::logic_error("K_App has no internal interface");
    auto* app = dynamic_cast<CKXAxApp*>(static_cast<CKXCoObjectBase*>(face.Get())->GetAxObject());
    if (!app) throw std::logic_error("K_App has no application");
    return *app;
}

CKXAxView& ClientTest::View() const {
    auto* view = dynamic_cast<CKXAxView*>(App().GetView(u""));
    if (!view) throw std::logic_error("the application has no main view");
    return *view;
}

// Looks up the applet by the fixed name, so a view built by ViewOfApplet with another applet name
// needs its own lookup through View().
CKXAxApplet& ClientTest::Applet() const {
    CKXAxApplet* applet = View().GetApplet(u"Account Form");
    if (!applet) throw std::logic_error("no applet \"Account Form\"");
    return *applet;
}

CKXAxBusComp& ClientTest::Account() const {
    CKXAxBusComp* busComp = Applet().GetBusComp();
    if (!busComp) throw std::logic_error("the applet has no business component");
    return *busComp;
}

// The engine's list keeps growing, so the count already handed out is cut from the front. If three
// requests were taken and the engine now has five, the last two are answered and the count becomes
// five.
std::vector<webengine::Request> ClientTest::TakeRequests() {
    std::vector<webengine::Request> requests = engine.Requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(seenRequests_));
    seenRequests_ += requests.size();
    return requests;
}

// Takes every new request, so those that do not match are lost to later calls. A test that needs
// both kinds should call TakeRequests once and sort them itself.
std::vector<webengine::Request> ClientTest::TakeInvocations(std::u16string_view method) {
    std::vector<webengine::Request> invocations;
    for (webengine::Request& request : TakeRequests()) {
        if (request.Form(u"ZORCmd") == u"InvokeMethod" &&
            (method.empty() || request.Form(u"ZORMethod") == method))
            invocations.push_back(std::move(request));
    }
    return invocations;
}

}  // namespace facestest
