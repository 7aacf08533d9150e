// Pages that would keep the client's thread for ever, or take its whole stack, through the headless
// browser with the real script engine over HTTP, each in a browser of its own. A row is the runaway and
// how it starts: script the page runs, a timer's task, something left for the page's close, or the page's
// own load (frames that show their own page or nest without end, a tree script builds far deeper than any
// page the parser makes). Each ends within its script budget, its waits on the server's time and a
// generous margin, stopped with a script error in the trace or with the answer the browser's bounds give,
// and the page goes on: a later script on it runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/text.h"
#include "platform/com/variant.h"
#include "platform/page/browser.h"
#include "platform/page/window.h"
#include "platform/script/script_engine.h"
#include "support/canned_http_server.h"
#include "support/live_page.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr std::chrono::milliseconds kBudget = 300ms;
// The waits of a task on the server's time: a few, and not for long.
constexpr platform::ServerWaitAllowance kServerWaits{8, 1s};
// How long the server takes for a style sheet, and for a slow one.
constexpr std::chrono::milliseconds kSheetTime = 20ms;
constexpr std::chrono::milliseconds kSlowSheetTime = 700ms;
// The fetches of one page load: what a page's sheets and frames may fetch together.
constexpr int kLoadFetches = 32;
// "It ended", for the slowest sanitizer build: a runaway that the budget does not stop runs for many
// times this, or for ever.
constexpr std::chrono::milliseconds kMargin = 3s;

constexpr std::string_view kStopped = "RangeError: execution timeout";

// A button whose handler counts, one whose handler works a while (less than the budget), a box to fill;
// a button whose handler throws an error whose message takes as long to read, and one whose error's
// message clicks that button before it takes as long.
constexpr std::string_view kPage =
    "<html><body>"
    "<button id=\"b\" onclick=\"clicks++\">B</button>"
    "<button id=\"slow\" onclick=\"for (var t = new Date().getTime(); new Date().getTime() - t < 250;) {}\">"
    "S</button>"
    "<div id=\"box\"></div>"
    "<button id=\"throws\" onclick=\"throw { name: 'Slow', get message() {"
    "  for (var t = new Date().getTime(); new Date().getTime() - t < 250;) {} return 'late'; } }\">T</button>"
    "<button id=\"again\" onclick=\"throw { name: 'Again', get message() {"
    "  document.getElementById('throws').click();"
    "  for (var t = new Date().getTime(); new Date().getTime() - t < 250;) {} return 'late'; } }\">A</button>"
    "</body></html>";

// Appends links to style sheets one after another, for ever; each address is new.
constexpr std::u16string_view kSheetLinks =
    u"for (var i = 0;; i++) { var link = document.createElement('link'); link.rel = 'stylesheet';"
    u"  link.href = 'sheet.css?' + i; document.body.appendChild(link); }";
constexpr std::u16string_view kSlowSheetLinks =
    u"for (var i = 0;; i++) { var link = document.createElement('link'); link.rel = 'stylesheet';"
    u"  link.href = 'slow.css?' + i; document.body.appendChild(link); }";

// Loads as many script files as the task may wait for on the server's time, each written into the frame's
// document, then one that the server never sends.
constexpr std::u16string_view kHeldScript =
    u"function load(src) {"
    u"  var d = frames.w.document; d.open(); d.write('<script src=\"' + src + '\"><\\/script>'); d.close(); }"
    u"for (var i = 0; i < 8; i++) load('fast.js?' + i); load('held.js'); for (;;) {}";

// The pages, by path. "/deep/N.html" frames "/deep/N+1.html" for ever; "/held.js" never comes.
std::optional<std::string> Pages(const std::string& path) {
    const auto html = [](std::string_view body) {
        return testsupport::CannedHttpServer::Reply("<html><body>" + std::string(body) + "</body></html>",
                                                    "text/html; charset=utf-8");
    };
    if (path == "/page.html") return testsupport::CannedHttpServer::Reply(kPage, "text/html");
    if (path.starts_with("/sheet.css?") || path.starts_with("/slow.css?")) {
        std::this_thread::sleep_for(path.starts_with("/slow") ? kSlowSheetTime : kSheetTime);
        return testsupport::CannedHttpServer::Reply("p { color: red }", "text/css");
    }
    if (path == "/writes.html") return html("<iframe name=\"w\" src=\"blank.html\"></iframe>");
    if (path == "/blank.html") return html("");
    if (path.starts_with("/fast.js"))
        return testsupport::CannedHttpServer::Reply("var fast = 1;", "text/javascript");
    if (path == "/held.js") return std::nullopt;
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

enum class Start {
    kScript,  // the page runs it; the budget stops it
    kTimer,   // the script sets a timer whose task runs away; the browser's pending work runs it
    kClose,   // the script leaves something behind; the page then closes
    kLoad,    // the page's load runs away; the script then reads what the browser made of it
};

struct Runaway {
    const char* name;       // the case's name
    std::string_view path;  // the page opened
    std::u16string_view script;
    Start start;
    // What the trace says of the script that was stopped, or, for a load, the script's answer.
    std::string_view expected;
    // For a load, the pages the browser fetched in all; for script, the most it may fetch (the page's
    // own included), when it fetches.
    int requests = 0;
    // The script budget is the page's, not the machine's: the deep tree takes a while under the sanitizers.
    std::chrono::milliseconds budget = kBudget;
};

const Runaway kRunaways[] = {
    {"EndlessLoop", "/page.html", u"for (;;) {}", Start::kScript, kStopped},
    {"ClicksOnAButtonWithAHandler", "/page.html",
     u"var b = document.getElementById('b'); for (;;) b.click();", Start::kScript, kStopped},
    {"PropertyReads", "/page.html",
     u"for (var n = 0, b = document.body;;) n += b.innerHTML.length + b.id.length;", Start::kScript,
     kStopped},
    {"ReplacingTheBody", "/page.html",
     u"var big = new Array(300).join('<p class=\"x\">paragraph</p>');"
     u"for (;;) { document.body.innerHTML = big; }",
     Start::kScript, kStopped},
    // Each handler ends within the budget; the loop that calls them does not, and they run on its deadline.
    {"HandlersThatEachWorkLong", "/page.html",
     u"var s = document.getElementById('slow'); for (;;) s.click();", Start::kScript, kStopped},
    {"ATimersTask", "/page.html",
     u"setTimeout(function () { var b = document.getElementById('b'); for (;;) b.click(); }, 0);",
     Start::kTimer, kStopped},
    {"ACatastrophicRegularExpression", "/page.html",
     u"/^(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!')", Start::kScript, kStopped},
    // The sheets load beside the script, which they do not hold: it is stopped at its budget, and they
    // stop at their load's count of fetches. The page, and the sheets of the load.
    {"StyleSheetsLoadedOneAfterAnother", "/page.html", kSheetLinks, Start::kScript, kStopped,
     1 + kLoadFetches},
    {"SlowStyleSheetsLoadedOneAfterAnother", "/page.html", kSlowSheetLinks, Start::kScript, kStopped,
     1 + kLoadFetches},
    // Once the task's waits on the server's time are spent, the next exchange ends at the task's deadline,
    // not at its own time-out: the page, its frame, the script files allowed their waits, and the one held.
    {"AScriptFileTheServerHoldsOnceTheWaitsAreSpent", "/writes.html", kHeldScript, Start::kScript, kStopped,
     1 + 1 + kServerWaits.exchanges + 1},
    // Reading a thrown error's message is the task's work, however often a handler throws, and though
    // reading it throws again.
    {"HandlersWhoseErrorsTakeLongToRead", "/page.html",
     u"var t = document.getElementById('throws'); for (;;) t.click();", Start::kScript, kStopped},
    {"AnErrorThatThrowsAnotherAsItIsRead", "/page.html",
     u"var a = document.getElementById('again'); for (;;) a.click();", Start::kScript, kStopped},
    // The engine's own object is not the page's: no finalizer of the page's runs as its heap goes.
    {"AFinalizerLeftForThePagesClose", "/page.html",
     u"window.kept = {}; Duktape.fin(kept, function () { for (;;) {} });", Start::kClose,
     "ReferenceError: identifier 'Duktape' undefined"},
    {"AFrameThatShowsItsOwnPage", "/self.html", kDeepestFrame, Start::kLoad, "1 about:blank", 1},
    {"AFrameSetThatShowsItsOwnPageInAFrame", "/selfset.html", kDeepestFrame, Start::kLoad, "1 about:blank",
     3},
    {"FramesThatShowEachOther", "/a.html", kDeepestFrame, Start::kLoad, "2 about:blank", 2},
    {"FramesThatNestWithoutEnd", "/deep/0.html", kDeepestFrame, Start::kLoad, "10 10.html", 11},
    {"ATreeThatScriptNests30000Deep", "/tree.html", kDeepTree, Start::kLoad, "330017 true 150000", 1, 120s},
};

class RunawayPages : public ::testing::Test {
protected:
    explicit RunawayPages(std::chrono::milliseconds budget = kBudget)
        : page{platform::ScriptEngine::Limits{size_t{64} << 20, budget}, kServerWaits} {
        page.Browser().MainWebBrowser().ShowPage();  // laid out in the tab window, as the client shows it
        page.Browser().SetPageLoadLimits({platform::PageLoadLimits{}.time, kLoadFetches});
    }

    HRESULT Run(std::u16string_view code) {
        return page.Scripts().Execute(page.Browser().Top(), code, u"JScript", nullptr);
    }
    // The value of the script's last statement, which is text.
    std::u16string Answer(std::u16string_view code) {
        VARIANT result;
        const HRESULT hr = page.Scripts().Execute(page.Browser().Top(), code, u"JScript", &result);
        EXPECT_EQ(hr, S_OK) << platform::ToUtf8(code) << "\n" << page.Traced();
        return hr == S_OK ? result.bstrVal().Text() : std::u16string();
    }
    std::u16string Text(std::u16string_view code) { return Answer(u"String(" + std::u16string(code) + u")"); }

    std::atomic<int> requests{0};
    testsupport::CannedHttpServer server{[this](const std::string& path) {
        ++requests;
        return Pages(path);
    }};
    testsupport::LivePage page;
};

class RunawayPage : public RunawayPages, public ::testing::WithParamInterface<Runaway> {
protected:
    RunawayPage() : RunawayPages(GetParam().budget) {}
};

TEST_P(RunawayPage, EndsWithinItsBudgetAndThePageGoesOn) {
    const Runaway& runaway = GetParam();
    const auto started = std::chrono::steady_clock::now();
    page.Open(server.Url(runaway.path));
    if (runaway.start != Start::kLoad) {
        ASSERT_EQ(Text(u"window.clicks = 0"), u"0");
    }
    switch (runaway.start) {
        case Start::kScript:
            EXPECT_EQ(Run(runaway.script), platform::SCRIPT_E_REPORTED);
            if (runaway.requests > 0) {
                EXPECT_LE(requests.load(), runaway.requests);
            }
            break;
        case Start::kTimer:
            EXPECT_EQ(Run(runaway.script), S_OK);
            page.Browser().RunPendingWork();
            break;
        case Start::kClose:
            (void)Run(runaway.script);
            page.Browser().UnloadAll();
            page.Open(server.Url(runaway.path));
            break;
        case Start::kLoad:
            EXPECT_EQ(platform::ToUtf8(Answer(runaway.script)), runaway.expected) << page.Traced();
            EXPECT_EQ(requests.load(), runaway.requests);
            break;
    }
    const auto ran = std::chrono::steady_clock::now() - started;
    // The waits on the server's time that the task may have, the last of which may start just in time.
    EXPECT_LT(ran, runaway.budget + kServerWaits.time + kSlowSheetTime + kMargin)
        << std::chrono::duration_cast<std::chrono::milliseconds>(ran).count() << " ms";
    if (runaway.start != Start::kLoad) {
        EXPECT_THAT(page.Traced(), HasSubstr(runaway.expected));
    }
    // The page goes on.
    EXPECT_EQ(Text(u"typeof document.body + (1 + 1)"), u"object2");
}

INSTANTIATE_TEST_SUITE_P(Rows, RunawayPage, ::testing::ValuesIn(kRunaways),
                         [](const ::testing::TestParamInfo<Runaway>& row) {
                             return std::string(row.param.name);
                         });

class RunawayPageScript : public RunawayPages {
protected:
    RunawayPageScript() { page.Open(server.Url("/page.html")); }
};

TEST_F(RunawayPageScript, ThePageReachesNoEngineInternals) {
    EXPECT_EQ(Text(u"typeof Duktape"), u"undefined");
    EXPECT_EQ(Text(u"(function () { return typeof this.Duktape; })()"), u"undefined");
}

// The user's time in a modal dialog is not the script's: the script goes on after a dialog that stayed
// up longer than the budget, and the client's work it asks for afterwards runs.
TEST_F(RunawayPageScript, AModalWaitDoesNotSpendTheBudget) {
    page.Browser().SetModalDialogHandler(
        [](platform::Window&, std::u16string_view, const VARIANT&, const VARIANT&, VARIANT* result) {
            std::this_thread::sleep_for(kBudget + 200ms);
            if (result) *result = VARIANT(BSTR(u"answered"));
            return S_OK;
        });
    EXPECT_EQ(
        Text(u"(function () { var answer = showModalDialog('dialog.html');"
             u"  for (var i = 0; i < 20; i++) document.getElementById('box').innerHTML = '<p>' + i + '</p>';"
             u"  return answer + ' ' + document.getElementById('box').innerText; })()"),
        u"answered 19");
}

}  // namespace
