// The client in its pages, as a user's browser runs it: the stand-in web engine serves the start page over
// HTTP, the headless browser loads it with the real script engine, the page creates K_App through the
// module's classes, and page script and client call each other with no canned answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "commands/cmdmgr.h"
#include "module/kxmodule.h"
#include "platform/base/text.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/registry/registry.h"
#include "platform/script/script_engine.h"
#include "platform/ui/window.h"
#include "support/live_page.h"
#include "support/web_engine_fixture.h"
#include "webengine/pages/page_site.h"
#include "webengine/reply.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The module installed in the user's registry, as a browser finds the classes its pages name.
class InstalledModule : public testsupport::WebEngineTest {
protected:
    InstalledModule() {
        webengine::InstallPages(engine);
        EXPECT_EQ(DllRegisterServer(), S_OK);
    }

    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
};

class StartPage : public InstalledModule {
protected:
    explicit StartPage(platform::ScriptEngine::Limits limits = {size_t{16} << 20}) : page(limits) {
        // The server confirms the method it ran, as a real one does.
        engine.OnMethod(u"ZORTestSent", [](const webengine::Request&) {
            return webengine::Reply::Rpc().Status(u"Completed");
        });
        page.Open(PageUrl());
    }

    std::u16string Text(std::u16string_view code) { return page.Text(code); }
    HRESULT Run(std::u16string_view code) { return page.Run(code); }
    std::string Traced() const { return page.Traced(); }

    // How many requests the engine got with this key and value.
    size_t RequestsWith(std::u16string_view key, std::u16string_view value) const {
        const std::vector<webengine::Request> requests = engine.Requests();
        return static_cast<size_t>(std::count_if(
            requests.begin(), requests.end(),
            [&](const webengine::Request& r) { return r.HasForm(key) && r.Form(key) == value; }));
    }

    testsupport::LivePage page;
};

TEST_F(StartPage, ThePageStartsTheApplicationThroughTheModule) {
    EXPECT_EQ(Text(u"typeof K_App"), u"object");
    EXPECT_EQ(Text(u"ZORStarted"), u"true") << Traced();
    // The first reply's object info started it: it sent its start request with the browser's windows.
    EXPECT_EQ(RequestsWith(u"ZORDIC", u"true"), 1u);
    EXPECT_EQ(Text(u"K_App.GetPageURL()"), PageUrl());
    // The frames the client looks up are there.
    for (std::u16string_view path : {u"_zorclient._zorcontent._zorview", u"_zor._zorhist", u"_zorscript"})
        EXPECT_TRUE(page.Browser().Top().FrameAt(path)) << platform::ToUtf8(path);
}

// The page's object is made as a browser makes a control: the in-process server the registry names for its
// class, that module's class object, its CreateInstance. A class whose registration names no server is
// not made, although the module that would serve it is loaded in the process.
TEST_F(InstalledModule, APageMakesNoObjectOfAClassWhoseServerIsNotRegistered) {
    EXPECT_EQ(
        RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{CAFB0790-81AA-413E-8322-CFA47A23BAB0}\\InprocServer32"),
        ERROR_SUCCESS);
    testsupport::LivePage page;
    page.Open(PageUrl());
    EXPECT_EQ(page.Browser()
                  .Top()
                  .FrameAt(u"_zor._zorapp")
                  ->GetDocument()
                  ->GetElementById(u"K_App")
                  ->HostedObject(),
              nullptr);
    EXPECT_THAT(page.Traced(),
                HasSubstr("could not be created from clsid:CAFB0790-81AA-413E-8322-CFA47A23BAB0 "
                          "(0x80040154)"));
}

TEST_F(StartPage, LocalisedTextsComeFromThePageScript) {
    EXPECT_EQ(Text(u"K_App.GetLocalString('IDS_CLIENT_WARNING')"), u"Warning");
    EXPECT_EQ(Text(u"K_App.GetLocalString('NoSuchKey')"), u"");
}

TEST_F(StartPage, TheShadowCancelsAnApplicationMethod) {
    ASSERT_EQ(
        Run(u"ZORAppShadow.AddPreInvokeHandler('ZORTestCancelled', function () { return 'CancelOperation'; "
            u"});"
            u"var seen = []; ZORAppShadow.AddInvokeHandler('ZORTestSent', function (m) { seen.push(m); });"),
        S_OK);
    // Cancelled: the method answers true and nothing goes to the web engine.
    EXPECT_EQ(Text(u"K_App.InvokeMethod('ZORTestCancelled', null)"), u"true");
    EXPECT_EQ(RequestsWith(u"ZORMethod", u"ZORTestCancelled"), 0u);
    // Not cancelled: the request goes out, and the shadow hears of it afterwards.
    EXPECT_EQ(Text(u"K_App.InvokeMethod('ZORTestSent', null)"), u"true");
    EXPECT_EQ(RequestsWith(u"ZORMethod", u"ZORTestSent"), 1u);
    EXPECT_EQ(Text(u"seen.join()"), u"ZORTestSent");
}

TEST_F(StartPage, BrokenScriptsLeaveTheClientWorking) {
    EXPECT_EQ(Run(u"throw new Error('page script broke');"), platform::SCRIPT_E_REPORTED);
    EXPECT_EQ(Run(u"(function () { var kept = [], s = 'x'; for (;;) { s = s + s; kept.push(s); } })()"),
              platform::SCRIPT_E_REPORTED);
    // A face called with wrong arguments is a script error, not a crash.
    EXPECT_EQ(Run(u"K_App.GotoView();"), platform::SCRIPT_E_REPORTED);
    EXPECT_EQ(Text(u"(function () { try { K_App.InvokeMethod(); } catch (e) { return e.number; } })()"),
              platform::ToU16(static_cast<int32_t>(DISP_E_BADPARAMCOUNT)));
    EXPECT_THAT(Traced(), HasSubstr("page script broke"));
    EXPECT_THAT(Traced(), HasSubstr("alloc failed"));
    EXPECT_THAT(Traced(), HasSubstr("GotoView"));

    ASSERT_EQ(
        Run(u"ZORAppShadow.AddPreInvokeHandler('ZORTestAfter', function () { return 'CancelOperation'; });"),
        S_OK);
    EXPECT_EQ(Text(u"K_App.InvokeMethod('ZORTestAfter', null)"), u"true");
}

TEST_F(StartPage, TheApplicationIsFreedWhenThePageUnloads) {
    ASSERT_EQ(Text(u"ZORStarted"), u"true") << Traced();
    page.Browser().UnloadAll();
    // The application told the web engine from its hidden window, and nothing of the module is left.
    EXPECT_EQ(RequestsWith(u"ZORCmd", u"UnloadApp"), 1u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// A navigation that the server answers with a file to save leaves the frame's page as it was, and the
// browser tells its listeners: the command manager, busy since the navigation left, is idle again.
TEST_F(StartPage, ANavigationAnsweredWithADownloadEndsTheBusyStateItBegan) {
    ASSERT_EQ(Text(u"ZORStarted"), u"true") << Traced();
    engine.OnCommand(u"GetReportFile", [](const webengine::Request&) {
        return webengine::Reply::Bytes("%PDF-1.4 a report", "application/pdf")
            .Header("Content-Disposition", "attachment; filename=\"report.pdf\"");
    });
    platform::Window* pane = page.Browser().Top().FrameAt(u"_zorclient._zortaskpane");
    ASSERT_NE(pane, nullptr);
    const std::u16string shown = pane->GetDocument()->Url();
    ASSERT_EQ(CKXCoCommandManager::BusyCount(), 0);

    const std::u16string report = PageUrl() + u"?ZORCmd=GetReportFile";
    page.Browser().Navigate(*pane, report, false);
    EXPECT_EQ(RequestsWith(u"ZORCmd", u"GetReportFile"), 1u);
    EXPECT_EQ(pane->GetDocument()->Url(), shown);
    EXPECT_EQ(CKXCoCommandManager::BusyCount(), 0);
    EXPECT_THAT(page.Browser().Journal(), Contains(u"download top._zorclient._zortaskpane " + report));
}

// Cancelable questions of page script, which the client asks on the asynchronous call thread while its own
// thread takes messages: the wait is the server's time only as often as the script task's allowance lets
// it, and the time the cancel dialog is up is the user's.
class CancelableQueries : public InstalledModule {
protected:
    static constexpr std::chrono::milliseconds kBudget{300};
    static constexpr platform::ServerWaitAllowance kServerWaits{8, std::chrono::seconds(1)};

    // The cancel dialog shows once a question has taken `cancelSeconds`.
    explicit CancelableQueries(int cancelSeconds = 30) : page({size_t{16} << 20, kBudget}, kServerWaits) {
        engine.OnOther([cancelSeconds](const webengine::Request& request) {
            if (request.method != "GET" || request.HasForm(u"ZORCmd"))
                return webengine::Reply::Rpc().Status(u"Completed");
            CKXAxPropertySet reply(webengine::DefaultStartReply(request).set());
            reply.GetChild(0)->SetProperty(u"cqt", platform::ToU16(cancelSeconds));
            std::u16string text;
            (void)reply.EncodeAsString(text, false);
            return webengine::StartPageWithReply(request, text);
        });
        page.Open(PageUrl());
        EXPECT_EQ(Text(u"ZORStarted"), u"true") << Traced();
        EXPECT_EQ(Run(u"var question = K_App.NewPropertySet(); question.SetProperty('crpc', '1');"), S_OK);
    }

    std::u16string Text(std::u16string_view code) { return page.Text(code); }
    HRESULT Run(std::u16string_view code) { return page.Run(code); }
    std::string Traced() const { return page.Traced(); }

    testsupport::LivePage page;
};

// Script that asks one question after another is stopped at its budget once its waits on the server's time
// are spent, as a loop of synchronous requests is.
TEST_F(CancelableQueries, AScriptThatAsksInALoopIsStoppedAtItsBudget) {
    constexpr std::chrono::milliseconds kServerTime{50};
    // The engine's thread may still answer the question under way once the test's body has ended.
    const auto asked = std::make_shared<std::atomic<int>>(0);
    engine.OnMethod(u"SlowQuery", [asked, kServerTime](const webengine::Request&) {
        ++*asked;
        std::this_thread::sleep_for(kServerTime);
        return webengine::Reply::Rpc().Status(u"Completed");
    });

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(u"for (;;) K_App.InvokeMethod('SlowQuery', question);"), platform::SCRIPT_E_REPORTED);
    const auto ran = std::chrono::steady_clock::now() - started;

    // The questions that wait on the server's time, those the budget has time for, and the one under way.
    EXPECT_LE(asked->load(), kServerWaits.exchanges + static_cast<int>(kBudget / kServerTime) + 1);
    EXPECT_LT(ran, kBudget + kServerWaits.time + kServerTime + std::chrono::seconds(3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(ran).count() << " ms";
    EXPECT_THAT(Traced(), HasSubstr("RangeError: execution timeout"));
    EXPECT_EQ(Text(u"K_App.InvokeMethod('ZORTestAfter', null)"), u"true");
}

class CancelableQueriesWithTheDialogAtOnce : public CancelableQueries {
protected:
    CancelableQueriesWithTheDialogAtOnce() : CancelableQueries(0) {}
};

// The question's wait is the task's own from its start (its allowance is spent), but the dialog shows at
// once, and the user looks at it for longer than the whole budget before the answer comes: the script goes
// on.
TEST_F(CancelableQueriesWithTheDialogAtOnce, TheTimeTheDialogIsUpIsTheUsers) {
    std::atomic<HWND> dialog{nullptr};
    page.Backend().SetDialogScript([&](HWND shown) { dialog = shown; });
    engine.OnMethod(u"HeldQuery", [](const webengine::Request&) {
        return webengine::Reply::Rpc().Status(u"Completed").Set(u"Result", u"answered").Hold();
    });
    std::thread user([&] {
        ASSERT_TRUE(engine.WaitForHeld(1));
        while (!dialog)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(2 * kBudget);
        engine.ReleaseHeld();
    });
    // Its allowance spent on questions that are answered at once.
    engine.OnMethod(u"QuickQuery",
                    [](const webengine::Request&) { return webengine::Reply::Rpc().Status(u"Completed"); });
    EXPECT_EQ(Run(u"for (var i = 0; i < " + platform::ToU16(kServerWaits.exchanges) +
                  u"; i++) K_App.InvokeMethod('QuickQuery', null);"
                  u"top.answer = K_App.InvokeMethod('HeldQuery', question);"),
              S_OK)
        << Traced();
    user.join();
    EXPECT_EQ(Text(u"top.answer"), u"true");
    // The dialog has gone, and has given its owner back through this thread.
    for (int turn = 0; turn < 5000 && platform::IsWindow(dialog); ++turn) {
        testsupport::LivePage::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(platform::IsWindow(dialog));
}

// A page script that never returns is stopped at the script time limit (small here) with a script error,
// and the client goes on.
class RunawayScript : public StartPage {
protected:
    RunawayScript() : StartPage({size_t{16} << 20, std::chrono::milliseconds{200}}) {}
};

TEST_F(RunawayScript, AHandlerThatNeverReturnsGetsAScriptErrorAndTheSessionGoesOn) {
    ASSERT_EQ(Text(u"ZORStarted"), u"true") << Traced();
    ASSERT_EQ(Run(u"document.body.insertAdjacentHTML('beforeEnd',"
                  u"  '<button id=\"spin\" onclick=\"for (;;) {}\">Spin</button>');"
                  u"ZORAppShadow.AddInvokeHandler('ZORTestSent', function (m) { top.sent = m; });"),
              S_OK);
    platform::Element* spin = page.App().GetDocument()->GetElementById(u"spin");
    ASSERT_NE(spin, nullptr);

    // The user's click runs the handler, which the engine stops at its limit with a script error.
    EXPECT_EQ(spin->click(), S_OK);
    EXPECT_THAT(Traced(), HasSubstr("RangeError: execution timeout"));

    // The page and the client go on: the next method reaches the web engine and the shadow hears of it.
    EXPECT_EQ(Text(u"K_App.InvokeMethod('ZORTestSent', null)"), u"true");
    EXPECT_EQ(RequestsWith(u"ZORMethod", u"ZORTestSent"), 1u);
    EXPECT_EQ(Text(u"top.sent"), u"ZORTestSent");
}

}  // namespace
