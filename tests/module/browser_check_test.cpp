// The browser check as a page meets it: the module registered into the registry, the page creating K_App
// through the module's class factory, and the web engine's first reply carrying the check settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/axprops.h"
#include "foundation/axuiproperty.h"
#include "foundation/typelib/classids.h"
#include "foundation/typelib/ikxapp.h"
#include "module/kxmodule.h"
#include "module/objectmap.h"
#include "module/registration.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/com/ole_control.h"
#include "platform/kernel/version_info.h"
#include "platform/page/browser.h"
#include "platform/page/browser_registration.h"
#include "platform/registry/registry.h"
#include "platform/ui/headless.h"
#include "platform/ui/window.h"
#include "support/assert_recorder.h"
#include "support/host_fakes.h"
#include "support/page_container.h"
#include "support/page_fixture.h"
#include "support/ui_properties.h"
#include "support/web_engine_fixture.h"

namespace {

// K_App's site in the page: the document as its container and the browser's services.
class ObjectSite final : public platform::ComObject<ObjectSite, IOleClientSite, IServiceProvider> {
public:
    explicit ObjectSite(platform::Document& document)
        : document_(document), services_(platform::ControlSite::Create(document)) {}

    HRESULT GetContainer(IOleContainer** container) override {
        if (!container) return E_POINTER;
        *container = testsupport::NewPageContainer(static_cast<IHTMLDocument2*>(&document_));
        return S_OK;
    }
    HRESULT QueryService(const GUID& service, const IID& iid, void** object) override {
        return services_->QueryService(service, iid, object);
    }

private:
    platform::Document& document_;
    platform::ComPtr<platform::ControlSite> services_;
};

const testsupport::HostFake kBrowserCheckSiteChecked(
    testsupport::HostObject::Site, "browser check ObjectSite", [](platform::Document& document) {
        platform::ComPtr<ObjectSite> site;
        (void)platform::CreateComObject(&site, document);
        return testsupport::Counted(static_cast<IOleClientSite*>(site.Get()));
    });

class BrowserCheckTest : public testsupport::WebEngineTest {
protected:
    BrowserCheckTest() {
        EXPECT_EQ(registered, S_OK);
        asserts.environment().Set(u"XDG_CACHE_HOME",
                                  platform::FromUtf8((asserts.folder() / "cache").string()));
        browserWindow = platform::CreateWindowEx(0, u"Static", u"browser", WS_POPUP, 0, 0, 800, 600, nullptr);
        tabWindow = platform::CreateWindowEx(0, u"Static", u"tab", WS_POPUP, 0, 0, 800, 600, nullptr);
        page.Browser().MainWebBrowser().SetWindowHandles(browserWindow, tabWindow);
        // A user's registry has its "Software" key from the start.
        HKEY software = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_WRITE, &software, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(software);
    }
    ~BrowserCheckTest() override {
        if (app) (void)app->OnUnload(VARIANT_FALSE);
        app.Reset();
        // The process-wide current application holds the face last.
        testsupport::ExpectNoApplicationLeft();
        platform::DestroyWindow(browserWindow);
        platform::DestroyWindow(tabWindow);
    }

    // The page creates K_App and hands it its site and the web engine's first reply.
    void StartClient() {
        platform::ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(CLSID_CKXCoApp, IClassFactory::kIid,
                                    reinterpret_cast<void**>(factory.Receive())),
                  S_OK);
        ASSERT_EQ(
            factory->CreateInstance(nullptr, IKXAppScript::kIid, reinterpret_cast<void**>(app.Receive())),
            S_OK);
        platform::ComPtr<IOleObject> control;
        ASSERT_EQ(app.As(&control), S_OK);
        platform::ComPtr<ObjectSite> site;
        ASSERT_EQ(platform::CreateComObject(&site, page.Document(u"")), S_OK);
        ASSERT_EQ(control->SetClientSite(site.Get()), S_OK);

        CKXAxPropertySet reply;
        CKXAxPropertySet* info = reply.AddNewChild();
        info->SetType(u"api");
        info->SetProperty(u"pu", PageUrl());
        info->SetProperty(u"_sn", u"S1");
        info->SetProperty(u"KRN", u"1");
        info->SetProperty(u"rqc", u"1");
        info->SetProperty(u"vs", u"8.1.0");
        CKXAxPropertySet* check = info->AddNewChild();
        check->SetType(u"chc");
        check->SetProperty(u"hcpbgc", u"required");
        check->SetProperty(u"hcq823099", u"required");
        check->SetProperty(u"hcfd", u"optional");
        std::u16string text;
        ASSERT_TRUE(reply.EncodeAsString(text, false));
        VARIANT_BOOL done = VARIANT_FALSE;
        ASSERT_EQ(app->ProcessRPCInfo(BSTR(text), &done), S_OK);
    }

    std::optional<DWORD> StoredCheckFlag() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Karvel Systems, Inc.\\Browser Check", 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD value = 0;
        DWORD size = sizeof value;
        const LSTATUS status =
            RegQueryValueExW(key, u"8.1.0", nullptr, reinterpret_cast<uint8_t*>(&value), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::optional<DWORD>(value) : std::nullopt;
    }

    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
    // The module's classes installed, without the browser's keys that full registration adds.
    HRESULT registered = RegisterKarvelModule(KarvelObjectMap(), KarvelModulePath());
    platform::FileVersions files;
    platform::ScopedFileVersions scopedFiles{files};
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    testsupport::AssertRecorder asserts;
    testsupport::PageFixture page;
    HWND browserWindow = nullptr;
    HWND tabWindow = nullptr;
    platform::ComPtr<IKXAppScript> app;
};

// Registering the module installs the stand-in browser's version keys and its modules' versions, so the
// check finds the browser it runs in, and the browser's files pass the update items that read them.
// Nothing is shown, and the start goes on.
TEST_F(BrowserCheckTest, AfterRegistrationTheCheckRunsWithoutAnAlert) {
    ASSERT_EQ(DllRegisterServer(), S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, platform::kBrowserVersionKey, 0, KEY_READ, &key),
              ERROR_SUCCESS);
    char16_t version[32] = {};
    DWORD size = sizeof version;
    EXPECT_EQ(RegQueryValueExW(key, u"Version", nullptr, reinterpret_cast<uint8_t*>(version), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(std::u16string_view(version), platform::kBrowserVersion);
    DWORD handle = 0;
    EXPECT_GT(GetFileVersionInfoSizeW(u"/usr/lib/SHDOCVW.DLL", &handle), 0u);

    StartClient();
    EXPECT_TRUE(backend.MessageBoxes().empty());
    EXPECT_EQ(StoredCheckFlag(), 1u);
}

// Without the browser's keys the check cannot tell the browser's version: it says so and lets the start go
// on without storing anything.
TEST_F(BrowserCheckTest, WithoutTheBrowsersKeysTheCheckSaysItCannotRun) {
    StartClient();
    EXPECT_EQ(backend.MessageBoxes().size(), 1u);
    EXPECT_EQ(StoredCheckFlag(), std::nullopt);
}

}  // namespace
