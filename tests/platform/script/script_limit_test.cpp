// The script budget: a runaway script is stopped with a script error and the page goes on. The budget is
// the whole task's: the time script spends in the client's functions counts, and a call back into script
// from there runs on the caller's deadline; a wait for the user does not count.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/script_budget.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/script_object.h"
#include "platform/script/script_heap.h"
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
        // client.wait() works longer than the limit; client.ask() waits as long for the user;
        // client.dialog(f) works as long and then shows a dialog, whose script f runs while the user
        // looks at it; client.call(f) calls the script function back.
        client->SetFunction(u"wait", [](std::span<VARIANT>, VARIANT*) {
            std::this_thread::sleep_for(kLimit + 100ms);
            return S_OK;
        });
        client->SetFunction(u"ask", [](std::span<VARIANT>, VARIANT*) {
            const platform::ScriptTaskPause user;
            std::this_thread::sleep_for(kLimit + 100ms);
            return S_OK;
        });
        client->SetFunction(u"dialog", [](std::span<VARIANT> args, VARIANT* result) {
            if (args.size() != 1 || args[0].vt() != VT_DISPATCH) return E_INVALIDARG;
            std::this_thread::sleep_for(kLimit + 100ms);
            const platform::ScriptTaskPause user;
            return platform::InvokeById(args[0].pdispVal(), DISPID_VALUE, {}, result);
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

TEST_F(ScriptTimeLimit, TheClientsWorkCountsAndACallBackRunsOnTheCallersDeadline) {
    // The loop after a call that took the whole budget is stopped (it reaches the engine's checks).
    EXPECT_EQ(
        Execute(u"(function () { client.wait(); for (var i = 0; i < 300000; i++) {} return 'went on'; })()"),
        platform::SCRIPT_E_REPORTED);
    EXPECT_EQ(Stops(), 1u);
    // A callback that runs away spends its caller's budget: the script that called the client goes no
    // further either, though it caught the failure.
    EXPECT_EQ(Execute(u"(function () {"
                      u"  try { client.call(function () { for (;;) {} }); } catch (e) {}"
                      u"  for (var i = 0; i < 300000; i++) {} return 'went on'; })()"),
              platform::SCRIPT_E_REPORTED);
    EXPECT_EQ(Stops(), 3u);
    // The next script has a budget of its own.
    EXPECT_EQ(Text(u"1 + 2"), u"3");
}

TEST_F(ScriptTimeLimit, AWaitForTheUserDoesNotCount) {
    EXPECT_EQ(Text(u"(function () { client.ask(); var n = 0; for (var i = 0; i < 300000; i++) n += i;"
                   u"  return 'went on'; })()"),
              u"went on");
    EXPECT_EQ(Stops(), 0u);
    // Script that runs while the user looks at a dialog (the dialog's) is a task of its own: it runs to
    // its end though the task that showed the dialog has spent its budget, which is stopped once the
    // dialog has gone.
    EXPECT_EQ(Execute(u"client.dialog(function () {"
                      u"  for (var i = 0; i < 300000; i++) {} window.called = 'called'; }); for (;;) {}"),
              platform::SCRIPT_E_REPORTED);
    EXPECT_EQ(Text(u"called"), u"called");
    EXPECT_EQ(Stops(), 1u);
}

// The trace tells where a script was stopped, though its task is past its deadline when the client reads
// the error.
TEST_F(ScriptTimeLimit, AStoppedScriptIsReportedWithTheLineItWasStoppedAt) {
    EXPECT_EQ(Execute(u"var n = 0;\n\nfor (;;) { n++; }"), platform::SCRIPT_E_REPORTED);
    EXPECT_EQ(Stops(), 1u);
    EXPECT_NE(Traced().find("line 3"), std::string::npos) << Traced();
    // Reading the error is no way round the budget: a thrown object's getter that runs away is stopped.
    EXPECT_EQ(Execute(u"throw { name: 'Odd', get message() { for (;;) {} } };"), platform::SCRIPT_E_REPORTED);
    EXPECT_EQ(Stops(), 1u);
    EXPECT_NE(Traced().find("Script error in top: Odd"), std::string::npos) << Traced();
}

// The client's objects that a stopped script held are let go as the engine drops the script's values,
// past the task's deadline as before it: they are not kept until the page goes.
TEST_F(ScriptTimeLimit, AStoppedScriptLetsGoOfTheClientsObjectsItHeld) {
    const platform::ComPtr<Counted> counted = Counted::Create();
    client->Set(u"o", VARIANT(static_cast<IDispatch*>(counted.Get())));
    EXPECT_EQ(Execute(u"(function () { var o = client.o; o.ping(); for (;;) {} })()"),
              platform::SCRIPT_E_REPORTED);
    client->Set(u"o", VARIANT());
    EXPECT_EQ(counted->References(), 1u);
}

// A page whose unload handler spends what was left of the task that writes the next document into its
// window still leaves the object it named to no one: the scope that the written document keeps names it no
// more.
TEST_F(ScriptTimeLimit, APageThatSpendsTheTaskAsItGoesLetsGoOfItsObjectsAll) {
    Serve(u"spin.html", u"<html><body onunload='for (;;) {}'></body></html>");
    Open(u"spin.html");
    const platform::ComPtr<Counted> counted = Counted::Create();
    engine->AddNamedItem(Top(), u"held", counted.Get());
    (void)Execute(u"document.open(); document.write('<html><body></body></html>'); document.close();");
    EXPECT_GE(Stops(), 1u);
    EXPECT_EQ(Text(u"typeof held"), u"undefined");
    EXPECT_EQ(counted->References(), 1u);
}

// What the engine runs as a heap goes (the finalizers of what is left) is page script like any other: a
// finalizer that never returns is stopped, and the heap goes.
TEST_F(ScriptTimeLimit, AFinalizerThatNeverReturnsDoesNotKeepTheHeap) {
    std::shared_ptr<platform::script::ScriptHeap> heap =
        platform::script::ScriptHeap::Create(Top(), size_t{4} << 20, kLimit);
    ASSERT_TRUE(heap);
    duk_context* ctx = heap->MainContext();
    ASSERT_TRUE(heap->Protect(ctx, [](duk_context* c) -> duk_ret_t {
        duk_push_global_object(c);
        duk_push_object(c);
        duk_eval_string(c, "(function () { for (;;) {} })");
        duk_set_finalizer(c, -2);
        duk_put_prop_string(c, -2, "kept");
        return 0;
    }));
    duk_pop(ctx);
    heap.reset();
}

}  // namespace
}  // namespace scripttest
