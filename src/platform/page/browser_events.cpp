/*
 * Carries a browser's navigation and download events to its listeners. A WebBrowser method picks
 * the browser object that stands for the window, BrowserEventSource packs the event's values into
 * VARIANTs, and ConnectionPoint::Fire passes them to each listener's Invoke. By-reference
 * parameters point at locals of the event method, so what a listener writes to them can be read
 * once Fire returns. A handler may change the listener table or drop references in mid-event,
 * which is why the code works on copies and holds its own references during a call.
 */
#include "platform/page/browser_events.h"

#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/window.h"

namespace platform {

namespace {

// The browser object of a frame, as a browser names a frame in its events: its document and address, and
// no window handle of its own.
class FrameBrowser final : public TypedPageObject<IWebBrowser2> {
public:
    // Only a weak reference is kept, so a listener that holds on to this object does not keep the
    // frame's window alive.
    explicit FrameBrowser(Window& frame) : frame_(frame.Weak()) {}

    HRESULT get_HWND(HWND* window) override {
        if (!window) return E_POINTER;
        *window = nullptr;
        return E_FAIL;
    }
    HRESULT get_Document(IDispatch** document) override {
        if (!document) return E_POINTER;
        *document = nullptr;
        // The window may be gone by the time a listener asks; the caller then gets E_FAIL and a
        // null document.
        Window* window = frame_.Get();
        if (!window) return E_FAIL;
        return ComPtr<IDispatch>(static_cast<IHTMLDocument2*>(window->GetDocument())).CopyTo(document);
    }
    HRESULT get_LocationURL(BSTR* url) override {
        if (!url) return E_POINTER;
        // Unlike get_Document, a vanished window or missing document is no error here: the caller
        // gets empty text and S_OK.
        Window* window = frame_.Get();
        Document* document = window ? window->GetDocument() : nullptr;
        *url = BSTR(document ? document->Url() : std::u16string());
        return S_OK;
    }

private:
    WeakRef<Window> frame_;
};

// The name a frame's events carry as their target frame; empty for a top-level window.
std::u16string_view TargetFrameOf(const Window& window) {
    // The result is a view, so it has to be used before the window's name can change; the event
    // methods copy it into a BSTR before they call a listener.
    return window.Parent() ? std::u16string_view(window.Name()) : std::u16string_view();
}

}  // namespace

// ---- ConnectionPoint ----

ComPtr<ConnectionPoint> ConnectionPoint::Create() {
    ComPtr<ConnectionPoint> point;
    // The count starts at one, and Attach takes over that first reference without adding another.
    point.Attach(new ConnectionPoint());
    return point;
}

HRESULT ConnectionPoint::QueryInterface(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid != IUnknown::kIid && iid != IConnectionPoint::kIid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

uint32_t ConnectionPoint::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t ConnectionPoint::Release() {
    // fetch_sub gives the count before the subtraction, hence the extra minus one. The
    // acquire-release order makes the other threads' last uses of the object visible before the
    // delete.
    const uint32_t remaining = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    ComPtr<IDispatch> listener;
    // The table keeps the listener's IDispatch rather than the IUnknown passed in, since Fire
    // needs Invoke. Advising the same sink twice makes two entries with two cookies, and it then
    // hears each event twice.
    if (FAILED(QueryInterfaceTo(sink, &listener)) || !listener) return CONNECT_E_CANNOTCONNECT;
    *cookie = nextCookie_++;
    sinks_.emplace(*cookie, std::move(listener));
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    // The listener goes after the table has changed: letting it go may unadvise another.
    const auto found = sinks_.find(cookie);
    if (found == sinks_.end()) return CONNECT_E_NOCONNECTION;
    // Moving the pointer out means the erase releases nothing; the reference drops only when this
    // local goes at the return.
    const ComPtr<IDispatch> listener = std::move(found->second);
    sinks_.erase(found);
    return S_OK;
}

void ConnectionPoint::Fire(DISPID dispid, std::span<const VARIANT> parameters) {
    // A handler may release the last outside reference to this point, and the loop still reads
    // sinks_ after that call.
    const ComPtr<ConnectionPoint> held(this);
    // The copy keeps the loop valid when a handler advises or unadvises, and keeps each listener
    // alive through its own call. The map is ordered by cookie, so listeners are called in the
    // order they were advised, and one added during the event waits for the next.
    std::vector<std::pair<DWORD, ComPtr<IDispatch>>> listeners(sinks_.begin(), sinks_.end());
    for (const auto& [cookie, listener] : listeners) {
        // One unadvised by an earlier listener hears no more.
        if (!sinks_.contains(cookie)) continue;
        // Invoke expects the last parameter first: of the seven of BeforeNavigate2, cancel lands
        // at index 0 and the browser at index 6. Each listener gets a fresh array, but
        // by-reference entries still lead to the same shared values.
        std::vector<VARIANT> reversed(parameters.rbegin(), parameters.rend());
        // There are no named arguments. The result of Invoke is dropped, so a listener that fails
        // does not keep the event from the others.
        DISPPARAMS params{reversed, {}};
        (void)listener->Invoke(dispid, DISPATCH_METHOD, params, nullptr);
    }
}

// ---- BrowserEventSource ----

BrowserEventSource::BrowserEventSource() : point_(ConnectionPoint::Create()) {}

bool BrowserEventSource::BeforeNavigate2(IDispatch* browser, std::u16string_view url,
                                         std::u16string_view targetFrame) {
    // These locals must outlive the Fire call, because the parameters below hold their addresses.
    // Flags, post data and headers carry no information about the navigation: they are the same
    // for every call.
    VARIANT address{BSTR(url)};
    VARIANT flags{int32_t{0}};
    VARIANT frame{BSTR(targetFrame)};
    VARIANT postData;
    VARIANT headers{BSTR(u"")};
    // All listeners share this one variable, so a later one sees an earlier one's answer and can
    // overturn it.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    const VARIANT parameters[] = {VARIANT(browser),       VARIANT::ByRef(&address),  VARIANT::ByRef(&flags),
                                  VARIANT::ByRef(&frame), VARIANT::ByRef(&postData), VARIANT::ByRef(&headers),
                                  VARIANT::ByRef(&cancel)};
    point_->Fire(DISPID_BEFORENAVIGATE2, parameters);
    // Only the exact value VARIANT_TRUE cancels; other non-zero values do not.
    return cancel == VARIANT_TRUE;
}

void BrowserEventSource::NavigateComplete2(IDispatch* browser, std::u16string_view url) {
    VARIANT address{BSTR(url)};
    const VARIANT parameters[] = {VARIANT(browser), VARIANT::ByRef(&address)};
    point_->Fire(DISPID_NAVIGATECOMPLETE2, parameters);
}

void BrowserEventSource::DocumentComplete(IDispatch* browser, std::u16string_view url) {
    VARIANT address{BSTR(url)};
    const VARIANT parameters[] = {VARIANT(browser), VARIANT::ByRef(&address)};
    point_->Fire(DISPID_DOCUMENTCOMPLETE, parameters);
}

void BrowserEventSource::DownloadBegin() { point_->Fire(DISPID_DOWNLOADBEGIN, {}); }

void BrowserEventSource::DownloadComplete() { point_->Fire(DISPID_DOWNLOADCOMPLETE, {}); }

void BrowserEventSource::NavigateError(IDispatch* browser, std::u16string_view url,
                                       std::u16string_view targetFrame, int32_t status) {
    VARIANT address{BSTR(url)};
    VARIANT frame{BSTR(targetFrame)};
    VARIANT code{status};
    // The page the browser shows in place of the one that failed is not held back by a listener here.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    const VARIANT parameters[] = {VARIANT(browser), VARIANT::ByRef(&address), VARIANT::ByRef(&frame),
                                  VARIANT::ByRef(&code), VARIANT::ByRef(&cancel)};
    point_->Fire(DISPID_NAVIGATEERROR, parameters);
}

bool BrowserEventSource::FileDownload(bool activeDocument) {
    // Listeners get the address of this copy; what they write to it goes no further, and only
    // cancel is read back.
    VARIANT_BOOL active = activeDocument ? VARIANT_TRUE : VARIANT_FALSE;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    const VARIANT parameters[] = {VARIANT::ByRef(&active), VARIANT::ByRef(&cancel)};
    point_->Fire(DISPID_FILEDOWNLOAD, parameters);
    return cancel == VARIANT_TRUE;
}

// ---- WebBrowser's events ----

HRESULT WebBrowser::FindConnectionPoint(const IID& iid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    // Only one event interface is offered, so there is a single point to give out, the one all
    // events are fired through.
    if (iid != DIID_DWebBrowserEvents2) return CONNECT_E_NOCONNECTION;
    return ComPtr<IConnectionPoint>(events_.Point()).CopyTo(point);
}

// Returns a borrowed pointer. Callers wrap it in a ComPtr at once, since a later call may drop the
// entry that owns it.
IDispatch* WebBrowser::BrowserObjectOf(Window& window) {
    if (!window.Parent()) return static_cast<IWebBrowser2*>(this);
    // Entries whose window is gone are cleared on each frame lookup, or the list would grow with
    // every frame ever shown.
    std::erase_if(frameBrowsers_, [](const auto& entry) { return entry.first.Get() == nullptr; });
    for (const auto& [frame, browser] : frameBrowsers_) {
        // A frame keeps the same browser object from one event to the next, so a listener can
        // match a frame's DocumentComplete to its BeforeNavigate2 by pointer.
        if (frame.Get() == &window) return browser.Get();
    }
    frameBrowsers_.emplace_back(window.Weak(), MakePageObject<FrameBrowser>(window));
    return frameBrowsers_.back().second.Get();
}

bool WebBrowser::FireBeforeNavigate(Window& window, std::u16string_view url) {
    // Held for the whole event: a handler may remove the frame, and an event fired from within it
    // may then drop the list's reference.
    const ComPtr<IDispatch> browser(BrowserObjectOf(window));
    return events_.BeforeNavigate2(browser.Get(), url, TargetFrameOf(window));
}

void WebBrowser::FireNavigateError(Window& window, std::u16string_view url, int32_t status) {
    const ComPtr<IDispatch> browser(BrowserObjectOf(window));
    events_.NavigateError(browser.Get(), url, TargetFrameOf(window), status);
}

void WebBrowser::FireNavigateComplete(Window& window, std::u16string_view url) {
    const ComPtr<IDispatch> browser(BrowserObjectOf(window));
    events_.NavigateComplete2(browser.Get(), url);
}

void WebBrowser::FireDocumentComplete(Window& window, std::u16string_view url) {
    const ComPtr<IDispatch> browser(BrowserObjectOf(window));
    events_.DocumentComplete(browser.Get(), url);
}

}  // namespace platform
