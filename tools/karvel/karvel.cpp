// karvel: opens the client as a user's browser does. It starts the headless browser with the page script
// engine on the web engine's start page (the embedded stand-in engine by default, or the one --url names),
// lets the page create the application, waits until the application has processed the web engine's first
// reply and shows its first view (or a time-out), and can save a PNG of the browser's window.
//
//   karvel [--url http://host:port/karvel/start.zor] [--screenshot FILE] [--timeout SECONDS]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "module/kxmodule.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "platform/page/browser.h"
#include "platform/page/resource_loader.h"
#include "platform/page/window.h"
#include "platform/script/script_engine.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"
#include "webengine/pages/page_site.h"
#include "webengine/sample_site.h"
#include "webengine/web_engine.h"

namespace {

struct Options {
    std::optional<std::string> url;
    std::optional<std::filesystem::path> screenshot;
    int timeoutSeconds = 30;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: karvel [--url http://host:port/karvel/start.zor] [--screenshot FILE] "
                 "[--timeout SECONDS]\n");
    return 2;
}

std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--url" && hasValue) {
            options.url = argv[++i];
        } else if (argument == "--screenshot" && hasValue) {
            options.screenshot = std::filesystem::path(argv[++i]);
        } else if (argument == "--timeout" && hasValue) {
            options.timeoutSeconds = std::atoi(argv[++i]);
            if (options.timeoutSeconds <= 0) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Evaluates script in the window and answers its value.
VARIANT Evaluate(platform::Window& window, std::u16string_view code) {
    VARIANT result;
    (void)window.execScript(BSTR(code), BSTR(u"JavaScript"), &result);
    return result;
}

platform::Window* AppFrame(platform::Browser& browser) { return browser.Top().FrameAt(u"_zor._zorapp"); }

// Whether the page's application has processed its first reply.
bool Started(platform::Browser& browser) {
    platform::Window* app = AppFrame(browser);
    return app && Evaluate(*app, u"ZORStarted === true").boolVal() == VARIANT_TRUE;
}

// The name of the application's main view; empty while it shows none.
std::u16string MainViewName(platform::Browser& browser) {
    platform::Window* app = AppFrame(browser);
    if (!app) return {};
    const VARIANT name = Evaluate(*app, u"var v = K_App.GetMainView(); v ? String(v.GetName()) : ''");
    return name.bstrVal().Text();
}

// Dispatches the thread's messages (the controls', the application's hidden window's, the browser's
// timers) until `done` answers true or the time is up.
template <typename Done>
bool PumpUntil(Done done, int timeoutSeconds) {
    const int64_t deadline = platform::CurrentClock().MonotonicNs() + int64_t{timeoutSeconds} * 1000000000;
    for (;;) {
        MSG message;
        while (platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            platform::TranslateMessage(&message);
            platform::DispatchMessage(&message);
        }
        if (done()) return true;
        const int64_t left = deadline - platform::CurrentClock().MonotonicNs();
        if (left <= 0) return false;
        (void)platform::MsgWaitForMultipleObjects({}, std::min<int64_t>(left / 1000000 + 1, 100));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = ParseArguments(argc, argv);
    if (!options) return Usage();

    std::unique_ptr<webengine::WebEngine> engine;
    std::string url;
    if (options->url) {
        url = *options->url;
    } else {
        engine = std::make_unique<webengine::WebEngine>();
        webengine::InstallPages(*engine);
        webengine::InstallSampleSite(*engine);
        engine->Start();
        url = engine->Url();
        std::printf("Stand-in web engine at %s\n", url.c_str());
    }

    platform::HeadlessBackend backend;
    const platform::ScopedBackend scopedBackend(backend);
    // The module loads as the page asks for its first class.
    InitializeKarvelModule();

    int exitCode = 0;
    {
        const std::shared_ptr<platform::Browser> browser = platform::Browser::Create();
        browser->SetScriptHost(std::make_shared<platform::ScriptEngine>());
        browser->SetResourceLoader(platform::HttpResourceLoader(browser));
        // The transport's requests carry the browser's cookies, as in a browser.
        const platform::ScopedCookieSource cookieSource(browser->Cookies());

        // The browser's frame window with its tab, where the page's controls live.
        const HWND frame = platform::CreateWindowEx(0, u"Static", u"Karvel", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                                    0, 0, 1024, 768, nullptr);
        RECT client{};
        platform::GetClientRect(frame, &client);
        const HWND tab = platform::CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0,
                                                  client.right, client.bottom, frame);
        browser->MainWebBrowser().SetWindowHandles(frame, tab);

        std::printf("Opening %s\n", url.c_str());
        browser->Navigate(browser->Top(), platform::FromUtf8(url), false);

        const bool started = PumpUntil([&] { return Started(*browser); }, options->timeoutSeconds);
        if (!started) {
            std::fprintf(stderr, "karvel: the application did not start within %d s (see the trace above)\n",
                         options->timeoutSeconds);
            exitCode = 1;
        } else if (PumpUntil([&] { return !MainViewName(*browser).empty(); }, 2)) {
            std::printf("The application shows its first view, %s.\n",
                        platform::ToUtf8(MainViewName(*browser)).c_str());
        } else {
            std::printf("The application started; the web engine's first reply opened no view.\n");
        }
        for (const platform::MessageBoxRequest& box : backend.MessageBoxes())
            std::printf("Message box \"%s\": %s\n", platform::ToUtf8(box.caption).c_str(),
                        platform::ToUtf8(box.text).c_str());

        if (options->screenshot) {
            platform::UpdateWindow(frame);
            if (platform::WriteWindowToPng(frame, *options->screenshot)) {
                // The page's own layout and painting are not part of this browser yet: say so.
                std::printf("Wrote %s: the browser's native windows only; the page itself is not painted.\n",
                            options->screenshot->string().c_str());
            } else {
                std::fprintf(stderr, "karvel: cannot write %s\n", options->screenshot->string().c_str());
                exitCode = 1;
            }
        }

        // Closing the browser: the page unloads, and the application tells the web engine.
        browser->UnloadAll();
        platform::DestroyWindow(frame);
    }
    if (engine) engine->Stop();
    return exitCode;
}
