// Pages that would take the client's whole stack if the browser followed them: frames that show their own
// page or nest without end, and an element tree that script builds far deeper than any page the parser
// makes. Each loads over HTTP into the headless browser with the real script engine, and the client goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/text.h"
#include "platform/com/variant.h"
#include "platform/page/browser.h"
#include "platform/page/window.h"
#include "support/canned_http_server.h"
#include "support/live_page.h"

namespace {

// The pages, by path. "/deep/N.html" frames "/deep/N+1.html" for ever.
std::optional<std::string> RunawayPages(const std::string& path) {
    const auto html = [](std::string_view body) {
        return testsupport::CannedHttpServer::Reply("<html><body>" + std::string(body) + "</body></html>",
                                                    "text/html; charset=utf-8");
    };
    if (path == "/self.html") return html("<iframe src=\"self.html\"></iframe>");
    if (path == "/selfset.html")
        return testsupport::CannedHttpServer::Reply(
            "<html><frameset rows=\"*,*\"><frame src=\"selfset.html#below\"><frame src=\"a.html\"></frameset>"
            "</html>",
            "text/html");
    if (path == "/a.html") return html("<iframe src=\"b.html\"></iframe>");
    if (path == "/b.html") return html("<iframe src=\"a.html\"></iframe>");
    if (path.starts_with("/deep/")) {
        const int level = std::stoi(path.substr(6));
        return html("<iframe src=\"" + std::to_string(level + 1) + ".html\"></iframe>");
    }
    if (path == "/tree.html")
        return testsupport::CannedHttpServer::Reply(
            "<html><head><style>div { padding-top: 1px }</style></head><body></body></html>", "text/html");
    return testsupport::CannedHttpServer::Reply("", "text/html", 404);
}

// The depth of the first frames down from the top window, and the last part of the address the deepest
// one shows.
constexpr std::u16string_view kDeepestFrame =
    u"var w = window, d = 0; while (w.frames.length) { w = w.frames[0]; ++d; }"
    u"d + ' ' + w.location.href.replace(/^.*\\//, '')";

// Builds a chain of 30,000 elements below the body, reads it as HTML and as laid out, and lets it go.
constexpr std::u16string_view kDeepTree =
    u"(function () {"
    u"  var leaf = document.createElement('span'); leaf.innerText = 'deep';"
    u"  var top = leaf;"
    u"  for (var i = 0; i < 30000; ++i) { var div = document.createElement('div'); div.appendChild(top); top "
    u"= div; }"
    u"  document.body.appendChild(top);"
    u"  var html = top.outerHTML;"
    u"  var height = top.offsetHeight;"
    u"  document.body.removeChild(top);"
    u"  return html.length + ' ' + (height > 0 && height < 30000) + ' ' + html.indexOf('<SPAN>deep</SPAN>');"
    u"})()";

struct RunawayPage {
    std::string_view name;
    std::string_view path;
    std::u16string_view script;  // run in the top window once the page has loaded
    std::u16string_view answer;
    int requests;  // the pages the browser fetched in all
};

const RunawayPage kRunawayPages[] = {
    {"a frame that shows its own page", "/self.html", kDeepestFrame, u"1 about:blank", 1},
    {"a frame set that shows its own page in a frame", "/selfset.html", kDeepestFrame, u"1 about:blank", 3},
    {"frames that show each other", "/a.html", kDeepestFrame, u"2 about:blank", 2},
    {"frames that nest without end", "/deep/0.html", kDeepestFrame, u"10 10.html", 11},
    {"a tree that script nests 30,000 deep", "/tree.html", kDeepTree, u"330017 true 150000", 1},
};

TEST(RunawayFrames, APageThatWouldNestWithoutEndLoadsWithinTheBrowsersBounds) {
    for (const RunawayPage& page : kRunawayPages) {
        SCOPED_TRACE(page.name);
        std::atomic<int> requests{0};
        testsupport::CannedHttpServer server([&requests](const std::string& path) {
            ++requests;
            return RunawayPages(path);
        });
        // The script budget is the page's, not the machine's: the tree takes a while under the sanitizers.
        testsupport::LivePage live({size_t{64} << 20, std::chrono::seconds{120}});
        live.Browser().MainWebBrowser().ShowPage();  // laid out in the tab window, as the client shows it
        live.Open(server.Url(page.path));
        VARIANT answer;
        ASSERT_EQ(live.Scripts().Execute(live.Browser().Top(), page.script, u"JScript", &answer), S_OK)
            << live.Traced();
        EXPECT_EQ(platform::ToUtf8(answer.bstrVal().Text()), platform::ToUtf8(page.answer)) << live.Traced();
        EXPECT_EQ(requests.load(), page.requests);
    }
}

}  // namespace
