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
