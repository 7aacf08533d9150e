// The sample application in the client's pages, as a user's browser shows it: the user has signed on,
// the headless browser with the real script engine loads the start page the sign-on rendered, the page
// creates K_App through the module's classes, and a view opens from its screen tab's request.
#include <gtest/gtest.h>

#include "app/axapp.h"
#include "app/coapp.h"
#include "app/iaxview.h"
#include "module/kxmodule.h"
#include "platform/page/cookie_jar.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/registry/registry.h"
#include "sample_fixture.h"
#include "support/live_page.h"
#include "webengine/pages/page_site.h"

namespace sample_test {
namespace {

class SamplePages : public SampleEngineTest {
protected:
    SamplePages() {
        webengine::InstallPages(engine, {.site = webengine::PageSite::Pages});
        application->SetStartPage(&webengine::StartPageWithReply);
        EXPECT_EQ(DllRegisterServer(), S_OK);
        page.Browser().Cookies().SetCookie(PageUrl(), *SignOn() + u"; Path=/karvel/; HttpOnly",
                                           platform::CookieJar::Access::Http);
        page.Open(PageUrl());
    }

    CKXAxApp& Application() {
        platform::ComPtr<IKXApp> face;
        EXPECT_EQ(platform::QueryInterfaceTo(
                      page.App().GetDocument()->GetElementById(u"K_App")->HostedObject(), &face),
                  S_OK);
        return *static_cast<CKXAxApp*>(static_cast<CKXCoApp*>(face.Get())->GetAxObject());
    }

    std::u16string Text(std::u16string_view code) { return page.Text(code); }

    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
    testsupport::LivePage page;
};

TEST_F(SamplePages, TheSignedOnUserOpensAView) {
    ASSERT_EQ(Text(u"ZORStarted"), u"true");
    // As the screen tab does: the view's page loads into the view frame, and its onload binds the view.
    EXPECT_EQ(
        Text(u"K_App.GotoView('Account Detail View', '', K_App.GetPageURL() + "
             u"'?ZORCmd=GotoView&ZORView=Account%20Detail%20View', top._zorclient._zorcontent._zorview)"),
        u"true");
    page.Pump();
    IAxView* view = Application().GetMainView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetName(), u"Account Detail View");
    ASSERT_TRUE(view->GetActiveApplet()) << "the view's layout was never bound";
    EXPECT_EQ(view->GetActiveApplet()->GetName(), u"Account Entry Applet");
    EXPECT_EQ(Text(u"top._zorclient._zorcontent._zorview._svf0.document.title"), u"Account Detail");
}

}  // namespace
}  // namespace sample_test
