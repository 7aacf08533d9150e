// Navigations and frame loads as calls of their own: what a page asks for while one runs waits until it
// is over, and no page's load runs inside another's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../script/script_fixture.h"
#include "platform/base/call_scope.h"
#include "platform/page/document.h"
#include "platform/page/url.h"

namespace scripttest {
namespace {

using ::testing::ElementsAre;

using NavigationTest = ScriptPageTest;

// The client navigates outside any call; the old page's unload handler asks for another page meanwhile.
// The new page loads whole first, and then unloads for the one asked for.
TEST_F(NavigationTest, ANavigationAskedForDuringTheOldPagesUnloadWaitsForTheNavigationToEnd) {
    Serve(u"a.html", u"<html><body onunload=\"location.href = 'c.html'\">a</body></html>");
    Serve(u"b.html",
          u"<html><body onload=\"alert('b loaded')\" onunload=\"alert('b unloaded')\">b</body></html>");
    Serve(u"c.html", u"<html><body onload=\"alert('c loaded')\">c</body></html>");
    Open(u"a.html");
    browser->ClearJournal();

    browser->Navigate(Top(), platform::ResolveUrl(kBase, u"b.html"), false);
    EXPECT_THAT(browser->Journal(), ElementsAre(u"navigate top http://pages.test/b.html", u"alert b loaded",
                                                u"navigate top http://pages.test/c.html", u"alert b unloaded",
                                                u"alert c loaded"));
    EXPECT_EQ(Top().GetDocument()->Url(), u"http://pages.test/c.html");
}

// A page's frames load once its own content is in, in document order, and the frames of a frame's page a
// turn of the message loop later; its load event waits for all of them.
TEST_F(NavigationTest, FramesLoadAfterTheirPageATurnAtATimeAndItsLoadEventWaitsForThem) {
    Serve(u"top.html",
          u"<html><body onload=\"alert('top loaded')\"><iframe name=x src='x.html'></iframe>"
          u"<iframe name=y src='y.html'></iframe>"
          u"<script>alert('top parsed, x shows ' + frames.x.document.URL)</script></body></html>");
    Serve(u"x.html",
          u"<html><body onload=\"alert('x loaded')\"><iframe src='xx.html'></iframe></body></html>");
    Serve(u"xx.html", u"<html><body onload=\"alert('xx loaded')\"></body></html>");
    Serve(u"y.html", u"<html><body onload=\"alert('y loaded')\"></body></html>");

    Open(u"top.html");
    EXPECT_THAT(browser->Journal(), ElementsAre(u"alert top parsed, x shows about:blank", u"alert y loaded"));
    EXPECT_TRUE(platform::TasksAwaitLoop());
    {
        const platform::CallScope turn;  // the message loop's
    }
    EXPECT_THAT(browser->Journal(), ElementsAre(u"alert top parsed, x shows about:blank", u"alert y loaded",
                                                u"alert xx loaded", u"alert x loaded", u"alert top loaded"));
    EXPECT_FALSE(platform::TasksAwaitLoop());
    EXPECT_EQ(Frame(u"x").GetDocument()->Url(), u"http://pages.test/x.html");
}

}  // namespace
}  // namespace scripttest
