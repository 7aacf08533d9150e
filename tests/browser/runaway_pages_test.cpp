// Pages whose script would keep the client's thread for ever, through the headless browser with the real
// script engine, each on a page of its own. Each ends within the script budget (small here) and a generous
// margin with a script error in the trace, and the page goes on: a later script on it runs. A row is the
// runaway's script and how it starts: run by the page, as a timer's task, or as the page closes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/text.h"
#include "platform/page/browser.h"
#include "platform/page/window.h"
#include "platform/script/script_engine.h"
#include "support/canned_http_server.h"
#include "support/live_page.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr std::chrono::milliseconds kBudget = 300ms;
// "It ended", for the slowest sanitizer build: a runaway that the budget does not stop runs for many
// times this, or for ever.
constexpr std::chrono::milliseconds kEnded = kBudget + 3s;

constexpr std::string_view kStopped = "RangeError: execution timeout";

// A button whose handler counts, one whose handler works a while (less than the budget), a box to fill.
constexpr std::string_view kPage =
    "<html><body>"
    "<button id=\"b\" onclick=\"clicks++\">B</button>"
    "<button id=\"slow\" onclick=\"for (var t = new Date().getTime(); new Date().getTime() - t < 250;) {}\">"
    "S</button>"
    "<div id=\"box\"></div>"
    "</body></html>";

enum class Start {
    kScript,  // the page runs it
    kTimer,   // the script sets a timer whose task runs away; the browser's pending work runs it
    kClose,   // the script leaves something behind; the page then closes
};

struct Runaway {
    const char* name;  // the case's name
    std::u16string_view script;
    Start start;
    std::string_view traced;  // what the trace says of the script that was stopped
};

const Runaway kRunaways[] = {
    {"EndlessLoop", u"for (;;) {}", Start::kScript, kStopped},
    {"ClicksOnAButtonWithAHandler", u"var b = document.getElementById('b'); for (;;) b.click();",
     Start::kScript, kStopped},
    {"PropertyReads", u"for (var n = 0, b = document.body;;) n += b.innerHTML.length + b.id.length;",
     Start::kScript, kStopped},
    {"ReplacingTheBody",
     u"var big = new Array(300).join('<p class=\"x\">paragraph</p>');"
     u"for (;;) { document.body.innerHTML = big; }",
     Start::kScript, kStopped},
    // Each handler ends within the budget; the loop that calls them does not, and they run on its deadline.
    {"HandlersThatEachWorkLong", u"var s = document.getElementById('slow'); for (;;) s.click();",
     Start::kScript, kStopped},
    {"ATimersTask",
     u"setTimeout(function () { var b = document.getElementById('b'); for (;;) b.click(); }, 0);",
     Start::kTimer, kStopped},
    {"ACatastrophicRegularExpression", u"/^(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!')",
     Start::kScript, kStopped},
    // The engine's own object is not the page's: no finalizer of the page's runs as its heap goes.
    {"AFinalizerLeftForThePagesClose", u"window.kept = {}; Duktape.fin(kept, function () { for (;;) {} });",
     Start::kClose, "ReferenceError: identifier 'Duktape' undefined"},
};

class RunawayPages : public ::testing::Test {
protected:
    RunawayPages() { page.Open(server.Url("/page.html")); }

    HRESULT Run(std::u16string_view code) {
        return page.Scripts().Execute(page.Browser().Top(), code, u"JScript", nullptr);
    }
    std::u16string Text(std::u16string_view code) {
        VARIANT result;
        const HRESULT hr = page.Scripts().Execute(
            page.Browser().Top(), u"String(" + std::u16string(code) + u")", u"JScript", &result);
        EXPECT_EQ(hr, S_OK) << platform::ToUtf8(code) << "\n" << page.Traced();
        return hr == S_OK ? result.bstrVal().Text() : std::u16string();
    }

    testsupport::CannedHttpServer server{
        [](const std::string&) { return testsupport::CannedHttpServer::Reply(kPage, "text/html"); }};
    testsupport::LivePage page{platform::ScriptEngine::Limits{size_t{32} << 20, kBudget}};
};

class RunawayPage : public RunawayPages, public ::testing::WithParamInterface<Runaway> {};

TEST_P(RunawayPage, EndsWithinTheBudgetAndThePageGoesOn) {
    const Runaway& runaway = GetParam();
    ASSERT_EQ(Text(u"window.clicks = 0"), u"0");
    const auto started = std::chrono::steady_clock::now();
    switch (runaway.start) {
        case Start::kScript:
            EXPECT_EQ(Run(runaway.script), platform::SCRIPT_E_REPORTED);
            break;
        case Start::kTimer:
            EXPECT_EQ(Run(runaway.script), S_OK);
            page.Browser().RunPendingWork();
            break;
        case Start::kClose:
            (void)Run(runaway.script);
            page.Browser().UnloadAll();
            page.Open(server.Url("/page.html"));
            break;
    }
    const auto ran = std::chrono::steady_clock::now() - started;
    EXPECT_LT(ran, kEnded) << std::chrono::duration_cast<std::chrono::milliseconds>(ran).count() << " ms";
    EXPECT_THAT(page.Traced(), HasSubstr(runaway.traced));
    // The page goes on.
    EXPECT_EQ(Text(u"document.body.tagName + (1 + 1)"), u"BODY2");
}

INSTANTIATE_TEST_SUITE_P(Rows, RunawayPage, ::testing::ValuesIn(kRunaways),
                         [](const ::testing::TestParamInfo<Runaway>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(RunawayPages, ThePageReachesNoEngineInternals) {
    EXPECT_EQ(Text(u"typeof Duktape"), u"undefined");
    EXPECT_EQ(Text(u"(function () { return typeof this.Duktape; })()"), u"undefined");
}

// The user's time in a modal dialog is not the script's: the script goes on after a dialog that stayed
// up longer than the budget, and the client's work it asks for afterwards runs.
TEST_F(RunawayPages, AModalWaitDoesNotSpendTheBudget) {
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
