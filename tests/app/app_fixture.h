// An application object in a page, talking to the stand-in web engine over loopback HTTP: the page
// fixture's browser with its frame tree and recording script host, fakes of the layers above the
// application and of its command manager and locale, a fake clock, the headless window system and an
// assertion recorder. The application's message boxes go to a message-suppression object, so a test
// reads the alerts it showed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/axapp.h"
#include "app_fakes.h"
#include "platform/base/clock.h"
#include "platform/ui/headless.h"
#include "support/assert_recorder.h"
#include "support/page_app.h"
#include "support/page_fixture.h"
#include "support/web_engine_fixture.h"
#include "webengine/reply.h"

namespace apptest {

using testsupport::FakeAppFace;

// What a dead, silent or broken server answers a request whose reply would carry `key`: a dropped
// connection, an error page, a reply cut short, one that is no property set, an empty one (the RPC header
// and no body), and one held until released (`silent`: the case's client must see its receive time-out
// pass).
struct BrokenReply {
    const char* what;
    std::function<webengine::Reply()> reply;
    bool silent = false;
};
std::vector<BrokenReply> BrokenServerReplies(std::u16string_view key);

// The control site of K_App in the page: its client site with the browser's services.
class FakeClientSite final : public platform::ComObject<FakeClientSite, IOleClientSite, IServiceProvider> {
public:
    static platform::ComPtr<FakeClientSite> Create(platform::Document& document);

    HRESULT GetContainer(IOleContainer** container) override {
        if (container) *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT QueryService(const GUID& service, const IID& iid, void** object) override {
        return services->QueryService(service, iid, object);
    }

    platform::ComPtr<IServiceProvider> services;
};

class AppTest : public testsupport::WebEngineTest {
protected:
    AppTest();
    ~AppTest() override;

    // A new application in the page, as the page creates K_App: face, document, client site.
    void CreateApp();
    // The application's first object info: the page URL of the engine, the session in the request key
    // "KSID" ("S1"), request number "42", request counter "5", the locale and a layout handler.
    CKXAxPropertySet FirstObjectInfo() const;
    // Hands the object info to the application, as the page's script hands over the first reply.
    void Start(const CKXAxPropertySet& objectInfo);
    void Start() { Start(FirstObjectInfo()); }
    // Object info that makes a business object of zone "1" and a main view "Account View" over it with
    // the applet "Account List", which becomes active.
    void ShowMainView();
    FakeView& View() { return *factory.view; }
    FakeApplet& ActiveApplet() { return *factory.view->applets.front(); }

    // The user's cache folder, in which the application keeps its attachment folder.
    std::filesystem::path CacheHome() const { return asserts.folder() / "cache"; }

    // The requests the engine got since the last call.
    std::vector<webengine::Request> TakeRequests();
    // A set's encoded text in the reply form.
    static CKXAxPropertySet Decoded(std::u16string_view text);

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    testsupport::AssertRecorder asserts;
    testsupport::PageFixture page;
    FakeClientFactory factory;
    platform::ComPtr<FakeCommandManager> commandManager = FakeCommandManager::Create();
    platform::ComPtr<FakeLocale> locale = FakeLocale::Create();
    platform::ScopedClassRegistration commandManagerClass;
    platform::ScopedClassRegistration localeClass;
    platform::ComPtr<FakeAppFace> face = FakeAppFace::Create();
    platform::ComPtr<FakeAppEvents> alerts = FakeAppEvents::Create();
    HWND browserWindow = nullptr;
    HWND tabWindow = nullptr;
    std::unique_ptr<CKXAxApp> app;

private:
    size_t seenRequests_ = 0;
};

}  // namespace apptest
