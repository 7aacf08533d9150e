// A page's load through the headless browser with the real script engine over HTTP, against a server that
// never sends what the page asks for: its style sheets, the sheets they import and its frames' pages are
// fetched without holding the thread, at most Browser::kMaxFetchConnections at once, within one deadline
// for them all. Past it the page shows as far as it came: the scripts that waited for the sheets run, the
// frames show that their pages did not come, the load event comes, and the page goes on. What the thread
// still waits for (script files, pictures as the page is laid out, the pages one task of its script asks
// for) draws from the same load, and holds the thread no longer than its deadline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/text.h"
#include "platform/page/browser.h"
#include "platform/page/layout_view.h"
#include "platform/page/window.h"
#include "platform/script/script_engine.h"
#include "platform/ui/message_loop.h"
#include "support/canned_http_server.h"
#include "support/live_page.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr std::chrono::milliseconds kLoadTime = 1s;
// What the page asks for that never comes, more than the connections there are.
constexpr int kHeldCount = 20;
// "It ended", for the slowest sanitizer build.
constexpr std::chrono::milliseconds kLoadMargin = 3s;

std::string Repeated(int times, std::string_view before, std::string_view after) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += std::string(before) + std::to_string(i) + std::string(after);
    return text;
}

// The pages, by path; "/held..." never comes. Each page notes when its script ran and when it loaded.
std::optional<std::string> HeldPages(const std::string& path) {
    const auto page = [](std::string_view head, std::string_view body) {
        return testsupport::CannedHttpServer::Reply(
            "<html><head>" + std::string(head) +
                "<script>window.ran = document.styleSheets.length;</script></head>"
                "<body onload=\"window.loaded = 'loaded'\">" +
                std::string(body) + "</body></html>",
            "text/html");
    };
    if (path == "/sheets.html")
        return page(Repeated(kHeldCount, "<link rel=\"stylesheet\" href=\"held.css?", "\">"), "");
    if (path == "/imports.html")
        return page("<style>" + Repeated(kHeldCount, "@import url(\"held.css?", "\");") + "</style>", "");
    if (path == "/frames.html")
        return page("", Repeated(kHeldCount, "<iframe src=\"held.html?", "\"></iframe>"));
    if (path == "/scripts.html")
        return page(Repeated(kHeldCount, "<script src=\"held.js?", "\"></script>"), "");
    if (path == "/added.html")
        return page("", "<script>for (var i = 0; i < " + std::to_string(kHeldCount) +
                            "; ++i) { var s = document.createElement('script'); s.src = 'held.js?' + i;"
                            " document.body.appendChild(s); }</script>");
    if (path == "/images.html") return page("", Repeated(kHeldCount, "<img src=\"held.png?", "\">"));
    // Script that, in one task, navigates each of the page's frames, or opens windows, to pages that never
    // come.
    if (path == "/navigates.html")
        return page("", Repeated(kHeldCount, "<iframe name=\"f", "\"></iframe>") +
                            "<script>for (var i = 0; i < frames.length; ++i) frames[i].location.href = "
                            "'held.html?' + i;</script>");
    if (path == "/opens.html")
        return page("", "<script>for (var i = 0; i < 4; ++i) window.open('held.html?' + i);</script>");
    if (path.starts_with("/held")) return std::nullopt;
    if (path == "/styled.html") return page("<link rel=\"stylesheet\" href=\"quick.css\">", "");
    // Frames whose pages are on their way when the page's script takes them out, and then adds a sheet.
    if (path == "/removed.html")
        return page(
            "", Repeated(kHeldCount, "<iframe src=\"held.html?", "\"></iframe>") +
                    "<script>setTimeout(function () {"
                    "  var frames = document.getElementsByTagName('iframe');"
                    "  for (var i = 0; i < frames.length; ++i) frames[i].parentNode.removeChild(frames[i]);"
                    "  var link = document.createElement('link'); link.rel = 'stylesheet';"
                    "  link.href = 'quick.css'; document.body.appendChild(link); }, 100);</script>");
    if (path == "/quick.css") return testsupport::CannedHttpServer::Reply("b { color: red }", "text/css");
    // A frame whose page is on its way when the page's script sends the frame elsewhere.
    if (path == "/sent.html")
        return testsupport::CannedHttpServer::Reply(
            "<html><body><iframe name=\"f\" src=\"slow.html\"></iframe>"
            "<script>frames.f.location.href = 'quick.html';</script></body></html>",
            "text/html");
    // The same, once the frame's page has been asked for.
    if (path == "/sentlater.html")
        return testsupport::CannedHttpServer::Reply(
            "<html><body><iframe name=\"f\" src=\"slow.html\"></iframe>"
            "<script>setTimeout(\"frames.f.location.href = 'quick.html'\", 100);</script></body></html>",
            "text/html");
    if (path == "/slow.html" || path == "/quick.html") {
        if (path == "/slow.html") std::this_thread::sleep_for(300ms);
        return testsupport::CannedHttpServer::Reply("<html><body>" + path.substr(1) + "</body></html>",
                                                    "text/html");
    }
    return testsupport::CannedHttpServer::Reply("", "text/html", 404);
}

class PageLoads : public ::testing::Test {
protected:
    PageLoads() { page.Browser().SetPageLoadLimits({kLoadTime, 1000}); }

    std::u16string Text(std::u16string_view code) {
        VARIANT result;
        const HRESULT hr = page.Scripts().Execute(
            page.Browser().Top(), u"String(" + std::u16string(code) + u")", u"JScript", &result);
        EXPECT_EQ(hr, S_OK) << platform::ToUtf8(code) << "\n" << page.Traced();
        return hr == S_OK ? result.bstrVal().Text() : std::u16string();
    }

    std::atomic<int> held{0};
    testsupport::CannedHttpServer server{[this](const std::string& path) {
        if (path.starts_with("/held")) ++held;
        return HeldPages(path);
    }};
    testsupport::LivePage page;
};

TEST_F(PageLoads, WhatNeverComesIsGivenUpAtTheLoadsDeadline) {
    struct Row {
        const char* name;
        std::string_view path;
        std::u16string_view shown;  // what the page shows once its load gave up
    };
    const Row rows[] = {
        {"style sheets", "/sheets.html", u"20 loaded"},
        {"sheets a sheet imports", "/imports.html", u"1 loaded"},
        {"frames' pages", "/frames.html", u"0 loaded The page could not be loaded"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        held = 0;
        const auto started = std::chrono::steady_clock::now();
        page.Browser().Navigate(page.Browser().Top(), server.Url(row.path), false);
        // The page is there at once; what it waits for comes beside the thread.
        EXPECT_LT(std::chrono::steady_clock::now() - started, kLoadTime);
        EXPECT_EQ(Text(u"window.loaded"), u"undefined");
        EXPECT_TRUE(page.Browser().IsLoading());
        page.Pump();
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, kLoadTime);
        EXPECT_LT(took, kLoadTime + kLoadMargin);
        EXPECT_FALSE(page.Browser().IsLoading());
        EXPECT_EQ(
            Text(u"window.ran + ' ' + window.loaded + (frames.length ? ' ' + frames[0].document.title : '')"),
            row.shown);
        EXPECT_EQ(held.load(), platform::Browser::kMaxFetchConnections)
            << "fetched one after another, or all at once";
        EXPECT_THAT(page.Traced(), HasSubstr("gave up loading"));
    }
}

// A page that goes gives up what its load still fetches, and so does a frame that leaves its page: the
// sheets that come next do not wait behind them for the connections until the deadline of a load.
TEST_F(PageLoads, WhatGoesGivesUpWhatItsLoadStillFetches) {
    page.Browser().Navigate(page.Browser().Top(), server.Url("/sheets.html"), false);
    auto started = std::chrono::steady_clock::now();
    page.Open(server.Url("/styled.html"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, kLoadTime / 2) << "a page that went";
    EXPECT_EQ(Text(u"window.ran + ' ' + window.loaded + ' ' + document.styleSheets[0].rules.length"),
              u"1 loaded 1");
    EXPECT_FALSE(page.Browser().IsLoading());

    page.Browser().Navigate(page.Browser().Top(), server.Url("/removed.html"), false);
    started = std::chrono::steady_clock::now();
    page.Pump();
    EXPECT_LT(std::chrono::steady_clock::now() - started, kLoadTime / 2) << "frames that left their page";
    EXPECT_EQ(Text(u"document.styleSheets[0].rules.length"), u"1");
}

// A script file waits for its text before it runs, so that what never comes holds the thread, though only
// until the load's deadline, on each road a script file comes: the page's own as it parses, and those its
// script adds. The files after it are given up, and the page goes on.
TEST_F(PageLoads, AScriptFileThatNeverComesHoldsThePageUntilTheLoadsDeadlineAtMost) {
    for (const std::string_view path : {"/scripts.html", "/added.html"}) {
        SCOPED_TRACE(path);
        held = 0;
        const auto started = std::chrono::steady_clock::now();
        page.Open(server.Url(path));
        // The passes that run the scripts the page's script added.
        for (int pass = 0; pass < 2 * kHeldCount && page.Browser().HasPendingWork(); ++pass)
            page.Browser().RunPendingWork();
        EXPECT_LT(std::chrono::steady_clock::now() - started, kLoadTime + kLoadMargin);
        EXPECT_EQ(Text(u"window.ran + ' ' + window.loaded"), u"0 loaded");
        EXPECT_EQ(held.load(), 1);
        EXPECT_THAT(page.Traced(), HasSubstr("gave up loading the script file"));
    }
}

// The pages that one task of a page's script navigates its frames to, or opens windows for, are fetched
// within the bounds of that page's load: those that never come hold the thread until its deadline at most.
TEST_F(PageLoads, PagesThatOneTaskAsksForAndNeverComeHoldTheThreadUntilTheLoadsDeadlineAtMost) {
    for (const std::string_view path : {"/navigates.html", "/opens.html"}) {
        SCOPED_TRACE(path);
        held = 0;
        const auto started = std::chrono::steady_clock::now();
        page.Open(server.Url(path));
        EXPECT_LT(std::chrono::steady_clock::now() - started, kLoadTime + kLoadMargin);
        EXPECT_EQ(held.load(), 1);
        EXPECT_THAT(page.Traced(), HasSubstr("gave up loading the page"));
        page.Browser().UnloadAll();
    }
}

// The pictures of a page shown in its window are fetched as it is laid out, each once: those that never
// come hold the thread until the deadline of one load at most, and the page shows without them.
TEST_F(PageLoads, PicturesThatNeverComeHoldTheLayoutUntilTheLoadsDeadlineAtMost) {
    page.Browser().MainWebBrowser().ShowPage();
    const auto started = std::chrono::steady_clock::now();
    page.Open(server.Url("/images.html"));
    ASSERT_TRUE(page.Browser().MainWebBrowser().View()->Layout());
    EXPECT_LT(std::chrono::steady_clock::now() - started, kLoadTime + kLoadMargin);
    EXPECT_EQ(held.load(), 1);
    EXPECT_EQ(Text(u"window.loaded"), u"loaded");
}

// A frame's first page that is still on its way when the page's script sends the frame elsewhere does not
// take the place of the page the script asked for, whichever comes first.
// The navigation gives the first page up: before it went out, or on its way.
TEST_F(PageLoads, AFramesFirstPageGivesWayToANavigationAskedForMeanwhile) {
    for (const std::string_view path : {"/sent.html", "/sentlater.html"}) {
        SCOPED_TRACE(path);
        const int asked = server.RequestCount("/slow.html");
        page.Open(server.Url(path));
        EXPECT_EQ(Text(u"frames.f.document.body.innerText"), u"quick.html");
        if (path == "/sentlater.html") {
            EXPECT_EQ(server.RequestCount("/slow.html"), asked + 1);
        } else {
            EXPECT_LE(server.RequestCount("/slow.html"), asked + 1);
        }
        EXPECT_FALSE(page.Browser().IsLoading());
    }
}

}  // namespace
