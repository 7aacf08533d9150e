// The headless browser as a user's browser runs the client: the real script engine, pages loaded over
// HTTP with the browser's cookies (which the client's transport sends too), and a frame window with its
// tab where the page's controls live. Trace lines go to a captured debug output.
//
//   testsupport::LivePage page;
//   page.Open(engine's page address);
//   EXPECT_EQ(page.Text(u"ZORStarted"), u"true");
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/script_budget.h"
#include "platform/kernel/debug_output.h"
#include "platform/net/cookie_source.h"
#include "platform/page/browser.h"
#include "platform/page/window.h"
#include "platform/script/script_engine.h"
#include "platform/ui/headless.h"

namespace testsupport {

class LivePage {
public:
    explicit LivePage(platform::ScriptEngine::Limits limits = {},
                      platform::ServerWaitAllowance serverWaits = {});
    ~LivePage();
    LivePage(const LivePage&) = delete;
    LivePage& operator=(const LivePage&) = delete;

    // Navigates the top window to the address and lets the page finish what its load started (Pump): its
    // style sheets and frames' pages and what its script queued, each a turn of the message loop.
    void Open(std::u16string_view url);

    platform::Browser& Browser() { return *browser_; }
    platform::ScriptEngine& Scripts() { return *scripts_; }
    platform::HeadlessBackend& Backend() { return backend_; }
    // The frame of the application object (_zor._zorapp); the top window when there is none (a failure).
    platform::Window& App();

    // Runs script in the application's frame and answers its value as text (a failure when it fails).
    std::u16string Text(std::u16string_view code);
    HRESULT Run(std::u16string_view code);
    std::string Traced() const;

    // Dispatches the messages the window system holds, and the turns of the tasks queued for the loop,
    // until none is left, or for kMaxTurns turns at most (a page that reloads itself never settles);
    // answers how many it dispatched.
    static constexpr size_t kMaxTurns = 2000;
    static size_t PumpMessages();
    // PumpMessages, and while the browser's page loads have fetches under way, waits for their answers and
    // applies them, for kMaxLoadWait at most.
    static constexpr std::chrono::seconds kMaxLoadWait{60};
    size_t Pump();

private:
    platform::CapturedDebugOutput trace_;
    platform::ScopedDebugOutput scopedTrace_{trace_};
    platform::HeadlessBackend backend_;
    platform::ScopedBackend scopedBackend_{backend_};
    std::shared_ptr<platform::ScriptEngine> scripts_;
    std::shared_ptr<platform::Browser> browser_ = platform::Browser::Create();
    platform::ScopedCookieSource cookies_{browser_->Cookies()};
    HWND frame_ = nullptr;
};

}  // namespace testsupport
