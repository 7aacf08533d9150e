#include "module/kxmodule.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "app/axclientfactory.h"
#include "busdata/axbusobj.h"
#include "busdata/axlocale.h"
#include "busdata/axservice.h"
#include "commands/axnavctrlapp.h"
#include "envcheck/cenvchk.h"
#include "fieldctrl/genctrl.h"
#include "foundation/axobjectbase.h"
#include "foundation/axtimer.h"
#include "lists/karveldataobject.h"
#include "module/objectmap.h"
#include "module/registration.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_object.h"
#include "platform/ole/internet_shortcut.h"
#include "platform/page/browser_registration.h"
#include "platform/page/security_zones.h"
#include "platform/registry/registry.h"
#include "views/axhistrmgr.h"
#include "views/axlayouthandler.h"
#include "views/axlistapplet.h"
#include "views/axview.h"

namespace {

// A drag out of a list applet carries the list side's data object.
class ListDragData final : public IAxListDragData {
public:
    explicit ListDragData(platform::ComPtr<CKXKarvelDataObj> object) : m_object(std::move(object)) {}
    HRESULT SetKarvelFormat(std::u16string_view text) override { return m_object->SetKarvelFormat(text); }
    HRESULT OnDropBookmarks(std::u16string_view text) override { return m_object->OnDropBookmarks(text); }
    platform::ComPtr<IDataObject> GetDataObject() override {
        platform::ComPtr<IDataObject> data;
        (void)platform::QueryInterfaceTo(m_object.Get(), &data);
        return data;
    }

private:
    platform::ComPtr<CKXKarvelDataObj> m_object;
};

std::unique_ptr<IAxListDragData> MakeListDragData() {
    platform::ComPtr<CKXKarvelDataObj> object;
    if (FAILED(platform::CreateComObject(&object))) return nullptr;
    return std::make_unique<ListDragData>(std::move(object));
}

// An address inside the module, to ask the loader which file it came from.
const char kModuleAnchor = 0;

// The client factory through which the application creates the objects of the layers above it; each
// layer fills the creators it owns.
ComposedClientFactory& ModuleClientFactory() {
    static ComposedClientFactory factory;
    return factory;
}

ClassObjects& ModuleClassObjects() {
    static ClassObjects classObjects(KarvelObjectMap());
    return classObjects;
}

// Registration and unregistration each reach the user's registry file in one atomic replacement.
template <typename F>
HRESULT InOneWrite(F&& run) {
    platform::Registry::Batch batch(platform::CurrentRegistry());
    const HRESULT hr = run();
    const LSTATUS written = batch.Commit();
    return FAILED(hr) || written == ERROR_SUCCESS ? hr : HRESULT_FROM_WIN32(written);
}

}  // namespace

void InitializeKarvelModule() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The module is loaded: CoCreateInstance reaches its classes through the registry, which names this
        // file as their in-process server once DllRegisterServer ran.
        platform::ClassRegistry::Instance().RegisterInProcServer(KarvelModulePath(), &DllGetClassObject);
        // The client objects make their script faces from the same table.
        (void)CKXAxObjectBase::SetScriptFaceMaker(MakeScriptFace);
        // The classes the application creates by class id that are not in the object map.
        busdata::RegisterLocaleClasses();
        foundation::RegisterTimerClass();
        // The browser's own class that the browser check creates.
        platform::RegisterInternetSecurityManager();
        // The shell's class whose files a drag out of a list offers.
        platform::RegisterInternetShortcutClass();
        CKXAxListApplet::SetDragDataMaker(MakeListDragData);

        ComposedClientFactory& factory = ModuleClientFactory();
        factory.createBusObj = [](CKXAxApp& app) -> std::unique_ptr<IAxBusObj> {
            return std::make_unique<CKXAxBusObj>(app);
        };
        factory.createService = [](CKXAxApp& app) -> std::unique_ptr<IAxService> {
            return std::make_unique<CKXAxService>(app);
        };
        factory.getLocaleObject = busdata::GetLocaleObject;
        views::RegisterClientFactory(factory);
        commands::RegisterClientFactory(factory);
        factory.createLayoutHandler = CreateLayoutHandler;
        factory.createHistMgr = CreateHistMgr;
        factory.createEnvCheck = CreateEnvCheck;
        SetAxClientFactory(&factory);
    });
}

std::u16string KarvelModulePath() {
    Dl_info info{};
    if (!::dladdr(&kModuleAnchor, &info) || !info.dli_fname) return {};
    std::filesystem::path path = info.dli_fname;
    std::error_code error;
    // The main program can be named relative to a working folder that has changed since it started.
    if (path.is_relative()) {
        const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) path = executable;
    }
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return platform::FromUtf8((error ? path : canonical).string());
}

extern "C" {

HRESULT DllCanUnloadNow() {
    if (platform::ModuleLockCount() > 0) return S_FALSE;
    // The host unloads the module once it hears S_OK: the files the module left for other programs go
    // with it. A host that never asks leaves them until the process ends.
    CKXJGenCtrl::RemoveRTCExportFolder();
    return S_OK;
}

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    InitializeKarvelModule();
    return ModuleClassObjects().Get(clsid, iid, object);
}

HRESULT DllRegisterServer() {
    InitializeKarvelModule();
    return InOneWrite([] {
        const HRESULT hr = RegisterKarvelModule(KarvelObjectMap(), KarvelModulePath());
        if (FAILED(hr)) return hr;
        // The browser the module runs in here is the page stand-in, installed with it: its version keys
        // and its modules' versions.
        const LSTATUS browser = platform::RegisterBrowserVersionKeys();
        if (browser != ERROR_SUCCESS) return HRESULT_FROM_WIN32(browser);
        platform::RegisterBrowserModules();
        return hr;
    });
}

HRESULT DllUnregisterServer() {
    InitializeKarvelModule();
    return InOneWrite([] { return UnregisterKarvelModule(KarvelObjectMap(), KarvelModulePath()); });
}
}
