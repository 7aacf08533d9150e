// Pages over HTTP as the browser loads them: the browser's cookies go out and the reply's come back into its
// jar, and a page that is not there or a server that does not answer gives no page and a trace line.
#include "platform/page/resource_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/environment.h"
#include "platform/kernel/debug_output.h"
#include "support/web_engine_fixture.h"

namespace {

using ::testing::HasSubstr;
using webengine::Reply;
using webengine::Request;

class ResourceLoader : public testsupport::WebEngineTest {
protected:
    ResourceLoader() {
        engine.OnCommand(u"Page", [](const Request& request) {
            return Reply::Html("<html><body>cookie: " + request.Header("Cookie").value_or("none") +
                               "</body></html>")
                .Header("Set-Cookie", "KSID=s1; path=/")
                .Header("Set-Cookie", "theme=blue; path=/karvel");
        });
        engine.OnCommand(u"Missing", [](const Request&) { return Reply::Html("gone").HttpStatus(404); });
    }

    std::optional<std::u16string> Load(std::u16string_view url) { return loader(url).text; }

    platform::FakeEnvironment environment;  // no proxy
    platform::ScopedEnvironment scopedEnvironment{environment};
    platform::CapturedDebugOutput trace;
    platform::ScopedDebugOutput scopedTrace{trace};
    std::shared_ptr<platform::Browser> browser = platform::Browser::Create();
    platform::Browser::ResourceLoader loader = platform::HttpResourceLoader(browser);
};

TEST_F(ResourceLoader, CookiesTravelAsInABrowser) {
    const std::u16string page = PageUrl() + u"?ZORCmd=Page";
    EXPECT_EQ(Load(page), u"<html><body>cookie: none</body></html>");
    EXPECT_EQ(browser->Cookies().GetCookieText(page), u"theme=blue; KSID=s1");
    // The next request carries them, the longer path first.
    EXPECT_EQ(Load(page), u"<html><body>cookie: theme=blue; KSID=s1</body></html>");
}

TEST_F(ResourceLoader, WhatCannotBeLoadedIsNoPage) {
    testsupport::RefusingPort refusing;
    struct Case {
        std::u16string url;
        std::string traced;  // empty: nothing traced
        int32_t status;      // what the browser's navigation error tells
    };
    const Case cases[] = {
        {PageUrl() + u"?ZORCmd=Missing", "answered the status 404", 404},
        {refusing.Url(), "could not be loaded", kNavigationStatusDownloadFailed},
        {u"about:blank", "", 0},
        {u"file:///etc/hostname", "", 0},
    };
    for (const Case& c : cases) {
        const platform::LoadedResource loaded = loader(c.url);
        EXPECT_EQ(loaded.text, std::nullopt) << platform::ToUtf8(c.url);
        EXPECT_EQ(loaded.status, c.status) << platform::ToUtf8(c.url);
        if (!c.traced.empty()) {
            EXPECT_THAT(platform::ToUtf8(trace.Text()), HasSubstr(c.traced));
        }
    }
}

}  // namespace
