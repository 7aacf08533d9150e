// The session when the server, the page or an owner lets go of what a call still uses: the engine stopped
// under an open view, an answer that closes the popup whose request it answers, a component's request or a
// shadow that brings another view, a link whose handler's request takes the page away, the page closed
// during a slow query or before its application started, and a page whose script did not load. The client
// answers each, keeps going, and lets go of its objects with its page.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/axapp.h"
#include "app/iaxbusobj.h"
#include "app/iaxview.h"
#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/com/com_object.h"
#include "platform/com/variant.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/window.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/timer.h"
#include "session_fixture.h"
#include "support/temp_dir.h"
#include "webengine/pages/page_site.h"
#include "webengine/sample/sign_on.h"

namespace acceptance {
namespace {

class LifetimesTest : public SessionTest {
protected:
    LifetimesTest() = default;
    explicit LifetimesTest(const sample::ClientSettings& client) : SessionTest(client) {}

    // The main window shows no application any more (the page left it).
    bool PageWithoutApplication() {
        platform::Document* top = Session().Browser().Top().GetDocument();
        return Session().Application() == nullptr && top && top->GetElementById(u"K_App") == nullptr;
    }

    // The start page for a test tool, opened by the signed-on user: its application waits for a tool.
    void OpenForTestTool() {
        Session().Browser().Navigate(Session().Browser().Top(),
                                     platform::FromUtf8(Engine().Url()) + u"?ZORTestAutomation=1", false);
        ASSERT_TRUE(Session().WaitFor([&] {
            VARIANT waits;
            return Session().Script(u"top.ZORWaitsForTestTool === true", waits).empty() &&
                   waits.vt() == VT_BOOL && waits.boolVal() == VARIANT_TRUE;
        }));
    }
};

// The engine goes down under an open view. A heading's sort request (a native control's) and then a
// button's request (a link of the page) each get no answer: the client says that it cannot reach the
// server, and the page keeps its application. Started again, the engine answers the next step as before.
TEST_F(LifetimesTest, AViewWhoseEngineStoppedSaysSoAndTheSessionGoesOnOnceItRuns) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Revenue View"
wait-view "Account Revenue View"
)"));
    const uint16_t port = Engine().port();
    for (const char* step : {R"(click-heading "Account Revenue List Applet" Name)",
                             R"(click "Account Revenue List Applet" QueryButton)"}) {
        SCOPED_TRACE(step);
        Engine().Stop();
        const ::testing::AssertionResult played = Play(step);
        Session().Settle();
        EXPECT_NE(std::string(played.message()).find("The application cannot reach the server."),
                  std::string::npos)
            << played.message();
        EXPECT_FALSE(PageWithoutApplication());
        Engine().Start(port);
        ASSERT_TRUE(Play(R"(
goto-view "Account Revenue View"
wait-view "Account Revenue View"
)"));
        EXPECT_FALSE(Column(u"Account Revenue List Applet", 0).empty());
    }
}

// The pick popup's OK gets an answer that closes the popup whose request it answers: an error with the
// popup's close, or a new popup that the browser refuses to open. The popup closes, the message shows over
// the form, and the pick button opens the popup again.
TEST_F(LifetimesTest, AnAnswerThatClosesThePickPopupShowsOverTheForm) {
    struct Row {
        const char* name;
        webengine::Reply reply;
        std::string message;
    };
    const Row rows[] = {
        {"an error that closes the popup",
         webengine::Reply::Rpc()
             .Status(u"Error")
             .Set(u"ClosePopup", u"1")
             .Add(webengine::Node(u"Errors").Add(webengine::Node(u"Error")
                                                     .Set(u"ErrCode", u"PickLocked")
                                                     .Set(u"ErrMsg", u"The account is locked."))),
         "The account is locked.\n"},
        {"a popup the browser refuses",
         webengine::Reply::Rpc().Status(u"NewPopup").Set(u"URL", u"ftp://127.0.0.1/pick.html"), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Play(R"(
goto-view "Contact Account View"
wait-view "Contact Account View"
click-drop "Contact Account Form Applet" Account
)"));
        ASSERT_NE(Session().Application()->GetMainView()->GetApplet(u"Pick Account Applet"), nullptr);
        Engine().OnMethod(u"PickRecord", [reply = row.reply](const webengine::Request&) { return reply; });
        const size_t boxesBefore = Backend().MessageBoxes().size();
        ASSERT_TRUE(Play(R"(
click-cell "Pick Account Applet" 2 Name
answer-dialog OK
click "Pick Account Applet" OKButton
)"));
        const std::vector<platform::MessageBoxRequest> boxes = Backend().MessageBoxes();
        ASSERT_EQ(boxes.size(), boxesBefore + 1);
        if (!row.message.empty()) {
            EXPECT_EQ(platform::ToUtf8(boxes.back().text), row.message);
        }
        EXPECT_EQ(Session().Application()->GetMainView()->GetApplet(u"Pick Account Applet"), nullptr)
            << "the popup applet stays open after the answer closed it";

        Engine().OnMethod(u"PickRecord", {});
        ASSERT_TRUE(Play(R"(click-drop "Contact Account Form Applet" Account)"));
        EXPECT_FALSE(Column(u"Pick Account Applet", 0).empty());
    }
}

// A business component's own request, made by page script, is answered with the object info of another
// view: the server moved the user on, or failed the method and sent another view's objects along. The
// component ends its call on the business object it belongs to, an error of the answer shows, and the
// session goes on with the new business object: the new view shows, or, for the error, which brings no
// layout, the next view the user asks for.
TEST_F(LifetimesTest, AComponentWhoseRequestBringsAnotherViewEndsItsCallFirst) {
    struct Row {
        const char* name;
        std::u16string method;
        std::u16string script;
        bool error;
        const char* next;  // the user's steps once the answer has been taken
    };
    const Row rows[] = {
        {"a write", u"WriteRecord", u"bc.SetFieldValue('Name', 'Renamed'); bc.WriteRecord()", false,
         R"(wait-view "Account List View")"},
        {"a record command", u"Home", u"bc.InvokeMethod('Home', K_App.NewPropertySet())", false,
         R"(wait-view "Account List View")"},
        {"a method that fails", u"Recalculate", u"bc.InvokeMethod('Recalculate', K_App.NewPropertySet())",
         true,
         R"(
goto-view "Account List View"
wait-view "Account List View"
)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Play(R"(
goto-view "Opportunity List View"
wait-view "Opportunity List View"
)"));
        Engine().OnMethod(row.method, [this, error = row.error](const webengine::Request& request) {
            webengine::Request gotoView;
            gotoView.method = request.method;
            gotoView.path = request.path;
            gotoView.headers = request.headers;
            gotoView.form = {{u"ZORRPC", u"1"}, {u"ZORCmd", u"GotoView"}, {u"ZORView", u"Account List View"}};
            webengine::Reply reply = Application().Answer(gotoView);
            if (error)
                reply.Status(u"Error").Add(
                    webengine::Node(u"Errors").Add(webengine::Node(u"Error")
                                                       .Set(u"ErrCode", u"Moved")
                                                       .Set(u"ErrMsg", u"The record moved.")));
            return reply;
        });
        const std::u16string zone = Session().Application()->GetBusObj(u"")->GetZone();
        const size_t boxesBefore = Backend().MessageBoxes().size();
        if (row.error) {
            ASSERT_TRUE(Play("answer-dialog OK"));
        }
        ASSERT_TRUE(Script(u"var bc = K_App.GetBusObj('').GetBusCompByName('Opportunity'); " + row.script));
        ASSERT_TRUE(Session().WaitFor([&] {
            IAxBusObj* busObj = Session().Application()->GetBusObj(u"");
            return busObj && busObj->GetZone() != zone;
        })) << "the answer's business object did not come";
        const std::vector<platform::MessageBoxRequest> boxes = Backend().MessageBoxes();
        ASSERT_EQ(boxes.size(), boxesBefore + (row.error ? 1 : 0));
        if (row.error) {
            EXPECT_EQ(platform::ToUtf8(boxes.back().text), "The record moved.\n");
        }
        ASSERT_TRUE(Play(row.next));
        EXPECT_FALSE(Column(u"Account List Applet", 0).empty());
    }
}

// The menu bar's Query link asks the engine which of its commands may run, and gets a page that is no RPC
// reply (as a proxy's sign-on page): the page goes back to the application's address while the link's
// handler still runs. The click ends on the page
// it leaves, and the application on the page it comes to opens the views as before.
TEST_F(LifetimesTest, AMenuLinkWhoseRequestGetsAPageEndsOnThePageItLeaves) {
    ASSERT_TRUE(Play(R"(
goto-view "Account Revenue View"
wait-view "Account Revenue View"
)"));
    const platform::WeakRef<platform::Document> page = Session().Browser().Top().GetDocument()->Weak();
    Engine().OnMethod(u"BatchCanInvoke", [](const webengine::Request&) {
        return webengine::Reply::Html("<html><body>Sign on</body></html>");
    });
    (void)Play("open-menu Query");
    Session().Settle();
    EXPECT_EQ(page.Get(), nullptr) << "the page the link was on stays";
    Engine().OnMethod(u"BatchCanInvoke", {});
    ASSERT_TRUE(Play(R"(
goto-view "Account Revenue View"
wait-view "Account Revenue View"
)"));
    EXPECT_FALSE(Column(u"Account Revenue List Applet", 0).empty());
}

// The opportunity's shadow goes to the accounts as soon as the name is changed: the form's business
// component queues the name, and then the accounts show.
TEST_F(LifetimesTest, AShadowThatGoesToAnotherViewWhileAFieldChangesLeavesTheFieldWhole) {
    ASSERT_TRUE(Play(R"(
goto-view "Opportunity List View"
wait-view "Opportunity List View"
)"));
    ASSERT_TRUE(
        Script(u"K_App.GetBusObj('').GetBusCompByName('Opportunity').shadow.AddPreSetFieldValueHandler('Name'"
               u", function () {"
               u" K_App.GotoView('Account List View', '', K_App.GetPageURL() + '?ZORCmd=GotoView&ZORView=' +"
               u" encodeURIComponent('Account List View'), top._zorclient._zorcontent._zorview);"
               u" return 'ContinueOperation'; })"));
    ASSERT_TRUE(Play(R"(
click "Opportunity Form Applet" Name
type "Renamed"
key Tab
wait-view "Account List View"
)"));
    EXPECT_FALSE(Column(u"Account List Applet", 0).empty());
}

// A page for a test tool that the user closes before any tool attached: its application never started,
// and goes with the page all the same.
TEST_F(LifetimesTest, APageForATestToolClosedBeforeAToolAttachedLetsItsApplicationGo) {
    OpenForTestTool();
    ASSERT_NE(Session().Application(), nullptr);
    Session().Browser().UnloadAll();
    Session().Settle();
    EXPECT_EQ(platform::ModuleLockCount(), 0);
}

// The application frame's script is spoiled: the application is made, never starts, and the page cannot
// unload it. The user gives up and closes the page; no object of the client outlives it.
TEST_F(LifetimesTest, APageWhoseScriptDidNotLoadLetsItsObjectsGo) {
    const testsupport::TempDir pages;
    for (const auto& file : std::filesystem::directory_iterator(webengine::DefaultPagesFolder()))
        std::filesystem::copy_file(file.path(), pages.path() / file.path().filename());
    std::ofstream(pages.path() / "zorapp.js") << "function ZORStartApplication( {";
    const std::string& page = std::string(webengine::WebEngine::kPagePath);
    Engine().ServeFiles(page.substr(0, page.rfind('/') + 1), pages.path());

    ASSERT_TRUE(PlayFromStart("screenshot start"));
    const std::u16string url = platform::FromUtf8(Engine().Url());
    const std::optional<std::u16string> cookie =
        sample::SignOn(url, u"demo", platform::FromUtf8(kDemoPassword));
    ASSERT_TRUE(cookie);
    (void)Session().Browser().Cookies().SetCookie(url, *cookie + u"; Path=/karvel/",
                                                  platform::CookieJar::Access::Http);
    Session().Browser().Navigate(Session().Browser().Top(), url, false);
    ASSERT_TRUE(Session().WaitFor([&] { return Session().Application() != nullptr; }));
    Session().Settle();

    Session().Browser().UnloadAll();
    Session().Settle();
    EXPECT_EQ(platform::ModuleLockCount(), 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

class LifetimesWithCancelTest : public LifetimesTest {
protected:
    LifetimesWithCancelTest() : LifetimesTest(sample::DemoClientSettings()) {}
};

// The browser whose tab the user closes.
platform::Browser* g_closing = nullptr;

// The user closes the browser's tab while the slow refresh runs: the refresh answers as cancelled, the web
// engine is told to cancel it, and the page's application goes.
TEST_F(LifetimesWithCancelTest, APageClosedDuringASlowQueryEndsTheQueryAsCancelled) {
    ASSERT_TRUE(Play(R"(
goto-view "Opportunity Stage View"
wait-view "Opportunity Stage View"
)"));
    Engine().SetRecording(true);
    g_closing = &Session().Browser();
    // The tab closes a moment into the refresh, while the client waits for its answer; a client that
    // stays waiting is let go after a while, so that the case fails rather than hangs.
    const UINT_PTR close = platform::SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
        platform::KillTimer(nullptr, id);
        g_closing->UnloadAll();
    });
    const UINT_PTR giveUp = platform::SetTimer(nullptr, 0, 8000, [](HWND, UINT, UINT_PTR id, DWORD) {
        platform::KillTimer(nullptr, id);
        ADD_FAILURE() << "the client still waits for the refresh of a page that went";
        platform::PostQuitMessage(0);
    });
    (void)Play(R"(click "Opportunity Stage List Applet" RefreshButton)");
    Session().Settle();
    platform::KillTimer(nullptr, close);
    platform::KillTimer(nullptr, giveUp);
    g_closing = nullptr;

    EXPECT_TRUE(CancelledOnce(u"RefreshRecords"));
    EXPECT_EQ(platform::ModuleLockCount(), 0);
}

}  // namespace
}  // namespace acceptance
