// karvel: opens the client as a user's browser does. It signs on to the sample CRM application as the
// user "demo" (on the embedded stand-in web engine by default, or on the engine --url names, with the
// password in KARVEL_SAMPLE_PASSWORD), starts the headless browser with the page script engine on the
// start page, lets the page create the application, waits until the application has processed the web
// engine's first reply, opens the first screen's view as its screen tab would, and can save a PNG of the
// browser's window: the page laid out and painted, with the native controls over it.
//
//   karvel [--url http://host:port/karvel/start.zor] [--view NAME] [--screenshot FILE] [--timeout SECONDS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/axapp.h"
#include "app/coapp.h"
#include "app/iaxview.h"
#include "foundation/axutil.h"
#include "module/kxmodule.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/com/dispatch_call.h"
#include "platform/page/browser.h"
#include "platform/page/cookie_jar.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/layout_view.h"
#include "platform/page/resource_loader.h"
#include "platform/page/window.h"
#include "platform/script/script_engine.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "webengine/pages/page_site.h"
#include "webengine/sample/sample_application.h"
#include "webengine/sample/sign_on.h"
#include "webengine/web_engine.h"

namespace {

struct Options {
    std::optional<std::string> url;
    std::string view = "Account Detail View";
    std::optional<std::filesystem::path> screenshot;
    int timeoutSeconds = 30;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: karvel [--url http://host:port/karvel/start.zor] [--view NAME] [--screenshot FILE] "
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
        } else if (argument == "--view" && hasValue) {
            options.view = argv[++i];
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

// The name of the application's main view once its layout is bound (it has an active applet); empty
// before. Read from the application itself: K_App.GetMainView() answers null while the view has no
// script face.
std::u16string MainViewName(platform::Browser& browser) {
    platform::Window* app = AppFrame(browser);
    platform::Element* object =
        app && app->GetDocument() ? app->GetDocument()->GetElementById(u"K_App") : nullptr;
    platform::ComPtr<IKXApp> face;
    if (!object || FAILED(platform::QueryInterfaceTo(object->HostedObject(), &face))) return {};
    auto* application = static_cast<CKXAxApp*>(static_cast<CKXCoApp*>(face.Get())->GetAxObject());
    IAxView* view = application ? application->GetMainView() : nullptr;
    return view && view->GetActiveApplet() ? view->GetName() : std::u16string();
}

// Goes to a view as its screen tab does: the view's page loads into the view frame, and its onload
// tells the application that the layout is there.
bool GotoView(platform::Browser& browser, std::u16string_view view) {
    platform::Window* app = AppFrame(browser);
    if (!app) return false;
    const VARIANT done =
        Evaluate(*app, u"var view = '" + CKXAxUtil::EscapeJSString(view, true) +
                           u"'; K_App.GotoView(view, '', K_App.GetPageURL() + '?ZORCmd=GotoView&ZORView=' + "
                           u"encodeURIComponent(view), top._zorclient._zorcontent._zorview)");
    return done.vt() == VT_BOOL && done.boolVal() == VARIANT_TRUE;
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

    const char* givenPassword = std::getenv("KARVEL_SAMPLE_PASSWORD");
    const std::string password = givenPassword && *givenPassword ? givenPassword : "demo session password";
    std::unique_ptr<sample::SampleApplication> application;
    std::unique_ptr<webengine::WebEngine> engine;
    std::string url;
    if (options->url) {
        url = *options->url;
    } else {
        sample::SampleOptions sampleOptions;
        sampleOptions.store.samplePassword = password;
        application = std::make_unique<sample::SampleApplication>(sampleOptions);
        engine = std::make_unique<webengine::WebEngine>();
        engine->SetRecording(false);
        webengine::InstallPages(*engine, {.site = webengine::PageSite::Pages});
        application->SetStartPage(&webengine::StartPageWithReply);
        application->Install(*engine);
        engine->Start();
        url = engine->Url();
        std::printf("Stand-in web engine at %s\n", url.c_str());
    }
    // Signing on as the sign-on page does; the browser keeps the session cookie, as after that page.
    const std::optional<std::u16string> cookie =
        sample::SignOn(platform::FromUtf8(url), u"demo", platform::FromUtf8(password));
    if (!cookie) {
        std::fprintf(stderr, "karvel: signing on as \"demo\" at %s failed\n", url.c_str());
        return 1;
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
        (void)browser->Cookies().SetCookie(platform::FromUtf8(url), *cookie + u"; Path=/karvel/; HttpOnly",
                                           platform::CookieJar::Access::Http);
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
        browser->MainWebBrowser().ShowPage();

        std::printf("Opening %s\n", url.c_str());
        browser->Navigate(browser->Top(), platform::FromUtf8(url), false);

        const bool started = PumpUntil([&] { return Started(*browser); }, options->timeoutSeconds);
        if (!started) {
            std::fprintf(stderr, "karvel: the application did not start within %d s (see the trace above)\n",
                         options->timeoutSeconds);
            exitCode = 1;
        } else if (!GotoView(*browser, platform::FromUtf8(options->view))) {
            std::fprintf(stderr, "karvel: the application did not go to the view \"%s\"\n",
                         options->view.c_str());
            exitCode = 1;
        } else if (PumpUntil([&] { return !MainViewName(*browser).empty(); }, options->timeoutSeconds)) {
            std::printf("The application shows its first view, %s.\n",
                        platform::ToUtf8(MainViewName(*browser)).c_str());
        } else {
            std::fprintf(stderr, "karvel: the view \"%s\" did not show within %d s\n", options->view.c_str(),
                         options->timeoutSeconds);
            exitCode = 1;
        }
        for (const platform::MessageBoxRequest& box : backend.MessageBoxes())
            std::printf("Message box \"%s\": %s\n", platform::ToUtf8(box.caption).c_str(),
                        platform::ToUtf8(box.text).c_str());

        if (options->screenshot) {
            if (platform::WriteBrowserWindowToPng(browser->MainWebBrowser(), *options->screenshot)) {
                std::printf("Wrote %s.\n", options->screenshot->string().c_str());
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
    application.reset();
    return exitCode;
}
