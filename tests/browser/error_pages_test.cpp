// A page or frame that the server answers with an error, through the headless browser over HTTP: the user
// sees what a browser shows, the server's own error page or the browser's page that names the status and
// the address, never a blank page. An error page is only ever a page: a script or style sheet answered with
// one is none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "support/canned_http_server.h"
#include "support/live_page.h"
#include "support/web_engine_fixture.h"

namespace {

using ::testing::HasSubstr;

std::optional<std::string> FailingSite(const std::string& path) {
    using testsupport::CannedHttpServer;
    if (path == "/down.html")
        return CannedHttpServer::Reply(
            "<html><head><title>Down</title></head><body>Down for maintenance</body></html>", "text/html",
            503);
    if (path.starts_with("/gone.html")) return CannedHttpServer::Reply("", "text/html", 500);
    if (path == "/framed.html")
        return CannedHttpServer::Reply("<html><body><iframe src=\"gone.html\"></iframe></body></html>",
                                       "text/html");
    if (path == "/loads.html")
        return CannedHttpServer::Reply(
            "<html><head><link rel=\"stylesheet\" href=\"down.css\"><script src=\"down.js\"></script></head>"
            "<body>Loads</body></html>",
            "text/html");
    if (path == "/down.js") return CannedHttpServer::Reply("window.ran = true;", "text/javascript", 500);
    if (path == "/down.css") return CannedHttpServer::Reply("body { color: red }", "text/css", 500);
    // Redirects: each status a browser follows, to a relative or an absolute path; one to itself; one to an
    // address that is no web address; one that names no address.
    const auto moved = [](int status, std::string_view location) {
        return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + std::string(location) +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    };
    if (path == "/moved/301") return moved(301, "/dir/target.html");
    if (path == "/moved/302") return moved(302, "../dir/target.html");
    if (path == "/moved/303") return moved(303, "/moved/307");
    if (path == "/moved/307") return moved(307, "/moved/308");
    if (path == "/moved/308") return moved(308, "/dir/target.html");
    if (path == "/moved/loop") return moved(302, "/moved/loop");
    if (path == "/moved/away") return moved(302, "file:///etc/hostname");
    if (path == "/moved/nowhere") return CannedHttpServer::Reply("", "text/html", 302);
    if (path == "/dir/target.html")
        return CannedHttpServer::Reply("<html><head><title>Target</title></head><body>Arrived</body></html>",
                                       "text/html");
    return CannedHttpServer::Reply("", "text/html", 404);
}

class ErrorPages : public ::testing::Test {
protected:
    // The title and the text of what the window shows.
    static std::string Shown(platform::Window& window) {
        platform::Document* document = window.GetDocument();
        if (!document || !document->Body()) return "<nothing>";
        return platform::ToUtf8(document->Title() + u" | " + document->Body()->InnerText());
    }

    testsupport::CannedHttpServer server{FailingSite};
    testsupport::LivePage page;
};

TEST_F(ErrorPages, ANavigationAnsweredWithAnErrorShowsWhatFailed) {
    testsupport::RefusingPort refusing;
    struct Row {
        std::u16string url;
        std::string shown;  // part of the title and text
    };
    const Row rows[] = {
        {server.Url("/down.html"), "Down | Down for maintenance"},
        {server.Url("/gone.html"), "HTTP 500 Internal Server Error | HTTP 500 Internal Server Error"},
        {server.Url("/missing.html"), "HTTP 404 Not Found"},
        {refusing.Url(), "The page could not be loaded"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(platform::ToUtf8(row.url));
        page.Open(row.url);
        EXPECT_THAT(Shown(page.Browser().Top()), HasSubstr(row.shown));
        if (!row.url.ends_with(u"down.html")) {
            EXPECT_THAT(Shown(page.Browser().Top()), HasSubstr(platform::ToUtf8(row.url))) << "the address";
        }
    }
}

// A page its server redirects is followed as a browser follows it, to the address the page then has; a
// redirect in a loop or away from the web ends, showing that no page came.
TEST_F(ErrorPages, ARedirectIsFollowedABoundedNumberOfTimes) {
    struct Row {
        const char* path;
        std::string shown;  // part of the title and text
        const char* at;     // the end of the address the window then shows
    };
    const Row rows[] = {
        {"/moved/301", "Target | Arrived", "/dir/target.html"},
        {"/moved/302", "Target | Arrived", "/dir/target.html"},
        {"/moved/303", "Target | Arrived", "/dir/target.html"},
        {"/moved/loop", "The page could not be loaded", "/moved/loop"},
        {"/moved/away", "The page could not be loaded", "/moved/away"},
        {"/moved/nowhere", "HTTP 302", "/moved/nowhere"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        page.Open(server.Url(row.path));
        EXPECT_THAT(Shown(page.Browser().Top()), HasSubstr(row.shown));
        platform::Document* document = page.Browser().Top().GetDocument();
        ASSERT_NE(document, nullptr);
        EXPECT_TRUE(document->Url().ends_with(platform::FromUtf8(row.at)))
            << platform::ToUtf8(document->Url());
    }
    EXPECT_LE(server.RequestCount("/moved/loop"), 21);
    EXPECT_THAT(page.Traced(), HasSubstr("which is no web address"));
}

// The address is the text of the browser's page, never its markup; a frame shows its failure in its place.
TEST_F(ErrorPages, AFrameShowsItsFailureAndTheAddressIsText) {
    page.Open(server.Url("/framed.html"));
    platform::Window* frame =
        page.Browser().Top().Frames().empty() ? nullptr : page.Browser().Top().Frames()[0];
    ASSERT_NE(frame, nullptr);
    EXPECT_THAT(Shown(*frame), HasSubstr("HTTP 500 Internal Server Error"));

    page.Open(server.Url("/gone.html?<b>bold</b>"));
    platform::Document* document = page.Browser().Top().GetDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_THAT(Shown(page.Browser().Top()), HasSubstr("<b>bold</b>"));
    for (platform::Element* element : document->AllElements())
        EXPECT_NE(element->Tag(), u"B");
}

// A script or a style sheet answered with an error is no script and no sheet, whatever the body holds.
TEST_F(ErrorPages, AnErrorPageIsNoScriptAndNoStyleSheet) {
    page.Open(server.Url("/loads.html"));
    VARIANT answer;
    ASSERT_EQ(page.Scripts().Execute(page.Browser().Top(),
                                     u"typeof window.ran + ' ' + document.styleSheets[0].rules.length",
                                     u"JScript", &answer),
              S_OK);
    EXPECT_EQ(answer.bstrVal().Text(), u"undefined 0");
    EXPECT_THAT(Shown(page.Browser().Top()), HasSubstr("Loads"));
}

}  // namespace
