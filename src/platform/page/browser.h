// The browser that shows the page: its top-level windows (the main one and those opened with
// window.open), each shown by a web browser object with its window handles and command target, the
// cookie jar, the user agent and screen, the script host, the timers and pending script loads, and where
// pages come from (a resource loader: HTTP to the web engine in the product, a table of pages in tests).
// Only http and https addresses are navigated to (besides about:blank and javascript: addresses, which
// stay inside the page); any other scheme is refused with a trace line.
//
// The pages of windows that script opens load from the thread's task queue (platform/base/call_scope.h),
// once the call that opened them has returned. A page's style sheets (and the sheets they import) and its
// frames' pages are its load (platform/page/page_load.h): they are fetched without holding the
// user-interface thread, at most kMaxFetchConnections at a time where the source goes to the network, and
// the answers are applied a turn at a time as they arrive; a script of the page waits for the style sheets
// before it, and the page's load event for its sheets and its frames' pages. Frames load a turn at a time
// (platform/base/turn_queue.h), in document order: the frames a frame's page adds wait for the next turn of
// the message loop, and no page's load runs inside another's. A load has one deadline and one count of
// fetches for all of it (SetPageLoadLimits); past either the rest is given up and the page shows as far as
// it came. What the thread waits for (a page's script files, its pictures as it is laid out, the pages that
// one task of its script asks for in frames and windows) is fetched within the same bounds. A frame never
// loads an address that a window above it shows, frames nest at most kMaxFrameDepth deep, and a page holds at
// most kMaxFramesPerPage frames at once. A page that the server answers with an error shows the server's
// error page, or one of the browser's own that names the status and the address.
//
// It keeps a journal of what the page did that a test wants to see in order: browser commands, clicks,
// navigations, windows opened, focused and closed, forms submitted; the latest kJournalEntries of them.
// Everything runs on the user-interface thread; only the cookie jar is shared with the transport's threads.
// The work a real browser does later (scripts that finish loading, timers that come due) happens when the
// thread's message loop dispatches the browser's timer, or when RunPendingWork is called.
//
// What a page's script can make the browser keep outside its script heap is bounded in bytes: the journal
// (kJournalChars in all, kJournalEntryChars an entry, whatever an alert says or an element's id is), each
// window's timers (kMaxTimersPerWindow, with kMaxTimerCodeChars of code text among them) and its status
// texts (kMaxStatusChars each). All else a page fills, by script or from its server (its elements with
// their attributes and texts, expandos, style sheets, the text document.write holds, the items of its
// controls), draws from the page's memory account (kPageMemoryBytes): past it, what would take more is
// refused, and script that asked meets an "Out of memory" error.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/call_scope.h"
#include "platform/base/memory_account.h"
#include "platform/base/turn_queue.h"
#include "platform/com/com_ptr.h"
#include "platform/com/ole_control.h"
#include "platform/page/browser_events.h"
#include "platform/page/browser_services.h"
#include "platform/page/cookie_jar.h"
#include "platform/page/page_load.h"
#include "platform/page/page_object.h"
#include "platform/page/script_host.h"

namespace platform {

class Browser;
class Document;
class Element;
class PageView;
class Window;

struct ScreenMetrics {
    int32_t width = 1280;
    int32_t height = 1024;
    int32_t availWidth = 1280;
    int32_t availHeight = 994;
    int32_t colorDepth = 32;
};

// The browser object of one top-level window: IWebBrowser2 (its window handle and document), the command
// target that takes browser commands, the service provider of the browser's services, the window of
// the tab (the shell browser) that shows it, and the connection point of its events (DWebBrowserEvents2),
// which it fires for its top window and its frames as their pages come and go.
class WebBrowser final : public IWebBrowser2,
                         public IOleCommandTarget,
                         public IServiceProvider,
                         public IOleWindow,
                         public IConnectionPointContainer {
public:
    static ComPtr<WebBrowser> Create(Browser& browser, std::u16string_view windowName);

    Window& TopWindow() const { return *window_; }
    // The handles the window system gave the browser's frame window and its tab; null until set. A new
    // tab window ends the view on the old one.
    void SetWindowHandles(HWND frame, HWND tab);
    // Shows the top window's page in the tab window from now on (a PageView): laid out at the tab's size,
    // painted with it, and laid out again as the page changes. Answers the view; null without a tab
    // window.
    PageView* ShowPage();
    HWND FrameHandle() const { return frame_; }
    HWND TabHandle() const { return tab_; }
    // What Exec answers for a command id (S_OK by default); the call is journalled either way.
    void SetExecResult(DWORD id, HRESULT result) { execResults_[id] = result; }
    // What shows the page in the tab window; null without a tab window.
    PageView* View() const { return view_.get(); }
    // A document of the window or of its frames changed: the view lays the page out again.
    void PageChanged();
    // The frame window lost (false) or regained the activation: the page's control that had the focus
    // hears of it, as a browser tells its active in-place object.
    void FrameActivated(bool active);
    // The user closes the frame window of a window the page opened: its page unloads and the window
    // closes (Browser::CloseWindow). False, doing nothing, for the main window.
    bool CloseOpenedWindow();

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;

    HRESULT get_HWND(HWND* window) override;
    HRESULT get_Document(IDispatch** document) override;
    HRESULT get_LocationURL(BSTR* url) override;
    HRESULT Exec(const GUID* group, DWORD id, DWORD options, VARIANT* in, VARIANT* out) override;
    HRESULT QueryService(const GUID& service, const IID& iid, void** object) override;
    HRESULT GetWindow(HWND* window) override;
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override;

    WeakRef<WebBrowser> Weak() const { return anchor_.Ref(); }

    // ---- Events of the top window and its frames (browser_events.cpp), fired by the browser ----
    // The browser object the events name for the window: this one for the top window, a frame's own
    // (IWebBrowser2 without a window handle) for a frame. The same object for as long as the frame lives.
    IDispatch* BrowserObjectOf(Window& window);
    // The window is about to show the address: true when a listener cancelled the navigation.
    bool FireBeforeNavigate(Window& window, std::u16string_view url);
    void FireDownloadBegin() { events_.DownloadBegin(); }
    void FireDownloadComplete() { events_.DownloadComplete(); }
    // `status` is the HTTP status, or kNavigationStatusDownloadFailed without one.
    void FireNavigateError(Window& window, std::u16string_view url, int32_t status);
    // The window shows the new document (NavigateComplete2), which has loaded (DocumentComplete).
    void FireNavigateComplete(Window& window, std::u16string_view url);
    void FireDocumentComplete(Window& window, std::u16string_view url);
    // The navigation has its answer: a page that is about to replace the window's document
    // (`activeDocument`), or a file to save. True when a listener cancelled it.
    bool FireFileDownload(bool activeDocument) { return events_.FileDownload(activeDocument); }

private:
    explicit WebBrowser(Browser& browser);
    ~WebBrowser();

    RefCount refs_;
    std::weak_ptr<Browser> browser_;
    ComPtr<Window> window_;
    HWND frame_ = nullptr;
    HWND tab_ = nullptr;
    std::map<DWORD, HRESULT> execResults_;
    std::unique_ptr<PageView> view_;
    BrowserEventSource events_;
    // The browser objects of the frames named in events so far; a frame that went is dropped at the next
    // lookup.
    std::vector<std::pair<WeakRef<Window>, ComPtr<IWebBrowser2>>> frameBrowsers_;
    WeakAnchor<WebBrowser> anchor_{this};
};

// The site of a control hosted in a document: its container (the document), the browser's services and
// the window the control lives in (the tab's), as a control reaches them from its client site.
class ControlSite final : public IServiceProvider, public IOleWindow, public IOleClientSite {
public:
    static ComPtr<ControlSite> Create(Document& document);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT QueryService(const GUID& service, const IID& iid, void** object) override;
    HRESULT GetWindow(HWND* window) override;
    HRESULT GetContainer(IOleContainer** container) override;

private:
    explicit ControlSite(Document& document);
    ~ControlSite() = default;

    RefCount refs_;
    WeakRef<Document> document_;
};

// What a resource loader gives for an address: its text, or none and why, when the loader can tell.
struct LoadedResource {
    LoadedResource() = default;
    LoadedResource(std::nullopt_t) {}
    LoadedResource(std::optional<std::u16string> loaded) : text(std::move(loaded)) {}
    LoadedResource(std::u16string loaded) : text(std::move(loaded)) {}

    // Whether there is a text, in either form.
    bool HasText() const { return text || utf8; }
    // The text as UTF-16, made from `utf8` when it came so.
    std::optional<std::u16string> Text() const;

    std::optional<std::u16string> text;
    // In place of `text`, well-formed UTF-8 as the loader read it (a page over HTTP): a page's parser reads
    // it as it is, rather than through UTF-16 and back.
    std::optional<std::string> utf8;
    // 0 for a page. Otherwise the HTTP status the server answered, with the server's error page as the
    // text when it sent one; or, without a text, kNavigationStatusDownloadFailed when the page could not
    // be taken otherwise. Without a text, 0 says the loader does not say why (a page that is not there).
    int32_t status = 0;
    // The address the page came from, when its server redirected the one asked for; empty otherwise.
    std::u16string url;
    // The browser may keep the page in the user's URL cache: false when the server forbade it
    // ("Cache-Control: no-store").
    bool storable = true;
    // The media type the server gave ("text/html; charset=utf-8"); empty when it gave none, or the loader
    // does not say.
    std::u16string contentType;
    // The server asked that the answer be saved, not shown ("Content-Disposition: attachment").
    bool attachment = false;
    // How long the browser may take the answer again without asking its server ("Cache-Control:
    // max-age"); zero when it must ask each time.
    std::chrono::seconds freshFor{0};

    // Whether a navigation to it is a download: an attachment, or a type the browser does not show as a page
    // (it shows HTML, XML and text, and an answer of no type as HTML).
    bool IsDownload() const;
};

// A fetch that the browser starts for a page's load, to be made without holding the user-interface thread.
struct FetchRequest {
    std::u16string url;
    // The fetch ends within this, answered as failed: the page's load gives up on it then.
    std::chrono::milliseconds timeout{0};
    // Raised once the browser gives up on the fetch (its page's load is over, the browser goes): the fetch
    // may end at once.
    std::shared_ptr<const std::atomic<bool>> cancelled;
    // The browser's, as the request goes: the user agent, and the cookie jar whose cookies the request sends
    // and which takes the reply's (the jar is shared with the transport's threads).
    std::u16string userAgent;
    std::shared_ptr<CookieJar> cookies;
};

// Where the browser's pages, style sheets and script files come from: HTTP to the web engine in the product
// (platform/page/resource_loader.h), a table of pages in tests.
class ResourceSource {
public:
    virtual ~ResourceSource() = default;
    // What the address gives, fetched on the calling thread: a navigation's page, a script file.
    virtual LoadedResource Fetch(std::u16string_view url) = 0;
    // The same, answered as failed once `timeout` has passed: a script file of a page's load. A source that
    // has every answer at once needs no time.
    virtual LoadedResource FetchWithin(std::u16string_view url, std::chrono::milliseconds timeout) {
        (void)timeout;
        return Fetch(url);
    }
    // Starts a fetch for a page's load. `done` hears the answer once, on any thread; a source that has it at
    // once (a table of pages) may call it before Start returns, and the browser then applies it at once.
    virtual void Start(FetchRequest request, std::function<void(LoadedResource)> done) = 0;
    // Whether every answer comes before Start returns: the browser then needs no way to hear of later ones.
    virtual bool AnswersAtOnce() const { return false; }
};

// The bounds of one page load (platform/page/page_load.h): its fetches, its style sheets', its frames' and
// theirs, all together. Past the time, what is still to come is given up and the page shows as far as it
// came; past the count, what the page asks for more is refused. Time is the platform's clock's.
struct PageLoadLimits {
    // The time one fetch had before the load had a deadline: a page whose each fetch could take it may take
    // it all together, and no longer.
    std::chrono::milliseconds time{60'000};
    // Ten times the frames a page may hold at once: each with a page and a few sheets, well above what a
    // page of the application fetches, and a frame that replaces itself for ever stops within seconds.
    int fetches = 1000;
};

// The longest beginning of the text with at most `chars` characters that does not split a surrogate pair:
// what the browser keeps of a text that a page may make as long as it likes.
std::u16string_view TextPrefix(std::u16string_view text, size_t chars);

class Browser : public std::enable_shared_from_this<Browser> {
public:
    // Gives the HTML text of a page or the text of a style sheet for an address at once; no text when there
    // is none (the window then shows an empty document).
    using ResourceLoader = std::function<LoadedResource(std::u16string_view url)>;
    using ModalDialogHandler =
        std::function<HRESULT(Window& owner, std::u16string_view url, const VARIANT& argument,
                              const VARIANT& options, VARIANT* result)>;

    // A browser with its main window showing an empty document at "about:blank".
    static std::shared_ptr<Browser> Create();
    // Unloads every window: their global scopes empty, so the page's objects let go of the client's.
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    Window& Top() const;
    WebBrowser& MainWebBrowser() const { return *main_; }
    // The open top-level windows: the main one first, then the others in the order they were opened.
    std::vector<Window*> TopLevelWindows() const;
    // The open top-level window of that name, or null.
    Window* FindTopLevelWindow(std::u16string_view name) const;

    void SetScriptHost(std::shared_ptr<ScriptHost> host) { scriptHost_ = std::move(host); }
    ScriptHost* GetScriptHost() const { return scriptHost_.get(); }
    // Where pages come from: a source (HTTP in the product), or a table that answers at once.
    void SetResourceLoader(std::shared_ptr<ResourceSource> source);
    void SetResourceLoader(ResourceLoader loader);
    // The text of a script file for the window's page: a fetch of the page's load
    // (platform/page/page_load.h), which counts it and ends it at its deadline; none past the load's bounds,
    // or for a server's error page.
    std::optional<std::u16string> LoadResource(Window& window, std::u16string_view url);
    void SetPageLoadLimits(PageLoadLimits limits) { loadLimits_ = limits; }
    const PageLoadLimits& LoadLimits() const { return loadLimits_; }
    // Whether a page's load has a fetch under way, an answer to apply or a frame that waits for its page.
    bool IsLoading() const;

    // The browser's cookies; also what the HTTP transport sends when the jar is installed as the
    // process's cookie source.
    CookieJar& Cookies() { return *cookies_; }

    const std::u16string& UserAgent() const { return userAgent_; }
    void SetUserAgent(std::u16string userAgent) { userAgent_ = std::move(userAgent); }
    ScreenMetrics& Screen() { return screen_; }

    // While set, window.open answers success with no window, as a popup blocker does.
    void SetOpenBlocked(bool blocked) { openBlocked_ = blocked; }
    void SetModalDialogHandler(ModalDialogHandler handler) { modalDialogHandler_ = std::move(handler); }

    // Finishes the pending script loads (each file, then its element's onreadystatechange), then runs
    // the timers that are due on the clock, earliest first, each a script task of its own, for
    // kTimerPassTime at most. The thread's message loop does the same through a window-system timer that
    // the browser keeps set for its next piece of work.
    void RunPendingWork();
    bool HasPendingWork() const;

    // Unloads every window as closing the browser does: their onunload handlers run and what their
    // scripts held is let go. The browser stays usable (its windows show empty documents).
    void UnloadAll();

    // The user typed an address into the main window's address bar: the top window goes there as for a
    // link, a "javascript:" address running in its page instead. The main web browser's listeners hear of
    // either first and may cancel it.
    void EnterAddress(std::u16string_view address);

    // The joint session history of the browser's windows, as its Back and Forward buttons walk it: each
    // step is an entry one of its windows added. A move of `delta` steps shows, in each window it passes,
    // the entry it ends on (no document in between loads); it answers false, moving nothing, when it would
    // go past either end.
    bool TraverseHistory(int32_t delta);
    size_t HistoryPosition() const { return historyPosition_; }
    // Used by windows: the window added the entry, which becomes the history's current step.
    void AddHistoryStep(Window& window, size_t entry);
    // Used by windows: the window forgot its oldest `count` entries; the steps that added them go, and the
    // window's later steps name their entries' new places.
    void ForgetHistoryEntries(const Window& window, size_t count);
    // A window's session history keeps at most this many entries, with at most kMaxHistoryChars of
    // addresses and of the text of documents script wrote among them: a page that navigates or writes
    // documents in a loop keeps no more. The oldest entries go first.
    static constexpr size_t kMaxHistoryEntries = 50;
    static constexpr size_t kMaxHistoryChars = size_t{256} << 10;
    // The histories of all windows and frames together, besides each window's current entry: what one
    // window may keep does not multiply by the windows and frames a page makes.
    static constexpr size_t kMaxAllHistoryChars = size_t{1} << 20;
    // The characters the windows' histories keep, all together; a window tells what its own went from and to.
    size_t HistoryChars() const { return historyChars_; }
    void CountHistoryChars(size_t from, size_t to) {
        historyChars_ = historyChars_ - std::min(historyChars_, from) + to;
    }

    // The journal keeps at most this many entries, of at most kJournalEntryChars each (a longer one is cut
    // and ends in "..."), and at most kJournalChars in all: a page that clicks or alerts in a loop costs no
    // more. Past either bound, the older half goes.
    static constexpr size_t kJournalEntries = 10000;
    static constexpr size_t kJournalEntryChars = 2048;
    static constexpr size_t kJournalChars = size_t{1} << 20;
    const std::vector<std::u16string>& Journal() const { return journal_; }
    // The characters the journal's entries hold, all together.
    size_t JournalChars() const { return journalChars_; }
    void ClearJournal() {
        journal_.clear();
        journalChars_ = 0;
    }
    void Record(std::u16string_view entry);

    // Frames nest at most this deep: a frame element of a window this many frames below its top window
    // gets no window, and its address is not loaded.
    static constexpr int kMaxFrameDepth = 10;
    // A page (a top-level window's, with its frames' pages) holds at most this many frames in all; a frame
    // element past them gets no window, as one nested too deep.
    static constexpr int kMaxFramesPerPage = 100;
    // Script opens at most this many top-level windows beside the main one; window.open past them is
    // refused, as a popup blocker refuses it.
    static constexpr size_t kMaxOpenedWindows = 64;

    // What a page (a top-level window with its frames) may keep outside its script heap, in bytes, its
    // layout's boxes counted (Element): twice the heap, and some forty times what the sample application's
    // largest page holds so (3.4 MB). The main window's page has it to itself; each window that script opens
    // has as much, and all of them together as much again, so that a page in another window takes nothing
    // from the application's.
    static constexpr size_t kPageMemoryBytes = size_t{128} << 20;
    // Sets the budget of every page's account, for tests that fill one quickly.
    void SetPageMemoryBudget(size_t bytes);
    // Used by windows: the account of a new top-level window's page.
    std::shared_ptr<MemoryAccount> NewPageMemory(Window& top);

    // A window holds at most this many timers, whose code texts hold at most kMaxTimerCodeChars together;
    // a timer past either is refused (its id is 0) and traced. Status texts are cut at kMaxStatusChars.
    static constexpr size_t kMaxTimersPerWindow = 1000;
    static constexpr size_t kMaxTimerCodeChars = size_t{256} << 10;
    // The timers are shared fairly: each window and frame may always hold this many, with this many
    // characters of code among them, whatever the others hold (the application's own timers are a few
    // short ones); what each holds past its reserve comes from kMaxTimers and kMaxAllTimerCodeChars, which
    // all windows share, so that what one window may keep does not multiply by the windows and frames a
    // page makes, and no page, however many frames it fills, leaves another window without a timer.
    static constexpr size_t kReservedTimersPerWindow = 16;
    static constexpr size_t kReservedTimerCodeChars = 4096;
    static constexpr size_t kMaxTimers = 10000;
    static constexpr size_t kMaxAllTimerCodeChars = size_t{1} << 20;
    static constexpr size_t kMaxStatusChars = 1024;
    // One pass of RunPendingWork runs queued script loads, then due timers earliest first, until it has run
    // this long (one of each at least); what is left waits for the next pass, after the message loop's turn.
    static constexpr std::chrono::milliseconds kTimerPassTime{50};
    // The timers the window holds, and the characters of their code texts.
    size_t TimerCount(const Window& window) const;
    size_t TimerCodeChars(const Window& window) const;

    // ---- Used by the page's objects ----
    // While it lives, script of the window runs: an address that script gives a location, window.open
    // or window.navigate is relative to the running script's document, not to the window it navigates.
    // Entries nest, the latest counting (a handler that script fires in another window is that window's).
    // Each is a call into the client (platform/base/call_scope.h).
    class ScriptEntry {
    public:
        ScriptEntry(Browser& browser, Window& window);
        ~ScriptEntry();
        ScriptEntry(const ScriptEntry&) = delete;
        ScriptEntry& operator=(const ScriptEntry&) = delete;

    private:
        CallScope call_;                  // first: what the script asked for runs once the entry is gone
        std::weak_ptr<Browser> browser_;  // a script may drop the browser's last owner
    };
    bool RunsScript() const { return !scriptEntries_.empty(); }
    // The absolute address of `url` as script asks for it: against the document of the script that
    // runs, or, when none does (the client asks), against `target`'s document.
    std::u16string ResolveScriptUrl(const Window& target, std::u16string_view url) const;
    HRESULT RunScript(Window& window, std::u16string_view code, std::u16string_view language,
                      VARIANT* result);
    // Loads and runs a script file in the window; the address is absolute.
    HRESULT LoadScript(Window& window, std::u16string_view url);
    // Navigates the window (a "javascript:" address runs its script instead, and a text result becomes
    // the document; another fragment of the document on show scrolls there), journalled, with a history
    // entry unless `replace`. Asked for during a call into the client (script, a window procedure), the
    // navigation takes place once the outermost call has returned, as a browser's does; a later navigation
    // of the same window asked for meanwhile takes its place. `announced`: the window's listeners heard of
    // the navigation already (an address the user typed).
    void Navigate(Window& window, std::u16string_view url, bool replace, bool announced = false);
    // Moves through the session history (TraverseHistory) as script asks for it: once the outermost call
    // has returned, as Navigate.
    void GoInHistory(Window& window, int32_t delta);
    // The first load of a new frame or window: neither journalled nor a history entry.
    void Load(Window& window, std::u16string_view url);
    // Loads the new frame's first page a turn of the task queue later, as part of `parent`'s load, once the
    // call that connected its element has returned; `parent`'s load event waits for the frame's.
    void QueueFrameLoad(Document& parent, Window& frame, std::u16string url);
    // Loads the sheet of a LINK element (or a sheet a sheet imports, `link` null) as part of the document's
    // load; the document's scripts after it and its load event wait for it (Document::SheetSettled).
    void LoadStyleSheet(Document& document, Element* link, std::u16string url);
    // The window's document went: what its load still fetches for it (its sheets, its frames' pages) and the
    // window's own page, as a frame, are given up, so that the connections are free for what follows; none
    // of it is applied.
    void GiveUpFetches(const Window& window, const Document& document);
    // A new load of a page (platform/page/page_load.h), within the browser's limits from now.
    std::shared_ptr<PageLoad> StartPageLoad();
    // The window a link or form target names, seen from `source`: "_self" (or empty), "_top", "_parent",
    // or a frame of the page (searched depth-first from the top) or top-level window of that name; null
    // for "_blank" and unknown names.
    Window* FindTargetWindow(Window& source, std::u16string_view target) const;
    // Navigates the target window to the address, or opens a new window when there is none.
    void FollowLink(Window& source, std::u16string_view url, std::u16string_view target);
    ComPtr<Window> OpenWindow(Window& opener, std::u16string_view url, std::u16string_view name,
                              std::u16string_view features, bool replace);
    // Closes a top-level window. During a call the window reads as closed at once and its page unloads
    // once the outermost call has returned.
    void CloseWindow(Window& window);
    // A timer that runs the code text in the window after the time, once or (repeat) every time again
    // until it is cleared. Answers its id, or 0 when the window holds its bound of timers or code.
    int32_t AddTimer(Window& window, std::u16string_view code, std::u16string_view language,
                     int32_t milliseconds, bool repeat = false);
    // A timer that runs `run` after the time, once or (repeat) every time again until it is cleared.
    int32_t AddTimer(Window& window, std::function<void()> run, int32_t milliseconds, bool repeat);
    // Clears the window's timer of that id. Ids are the browser's, but a window clears only the timers it
    // set: false, clearing nothing, for an id of another window's timer.
    bool ClearTimer(const Window& window, int32_t id);
    void ClearTimers(const Window& window);
    void QueueScriptLoad(Element& script);
    // Runs the element's handler attribute (such as "onclick") with window.event set; answers whether
    // the handler asked to cancel the default action (event.returnValue false).
    bool FireHandler(Element& element, std::u16string_view handler, std::u16string_view eventType,
                     Element& source, bool* cancelBubble);
    HRESULT ShowModalDialog(Window& owner, std::u16string_view url, const VARIANT& argument,
                            const VARIANT& options, VARIANT* result);

    // Whether the browser navigates to the address (http, https, about: and javascript: addresses);
    // false is traced.
    static bool MayNavigate(std::u16string_view url);

    // What the resource loader gives for the address.
    LoadedResource Fetch(std::u16string_view url) const;
    // Loads what a fetch of the document's address gave into the document: the page, the server's error
    // page, or, for a web address that gave none, the browser's own page naming the failure.
    void LoadFetched(Document& document, const LoadedResource& page);

    // At most this many fetches of page loads are under way at once: as a browser's connections to a
    // server, so that a page of many sheets or frames neither waits for them one after another nor opens a
    // connection for each.
    static constexpr int kMaxFetchConnections = 6;
    // The answers that arrived for page loads are applied a turn at a time, this long each (one at least).
    static constexpr std::chrono::milliseconds kLoadTurnTime{50};

private:
    Browser();
    // `asked` is the load of the page whose script asked for the navigation: the page is one of its fetches,
    // within its count and deadline, so that the pages one task asks for hold the thread no longer than a
    // load may take. None for a navigation the user or the client asked for.
    void ShowPage(Window& window, std::u16string_view url, bool addHistoryEntry,
                  const std::shared_ptr<PageLoad>& asked = nullptr);
    // The load of the page whose script runs now, held for the work it asks for to be done later; none
    // outside page script.
    std::shared_ptr<PageLoad::Hold> AskingLoad();
    // The fetch of `url` as one of the load's, ended at its deadline.
    LoadedResource FetchWithin(const PageLoad& load, std::u16string_view url) const;
    // The start of a navigation of the window to `url`, up to its fetch: false when it does not go on (a
    // frame that would show a page above it, a listener that cancelled it, a window that closed).
    bool BeginNavigation(Window& window, std::u16string& url);
    // The end: shows what the fetch gave in the window, a document of `load` when it is part of one.
    void ShowFetched(Window& window, std::u16string_view url, const LoadedResource& page,
                     bool addHistoryEntry, std::shared_ptr<PageLoad> load);
    // Runs `work` on the window now, or, during a call, once the outermost call has returned if the
    // browser and the window are still there then.
    void AfterCall(Window& window, std::function<void(Browser&, Window&)> work);
    void NavigateNow(Window& window, const std::u16string& resolved, bool replace, bool announced,
                     const std::shared_ptr<PageLoad>& asked);
    // The text a "javascript:" address gave becomes the window's document, unless its listeners keep the
    // page on show.
    void ShowScriptPage(Window& window, const std::u16string& url, const std::u16string& html,
                        bool announced);
    // The window's document stays, moved to another fragment of its address.
    void MoveToFragment(Window& window, const std::u16string& url);
    void FinishClose(Window& window);
    // Starts the queued frames' loads, a turn of them; a task of the thread's queue.
    void LoadQueuedFrames();
    // A frame that waits for its first page, and the hold that keeps its parent's load going meanwhile.
    struct FrameLoad {
        WeakRef<Window> frame;
        WeakRef<Document> parent;
        std::u16string url;
        PageLoad::Hold load;
    };
    // A fetch of a page load: what it is for (a frame's page, a LINK's sheet, a sheet a sheet imports), and
    // the hold that keeps the load going meanwhile.
    struct PageFetch {
        enum class For { kFrame, kSheet, kImport } what = For::kSheet;
        std::u16string url;
        PageLoad::Hold load;
        WeakRef<Document> document;  // the sheet's, or the frame's parent
        WeakRef<Element> link;       // a sheet's LINK
        WeakRef<Window> frame;
        // The frame's navigation and document as its first load began: one asked for or shown since takes
        // the place of this page.
        uint64_t navigation = 0;
        WeakRef<Document> shown;
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    };
    // Starts the fetch; its answer is applied at once when the source has it, or once it arrives.
    void StartFetch(PageFetch fetch);
    // Takes the fetch out of those under way; nullopt when it is not there (given up, or applied).
    std::optional<PageFetch> TakeFetch(uint64_t id);
    // Applies a fetch's answer: the sheet's text, or the frame's page.
    void ApplyFetched(PageFetch fetch, const LoadedResource& answer);
    // The answers that arrived from the source's threads: a turn of them, and another turn asked for when
    // some are left.
    void ApplyArrived();
    // Gives up the fetches and the waiting frames of the loads whose deadline has passed.
    void ExpireLoads();
    static LRESULT FetchWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Sets the window-system timer for the next piece of work, or kills it when there is none.
    void ScheduleWork();
    static void OnWorkTimer(HWND, UINT, UINT_PTR id, DWORD);

    struct Timer {
        ComPtr<Window> window;
        std::function<void()> run;
        int64_t dueMs = 0;
        int32_t intervalMs = 0;  // 0: once
        size_t codeChars = 0;    // of its code text, when it has one
    };
    int32_t AddTimer(Window& window, std::function<void()> run, int32_t milliseconds, bool repeat,
                     size_t codeChars);
    // Takes the timer out of every index; answers it, for its work to go once the lists are right again.
    std::optional<Timer> TakeTimer(int32_t id);

    std::shared_ptr<ScriptHost> scriptHost_;
    std::shared_ptr<ResourceSource> source_;
    std::shared_ptr<CookieJar> cookies_ = std::make_shared<CookieJar>();
    std::u16string userAgent_ = u"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0)";
    ScreenMetrics screen_;
    bool openBlocked_ = false;
    bool openRefused_ = false;  // the last window.open met the bound of windows: traced once for a run
    size_t pageMemoryBudget_ = kPageMemoryBytes;
    // What the pages of the windows that script opens hold together.
    std::shared_ptr<MemoryAccount> openedPagesMemory_ = std::make_shared<MemoryAccount>(kPageMemoryBytes);
    ModalDialogHandler modalDialogHandler_;
    ComPtr<WebBrowser> main_;
    std::vector<ComPtr<WebBrowser>> opened_;
    // The timers by id; by due time (the next first, those due together in the order they were set); and
    // by window, with the characters of their code texts.
    std::map<int32_t, Timer> timers_;
    std::set<std::pair<int64_t, int32_t>> timersByDue_;
    struct WindowTimers {
        std::set<int32_t> ids;
        size_t codeChars = 0;
        bool refused = false;  // the last timer the window asked for; traced once for a run of them

        // What the window holds past its reserve, drawn from what all windows share.
        size_t SharedTimers() const { return PastReserve(ids.size(), kReservedTimersPerWindow); }
        size_t SharedCodeChars() const { return PastReserve(codeChars, kReservedTimerCodeChars); }
        static size_t PastReserve(size_t held, size_t reserve) { return held - std::min(held, reserve); }
    };
    // Takes the timer `id` (all, for 0) out of the window's account, and the account when it is empty.
    void ForgetWindowTimers(std::map<const Window*, WindowTimers>::iterator held, int32_t id,
                            size_t codeChars);
    std::map<const Window*, WindowTimers> windowTimers_;
    size_t sharedTimers_ = 0;          // what the windows hold past their reserves: at most kMaxTimers
    size_t sharedTimerCodeChars_ = 0;  // and at most kMaxAllTimerCodeChars
    size_t historyChars_ = 0;          // of all windows' histories
    int32_t nextTimerId_ = 1;
    // The scripts that the pages' script added, each with the load of its page when it was added: the files
    // that one task adds are fetched within one load's bounds, though a pass runs one at least.
    struct PendingScript {
        ComPtr<Element> script;
        PageLoad::Hold load;
    };
    TurnQueue<PendingScript> pendingScripts_;
    // The frames waiting for their first page, in the order they were connected.
    TurnQueue<FrameLoad> frameLoads_;
    bool frameLoadQueued_ = false;  // a task of the thread's queue loads them
    // The fetches under way, by number, and the answers that arrived for them.
    std::map<uint64_t, PageFetch> fetches_;
    std::multiset<int64_t> fetchDeadlines_;  // of their loads, the earliest first, for the work timer
    uint64_t nextFetch_ = 1;
    struct FetchMailbox;
    std::shared_ptr<FetchMailbox> mailbox_;  // made with the first fetch that does not answer at once
    TurnQueue<std::pair<uint64_t, LoadedResource>> arrived_;
    // The answers a source gave at once, applied one after another by the outermost fetch that got one.
    std::deque<std::pair<uint64_t, LoadedResource>> atOnce_;
    bool applyingAtOnce_ = false;
    PageLoadLimits loadLimits_;
    std::vector<ComPtr<Window>> scriptEntries_;  // the windows whose script runs, the innermost last
    std::vector<std::u16string> journal_;
    size_t journalChars_ = 0;
    struct HistoryStep {
        WeakRef<Window> window;
        size_t entry = 0;
    };
    std::vector<HistoryStep> historySteps_;
    size_t historyPosition_ = 0;  // the steps taken; 0 at the windows' first documents
    UINT_PTR workTimer_ = 0;      // the window-system timer of the user-interface thread; 0 while none is set
};

}  // namespace platform
