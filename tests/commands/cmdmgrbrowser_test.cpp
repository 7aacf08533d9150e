// The top browser's events as the command manager sees them: script typed into the address bar, busy
// while the application's pages load, log-off requests, navigation errors and leaving the application.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "app/axapp.h"
#include "commands/commands_fixture.h"
#include "platform/base/text.h"
#include "support/trace_capture.h"

using platform::ComPtr;

namespace commandstest {
namespace {

constexpr std::u16string_view kAppURL = u"http://karvel.test/karvel/start.zor?ZORCmd=GotoView";

class BrowserEventsTest : public CommandsTest {
protected:
    BrowserEventsTest() {
        Start();
        (void)platform::CreateComObject(&frame);
        (void)platform::CreateComObject(&otherFrame);
    }

    IDispatch* Frame() { return static_cast<IWebBrowser2*>(frame.Get()); }
    IDispatch* OtherFrame() { return static_cast<IWebBrowser2*>(otherFrame.Get()); }

    // The browser objects of two frames of the page.
    ComPtr<FakeBrowser> frame;
    ComPtr<FakeBrowser> otherFrame;
};

TEST_F(BrowserEventsTest, ScriptTypedIntoTheAddressBarIsRefusedWhenTheApplicationSaysSo) {
    app->answers[u"GetProfileAttr"] = VARIANT_TRUE;
    EXPECT_TRUE(browser->BeforeNavigate(u"javascript:alert(1)"));
    ASSERT_EQ(app->CallsOf(u"GetProfileAttr").size(), 1u);
    std::u16string attribute;
    app->CallsOf(u"GetProfileAttr")[0].input.GetProperty(u"attrName", attribute);
    EXPECT_EQ(attribute, u"GetJSAddBarDisable");

    // Aimed at a frame, the same address goes on without asking.
    EXPECT_FALSE(browser->BeforeNavigate(u"javascript:alert(1)", u"_zorview", Frame()));
    EXPECT_EQ(app->CallsOf(u"GetProfileAttr").size(), 1u);
}

TEST_F(BrowserEventsTest, SuspectAddressesInTheAddressBar) {
    app->answers[u"GetProfileAttr"] = VARIANT_TRUE;
    const struct {
        std::u16string_view url;
        bool cancelled;
    } cases[] = {
        {u"http://karvel.test/karvel/start.zor?ZORCmd=Start&RedirectToStart=1", false},
        {u"http://karvel.test/karvel/start.zor?ZORCmd=Start", true},
        {u"http://karvel.test/karvel/start.zor?ZORCmd=GotoView", false},
        {u"http://karvel.test/karvel/start.zor?x=<b>", true},
        {u"http://karvel.test/karvel/start.zor/other.htm", false},
        {u"vbscript:msgbox", true},
        {u"JavaScript:alert(1)", true},
        {u"VBScript:MsgBox", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browser->BeforeNavigate(c.url), c.cancelled) << platform::ToUtf8(c.url);
    }
}

TEST_F(BrowserEventsTest, AnApplicationNavigationIsBusyOnceUntilItCompletes) {
    browser->BeforeNavigate(kAppURL, u"_zorview", Frame());
    browser->BeforeNavigate(kAppURL, u"_zorview", Frame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
    browser->BeforeNavigate(u"http://karvel.test/karvel/history.htm", u"_zorview", OtherFrame());
    browser->BeforeNavigate(kAppURL, u"_ZorHist", OtherFrame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
    browser->NavigateComplete(kAppURL, OtherFrame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
    browser->NavigateComplete(kAppURL, Frame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);

    // A navigation lowers only the busy request it raised, at NavigateComplete2 or, without a timer, at
    // DocumentComplete when that comes first; busy raised elsewhere (a request under way) stays.
    manager->SetBusy(1);
    browser->BeforeNavigate(kAppURL, u"_zorview", Frame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 2);
    browser->NavigateComplete(kAppURL, Frame());
    browser->DocumentComplete(kAppURL, Frame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
    browser->BeforeNavigate(kAppURL, u"_zorview", Frame());
    browser->DocumentComplete(kAppURL, Frame());
    browser->NavigateComplete(kAppURL, Frame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
    browser->DocumentComplete(u"http://karvel.test/karvel/history.htm", OtherFrame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
}

// A page's object of the manager's class comes during an application navigation and goes after it: the
// navigation's busy request ends as the navigation does, and the client is idle once the thread is back.
TEST_F(BrowserEventsTest, ANavigationEndsItsBusyWhileAnotherManagerHasTheThread) {
    browser->BeforeNavigate(kAppURL, u"_zorview", Frame());
    ComPtr<CKXCoCommandManager> pages;
    ASSERT_EQ(platform::CreateComObject(&pages), S_OK);
    EXPECT_FALSE(manager->IsEnabled());
    browser->NavigateComplete(kAppURL, Frame());
    browser->DocumentComplete(kAppURL, Frame());
    pages.Reset();
    EXPECT_TRUE(manager->IsEnabled());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);
}

TEST_F(BrowserEventsTest, NoBusyWhileALogoffRequestIsOnItsWay) {
    browser->BeforeNavigate(u"http://karvel.test/karvel/start.zor?ZORCmd=Logoff", u"_zorview", Frame());
    browser->BeforeNavigate(kAppURL, u"_zorview", OtherFrame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);
    browser->NavigateComplete(u"http://karvel.test/karvel/start.zor?ZORCmd=Logoff", Frame());
    browser->BeforeNavigate(kAppURL, u"_zorview", OtherFrame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
}

TEST_F(BrowserEventsTest, ANavigationErrorEndsBusyUnlessTheServerFailed) {
    browser->BeforeNavigate(kAppURL, u"_zorview", Frame());
    browser->NavigateError(kAppURL, 500, Frame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
    browser->NavigateError(kAppURL, 404, Frame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);
    EXPECT_EQ(asserts.count(), 0u);

    // An error of a navigation that raised no busy is reported and lowers none.
    manager->SetBusy(1);
    browser->NavigateError(kAppURL, 404, OtherFrame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
    EXPECT_TRUE(asserts.Saw("Browser Encountered Navigation Error."));
}

// The application hears of every failed navigation, whatever its status, its address or the manager's
// state: only it knows which of its pages it waits for.
TEST_F(BrowserEventsTest, TheApplicationHearsOfEveryNavigationError) {
    browser->BeforeNavigate(kAppURL, u"_zorview", Frame());
    browser->NavigateError(kAppURL, 500, Frame());
    browser->NavigateError(kAppURL, 404, Frame());
    (void)manager->Enable(0);
    browser->NavigateError(u"http://elsewhere.test/page.htm", 403, Frame());
    std::vector<std::u16string> told;
    std::ranges::copy_if(app->log, std::back_inserter(told),
                         [](const std::u16string& call) { return call.starts_with(u"OnNavigateError"); });
    const std::u16string app404 = u"OnNavigateError " + std::u16string(kAppURL) + u" 404";
    const std::u16string app500 = u"OnNavigateError " + std::u16string(kAppURL) + u" 500";
    EXPECT_EQ(told, (std::vector<std::u16string>{app500, app404,
                                                 u"OnNavigateError http://elsewhere.test/page.htm 403"}));
}

// The application hears when any navigation ended otherwise, whichever manager is enabled: its page loaded,
// or a file came in its place. Only the application knows whether the page it waits for has reported itself.
TEST_F(BrowserEventsTest, TheApplicationHearsWhenANavigationEnds) {
    browser->BeforeNavigate(kAppURL, u"_zorview", Frame());
    browser->DocumentComplete(kAppURL, Frame());
    (void)manager->Enable(0);
    browser->DocumentComplete(u"http://elsewhere.test/page.htm", OtherFrame());
    (void)manager->Enable(1);
    browser->BeforeNavigate(kAppURL, u"_zorview", Frame());
    EXPECT_FALSE(browser->FileDownload(false));
    std::vector<std::u16string> told;
    std::ranges::copy_if(app->log, std::back_inserter(told),
                         [](const std::u16string& call) { return call.starts_with(u"OnNavigationEnded"); });
    EXPECT_EQ(told, (std::vector<std::u16string>{u"OnNavigationEnded " + std::u16string(kAppURL),
                                                 u"OnNavigationEnded http://elsewhere.test/page.htm",
                                                 u"OnNavigationEnded "}));
}

// A URL's query and fragment may carry the session or what a user typed: traces keep the address only.
TEST_F(BrowserEventsTest, TracesWriteAddressesWithoutTheirQuery) {
    testsupport::TraceCapture trace;
    browser->BeforeNavigate(u"http://karvel.test/karvel/start.zor?ZORCmd=GotoView&_sn=S-42#top", u"_zorview",
                            Frame());
    browser->NavigateError(u"http://karvel.test/karvel/start.zor?pwd=secret", 404, Frame());
    browser->BeforeNavigate(u"http://elsewhere.test/search?q=private");

    const std::string text = trace.Text();
    EXPECT_EQ(trace.CountLinesEndingWith("Browser BeforeNavigate2 is called with URL "
                                         "http://karvel.test/karvel/start.zor"),
              1);
    EXPECT_EQ(trace.CountLinesEndingWith("URL[http://karvel.test/karvel/start.zor]"), 1);
    EXPECT_EQ(trace.CountLinesEndingWith("BeforeNavigate2 event to http://elsewhere.test/search, leaving "
                                         "application."),
              1);
    for (const char* secret : {"S-42", "#top", "secret", "private"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// The application is asked before an address that would replace its page is fetched: one it refuses goes
// no further, and the user is told why nothing happened. A frame's navigation asks nothing.
TEST_F(BrowserEventsTest, LeavingTheApplicationAsksItBeforeTheAddressIsFetched) {
    app->answers[u"CanLeaveMainView"] = VARIANT_FALSE;
    EXPECT_TRUE(browser->BeforeNavigate(u"http://elsewhere.test/"));
    ASSERT_EQ(app->invoked.size(), 2u);
    EXPECT_EQ(app->invoked[0].method, u"SetNonKarvelUrlState");
    EXPECT_EQ(app->invoked[1].method, u"CanLeaveMainView");
    EXPECT_EQ(app->log, std::vector<std::u16string>{u"ShowMessage MSGBOX_ALERT " +
                                                    std::u16string(CKXAxApp::ClientText(u"AppErrPageKept"))});

    app->invoked.clear();
    EXPECT_FALSE(browser->Navigate(u"http://elsewhere.test/", u"_zorview", Frame()));
    EXPECT_TRUE(app->invoked.empty());
}

// A script's address replaces the page only when its value is a page, known once it ran: the question
// waits for that answer, and a frame's page answered meanwhile (a nested navigation) does not take it.
TEST_F(BrowserEventsTest, AScriptsPageIsAskedAboutOnceItComes) {
    ASSERT_EQ(manager->SetClientSite(nullptr), S_OK);
    Start(u"_zor._zorapp");
    frame->document = static_cast<IHTMLDocument2*>(&page.Document(u"_zor"));
    app->answers[u"CanLeaveMainView"] = VARIANT_FALSE;
    EXPECT_FALSE(browser->BeforeNavigate(u"javascript:'<p>gone</p>'", u"_zor", Frame()));
    EXPECT_FALSE(browser->Navigate(kAppURL, u"_zorview", OtherFrame()));
    EXPECT_TRUE(app->invoked.empty());
    EXPECT_TRUE(browser->FileDownload(true));
    EXPECT_EQ(app->CallsOf(u"CanLeaveMainView").size(), 1u);
    app->invoked.clear();
    EXPECT_FALSE(browser->FileDownload(true));
    EXPECT_TRUE(app->invoked.empty());
    browser->NavigateComplete(kAppURL, OtherFrame());
}

// A navigation of the frame that shows the application's page, or of a frame above it, replaces the
// application as the top window's does: the application is asked. Other frames are not its page.
TEST_F(BrowserEventsTest, AFrameThatHoldsTheApplicationsPageIsLeftOnlyWhenItSaysSo) {
    ASSERT_EQ(manager->SetClientSite(nullptr), S_OK);
    Start(u"_zor._zorapp");
    app->answers[u"CanLeaveMainView"] = VARIANT_FALSE;
    const struct {
        std::u16string_view frame;
        bool asks;
    } cases[] = {
        {u"_zor._zorapp", true},
        {u"_zor", true},
        {u"_zorclient._zorcontent._zorview", false},
        {u"_zor._zorhist", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.frame));
        frame->document = static_cast<IHTMLDocument2*>(&page.Document(c.frame));
        app->invoked.clear();
        const std::u16string name(c.frame.substr(c.frame.rfind(u'.') + 1));
        EXPECT_EQ(browser->Navigate(u"http://elsewhere.test/", name, Frame()), c.asks);
        EXPECT_EQ(app->CallsOf(u"CanLeaveMainView").size(), c.asks ? 1u : 0u);
    }
}

// The log-off goes as the page is about to be replaced, once; the user's navigation goes on to the address
// asked for, with no navigation of the manager's own after it.
TEST_F(BrowserEventsTest, LeavingForAnotherDomainLogsOffOnce) {
    app->logoffOnDomainChange = true;
    EXPECT_FALSE(browser->BeforeNavigate(u"http://elsewhere.test/page"));
    EXPECT_TRUE(app->CallsOf(u"LogOffOnAppExit").empty());
    EXPECT_FALSE(browser->FileDownload(true));
    ASSERT_EQ(app->CallsOf(u"LogOffOnAppExit").size(), 1u);
    std::u16string closedByX;
    app->CallsOf(u"LogOffOnAppExit")[0].input.GetProperty(u"ClosedByX", closedByX);
    EXPECT_EQ(closedByX, u"0");
    EXPECT_EQ(app->log, std::vector<std::u16string>{});
    browser->Navigate(u"http://elsewhere.test/again");
    EXPECT_EQ(app->CallsOf(u"LogOffOnAppExit").size(), 1u);

    // A file on another site is no leaving, and the application that says no stays: no log-off.
    ASSERT_EQ(manager->SetClientSite(nullptr), S_OK);
    Start();
    app->invoked.clear();
    EXPECT_FALSE(browser->BeforeNavigate(u"http://elsewhere.test/report.pdf"));
    EXPECT_FALSE(browser->FileDownload(false));
    app->answers[u"CanLeaveMainView"] = VARIANT_FALSE;
    EXPECT_TRUE(browser->Navigate(u"http://elsewhere.test/page"));
    EXPECT_TRUE(app->CallsOf(u"LogOffOnAppExit").empty());
}

// A top-level navigation replaces the application's page wherever it leads, to the page itself too (with
// another query, or again): the application is asked first, whatever the address's text holds. Only a move
// to another fragment of the document on show keeps the page.
TEST_F(BrowserEventsTest, OnlyAnotherFragmentOfTheDocumentStaysInTheApplication) {
    app->answers[u"GetProfileAttr"] = VARIANT_FALSE;
    browser->location = u"http://karvel.test/karvel/start.zor?ZORCmd=Start#top";
    const struct {
        std::u16string_view url;
        bool stays;
    } cases[] = {
        {u"http://karvel.test/karvel/start.zor?ZORCmd=Start#records", true},
        {u"http://karvel.test/karvel/start.zor?ZORCmd=Start#", true},
        {u"http://karvel.test/karvel/start.zor?ZORCmd=Start#top", false},
        {u"http://karvel.test/karvel/start.zor?ZORCmd=Start", false},
        {u"http://karvel.test/karvel/start.zor#records", false},
        {u"http://karvel.test/karvel/start.zor", false},
        {u"http://karvel.test/karvel/start.zor?ZORCmd=GotoView", false},
        {u"http://karvel.test/karvel/start.zor/other.htm", false},
        {u"http://karvel.test/karvel/other.html", false},
        {u"http://karvel.test/karvel/start.zorro", false},
        {u"http://karvel.test/karvel/start.zor/../../away.html", false},
        {u"http://karvel.test/karvel/start.zor/%2e%2E/%2E%2e/away.html", false},
        {u"http://other.test/karvel/start.zor", false},
        {u"http://karvel.test:8080/karvel/start.zor", false},
        {u"https://karvel.test/karvel/start.zor", false},
        {u"http://other.test/away.html?x=.zor&from=http://karvel.test/karvel/start.zor", false},
        {u"http://other.test/#http://karvel.test/karvel/start.zor", false},
        {u"http://karvel.test@other.test/karvel/start.zor", false},
        {u"http://other.test\\@karvel.test/karvel/start.zor", false},
        {u"ftp://karvel.test/karvel/start.zor", false},
    };
    for (const auto& c : cases) {
        app->invoked.clear();
        browser->Navigate(c.url);
        EXPECT_EQ(app->CallsOf(u"CanLeaveMainView").empty(), c.stays) << platform::ToUtf8(c.url);
    }
}

// The log-off on leaving the application's domain compares parsed addresses with the folder of the page.
TEST_F(BrowserEventsTest, LeavingThePagesFolderLogsOffWhereverTheAddressTextPoints) {
    app->logoffOnDomainChange = true;
    const struct {
        std::u16string_view url;
        bool logsOff;
    } cases[] = {
        {u"http://karvel.test/karvel/help/index.html", false},
        {u"HTTP://Karvel.TEST:80/karvel/help/index.html", false},
        {u"http://karvel.test/karvelother/index.html", true},
        {u"http://karvel.test/karvel/../elsewhere/index.html", true},
        {u"http://karvel.test:8080/karvel/help/index.html", true},
        {u"https://karvel.test/karvel/help/index.html", true},
        {u"http://other.test/away.html?from=http://karvel.test/karvel/", true},
        {u"http://karvel.test@other.test/karvel/help/index.html", true},
    };
    for (const auto& c : cases) {
        // A fresh page each time: the log-off happens once a page.
        ASSERT_EQ(manager->SetClientSite(nullptr), S_OK);
        Start();
        app->invoked.clear();
        browser->Navigate(c.url);
        EXPECT_EQ(app->CallsOf(u"LogOffOnAppExit").size(), c.logsOff ? 1u : 0u) << platform::ToUtf8(c.url);
    }
}

// A navigation that does not go never completes: the busy request raised for it ends with the refusal,
// whoever refused it, and the keys that follow reach the page. Busy raised elsewhere stays.
TEST_F(BrowserEventsTest, AnApplicationNavigationThatDoesNotGoLeavesNoBusyBehind) {
    constexpr std::u16string_view kOtherApplication = u"http://other.test/crm/start.zor";
    for (const std::u16string_view refuses : {u"CanLeaveMainView", u"SetNonKarvelUrlState"}) {
        app->answers.clear();
        app->answers[std::u16string(refuses)] = VARIANT_FALSE;
        EXPECT_TRUE(browser->Navigate(kOtherApplication)) << platform::ToUtf8(refuses);
        EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0) << platform::ToUtf8(refuses);
    }
    manager->SetBusy(1);
    EXPECT_TRUE(browser->Navigate(kOtherApplication));
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
    manager->SetBusy(0);

    // Refused by a listener before the manager: the cancel flag comes set.
    app->answers.clear();
    VARIANT browserArg(static_cast<IDispatch*>(static_cast<IWebBrowser2*>(browser.Get())));
    VARIANT urlArg{BSTR(kAppURL)};
    VARIANT flags(int32_t{0});
    VARIANT frameArg{BSTR(u"")};
    VARIANT postData;
    VARIANT headers;
    VARIANT_BOOL cancel = VARIANT_TRUE;
    (void)browser->Fire(DISPID_BEFORENAVIGATE2,
                        {VARIANT::ByRef(&browserArg), VARIANT::ByRef(&urlArg), VARIANT::ByRef(&flags),
                         VARIANT::ByRef(&frameArg), VARIANT::ByRef(&postData), VARIANT::ByRef(&headers),
                         VARIANT::ByRef(&cancel)});
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);

    ui.PressKey('A');
    ui.PumpUntilIdle();
    EXPECT_EQ(ReceivedKeyDowns(), std::vector<UINT>{'A'});

    // One that goes holds busy until it completes.
    EXPECT_FALSE(browser->Navigate(kOtherApplication));
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
    browser->NavigateComplete(kOtherApplication);
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);
}

// A file to save ends the busy request its own navigation raised and the form submit's, and no other;
// the frame's next application navigation is busy again. A page to show ends nothing before it completes.
TEST_F(BrowserEventsTest, AFileDownloadEndsOnlyItsNavigationsBusyRequest) {
    manager->SetBusy(1);  // a request under way elsewhere
    browser->BeforeNavigate(kAppURL, u"_zorview", Frame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 2);
    browser->FileDownload(false);
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
    EXPECT_EQ(app->log.back(), u"HandleFormSubmitBusyCount 0");

    browser->BeforeNavigate(kAppURL, u"_zorview", Frame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 2) << "the frame's next load raised no busy";
    browser->FileDownload(true);
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 2);
    browser->NavigateComplete(kAppURL, Frame());
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);

    // A download of a navigation that raised none (not the application's) ends none.
    browser->BeforeNavigate(u"http://karvel.test/karvel/files/report.pdf", u"_zorview", Frame());
    browser->FileDownload(false);
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1);
    manager->SetBusy(0);
}

TEST_F(BrowserEventsTest, RemovingTheSiteStopsListening) {
    manager->SetClientSite(nullptr);
    EXPECT_FALSE(browser->listener);
    browser->offersEvents = false;
    ComPtr<IHTMLDocument2> document;
    (void)platform::QueryInterfaceTo(&page.Document(u""), &document);
    ComPtr<FakeClientSite> site;
    (void)platform::CreateComObject(&site, document.Get(), browser.Get());
    EXPECT_EQ(manager->SetClientSite(site.Get()), CONNECT_E_NOCONNECTION);
}

TEST(ApplicationURLTest, OnlyTheApplicationsOwnHttpAddressesOutsideTheHistoryFrame) {
    const struct {
        std::u16string_view url;
        std::u16string_view frame;
        bool application;
    } cases[] = {
        {u"http://host/app/start.zor", u"", true},
        {u"HTTPS://host/app/START.ZOR?x", u"_zorview", true},
        {u"http://host/app/start.zor", u"_ZORHIST", false},
        {u"ftp://host/app/start.zor", u"", false},
        {u"http://host/app/start.htm", u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CKXCoCommandManager::IsApplicationURL(c.url, c.frame), c.application)
            << platform::ToUtf8(c.url);
    }
}

}  // namespace
}  // namespace commandstest
