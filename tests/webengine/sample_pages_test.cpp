// The sample application in the client's pages, as a user's browser shows it: the user has signed on,
// the headless browser with the real script engine loads the start page the sign-on rendered, the page
// creates K_App through the module's classes, and a view opens from its screen tab's request.
#include <gtest/gtest.h>

#include "app/axapp.h"
#include "app/coapp.h"
#include "app/iaxview.h"
#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"
#include "platform/page/browser.h"
#include "platform/page/cookie_jar.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/resource_loader.h"
#include "platform/page/window.h"
#include "platform/script/script_engine.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "sample_fixture.h"
#include "webengine/pages/page_site.h"

namespace sample_test {
namespace {

class SamplePages : public SampleEngineTest {
protected:
    SamplePages() {
        webengine::InstallPages(engine, {.site = webengine::PageSite::Pages});
        application->SetStartPage(&webengine::StartPageWithReply);
        InitializeKarvelModule();
        browser->SetScriptHost(scripts);
        browser->SetResourceLoader(platform::HttpResourceLoader(browser));
        browser->Cookies().SetCookie(PageUrl(), *SignOn() + u"; Path=/karvel/; HttpOnly",
                                     platform::CookieJar::Access::Http);
        frame = platform::CreateWindowEx(0, u"Static", u"Karvel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                         1024, 768, nullptr);
        tab = platform::CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 1000, 700, frame);
        browser->MainWebBrowser().SetWindowHandles(frame, tab);
        browser->Navigate(browser->Top(), PageUrl(), false);
    }

    ~SamplePages() override {
        browser->UnloadAll();
        platform::DestroyWindow(frame);
    }

    platform::Window& App() {
        platform::Window* app = browser->Top().FrameAt(u"_zor._zorapp");
        EXPECT_TRUE(app);
        return app ? *app : browser->Top();
    }

    // Runs script in the application's frame and answers its value as text.
    std::u16string Text(std::u16string_view code) {
        VARIANT result;
        const HRESULT hr =
            scripts->Execute(App(), u"String(" + std::u16string(code) + u")", u"JScript", &result);
        EXPECT_EQ(hr, S_OK) << platform::ToUtf8(code) << "\n" << platform::ToUtf8(trace.Text());
        return result.bstrVal().Text();
    }

    CKXAxApp& Application() {
        platform::ComPtr<IKXApp> face;
        EXPECT_EQ(
            platform::QueryInterfaceTo(App().GetDocument()->GetElementById(u"K_App")->HostedObject(), &face),
            S_OK);
        return *static_cast<CKXAxApp*>(static_cast<CKXCoApp*>(face.Get())->GetAxObject());
    }

    // Dispatches the messages the window system holds now.
    static void Pump() {
        MSG message;
        while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            platform::TranslateMessage(&message);
            platform::DispatchMessage(&message);
        }
    }

    platform::CapturedDebugOutput trace;
    platform::ScopedDebugOutput scopedTrace{trace};
    platform::HeadlessBackend backend;
    platform::ScopedBackend scopedBackend{backend};
    std::shared_ptr<platform::ScriptEngine> scripts = std::make_shared<platform::ScriptEngine>();
    std::shared_ptr<platform::Browser> browser = platform::Browser::Create();
    platform::ScopedCookieSource cookies{browser->Cookies()};
    HWND frame = nullptr;
    HWND tab = nullptr;
};

TEST_F(SamplePages, TheSignedOnUserOpensAView) {
    ASSERT_EQ(Text(u"ZORStarted"), u"true");
    // As the screen tab does: the view's page loads into the view frame, and its onload binds the view.
    EXPECT_EQ(
        Text(u"K_App.GotoView('Account Detail View', '', K_App.GetPageURL() + "
             u"'?ZORCmd=GotoView&ZORView=Account%20Detail%20View', top._zorclient._zorcontent._zorview)"),
        u"true");
    Pump();
    IAxView* view = Application().GetMainView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetName(), u"Account Detail View");
    ASSERT_TRUE(view->GetActiveApplet()) << "the view's layout was never bound";
    EXPECT_EQ(view->GetActiveApplet()->GetName(), u"Account Entry Applet");
    EXPECT_EQ(Text(u"top._zorclient._zorcontent._zorview._svf0.document.title"), u"Account Detail");
}

}  // namespace
}  // namespace sample_test
