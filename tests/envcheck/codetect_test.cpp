/*
 * Checks that the control compares the browser and tab handles it reads from its site with two
 * decimal strings. FakeSite plays the host: it answers the service queries and gives out a browser
 * that carries the handles passed to Set. Check calls the method by name through IDispatch, while
 * the last test also calls it directly. Set comes before SetClientSite, so the handles are there
 * when the control asks for them.
 */
#include "envcheck/codetect.h"

#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_call.h"
#include "platform/page/browser.h"
#include "platform/ui/window.h"
#include "support/host_fakes.h"

namespace {

using platform::ComPtr;

// A control's site in a browser whose frame window and tab have the given handles.
class FakeSite final : public platform::ComObject<FakeSite, IOleClientSite, IServiceProvider> {
public:
    void Set(HWND frame, HWND tab) {
        frame_ = frame;
        tab_ = tab;
    }
    HRESULT GetContainer(IOleContainer** container) override {
        if (container) *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT QueryService(const GUID& service, const IID& iid, void** object) override {
        // The site is its own top-level browser, so a caller that asks it for services next
        // reaches the branch below.
        if (service == SID_STopLevelBrowser) return QueryInterface(iid, object);
        if (service == SID_SWebBrowserApp || service == SID_SShellBrowser) {
            if (!browser_) {
                browserOwner_ = platform::Browser::Create();
                browser_ = &browserOwner_->MainWebBrowser();
            }
            // Set on each query, not just at creation, so that a later Set also reaches a browser
            // that already exists.
            browser_->SetWindowHandles(frame_, tab_);
            return browser_->QueryInterface(iid, object);
        }
        return E_NOINTERFACE;
    }

private:
    HWND frame_ = nullptr;
    HWND tab_ = nullptr;
    std::shared_ptr<platform::Browser> browserOwner_;
    platform::WebBrowser* browser_ = nullptr;
};

const testsupport::HostFake kCoDetectSiteChecked(testsupport::HostObject::Site, "codetect FakeSite",
                                                 [](platform::Document&) {
                                                     // Set is not called on this site, so both handles
                                                     // are null.
                                                     ComPtr<FakeSite> site;
                                                     (void)platform::CreateComObject(&site);
                                                     return testsupport::Counted(
                                                         static_cast<IOleClientSite*>(site.Get()));
                                                 });

VARIANT_BOOL Check(IDispatch* control, std::u16string_view browser, std::u16string_view tab) {
    VARIANT result;
    // ASSERT_EQ needs a void function, so a failed call is recorded here and the result is still
    // returned.
    EXPECT_EQ(platform::InvokeByName(control, u"CheckMultipleBrowser",
                                     {VARIANT(BSTR(browser)), VARIANT(BSTR(tab))}, &result),
              S_OK);
    return result.boolVal();
}

TEST(CoDetect, ComparesTheSitesWindowHandlesAsExactDecimals) {
    ComPtr<IDispatch> control;
    ASSERT_EQ(CKXCoDetect::CreateInstance(IDispatch::kIid, reinterpret_cast<void**>(control.Receive())),
              S_OK);
    EXPECT_EQ(Check(control.Get(), u"0", u"0"), VARIANT_TRUE);  // no site yet

    ComPtr<IOleObject> object;
    ASSERT_EQ(control->QueryInterface(IOleObject::kIid, reinterpret_cast<void**>(object.Receive())), S_OK);
    ComPtr<FakeSite> site;
    ASSERT_EQ(platform::CreateComObject(&site), S_OK);
    site->Set(reinterpret_cast<HWND>(intptr_t{65540}), reinterpret_cast<HWND>(intptr_t{65544}));
    EXPECT_EQ(object->SetClientSite(site.Get()), S_OK);
    EXPECT_EQ(object->SetClientSite(nullptr), S_OK);  // changes nothing

    struct Case {
        const char16_t* browser;
        const char16_t* tab;
        VARIANT_BOOL same;
    };
    // The match is on the text, not the number: 065540, +65540 and 0x10004 all have the value
    // 65540, yet each is refused. Once a site has been set, 0 no longer matches either.
    const Case cases[] = {
        {u"65540", u"65544", VARIANT_TRUE},    {u"65540", u"65548", VARIANT_FALSE},  // another tab
        {u"065540", u"65544", VARIANT_FALSE},  {u"+65540", u"65544", VARIANT_FALSE},
        {u"0x10004", u"65544", VARIANT_FALSE}, {u"0", u"0", VARIANT_FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Check(control.Get(), c.browser, c.tab), c.same) << platform::ToUtf8(c.browser);

    ComPtr<IOleClientSite> kept;
    EXPECT_EQ(object->GetClientSite(kept.Receive()), S_OK);
    EXPECT_FALSE(kept);
}

TEST(CoDetect, ANullResultPointerIsRefused) {
    ComPtr<IKXCoDetect> control;
    ASSERT_EQ(CKXCoDetect::CreateInstance(IKXCoDetect::kIid, reinterpret_cast<void**>(control.Receive())),
              S_OK);
    EXPECT_EQ(control->CheckMultipleBrowser(BSTR(u"0"), BSTR(u"0"), nullptr), E_POINTER);
    VARIANT result;
    // The lower-case name is found, so the error comes from the single argument where the method
    // takes two.
    EXPECT_EQ(platform::InvokeByName(control.Get(), u"checkmultiplebrowser", {VARIANT(BSTR(u"0"))}, &result),
              DISP_E_BADPARAMCOUNT);
}

}  // namespace
