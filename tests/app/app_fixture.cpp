/*
 * Gives each test a fresh application object surrounded by fakes, and takes it down afterwards.
 * The constructor installs the client factory and prepares windows and cache folder before
 * CreateApp binds the application to its face, document, client site and alert sink. Tests then
 * push property sets through ProcessObjectInfo, using Start and ShowMainView, and read the outcome
 * from the fakes or TakeRequests. Factory and tracer are shared beyond the fixture, so the
 * destructor resets both.
 */
#include "app_fixture.h"

#include "foundation/axuiproperty.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/classids.h"
#include "platform/base/text.h"
#include "platform/page/browser.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "support/host_fakes.h"
#include "support/ui_properties.h"

namespace apptest {

namespace {

template <typename T>
platform::ClassCreator CreatorOf(platform::ComPtr<T> object) {
    // The lambda holds its own reference and queries the same object on each creation, so a test
    // can inspect the very instance the application received.
    return [object](const IID& iid, void** result) { return object->QueryInterface(iid, result); };
}

}  // namespace

platform::ComPtr<FakeClientSite> FakeClientSite::Create(platform::Document& document) {
    platform::ComPtr<FakeClientSite> site;
    (void)platform::CreateComObject(&site);
    site->services = platform::ControlSite::Create(document);
    return site;
}

namespace {

const testsupport::HostFake kAppSiteChecked(testsupport::HostObject::Site, "app FakeClientSite",
                                            [](platform::Document& document) {
                                                return testsupport::Counted(static_cast<IOleClientSite*>(
                                                    FakeClientSite::Create(document).Get()));
                                            });

}  // namespace

// The class declares both fakes ahead of their registrations, so they already exist when CreatorOf
// copies the pointers. Reordering those members would break this.
AppTest::AppTest()
    : commandManagerClass(CLSID_CoCommandManager, u"", CreatorOf(commandManager)),
      localeClass(CLSID_AxLocale, u"", CreatorOf(locale)) {
    CKXClientTracer::GetInstance().ResetForTesting();
    SetAxClientFactory(&factory);

    browserWindow = platform::CreateWindowEx(0, u"Static", u"browser", WS_POPUP, 0, 0, 800, 600, nullptr);
    tabWindow = platform::CreateWindowEx(0, u"Static", u"tab", WS_POPUP, 0, 0, 800, 600, nullptr);
    page.Browser().MainWebBrowser().SetWindowHandles(browserWindow, tabWindow);
    // The application's attachment folder lies in the test's scratch folder.
    asserts.environment().Set(u"XDG_CACHE_HOME", platform::FromUtf8(CacheHome().string()));

    CreateApp();
}

void AppTest::CreateApp() {
    // Destroys an earlier application first; the assignment alone would construct the new one
    // while the old still existed.
    app.reset();
    app = std::make_unique<CKXAxApp>(face->GetUnknown());
    face->Init(app.get(), app.get());

    // As the face's client site is set: the document and then the site.
    platform::ComPtr<IHTMLDocument2> document(&page.Document(u""));
    app->SetDocument(document.Get());
    // The fixture keeps no pointer to this site, so after this statement it lives only through
    // references taken by the callee.
    app->SetClientSite(FakeClientSite::Create(page.Document(u"")).Get());
    app->RegisterMsgSuppressionObject(alerts.Get());
}

AppTest::~AppTest() {
    // Has to come first: left to member destruction, the application would outlive this body and
    // still exist when ExpectNoApplicationLeft runs.
    app.reset();
    platform::DestroyWindow(browserWindow);
    platform::DestroyWindow(tabWindow);
    SetAxClientFactory(nullptr);
    testsupport::ExpectNoApplicationLeft();
    CKXClientTracer::GetInstance().ResetForTesting();
}

CKXAxPropertySet AppTest::FirstObjectInfo() const {
    CKXAxPropertySet info(u"api");
    info.SetProperty(u"pu", PageUrl());
    info.SetProperty(u"ckn", u"KSID");
    info.SetProperty(u"_sn", u"S1");
    info.SetProperty(u"KRN", u"42");
    info.SetProperty(u"UC", u"0");
    info.SetProperty(u"rqc", u"5");
    info.SetProperty(u"n", u"Karvel");
    info.SetProperty(u"lt", u"2026-12-14 06:00:00");
    info.SetProperty(u"vfn", u"_zorclient._zorcontent._zorview");
    CKXAxPropertySet* localeChild = info.AddNewChild();
    localeChild->SetType(u"nl");
    localeChild->AddNewChild()->SetType(u"li");
    CKXAxPropertySet* layoutChild = info.AddNewChild();
    layoutChild->SetType(u"ncm");
    layoutChild->SetProperty(u"msz", u"3");
    return info;
}

void AppTest::Start(const CKXAxPropertySet& objectInfo) {
    CKXAxPropertySet copy(objectInfo);
    app->ProcessObjectInfo(copy);
    // Drops the start-up requests, so a test's next TakeRequests returns just what came
    // afterwards.
    TakeRequests();
}

void AppTest::ShowMainView() {
    CKXAxPropertySet info(u"api");
    CKXAxPropertySet* busObj = info.AddNewChild();
    busObj->SetType(u"nbo");
    CKXAxPropertySet* busObjInfo = busObj->AddNewChild();
    busObjInfo->SetType(u"boi");
    busObjInfo->SetValue(u"1");
    CKXAxPropertySet* view = info.AddNewChild();
    view->SetType(u"nv");
    view->SetProperty(u"imv", u"1");
    CKXAxPropertySet* viewInfo = view->AddNewChild();
    viewInfo->SetType(u"vi");
    viewInfo->SetProperty(u"n", u"Account View");
    app->ProcessObjectInfo(info);
    // The view is dereferenced unchecked, so the object info processed above must have created it.
    FakeApplet& applet = factory.view->AddApplet(u"Account List");
    factory.view->activeApplet = &applet;
}

std::vector<webengine::Request> AppTest::TakeRequests() {
    std::vector<webengine::Request> requests = engine.Requests();
    // Relies on the engine keeping its full request history. With 3 requests seen and 5 recorded,
    // the first 3 are erased, 2 are returned and the count becomes 5.
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(seenRequests_));
    seenRequests_ += requests.size();
    return requests;
}

CKXAxPropertySet AppTest::Decoded(std::u16string_view text) {
    CKXAxPropertySet set;
    EXPECT_TRUE(set.DecodeFromString(text));
    return set;
}

std::vector<BrokenReply> BrokenServerReplies(std::u16string_view key) {
    // The lambdas run after this function returns, so they capture an owned copy instead of the
    // caller's view.
    const std::u16string name(key);
    using webengine::Reply;
    // Entries hold factories, so each call builds a new reply. The encoded empty set is a plain
    // RPC reply without the key, unlike the empty reply, whose body is blank.
    return {
        {"a dropped connection", [] { return Reply::DropConnection(); }},
        {"an error page", [] { return Reply::Html("<html>Internal Server Error</html>").HttpStatus(500); }},
        {"a reply cut short",
         [name] { return Reply::Rpc().Set(name, std::u16string(4000, u'x')).CutOffAfter(100); }},
        {"a reply that is no property set",
         [name] { return Reply::Rpc().Body(platform::ToUtf8(name) + "=what no property set is"); }},
        {"an empty reply", [] { return Reply::Rpc().Body(""); }},
        {"the encoded empty set", [] { return Reply::Rpc(); }},
        {"a silent server", [name] { return Reply::Rpc().Set(name, u"late").Hold(); }, true},
    };
}

}  // namespace apptest
