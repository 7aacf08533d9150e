// A server that fails: the stand-in web engine spoils the client's requests' replies, and the client tells
// the user what failed, keeps what did not reach the server, never waits beyond its time-outs and goes on
// once the server answers again.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/axapp.h"
#include "app/iaxview.h"
#include "commands/cmdmgr.h"
#include "platform/base/text.h"
#include "session_fixture.h"
#include "webengine/web_engine.h"

namespace acceptance {
namespace {

using ::testing::HasSubstr;
using webengine::Fault;

constexpr char kUnreachable[] = "The application cannot reach the server.";
constexpr char kConnectionFailed[] = "The connection to the server failed.";

// The client stops waiting for an answer after two seconds without one, and for a whole exchange after
// five: a late answer comes after that.
constexpr int64_t kLateMs = 3000;

bool IsRequest(const webengine::Request& request) { return request.Form(u"ZORRPC") == u"1"; }

class ServerFaultsTest : public SessionTest {
protected:
    ServerFaultsTest() {
        Environment().Set(u"KARVEL_HTTP_RECEIVE_TIMEOUT", u"2");
        Environment().Set(u"KARVEL_HTTP_REQUEST_TIMEOUT", u"5");
    }

    // What the page's message area shows.
    std::string MessageArea() {
        const std::optional<std::u16string> text = Session().ElementText("MsgLayer");
        return text ? platform::ToUtf8(*text) : "<no message area>";
    }
    // Plays the steps while the fault spoils every reply to the client's requests: the step fails with
    // the client's message that it cannot reach the server, and the message area says the connection
    // failed.
    void ExpectUnreachable(Fault fault, std::string_view steps) {
        Engine().SpoilReplies({.share = 1, .faults = {fault}, .lateMs = kLateMs, .which = IsRequest});
        const ::testing::AssertionResult played = Play(steps);
        Engine().SpoilReplies({});
        ASSERT_FALSE(played);
        EXPECT_THAT(played.message(), HasSubstr(kUnreachable));
        EXPECT_EQ(MessageArea(), kConnectionFailed);
    }
};

constexpr Fault kFailures[] = {Fault::ServerError, Fault::DropConnection, Fault::CutShort, Fault::RandomBytes,
                               Fault::Late};

TEST_F(ServerFaultsTest, AFailedSaveSaysSoKeepsTheChangeAndTheNextSaveWritesIt) {
    ASSERT_TRUE(Play(kEditCity));
    for (const Fault fault : kFailures) {
        SCOPED_TRACE(webengine::FaultName(fault));
        ExpectUnreachable(fault, R"(click "Account Form Applet" SaveButton)");
        // The engine spoils the reply after the request ran: whether the record reached the store is the
        // server's; the client still holds the change to send again.
        EXPECT_EQ(Shown("Account Form Applet", "City"), "Oslo");
    }
    ASSERT_TRUE(Play(R"(
click "Account Form Applet" SaveButton
expect "Account Form Applet" City "Oslo"
)"));
    EXPECT_EQ(QueryInt("SELECT count(*) FROM accounts WHERE name LIKE 'Summit%' AND city = 'Oslo'"), 1);
}

TEST_F(ServerFaultsTest, AFailedViewRequestSaysSoAndTheViewOpensOnceTheServerAnswers) {
    ASSERT_TRUE(Play(R"(
goto-view "Account List View"
wait-view "Account List View"
)"));
    for (const Fault fault : kFailures) {
        SCOPED_TRACE(webengine::FaultName(fault));
        ExpectUnreachable(fault, R"(goto-view "Contact List View")");
        IAxView* view = Session().Application()->GetMainView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetName(), u"Account List View");
    }
    // The engine spoiled the replies after the application had gone to the view: the view asked for
    // opens at the next request.
    ASSERT_TRUE(Play(R"(
goto-view "Contact List View"
wait-view "Contact List View"
)"));
    EXPECT_FALSE(Column(u"Contact List Applet", 0).empty());
}

// What a user does in the seeded session, move by move: each move goes to its view and acts there, and
// stops at its first failing step.
struct Move {
    const char* view;
    const char* steps;
};
constexpr Move kMoves[] = {
    {"Account List View", "click-cell \"Account List Applet\" 2 Location"},
    {"Contact List View", "click-cell \"Contact List Applet\" 2 \"Work Phone\""},
    {"Account Hierarchy View", ""},
    {"Opportunity List View", "invoke \"Opportunity List Applet\" GotoNextSet"},
    {"Account List View",
     "invoke \"Account Form Applet\" NewQuery\n"
     "click \"Account Form Applet\" Name\n"
     "type \"Summit*\"\n"
     "key Enter\n"
     "click \"Account Form Applet\" Street\n"
     "key Tab\n"
     "type \"Bergen\"\n"
     "click \"Account Form Applet\" SaveButton"},
    {"Account Summary View", ""},
};

// The client's step time-out: a move that waits longer for a view has met a client that did not say why.
constexpr int kStepTimeoutSeconds = 10;

class SpoiledRepliesOwnProcess : public ServerFaultsTest, public ::testing::WithParamInterface<uint64_t> {
protected:
    SpoiledRepliesOwnProcess() { SetStepTimeout(kStepTimeoutSeconds); }
};

// A session of moves meets a share of spoiled replies of every kind: no move waits beyond the bounds the
// client's time-outs and the step's time-out give, every move that fails has the client tell the user
// what failed, and once the server answers again the next view opens.
TEST_P(SpoiledRepliesOwnProcess, EveryFailureNamesItsReasonAndTheNextViewOpensOnceTheFaultsStop) {
    ASSERT_TRUE(Play("goto-view \"Account List View\"\nwait-view \"Account List View\""));
    Engine().SpoilReplies(
        {.share = 0.25, .seed = GetParam(), .faults = {}, .lateMs = kLateMs, .which = IsRequest});
    size_t spoiledBefore = 0;
    for (const Move& move : kMoves) {
        const std::string steps =
            "goto-view \"" + std::string(move.view) + "\"\nwait-view \"" + move.view + "\"\n" + move.steps;
        const auto start = std::chrono::steady_clock::now();
        const ::testing::AssertionResult played = Play(steps);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::vector<webengine::SpoiledReply> spoiled = Engine().Spoiled();
        std::ostringstream faults;
        for (size_t i = spoiledBefore; i < spoiled.size(); ++i)
            faults << " [" << spoiled[i].request << ": " << webengine::FaultName(spoiled[i].fault) << "]";
        spoiledBefore = spoiled.size();
        SCOPED_TRACE(steps + " met" + faults.str());
        EXPECT_LT(seconds, 2 * kStepTimeoutSeconds);
        if (!played) {
            const std::string message = played.message();
            const bool told = message.find("the client showed the message") != std::string::npos ||
                              MessageArea() == kConnectionFailed;
            EXPECT_TRUE(told) << message;
        }
    }
    Engine().SpoilReplies({});
    EXPECT_FALSE(Engine().Spoiled().empty());
    ASSERT_TRUE(Play("goto-view \"Contact List View\"\nwait-view \"Contact List View\""));
    EXPECT_FALSE(Column(u"Contact List Applet", 0).empty());
}

INSTANTIATE_TEST_SUITE_P(Seeds, SpoiledRepliesOwnProcess, ::testing::Values(1, 2, 3, 4));

// The layout of the view asked for does not come: the server fails on it, does not know it or drops the
// connection, or it answers with something that is no layout (its own sign-on page, a login gateway's, a
// garbled page, a file). The frame shows what came, the client stops waiting at once and tells the user, and
// the next view opens.
TEST_F(ServerFaultsTest, AFailedLayoutIsToldAtOnceAndTheNextViewOpens) {
    SetStepTimeout(kStepTimeoutSeconds);
    using Answer = std::function<webengine::Reply(const webengine::Request&)>;
    const struct {
        const char* name;
        Answer reply;
    } cases[] = {
        {"HTTP 500",
         [](const webengine::Request&) {
             return webengine::Reply::Html("<html><body>Internal Server Error</body></html>").HttpStatus(500);
         }},
        {"HTTP 404",
         [](const webengine::Request&) {
             return webengine::Reply::Html("<html><body>Not Found</body></html>").HttpStatus(404);
         }},
        {"connection dropped", [](const webengine::Request&) { return webengine::Reply::DropConnection(); }},
        {"the engine's sign-on page",
         [this](webengine::Request request) {
             // The engine's answer to a request of no session.
             std::erase_if(request.headers, [](const auto& header) {
                 return platform::EqualsNoCase(platform::FromUtf8(header.first), u"Cookie");
             });
             return Application().Answer(request);
         }},
        {"a login gateway's page",
         [](const webengine::Request&) {
             return webengine::Reply::Html(
                 "<html><body><form method=\"post\" action=\"https://gateway.test/login\">User <input "
                 "name=\"user\"> Password <input type=\"password\" name=\"password\"></form></body></html>");
         }},
        {"a garbled page",
         [](const webengine::Request&) {
             return webengine::Reply::Bytes(std::string("\x8b\x1f<h\x00\xfe\xff\x12\x7f zor\xc3(", 15),
                                            "text/html; charset=utf-8");
         }},
        {"a file",
         [](const webengine::Request&) { return webengine::Reply::Bytes(std::string(512, '\x5a')); }},
    };
    std::mutex lock;
    const Answer* failure = nullptr;
    Engine().OnCommand(u"GetViewLayout", [&](const webengine::Request& request) {
        std::unique_lock held(lock);
        if (failure && request.Form(u"ZORView") == u"Account Attachment View") return (*failure)(request);
        held.unlock();
        return Application().Answer(request);
    });
    ASSERT_TRUE(Play("goto-view \"Account List View\"\nwait-view \"Account List View\""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::scoped_lock held(lock);
            failure = &c.reply;
        }
        // A browser sends a request again once when its connection drops: the server fails it every time.
        const ::testing::AssertionResult played =
            Play("goto-view \"Account Attachment View\"\nwait-view \"Account Attachment View\"");
        {
            const std::scoped_lock held(lock);
            failure = nullptr;
        }
        ASSERT_FALSE(played);
        EXPECT_THAT(played.message(), HasSubstr("its layout did not load"));
        EXPECT_EQ(MessageArea(), kConnectionFailed);
        EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);
        ASSERT_TRUE(Play("goto-view \"Account List View\"\nwait-view \"Account List View\""));
        EXPECT_FALSE(Column(u"Account List Applet", 0).empty());
    }
}

// The reply of a list's row change is spoiled after the server moved to the row: the client keeps the
// row the user clicked, and the list and the form beside it both stand on its record, so that what the
// user types into the row goes to that record when the view is left or the form saved, and nothing the
// form showed of the record before goes with it.
TEST_F(ServerFaultsTest, ARowChangeWhoseReplyIsLostWritesWhatIsTypedToTheRecordClicked) {
    const auto isRowChange = [](const webengine::Request& request) {
        return request.Form(u"ZORMethod").starts_with(u"PositionOnRow");
    };
    constexpr const char* kWrites[] = {
        "click-tab screen Accounts\nwait-view \"Account List View\"",
        "click \"Contact Form Applet\" SaveButton",
    };
    // Each case clicks a row further down: the list starts on its first record.
    int row = 2;
    for (const char* write : kWrites) {
        for (const Fault fault : {Fault::CutShort, Fault::DropConnection, Fault::ServerError}) {
            SCOPED_TRACE(std::string(webengine::FaultName(fault)) + ", then " + write);
            ++row;
            ASSERT_TRUE(Play("goto-view \"Contact List View\"\nwait-view \"Contact List View\""));
            const std::vector<std::string> firstNames = Column(u"Contact List Applet", 1);
            ASSERT_GE(firstNames.size(), static_cast<size_t>(row));
            const std::string& clickedName = firstNames[static_cast<size_t>(row - 1)];
            Engine().SpoilReplies({.share = 1, .faults = {fault}, .which = isRowChange});
            const ::testing::AssertionResult clicked =
                Play("click-cell \"Contact List Applet\" " + std::to_string(row) + " \"First Name\"");
            Engine().SpoilReplies({});
            ASSERT_TRUE(clicked);
            EXPECT_EQ(Shown("Contact Form Applet", "First Name"), clickedName);
            const std::optional<std::u16string> id = Script(
                u"K_App.GetView('').GetApplet('Contact List Applet').GetBusComp().GetFieldValue('Id')");
            ASSERT_TRUE(id);
            const std::string ofRecord =
                "SELECT first_name FROM contacts WHERE id = " + platform::ToUtf8(*id);
            ASSERT_EQ(QueryText(ofRecord), clickedName);
            const std::string typed = "Zoë " + std::to_string(row);
            ASSERT_TRUE(Play("key Home\nkey Shift+End\ntype \"" + typed + "\"\n" + write));
            EXPECT_EQ(QueryText(ofRecord), typed);
        }
    }
}

}  // namespace
}  // namespace acceptance
