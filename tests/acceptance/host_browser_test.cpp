// The browser as the client's host in a session: it tells its listeners of every navigation, so the
// application is busy while its own pages load, script typed into the address bar is refused and the
// application is asked before the user leaves it (and logs off when the user goes to another site); it
// offers keys to the page's list, tree and task pane, and tells the control that has the focus when its
// window is left and entered again.
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/TaskPane.h"
#include "commands/cmdmgr.h"
#include "fieldctrl/genctrl.h"
#include "platform/base/text.h"
#include "platform/com/com_object.h"
#include "platform/com/variant.h"
#include "platform/page/browser.h"
#include "platform/page/browser_events.h"
#include "platform/page/document.h"
#include "platform/page/window.h"
#include "platform/ui/input.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "session_fixture.h"
#include "support/event_sink_stub.h"

namespace acceptance {
namespace {

using ::testing::Contains;
using ::testing::Gt;
using ::testing::HasSubstr;

// A listener of the main browser's events beside the application's: the busy count each announced
// navigation of the application's own pages found, once the application had heard of it.
class BusyProbe final : public platform::ComObject<BusyProbe, testsupport::EventSinkStub> {
public:
    HRESULT Invoke(DISPID dispid, uint16_t, DISPPARAMS& params, VARIANT*) override {
        if (dispid != DISPID_BEFORENAVIGATE2 || params.args.size() != 7) return S_OK;
        const VARIANT& url = params.args[5].Dereference();
        if (url.vt() == VT_BSTR && url.bstrVal().Text().find(u".zor") != std::u16string::npos)
            busyAtLoad.push_back(CKXCoCommandManager::BusyCount());
        return S_OK;
    }

    std::vector<int32_t> busyAtLoad;
};

class HostBrowserTest : public SessionTest {
protected:
    HostBrowserTest() = default;
    explicit HostBrowserTest(const sample::ClientSettings& client) : SessionTest(client) {}

    platform::Browser& Browser() { return Session().Browser(); }
    // The busy count each navigation of the application's own pages found while `load` ran.
    std::vector<int32_t> BusyAtEachLoad(const std::function<void()>& load) {
        platform::ComPtr<BusyProbe> probe;
        EXPECT_EQ(platform::CreateComObject(&probe), S_OK);
        platform::ComPtr<IConnectionPoint> point;
        EXPECT_EQ(Browser().MainWebBrowser().FindConnectionPoint(DIID_DWebBrowserEvents2, point.Receive()),
                  S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<IDispatch*>(probe.Get()), &cookie), S_OK);
        load();
        (void)point->Unadvise(cookie);
        return probe->busyAtLoad;
    }
    std::u16string TopAddress() { return Browser().Top().GetDocument()->Url(); }
    bool Journalled(std::u16string_view entry) {
        const std::vector<std::u16string>& journal = Browser().Journal();
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
};

constexpr std::u16string_view kAway = u"http://127.0.0.1:1/away.html";

// Page script that puts a link to `address`, aimed at the window `target`, into the view's page and
// follows it as the user does.
std::u16string FollowLinkScript(std::u16string_view address, std::u16string_view target) {
    return u"var view = top._zorclient._zorcontent._zorview.document; var link = view.createElement('a');"
           u"link.href = '" +
           std::u16string(address) + u"'; link.target = '" + std::u16string(target) +
           u"'; link.innerHTML = 'link'; view.body.appendChild(link); link.click(); ''";
}

// The step that follows a link (FollowLinkScript) to `address`, a script literal's text.
std::string FollowLinkStep(std::u16string_view address, std::u16string_view target) {
    return "script \"" + platform::ToUtf8(FollowLinkScript(address, target)) + "\"";
}

// The application's own page loads keep it busy until they complete; the script check and the question
// before leaving run as the user types addresses.
TEST_F(HostBrowserTest, TheApplicationIsBusyWhileItsPagesLoadAndIsAskedBeforeTheUserLeaves) {
    ASSERT_TRUE(Play("goto-view \"Account List View\"\nwait-view \"Account List View\""));
    EXPECT_THAT(BusyAtEachLoad([&] {
                    ASSERT_TRUE(Play("goto-view \"Contact List View\"\nwait-view \"Contact List View\""));
                }),
                Contains(Gt(0)))
        << "the view's page loaded without the client busy";
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0) << "busy after the page loaded";

    // Script typed into the address bar is refused unless the user's profile allows it ("TRUE" for
    // "GetJSAddBarDisable" lets it run).
    const std::u16string start = TopAddress();
    Browser().ClearJournal();
    constexpr std::u16string_view kTyped = u"javascript:document.title='typed'";
    Browser().EnterAddress(kTyped);
    EXPECT_TRUE(Journalled(u"cancelled top " + std::u16string(kTyped)));
    EXPECT_FALSE(Journalled(u"script top " + std::u16string(kTyped)));

    // Leaving while the popup window is open: the application keeps the user, and says so.
    ASSERT_TRUE(Play(R"(
goto-view "Contact Account View"
wait-view "Contact Account View"
click-drop "Contact Account Form Applet" Account
)"));
    ASSERT_TRUE(Play("answer-dialog OK\nenter-address \"" + platform::ToUtf8(kAway) + "\""));
    EXPECT_TRUE(Journalled(u"cancelled top " + std::u16string(kAway)));
    EXPECT_EQ(TopAddress(), start);

    // With the popup closed the user leaves.
    ASSERT_TRUE(Play("click \"Pick Account Applet\" CancelButton"));
    Browser().EnterAddress(kAway);
    EXPECT_EQ(TopAddress(), kAway);
}

// While the popup window is open, neither another application's address nor one that only holds the
// page's address in its query leaves the application: both are refused (the user is told), the popup keeps
// the user's work, and no busy state is left behind to eat the keys that follow.
TEST_F(HostBrowserTest, WithThePopupOpenNoOtherAddressIsTakenForTheApplications) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact Account View"
wait-view "Contact Account View"
click-drop "Contact Account Form Applet" Account
click-cell "Pick Account Applet" 2 Name
)"));
    const std::u16string start = TopAddress();
    // The address of the page that holds the application.
    VARIANT page;
    ASSERT_EQ(Session().Script(u"location.protocol + '//' + location.host + location.pathname", page), "");
    ASSERT_EQ(page.vt(), VT_BSTR);
    for (const std::u16string& address :
         {u"http://127.0.0.1:1/away.html?x=.zor&from=" + page.bstrVal().Text(),
          std::u16string(u"http://127.0.0.1:1/other/start.zor")}) {
        SCOPED_TRACE(platform::ToUtf8(address));
        Browser().ClearJournal();
        ASSERT_TRUE(Play("answer-dialog OK\nenter-address \"" + platform::ToUtf8(address) + "\""));
        EXPECT_TRUE(Journalled(u"cancelled top " + address));
        EXPECT_EQ(TopAddress(), start);
        EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);
    }
    ASSERT_TRUE(Play(R"(
click "Pick Account Applet" OKButton
click "Contact Account Form Applet" "First Name"
key End
type "a"
)"));
}

class DomainChangeTest : public HostBrowserTest {
protected:
    DomainChangeTest() : HostBrowserTest(LogoffOnDomainChange()) {}
    static sample::ClientSettings LogoffOnDomainChange() {
        sample::ClientSettings settings;
        settings.logoffOnDomainChange = true;
        return settings;
    }
};

// How the user leaves for another site: the address typed, a link followed, or page script setting the top
// window's location.
enum class LeavingRoad { Typed, Link, Script };

const char* NameOf(LeavingRoad road) {
    return road == LeavingRoad::Typed ? "typed" : road == LeavingRoad::Link ? "link" : "script";
}

void PrintTo(LeavingRoad road, std::ostream* out) { *out << NameOf(road); }

class LeavingRoadTest : public DomainChangeTest, public ::testing::WithParamInterface<LeavingRoad> {};

// Configured to, the application logs off when the user goes to another site, so that its session does
// not outlive the page: on every road the log-off reaches the engine and the other site's page is fetched
// once, as the user asked for it.
TEST_P(LeavingRoadTest, GoingToAnotherSiteLogsOff) {
    ASSERT_TRUE(Play("goto-view \"Account List View\"\nwait-view \"Account List View\""));
    const std::u16string away = platform::FromUtf8(Engine().Url("/away.html"));
    Engine().SetRecording(true);
    switch (GetParam()) {
        case LeavingRoad::Typed:
            Browser().EnterAddress(away);
            break;
        case LeavingRoad::Link:
            ASSERT_TRUE(Script(FollowLinkScript(away, u"_top")));
            break;
        case LeavingRoad::Script:
            ASSERT_TRUE(Script(u"top.location.href = '" + away + u"'"));
            break;
    }
    Session().Settle();
    size_t logoffs = 0;
    std::vector<std::string> fetched;
    for (const webengine::Request& request : Engine().Requests()) {
        if (request.Form(u"ZORCmd") == u"Logoff") ++logoffs;
        if (request.path == "/away.html") fetched.push_back(request.query);
    }
    EXPECT_EQ(logoffs, 1u) << "log-off requests that reached the engine";
    EXPECT_EQ(fetched, std::vector<std::string>{""}) << "the queries the other site's page was fetched with";
    EXPECT_EQ(TopAddress(), away);
}

INSTANTIATE_TEST_SUITE_P(Roads, LeavingRoadTest,
                         ::testing::Values(LeavingRoad::Typed, LeavingRoad::Link, LeavingRoad::Script),
                         [](const ::testing::TestParamInfo<LeavingRoad>& info) {
                             return NameOf(info.param);
                         });

// A file on another site is no leaving: typed or followed as a link, it leaves the application's page
// and its session as they were. The application is asked before the file is fetched, as for any address
// that may replace its page, but nothing logs off.
TEST_F(DomainChangeTest, OpeningAFileOnAnotherSiteIsNoLeaving) {
    ASSERT_TRUE(Play("goto-view \"Account List View\"\nwait-view \"Account List View\""));
    const std::u16string start = TopAddress();
    // The same engine by another host name is another site; its pictures come as files to save.
    std::u16string file = platform::FromUtf8(Engine().Url("/karvel/images/screen-accounts.png"));
    file.replace(file.find(u"127.0.0.1"), 9, u"localhost");
    Engine().SetRecording(true);
    Browser().EnterAddress(file);
    // The picture may be kept for an hour: the link names it by another address, which the browser has not
    // taken yet.
    ASSERT_TRUE(Script(FollowLinkScript(file + u"?link", u"_top")));
    Session().Settle();
    size_t fetched = 0;
    for (const webengine::Request& request : Engine().Requests()) {
        EXPECT_NE(request.Form(u"ZORCmd"), u"Logoff");
        if (request.path == "/karvel/images/screen-accounts.png") ++fetched;
    }
    EXPECT_EQ(fetched, 2u) << "the file was not fetched on both roads";
    EXPECT_EQ(TopAddress(), start);
    // The application goes on as before.
    ASSERT_TRUE(Play(R"(
goto-view "Contact List View"
wait-view "Contact List View"
click-cell "Contact List Applet" 1 "Last Name"
)"));
}

// The frame that shows the application's page, and the frames above it, are its page as the top window
// is: a navigation of one asks the application first, which keeps the user while its popup is open and
// tells the user so.
TEST_F(HostBrowserTest, ANavigationOfTheApplicationsFrameAsksItFirst) {
    ASSERT_TRUE(Play(R"(
goto-view "Contact Account View"
wait-view "Contact Account View"
click-drop "Contact Account Form Applet" Account
)"));
    const std::u16string away = platform::FromUtf8(Engine().Url("/away.html"));
    for (const std::u16string_view frame : {u"_zorapp", u"_zor"}) {
        SCOPED_TRACE(platform::ToUtf8(frame));
        Browser().ClearJournal();
        ASSERT_TRUE(Play("answer-dialog OK\n" + FollowLinkStep(away, frame)));
        const std::vector<std::u16string>& journal = Browser().Journal();
        EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [&](const std::u16string& entry) {
            return entry.starts_with(u"cancelled ") && entry.ends_with(std::u16string(frame) + u" " + away);
        })) << "the navigation was not refused";
    }
    // The popup and the application are still there: the user picks an account.
    const std::vector<std::string> shown = Column(u"Pick Account Applet", 0);
    ASSERT_GE(shown.size(), 2u);
    ASSERT_TRUE(Play(R"(
click-cell "Pick Account Applet" 2 Name
click "Pick Account Applet" OKButton
click "Contact Account Form Applet" SaveButton
expect "Contact Account Form Applet" "Account Name" ")" +
                     shown[1] + "\"\n"));
}

// A road by which a page or the user replaces the application's page, as the step that takes it.
struct ReplacingRoad {
    const char* name;
    std::string step;
    // The application's page goes: the application is asked first, and a refusal is told. Otherwise the
    // page stays, and the record being typed with it.
    bool leaves;
    // The path of the page the road fetches; empty for none.
    std::string fetches;
};

void PrintTo(const ReplacingRoad& road, std::ostream* out) { *out << road.name; }

const ReplacingRoad kReplacingRoads[] = {
    {"LinkToAnotherSite", FollowLinkStep(u"/away.html", u"_top"), true, "/away.html"},
    // The profile keeps script out of the top window's address: its page never comes.
    {"ScriptsPageInTheTopWindow", FollowLinkStep(u"javascript:\\'left\\'", u"_top"), false, ""},
    {"ScriptsPageInTheApplicationsFrames", FollowLinkStep(u"javascript:\\'left\\'", u"_zor"), true, ""},
    {"OwnAddressWithAQuery", "script \"location.href = 'app.html?x=1'\"", true, "/karvel/app.html"},
    // Another fragment each time: the page's own address again is a reload.
    {"OwnAddressAtAnotherFragment", "script \"location.href = location.hash == '#one' ? '#two' : '#one'\"",
     false, ""},
    {"Reload", "script \"location.reload()\"", true, "/karvel/app.html"},
    // Back to the page before the application, past every step of the joint history ("@").
    {"BackToThePageBeforeTheApplication", "script \"history.go(-@)\"", true, ""},
};

class ReplacingRoadTest : public HostBrowserTest, public ::testing::WithParamInterface<ReplacingRoad> {};

// Every road that would replace the application's page asks the application first, a record being typed.
// While the popup is open the application refuses: the road fetches nothing, the user is told, and the
// record is still there. With the popup closed the application saves the record and lets the page go. A
// move to another fragment of the page keeps the page, and the record with it.
TEST_P(ReplacingRoadTest, TheApplicationIsAskedFirstAndARefusedRoadFetchesNothing) {
    const ReplacingRoad& road = GetParam();
    const std::string stored =
        "SELECT first_name FROM contacts WHERE id = " +
        std::to_string(QueryInt("SELECT id FROM contacts ORDER BY last_name, first_name, id LIMIT 1"));
    const std::string typed = QueryText(stored) + "qz";
    ASSERT_TRUE(Play(R"(
goto-view "Contact Account View"
wait-view "Contact Account View"
click "Contact Account Form Applet" "First Name"
key End
type "qz"
click-drop "Contact Account Form Applet" Account
)"));
    Engine().SetRecording(true);
    const auto fetched = [&] {
        return std::ranges::count_if(Engine().Requests(), [&](const webengine::Request& request) {
            return !road.fetches.empty() && request.path == road.fetches;
        });
    };
    const auto step = [&] {
        std::string text = road.step;
        if (const size_t at = text.find('@'); at != std::string::npos)
            text.replace(at, 1, std::to_string(Browser().HistoryPosition()));
        return text;
    };
    const size_t position = Browser().HistoryPosition();
    ASSERT_TRUE(Play((road.leaves ? "answer-dialog OK\n" : "") + step())) << "the user was not told";
    EXPECT_EQ(fetched(), 0) << "the refused road fetched its page";
    EXPECT_EQ(Shown("Contact Account Form Applet", "First Name"), typed);
    // The history stays where the pages are: nothing lies ahead to go forward to.
    EXPECT_EQ(Browser().HistoryPosition(), position);
    EXPECT_FALSE(Browser().TraverseHistory(1));

    ASSERT_TRUE(Play(R"(click "Pick Account Applet" CancelButton)"));
    ASSERT_TRUE(Play(step()));
    if (road.leaves) {
        EXPECT_EQ(QueryText(stored), typed) << "the typed record was not saved as the page went";
        EXPECT_EQ(fetched(), road.fetches.empty() ? 0 : 1);
        return;
    }
    EXPECT_EQ(fetched(), 0);
    EXPECT_EQ(Shown("Contact Account Form Applet", "First Name"), typed);
    ASSERT_TRUE(Play(R"(click "Contact Account Form Applet" SaveButton)"));
    EXPECT_EQ(QueryText(stored), typed);
}

INSTANTIATE_TEST_SUITE_P(Roads, ReplacingRoadTest, ::testing::ValuesIn(kReplacingRoads),
                         [](const ::testing::TestParamInfo<ReplacingRoad>& info) { return info.param.name; });

// A file the application's own address answers in a frame ends the busy request of that navigation, and
// no other: a request under way elsewhere keeps the client busy, and the frame's next load of the
// application's page is busy again while it loads.
TEST_F(HostBrowserTest, AFileDownloadEndsOnlyItsOwnNavigationsBusyRequest) {
    ASSERT_TRUE(Play("goto-view \"Account List View\"\nwait-view \"Account List View\""));
    const std::u16string file =
        platform::FromUtf8(Engine().Url("/karvel/images/screen-accounts.png")) + u"?ZORFile=1.zor";
    ASSERT_TRUE(
        Script(u"K_App.GetCommandMgr().SetBusy(1); top._zor._zorattachment.location.href = '" + file + u"'"));
    Session().Settle();
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 1) << "the download ended another request's busy";
    ASSERT_TRUE(Script(u"K_App.GetCommandMgr().SetBusy(0)"));

    const std::vector<int32_t> busy = BusyAtEachLoad([&] {
        ASSERT_TRUE(
            Script(u"top._zor._zorattachment.location.href = K_App.GetPageURL() + '?ZORCmd=GetLayout'"));
        Session().Settle();
    });
    ASSERT_FALSE(busy.empty());
    EXPECT_GT(busy.back(), 0) << "the frame's next load of the application's page was not busy";
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);
}

// The browser offers keys to the tree and the task pane as it does to a field: Backspace in the tree goes
// back in the page's history, Down in the task pane moves its hot step. A field that had the focus when
// the user went to another window has it again when the user comes back.
TEST_F(HostBrowserTest, TheTreeAndTheTaskPaneTakeKeysAndTheFieldTakesTheFocusBack) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Hierarchy View"
wait-view "Account Hierarchy View"
tree-expand "Account Tree Applet" "Aurora Printing Ltd."
tree-select "Account Tree Applet" "Atlas Aerospace AG"
)"));
    Browser().ClearJournal();
    ASSERT_TRUE(Play("key Backspace"));
    const std::vector<std::u16string>& journal = Browser().Journal();
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [](const std::u16string& entry) {
        return entry.starts_with(u"history ");
    })) << "Backspace in the tree did not go back";

    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
open-task-pane
pane-click "Review a partner"
wait-view "Account Query View"
pane-click "Run the Partners query"
)"));
    KXCoTaskPane* pane = Session().TaskPane();
    ASSERT_NE(pane, nullptr);
    const HTREEITEM clicked = pane->GetHotItem();
    ASSERT_NE(clicked, nullptr);
    ASSERT_TRUE(Play("key Down"));
    EXPECT_NE(pane->GetHotItem(), clicked) << "Down did not reach the task pane";

    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
click "Account Form Applet" Name
)"));
    std::string error;
    CKXJGenCtrl* field = Session().FieldControl("Account Form Applet", "Name", error);
    ASSERT_NE(field, nullptr) << error;
    const HWND frame = Browser().MainWebBrowser().FrameHandle();
    const HWND other = platform::CreateWindowEx(0, u"Static", u"another program",
                                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr);
    platform::SetActiveWindow(other);
    ASSERT_TRUE(Play("screenshot away"));
    ASSERT_FALSE(platform::IsChild(field->GetControlWindow(), platform::GetFocus()));
    platform::SetActiveWindow(frame);
    ASSERT_TRUE(Play("screenshot back"));
    EXPECT_TRUE(platform::IsChild(field->GetControlWindow(), platform::GetFocus()))
        << "the field did not take the focus back";
    platform::DestroyWindow(other);
}

}  // namespace
}  // namespace acceptance
