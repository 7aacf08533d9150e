// Pages over HTTP as the browser loads them: the browser's cookies go out and the reply's come back into its
// jar, a page is kept in the user's URL cache unless its server forbids it, and a page that is not there or
// a server that does not answer gives no page and a trace line.
#include "platform/page/resource_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"
#include "platform/page/url_cache.h"
#include "platform/page/window.h"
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
        engine.OnCommand(u"Kept", [](const Request& request) {
            Reply reply = Reply::Html("<html><body>kept?</body></html>");
            const std::u16string control = request.Form(u"Control");
            if (!control.empty()) reply.Header("Cache-Control", platform::ToUtf8(control));
            return reply;
        });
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

// A browser keeps the pages it shows for a later load from disk, as long as their server's Cache-Control
// has no "no-store" (in any case, among other directives); "no-cache" still lets it keep them.
TEST_F(ResourceLoader, APageIsKeptInTheUrlCacheUnlessItsServerForbidsIt) {
    platform::UrlCache cache;
    platform::ScopedUrlCache scopedCache(cache);
    browser->SetResourceLoader(loader);
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"no-cache", true},
        {"max-age=0, must-revalidate", true},
        {"no-store-later", true},
        {"no-store", false},
        {"private,  No-Store ,max-age=0", false},
    };
    for (const auto& [control, kept] : cases) {
        SCOPED_TRACE(control);
        std::u16string page = PageUrl() + u"?ZORCmd=Kept&Control=";
        for (const char c : control)
            page += c == ' ' ? u"%20" : c == '=' ? u"%3D" : c == ',' ? u"%2C" : std::u16string(1, c);
        EXPECT_EQ(loader(page).storable, kept);
        browser->Load(browser->Top(), page);
        EXPECT_EQ(platform::GetUrlCacheEntryInfo(page, nullptr), kept);
        EXPECT_NE(browser->Top().GetDocument(), nullptr);
    }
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
