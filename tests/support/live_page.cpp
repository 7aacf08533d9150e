/*
 * Runs pages in a headless browser on the test's own thread. The constructor joins script engine,
 * resource loader and windows, Open navigates and then pumps, and Text and Run execute script in
 * the application's frame. Neither of those two pumps, so a test whose script starts a load or
 * queues work calls Pump before it looks at the outcome.
 */
#include "support/live_page.h"

#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "platform/page/resource_loader.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"

namespace testsupport {

LivePage::LivePage(platform::ScriptEngine::Limits limits, platform::ServerWaitAllowance serverWaits)
    : scripts_(std::make_shared<platform::ScriptEngine>(limits, serverWaits)) {
    browser_->SetScriptHost(scripts_);
    browser_->SetResourceLoader(platform::HttpResourceLoader(browser_));
    frame_ = platform::CreateWindowEx(0, u"Static", u"Karvel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1024,
                                      768, nullptr);
    const HWND tab =
        platform::CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 1000, 700, frame_);
    browser_->MainWebBrowser().SetWindowHandles(frame_, tab);
}

LivePage::~LivePage() {
    // Comes first, while the frame window, the script engine and the scoped backend still exist;
    // members are destroyed only after this body.
    browser_->UnloadAll();
    platform::DestroyWindow(frame_);
}

void LivePage::Open(std::u16string_view url) {
    browser_->Navigate(browser_->Top(), url, false);
    Pump();
}

platform::Window& LivePage::App() {
    platform::Window* app = browser_->Top().FrameAt(u"_zor._zorapp");
    EXPECT_TRUE(app) << "the page has no application frame";
    // EXPECT_TRUE records the failure and goes on, so the top window stands in to keep the
    // returned reference valid.
    return app ? *app : browser_->Top();
}

std::u16string LivePage::Text(std::u16string_view code) {
    VARIANT result;
    const HRESULT hr =
        scripts_->Execute(App(), u"String(" + std::u16string(code) + u")", u"JScript", &result);
    EXPECT_EQ(hr, S_OK) << platform::ToUtf8(code) << "\n" << Traced();
    return result.bstrVal().Text();
}

HRESULT LivePage::Run(std::u16string_view code) {
    return scripts_->Execute(App(), code, u"JScript", nullptr);
}

std::string LivePage::Traced() const { return platform::ToUtf8(trace_.Text()); }

size_t LivePage::PumpMessages() {
    MSG message;
    size_t turns = 0;
    // The limit is tested before PeekMessage, so no message is taken off the queue and then left
    // undispatched.
    while (turns < kMaxTurns && platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        ++turns;
        platform::TranslateMessage(&message);
        platform::DispatchMessage(&message);
    }
    return turns;
}

size_t LivePage::Pump() {
    const auto until = std::chrono::steady_clock::now() + kMaxLoadWait;
    size_t turns = PumpMessages();
    // The limit applies between rounds: at 1999 turns one more round may add 2000, giving 3999.
    // The short wait lets the deadline be checked even when no message arrives.
    while (turns < kMaxTurns && browser_->IsLoading() && std::chrono::steady_clock::now() < until) {
        (void)platform::MsgWaitForMultipleObjects({}, 20);
        turns += PumpMessages();
    }
    return turns;
}

}  // namespace testsupport
