// Loads arbitrary bytes as a page into the headless browser with the real script engine and the client's
// module registered, as a user's browser runs the client's pages: the page's OBJECT elements make the
// client's objects from their class ids (the application object, controls) and its script calls them.
// Then the user acts: every element the pages show is clicked, each control of the tab order gets the focus,
// a mouse click and a few keys. Then time passes: the clock moves on in steps and the timers that fall due
// run, the page's own (setTimeout, setInterval) and the window system's. Last the page unloads and the
// browser goes. Neither the browser nor the client may crash or hang, whatever the page does.
//
// An input is a small site: the bytes up to the first line "#@ NAME" are the page at
// http://karvel.test/f/page.html, and each such line starts the file NAME of the same folder, which the
// page's frames, scripts and style sheets load ("#@ frame.html", "#@ app.js"). Any other address has no
// page. As a page's load fetches them, a file whose name begins with "slow" comes only once the clock has
// moved on a second, and one whose name begins with "held" never, so that the load meets its deadline. The
// last bytes of the input choose the keys pressed on the controls.
//
// Each input gets a browser, windows, clock and caches of its own, so that an input does what it
// does alone: a fault is found again from its input in a fresh process (`fuzz_page CRASHFILE`, or
// `fuzz_page_replay -mutations=0 replay-crash`). As in the product, each script task (a page's script, a
// handler, a timer, with the client's work for it) has a budget of its own (platform/base/script_budget.h),
// shorter than the product's: a task that runs away is stopped at it and the next task runs, so that work a
// task starts for later (a navigation, a frame, a window, a timer) meets its own bounds, not the end of one
// budget for the whole input. The user's patience is what bounds the input: the pumps dispatch at most
// kMaxMessages messages in all and stop once the input has run for kPatience, and what the page queued
// for later then goes with the page. Time is a fake clock's, moved on by the input's steps. The client's
// requests go to a proxy that refuses every connection, so that neither a page nor the address a page gives
// the application reaches the network.
//
// KARVEL_FUZZ_PAGE_TRACE=1 copies the trace lines (script errors among them) to the standard error stream.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_setup.h"
#include "module/kxmodule.h"
#include "platform/base/call_scope.h"
#include "platform/base/clock.h"
#include "platform/base/environment.h"
#include "platform/base/text.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/thread.h"
#include "platform/net/cookie_source.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/layout_view.h"
#include "platform/page/url_cache.h"
#include "platform/page/window.h"
#include "platform/registry/registry.h"
#include "platform/script/script_engine.h"
#include "platform/ui/headless.h"
#include "platform/ui/inject.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"

namespace {

using namespace std::chrono_literals;

constexpr std::u16string_view kFolder = u"http://karvel.test/f/";
constexpr std::u16string_view kPageName = u"page.html";
constexpr std::string_view kFileMarker = "#@ ";

// The budget of each script task. A page's own script runs in well under a tenth of it.
constexpr std::chrono::milliseconds kBudget = 50ms;
constexpr size_t kHeapBytes = size_t{16} << 20;

// Bounds of the user's and the clock's work, so that an input costs what its page does and not more.
constexpr size_t kMaxWindows = 16;     // the windows whose elements are clicked
constexpr size_t kMaxClicks = 48;      // elements clicked, document order, top window first
constexpr size_t kMaxControls = 8;     // controls of the tab order that get the focus and keys
constexpr size_t kKeysPressed = 4;     // keys pressed on each
constexpr size_t kMaxMessages = 4000;  // messages dispatched by the input's pumps together
// How long the user waits for the page: past it, the pumps dispatch nothing more (a page that reloads or
// opens itself once a turn would keep them for ever) and the page is closed.
constexpr std::chrono::milliseconds kPatience = 500ms;
// The clock's steps: the timers due at once, soon, after a second, after a minute.
constexpr std::array<int64_t, 4> kClockSteps = {0, 100, 1000, 60000};
// Times a modal loop of an input may find nothing to do before it is ended.
constexpr int kMaxIdle = 64;

struct Key {
    UINT modifier;  // 0 for none
    UINT key;
};

// What a user presses on a control: moving, choosing, editing, leaving, and the accelerators around them.
constexpr std::array<Key, 16> kKeys = {{{0, VK_TAB},
                                        {VK_SHIFT, VK_TAB},
                                        {0, VK_RETURN},
                                        {0, VK_ESCAPE},
                                        {0, VK_DOWN},
                                        {0, VK_UP},
                                        {0, VK_RIGHT},
                                        {0, VK_END},
                                        {0, VK_NEXT},
                                        {0, VK_DELETE},
                                        {0, VK_BACK},
                                        {0, VK_SPACE},
                                        {0, VK_F2},
                                        {0, 'A'},
                                        {VK_CONTROL, 'C'},
                                        {VK_MENU, VK_DOWN}}};

// The files of the input's site by name; the page itself under kPageName.
using Site = std::map<std::u16string, std::string, std::less<>>;

Site SplitSite(std::string_view input) {
    Site files;
    std::u16string name(kPageName);
    size_t start = 0;
    for (;;) {
        // The next line that starts with the marker.
        size_t marker = input.find(kFileMarker, start);
        while (marker != std::string_view::npos && marker > 0 && input[marker - 1] != '\n')
            marker = input.find(kFileMarker, marker + 1);
        const size_t end = marker == std::string_view::npos ? input.size() : marker;
        files.emplace(name, input.substr(start, end - start));  // the first file of a name counts
        if (marker == std::string_view::npos) break;
        const size_t nameStart = marker + kFileMarker.size();
        size_t lineEnd = input.find('\n', nameStart);
        if (lineEnd == std::string_view::npos) lineEnd = input.size();
        std::string_view line = input.substr(nameStart, lineEnd - nameStart);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        name = platform::FromUtf8(line);
        start = std::min(lineEnd + 1, input.size());
    }
    return files;
}

// The input's site as the browser's source of pages.
class SiteSource final : public platform::ResourceSource {
public:
    explicit SiteSource(std::shared_ptr<const Site> files) : files_(std::move(files)) {}

    platform::LoadedResource Fetch(std::u16string_view url) override {
        const std::u16string_view name = Name(url);
        if (!url.starts_with(kFolder)) return {};
        const auto found = files_->find(name);
        platform::LoadedResource resource;
        if (found == files_->end()) {
            resource.status = 404;
        } else if (platform::IsWellFormedUtf8(found->second)) {
            resource.utf8 = found->second;
        } else {
            resource.text = platform::FromUtf8(found->second);
        }
        return resource;
    }
    void Start(platform::FetchRequest request, std::function<void(platform::LoadedResource)> done) override {
        const std::u16string_view name = Name(request.url);
        if (name.starts_with(u"held")) {
            held_.push_back(std::move(done));  // never answered
        } else if (name.starts_with(u"slow")) {
            slow_.push_back(
                Slow{platform::CurrentClock().TickCount64() + 1000, std::move(request.url), std::move(done)});
        } else {
            done(Fetch(request.url));
        }
    }
    // Answers the slow files whose second has passed on the clock.
    void AnswerDue() {
        const uint64_t now = platform::CurrentClock().TickCount64();
        std::vector<Slow> due;
        std::erase_if(slow_, [&](Slow& slow) {
            if (slow.dueMs > now) return false;
            due.push_back(std::move(slow));
            return true;
        });
        for (Slow& slow : due)
            slow.done(Fetch(slow.url));
    }

private:
    static std::u16string_view Name(std::u16string_view url) {
        if (!url.starts_with(kFolder)) return {};
        const std::u16string_view name = url.substr(kFolder.size());
        return name.substr(0, name.find_first_of(u"?#"));
    }

    struct Slow {
        uint64_t dueMs;
        std::u16string url;
        std::function<void(platform::LoadedResource)> done;
    };
    std::shared_ptr<const Site> files_;
    std::vector<Slow> slow_;
    std::vector<std::function<void(platform::LoadedResource)>> held_;
};

// The trace, kept from the standard error stream unless asked for.
class TraceOutput final : public platform::DebugOutput {
public:
    TraceOutput() : copy_(std::getenv("KARVEL_FUZZ_PAGE_TRACE") != nullptr) {}
    void Write(std::u16string_view text) override {
        if (copy_) standardError_.Write(text);
    }

private:
    bool copy_;
    platform::StandardErrorOutput standardError_;
};

// A socket bound to a port of the loopback address that never listens: a connection to it is refused at
// once. The proxy of every request of the process.
uint16_t RefusingPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "fuzz_page: no loopback port for the proxy\n");
        std::abort();
    }
    return ntohs(address.sin_port);  // the socket stays open for the run
}

// The input that runs, for the pumps and the hook of the modal loops.
struct Running {
    platform::FakeClock* clock = nullptr;
    int idle = 0;
    size_t messages = 0;  // dispatched by the pumps so far
    std::chrono::steady_clock::time_point patienceEnds;
};
Running g_running;

// Whether the user still waits for the page.
bool Patient() { return std::chrono::steady_clock::now() < g_running.patienceEnds; }

// Dispatches the messages of the thread's queue, due timers, paints and the turns of queued tasks among
// them, within the input's bounds: a window that posts itself a message for every message it gets, or a
// page that reloads itself once a turn, would keep the pump for ever.
void Pump() {
    MSG message;
    while (g_running.messages < kMaxMessages && Patient() &&
           platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        ++g_running.messages;
        platform::TranslateMessage(&message);
        platform::DispatchMessage(&message);
    }
}

// A modal loop (a menu, a drop-down, a dialog's) that finds nothing to do would wait for the user: the user
// rests a second (the timers that fall due fire), then presses Escape, then the loop is ended; after many
// such rounds it is ended at once.
LRESULT ModalIdle(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && g_running.clock) {
        const int idle = g_running.idle++;
        if (idle >= kMaxIdle || idle % 3 == 2) {
            platform::PostQuitMessage(0);
        } else if (idle % 3 == 0) {
            g_running.clock->Advance(1000);
            platform::PostMessage(nullptr, WM_NULL, 0, 0);
        } else {
            platform::InjectKey(VK_ESCAPE, true);
            platform::InjectKey(VK_ESCAPE, false);
        }
    }
    return platform::CallNextHookEx(nullptr, code, wParam, lParam);
}

// The documents the browser shows: its top-level windows' and their frames', each window once, held.
std::vector<platform::ComPtr<platform::Window>> ShownWindows(platform::Browser& browser) {
    std::vector<platform::ComPtr<platform::Window>> windows;
    for (platform::Window* top : browser.TopLevelWindows())
        windows.emplace_back(top);
    for (size_t i = 0; i < windows.size() && windows.size() < kMaxWindows; ++i) {
        for (platform::Window* frame : windows[i]->Frames()) {
            if (windows.size() == kMaxWindows) break;
            windows.emplace_back(frame);
        }
    }
    return windows;
}

bool Shown(platform::Element& element) {
    platform::Document* document = element.OwnerDocument();
    platform::Window* window = document ? document->ParentWindow() : nullptr;
    return window && !window->IsClosed() && window->GetDocument() == document && element.IsConnected();
}

void ClickElements(platform::Browser& browser) {
    std::vector<platform::ComPtr<platform::Element>> elements;
    for (const platform::ComPtr<platform::Window>& window : ShownWindows(browser)) {
        platform::Document* document = window->GetDocument();
        if (!document) continue;
        for (platform::Element* element : document->AllElements()) {
            if (elements.size() == kMaxClicks) break;
            elements.emplace_back(element);
        }
    }
    // A click may change or replace the page: only what still shows is clicked.
    for (const platform::ComPtr<platform::Element>& element : elements) {
        if (!Patient()) return;
        if (!Shown(*element)) continue;
        (void)element->click();
        Pump();
    }
}

void PressKey(const Key& key) {
    if (key.modifier) platform::InjectKey(key.modifier, true);
    platform::InjectKey(key.key, true);
    platform::InjectKey(key.key, false);
    if (key.modifier) platform::InjectKey(key.modifier, false);
}

void UseControls(platform::Browser& browser, std::span<const Key> keys) {
    platform::PageView* view = browser.MainWebBrowser().View();
    if (!view) return;
    std::vector<HWND> controls = view->TabOrder();
    if (controls.size() > kMaxControls) controls.resize(kMaxControls);
    for (HWND control : controls) {
        if (!Patient()) return;
        if (!platform::IsWindow(control)) continue;
        platform::SetFocus(control);
        Pump();
        RECT box;
        if (platform::IsWindow(control) && platform::GetWindowRect(control, &box)) {
            const POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
            platform::InjectMouseButton(platform::MouseButton::Left, true, centre);
            platform::InjectMouseButton(platform::MouseButton::Left, false, centre);
            Pump();
        }
        for (const Key& key : keys) {
            PressKey(key);
            Pump();
        }
    }
}

// Whatever the input left of the thread's windows and input state goes, so that the next input starts
// clean.
void ClearThread() {
    Pump();
    std::vector<HWND> left;
    platform::EnumThreadWindows(platform::GetCurrentThreadId(), [&](HWND hwnd) {
        left.push_back(hwnd);
        return true;
    });
    for (HWND hwnd : left)
        if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
    platform::ReleaseCapture();
    platform::DestroyCaret();
    for (UINT key : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_ESCAPE})
        if (platform::GetKeyState(key) < 0) platform::InjectKey(key, false);
    MSG message;
    for (size_t i = 0; i < kMaxMessages && platform::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    }
    // What the page queued for later goes too: with its browser gone, a task finds nothing to do and
    // queues nothing more, and what it held (the application's last safe point) is let go.
    for (int turn = 0; turn < kMaxIdle && platform::TasksAwaitLoop(); ++turn) {
        const platform::CallScope call;
    }
}

// The page loads, the user acts, time passes, the page unloads.
void RunPage(platform::Browser& browser, std::shared_ptr<const Site> files, std::span<const Key> keys,
             platform::FakeClock& clock) {
    browser.SetScriptHost(
        std::make_shared<platform::ScriptEngine>(platform::ScriptEngine::Limits{kHeapBytes, kBudget}));
    const auto source = std::make_shared<SiteSource>(std::move(files));
    browser.SetResourceLoader(source);
    const HWND frame = platform::CreateWindowEx(0, u"Static", u"Karvel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                                0, 1024, 768, nullptr);
    const HWND tab =
        platform::CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 1000, 700, frame);
    browser.MainWebBrowser().SetWindowHandles(frame, tab);
    (void)browser.MainWebBrowser().ShowPage();

    browser.Navigate(browser.Top(), std::u16string(kFolder) + std::u16string(kPageName), false);
    Pump();
    ClickElements(browser);
    UseControls(browser, keys);
    for (int64_t step : kClockSteps) {
        clock.Advance(step);
        source->AnswerDue();
        Pump();
    }
    browser.UnloadAll();
    Pump();
}

// What the inputs share: the environment that names the proxy, and the user's registry with the module
// installed, as a browser finds the classes a page names. Registering the module took more time than most
// pages, so it is done once; a page changes only the client's own settings in it.
struct Process {
    platform::FakeEnvironment environment;
    platform::ScopedEnvironment scopedEnvironment{environment};
    platform::Registry registry;
    platform::ScopedRegistry scopedRegistry{registry};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsetup::SettleFoundation();
    static Process* const process = new Process;  // kept for the run
    const std::u16string proxy = u"http://127.0.0.1:" + platform::ToU16(int32_t{RefusingPort()});
    for (std::u16string_view name : {u"http_proxy", u"https_proxy", u"all_proxy"})
        process->environment.Set(name, proxy);
    InitializeKarvelModule();
    if (FAILED(DllRegisterServer())) std::abort();
    (void)platform::SetWindowsHookEx(WH_FOREGROUNDIDLE, &ModalIdle, platform::GetCurrentThreadId());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto files = std::make_shared<const Site>(SplitSite(input));
    std::array<Key, kKeysPressed> keys;
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = kKeys[i < size ? data[size - 1 - i] % kKeys.size() : i];

    TraceOutput trace;
    const platform::ScopedDebugOutput scopedTrace(trace);
    platform::HeadlessBackend backend;
    const platform::ScopedBackend scopedBackend(backend);
    // A dialog is cancelled as it shows.
    backend.SetDialogScript([](HWND dialog) { platform::PostMessage(dialog, WM_COMMAND, IDCANCEL, 0); });
    platform::FakeClock clock;
    const platform::ScopedClock scopedClock(clock);
    platform::UrlCache urlCache;
    const platform::ScopedUrlCache scopedUrlCache(urlCache);
    g_running = Running{&clock, 0, 0, std::chrono::steady_clock::now() + kPatience};
    {
        const std::shared_ptr<platform::Browser> browser = platform::Browser::Create();
        const platform::ScopedCookieSource cookies(browser->Cookies());
        RunPage(*browser, std::move(files), keys, clock);
    }
    // The page is closed: what its going queued runs, within the pump's bound of messages but not of time.
    g_running.patienceEnds = std::chrono::steady_clock::time_point::max();
    ClearThread();
    g_running = Running{};
    return 0;
}

// The allocator's quarantine holds freed blocks back so that a use after free is caught; until it is full
// every new block comes from fresh pages, a page fault or more per input: a small one fills at once. New
// blocks are not filled either (uninitialised reads are not this sanitizer's to find).
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:max_malloc_fill_size=0"; }
