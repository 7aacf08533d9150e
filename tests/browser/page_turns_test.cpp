// Work that a page starts inside itself, through the headless browser with the real script engine over
// HTTP: a load that navigates to its own address, a script address that sets itself again, a window that
// opens its own page, frames that multiply, timers that run away. Each runs a round per turn of the message
// loop, so that input, painting, timers and the close of a window come between two rounds; what would
// grow without end meets its bound (the windows a page opens, the frames of a page, a pass of timers).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/call_scope.h"
#include "platform/base/text.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "platform/script/script_engine.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "support/canned_http_server.h"
#include "support/live_page.h"

namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr std::chrono::milliseconds kTurnBudget = 300ms;
// "It ended", for the slowest sanitizer build: work that holds the thread runs for many times this.
constexpr std::chrono::milliseconds kTurnMargin = 3s;

std::string HtmlPage(std::string_view body) {
    return testsupport::CannedHttpServer::Reply("<html><body>" + std::string(body) + "</body></html>",
                                                "text/html; charset=utf-8");
}

// The pages, by path. "/fan/N.html" frames four of "/fan/N+1.html", for ever.
std::optional<std::string> TurningSite(const std::string& path) {
    if (path == "/page.html") return HtmlPage("<p id=\"p\">P</p>");
    if (path == "/reload.html")
        return testsupport::CannedHttpServer::Reply(
            "<html><body onload=\"location.href = 'reload.html'\">R</body></html>", "text/html");
    if (path == "/opens.html") return HtmlPage("<script>window.open('opens.html');</script>");
    if (path == "/popup.html") return HtmlPage("<script>window.open('reload.html', 'reloading');</script>");
    // "/replaces/NAME.html" frames "/NAME.html", a page that, as it loads, puts a fresh copy of itself into
    // its parent and takes itself out (in its onload handler, or in its script as it parses), or takes its
    // own element out and puts it back.
    if (path.starts_with("/replaces/"))
        return HtmlPage("<iframe src=\"../" + path.substr(std::string_view("/replaces/").size()) +
                        "\"></iframe>");
    constexpr std::string_view kReplace =
        "var f = parent.document.createElement('iframe'); f.src = location.pathname;"
        " var old = window.frameElement; parent.document.body.appendChild(f); "
        "old.parentNode.removeChild(old);";
    if (path == "/replacing.html")
        return testsupport::CannedHttpServer::Reply(
            "<html><body onload=\"" + std::string(kReplace) + "\">R</body></html>", "text/html");
    if (path == "/parsing.html") return HtmlPage("<script>" + std::string(kReplace) + "</script>");
    if (path == "/returning.html")
        return HtmlPage(
            "<script>var e = window.frameElement, p = e.parentNode; p.removeChild(e); p.appendChild(e);"
            "</script>");
    if (path.starts_with("/fan/")) {
        const std::string next = std::to_string(std::stoi(path.substr(5)) + 1) + ".html";
        std::string frames;
        for (int i = 0; i < 4; ++i)
            frames += "<iframe src=\"" + next + "?" + std::to_string(i) + "\"></iframe>";
        return HtmlPage(frames);
    }
    return testsupport::CannedHttpServer::Reply("", "text/html", 404);
}

class PageTurns : public ::testing::Test {
protected:
    PageTurns() : page{platform::ScriptEngine::Limits{size_t{64} << 20, kTurnBudget}} {
        page.Browser().MainWebBrowser().ShowPage();  // laid out in the tab window, as the client shows it
    }

    // Navigates the top window as the user does, outside any call: the navigation and the tasks its load
    // queued run before it returns, and what those queue waits for the loop.
    void Go(std::string_view path) { page.Browser().Navigate(page.Browser().Top(), server.Url(path), false); }
    std::u16string Text(std::u16string_view code) {
        VARIANT result;
        const HRESULT hr = page.Scripts().Execute(
            page.Browser().Top(), u"String(" + std::u16string(code) + u")", u"JScript", &result);
        EXPECT_EQ(hr, S_OK) << platform::ToUtf8(code) << "\n" << page.Traced();
        return hr == S_OK ? result.bstrVal().Text() : std::u16string();
    }
    // Takes and dispatches one message, as the message loop's turn: answers the message taken.
    static UINT Turn() {
        MSG message;
        EXPECT_EQ(platform::GetMessage(&message, nullptr, 0, 0), 1);
        platform::DispatchMessage(&message);
        return message.message;
    }

    std::atomic<int> requests{0};
    testsupport::CannedHttpServer server{[this](const std::string& path) {
        ++requests;
        return TurningSite(path);
    }};
    testsupport::LivePage page;
};

// A page whose load navigates to its own address, and a script address that sets itself again: each
// reloads or runs again once a turn, as in a browser, and a message posted meanwhile is taken at its turn.
TEST_F(PageTurns, APageThatStartsItselfAgainRunsOnceATurn) {
    struct Row {
        const char* name;
        std::string_view path;
        std::u16string_view script;  // run in the page once it shows; none for a page that starts itself
        std::u16string_view rounds;  // what counts the rounds; none: the page's requests
    };
    const Row rows[] = {
        {"a load that navigates to its own address", "/reload.html", u"", u""},
        {"a script address that sets the location to itself", "/page.html",
         u"window.n = 0; window.f = function () { ++n; location.href = 'javascript:f()'; }; f();", u"n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto started = std::chrono::steady_clock::now();
        Go(row.path);
        if (!row.script.empty()) {
            EXPECT_EQ(page.Scripts().Execute(page.Browser().Top(), row.script, u"JScript", nullptr), S_OK);
        }
        const auto rounds = [&] {
            return row.rounds.empty() ? requests.load() : platform::ParseInt32(Text(row.rounds)).value_or(-1);
        };
        const int before = rounds();
        EXPECT_LE(before, 2) << "the call that started it ran one round more at most";
        EXPECT_LT(std::chrono::steady_clock::now() - started, kTurnMargin);
        EXPECT_TRUE(platform::TasksAwaitLoop());

        EXPECT_TRUE(platform::PostMessage(nullptr, WM_APP, 0, 0));
        constexpr int kTurns = 12;
        bool posted = false;
        for (int turn = 0; turn < kTurns; ++turn)
            posted = Turn() == WM_APP || posted;
        EXPECT_TRUE(posted) << "the message posted waited behind the page";
        // A round runs as each call of the turn ends: the thread's hook on the message taken, its dispatch
        // (and reading the count, which runs script, is a call too).
        const int ran = rounds() - before;
        EXPECT_GE(ran, kTurns);
        EXPECT_LE(ran, 2 * kTurns + 1) << "a turn ran rounds that the rounds before it queued";
        EXPECT_TRUE(platform::TasksAwaitLoop()) << "the page goes on";
        page.Browser().UnloadAll();  // the page goes: its last round finds nothing
        page.Pump();
        EXPECT_FALSE(platform::TasksAwaitLoop());
        requests = 0;
    }
}

// A window the page opened reloads its page once a turn; its close button still closes it, and its page
// with it.
TEST_F(PageTurns, AWindowWhosePageReloadsItselfStillCloses) {
    Go("/popup.html");
    for (int turn = 0; turn < 6; ++turn)
        (void)Turn();
    platform::Window* reloading = page.Browser().FindTopLevelWindow(u"reloading");
    ASSERT_NE(reloading, nullptr);
    const HWND frame = reloading->Host()->FrameHandle();
    ASSERT_TRUE(platform::IsWindow(frame));
    EXPECT_GE(server.RequestCount("/reload.html"), 3);

    EXPECT_TRUE(platform::PostMessage(frame, WM_CLOSE, 0, 0));
    for (int turn = 0; turn < 4; ++turn)
        (void)Turn();
    EXPECT_EQ(page.Browser().FindTopLevelWindow(u"reloading"), nullptr);
    EXPECT_FALSE(platform::IsWindow(frame));
    EXPECT_THAT(page.Browser().Journal(), Contains(u"close reloading"));
    const int reloads = server.RequestCount("/reload.html");
    page.Pump();
    EXPECT_EQ(server.RequestCount("/reload.html"), reloads) << "the closed window's page went on";
    EXPECT_FALSE(platform::TasksAwaitLoop());
}

// A page that opens its own page in a new window: each window's page loads at a turn of the loop, not inside
// the script of the page that opened it, and past the browser's bound of windows the page is refused.
TEST_F(PageTurns, APageThatOpensItselfOpensAWindowATurnUpToTheBound) {
    Go("/opens.html");
    EXPECT_LE(server.RequestCount("/opens.html"), 2)
        << "the opened pages loaded inside their openers' script";
    EXPECT_TRUE(platform::TasksAwaitLoop());
    page.Pump();
    EXPECT_FALSE(platform::TasksAwaitLoop());
    EXPECT_EQ(page.Browser().TopLevelWindows().size(), 1 + platform::Browser::kMaxOpenedWindows);
    EXPECT_EQ(server.RequestCount("/opens.html"), 1 + static_cast<int>(platform::Browser::kMaxOpenedWindows));
    EXPECT_THAT(page.Browser().Journal(), Contains(u"open opens.html (refused)"));
    EXPECT_THAT(page.Traced(), HasSubstr("refused to open another window"));
}

// Frames of four a page that nest without end: they load a turn at a time, not inside the navigation; a
// page gets its bound of frames in all, and its load event comes once they are in.
TEST_F(PageTurns, FramesThatMultiplyStopAtTheBoundOfAPage) {
    const auto started = std::chrono::steady_clock::now();
    Go("/fan/0.html");
    // The page's own four frames may be asked for as the navigation's call ends, on threads of their own;
    // their frames wait for a turn of the loop.
    EXPECT_LE(requests.load(), 5) << "the frames' pages loaded inside the navigation";
    EXPECT_TRUE(page.Browser().IsLoading());
    page.Pump();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_FALSE(page.Browser().IsLoading());
    EXPECT_FALSE(platform::TasksAwaitLoop());
    EXPECT_EQ(page.Browser().Top().FramesInTree(), platform::Browser::kMaxFramesPerPage);
    EXPECT_EQ(requests.load(), 1 + platform::Browser::kMaxFramesPerPage);
    EXPECT_THAT(page.Traced(), HasSubstr("frames a page may have in all: it gets no window"));
    EXPECT_EQ(Text(u"document.readyState + ' ' + frames.length + ' ' + frames[0].frames.length"),
              u"complete 4 4");

    // Another page takes the place of the frames, which give their count back.
    Go("/page.html");
    EXPECT_EQ(page.Browser().Top().FramesInTree(), 0);
}

// A frame whose page replaces itself with a fresh copy as it loads: each copy loads at a turn of the message
// loop of its own, and the page's loads, which go on for as long as the copies come, stop at the load's count
// of fetches; the page's load then completes and the page goes on.
TEST_F(PageTurns, AFrameThatReplacesItselfStopsAtTheCountOfItsPagesLoad) {
    constexpr int kFetches = 20;
    page.Browser().SetPageLoadLimits({60s, kFetches});
    struct Row {
        const char* name;
        std::string page;  // the frame's
    };
    const Row rows[] = {
        {"its onload handler puts a copy into the parent", "/replacing.html"},
        {"its script puts a copy into the parent as it parses", "/parsing.html"},
        {"its script takes its element out and puts it back", "/returning.html"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Go("/replaces" + row.page);
        EXPECT_TRUE(platform::PostMessage(nullptr, WM_APP, 0, 0));
        bool posted = false;
        for (int turn = 0; turn < 4000 && (page.Browser().IsLoading() || platform::TasksAwaitLoop());
             ++turn) {
            MSG message;
            if (!platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
                (void)platform::MsgWaitForMultipleObjects({}, 20);
                continue;
            }
            posted = posted || message.message == WM_APP;
            platform::DispatchMessage(&message);
            EXPECT_TRUE(posted || server.RequestCount(row.page) < 3)
                << "the message posted waited behind the frames' loads";
        }
        EXPECT_FALSE(page.Browser().IsLoading());
        EXPECT_FALSE(platform::TasksAwaitLoop());
        EXPECT_EQ(server.RequestCount(row.page), kFetches);
        EXPECT_THAT(page.Traced(), HasSubstr("gave up loading"));
        EXPECT_EQ(Text(u"frames.length + ' ' + frames[0].location.href"), u"1 about:blank");
        EXPECT_EQ(page.Browser().Top().FramesInTree(), 1);
    }
}

// Due timers that each run away: a pass runs timers only until its own time is spent, each with a script
// budget of its own, and lets the message loop turn before the next pass.
TEST_F(PageTurns, APassOfTimersEndsOnceItsTimeIsSpent) {
    Go("/page.html");
    ASSERT_EQ(page.Scripts().Execute(page.Browser().Top(),
                                     u"window.ran = [];"
                                     u"for (var i = 0; i < 3; ++i)"
                                     u"  setTimeout('ran.push(' + i + '); for (;;) {}', 0);",
                                     u"JScript", nullptr),
              S_OK);
    for (const std::u16string_view ran : {u"0", u"0,1", u"0,1,2"}) {
        const auto started = std::chrono::steady_clock::now();
        page.Browser().RunPendingWork();
        EXPECT_LT(std::chrono::steady_clock::now() - started, kTurnBudget + kTurnMargin);
        EXPECT_EQ(Text(u"ran"), ran);
    }
    EXPECT_FALSE(page.Browser().HasPendingWork());
    EXPECT_THAT(page.Traced(), HasSubstr("RangeError: execution timeout"));
}

}  // namespace
