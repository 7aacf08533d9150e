/*
 * Implements the browser window that page script sees, and the small location, navigator, history
 * and screen objects it hands out. Windows form a tree: a frame's window finds its parent through
 * the element that holds it, and a window finds its frames through its document. A new document
 * enters through ShowDocument, which unloads the old page, puts the new one in its place and
 * updates two histories; ShowHistoryEntry brings an earlier page back. Script reaches members
 * through GetIDsOfNames, and the dispid range chosen there decides where Invoke sends the call.
 * Names, openers and histories are counted against limits, so a change to them must go with its
 * count.
 */
#include "platform/page/window.h"

#include <algorithm>

#include "platform/base/text.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/element.h"
#include "platform/page/page_dispatch.h"
#include "platform/page/url.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

// Dispids of frames reached by name and of the script host's global scope; the DOM tables' and the host
// globals' own stay far below.
constexpr DISPID kFrameDispidBase = 0x20000;
// Window::Invoke tests this base first and then takes what lies below kFrameDispidBase as a
// global, so the two bases must keep this order. The gap leaves 0x20000 numbers for frame names
// before they would run into the script range.
constexpr DISPID kScriptDispidBase = 0x40000;

// window.location: the address of the window's current document.
class Location final : public TypedPageObject<IHTMLLocation> {
public:
    static ComPtr<Location> Create(Window& window) {
        ComPtr<Location> location;
        location.Attach(new Location(window));
        return location;
    }

    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override {
        return LocationMembers().GetIDsOfNames(names, dispids);
    }
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override {
        return LocationMembers().Invoke(this, dispid, flags, params, result);
    }

    HRESULT get_href(BSTR* href) override { return PutText(href, Address()); }
    HRESULT put_href(const BSTR& href) override { return Go(href.Text(), false); }
    // The address is read and parsed afresh at each call, so a Location that script keeps follows
    // its window to later documents.
    HRESULT get_protocol(BSTR* protocol) override {
        return PutText(protocol, Url::Parse(Address()).Protocol());
    }
    HRESULT get_host(BSTR* host) override { return PutText(host, Url::Parse(Address()).HostAndPort()); }
    HRESULT get_hostname(BSTR* hostname) override { return PutText(hostname, Url::Parse(Address()).host); }
    HRESULT get_port(BSTR* port) override { return PutText(port, Url::Parse(Address()).port); }
    HRESULT get_pathname(BSTR* pathname) override { return PutText(pathname, Url::Parse(Address()).path); }
    HRESULT get_search(BSTR* search) override { return PutText(search, Url::Parse(Address()).query); }
    HRESULT get_hash(BSTR* hash) override { return PutText(hash, Url::Parse(Address()).fragment); }
    // Goes to the address already on show with the replace flag set; the argument plays no part.
    HRESULT reload(VARIANT_BOOL) override { return Go(Address(), true); }
    HRESULT replace(const BSTR& url) override { return Go(url.Text(), true); }

private:
    explicit Location(Window& window) : window_(window.Weak()) {}
    ~Location() = default;

    // Empty when the window is gone or has no document, and the getters then work on an empty
    // address instead of failing.
    std::u16string Address() const {
        Window* window = window_.Get();
        Document* document = window ? window->GetDocument() : nullptr;
        return document ? document->Url() : std::u16string();
    }
    // S_OK means that the navigation was handed to the window, not that a page has loaded:
    // Window::Navigate has no result to pass on.
    HRESULT Go(std::u16string_view url, bool replace) {
        Window* window = window_.Get();
        if (!window || window->IsClosed()) return E_FAIL;
        window->Navigate(url, replace);
        return S_OK;
    }

    // Weak, so a Location kept by script does not keep its window alive; each use has to test for
    // null.
    WeakRef<Window> window_;
};

// window.navigator: the browser's user agent, and the expandos script puts on it.
class Navigator final : public IOmNavigator, public IDispatchEx {
public:
    static ComPtr<Navigator> Create(Window& window) {
        ComPtr<Navigator> navigator;
        navigator.Attach(new Navigator(window));
        return navigator;
    }

    HRESULT QueryInterface(const IID& iid, void** object) override {
        return AnswerQuery(FindPageInterface<IOmNavigator, IDispatchEx>(this, iid),
                           static_cast<IOmNavigator*>(this), object);
    }
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override {
        const uint32_t remaining = refs_.Drop();
        if (remaining == 0) delete this;
        return remaining;
    }
    HRESULT GetTypeInfoCount(uint32_t* count) override { return AnswerNoTypeInfo(count); }
    // The built-in members win over expandos of the same name. DISP_E_UNKNOWNNAME alone leads on
    // to the expandos; another failure goes back as it is. The expandos live in the window because
    // get_navigator makes a new Navigator at each call, and values stored here would be lost.
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override {
        const HRESULT hr = FacesGetIDsOfNames({Face()}, names, dispids);
        Window* window = window_.Get();
        if (hr != DISP_E_UNKNOWNNAME || !window) return hr;
        return window->NavigatorExpandos().GetIDsOfNames(names, dispids);
    }
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override {
        HRESULT hr = S_OK;
        // A true answer means the dispid was one of the built-in members, with the outcome in hr,
        // which may itself be a failure. Other dispids are taken as the expandos' own.
        if (FacesInvoke({Face()}, dispid, flags, params, result, &hr)) return hr;
        Window* window = window_.Get();
        if (!window) return DISP_E_MEMBERNOTFOUND;
        return window->NavigatorExpandos().Invoke(dispid, flags, params, result);
    }
    // The same order of lookup as GetIDsOfNames; the flags matter to the expandos alone, as the
    // built-in members are looked up without them.
    HRESULT GetDispID(std::u16string_view name, uint32_t flags, DISPID* dispid) override {
        if (!dispid) return E_POINTER;
        const std::u16string_view names[] = {name};
        const HRESULT hr = FacesGetIDsOfNames({Face()}, names, dispid);
        Window* window = window_.Get();
        if (hr != DISP_E_UNKNOWNNAME || !window) return hr;
        return window->NavigatorExpandos().GetDispID(name, flags, dispid);
    }

    HRESULT get_userAgent(BSTR* userAgent) override {
        Window* window = window_.Get();
        Browser* browser = window ? window->GetBrowser() : nullptr;
        return PutText(userAgent, browser ? browser->UserAgent() : std::u16string());
    }
    HRESULT get_appVersion(BSTR* appVersion) override {
        BSTR userAgent;
        (void)get_userAgent(&userAgent);
        const std::u16string& text = userAgent.Text();
        constexpr std::u16string_view kPrefix = u"Mozilla/";
        // Drops the eight characters of the prefix, so "Mozilla/4.0 (X)" gives "4.0 (X)". A user
        // agent that does not begin with it comes back whole.
        return PutText(appVersion, text.starts_with(kPrefix) ? text.substr(kPrefix.size()) : text);
    }

private:
    explicit Navigator(Window& window) : window_(window.Weak()) {}

    DispatchFace Face() { return {&NavigatorMembers(), static_cast<IOmNavigator*>(this)}; }
    ~Navigator() = default;

    RefCount refs_;
    WeakRef<Window> window_;
};

// window.history: moves are journalled and walk the browser's session history.
class History final : public TypedPageObject<IOmHistory> {
public:
    static ComPtr<History> Create(Window& window) {
        ComPtr<History> history;
        history.Attach(new History(window));
        return history;
    }

    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override {
        return HistoryMembers().GetIDsOfNames(names, dispids);
    }
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override {
        return HistoryMembers().Invoke(this, dispid, flags, params, result);
    }

    HRESULT get_length(int16_t* length) override {
        if (!length) return E_POINTER;
        Window* window = window_.Get();
        *length = static_cast<int16_t>(window ? window->HistoryEntries().size() : 0);
        return S_OK;
    }
    HRESULT back() override { return Move(-1); }
    HRESULT forward() override { return Move(1); }
    HRESULT go(const VARIANT& delta) override {
        VARIANT number;
        // Takes whatever converts to a whole number, so the text "-2" moves two entries back; a
        // value that does not convert is refused before anything is journalled.
        if (FAILED(VariantChangeType(&number, delta, VT_I4))) return E_INVALIDARG;
        return Move(number.lVal());
    }

private:
    explicit History(Window& window) : window_(window.Weak()) {}
    ~History() = default;

    // Back is -1 and forward is 1. The journal line is written before the move, so back() in the
    // main window leaves "history top -1" even if the move leads nowhere. The range of the step is
    // not checked here.
    HRESULT Move(int32_t delta) {
        Window* window = window_.Get();
        Browser* browser = window ? window->GetBrowser() : nullptr;
        if (!browser) return E_FAIL;
        browser->Record(u"history " + window->Path() + u" " + ToU16(delta));
        browser->GoInHistory(*window, delta);
        return S_OK;
    }

    WeakRef<Window> window_;
};

// The size and colour depth of the screen, copied when the object is made. It needs no link to the
// window, and one that script keeps goes on answering with the numbers it started with.
class Screen final : public TypedPageObject<IHTMLScreen> {
public:
    static ComPtr<Screen> Create(const ScreenMetrics& metrics) {
        ComPtr<Screen> screen;
        screen.Attach(new Screen(metrics));
        return screen;
    }

    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override {
        return ScreenMembers().GetIDsOfNames(names, dispids);
    }
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override {
        return ScreenMembers().Invoke(this, dispid, flags, params, result);
    }

    HRESULT get_width(int32_t* width) override { return PutInt(width, metrics_.width); }
    HRESULT get_height(int32_t* height) override { return PutInt(height, metrics_.height); }
    HRESULT get_availWidth(int32_t* width) override { return PutInt(width, metrics_.availWidth); }
    HRESULT get_availHeight(int32_t* height) override { return PutInt(height, metrics_.availHeight); }
    HRESULT get_colorDepth(int32_t* depth) override { return PutInt(depth, metrics_.colorDepth); }

private:
    explicit Screen(const ScreenMetrics& metrics) : metrics_(metrics) {}
    ~Screen() = default;

    ScreenMetrics metrics_;
};

}  // namespace

ComPtr<Window> Window::CreateTopLevel(Browser& browser, WebBrowser& host, std::u16string_view name) {
    ComPtr<Window> window;
    window.Attach(new Window(browser, std::u16string(name)));
    window->host_ = host.Weak();
    window->SetMemory(browser.NewPageMemory(*window));
    const ScreenMetrics& screen = browser.Screen();
    // A starting size for a window that has no native frame yet; FollowFrameWindow overwrites
    // these numbers once it finds one.
    window->geometry_ = WindowGeometry{0, 0, screen.availWidth, screen.availHeight, 0, 0};
    // Although no history entry is asked for, the empty session history makes ShowDocument store
    // about:blank as entry 0. From then on historyEntry_ has an entry to point at.
    window->ShowDocument(Document::Create(*window, u"about:blank"), false);
    return window;
}

// The name is read from the element once, here, and is empty when the attribute is missing. The
// element is held weakly: the window may outlive it, which IsDetachedFrame and Parent allow for.
ComPtr<Window> Window::CreateFrame(Browser& browser, Element& frameElement) {
    ComPtr<Window> window;
    window.Attach(new Window(browser, frameElement.Attribute(u"name").value_or(u"")));
    window->frameElement_ = frameElement.Weak();
    window->frame_ = true;
    const Document* page = frameElement.OwnerDocument();
    // A frame draws on the account of the page that holds it, so the page and its frames share one
    // allowance. An account of its own is made just for an element without an owner document.
    window->SetMemory(page ? page->Memory() : browser.NewPageMemory(*window));
    window->ShowDocument(Document::Create(*window, u"about:blank"), false);
    return window;
}

// The browser must already be owned by a shared_ptr here; otherwise weak_from_this gives an empty
// pointer and GetBrowser would answer null for the whole life of the window.
Window::Window(Browser& browser, std::u16string name)
    : browser_(browser.weak_from_this()), name_(std::move(name)) {}

// Starts a new charge on the given account and enters the name the constructor stored. Later
// changes to the name and the opener go through the same held_, so this has to run before script
// can reach the window.
void Window::SetMemory(std::shared_ptr<MemoryAccount> memory) {
    memory_ = std::move(memory);
    held_ = MemoryCharge(memory_);
    held_.Force(TextBytes(name_.size()));
}

Window::~Window() {
    // What the browser kept of the window's timers and counted of its histories goes with it.
    if (const std::shared_ptr<Browser> browser = browser_.lock()) {
        browser->ClearTimers(*this);
        // A new count of zero withdraws what ReportHistoryChars last entered for this window;
        // without it the browser's total would go on holding text that no longer exists.
        browser->CountHistoryChars(reportedHistoryChars_, 0);
    }
}

uint32_t Window::Release() {
    // Kept in a local because refs_ is gone once the object is deleted.
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

// Gives null for a null pointer and for an implementation of the interface that is not a Window.
Window* Window::From(IHTMLWindow2* window) { return dynamic_cast<Window*>(window); }

HRESULT Window::QueryInterface(const IID& iid, void** object) {
    return AnswerQuery(FindPageInterface<IHTMLWindow2, IHTMLWindow3, IHTMLWindow4>(this, iid),
                       static_cast<IHTMLWindow2*>(this), object);
}

Browser* Window::GetBrowser() const {
    // Page objects live on the user-interface thread, which also owns the browser; the pointer is used
    // only while the browser exists.
    return browser_.lock().get();
}

// True when the element is gone, when it now holds another window, or when it is no longer in a
// document. The frame_ flag is needed because an element that has died leaves the same null as a
// top-level window, which never had one.
bool Window::IsDetachedFrame() const {
    if (!frame_) return false;
    const Element* element = frameElement_.Get();
    return !element || element->ContentWindow() != this || !element->IsConnected();
}

// Null for a top-level window, and also for a frame whose element or owner document is gone. Such
// a frame then counts as its own top in Top, Host and close.
Window* Window::Parent() const {
    Element* frameElement = frameElement_.Get();
    Document* document = frameElement ? frameElement->OwnerDocument() : nullptr;
    return document ? document->ParentWindow() : nullptr;
}

Window& Window::Top() {
    Window* top = this;
    while (Window* parent = top->Parent())
        top = parent;
    return *top;
}

// Climbs to the top because CreateTopLevel sets host_ and CreateFrame does not.
WebBrowser* Window::Host() const {
    const Window* top = this;
    while (Window* parent = top->Parent())
        top = parent;
    return top->host_.Get();
}

// Frame elements without a window are left out, so a position in the list counts windows, not
// elements. The pointers are not held: a caller that may run script while using them must take
// references first, as Unload does.
std::vector<Window*> Window::Frames() const {
    std::vector<Window*> frames;
    if (!document_) return frames;
    for (Element* element : document_->FrameElements()) {
        if (Window* frame = element->ContentWindow()) frames.push_back(frame);
    }
    return frames;
}

Window* Window::Frame(std::u16string_view name) const {
    const Element* element = document_ ? document_->FrameElementNamed(name) : nullptr;
    return element ? element->ContentWindow() : nullptr;
}

// Walks down one name at a time: for "main.menu" it finds the frame "main", then looks for "menu"
// inside it. An empty path gives this window, and a name that is not found ends the walk with
// null.
Window* Window::FrameAt(std::u16string_view path) {
    Window* window = this;
    while (!path.empty() && window) {
        const size_t dot = path.find(u'.');
        window = window->Frame(path.substr(0, dot));
        path = dot == std::u16string_view::npos ? std::u16string_view() : path.substr(dot + 1);
    }
    return window;
}

// Built from the top down, so a frame "menu" inside "main" of the main window reads
// "top.main.menu". Another top-level window goes by its name, or by "(window)" when it has none.
std::u16string Window::Path() const {
    if (const Window* parent = Parent()) return parent->Path() + u"." + name_;
    if (Browser* browser = GetBrowser(); browser && &browser->Top() == this) return u"top";
    return name_.empty() ? u"(window)" : name_;
}

// A true answer takes a slot that must come back through ReturnFrameSlot; otherwise the count
// creeps up until no more frames are allowed. A refusal changes nothing.
bool Window::TakeFrameSlot() {
    if (framesInTree_ >= Browser::kMaxFramesPerPage) return false;
    ++framesInTree_;
    return true;
}

void Window::ReturnFrameSlot() {
    // The test keeps an extra return from taking the count below zero.
    if (framesInTree_ > 0) --framesInTree_;
}

void Window::Navigate(std::u16string_view url, bool replace) {
    if (Browser* browser = GetBrowser()) browser->Navigate(*this, url, replace);
}

// Keeps two lists: history_ has addresses alone, while sessionHistory_ has what is needed to show
// a page again, including text that script wrote. With addHistoryEntry false, history_ is left
// alone and the current session entry is replaced.
void Window::ShowDocument(ComPtr<Document> document, bool addHistoryEntry,
                          std::optional<std::u16string> written) {
    // The address is read before the document is moved away below.
    SessionEntry entry{document->Url(), std::move(written)};
    // A document that script wrote into the window keeps the window's global scope, as in a browser.
    Display(std::move(document), entry.written.has_value());
    if (addHistoryEntry) {
        history_.push_back(document_->Url());
        // The addresses are for their count (history.length), which a browser gives up to its bound.
        size_t chars = 0;
        for (const std::u16string& url : history_)
            chars += url.size();
        // What counts against the common limit besides the addresses: the other windows' share and
        // this window's session entries. The addresses are left out because chars already has
        // them.
        const size_t besides = HistoryCharsElsewhere() + HistoryChars();
        size_t drop = 0;
        // Finds how many of the oldest addresses must go, then erases them in one step. With four
        // addresses and a limit of three, one is dropped. The newest stays even if it breaks a
        // limit alone, because the loop stops with one left.
        while (drop + 1 < history_.size() &&
               (history_.size() - drop > Browser::kMaxHistoryEntries || chars > Browser::kMaxHistoryChars ||
                besides + chars > Browser::kMaxAllHistoryChars))
            chars -= history_[drop++].size();
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    // The first document fills entry 0 whatever the caller asked for, as there is nothing yet to
    // replace or follow.
    if (sessionHistory_.empty()) {
        sessionHistory_.push_back(std::move(entry));
        historyEntry_ = 0;
    } else if (addHistoryEntry) {
        // Going to a new page from the middle of the list discards what lay ahead: with A, B, C
        // and A on show, moving to D leaves A, D and the index at 1.
        sessionHistory_.resize(historyEntry_ + 1);
        sessionHistory_.push_back(std::move(entry));
        ++historyEntry_;
        // The browser learns the index before old entries are dropped. ForgetOldestEntries may
        // then lower it and tells the browser by how much, so the two calls must stay in this
        // order.
        if (Browser* browser = GetBrowser()) browser->AddHistoryStep(*this, historyEntry_);
        ForgetOldestEntries();
    } else {
        // Replaces the current entry where it stands; entries before and after it stay reachable.
        sessionHistory_[historyEntry_] = std::move(entry);
    }
    // Reported once, after both lists have settled. Until then the browser's total has the old
    // figure, which is why HistoryCharsElsewhere subtracts the last reported count and not the
    // present one.
    ReportHistoryChars();
}

// Changes the address of the document and of its entry without loading anything or adding an
// entry. Text that script wrote stays with the entry, and the address is copied into it before
// being moved into the document.
void Window::MoveToFragment(std::u16string url) {
    if (!document_ || sessionHistory_.empty()) return;
    sessionHistory_[historyEntry_].url = url;
    document_->SetUrl(std::move(url));
    ReportHistoryChars();
}

size_t Window::AllHistoryChars() const {
    size_t chars = HistoryChars();
    for (const std::u16string& url : history_)
        chars += url.size();
    return chars;
}

size_t Window::HistoryCharsElsewhere() const {
    const std::shared_ptr<Browser> browser = browser_.lock();
    // The minimum keeps the unsigned subtraction from wrapping: a total of 100 with 30 reported
    // gives 70, and a total of 20 with 30 reported gives 0.
    return browser ? browser->HistoryChars() - std::min(browser->HistoryChars(), reportedHistoryChars_) : 0;
}

void Window::ReportHistoryChars() {
    // The browser gets the old and the new count together, so it can correct its total by the
    // difference. The new one is remembered for the next call and for the destructor.
    const size_t chars = AllHistoryChars();
    if (const std::shared_ptr<Browser> browser = browser_.lock())
        browser->CountHistoryChars(reportedHistoryChars_, chars);
    reportedHistoryChars_ = chars;
}

// Text that script wrote counts along with the address, as the entry keeps both. The unit is
// UTF-16 code units, not bytes.
size_t Window::EntryChars(const SessionEntry& entry) {
    return entry.url.size() + (entry.written ? entry.written->size() : 0);
}

size_t Window::HistoryChars() const {
    size_t chars = 0;
    for (const SessionEntry& entry : sessionHistory_)
        chars += EntryChars(entry);
    return chars;
}

void Window::ForgetOldestEntries() {
    size_t kept = HistoryChars();
    // AllHistoryChars less the session entries leaves the characters of history_; the other
    // windows' share is added to that.
    const size_t besides = AllHistoryChars() - kept + HistoryCharsElsewhere();
    size_t drop = 0;
    // Stops at the current entry, so the page on show and whatever lies ahead of it survive even
    // when a limit is still exceeded.
    while (drop < historyEntry_ &&
           (sessionHistory_.size() - drop > Browser::kMaxHistoryEntries || kept > Browser::kMaxHistoryChars ||
            besides + kept > Browser::kMaxAllHistoryChars))
        kept -= EntryChars(sessionHistory_[drop++]);
    if (drop == 0) return;
    sessionHistory_.erase(sessionHistory_.begin(),
                          sessionHistory_.begin() + static_cast<std::ptrdiff_t>(drop));
    // The index moves with the entries: entry 5 becomes entry 3 after two are dropped. The browser
    // is told the same number, since AddHistoryStep gave it indexes into this list.
    historyEntry_ -= drop;
    if (Browser* browser = GetBrowser()) browser->ForgetHistoryEntries(*this, drop);
}

void Window::ShowHistoryEntry(size_t entry) {
    // A step to an entry that has since been dropped or cut off does nothing.
    if (entry >= sessionHistory_.size()) return;
    historyEntry_ = entry;
    // A copy, because the unload handlers run by Display may change sessionHistory_ and leave a
    // reference dangling.
    const SessionEntry shown = sessionHistory_[entry];
    // Another fragment of the document on show is a move within it, as a navigation there is.
    if (!shown.written && document_ && IsFragmentMove(document_->Url(), shown.url)) {
        document_->SetUrl(shown.url);
        return;
    }
    const std::shared_ptr<Browser> browser = browser_.lock();  // the old page's unload may drop its owner
    // Fetched before the old page is unloaded. An entry written by script needs no fetch, as its
    // text was kept.
    const LoadedResource page = shown.written || !browser ? LoadedResource() : browser->Fetch(shown.url);
    ComPtr<Document> document = Document::Create(*this, shown.url);
    // A second reference, since the first is moved into the window and script run on the way may
    // put another document there. The loading below must still reach this one.
    const ComPtr<Document> loaded = document;
    Display(std::move(document));
    // Written text is parsed again from the entry and other pages load from what was fetched.
    // Without a browser the document stays blank, but its parsing is still brought to an end.
    if (shown.written) {
        loaded->LoadHtml(*shown.written);
    } else if (browser) {
        browser->LoadFetched(*loaded, page);
    } else {
        loaded->ParseEnded();
    }
}

void Window::Display(ComPtr<Document> document, bool keepScope) {
    if (document_) {
        Unload(false, keepScope);
        // Comes after Unload, so the unload handlers still ran with the old tree in its document.
        // The replacement below comes last for the same reason.
        if (Element* root = document_->DocumentElement()) document_->OnDisconnected(*root);
    }
    document_ = std::move(document);
    if (keepScope) {
        Browser* browser = GetBrowser();
        if (ScriptHost* host = browser ? browser->GetScriptHost() : nullptr) host->KeepScope(*this);
    }
    document_->NotifyChanged();
}

// Made on first use and charged to the page's account. Unload drops it, so the reference must not
// be kept beyond the page.
ScriptObject& Window::Globals() {
    if (!globals_) globals_ = ScriptObject::Create(memory_);
    return *globals_;
}

ScriptObject& Window::NavigatorExpandos() {
    if (!navigatorExpandos_) navigatorExpandos_ = ScriptObject::Create(memory_);
    return *navigatorExpandos_;
}

// The scope is remembered once the host gives one. Without a browser or host the answer is null
// and nothing is stored, so a later call tries again; after an unload that drops the scope, the
// next call asks the host anew.
IDispatch* Window::ScriptScope() {
    if (!scriptScope_) {
        Browser* browser = GetBrowser();
        ScriptHost* host = browser ? browser->GetScriptHost() : nullptr;
        if (host) scriptScope_ = host->GlobalScope(*this);
    }
    return scriptScope_.Get();
}

void Window::Unload() { Unload(false, false); }

void Window::Unload(bool withinTree, bool keepScope) {
    // A handler run below may drop the last other reference to this window.
    const ComPtr<Window> held(this);
    Browser* browser = GetBrowser();
    if (browser && document_ && !document_->IsUnloaded()) {
        // Marked before the handler runs, so an unload started from inside the handler does not
        // fire it a second time.
        document_->MarkUnloaded();
        browser->GiveUpFetches(*this, *document_);
        if (Element* body = document_->Body())
            browser->FireHandler(*body, u"onunload", u"unload", *body, nullptr);
    }
    // Held: a frame's unload handler may take another frame out of the page, which lets go of its window.
    std::vector<ComPtr<Window>> frames;
    for (Window* frame : Frames())
        frames.emplace_back(frame);
    // The frames lose their scopes even when this window keeps its own: their pages go away with
    // the document that held them.
    for (const ComPtr<Window>& frame : frames)
        frame->Unload(true, false);
    // A frame's dispid is an index into this list, so the numbers given out for the old page end
    // with it.
    frameDispatchNames_.clear();
    if (!keepScope) {
        // The window lets go of its own script objects before CloseScope tells the host to end the
        // scope.
        globals_.Reset();
        navigatorExpandos_.Reset();
        scriptScope_.Reset();
    }
    if (browser) {
        // The timers were the page's: they do not run in the next one, even in a scope it keeps.
        browser->ClearTimers(*this);
        ScriptHost* host = browser->GetScriptHost();
        // The withinTree flag tells the host whether this window goes as part of its parent's
        // unload or on its own account.
        if (host && !keepScope) host->CloseScope(*this, withinTree);
    }
}

void Window::MarkClosed() {
    closed_ = true;
    // A closed window lets go of its opener. Script may have made that the window itself (a page closes a
    // window unasked by "window.opener = window.self; self.close ()"), and the window would keep itself
    // alive after the browser let go of it. The member is empty before the opener is released.
    held_.Give(VariantTextBytes(opener_));
    const VARIANT opener = std::move(opener_);
}

// ---- IDispatch: the global scope, then frames by name ----

HRESULT Window::GetTypeInfoCount(uint32_t* count) { return AnswerNoTypeInfo(count); }

// Looks through the window's own members, the globals, the script scope and the frames, in that
// order, so a script variable hides a frame of the same name. A result other than
// DISP_E_UNKNOWNNAME from the first step ends the search.
HRESULT Window::GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) {
    if (names.empty()) return E_INVALIDARG;
    if (!dispids) return E_POINTER;
    HRESULT hr = FacesGetIDsOfNames({{&WindowMembers(), static_cast<IHTMLWindow2*>(this)},
                                     {&Window3Members(), static_cast<IHTMLWindow3*>(this)},
                                     {&Window4Members(), static_cast<IHTMLWindow4*>(this)}},
                                    names, dispids);
    if (hr != DISP_E_UNKNOWNNAME) return hr;
    // Tests the pointer instead of calling Globals, so a mere lookup does not create the object.
    // These dispids go out unshifted and must stay below kFrameDispidBase.
    if (globals_ && globals_->Has(names[0])) return globals_->GetIDsOfNames(names, dispids);
    if (IDispatch* scope = ScriptScope()) {
        hr = scope->GetIDsOfNames(names, dispids);
        // The first dispid is tested, not hr, since a member can be found while the name of one of
        // its arguments is not. Just that dispid is shifted, as the rest stand for arguments: the
        // scope's 3 goes out as 0x40003, and Invoke takes the base off again.
        if (dispids[0] != DISPID_UNKNOWN) {
            dispids[0] += kScriptDispidBase;
            return hr;
        }
    }
    // Clears what the scope lookup may have left, so a failure does not hand back stray numbers.
    for (size_t i = 0; i < names.size(); ++i)
        dispids[i] = DISPID_UNKNOWN;
    if (!Frame(names[0])) return DISP_E_UNKNOWNNAME;
    // A name keeps its place in the list, so asking again gives the same dispid; the third name
    // asked for gets 0x20002.
    size_t index = 0;
    while (index < frameDispatchNames_.size() && frameDispatchNames_[index] != names[0])
        ++index;
    if (index == frameDispatchNames_.size()) frameDispatchNames_.emplace_back(names[0]);
    dispids[0] = kFrameDispidBase + static_cast<DISPID>(index);
    // Further names would be arguments, and a frame takes none.
    return names.size() > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT Window::Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) {
    // Held: a member or a script function may unload the window, which replaces the global scope.
    const ComPtr<Window> held(this);
    HRESULT hr = S_OK;
    if (FacesInvoke({{&WindowMembers(), static_cast<IHTMLWindow2*>(this)},
                     {&Window3Members(), static_cast<IHTMLWindow3*>(this)},
                     {&Window4Members(), static_cast<IHTMLWindow4*>(this)}},
                    dispid, flags, params, result, &hr)) {
        return hr;
    }
    if (dispid >= kScriptDispidBase) {
        const ComPtr<IDispatch> scope(ScriptScope());
        if (!scope) return DISP_E_MEMBERNOTFOUND;
        // The client calling a page function enters the page's script; script of another window that
        // calls it stays the one that runs.
        Browser* browser = GetBrowser();
        std::optional<Browser::ScriptEntry> entry;
        // The optional keeps the entry until the call on the next line has returned, so the whole
        // run of the function counts as the page's script.
        if (browser && !browser->RunsScript()) entry.emplace(*browser, *this);
        return scope->Invoke(dispid - kScriptDispidBase, flags, params, result);
    }
    if (dispid < kFrameDispidBase) {
        // Held for the length of the call, which may unload the page and reset globals_. Without
        // the object no dispid in this range can have come from here, so there is nothing to
        // create.
        const ComPtr<ScriptObject> globals = globals_;
        if (!globals) return DISP_E_MEMBERNOTFOUND;
        return globals->Invoke(dispid, flags, params, result);
    }
    const size_t index = static_cast<size_t>(dispid - kFrameDispidBase);
    // The name is looked up again at each call: a frame replaced by another of the same name is
    // found, and one that has left the page gives DISP_E_MEMBERNOTFOUND.
    Window* frame = index < frameDispatchNames_.size() ? Frame(frameDispatchNames_[index]) : nullptr;
    // A frame can be read but not assigned, called or given arguments.
    if (!frame || !(flags & DISPATCH_PROPERTYGET) || !params.args.empty()) return DISP_E_MEMBERNOTFOUND;
    if (result) *result = VARIANT(static_cast<IDispatch*>(static_cast<IHTMLWindow2*>(frame)));
    return S_OK;
}

// ---- IHTMLFramesCollection2 ----

HRESULT Window::item(const VARIANT& index, VARIANT* result) {
    if (!result) return E_POINTER;
    result->Clear();
    // Script may pass a variable by reference, so the type is tested on the value behind it.
    const VARIANT& key = index.Dereference();
    Window* frame = nullptr;
    // Text is taken as a name and not converted, so "0" looks for a frame of that name and not for
    // the first frame.
    if (key.vt() == VT_BSTR) {
        frame = Frame(key.bstrVal().Text());
    } else {
        VARIANT number;
        if (FAILED(VariantChangeType(&number, key, VT_I4))) return E_INVALIDARG;
        const std::vector<Window*> frames = Frames();
        // The sign is tested before the cast to an unsigned type. With two frames, 0 and 1 are
        // found, while -1 and 2 end as DISP_E_MEMBERNOTFOUND.
        if (number.lVal() >= 0 && static_cast<size_t>(number.lVal()) < frames.size()) {
            frame = frames[static_cast<size_t>(number.lVal())];
        }
    }
    if (!frame) return DISP_E_MEMBERNOTFOUND;
    *result = VARIANT(static_cast<IDispatch*>(static_cast<IHTMLWindow2*>(frame)));
    return S_OK;
}

HRESULT Window::get_length(int32_t* length) { return PutInt(length, static_cast<int32_t>(Frames().size())); }

// ---- IHTMLWindow2 ----

HRESULT Window::get_frames(IHTMLFramesCollection2** frames) {
    if (!frames) return E_POINTER;
    // The window is its own frames collection, so length and item on the result come back to this
    // object.
    return ComPtr<IHTMLFramesCollection2>(static_cast<IHTMLWindow2*>(this)).CopyTo(frames);
}

HRESULT Window::get_name(BSTR* name) { return PutText(name, name_); }

HRESULT Window::put_name(const BSTR& name) {
    // The charge is changed first, so a name that does not fit the account is refused with the old
    // one still in place.
    if (!held_.Replace(TextBytes(name_.size()), TextBytes(name.Length()))) return E_OUTOFMEMORY;
    name_ = name.Text();
    return S_OK;
}

HRESULT Window::get_parent(IHTMLWindow2** parent) {
    if (!parent) return E_POINTER;
    Window* window = Parent();
    // A window without a parent answers with itself, so script can tell the top by comparing
    // parent with self.
    return ComPtr<IHTMLWindow2>(window ? window : this).CopyTo(parent);
}

HRESULT Window::get_top(IHTMLWindow2** top) {
    if (!top) return E_POINTER;
    return ComPtr<IHTMLWindow2>(&Top()).CopyTo(top);
}

HRESULT Window::get_self(IHTMLWindow2** self) {
    if (!self) return E_POINTER;
    return ComPtr<IHTMLWindow2>(this).CopyTo(self);
}

HRESULT Window::get_opener(VARIANT* opener) {
    if (!opener) return E_POINTER;
    *opener = opener_;
    return S_OK;
}

HRESULT Window::put_opener(const VARIANT& opener) {
    if (!held_.Replace(VariantTextBytes(opener_), VariantTextBytes(opener.Dereference())))
        return E_OUTOFMEMORY;
    // Stores the value and not the reference, which could point at a variable that ends with the
    // caller. The charge above covers the text in the value, not an object it refers to.
    opener_ = opener.Dereference();
    return S_OK;
}

HRESULT Window::get_document(IHTMLDocument2** document) {
    if (!document) return E_POINTER;
    return ComPtr<IHTMLDocument2>(document_.Get()).CopyTo(document);
}

HRESULT Window::get_location(IHTMLLocation** location) {
    if (!location) return E_POINTER;
    // A new object at each call, tied to the window by a weak reference; nothing is cached, so two
    // reads do not give the same object.
    return ComPtr<IHTMLLocation>(Location::Create(*this).Get()).CopyTo(location);
}

HRESULT Window::get_navigator(IOmNavigator** navigator) {
    if (!navigator) return E_POINTER;
    return ComPtr<IOmNavigator>(Navigator::Create(*this).Get()).CopyTo(navigator);
}

HRESULT Window::get_history(IOmHistory** history) {
    if (!history) return E_POINTER;
    return ComPtr<IOmHistory>(History::Create(*this).Get()).CopyTo(history);
}

HRESULT Window::get_screen(IHTMLScreen** screen) {
    if (!screen) return E_POINTER;
    Browser* browser = GetBrowser();
    // Fails without a browser because the screen's numbers come from it.
    if (!browser) return E_FAIL;
    return ComPtr<IHTMLScreen>(Screen::Create(browser->Screen()).Get()).CopyTo(screen);
}

HRESULT Window::get_closed(VARIANT_BOOL* closed) {
    if (!closed) return E_POINTER;
    *closed = ToVariantBool(closed_);
    return S_OK;
}

HRESULT Window::close() {
    Browser* browser = GetBrowser();
    if (!browser || Parent()) return S_OK;  // a frame does not close
    // Handed to the browser; closed_ is not set here but in MarkClosed.
    browser->CloseWindow(*this);
    return S_OK;
}

HRESULT Window::focus() {
    Browser* browser = GetBrowser();
    if (!browser || closed_) return E_FAIL;
    // Journalled even when nothing can be raised, as for a frame or a window without a native
    // frame.
    browser->Record(u"focus " + Path());
    // The browser brings the window the page focuses to the front, over its other windows.
    if (const HWND frame = FrameWindow()) SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return S_OK;
}

HRESULT Window::get_status(BSTR* status) { return PutText(status, status_); }

namespace {

// A status text as the window keeps it: a page that sets a text of megabytes keeps no more than a line.
std::u16string StatusText(const BSTR& text) {
    return std::u16string(TextPrefix(text.Text(), Browser::kMaxStatusChars));
}

}  // namespace

HRESULT Window::put_status(const BSTR& status) {
    // Not charged to the account, unlike the name: the length limit alone bounds what is kept.
    status_ = StatusText(status);
    return S_OK;
}

HRESULT Window::get_defaultStatus(BSTR* status) { return PutText(status, defaultStatus_); }

HRESULT Window::put_defaultStatus(const BSTR& status) {
    defaultStatus_ = StatusText(status);
    return S_OK;
}

HRESULT Window::execScript(const BSTR& code, const BSTR& language, VARIANT* result) {
    Browser* browser = GetBrowser();
    if (!browser || closed_) return E_FAIL;
    // Emptied before the run, so a script that fails without an answer does not leave the caller's
    // old value there.
    if (result) result->Clear();
    return browser->RunScript(*this, code.Text(), language.IsEmpty() ? u"JScript" : language.Text(), result);
}

HRESULT Window::setTimeout(const BSTR& code, int32_t milliseconds, const VARIANT& language,
                           int32_t* timerId) {
    if (!timerId) return E_POINTER;
    *timerId = 0;
    Browser* browser = GetBrowser();
    if (!browser || closed_) return E_FAIL;
    // The language is optional: a missing, empty or non-text argument means JScript. The id was
    // set to 0 above, so a refused call does not leave a stale one.
    const VARIANT& languageValue = language.Dereference();
    const std::u16string languageName = languageValue.vt() == VT_BSTR && !languageValue.bstrVal().IsEmpty()
                                            ? languageValue.bstrVal().Text()
                                            : u"JScript";
    *timerId = browser->AddTimer(*this, code.Text(), languageName, milliseconds);
    return S_OK;
}

HRESULT Window::clearTimeout(int32_t timerId) {
    // S_OK comes back whether or not such a timer exists, so clearing twice does no harm to the
    // caller.
    if (Browser* browser = GetBrowser()) browser->ClearTimer(*this, timerId);
    return S_OK;
}

HRESULT Window::open(const BSTR& url, const BSTR& name, const BSTR& features, VARIANT_BOOL replace,
                     IHTMLWindow2** window) {
    if (!window) return E_POINTER;
    *window = nullptr;
    Browser* browser = GetBrowser();
    if (!browser || closed_) return E_FAIL;
    // As a browser does, a name finds a frame of the page as well as a window ("_self", "_parent" and
    // "_top" name those seen from this window); the frame goes to the address instead of a new window.
    const std::u16string& target = name.Text();
    if (!target.empty() && target != u"_blank") {
        Window* found = browser->FindTargetWindow(*this, target);
        // Takes frames and the names that begin with an underscore. Another top-level window found
        // under a plain name falls through to OpenWindow, which gets the name as its target.
        if (found && (found->Parent() || target.starts_with(u'_'))) {
            // Held because the navigation may let go of the window before it is returned. An empty
            // address skips the navigation and just returns the window found.
            const ComPtr<Window> held(found);
            if (!url.Text().empty()) found->Navigate(url.Text(), replace != VARIANT_FALSE);
            return ComPtr<IHTMLWindow2>(held.Get()).CopyTo(window);
        }
    }
    const ComPtr<Window> opened =
        browser->OpenWindow(*this, url.Text(), target, features.Text(), replace != VARIANT_FALSE);
    return ComPtr<IHTMLWindow2>(opened.Get()).CopyTo(window);
}

HRESULT Window::navigate(const BSTR& url) {
    if (closed_) return E_FAIL;
    Navigate(url.Text(), false);
    return S_OK;
}

HRESULT Window::showModalDialog(const BSTR& url, const VARIANT& argument, const VARIANT& options,
                                VARIANT* result) {
    Browser* browser = GetBrowser();
    if (!browser || closed_) return E_FAIL;
    if (result) result->Clear();
    // The address is the calling script's page's, as for every address script names.
    const std::u16string address =
        url.Text().empty() ? std::u16string() : browser->ResolveScriptUrl(*this, url.Text());
    return browser->ShowModalDialog(*this, address, argument, options, result);
}

HRESULT Window::moveTo(int32_t x, int32_t y) {
    Browser* browser = GetBrowser();
    if (!browser || closed_) return E_FAIL;
    // The numbers are stored first, so a window without a native frame still answers with the
    // place it was given.
    geometry_.left = geometry_.screenLeft = x;
    geometry_.top = geometry_.screenTop = y;
    if (const HWND frame = FrameWindow())
        SetWindowPos(frame, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    browser->Record(u"moveTo " + Path() + u" " + ToU16(x) + u"," + ToU16(y));
    return S_OK;
}

HRESULT Window::resizeTo(int32_t width, int32_t height) {
    Browser* browser = GetBrowser();
    if (!browser || closed_) return E_FAIL;
    geometry_.width = width;
    geometry_.height = height;
    if (const HWND frame = FrameWindow())
        SetWindowPos(frame, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    browser->Record(u"resizeTo " + Path() + u" " + ToU16(width) + u"," + ToU16(height));
    return S_OK;
}

HRESULT Window::resizeBy(int32_t dx, int32_t dy) {
    // Refreshes the size first, since the user may have resized the window in the meantime. At a
    // width of 800 now, a dx of 50 asks resizeTo for 850.
    FollowFrameWindow();
    return resizeTo(geometry_.width + dx, geometry_.height + dy);
}

// ---- IHTMLWindow3 and IHTMLWindow4 ----

HRESULT Window::get_screenLeft(int32_t* left) {
    // Refreshed because the stored numbers are the fallback when ClientOrigin has no tab window to
    // measure.
    FollowFrameWindow();
    return PutInt(left, ClientOrigin().value_or(POINT{geometry_.screenLeft, geometry_.screenTop}).x);
}

HRESULT Window::get_screenTop(int32_t* top) {
    FollowFrameWindow();
    return PutInt(top, ClientOrigin().value_or(POINT{geometry_.screenLeft, geometry_.screenTop}).y);
}

std::optional<POINT> Window::ClientOrigin() const {
    // As a browser answers screenLeft and screenTop: where the page's client area begins on the screen.
    WebBrowser* host = Parent() ? nullptr : host_.Get();
    const HWND tab = host ? host->TabHandle() : nullptr;
    // IsWindow is asked because the host may still have the handle of a window that was destroyed.
    // No value sends the callers to the stored geometry.
    if (!tab || !IsWindow(tab)) return std::nullopt;
    POINT origin{0, 0};
    // Turns the client area's own corner into screen coordinates: a page area that begins 100
    // across and 150 down the screen gives 100, 150.
    ClientToScreen(tab, &origin);
    return origin;
}

// The numbers are as fresh as this call; a caller that keeps the reference does not see later
// moves by the user until something refreshes them again.
WindowGeometry& Window::Geometry() {
    FollowFrameWindow();
    return geometry_;
}

// Null for a frame, which has no native window of its own, so moveTo and resizeTo on a frame
// change just the stored numbers and the journal.
HWND Window::FrameWindow() const {
    if (Parent()) return nullptr;
    WebBrowser* host = host_.Get();
    const HWND frame = host ? host->FrameHandle() : nullptr;
    return frame && IsWindow(frame) ? frame : nullptr;
}

void Window::FollowFrameWindow() {
    RECT place;
    const HWND frame = FrameWindow();
    // Without a window to measure, the stored geometry stays as it was, including what moveTo and
    // resizeTo put there.
    if (!frame || !GetWindowRect(frame, &place)) return;
    geometry_.left = geometry_.screenLeft = place.left;
    geometry_.top = geometry_.screenTop = place.top;
    // The right and bottom edges lie just outside the window, so a left of 100 and a right of 900
    // give a width of exactly 800.
    geometry_.width = place.right - place.left;
    geometry_.height = place.bottom - place.top;
}

HRESULT Window::print() {
    Browser* browser = GetBrowser();
    if (!browser || closed_) return E_FAIL;
    // The request is journalled and nothing is sent to a printer here.
    browser->Record(u"print " + Path());
    return S_OK;
}

HRESULT Window::get_frameElement(IHTMLFrameBase** element) {
    if (!element) return E_POINTER;
    // CreateFrame alone sets the element, so a top-level window has none to give, and neither does
    // a frame whose element is gone.
    return ComPtr<IHTMLFrameBase>(frameElement_.Get()).CopyTo(element);
}

}  // namespace platform
