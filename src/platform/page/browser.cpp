#include "platform/page/browser.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/base/call_scope.h"
#include "platform/base/clock.h"
#include "platform/base/script_budget.h"
#include "platform/base/text.h"
#include "platform/base/turn_queue.h"
#include "platform/com/call_hold.h"
#include "platform/com/script_object.h"
#include "platform/kernel/debug_output.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/layout_view.h"
#include "platform/page/url.h"
#include "platform/page/url_cache.h"
#include "platform/page/window.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

// The browsers whose work a window-system timer of their thread stands for, by the timer's id.
std::mutex g_workTimersMutex;
std::map<UINT_PTR, std::weak_ptr<Browser>>& WorkTimers() {
    static std::map<UINT_PTR, std::weak_ptr<Browser>> timers;
    return timers;
}

// The integer of a window feature ("height= 300 ,width=400"), or nullopt.
std::optional<int32_t> Feature(std::u16string_view features, std::u16string_view name) {
    size_t start = 0;
    while (start <= features.size()) {
        size_t end = features.find(u',', start);
        if (end == std::u16string_view::npos) end = features.size();
        const std::u16string_view item = features.substr(start, end - start);
        start = end + 1;
        const size_t equals = item.find(u'=');
        if (equals == std::u16string_view::npos) continue;
        std::u16string key = ToLower(item.substr(0, equals));
        std::erase_if(key, [](char16_t c) { return c == u' ' || c == u'\t'; });
        if (key == name) return ParseInt32(item.substr(equals + 1));
    }
    return std::nullopt;
}

int64_t NowMs() { return PageLoad::NowMs(); }

// A table of pages (Browser::ResourceLoader): it has every answer at once.
class TableSource final : public ResourceSource {
public:
    explicit TableSource(Browser::ResourceLoader loader) : loader_(std::move(loader)) {}
    LoadedResource Fetch(std::u16string_view url) override {
        return loader_ ? loader_(url) : LoadedResource();
    }
    void Start(FetchRequest request, std::function<void(LoadedResource)> done) override {
        done(Fetch(request.url));
    }
    bool AnswersAtOnce() const override { return true; }

private:
    Browser::ResourceLoader loader_;
};

// The hidden windows through which the answers of a browser's fetches reach its thread, by window.
constexpr std::u16string_view kFetchWindowClass = u"KarvelBrowserFetches";
constexpr UINT kFetchedMessage = WM_APP;
std::mutex g_fetchWindowsMutex;
std::map<HWND, std::weak_ptr<Browser>>& FetchWindows() {
    static std::map<HWND, std::weak_ptr<Browser>> windows;
    return windows;
}

void TraceLine(std::u16string_view line) { CurrentDebugOutput().Write(std::u16string(line) + u"\r\n"); }

// What a browser names for an HTTP status on its own error page.
std::u16string_view ReasonPhrase(int32_t status) {
    switch (status) {
        case 400:
            return u"Bad Request";
        case 401:
            return u"Unauthorized";
        case 403:
            return u"Forbidden";
        case 404:
            return u"Not Found";
        case 405:
            return u"Method Not Allowed";
        case 408:
            return u"Request Timeout";
        case 410:
            return u"Gone";
        case 500:
            return u"Internal Server Error";
        case 501:
            return u"Not Implemented";
        case 502:
            return u"Bad Gateway";
        case 503:
            return u"Service Unavailable";
        case 504:
            return u"Gateway Timeout";
        default:
            return u"";
    }
}

// The browser's own page for a navigation that brought no page: what failed, and where. The address goes
// in as the text of an element, never as markup.
void LoadErrorPage(Document& document, int32_t status) {
    std::u16string what = u"The page could not be loaded";
    std::u16string_view why = u"No page came from the server for the address";
    if (status != kNavigationStatusDownloadFailed) {
        what = u"HTTP " + ToU16(status);
        if (const std::u16string_view reason = ReasonPhrase(status); !reason.empty())
            what += u" " + std::u16string(reason);
        why = u"The server answered the address with an error";
    }
    document.LoadHtml(u"<html><head><title>" + what + u"</title></head><body><h1>" + what + u"</h1><p>" +
                      std::u16string(why) + u"</p><p id=\"address\"></p></body></html>");
    if (Element* address = document.GetElementById(u"address"))
        (void)address->put_innerText(BSTR(document.Url()));
}

constexpr std::u16string_view kFrameClass = u"KarvelBrowserFrame";

ComPtr<WebBrowser> WatchingBrowser(HWND frame);

// The frame window of an opened window keeps its tab window filling its client area, so that the page
// is laid out again at the size the page or the user gives the window. Its close button closes it as the
// browser's frame does, with a WM_CLOSE through the thread's queue, where the thread's hooks see it; the
// WM_CLOSE closes the window as script's close() does, its page unloaded before its frame window goes, and
// only once the script that runs now (one that waits in a message box, say) has returned.
LRESULT FrameWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
        const HMENU menu = GetSystemMenu(hwnd, false);
        if (!menu || !(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED))
            PostMessage(hwnd, WM_CLOSE, 0, 0);
        return 0;
    }
    if (message == WM_CLOSE) {
        const ComPtr<WebBrowser> browser = WatchingBrowser(hwnd);
        Window* window = browser ? &browser->TopWindow() : nullptr;
        if (window && window->GetBrowser()) {
            (void)window->close();
            return 0;
        }
    }
    if (message == WM_SIZE) {
        if (const HWND tab = GetWindow(hwnd, GW_CHILD)) {
            RECT client;
            GetClientRect(hwnd, &client);
            SetWindowPos(tab, nullptr, 0, 0, client.right, client.bottom,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// A window opened by script is shown as a browser shows a new window: a frame window of its own at the
// window's place, with the tab's window inside, where its page is laid out and painted.
void ShowInFrameWindow(WebBrowser& webBrowser, std::u16string_view title, const WindowGeometry& place) {
    WNDCLASS frameClass;
    frameClass.lpfnWndProc = &FrameWindowProc;
    frameClass.lpszClassName = kFrameClass;
    (void)RegisterClass(frameClass);  // registered by an earlier window: nothing to do
    const HWND frame = CreateWindowEx(0, kFrameClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, place.left,
                                      place.top, place.width, place.height, nullptr);
    if (!frame) return;
    RECT client;
    GetClientRect(frame, &client);
    const HWND tab =
        CreateWindowEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, frame);
    webBrowser.SetWindowHandles(frame, tab);
    webBrowser.ShowPage();
}

void DestroyFrameWindow(WebBrowser& webBrowser) {
    if (const HWND frame = webBrowser.FrameHandle()) DestroyWindow(frame);
    webBrowser.SetWindowHandles(nullptr, nullptr);
}

// The frame windows whose activation a web browser follows, by window: the browser, and the procedure the
// window had before.
struct FrameWatch {
    WeakRef<WebBrowser> browser;
    WNDPROC previous = nullptr;
};
std::mutex g_frameWatchMutex;
std::map<HWND, FrameWatch>& FrameWatches() {
    static std::map<HWND, FrameWatch> watches;
    return watches;
}

LRESULT WatchedFrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    FrameWatch watch;
    {
        const std::lock_guard lock(g_frameWatchMutex);
        const auto found = FrameWatches().find(hwnd);
        if (found != FrameWatches().end()) watch = found->second;
        if (message == WM_NCDESTROY) FrameWatches().erase(hwnd);
    }
    if (!watch.previous) return DefWindowProc(hwnd, message, wParam, lParam);
    const ComPtr<WebBrowser> browser(watch.browser.Get());
    // The close button of a window the page opened closes its page too, as a browser closes the tab.
    if (message == WM_CLOSE && browser && browser->CloseOpenedWindow()) return 0;
    // The page's active control hears of the deactivation while it still has the focus, and of the
    // activation once the window has taken it back.
    const bool activation = message == WM_ACTIVATE;
    const bool active = LOWORD(wParam) != WA_INACTIVE;
    if (activation && !active && browser) browser->FrameActivated(false);
    const LRESULT result = CallWindowProc(watch.previous, hwnd, message, wParam, lParam);
    if (activation && active && browser) browser->FrameActivated(true);
    return result;
}

ComPtr<WebBrowser> WatchingBrowser(HWND frame) {
    const std::lock_guard lock(g_frameWatchMutex);
    const auto found = FrameWatches().find(frame);
    return found == FrameWatches().end() ? nullptr : ComPtr<WebBrowser>(found->second.browser.Get());
}

void WatchFrame(WebBrowser& browser, HWND frame) {
    if (!frame || !IsWindow(frame)) return;
    const auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(frame, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchedFrameProc)));
    const std::lock_guard lock(g_frameWatchMutex);
    FrameWatches()[frame] = FrameWatch{browser.Weak(), previous};
}

void StopWatchingFrame(HWND frame) {
    WNDPROC previous = nullptr;
    {
        const std::lock_guard lock(g_frameWatchMutex);
        const auto found = FrameWatches().find(frame);
        if (found == FrameWatches().end()) return;
        previous = found->second.previous;
        FrameWatches().erase(found);
    }
    // Only our own procedure is taken out; one that subclassed the window after us stays.
    if (IsWindow(frame) &&
        GetWindowLongPtr(frame, GWL_WNDPROC) == reinterpret_cast<LONG_PTR>(&WatchedFrameProc))
        SetWindowLongPtr(frame, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
}

}  // namespace

// The answers of a browser's fetches, from whichever thread the source gives them on; a message to the
// browser's hidden window asks its thread to apply them.
struct Browser::FetchMailbox {
    std::mutex mutex;
    HWND window = nullptr;  // null once the browser went: later answers are dropped
    std::vector<std::pair<uint64_t, LoadedResource>> arrived;
    bool posted = false;  // a message for them is on its way

    void Deliver(uint64_t fetch, LoadedResource answer) {
        const std::lock_guard lock(mutex);
        if (!window) return;
        arrived.emplace_back(fetch, std::move(answer));
        Remind();
    }
    // Another turn for what is left.
    void Remind() {
        if (!posted && window) posted = PostMessage(window, kFetchedMessage, 0, 0);
    }
    std::vector<std::pair<uint64_t, LoadedResource>> Take() {
        const std::lock_guard lock(mutex);
        posted = false;
        return std::exchange(arrived, {});
    }
    void Close() {
        const std::lock_guard lock(mutex);
        window = nullptr;
        arrived.clear();
    }
};

// ---- WebBrowser ----

ComPtr<WebBrowser> WebBrowser::Create(Browser& browser, std::u16string_view windowName) {
    ComPtr<WebBrowser> webBrowser;
    webBrowser.Attach(new WebBrowser(browser));
    webBrowser->window_ = Window::CreateTopLevel(browser, *webBrowser, windowName);
    return webBrowser;
}

WebBrowser::WebBrowser(Browser& browser) : browser_(browser.weak_from_this()) {}

WebBrowser::~WebBrowser() { StopWatchingFrame(frame_); }

uint32_t WebBrowser::Release() {
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT WebBrowser::QueryInterface(const IID& iid, void** object) {
    return AnswerQuery(FindPageInterface<IWebBrowser2, IOleCommandTarget, IServiceProvider, IOleWindow,
                                         IConnectionPointContainer>(this, iid),
                       static_cast<IWebBrowser2*>(this), object);
}

HRESULT WebBrowser::GetTypeInfoCount(uint32_t* count) { return AnswerNoTypeInfo(count); }
HRESULT WebBrowser::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    return AnswerNoNames(names, dispids);
}
HRESULT WebBrowser::Invoke(DISPID, uint16_t, DISPPARAMS&, VARIANT*) { return DISP_E_MEMBERNOTFOUND; }

void WebBrowser::SetWindowHandles(HWND frame, HWND tab) {
    if (frame != frame_) {
        StopWatchingFrame(frame_);
        WatchFrame(*this, frame);
    }
    frame_ = frame;
    if (tab == tab_) return;
    view_.reset();
    tab_ = tab;
}

PageView* WebBrowser::ShowPage() {
    if (!view_) view_ = PageView::Create(*this);
    return view_.get();
}

void WebBrowser::PageChanged() {
    if (view_) view_->PageChanged();
}

void WebBrowser::FrameActivated(bool active) {
    if (view_) view_->OfferFrameActivation(active);
}

bool WebBrowser::CloseOpenedWindow() {
    const std::shared_ptr<Browser> browser = browser_.lock();
    if (!browser || &browser->MainWebBrowser() == this) return false;
    browser->CloseWindow(*window_);
    return true;
}

HRESULT WebBrowser::get_HWND(HWND* window) {
    if (!window) return E_POINTER;
    *window = frame_;
    return S_OK;
}

HRESULT WebBrowser::get_Document(IDispatch** document) {
    if (!document) return E_POINTER;
    return ComPtr<IDispatch>(static_cast<IHTMLDocument2*>(window_->GetDocument())).CopyTo(document);
}

HRESULT WebBrowser::get_LocationURL(BSTR* url) {
    if (!url) return E_POINTER;
    Document* document = window_->GetDocument();
    *url = BSTR(document ? document->Url() : std::u16string());
    return S_OK;
}

HRESULT WebBrowser::Exec(const GUID* group, DWORD id, DWORD, VARIANT*, VARIANT*) {
    if (const std::shared_ptr<Browser> browser = browser_.lock()) {
        const std::u16string groupName = !group                  ? u""
                                         : *group == CGID_MSHTML ? u"MSHTML "
                                                                 : FormatGuid(*group) + u" ";
        browser->Record(u"exec " + groupName + ToU16(id));
    }
    const auto answer = execResults_.find(id);
    return answer == execResults_.end() ? S_OK : answer->second;
}

HRESULT WebBrowser::QueryService(const GUID& service, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The browser object stands for all three: its IOleWindow is the tab's window.
    if (service == SID_STopLevelBrowser || service == SID_SWebBrowserApp || service == SID_SShellBrowser) {
        return QueryInterface(iid, object);
    }
    return E_NOINTERFACE;
}

HRESULT WebBrowser::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = tab_;
    return S_OK;
}

// ---- ControlSite ----

ComPtr<ControlSite> ControlSite::Create(Document& document) {
    ComPtr<ControlSite> site;
    site.Attach(new ControlSite(document));
    return site;
}

ControlSite::ControlSite(Document& document) : document_(document.Weak()) {}

uint32_t ControlSite::Release() {
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT ControlSite::QueryInterface(const IID& iid, void** object) {
    return AnswerQuery(FindPageInterface<IServiceProvider, IOleWindow, IOleClientSite>(this, iid),
                       static_cast<IServiceProvider*>(this), object);
}

HRESULT ControlSite::GetContainer(IOleContainer** container) {
    if (!container) return E_POINTER;
    *container = nullptr;
    Document* document = document_.Get();
    if (!document) return E_FAIL;
    return ComPtr<IOleContainer>(static_cast<IOleContainer*>(document)).CopyTo(container);
}

HRESULT ControlSite::QueryService(const GUID& service, const IID& iid, void** object) {
    Document* document = document_.Get();
    if (!document) {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    return document->QueryService(service, iid, object);
}

HRESULT ControlSite::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = nullptr;
    Document* document = document_.Get();
    Window* documentWindow = document ? document->ParentWindow() : nullptr;
    WebBrowser* host = documentWindow ? documentWindow->Host() : nullptr;
    if (!host) return E_FAIL;
    *window = host->TabHandle();
    return S_OK;
}

// ---- Browser ----

std::shared_ptr<Browser> Browser::Create() {
    std::shared_ptr<Browser> browser(new Browser());
    browser->main_ = WebBrowser::Create(*browser, u"");
    return browser;
}

Browser::Browser() = default;

Browser::~Browser() {
    // The fetches under way end: their threads hear of it, and their answers find no one.
    for (auto& [id, fetch] : fetches_)
        fetch.cancelled->store(true);
    if (mailbox_) {
        const HWND window = mailbox_->window;
        mailbox_->Close();
        {
            const std::lock_guard lock(g_fetchWindowsMutex);
            FetchWindows().erase(window);
        }
        if (window) DestroyWindow(window);
    }
    if (workTimer_) {
        KillTimer(nullptr, workTimer_);
        const std::lock_guard lock(g_workTimersMutex);
        WorkTimers().erase(workTimer_);
    }
    (void)pendingScripts_.TakeAll();
    timersByDue_.clear();
    windowTimers_.clear();
    sharedTimers_ = sharedTimerCodeChars_ = 0;
    (void)std::exchange(timers_, {});  // their work goes with the lists already empty
    std::vector<ComPtr<WebBrowser>> all{main_};
    all.insert(all.end(), opened_.begin(), opened_.end());
    for (size_t i = 0; i < all.size(); ++i) {
        const ComPtr<WebBrowser> webBrowser = all[i];
        if (!webBrowser) continue;
        // The windows no longer reach this browser: its script host lets go of their pages here.
        webBrowser->TopWindow().Unload();
        // The pages' controls leave their sites, so that no control and element keep each other.
        if (Document* document = webBrowser->TopWindow().GetDocument())
            if (Element* root = document->DocumentElement()) document->OnDisconnected(*root);
        if (scriptHost_) scriptHost_->CloseScope(webBrowser->TopWindow(), false);
        webBrowser->TopWindow().MarkClosed();
        // A page's unload handler may open one more window (the application's last request goes out
        // in a hidden one): it is closed the same way, or its page and its opener would keep each other.
        for (const ComPtr<WebBrowser>& opened : opened_)
            if (std::find(all.begin(), all.end(), opened) == all.end()) all.push_back(opened);
    }
    for (const ComPtr<WebBrowser>& webBrowser : opened_)
        DestroyFrameWindow(*webBrowser);
}

void Browser::UnloadAll() {
    const std::shared_ptr<Browser> self = shared_from_this();
    // Unloading one window may close and let go of another (the application closes its popup window as
    // its page unloads): every window is held before the first unloads, and a closed one is left alone.
    std::vector<ComPtr<Window>> windows;
    for (Window* window : TopLevelWindows())
        windows.emplace_back(window);
    for (const ComPtr<Window>& window : windows) {
        if (window->IsClosed()) continue;
        // What the pages asked for and is still to come (a navigation, a window's first page) is not.
        (void)window->StartNavigation();
        window->ShowDocument(Document::Create(*window, u"about:blank"), false);
    }
    // Nor what their loads fetch.
    for (auto& [id, fetch] : fetches_)
        fetch.cancelled->store(true);
}

bool Browser::MayNavigate(std::u16string_view url) {
    const std::u16string scheme = Url::Parse(url).scheme;
    if (scheme == u"http" || scheme == u"https" || scheme == u"javascript" || url == u"about:blank")
        return true;
    CurrentDebugOutput().Write(u"The browser refused to open " + std::u16string(url) +
                               u": only http and https addresses are opened.\r\n");
    return false;
}

Window& Browser::Top() const { return main_->TopWindow(); }

std::vector<Window*> Browser::TopLevelWindows() const {
    std::vector<Window*> windows;
    if (!Top().IsClosed()) windows.push_back(&Top());
    for (const ComPtr<WebBrowser>& webBrowser : opened_) {
        if (!webBrowser->TopWindow().IsClosed()) windows.push_back(&webBrowser->TopWindow());
    }
    return windows;
}

Window* Browser::FindTopLevelWindow(std::u16string_view name) const {
    for (Window* window : TopLevelWindows()) {
        if (window->Name() == name) return window;
    }
    return nullptr;
}

std::optional<std::u16string> LoadedResource::Text() const {
    if (utf8) return FromUtf8(*utf8);
    return text;
}

bool LoadedResource::IsDownload() const {
    if (attachment) return true;
    std::u16string type = ToLower(std::u16string_view(contentType).substr(0, contentType.find(u';')));
    std::erase_if(type, [](char16_t c) { return c == u' ' || c == u'\t'; });
    return !type.empty() && !type.starts_with(u"text/") && type != u"application/xhtml+xml" &&
           type != u"application/xml" && !type.ends_with(u"+xml");
}

std::u16string_view TextPrefix(std::u16string_view text, size_t chars) {
    if (text.size() <= chars) return text;
    if (chars > 0 && text[chars - 1] >= 0xD800 && text[chars - 1] <= 0xDBFF) --chars;
    return text.substr(0, chars);
}

void Browser::SetResourceLoader(std::shared_ptr<ResourceSource> source) { source_ = std::move(source); }

void Browser::SetResourceLoader(ResourceLoader loader) {
    source_ = std::make_shared<TableSource>(std::move(loader));
}

std::optional<std::u16string> Browser::LoadResource(Window& window, std::u16string_view url) {
    // The page waits for the file on the thread, but no longer than its load may take: a page of files that
    // never come holds it for the load's time, not for a time-out each.
    const ComPtr<Document> document(window.GetDocument());
    const std::shared_ptr<PageLoad> load = document ? document->CurrentLoad() : nullptr;
    if (load && (!load->Open() || !load->TakeFetch())) {
        if (load->FirstRefusal())
            TraceLine(u"The browser gave up loading the script file " + std::u16string(url) + u" of " +
                      document->Url() + u": the page's load has fetched " +
                      ToU16(int64_t{loadLimits_.fetches}) + u" times or taken its " +
                      ToU16(int64_t{loadLimits_.time.count()}) + u" ms.");
        return std::nullopt;
    }
    // A server's error page is no script.
    const LoadedResource resource = load ? FetchWithin(*load, url) : Fetch(url);
    if (resource.status != 0) return std::nullopt;
    return resource.Text();
}

LoadedResource Browser::Fetch(std::u16string_view url) const {
    const std::shared_ptr<ResourceSource> source = source_;
    if (!source) return {};
    return source->Fetch(url);
}

Browser::ScriptEntry::ScriptEntry(Browser& browser, Window& window) : browser_(browser.weak_from_this()) {
    // A browser being destroyed has no owner left; its unload handlers run without an entry.
    if (const std::shared_ptr<Browser> held = browser_.lock()) {
        held->scriptEntries_.emplace_back(&window);
    } else {
        browser_.reset();
    }
}

Browser::ScriptEntry::~ScriptEntry() {
    if (const std::shared_ptr<Browser> held = browser_.lock(); held && !held->scriptEntries_.empty())
        held->scriptEntries_.pop_back();
}

std::u16string Browser::ResolveScriptUrl(const Window& target, std::u16string_view url) const {
    const Document* base = target.GetDocument();
    if (!scriptEntries_.empty()) {
        if (const Document* running = scriptEntries_.back()->GetDocument()) base = running;
    }
    return ResolveUrl(base ? base->Url() : std::u16string(u"about:blank"), url);
}

HRESULT Browser::RunScript(Window& window, std::u16string_view code, std::u16string_view language,
                           VARIANT* result) {
    if (!scriptHost_) return E_NOTIMPL;
    const ComPtr<Window> held(&window);
    const std::shared_ptr<ScriptHost> host = scriptHost_;
    const ScriptEntry entry(*this, window);
    return host->Execute(window, code, language, result);
}

HRESULT Browser::LoadScript(Window& window, std::u16string_view url) {
    if (!scriptHost_) return E_NOTIMPL;
    const ComPtr<Window> held(&window);
    const std::shared_ptr<ScriptHost> host = scriptHost_;
    const ScriptEntry entry(*this, window);
    return host->LoadScript(window, url);
}

namespace {

// The address without its fragment: a frame that shows another part of its page shows the page.
std::u16string_view WithoutFragment(std::u16string_view url) { return url.substr(0, url.find(u'#')); }

// The window above the frame that shows the address; null when none does. Every frame's first page is
// about:blank.
const Window* AncestorShowing(const Window& frame, std::u16string_view url) {
    if (url == u"about:blank") return nullptr;
    for (const Window* above = frame.Parent(); above; above = above->Parent()) {
        const Document* document = above->GetDocument();
        if (document && WithoutFragment(document->Url()) == WithoutFragment(url)) return above;
    }
    return nullptr;
}

}  // namespace

void Browser::ShowPage(Window& window, std::u16string_view url, bool addHistoryEntry,
                       const std::shared_ptr<PageLoad>& asked) {
    const ComPtr<Window> held(&window);
    std::u16string address(url);
    if (asked && (!asked->Open() || !asked->TakeFetch())) {
        if (asked->FirstRefusal())
            TraceLine(u"The browser gave up loading the page " + address + u" into " + window.Path() +
                      u": the load of the page that asked for it has fetched " +
                      ToU16(int64_t{loadLimits_.fetches}) + u" times or taken its " +
                      ToU16(int64_t{loadLimits_.time.count()}) + u" ms.");
        return;
    }
    // The navigation is a call of its own: what its listeners ask for as they are asked (an application
    // that saves what the user typed before its page goes) and what its pages ask for meanwhile (the old
    // page's unload handler navigating, the new page's frames) waits until it is over.
    const CallScope call;
    if (!BeginNavigation(window, address)) return;
    if (const ComPtr<WebBrowser> events(window.Host()); events) events->FireDownloadBegin();
    ShowFetched(window, address, asked ? FetchWithin(*asked, address) : Fetch(address), addHistoryEntry,
                nullptr);
}

std::shared_ptr<PageLoad::Hold> Browser::AskingLoad() {
    Document* running = scriptEntries_.empty() ? nullptr : scriptEntries_.back()->GetDocument();
    return std::make_shared<PageLoad::Hold>(running ? running->CurrentLoad() : nullptr);
}

LoadedResource Browser::FetchWithin(const PageLoad& load, std::u16string_view url) const {
    const std::shared_ptr<ResourceSource> source = source_;
    if (!source) return {};
    return source->FetchWithin(url,
                               std::chrono::milliseconds(std::max<int64_t>(load.DeadlineMs() - NowMs(), 1)));
}

bool Browser::BeginNavigation(Window& window, std::u16string& url) {
    if (!MayNavigate(url)) url = u"about:blank";
    // A frame that showed a page above it would show itself again inside, without end.
    if (const Window* above = AncestorShowing(window, url)) {
        CurrentDebugOutput().Write(u"The browser refused to load " + url + u" into the frame " +
                                   window.Path() + u": " + above->Path() + u" above it shows that page.\r\n");
        return false;
    }
    // The listeners of the window's top-level browser hear of the navigation as it goes; one may cancel it
    // before anything changed, and any of them may close the window meanwhile.
    const ComPtr<WebBrowser> events(window.Host());
    if (events && events->FireBeforeNavigate(window, url)) {
        Record(u"cancelled " + window.Path() + u" " + url);
        return false;
    }
    return !window.IsClosed();
}

void Browser::ShowFetched(Window& window, std::u16string_view url, const LoadedResource& page,
                          bool addHistoryEntry, std::shared_ptr<PageLoad> load) {
    const ComPtr<Window> held(&window);
    const CallScope call;
    const ComPtr<WebBrowser> events(window.Host());
    const bool http = Url::Parse(url).IsHttp();
    // An answer to save rather than show leaves the window's page as it was, as a browser hands it to its
    // downloads; this one keeps none.
    if (http && page.status == 0 && page.HasText() && page.IsDownload()) {
        const bool cancelled = events && events->FireFileDownload(false);
        if (events) events->FireDownloadComplete();
        Record((cancelled ? u"cancelled download " : u"download ") + window.Path() + u" " +
               std::u16string(url));
        if (!cancelled)
            CurrentDebugOutput().Write(u"The browser keeps no downloads: " + std::u16string(url) + u" (" +
                                       page.contentType + u") was not saved.\r\n");
        return;
    }
    // A page to show: its listeners may still keep the window's page, and learn that it goes (an
    // application left logs off only now, when its page is known not to stay for a file to save).
    if (events && events->FireFileDownload(true)) {
        events->FireDownloadComplete();
        Record(u"cancelled " + window.Path() + u" " + std::u16string(url));
        return;
    }
    if (events) events->FireDownloadComplete();
    if (window.IsClosed()) return;
    // A page its server redirected to is at the address it came from: its links resolve against that.
    const ComPtr<Document> shown =
        Document::Create(window, page.url.empty() ? std::u16string(url) : page.url);
    if (load) shown->JoinLoad(std::move(load));
    window.ShowDocument(shown, addHistoryEntry);
    // Its listeners hear when it has loaded, with its frames' pages (DocumentComplete).
    shown->AnnounceLoad();
    if (events && http && (page.status != 0 || !page.HasText()))
        events->FireNavigateError(window, url, page.status ? page.status : 404);
    if (events && window.GetDocument() == shown.Get()) events->FireNavigateComplete(window, url);
    if (window.GetDocument() != shown.Get()) return;
    // A page fetched over HTTP is kept in the user's URL cache, unless its server forbade it.
    if (http && page.status == 0 && page.HasText() && page.storable)
        CurrentUrlCache().Add(std::u16string(url));
    LoadFetched(*shown, page);
}

void Browser::LoadFetched(Document& document, const LoadedResource& page) {
    if (page.utf8) {
        document.LoadHtmlUtf8(*page.utf8);
    } else if (page.text) {
        document.LoadHtml(*page.text);
    } else if (Url::Parse(document.Url()).IsHttp()) {
        // A failure is shown, never a blank: the user sees that the page did not come, and why.
        LoadErrorPage(document, page.status ? page.status : 404);
    } else {
        document.ParseEnded();
    }
}

std::shared_ptr<PageLoad> Browser::StartPageLoad() {
    return std::make_shared<PageLoad>(loadLimits_.time, loadLimits_.fetches);
}

bool Browser::IsLoading() const {
    // A fetch for a page that went loads nothing any more; its answer finds no one.
    const auto shown = [](const auto& fetch) {
        const Document* document = fetch.second.document.Get();
        return document && !document->IsUnloaded();
    };
    return !frameLoads_.Empty() || !arrived_.Empty() || std::any_of(fetches_.begin(), fetches_.end(), shown);
}

void Browser::QueueFrameLoad(Document& parent, Window& frame, std::u16string url) {
    parent.AwaitFrame(frame);
    frameLoads_.Push(
        FrameLoad{frame.Weak(), parent.Weak(), std::move(url), PageLoad::Hold(parent.CurrentLoad())});
    if (frameLoadQueued_) return;
    frameLoadQueued_ = true;
    RunAfterOutermostCall([browser = weak_from_this()] {
        if (const std::shared_ptr<Browser> live = browser.lock()) live->LoadQueuedFrames();
    });
}

void Browser::LoadQueuedFrames() {
    const std::shared_ptr<Browser> self = shared_from_this();
    // The frames that this turn's loads connect queue a task for the next turn; so do those this turn has
    // no time for, on every road out.
    frameLoadQueued_ = false;
    struct NextTurn {
        Browser& browser;
        ~NextTurn() {
            if (browser.frameLoads_.Empty() || browser.frameLoadQueued_) return;
            browser.frameLoadQueued_ = true;
            RunAfterOutermostCall([live = browser.weak_from_this()] {
                if (const std::shared_ptr<Browser> held = live.lock()) held->LoadQueuedFrames();
            });
        }
    } const nextTurn{*this};
    // The turn is every frame queued as it began, which a page's bound of frames bounds; each load starts a
    // fetch, or, from a source that answers at once, loads the page, whose script has its own budget.
    (void)frameLoads_.RunTurn(TurnBudget::Whole(), [this](FrameLoad& load) {
        const CallHold frame(load.frame.Get());
        const CallHold parent(load.parent.Get());
        // A frame whose element left the page meanwhile (or whose page went) loads nothing.
        Element* element = frame.Get() ? frame->FrameElement() : nullptr;
        PageLoad& pageLoad = *load.load.Load();
        if (element && element->ContentWindow() == frame.Get() && element->IsConnected() &&
            !frame->IsClosed()) {
            std::u16string url = std::move(load.url);
            if (!pageLoad.Open() || !pageLoad.TakeFetch()) {
                if (pageLoad.FirstRefusal())
                    TraceLine(u"The browser gave up loading " + url + u" into the frame " + frame->Path() +
                              u": the page's load has fetched " + ToU16(int64_t{loadLimits_.fetches}) +
                              u" times or taken its " + ToU16(int64_t{loadLimits_.time.count()}) + u" ms.");
            } else if (BeginNavigation(*frame.Get(), url)) {
                if (const ComPtr<WebBrowser> events(frame->Host()); events) events->FireDownloadBegin();
                PageFetch fetch;
                fetch.what = PageFetch::For::kFrame;
                fetch.url = std::move(url);
                fetch.load = std::move(load.load);
                fetch.document = load.parent;
                fetch.frame = load.frame;
                fetch.navigation = frame->LatestNavigation();
                if (Document* first = frame->GetDocument()) fetch.shown = first->Weak();
                StartFetch(std::move(fetch));  // its answer tells the parent
                return;
            }
        }
        if (parent.Get() && frame.Get()) parent->FrameSettled(*frame.Get());
    });
}

void Browser::LoadStyleSheet(Document& document, Element* link, std::u16string url) {
    const std::shared_ptr<PageLoad> load = document.CurrentLoad();
    if (!load || !load->Open() || !load->TakeFetch()) {
        if (load && load->FirstRefusal())
            TraceLine(u"The browser gave up loading the style sheet " + url + u" of " + document.Url() +
                      u": the page's load has fetched " + ToU16(int64_t{loadLimits_.fetches}) +
                      u" times or taken its " + ToU16(int64_t{loadLimits_.time.count()}) + u" ms.");
        if (link) {
            link->SetSheetText(u"");
        } else {
            document.SetImportedSheet(url, u"");
        }
        return;
    }
    // Until it comes the sheet is empty, and it is not fetched again when its element enters the tree again.
    if (link) link->SetSheetText(u"");
    document.SheetStarted();
    PageFetch fetch;
    fetch.what = link ? PageFetch::For::kSheet : PageFetch::For::kImport;
    fetch.url = std::move(url);
    fetch.load = PageLoad::Hold(load);
    fetch.document = document.Weak();
    if (link) fetch.link = link->Weak();
    StartFetch(std::move(fetch));
}

void Browser::StartFetch(PageFetch fetch) {
    const std::shared_ptr<ResourceSource> source = source_;
    // A frame's empty page, and any fetch without a source, has its answer at once.
    if (!source || fetch.url == u"about:blank") {
        ApplyFetched(std::move(fetch), {});
        return;
    }
    FetchRequest request;
    request.url = fetch.url;
    request.timeout =
        std::chrono::milliseconds(std::max<int64_t>(fetch.load.Load()->DeadlineMs() - NowMs(), 1));
    request.cancelled = fetch.cancelled;
    request.userAgent = userAgent_;
    request.cookies = cookies_;
    if (!source->AnswersAtOnce() && !mailbox_) {
        WNDCLASS fetchClass;
        fetchClass.lpfnWndProc = &Browser::FetchWindowProc;
        fetchClass.lpszClassName = kFetchWindowClass;
        (void)RegisterClass(fetchClass);  // registered by an earlier browser: nothing to do
        mailbox_ = std::make_shared<FetchMailbox>();
        mailbox_->window = CreateWindowEx(0, kFetchWindowClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr);
        if (mailbox_->window) {
            const std::lock_guard lock(g_fetchWindowsMutex);
            FetchWindows()[mailbox_->window] = weak_from_this();
        } else {
            TraceLine(
                u"The browser has no window to hear of its fetches: the pages' loads end at their deadline.");
        }
    }
    const uint64_t id = nextFetch_++;
    fetchDeadlines_.insert(fetch.load.Load()->DeadlineMs());
    fetches_.emplace(id, std::move(fetch));
    // An answer before Start returns is this thread's, and is applied at once; a later one, from any thread,
    // comes through the mailbox. Only this thread reads whether Start still runs.
    struct Starting {
        std::thread::id thread = std::this_thread::get_id();
        bool now = true;
        std::optional<LoadedResource> answer;
    };
    const auto starting = std::make_shared<Starting>();
    source->Start(std::move(request), [starting, mailbox = mailbox_, id](LoadedResource answer) {
        if (std::this_thread::get_id() == starting->thread && starting->now) {
            starting->answer = std::move(answer);
        } else if (mailbox) {
            mailbox->Deliver(id, std::move(answer));
        }
    });
    starting->now = false;
    if (starting->answer) {
        // What applying an answer fetches in turn (the sheets a sheet imports) is applied after it, not
        // inside it: a chain of sheets that import the next is a loop here, not a stack.
        atOnce_.emplace_back(id, std::move(*starting->answer));
        if (!applyingAtOnce_) {
            applyingAtOnce_ = true;
            struct Lower {
                bool& applying;
                ~Lower() { applying = false; }
            } const lower{applyingAtOnce_};
            while (!atOnce_.empty()) {
                auto [fetched, answer] = std::move(atOnce_.front());
                atOnce_.pop_front();
                if (std::optional<PageFetch> fetch = TakeFetch(fetched))
                    ApplyFetched(std::move(*fetch), answer);
            }
        }
    }
    ScheduleWork();
}

void Browser::GiveUpFetches(const Window& window, const Document& document) {
    std::vector<uint64_t> going;
    for (const auto& [id, fetch] : fetches_)
        if (fetch.document.Get() == &document || fetch.frame.Get() == &window) going.push_back(id);
    for (const uint64_t id : going)
        if (std::optional<PageFetch> fetch = TakeFetch(id)) fetch->cancelled->store(true);
    ScheduleWork();
}

std::optional<Browser::PageFetch> Browser::TakeFetch(uint64_t id) {
    const auto found = fetches_.find(id);
    if (found == fetches_.end()) return std::nullopt;
    PageFetch fetch = std::move(found->second);
    fetches_.erase(found);
    if (const auto deadline = fetchDeadlines_.find(fetch.load.Load()->DeadlineMs());
        deadline != fetchDeadlines_.end())
        fetchDeadlines_.erase(deadline);
    return fetch;
}

void Browser::ApplyFetched(PageFetch fetch, const LoadedResource& answer) {
    const std::shared_ptr<Browser> self =
        shared_from_this();  // a page's script may drop the last other owner
    const CallHold document(fetch.document.Get());
    if (fetch.what != PageFetch::For::kFrame) {
        if (!document.Get()) return;
        // A server's error page is no style sheet.
        std::u16string text = answer.status == 0 ? answer.Text().value_or(u"") : u"";
        if (fetch.what == PageFetch::For::kImport) {
            document->SetImportedSheet(fetch.url, std::move(text));
        } else if (const CallHold link(fetch.link.Get()); link.Get()) {
            link->SetSheetText(text);
            document->LoadImports(text, fetch.url);
        }
        document->SheetSettled();
        return;
    }
    const CallHold frame(fetch.frame.Get());
    Element* element = frame.Get() ? frame->FrameElement() : nullptr;
    // A frame that left its page meanwhile, or that a navigation took over, shows nothing of this.
    if (element && element->ContentWindow() == frame.Get() && element->IsConnected() && !frame->IsClosed() &&
        frame->IsLatestNavigation(fetch.navigation) && frame->GetDocument() == fetch.shown.Get())
        ShowFetched(*frame.Get(), fetch.url, answer, false, fetch.load.Load());
    // The parent's load waits on for a page whose load goes on, which says when it is in.
    Document* shown = frame.Get() ? frame->GetDocument() : nullptr;
    if (document.Get() && frame.Get() && !(shown && shown->LoadGoesOn()))
        document->FrameSettled(*frame.Get());
}

void Browser::ApplyArrived() {
    const std::shared_ptr<Browser> self = shared_from_this();
    if (mailbox_)
        for (auto& answer : mailbox_->Take())
            arrived_.Push(std::move(answer));
    (void)arrived_.RunTurn(TurnBudget::For(kLoadTurnTime),
                           [this](std::pair<uint64_t, LoadedResource>& answer) {
                               // One given up meanwhile (its load's time is over) was answered already.
                               if (std::optional<PageFetch> fetch = TakeFetch(answer.first))
                                   ApplyFetched(std::move(*fetch), answer.second);
                           });
    if (!arrived_.Empty() && mailbox_) {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->Remind();
    }
    ScheduleWork();
}

LRESULT Browser::FetchWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kFetchedMessage) return DefWindowProc(hwnd, message, wParam, lParam);
    std::shared_ptr<Browser> browser;
    {
        const std::lock_guard lock(g_fetchWindowsMutex);
        const auto found = FetchWindows().find(hwnd);
        if (found != FetchWindows().end()) browser = found->second.lock();
    }
    if (browser) browser->ApplyArrived();
    return 0;
}

void Browser::ExpireLoads() {
    if (fetchDeadlines_.empty() || *fetchDeadlines_.begin() > NowMs()) return;
    std::vector<uint64_t> expired;
    for (const auto& [id, fetch] : fetches_)
        if (fetch.load.Load()->Expired()) expired.push_back(id);
    // The page shows as far as it came: a sheet that did not come is empty, a frame shows that its page did
    // not come. Each answer may run the page's script, which may give up others meanwhile.
    LoadedResource late;
    late.status = kNavigationStatusDownloadFailed;
    for (const uint64_t id : expired) {
        std::optional<PageFetch> fetch = TakeFetch(id);
        if (!fetch) continue;
        fetch->cancelled->store(true);
        if (fetch->load.Load()->FirstRefusal())
            TraceLine(u"The browser gave up loading " + fetch->url + u": the page's load has taken its " +
                      ToU16(int64_t{loadLimits_.time.count()}) + u" ms.");
        ApplyFetched(std::move(*fetch), late);
    }
}

void Browser::Record(std::u16string_view entry) {
    std::u16string kept(TextPrefix(entry, kJournalEntryChars));
    if (kept.size() < entry.size()) kept += u"...";
    while (!journal_.empty() &&
           (journal_.size() >= kJournalEntries || journalChars_ + kept.size() > kJournalChars)) {
        const auto older = journal_.begin() + static_cast<std::ptrdiff_t>((journal_.size() + 1) / 2);
        for (auto gone = journal_.begin(); gone != older; ++gone)
            journalChars_ -= gone->size();
        journal_.erase(journal_.begin(), older);
    }
    journalChars_ += kept.size();
    journal_.push_back(std::move(kept));
}

void Browser::AfterCall(Window& window, std::function<void(Browser&, Window&)> work) {
    if (!InCall()) {
        // Nothing of the client runs: the work is done now, by a browser that stays for it. Where it changes
        // pages it is a call of its own (ShowPage, TraverseHistory, FinishClose).
        const std::shared_ptr<Browser> self = weak_from_this().lock();
        const CallHold held(&window);
        if (self) work(*self, window);
        return;
    }
    RunAfterOutermostCall([browser = weak_from_this(), target = window.Weak(), work = std::move(work)] {
        const std::shared_ptr<Browser> live = browser.lock();
        const CallHold held(target.Get());
        if (live && held.Get()) work(*live, *held.Get());
    });
}

void Browser::Navigate(Window& window, std::u16string_view url, bool replace, bool announced) {
    // Resolved now: against the document of the script that asks, which may be gone by the time it runs.
    const std::u16string resolved =
        url.empty() ? std::u16string(u"about:blank") : ResolveScriptUrl(window, url);
    if (!MayNavigate(resolved)) return;
    const uint64_t navigation = window.StartNavigation();
    AfterCall(window, [resolved, replace, announced, navigation, asked = AskingLoad()](Browser& browser,
                                                                                       Window& target) {
        // A window that closed, a frame that left its page, meanwhile: nothing is applied to it any more.
        if (target.IsLatestNavigation(navigation) && !target.IsClosed() && !target.IsDetachedFrame())
            browser.NavigateNow(target, resolved, replace, announced, asked->Load());
    });
}

void Browser::GoInHistory(Window& window, int32_t delta) {
    AfterCall(window, [delta](Browser& browser, Window&) {
        // A move past either end of the history does nothing, as in a browser.
        (void)browser.TraverseHistory(delta);
    });
}

void Browser::NavigateNow(Window& window, const std::u16string& resolved, bool replace, bool announced,
                          const std::shared_ptr<PageLoad>& asked) {
    if (Url::Parse(resolved).scheme == u"javascript") {
        Record(u"script " + window.Path() + u" " + resolved);
        VARIANT result;
        (void)RunScript(window, std::u16string_view(resolved).substr(resolved.find(u':') + 1), u"JScript",
                        &result);
        if (result.vt() == VT_BSTR && !window.IsClosed())
            ShowScriptPage(window, resolved, result.bstrVal().Text(), announced);
        return;
    }
    if (const Document* shown = window.GetDocument(); shown && IsFragmentMove(shown->Url(), resolved)) {
        MoveToFragment(window, resolved);
        return;
    }
    Record((replace ? u"replace " : u"navigate ") + window.Path() + u" " + resolved);
    ShowPage(window, resolved, !replace, asked);
}

void Browser::ShowScriptPage(Window& window, const std::u16string& url, const std::u16string& html,
                             bool announced) {
    const ComPtr<Window> held(&window);
    // The script's page replaces the window's as a fetched one does: its listeners hear of the navigation
    // (of one the user typed, before its script ran) and of the page that comes, and may keep the page on
    // show; an application that shows it is asked now, when its page is known to go.
    const CallScope call;
    const ComPtr<WebBrowser> events(window.Host());
    if (!announced && events && events->FireBeforeNavigate(window, url)) {
        Record(u"cancelled " + window.Path() + u" " + url);
        return;
    }
    if (window.IsClosed()) return;
    if (events && events->FireFileDownload(true)) {
        Record(u"cancelled " + window.Path() + u" " + url);
        return;
    }
    if (window.IsClosed()) return;
    const ComPtr<Document> document = Document::Create(window, u"about:blank");
    window.ShowDocument(document, false);
    document->AnnounceLoad();
    if (events && window.GetDocument() == document.Get()) events->FireNavigateComplete(window, url);
    if (window.GetDocument() == document.Get()) document->LoadHtml(html);
}

void Browser::MoveToFragment(Window& window, const std::u16string& url) {
    const ComPtr<Window> held(&window);
    const CallScope call;
    const ComPtr<WebBrowser> events(window.Host());
    if (events && events->FireBeforeNavigate(window, url)) {
        Record(u"cancelled " + window.Path() + u" " + url);
        return;
    }
    // A listener may have given the window another page meanwhile: the move was within the one before.
    const ComPtr<Document> document(window.GetDocument());
    if (window.IsClosed() || !document || !IsFragmentMove(document->Url(), url)) return;
    Record(u"fragment " + window.Path() + u" " + url);
    window.MoveToFragment(url);
    // The element the fragment names comes into view: the one of that id, else the anchor of that name.
    const std::u16string_view fragment = std::u16string_view(url).substr(url.find(u'#') + 1);
    ComPtr<Element> anchor(fragment.empty() ? nullptr : document->GetElementById(fragment));
    if (!anchor && !fragment.empty()) {
        for (Element* element : document->AllElements()) {
            if (element->Tag() == u"A" && element->Attribute(u"name") == fragment) {
                anchor = ComPtr<Element>(element);
                break;
            }
        }
    }
    if (anchor) (void)anchor->scrollIntoView(VARIANT(VARIANT_TRUE));
    if (events && window.GetDocument() == document.Get()) events->FireNavigateComplete(window, url);
}

void Browser::Load(Window& window, std::u16string_view url) { ShowPage(window, url, false); }

void Browser::EnterAddress(std::u16string_view address) {
    const std::shared_ptr<Browser> self = shared_from_this();  // a listener may drop the last other owner
    Window& top = Top();
    const ComPtr<Window> held(&top);
    const std::u16string url(address);
    Record(u"address " + url);
    if (!MayNavigate(url)) return;
    // A page's own "javascript:" links are a navigation only once their value is a page to show; one the
    // user types is announced as one before its script runs.
    const bool script = Url::Parse(url).scheme == u"javascript";
    if (script && main_->FireBeforeNavigate(top, url)) {
        Record(u"cancelled " + top.Path() + u" " + url);
        return;
    }
    if (!top.IsClosed()) Navigate(top, url, false, script);
}

void Browser::AddHistoryStep(Window& window, size_t entry) {
    historySteps_.resize(historyPosition_);
    historySteps_.push_back({window.Weak(), entry});
    historyPosition_ = historySteps_.size();
}

void Browser::ForgetHistoryEntries(const Window& window, size_t count) {
    std::vector<HistoryStep> kept;
    size_t position = historyPosition_;
    for (size_t at = 0; at < historySteps_.size(); ++at) {
        HistoryStep& step = historySteps_[at];
        if (step.window.Get() == &window) {
            // A step that added a forgotten entry goes: a move back no longer stops there.
            if (step.entry <= count) {
                if (at < historyPosition_) --position;
                continue;
            }
            step.entry -= count;
        }
        kept.push_back(std::move(step));
    }
    historySteps_ = std::move(kept);
    historyPosition_ = position;
}

bool Browser::TraverseHistory(int32_t delta) {
    const int64_t target = static_cast<int64_t>(historyPosition_) + delta;
    if (delta == 0 || target < 0 || target > static_cast<int64_t>(historySteps_.size())) return false;
    // The entry each window ends on; a step back leaves its window on the entry before the step's.
    std::vector<std::pair<ComPtr<Window>, size_t>> shown;
    const auto land = [&](const HistoryStep& step, size_t entry) {
        Window* window = step.window.Get();
        if (!window) return;
        const auto known =
            std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return s.first.Get() == window; });
        if (known != shown.end()) {
            known->second = entry;
        } else {
            shown.emplace_back(ComPtr<Window>(window), entry);
        }
    };
    for (size_t at = historyPosition_; static_cast<int64_t>(at) > target; --at)
        land(historySteps_[at - 1], historySteps_[at - 1].entry - 1);
    for (size_t at = historyPosition_; static_cast<int64_t>(at) < target; ++at)
        land(historySteps_[at], historySteps_[at].entry);
    // A call of its own, as a navigation: what the pages ask for meanwhile, also while their listeners are
    // asked, waits until it is over, so that the history it moves in stays as it is.
    const CallScope call;
    // Each window's move is a navigation its browser's listeners hear of, all before any window moves:
    // one they cancel keeps every window, and the history where it is, so that the user may try again.
    for (const auto& [window, entry] : shown) {
        const ComPtr<WebBrowser> events(window->Host());
        const std::u16string url = window->HistoryEntryUrl(entry);
        if (events && events->FireBeforeNavigate(*window, url)) {
            Record(u"cancelled " + window->Path() + u" " + url);
            return true;
        }
    }
    const size_t from = historyPosition_;
    historyPosition_ = static_cast<size_t>(target);
    bool moved = false;
    for (const auto& [window, entry] : shown) {
        if (window->IsClosed()) continue;
        // The entry's page is about to replace the window's, as a fetched one is.
        const ComPtr<WebBrowser> events(window->Host());
        const std::u16string url = window->HistoryEntryUrl(entry);
        if (events && events->FireFileDownload(true)) {
            Record(u"cancelled " + window->Path() + u" " + url);
            continue;
        }
        if (window->IsClosed()) continue;
        window->ShowHistoryEntry(entry);
        moved = true;
        if (events) {
            events->FireNavigateComplete(*window, url);
            events->FireDocumentComplete(*window, url);
        }
    }
    // Nothing moved: the history stays where its windows are.
    if (!moved && historyPosition_ == static_cast<size_t>(target)) historyPosition_ = from;
    return true;
}

Window* Browser::FindTargetWindow(Window& source, std::u16string_view target) const {
    if (target.empty() || target == u"_self") return &source;
    if (target == u"_top") return &source.Top();
    if (target == u"_parent") return source.Parent() ? source.Parent() : &source;
    if (target == u"_blank") return nullptr;
    std::vector<Window*> stack{&source.Top()};
    while (!stack.empty()) {
        Window* candidate = stack.back();
        stack.pop_back();
        if (candidate->Name() == target) return candidate;
        const std::vector<Window*> frames = candidate->Frames();
        stack.insert(stack.end(), frames.rbegin(), frames.rend());
    }
    return FindTopLevelWindow(target);
}

void Browser::FollowLink(Window& source, std::u16string_view url, std::u16string_view target) {
    const ComPtr<Window> held(&source);  // the navigation may unload the page that holds the link
    if (Window* window = FindTargetWindow(source, target)) {
        Navigate(*window, url, false);
    } else {
        OpenWindow(source, url, target == u"_blank" ? std::u16string_view() : target, u"", false);
    }
}

ComPtr<Window> Browser::OpenWindow(Window& opener, std::u16string_view url, std::u16string_view name,
                                   std::u16string_view features, bool replace) {
    std::u16string entry = u"open " + (url.empty() ? std::u16string(u"about:blank") : std::u16string(url));
    if (!name.empty()) entry += u" name=" + std::u16string(name);
    if (!features.empty()) entry += u" features=" + std::u16string(features);
    if (openBlocked_) {
        Record(entry + u" (blocked)");
        return nullptr;
    }
    const std::u16string resolved = url.empty() ? std::u16string() : ResolveScriptUrl(opener, url);
    if (!resolved.empty() && !MayNavigate(resolved)) {
        Record(entry + u" (refused)");
        return nullptr;
    }
    if (!name.empty()) {
        if (Window* existing = FindTopLevelWindow(name)) {
            Record(entry);
            if (!resolved.empty()) Navigate(*existing, resolved, replace);
            return ComPtr<Window>(existing);
        }
    }
    // Each window has a page and a heap of its own: a page that opens windows in a loop gets no more.
    if (TopLevelWindows().size() > kMaxOpenedWindows) {
        Record(entry + u" (refused)");
        if (!openRefused_)
            TraceLine(u"The browser refused to open another window: " + ToU16(int64_t{kMaxOpenedWindows}) +
                      u" windows are open besides the main one.");
        openRefused_ = true;
        return nullptr;
    }
    openRefused_ = false;
    Record(entry);
    ComPtr<WebBrowser> webBrowser = WebBrowser::Create(*this, name);
    opened_.push_back(webBrowser);
    ComPtr<Window> window(&webBrowser->TopWindow());
    window->put_opener(VARIANT(static_cast<IDispatch*>(static_cast<IHTMLWindow2*>(&opener))));
    WindowGeometry& geometry = window->Geometry();
    geometry.left = geometry.screenLeft = Feature(features, u"left").value_or(geometry.left);
    geometry.top = geometry.screenTop = Feature(features, u"top").value_or(geometry.top);
    geometry.width = Feature(features, u"width").value_or(geometry.width);
    geometry.height = Feature(features, u"height").value_or(geometry.height);
    ShowInFrameWindow(*webBrowser, name, geometry);
    // The page loads once the script that opened the window has returned, as a navigation does: a page
    // that opens itself does so once a turn, not inside its own script.
    if (!resolved.empty()) {
        const uint64_t navigation = window->StartNavigation();
        AfterCall(*window, [resolved, navigation, asked = AskingLoad()](Browser& browser, Window& opened) {
            if (opened.IsLatestNavigation(navigation) && !opened.IsClosed())
                browser.ShowPage(opened, resolved, true, asked->Load());
        });
    }
    return window;
}

void Browser::CloseWindow(Window& window) {
    if (window.IsClosed() || window.Parent()) return;
    window.MarkClosing();
    AfterCall(window, [](Browser& browser, Window& closing) { browser.FinishClose(closing); });
}

void Browser::FinishClose(Window& window) {
    const ComPtr<Window> held(&window);
    // A call of its own: what the page's unload handler asks for waits until the window has closed.
    const CallScope call;
    Record(u"close " + window.Path());
    window.Unload();
    window.MarkClosed();
    std::erase_if(opened_, [&window](const ComPtr<WebBrowser>& webBrowser) {
        if (&webBrowser->TopWindow() != &window) return false;
        DestroyFrameWindow(*webBrowser);
        return true;
    });
}

int32_t Browser::AddTimer(Window& window, std::u16string_view code, std::u16string_view language,
                          int32_t milliseconds, bool repeat) {
    const WeakRef<Window> target = window.Weak();
    return AddTimer(
        window,
        [this, target, code = std::u16string(code), language = std::u16string(language)] {
            if (Window* due = target.Get()) (void)RunScript(*due, code, language, nullptr);
        },
        milliseconds, repeat, code.size() + language.size());
}

int32_t Browser::AddTimer(Window& window, std::function<void()> run, int32_t milliseconds, bool repeat) {
    return AddTimer(window, std::move(run), milliseconds, repeat, 0);
}

int32_t Browser::AddTimer(Window& window, std::function<void()> run, int32_t milliseconds, bool repeat,
                          size_t codeChars) {
    WindowTimers& held = windowTimers_[&window];
    // What the window would take from the timers that all windows share: nothing within its reserve.
    const size_t sharedBefore = held.SharedTimers(), sharedCodeBefore = held.SharedCodeChars();
    const bool withinWindow =
        held.ids.size() < kMaxTimersPerWindow && codeChars <= kMaxTimerCodeChars - held.codeChars;
    if (!withinWindow ||
        WindowTimers::PastReserve(held.ids.size() + 1, kReservedTimersPerWindow) - sharedBefore >
            kMaxTimers - sharedTimers_ ||
        WindowTimers::PastReserve(held.codeChars + codeChars, kReservedTimerCodeChars) - sharedCodeBefore >
            kMaxAllTimerCodeChars - sharedTimerCodeChars_) {
        // Once for a run of refusals: a page that sets timers in a loop does not fill the trace instead.
        if (!held.refused)
            TraceLine(u"The browser refused a timer of " + window.Path() + u": a window holds at most " +
                      ToU16(int64_t{kMaxTimersPerWindow}) + u" timers with " +
                      ToU16(int64_t{kMaxTimerCodeChars}) + u" characters of code, and past its first " +
                      ToU16(int64_t{kReservedTimersPerWindow}) + u" with " +
                      ToU16(int64_t{kReservedTimerCodeChars}) + u" it shares " + ToU16(int64_t{kMaxTimers}) +
                      u" with " + ToU16(int64_t{kMaxAllTimerCodeChars}) + u" among all windows.");
        held.refused = true;
        return 0;
    }
    held.refused = false;
    // Ids go round rather than overflow; one still in use is skipped.
    int32_t id = 0;
    do {
        id = nextTimerId_;
        nextTimerId_ = id == INT32_MAX ? 1 : id + 1;
    } while (timers_.contains(id));
    const int32_t delay = std::max(milliseconds, 0);
    const int64_t dueMs = NowMs() + delay;
    timers_.emplace(id, Timer{ComPtr<Window>(&window), std::move(run), dueMs, repeat ? std::max(delay, 1) : 0,
                              codeChars});
    timersByDue_.emplace(dueMs, id);
    held.ids.insert(id);
    held.codeChars += codeChars;
    sharedTimers_ += held.SharedTimers() - sharedBefore;
    sharedTimerCodeChars_ += held.SharedCodeChars() - sharedCodeBefore;
    ScheduleWork();
    return id;
}

void Browser::ForgetWindowTimers(std::map<const Window*, WindowTimers>::iterator held, int32_t id,
                                 size_t codeChars) {
    WindowTimers& timers = held->second;
    sharedTimers_ -= timers.SharedTimers();
    sharedTimerCodeChars_ -= timers.SharedCodeChars();
    if (id != 0) {
        timers.ids.erase(id);
        timers.codeChars -= std::min(timers.codeChars, codeChars);
    } else {
        timers.ids.clear();
        timers.codeChars = 0;
    }
    sharedTimers_ += timers.SharedTimers();
    sharedTimerCodeChars_ += timers.SharedCodeChars();
    if (timers.ids.empty() && (id == 0 || !timers.refused)) windowTimers_.erase(held);
}

std::optional<Browser::Timer> Browser::TakeTimer(int32_t id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) return std::nullopt;
    Timer timer = std::move(found->second);
    timers_.erase(found);
    timersByDue_.erase({timer.dueMs, id});
    if (const auto held = windowTimers_.find(timer.window.Get()); held != windowTimers_.end())
        ForgetWindowTimers(held, id, timer.codeChars);
    return timer;
}

bool Browser::ClearTimer(const Window& window, int32_t id) {
    const auto found = timers_.find(id);
    if (found == timers_.end() || found->second.window.Get() != &window) return false;
    // The timer's work goes after the lists have changed: letting it go may clear other timers.
    const std::optional<Timer> cleared = TakeTimer(id);
    return cleared.has_value();
}

void Browser::ClearTimers(const Window& window) {
    const auto held = windowTimers_.find(&window);
    if (held == windowTimers_.end()) return;
    const std::set<int32_t> ids = held->second.ids;
    ForgetWindowTimers(held, 0, 0);
    std::vector<Timer> cleared;
    for (const int32_t id : ids)
        if (std::optional<Timer> timer = TakeTimer(id)) cleared.push_back(std::move(*timer));
}

size_t Browser::TimerCount(const Window& window) const {
    const auto held = windowTimers_.find(&window);
    return held == windowTimers_.end() ? 0 : held->second.ids.size();
}

size_t Browser::TimerCodeChars(const Window& window) const {
    const auto held = windowTimers_.find(&window);
    return held == windowTimers_.end() ? 0 : held->second.codeChars;
}

void Browser::QueueScriptLoad(Element& script) {
    script.SetReadyState(u"loading");
    Document* document = script.OwnerDocument();
    pendingScripts_.Push(PendingScript{ComPtr<Element>(&script),
                                       PageLoad::Hold(document ? document->CurrentLoad() : nullptr)});
    ScheduleWork();
}

void Browser::ScheduleWork() {
    std::optional<int64_t> dueMs;
    if (!timersByDue_.empty()) dueMs = timersByDue_.begin()->first;
    // The earliest deadline of a page load with a fetch under way: the fetch is given up then.
    if (!fetchDeadlines_.empty()) dueMs = std::min(dueMs.value_or(INT64_MAX), *fetchDeadlines_.begin());
    if (!pendingScripts_.Empty()) dueMs = NowMs();
    if (!dueMs) {
        if (workTimer_) KillTimer(nullptr, workTimer_);
        return;
    }
    const UINT delay = static_cast<UINT>(std::clamp<int64_t>(*dueMs - NowMs(), 0, INT32_MAX));
    const UINT_PTR id = SetTimer(nullptr, workTimer_, delay, &Browser::OnWorkTimer);
    if (!id || id == workTimer_) return;
    const std::lock_guard lock(g_workTimersMutex);
    if (workTimer_) WorkTimers().erase(workTimer_);
    workTimer_ = id;
    WorkTimers()[id] = weak_from_this();
}

void Browser::OnWorkTimer(HWND, UINT, UINT_PTR id, DWORD) {
    std::shared_ptr<Browser> browser;
    {
        const std::lock_guard lock(g_workTimersMutex);
        const auto found = WorkTimers().find(id);
        if (found != WorkTimers().end()) browser = found->second.lock();
    }
    if (!browser) {
        KillTimer(nullptr, id);
        return;
    }
    browser->RunPendingWork();
}

bool Browser::HasPendingWork() const {
    return !pendingScripts_.Empty() || (!timersByDue_.empty() && timersByDue_.begin()->first <= NowMs()) ||
           (!fetchDeadlines_.empty() && *fetchDeadlines_.begin() <= NowMs());
}

void Browser::RunPendingWork() {
    const std::shared_ptr<Browser> self = shared_from_this();  // a script may drop the last other owner
    ExpireLoads();
    // One turn (platform/base/turn_queue.h) of the scripts, then of the timers, on one budget: each runs one
    // at least, so that neither kind waits for ever behind the other. A script that such a script queues, a
    // timer that a timer sets due at once (a page that polls by setTimeout(f, 0)) waits for the next pass, or
    // a page could keep the message loop from ever running again; under a test's clock, which stands still,
    // the pass would never end.
    const TurnBudget turn = TurnBudget::For(kTimerPassTime);
    (void)pendingScripts_.RunTurn(turn, [this](const PendingScript& pending) {
        const ComPtr<Element>& script = pending.script;
        Document* document = script->OwnerDocument();
        Window* window = document ? document->ParentWindow() : nullptr;
        if (!window || window->GetDocument() != document || !script->IsConnected()) return;
        const ComPtr<Window> held(window);
        const std::u16string src = script->Attribute(u"src").value_or(u"");
        if (!src.empty()) {
            (void)LoadScript(*window, ResolveUrl(document->Url(), src));
        } else {
            (void)RunScript(*window, script->TextContent(), u"JScript", nullptr);
        }
        script->SetReadyState(u"loaded");
        FireHandler(*script, u"onreadystatechange", u"readystatechange", *script, nullptr);
    });
    // The timers due as the pass begins, earliest first, each a script task of its own; those the pass has
    // no time for stay due for the next.
    const int64_t now = NowMs();
    TurnQueue<int32_t> due;
    for (auto next = timersByDue_.begin(); next != timersByDue_.end() && next->first <= now; ++next)
        due.Push(next->second);
    (void)due.RunTurn(turn, [this, now](int32_t id) {
        const auto found = timers_.find(id);
        if (found == timers_.end()) return;  // cleared by a timer before it
        const Timer& timer = found->second;
        const ComPtr<Window> window = timer.window;
        const std::function<void()> run = timer.run;
        if (timer.intervalMs > 0) {
            // An interval timer stays, due again one interval after this time was due.
            const int64_t again = std::max(timer.dueMs + timer.intervalMs, now + 1);
            timersByDue_.erase({timer.dueMs, id});
            timersByDue_.emplace(again, id);
            found->second.dueMs = again;
        } else {
            (void)TakeTimer(id);
        }
        // Every timer is page script of its window (a text or a function it gave setTimeout).
        if (!window->IsClosed() && run) {
            const ScriptEntry entry(*this, *window);
            run();
        }
    });
    ScheduleWork();
}

bool Browser::FireHandler(Element& element, std::u16string_view handler, std::u16string_view eventType,
                          Element& source, bool* cancelBubble) {
    if (cancelBubble) *cancelBubble = false;
    const std::optional<std::u16string> code = element.Attribute(handler);
    Document* document = element.OwnerDocument();
    Window* window = document ? document->ParentWindow() : nullptr;
    if (!code || code->empty() || !window) return false;
    const ComPtr<Window> held(window);

    const std::shared_ptr<ScriptHost> host = scriptHost_;
    if (!host) return false;

    const ComPtr<ScriptObject> event = ScriptObject::Create(window->Memory());
    event->Set(u"type", VARIANT(BSTR(eventType)));
    event->Set(u"srcElement", VARIANT(static_cast<IDispatch*>(static_cast<IHTMLElement*>(&source))));
    event->Set(u"returnValue", VARIANT());
    event->Set(u"cancelBubble", VARIANT(VARIANT_FALSE));
    const ComPtr<Element> heldElement(&element);
    VARIANT answer;
    {
        const ScriptEntry entry(*this, *window);
        (void)host->RunHandler(*window, element, *code, event.Get(), &answer);
    }

    if (cancelBubble) *cancelBubble = event->Get(u"cancelBubble").Dereference().boolVal() == VARIANT_TRUE;
    // A handler cancels the default action by setting event.returnValue or by answering false.
    const VARIANT returnValue = event->Get(u"returnValue");
    const auto isFalse = [](const VARIANT& value) {
        return value.vt() == VT_BOOL && value.boolVal() == VARIANT_FALSE;
    };
    return isFalse(returnValue) || isFalse(answer);
}

HRESULT Browser::ShowModalDialog(Window& owner, std::u16string_view url, const VARIANT& argument,
                                 const VARIANT& options, VARIANT* result) {
    Record(u"modal " + std::u16string(url));
    if (!modalDialogHandler_) return S_OK;
    // The user's time, not the script's that showed the dialog; the dialog's page runs tasks of its own.
    const ScriptTaskPause user;
    return modalDialogHandler_(owner, url, argument, options, result);
}

std::shared_ptr<MemoryAccount> Browser::NewPageMemory(Window& top) {
    // The main window's page draws from its own account alone, made before the browser has its main window.
    auto account = std::make_shared<MemoryAccount>(pageMemoryBudget_, main_ ? openedPagesMemory_ : nullptr);
    account->SetRefusalHandler([top = top.Weak()](const MemoryAccount& refusing) {
        const Window* window = top.Get();
        const Document* page = window ? window->GetDocument() : nullptr;
        TraceLine(u"The page " + (page ? page->Url() : std::u16string()) + u" holds the " +
                  ToU16(static_cast<int64_t>(refusing.Budget())) +
                  u" bytes it may keep outside its script heap: what would take more is refused.");
    });
    return account;
}

void Browser::SetPageMemoryBudget(size_t bytes) {
    pageMemoryBudget_ = bytes;
    openedPagesMemory_->SetBudget(bytes);
    for (Window* window : TopLevelWindows())
        window->Memory()->SetBudget(bytes);
}

}  // namespace platform
