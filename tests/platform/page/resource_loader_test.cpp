// Pages over HTTP as the browser loads them: the browser's cookies go out and the reply's come back into its
// jar, a page is kept in the user's URL cache unless its server forbids it, a page that is not there gives
// its status and the server's error page, and a server that does not answer gives no page; each traced.
#include "platform/page/resource_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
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
        engine.OnCommand(u"Kept", [this](const Request& request) {
            Reply reply = Reply::Html("<html><body>kept? " + std::to_string(++answered) + "</body></html>");
            const std::u16string control = request.Form(u"Control");
            if (!control.empty()) reply.Header("Cache-Control", platform::ToUtf8(control));
            if (!request.Form(u"Cookie").empty()) reply.Header("Set-Cookie", "seen=1; path=/");
            for (const char* header : {"Vary", "Age"})
                if (const std::u16string value = request.Form(platform::FromUtf8(header)); !value.empty())
                    reply.Header(header, platform::ToUtf8(value));
            return reply;
        });
        engine.OnCommand(u"Bytes", [](const Request& request) {
            return Reply::Html(
                bytes.at(static_cast<size_t>(platform::ParseInt32(request.Form(u"At")).value_or(0))));
        });
    }

    // Pages whose bytes are UTF-8, or are not quite.
    static inline const std::vector<std::string> bytes = {
        "<p>caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80</p>",  // well formed
        "<p>a\xffz</p>",                                     // a byte that starts nothing
        "<p>\xe4\xb8</p>",                                   // a sequence cut short
        "<p>\xc0\xaf \xe0\x80\xaf</p>",                      // overlong
        "<p>\xed\xa0\x80</p>",                               // a surrogate
        "<p>\xf4\x90\x80\x80</p>",                           // past U+10FFFF
        "<p>0123456789abcdef\xc3</p>",                       // cut short at the end, past a run of ASCII
    };

    std::optional<std::u16string> Load(std::u16string_view url) { return loader->Fetch(url).Text(); }

    // The address of the command Kept with the Cache-Control value the server is to answer with.
    std::u16string KeptUrl(std::string_view control, std::u16string_view more = u"") const {
        std::u16string page = PageUrl() + u"?ZORCmd=Kept" + std::u16string(more) + u"&Control=";
        for (const char c : control)
            page += c == ' ' ? u"%20" : c == '=' ? u"%3D" : c == ',' ? u"%2C" : std::u16string(1, c);
        return page;
    }

    std::atomic<int> answered{0};

    platform::FakeEnvironment environment;  // no proxy
    platform::ScopedEnvironment scopedEnvironment{environment};
    platform::CapturedDebugOutput trace;
    platform::ScopedDebugOutput scopedTrace{trace};
    std::shared_ptr<platform::Browser> browser = platform::Browser::Create();
    std::shared_ptr<platform::ResourceSource> loader = platform::HttpResourceLoader(browser);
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
        const std::u16string page = KeptUrl(control);
        EXPECT_EQ(loader->Fetch(page).storable, kept);
        browser->Load(browser->Top(), page);
        EXPECT_EQ(platform::GetUrlCacheEntryInfo(page, nullptr), kept);
        EXPECT_NE(browser->Top().GetDocument(), nullptr);
    }
}

// An answer whose server lets the browser take it again for a while ("Cache-Control: max-age") comes
// without asking the server again until its time is up, by its address without the fragment; one the
// server asked to be checked first, not to be kept, that sets a cookie, that differs with a header the
// browser's requests do not all send alike ("Vary") or that was already as old as its max-age when it came
// ("Age") is asked for each time.
TEST_F(ResourceLoader, AnAnswerStillFreshIsTakenAgainWithoutAskingItsServer) {
    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    const struct {
        std::string control;
        std::u16string more;
        bool kept;
    } cases[] = {
        {"max-age=60", u"", true},
        {"public, Max-Age = 60", u"", true},
        {"max-age, max-age=60", u"", true},
        {"max-age=60", u"&Cookie=1", false},
        {"max-age=60", u"&Vary=Cookie", false},
        {"max-age=60", u"&Vary=*", false},
        {"max-age=60", u"&Vary=Accept-Encoding%2C%20user-agent", false},
        {"max-age=60", u"&Vary=Accept-Encoding", true},
        {"max-age=60", u"&Age=60", false},
        {"max-age=60", u"&Age=75", false},
        {"max-age=60, no-cache", u"", false},
        {"no-store, max-age=60", u"", false},
        {"max-age=0", u"", false},
        {"max-age=6O", u"", false},
        {"", u"", false},
    };
    for (const auto& [control, more, kept] : cases) {
        SCOPED_TRACE(control + platform::ToUtf8(more));
        const std::u16string page = KeptUrl(control, more);
        const std::optional<std::u16string> first = Load(page);
        ASSERT_TRUE(first.has_value());
        const int asked = answered;
        EXPECT_EQ(Load(page + u"#part") == first, kept);
        EXPECT_EQ(answered - asked, kept ? 0 : 1);
        if (!kept) continue;
        // Its time up, the server is asked again.
        clock.Advance(60'000);
        EXPECT_NE(Load(page), first);
        EXPECT_EQ(answered - asked, 1);
    }
}

TEST_F(ResourceLoader, WhatCannotBeLoadedIsNoPage) {
    testsupport::RefusingPort refusing;
    struct Case {
        std::u16string url;
        std::string traced;                       // empty: nothing traced
        int32_t status;                           // what the browser's navigation error tells
        std::optional<std::u16string> errorPage;  // what the server answered for the error
    };
    const Case cases[] = {
        {PageUrl() + u"?ZORCmd=Missing", "answered the status 404", 404, u"gone"},
        {refusing.Url(), "could not be loaded", kNavigationStatusDownloadFailed, std::nullopt},
        {u"about:blank", "", 0, std::nullopt},
        {u"file:///etc/hostname", "", 0, std::nullopt},
    };
    browser->SetResourceLoader(loader);
    for (const Case& c : cases) {
        const platform::LoadedResource loaded = loader->Fetch(c.url);
        EXPECT_EQ(loaded.Text(), c.errorPage) << platform::ToUtf8(c.url);
        EXPECT_EQ(loaded.status, c.status) << platform::ToUtf8(c.url);
        // An error page is a page to show, never a script's or a style sheet's text.
        EXPECT_EQ(browser->LoadResource(browser->Top(), c.url), std::nullopt) << platform::ToUtf8(c.url);
        if (!c.traced.empty()) {
            EXPECT_THAT(platform::ToUtf8(trace.Text()), HasSubstr(c.traced));
        }
    }
}

// A page's text is what its bytes say as UTF-8, broken sequences replaced; the browser shows the same
// page from it whether the bytes go to its parser as they are (well-formed ones) or through that text.
TEST_F(ResourceLoader, APagesTextIsItsBytesAsUtf8WithBrokenSequencesReplaced) {
    for (size_t at = 0; at < bytes.size(); ++at) {
        const std::u16string url =
            PageUrl() + u"?ZORCmd=Bytes&At=" + platform::ToU16(static_cast<int64_t>(at));
        const platform::LoadedResource loaded = loader->Fetch(url);
        EXPECT_EQ(loaded.Text(), platform::FromUtf8(bytes[at])) << at;
        EXPECT_EQ(loaded.utf8.has_value(), at == 0) << at;
        browser->SetResourceLoader(loader);
        browser->Navigate(browser->Top(), url, false);
        platform::Document* document = browser->Top().GetDocument();
        ASSERT_NE(document, nullptr);
        platform::Element* body = document->Body();
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->TextContent(), [&] {
            const std::u16string text = platform::FromUtf8(bytes[at]);
            return text.substr(3, text.size() - 7);
        }()) << at;
    }
}

}  // namespace
