/*
 * Holds the method bodies that reach into the application or need the complete fake types,
 * together with the creators. A client factory hands each new object to the application by
 * unique_ptr and keeps a plain pointer for the test to look through. The view finds its business
 * object through the application on its first object info and links itself back to it. A service
 * call is recorded, packed into a request set and sent through the application's CallZOR, so the
 * caller gets the engine's answer and not a canned one.
 */
#include "app_fakes.h"

#include "foundation/copropertyset.h"
#include "platform/base/text.h"

namespace apptest {

namespace {

// The fakes make no script face.
HRESULT NoFace(IKXCoObjectInternal** face) {
    // Success with a null face, so a caller has to test the pointer as well as the HRESULT. A null
    // argument is accepted too.
    if (face) *face = nullptr;
    return S_OK;
}

}  // namespace

HRESULT FakeBusComp::CreateCOMObject(IKXCoObjectInternal** face) { return NoFace(face); }
HRESULT FakeControl::CreateCOMObject(IKXCoObjectInternal** face) { return NoFace(face); }
HRESULT FakeApplet::CreateCOMObject(IKXCoObjectInternal** face) { return NoFace(face); }
HRESULT FakeBusObj::CreateCOMObject(IKXCoObjectInternal** face) { return NoFace(face); }
HRESULT FakeView::CreateCOMObject(IKXCoObjectInternal** face) { return NoFace(face); }
HRESULT FakeService::CreateCOMObject(IKXCoObjectInternal** face) { return NoFace(face); }

void FakeView::ProcessObjectInfo(CKXAxPropertySet& info) {
    infos.push_back(info);
    info.GetProperty(u"n", m_name);
    // The lookup runs while no business object is set; one given earlier through SetBusObj stays,
    // and its back pointer is then not touched here.
    if (!busObj) {
        busObj = static_cast<CKXAxApp*>(GetApp())->GetBusObj(u"");
        if (auto* fake = dynamic_cast<FakeBusObj*>(busObj)) fake->view = this;
    }
}

IAxApplet* FakeView::GetApplet(std::u16string_view name) {
    for (const auto& applet : applets) {
        // Case is ignored and the first match wins; the applet stays owned by the view.
        if (platform::EqualsNoCase(applet->GetName(), name)) return applet.get();
    }
    return nullptr;
}

bool FakeService::InvokeMethod(std::u16string_view method, CKXAxPropertySet& input,
                               CKXAxPropertySet& output) {
    // Recorded before the call goes out, so a call that fails is listed too.
    invoked.emplace_back(method);
    CKXAxPropertySet request;
    request.SetProperty(u"ZORCmd", u"InvokeMethod");
    request.SetProperty(u"ZORService", m_name);
    request.SetProperty(u"ZORMethod", method);
    std::u16string encoded;
    // The arguments travel as one encoded string inside the request, not as a child set.
    input.EncodeAsString(encoded, false);
    request.SetProperty(u"ZORIPS", encoded);
    return static_cast<CKXAxApp*>(GetApp())->CallZOR(this, request, output);
}

platform::ComPtr<FakeLocale> FakeLocale::Create() {
    platform::ComPtr<FakeLocale> locale;
    (void)platform::CreateComObject(&locale);
    return locale;
}

platform::ComPtr<FakeCommandManager> FakeCommandManager::Create() {
    platform::ComPtr<FakeCommandManager> manager;
    (void)platform::CreateComObject(&manager);
    return manager;
}

HRESULT FakeCommandManager::ProcessNotifications(IKXPropertySet* set) {
    // A set that yields no property data is refused, and nothing is recorded for it.
    CKXAxPropertySet* data = CKXCoPropertySet::GetDataFromCOM(set);
    if (!data) return E_INVALIDARG;
    notifications.push_back(*data);
    return S_OK;
}

platform::ComPtr<FakeAppEvents> FakeAppEvents::Create() {
    platform::ComPtr<FakeAppEvents> events;
    (void)platform::CreateComObject(&events);
    return events;
}

platform::ComPtr<FakeTimer> FakeTimer::Create() {
    platform::ComPtr<FakeTimer> timer;
    (void)platform::CreateComObject(&timer);
    return timer;
}

platform::ComPtr<FakeCAS> FakeCAS::Create() {
    platform::ComPtr<FakeCAS> tool;
    (void)platform::CreateComObject(&tool);
    return tool;
}

namespace {

class FakeEnvCheck final : public IAxEnvCheck {
public:
    FakeEnvCheck(FakeClientFactory& factory) : factory_(factory) {}
    // The answer is read from the factory at the time of the run, so a change to envCheckPasses
    // after the check was created still counts. The factory must outlive the check.
    bool Run(std::u16string_view version, bool) override {
        factory_.envCheckVersions.emplace_back(version);
        return factory_.envCheckPasses;
    }

private:
    FakeClientFactory& factory_;
};

}  // namespace

std::unique_ptr<IAxView> FakeClientFactory::CreateView(CKXAxApp& app) {
    auto created = std::make_unique<FakeView>(app);
    // Taken before ownership moves to the caller; good for as long as the application keeps the
    // view.
    view = created.get();
    return created;
}

std::unique_ptr<IAxHistMgr> FakeClientFactory::CreateHistMgr(CKXAxApp&) {
    auto created = std::make_unique<FakeHistMgr>();
    histMgr = created.get();
    return created;
}

std::unique_ptr<IAxLayoutHandler> FakeClientFactory::CreateLayoutHandler(CKXAxApp&, int cacheSize) {
    auto created = std::make_unique<FakeLayoutHandler>(cacheSize);
    layoutHandler = created.get();
    return created;
}

std::unique_ptr<IAxNavCtrlMgr> FakeClientFactory::CreateNavCtrlMgr(CKXAxApp&) {
    auto created = std::make_unique<FakeNavCtrlMgr>();
    navCtrlMgr = created.get();
    return created;
}

std::unique_ptr<IAxEnvCheck> FakeClientFactory::CreateEnvCheck(CKXAxApp&, const CKXAxPropertySet& settings) {
    envCheckSettings.push_back(settings);
    return std::make_unique<FakeEnvCheck>(*this);
}

std::unique_ptr<IAxBusObj> FakeClientFactory::CreateBusObj(CKXAxApp& app) {
    auto created = std::make_unique<FakeBusObj>(app);
    busObj = created.get();
    return created;
}

std::unique_ptr<IAxService> FakeClientFactory::CreateService(CKXAxApp& app) {
    auto created = std::make_unique<FakeService>(app);
    service = created.get();
    // The pointer shows just the last service; the count tells a reused service from a newly made
    // one.
    ++servicesCreated;
    return created;
}

IAxLocaleObject* FakeClientFactory::GetLocaleObject(IAxLocale* locale) {
    // Gives null for a locale of another class.
    return dynamic_cast<FakeLocale*>(locale);
}

}  // namespace apptest
