// The events a top-level web browser fires to its listeners as its window and frames navigate: in the
// order a browser fires them, with the browser object of the window each is about, a cancel that keeps the
// page, and the status of a page that could not be loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/com/com_object.h"
#include "platform/page/browser.h"
#include "platform/page/browser_events.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "support/event_sink_stub.h"
#include "support/recording_script_host.h"

namespace platform {
namespace {

using ::testing::ElementsAre;

// Writes down each event as "NAME frame url" (the frame's name empty for the top window's browser).
class EventLog final : public ComObject<EventLog, testsupport::EventSinkStub> {
public:
    HRESULT Invoke(DISPID dispid, uint16_t, DISPPARAMS& params, VARIANT*) override {
        // The parameters come last first.
        const auto argument = [&](size_t index) -> const VARIANT& {
            return params.args[params.args.size() - 1 - index].Dereference();
        };
        const auto text = [&](size_t index) { return ToUtf8(argument(index).bstrVal().Text()); };
        switch (dispid) {
            case DISPID_BEFORENAVIGATE2:
                browsers.push_back(argument(0).pdispVal());
                entries.push_back("before " + text(3) + " " + text(1));
                if (text(1) == cancelled) *params.args[0].pboolVal() = VARIANT_TRUE;
                break;
            case DISPID_NAVIGATECOMPLETE2:
                browsers.push_back(argument(0).pdispVal());
                entries.push_back("navigated " + text(1));
                break;
            case DISPID_DOCUMENTCOMPLETE:
                browsers.push_back(argument(0).pdispVal());
                entries.push_back("complete " + text(1));
                break;
            case DISPID_NAVIGATEERROR:
                entries.push_back("error " + text(2) + " " + text(1) + " " +
                                  std::to_string(argument(3).lVal()));
                break;
            case DISPID_DOWNLOADBEGIN:
                entries.push_back("download");
                break;
            case DISPID_DOWNLOADCOMPLETE:
                entries.push_back("downloaded");
                break;
            case DISPID_FILEDOWNLOAD:
                // The answer of the navigation under way: a page to show (an active document) or a file.
                entries.push_back(*params.args[1].pboolVal() == VARIANT_TRUE ? "page" : "file");
                if (keepPage) *params.args[0].pboolVal() = VARIANT_TRUE;
                break;
            default:
                break;
        }
        return S_OK;
    }

    std::vector<std::string> entries;
    std::vector<IDispatch*> browsers;  // the browser object each navigation event named, in order
    std::string cancelled;             // the address whose BeforeNavigate2 the listener cancels
    bool keepPage = false;             // the listener cancels every navigation at its answer
};

class BrowserEventsTest : public ::testing::Test {
protected:
    BrowserEventsTest() {
        browser->SetResourceLoader([this](std::u16string_view url) -> std::optional<std::u16string> {
            const auto found = pages.find(ToUtf8(url));
            if (found == pages.end()) return std::nullopt;
            return FromUtf8(found->second);
        });
        (void)CreateComObject(&log);
        ComPtr<IConnectionPointContainer> points;
        EXPECT_EQ(QueryInterfaceTo(static_cast<IWebBrowser2*>(&browser->MainWebBrowser()), &points), S_OK);
        EXPECT_EQ(points->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Receive()), S_OK);
        EXPECT_EQ(point->Advise(static_cast<IDispatch*>(log.Get()), &cookie), S_OK);
    }

    std::map<std::string, std::string> pages{
        {"http://karvel.test/top.html", "<frameset><frame name='f' src='frame.html'></frameset>"},
        {"http://karvel.test/frame.html", "<html><body>frame</body></html>"},
        {"http://karvel.test/other.html", "<html><body>other</body></html>"},
    };
    std::shared_ptr<Browser> browser = Browser::Create();
    ComPtr<EventLog> log;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
};

TEST_F(BrowserEventsTest, AFramesetPageAnnouncesItselfAndItsFramesInTheOrderABrowserDoes) {
    browser->Navigate(browser->Top(), u"http://karvel.test/top.html", false);
    EXPECT_THAT(
        log->entries,
        ElementsAre("before  http://karvel.test/top.html", "download", "page", "downloaded",
                    "navigated http://karvel.test/top.html", "before f http://karvel.test/frame.html",
                    "download", "page", "downloaded", "navigated http://karvel.test/frame.html",
                    "complete http://karvel.test/frame.html", "complete http://karvel.test/top.html"));
    // The top window's events name the web browser; the frame's name one object of its own, with its
    // document and no window handle.
    IDispatch* top = static_cast<IWebBrowser2*>(&browser->MainWebBrowser());
    ASSERT_EQ(log->browsers.size(), 6u);
    EXPECT_EQ(log->browsers[0], top);
    EXPECT_EQ(log->browsers[5], top);
    IDispatch* frame = log->browsers[2];
    EXPECT_NE(frame, top);
    EXPECT_EQ(log->browsers[3], frame);
    EXPECT_EQ(log->browsers[4], frame);
    ComPtr<IWebBrowser2> frameBrowser;
    ASSERT_EQ(QueryInterfaceTo(frame, &frameBrowser), S_OK);
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(frameBrowser->get_HWND(&window), E_FAIL);
    EXPECT_EQ(window, nullptr);
    ComPtr<IDispatch> document;
    ASSERT_EQ(frameBrowser->get_Document(document.Receive()), S_OK);
    EXPECT_EQ(document.Get(), static_cast<IDispatch*>(
                                  static_cast<IHTMLDocument2*>(browser->Top().Frame(u"f")->GetDocument())));
    EXPECT_EQ(browser->MainWebBrowser().BrowserObjectOf(*browser->Top().Frame(u"f")), frame);

    // Unadvised, the listener hears no more; the browser offers no other event interface.
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    log->entries.clear();
    browser->Navigate(browser->Top(), u"http://karvel.test/other.html", false);
    EXPECT_TRUE(log->entries.empty());
    ComPtr<IConnectionPoint> other;
    EXPECT_EQ(browser->MainWebBrowser().FindConnectionPoint(IID{}, other.Receive()), CONNECT_E_NOCONNECTION);
}

TEST_F(BrowserEventsTest, ACancelledNavigationKeepsThePageAndAMissingPageIsAnError) {
    browser->Navigate(browser->Top(), u"http://karvel.test/other.html", false);
    log->cancelled = "http://karvel.test/top.html";
    log->entries.clear();
    browser->Navigate(browser->Top(), u"http://karvel.test/top.html", false);
    EXPECT_THAT(log->entries, ElementsAre("before  http://karvel.test/top.html"));
    EXPECT_EQ(browser->Top().GetDocument()->Url(), u"http://karvel.test/other.html");
    EXPECT_EQ(browser->Journal().back(), u"cancelled top http://karvel.test/top.html");

    log->entries.clear();
    browser->Navigate(browser->Top(), u"http://karvel.test/missing.html", false);
    EXPECT_THAT(log->entries, ElementsAre("before  http://karvel.test/missing.html", "download", "page",
                                          "downloaded", "error  http://karvel.test/missing.html 404",
                                          "navigated http://karvel.test/missing.html",
                                          "complete http://karvel.test/missing.html"));
}

// A navigation's answer is announced before its page replaces the window's, fetched or from the history,
// and a listener may still keep the page on show then.
TEST_F(BrowserEventsTest, AListenerMayKeepThePageOnceTheAnswerIsKnown) {
    browser->Navigate(browser->Top(), u"http://karvel.test/other.html", false);
    browser->Navigate(browser->Top(), u"http://karvel.test/top.html", false);
    log->keepPage = true;
    log->entries.clear();
    browser->Navigate(browser->Top(), u"http://karvel.test/other.html", false);
    EXPECT_THAT(log->entries,
                ElementsAre("before  http://karvel.test/other.html", "download", "page", "downloaded"));
    EXPECT_EQ(browser->Top().GetDocument()->Url(), u"http://karvel.test/top.html");
    EXPECT_EQ(browser->Journal().back(), u"cancelled top http://karvel.test/other.html");

    log->entries.clear();
    browser->GoInHistory(browser->Top(), -1);
    EXPECT_THAT(log->entries, ElementsAre("before  http://karvel.test/other.html", "page"));
    EXPECT_EQ(browser->Top().GetDocument()->Url(), u"http://karvel.test/top.html");
}

// A Back or Forward that a listener refuses moves nothing, the history neither: the same move is there to
// take again.
TEST_F(BrowserEventsTest, ARefusedMoveInTheHistoryLeavesItWhereItIs) {
    browser->Navigate(browser->Top(), u"http://karvel.test/other.html", false);
    browser->Navigate(browser->Top(), u"http://karvel.test/top.html", false);
    for (const auto& [refused, delta] :
         {std::pair{"http://karvel.test/other.html", -1}, std::pair{"http://karvel.test/top.html", 1}}) {
        SCOPED_TRACE(refused);
        const size_t position = browser->HistoryPosition();
        log->cancelled = refused;
        ASSERT_TRUE(browser->TraverseHistory(delta));
        EXPECT_EQ(browser->HistoryPosition(), position);
        log->cancelled.clear();
        ASSERT_TRUE(browser->TraverseHistory(delta));
        EXPECT_EQ(ToUtf8(browser->Top().GetDocument()->Url()), refused);
    }
}

// A page's "javascript:" address whose value is text replaces the window's page as a fetched page does:
// announced, answered as a page, completed (a document without an address of its own); a listener may keep
// the page on show at either event. One the user types is announced once, before its script runs.
TEST_F(BrowserEventsTest, AScriptsPageReplacesTheWindowsPageAsANavigation) {
    const auto scripts = std::make_shared<testsupport::RecordingScriptHost>();
    scripts->Answer(u"'left'", S_OK, VARIANT(BSTR(u"<p>left</p>")));
    browser->SetScriptHost(scripts);
    browser->Navigate(browser->Top(), u"http://karvel.test/other.html", false);
    log->entries.clear();
    browser->Navigate(browser->Top(), u"javascript:'left'", false);
    EXPECT_THAT(log->entries, ElementsAre("before  javascript:'left'", "page", "navigated javascript:'left'",
                                          "complete about:blank"));
    EXPECT_EQ(browser->Top().GetDocument()->Body()->InnerText(), u"left");

    for (const bool atTheAnswer : {false, true}) {
        browser->Navigate(browser->Top(), u"http://karvel.test/other.html", false);
        log->cancelled = atTheAnswer ? "" : "javascript:'left'";
        log->keepPage = atTheAnswer;
        browser->Navigate(browser->Top(), u"javascript:'left'", false);
        EXPECT_EQ(browser->Top().GetDocument()->Url(), u"http://karvel.test/other.html") << atTheAnswer;
        log->keepPage = false;
    }

    log->cancelled.clear();
    log->entries.clear();
    browser->EnterAddress(u"javascript:'left'");
    EXPECT_THAT(log->entries, ElementsAre("before  javascript:'left'", "page", "navigated javascript:'left'",
                                          "complete about:blank"));
}

// Another fragment of the page on show moves within it, by a navigation or in the history: announced and
// completed, nothing fetched, the same document at the new address. The same address again, or one without
// a fragment, loads the page.
TEST_F(BrowserEventsTest, AnotherFragmentOfThePageMovesWithinIt) {
    size_t fetched = 0;
    browser->SetResourceLoader([&](std::u16string_view) -> std::optional<std::u16string> {
        ++fetched;
        return u"<html><body><p id='part'>part</p></body></html>";
    });
    browser->Navigate(browser->Top(), u"http://karvel.test/other.html", false);
    const Document* shown = browser->Top().GetDocument();
    const size_t entries = browser->Top().HistoryEntryCount();
    fetched = 0;
    log->entries.clear();
    browser->Navigate(browser->Top(), u"http://karvel.test/other.html#part", false);
    EXPECT_THAT(log->entries, ElementsAre("before  http://karvel.test/other.html#part",
                                          "navigated http://karvel.test/other.html#part"));
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(browser->Top().GetDocument(), shown);
    EXPECT_EQ(shown->Url(), u"http://karvel.test/other.html#part");
    EXPECT_EQ(browser->Top().HistoryEntryCount(), entries);

    log->cancelled = "http://karvel.test/other.html#else";
    browser->Navigate(browser->Top(), u"http://karvel.test/other.html#else", false);
    EXPECT_EQ(shown->Url(), u"http://karvel.test/other.html#part") << "a refused move";

    for (const std::u16string_view again :
         {u"http://karvel.test/other.html#part", u"http://karvel.test/other.html"}) {
        browser->Navigate(browser->Top(), again, false);
        EXPECT_NE(browser->Top().GetDocument(), shown) << ToUtf8(again);
        shown = browser->Top().GetDocument();
    }
    EXPECT_EQ(fetched, 2u);

    // Back to the entry at another fragment of the page on show moves within it too.
    ASSERT_TRUE(browser->TraverseHistory(-1));
    EXPECT_EQ(browser->Top().GetDocument(), shown);
    EXPECT_EQ(shown->Url(), u"http://karvel.test/other.html#part");
    EXPECT_EQ(fetched, 2u);
}

// Script the user types into the address bar is announced as a navigation, and a listener may refuse it;
// a "javascript:" link of the page's own runs without one.
TEST_F(BrowserEventsTest, ScriptTypedIntoTheAddressBarIsAnnouncedAndMayBeRefused) {
    log->cancelled = "javascript:refused()";
    browser->EnterAddress(u"javascript:refused()");
    browser->EnterAddress(u"javascript:allowed()");
    browser->Navigate(browser->Top(), u"javascript:fromThePage()", false);
    EXPECT_THAT(log->entries, ElementsAre("before  javascript:refused()", "before  javascript:allowed()"));
    const std::vector<std::u16string>& journal = browser->Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), u"cancelled top javascript:refused()"),
              journal.end());
    EXPECT_EQ(std::find(journal.begin(), journal.end(), u"script top javascript:refused()"), journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), u"script top javascript:allowed()"), journal.end());
}

}  // namespace
}  // namespace platform
