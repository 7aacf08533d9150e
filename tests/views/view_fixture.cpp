/*
 * Builds nested property sets in the object-info form and feeds them to a real application, so
 * that view tests run against a live business object and main view. The set builders turn texts
 * into string-cache positions through one shared list, and Start hands the application that same
 * list before the sets that refer to it. Start comes first in a test, because the accessors for
 * the view, its applets and the component throw when their object is missing. A test then loads a
 * layout, acts on the view and reads the requests the engine got since it last asked.
 */
#include "view_fixture.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "busdata/axlocale.h"
#include "busdata/axservice.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxlocale.h"
#include "platform/base/text.h"
#include "platform/page/element.h"

namespace views_test {

namespace {

// Field names and types, captions, UI types, methods and style classes.
const std::vector<std::u16string> kPlainTexts = {
    u"Id",           u"Name",         u"text",
    u"Account Form", u"Account List", u"JText",
    u"Button",       u"NewRecord",    u"WriteRecord",
    u"New",          u"Go",           u"active",
    u"inactive",     u"Link",         u"JComboBox",
    u"JCheckBox",    u"ExecuteQuery", u"Save",
    u"NameCtl",      u"IdCtl",        u"NewBtn",
    u"Account",      u"DeleteRecord", u"PlainText",
    u"URL",          u"CopyRecord",   u" Name (DESCENDING), Id",
    u"Say \"Hi\"",
};

// The string cache: the plain texts, the UI types that show no native control, the tricky names and the
// buttons' texts.
const std::vector<std::u16string> kStringCache = [] {
    // kPlainTexts is defined earlier in this source file, so it is initialized before this copy is
    // made. Static initializers in other source files must not call Cached, as this list may not
    // exist yet.
    std::vector<std::u16string> texts = kPlainTexts;
    for (std::u16string_view text : {u"ImageControl", u"ChartControl", u"null", u"DontEncodeData"})
        texts.emplace_back(text);
    texts.insert(texts.end(), std::begin(kTrickyNames), std::end(kTrickyNames));
    texts.insert(texts.end(), std::begin(kButtonTexts), std::end(kButtonTexts));
    texts.insert(texts.end(), std::begin(kTypedFieldTexts), std::end(kTypedFieldTexts));
    return texts;
}();

// Name and type both go in as cache positions: for the field Id, "n" is "0" and "t" is "2".
CKXAxPropertySet FieldInfo(std::u16string_view name) {
    return Set(u"f", {{u"n", Cached(name)}, {u"t", Cached(u"text")}});
}

// Values are encoded as they are, not as cache positions, and must follow the order of the
// component's fields.
CKXAxPropertySet RecordInfo(const CKXAtlStringArray& values) { return Set(u"r", {{u"v", Encoded(values)}}); }

}  // namespace

CKXAxPropertySet Set(std::u16string_view type, Properties properties) {
    CKXAxPropertySet set(type);
    for (const auto& [name, value] : properties)
        set.SetProperty(name, value);
    return set;
}

std::u16string Encoded(const CKXAtlStringArray& items) {
    std::u16string text;
    CKXAxUtil::EncodeStringArray(items, text);
    return text;
}

std::u16string Cached(std::u16string_view text) {
    const auto found = std::find(kStringCache.begin(), kStringCache.end(), text);
    // A text missing from the list fails here, instead of yielding a position one past the end
    // that the application could not resolve.
    if (found == kStringCache.end()) throw std::logic_error("text not in the fixture's string cache");
    // The distance from the start is the position, counted from zero: "Id" gives "0", "Name" gives
    // "1" and "Button" gives "6".
    return platform::FromUtf8(std::to_string(found - kStringCache.begin()));
}

// The name, caption and method must be in the string cache, or Cached throws. The span and the
// values in `more` are passed on unchanged, so a caller wraps a value of `more` in Cached itself
// where a position is wanted.
CKXAxPropertySet ButtonInfo(std::u16string_view name, std::u16string_view caption, Properties more,
                            std::u16string_view span, std::u16string_view method) {
    CKXAxPropertySet info = Set(u"c", {{u"n", Cached(name)},
                                       {u"t", Cached(u"Button")},
                                       {u"sp", std::u16string(span)},
                                       {u"mn", Cached(method)}});
    if (!caption.empty()) info.SetProperty(u"dn", Cached(caption));
    for (const auto& [key, value] : more)
        info.SetProperty(key, value);
    return info;
}

std::string Utf8(std::u16string_view text) { return platform::ToUtf8(text); }

// ----- Factory -----

std::unique_ptr<IAxView> ViewClientFactory::CreateView(CKXAxApp& app) {
    return std::make_unique<CKXAxView>(app);
}

std::unique_ptr<IAxBusObj> ViewClientFactory::CreateBusObj(CKXAxApp& app) {
    return std::make_unique<CKXAxBusObj>(app);
}

std::unique_ptr<IAxService> ViewClientFactory::CreateService(CKXAxApp& app) {
    return std::make_unique<CKXAxService>(app);
}

IAxLocaleObject* ViewClientFactory::GetLocaleObject(IAxLocale* locale) {
    // The qualifier matters: an unqualified call would find this member and recurse without end.
    return busdata::GetLocaleObject(locale);
}

// ----- Fixture -----

ViewTest::ViewTest()
    : localeClass(CLSID_AxLocale, u"", [](const IID& iid, void** object) {
          // The local pointer holds the new locale only during this call. The caller keeps the
          // reference that QueryInterface adds, and a failed Create returns its code before the
          // empty pointer is used.
          platform::ComPtr<CKXAxLocale> locale;
          const HRESULT hr = CKXAxLocale::Create(&locale);
          return FAILED(hr) ? hr : locale->QueryInterface(iid, object);
      }) {
    app = testsupport::CreatePageApp(factory, page, face, alerts);
}

// The destructor body runs before the members are destroyed, so the page, factory, class
// registration and backend still exist while the application is taken down.
ViewTest::~ViewTest() { testsupport::DestroyPageApp(app); }

void ViewTest::Start(const CKXAxPropertySet* view, const CKXAxPropertySet* account) {
    CKXAxPropertySet info(u"api");
    info.SetProperty(u"pu", PageUrl());
    info.SetProperty(u"ckn", u"KSID");
    info.SetProperty(u"_sn", u"S1");
    info.SetProperty(u"KRN", u"42");
    info.SetProperty(u"UC", u"0");
    info.SetProperty(u"vsf", u"_zor._zorshadow");
    CKXAtlStringArray cache;
    // The order must stay that of kStringCache, since Cached computes positions from that list.
    for (const std::u16string& text : kStringCache)
        cache.Add(text);
    info.AddChild(Set(u"sc", {{u"v", Encoded(cache)}}));
    info.AddChild(Set(u"rct", {{u"n", u"Form Row Counter Total Known"}, {u"v", u"%1 of %2"}}));
    info.AddChild(Set(u"rct", {{u"n", u"List Row Counter Total Unknown"}, {u"v", u"%1 - %2 of %3+"}}));
    info.AddChild(Set(u"rct", {{u"n", u"No Records"}, {u"v", u"No Records"}}));
    // This goes out before the other object infos because their field names, types and sort text
    // are positions in the cache it carries.
    app->ProcessObjectInfo(info);

    CKXAxPropertySet fields(u"fl");
    fields.AddChild(FieldInfo(u"Id"));
    fields.AddChild(FieldInfo(u"Name"));
    CKXAxPropertySet records = Set(u"rl", {{u"nmr", u"3"}, {u"inrk", u"1"}, {u"atr", u"0"}, {u"crnm", u"1"}});
    // Each record lists Id and then Name, matching the two fields added above.
    records.AddChild(RecordInfo({u"1-A", u"Alpha"}));
    records.AddChild(RecordInfo({u"1-B", u"Beta"}));
    records.AddChild(RecordInfo({u"1-C", u"Gamma"}));
    CKXAxPropertySet busComp = Set(u"bci", {{u"n", u"Account"}, {u"st", Cached(u" Name (DESCENDING), Id")}});
    // This value is the id by which Account() finds the component and which NewApplet writes as
    // "bci". A set passed as `account` needs the same value for both to work.
    busComp.SetValue(u"1");
    busComp.AddChild(Set(u"rfl"));
    busComp.AddChild(fields);
    busComp.AddChild(records);
    CKXAxPropertySet newBusComp(u"nbc");
    newBusComp.AddChild(account ? *account : busComp);
    CKXAxPropertySet busObj = Set(u"boi", {{u"n", u"Account BO"}});
    busObj.SetValue(u"Z1");
    busObj.AddChild(newBusComp);
    CKXAxPropertySet newBusObj(u"nbo");
    // The nesting is built from the inside out: a set has its own children before it is added to
    // its parent, so nothing depends on whether AddChild copies.
    newBusObj.AddChild(busObj);
    CKXAxPropertySet busObjInfo(u"api");
    busObjInfo.AddChild(newBusObj);
    app->ProcessObjectInfo(busObjInfo);

    CKXAxPropertySet newView = Set(u"nv", {{u"imv", u"1"}});
    newView.AddChild(view ? *view : ViewInfo());
    CKXAxPropertySet viewInfo(u"api");
    viewInfo.AddChild(newView);
    app->ProcessObjectInfo(viewInfo);
    (void)TakeRequests();
    // Together with the requests dropped just above, this leaves a test with only what its own
    // actions cause.
    asserts.Clear();
}

// Needs the application's start-up to be done. It also discards the requests and assertion reports
// gathered so far, so a test must read those it wants beforehand.
void ViewTest::GiveLocale() {
    CKXAxPropertySet localeInfo(u"li");
    localeInfo.AddChild(Set(u"GetLocalString"));
    CKXAxPropertySet newLocale(u"nl");
    newLocale.AddChild(localeInfo);
    CKXAxPropertySet info(u"api");
    info.AddChild(newLocale);
    app->ProcessObjectInfo(info);
    (void)TakeRequests();
    asserts.Clear();
}

CKXAxPropertySet ViewTest::ViewInfo() {
    CKXAxPropertySet view = Set(u"vi", {{u"n", u"Account View"}});
    view.SetValue(u"Z1");
    return view;
}

CKXAxPropertySet ViewTest::NewApplet(std::u16string_view name, std::u16string_view varName, Properties more,
                                     std::vector<CKXAxPropertySet> children, std::u16string_view kind) {
    CKXAxPropertySet info =
        Set(u"ai", {{u"n", std::u16string(name)}, {u"i", std::u16string(varName)}, {u"bci", u"1"}});
    // The variable name is stored twice, as the property "i" and as the value of the set.
    info.SetValue(varName);
    for (const auto& [key, value] : more)
        info.SetProperty(key, value);
    for (CKXAxPropertySet& child : children)
        info.AddChild(child);
    CKXAxPropertySet applet(kind);
    applet.AddChild(info);
    return applet;
}

// Property values go in unchanged, so texts that the application looks up in its cache must
// already be wrapped in Cached.
CKXAxPropertySet ViewTest::Controls(std::initializer_list<Properties> controls) {
    CKXAxPropertySet list(u"cl");
    for (const Properties& control : controls)
        list.AddChild(Set(u"c", control));
    return list;
}

CKXAxPropertySet ViewTest::ControlsOf(std::vector<CKXAxPropertySet> controls) {
    CKXAxPropertySet list(u"cl");
    for (CKXAxPropertySet& control : controls)
        list.AddChild(control);
    return list;
}

CKXAxView& ViewTest::View() {
    // The unchecked cast relies on ViewClientFactory, which makes its views as CKXAxView.
    auto* view = static_cast<CKXAxView*>(app->GetView(u""));
    if (!view) throw std::logic_error("the application has no main view");
    return *view;
}

CKXAxApplet& ViewTest::Applet(std::u16string_view name) {
    CKXAxApplet* applet = View().GetApplet(name);
    if (!applet) throw std::logic_error("no such applet");
    return *applet;
}

CKXAxBusComp& ViewTest::Account() {
    auto* busObj = static_cast<CKXAxBusObj*>(app->GetBusObj(u""));
    CKXAxBusComp* busComp = nullptr;
    // The null test comes first, so the lookup never runs on a missing business object; both
    // failures end in the same exception.
    if (!busObj || !busObj->GetBusCompByVarName(u"1", busComp)) throw std::logic_error("no component \"1\"");
    return *busComp;
}

platform::Document& ViewTest::ViewDocument() const {
    return page.Document(u"_zorclient._zorcontent._zorview");
}

void ViewTest::LoadLayout(std::u16string_view html, std::u16string_view frameMap) {
    platform::Document& document = ViewDocument();
    document.LoadHtml(html);
    platform::ComPtr<IHTMLWindow2> window(document.ParentWindow());
    // The view is told last, when the markup is already in the document it will look at.
    View().OnLoad(window.Get(), frameMap);
}

std::string ViewTest::InnerHtml(std::u16string_view id) const {
    platform::Element* element = ViewDocument().GetElementById(id);
    // An element that exists but is empty gives "", so a test can tell it from a missing one.
    if (!element) return "<none>";
    return Utf8(element->InnerHtml());
}

std::vector<webengine::Request> ViewTest::TakeRequests() {
    std::vector<webengine::Request> requests = engine.Requests();
    // Drops the requests handed out by earlier calls. With 5 seen and 7 recorded, the first 5 go,
    // 2 are returned and the count becomes 7. The engine's list must not shrink between calls, or
    // this range would run past its end.
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(seenRequests_));
    seenRequests_ += requests.size();
    return requests;
}

CKXAxPropertySet ViewTest::InputOf(const webengine::Request& request) {
    CKXAxPropertySet input;
    // A failed decode marks the test as failed but does not stop it; the set is still returned.
    // The fatal ASSERT form cannot be used in a function that returns a value.
    EXPECT_TRUE(input.DecodeFromString(request.Form(u"ZORIPS")));
    return input;
}

}  // namespace views_test
