// The time limit of a call into script: a runaway script is stopped with a script error and the page goes
// on; time that script spends waiting for the client's functions does not count, and a call back into
// script from there has a limit of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "platform/com/dispatch_call.h"
#include "platform/com/script_object.h"
#include "script_fixture.h"

namespace scripttest {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kLimit = 300ms;

class ScriptTimeLimit : public ScriptPageTest {
protected:
    ScriptTimeLimit() : ScriptPageTest(platform::ScriptEngine::Limits{size_t{16} << 20, kLimit}) {
        Serve(u"start.html", u"<html><body></body></html>");
        Open(u"start.html");
        // client.wait() takes longer than the limit; client.call(f) calls the script function back.
        client->SetFunction(u"wait", [](std::span<VARIANT>, VARIANT*) {
            std::this_thread::sleep_for(kLimit + 100ms);
            return S_OK;
        });
        client->SetFunction(u"call", [](std::span<VARIANT> args, VARIANT* result) {
            if (args.size() != 1 || args[0].vt() != VT_DISPATCH) return E_INVALIDARG;
            return platform::InvokeById(args[0].pdispVal(), DISPID_VALUE, {}, result);
        });
        engine->AddNamedItem(Top(), u"client", client.Get());
    }

    HRESULT Execute(std::u16string_view code) {
        VARIANT result;
        return engine->Execute(Top(), code, u"JScript", &result);
    }

    // How many scripts the trace reports stopped at the limit.
    size_t Stops() const {
        const std::string traced = Traced();
        size_t count = 0;
        for (size_t at = traced.find(kStopped); at != std::string::npos; at = traced.find(kStopped, at + 1))
            ++count;
        return count;
    }
    static constexpr std::string_view kStopped = "RangeError: execution timeout";

    platform::ComPtr<platform::ScriptObject> client = platform::ScriptObject::Create();
};

TEST_F(ScriptTimeLimit, ARunawayScriptIsStoppedAndThePageGoesOn) {
    Run(u"var kept = 'before';");
    const char16_t* const runaways[] = {
        u"for (;;) {}",
        // Catching the error does not keep a script going: each catch block meets it again.
        u"for (;;) { try { for (;;) {} } catch (e) { kept = 'caught'; } }",
        u"(function spin() { while (true) { try { spin.x = 1; } finally { continue; } } })()",
    };
    for (const char16_t* runaway : runaways) {
        const size_t reported = Stops();
        EXPECT_EQ(Execute(runaway), platform::SCRIPT_E_REPORTED) << platform::ToUtf8(runaway);
        EXPECT_EQ(Stops(), reported + 1) << platform::ToUtf8(runaway);
    }
    // The heap and the page's values live on, and the next script runs.
    EXPECT_EQ(Text(u"1 + 2"), u"3");
    EXPECT_EQ(Text(u"kept"), u"before");
    EXPECT_EQ(Text(u"document.body.tagName"), u"BODY");
}

TEST_F(ScriptTimeLimit, WaitingForTheClientDoesNotCountAndACallBackHasALimitOfItsOwn) {
    // The script runs on after a wait longer than the limit (its loop reaches the engine's checks).
    EXPECT_EQ(Text(u"(function () { client.wait(); var n = 0; for (var i = 0; i < 300000; i++) n += i;"
                   u"  return 'went on'; })()"),
              u"went on");
    // A callback that runs away is stopped; the script that called the client goes on.
    EXPECT_EQ(Text(u"(function () { var failed = false;"
                   u"  try { client.call(function () { for (;;) {} }); } catch (e) { failed = true; }"
                   u"  for (var i = 0; i < 300000; i++) {} return failed; })()"),
              u"true");
    EXPECT_EQ(Stops(), 1u);
}

}  // namespace
}  // namespace scripttest
