// A page script that never returns, as a user's browser meets it: the stand-in web engine serves the pages
// over HTTP, the real script engine runs them with a small time limit, and the client goes on after the
// script error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "module/kxmodule.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/script/script_engine.h"
#include "support/live_page.h"
#include "support/web_engine_fixture.h"
#include "webengine/pages/page_site.h"

namespace {

using ::testing::HasSubstr;

class RunawayScript : public testsupport::WebEngineTest {
protected:
    RunawayScript() {
        webengine::InstallPages(engine);
        InitializeKarvelModule();
        page.Open(PageUrl());
    }

    testsupport::LivePage page{
        platform::ScriptEngine::Limits{size_t{16} << 20, std::chrono::milliseconds{200}}};
};

TEST_F(RunawayScript, AHandlerThatNeverReturnsGetsAScriptErrorAndTheSessionGoesOn) {
    ASSERT_EQ(page.Text(u"ZORStarted"), u"true") << page.Traced();
    ASSERT_EQ(page.Run(u"document.body.insertAdjacentHTML('beforeEnd',"
                       u"  '<button id=\"spin\" onclick=\"for (;;) {}\">Spin</button>');"
                       u"ZORAppShadow.AddInvokeHandler('ZORTestSent', function (m) { top.sent = m; });"),
              S_OK);
    platform::Element* spin = page.App().GetDocument()->GetElementById(u"spin");
    ASSERT_NE(spin, nullptr);

    // The user's click runs the handler, which the engine stops at its limit with a script error.
    EXPECT_EQ(spin->click(), S_OK);
    EXPECT_THAT(page.Traced(), HasSubstr("RangeError: execution timeout"));

    // The page and the client go on: the next method reaches the web engine and the shadow hears of it.
    EXPECT_EQ(page.Text(u"K_App.InvokeMethod('ZORTestSent', null)"), u"true");
    const std::vector<webengine::Request> requests = engine.Requests();
    EXPECT_EQ(
        std::count_if(requests.begin(), requests.end(),
                      [](const webengine::Request& r) { return r.Form(u"ZORMethod") == u"ZORTestSent"; }),
        1);
    EXPECT_EQ(page.Text(u"top.sent"), u"ZORTestSent");
}

}  // namespace
