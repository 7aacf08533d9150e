// A window: a top-level browser window or a frame. It shows one document at a time (a navigation replaces
// it), names its frames (the FRAME and IFRAME elements of its document, in order), runs script through the
// browser's script host, keeps timers on the clock, and has a location, navigator, history and screen.
// Through IDispatch it answers its DOM members (document, top, location, open, ...), then the variables and
// functions of its global scope (what the script host keeps for the page, and Globals, which a test or a
// fake host fills: "FindCommand", "K_App", "X_Shadow"), then its frames by name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/memory_account.h"
#include "platform/com/com_ptr.h"
#include "platform/com/script_object.h"
#include "platform/page/html_dom.h"
#include "platform/page/page_object.h"
#include "platform/ui/wintypes.h"

namespace platform {

class Browser;
class Document;
class Element;
class WebBrowser;

// Where a window is on the screen. A top-level window's outer rectangle moves with moveTo and resizeTo;
// screenLeft and screenTop are the content area's corner (for a frame, as its builder sets them).
struct WindowGeometry {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t screenLeft = 0;
    int32_t screenTop = 0;
};

class Window final : public IHTMLWindow2, public IHTMLWindow3, public IHTMLWindow4 {
public:
    // A top-level window shown by `host`, with an empty document at "about:blank".
    static ComPtr<Window> CreateTopLevel(Browser& browser, WebBrowser& host, std::u16string_view name);
    // The window of a FRAME or IFRAME element, named after the element.
    static ComPtr<Window> CreateFrame(Browser& browser, Element& frameElement);

    // ---- The model's own interface ----
    Browser* GetBrowser() const;
    Document* GetDocument() const { return document_.Get(); }
    const std::u16string& Name() const { return name_; }
    // The window whose document holds this frame; null for a top-level window.
    Window* Parent() const;
    Window& Top();
    Element* FrameElement() const { return frameElement_.Get(); }
    // A frame whose element left its page, or whose page went: it shows nothing more.
    bool IsDetachedFrame() const;
    // The web browser of the top-level window.
    WebBrowser* Host() const;
    std::vector<Window*> Frames() const;
    // The direct frame of that name (exact), or null.
    Window* Frame(std::u16string_view name) const;
    // The frame at a dotted path of direct frame names ("_zorclient._zorcontent"), or null; the empty path
    // is this window.
    Window* FrameAt(std::u16string_view path);
    // A readable name for the journal: the dotted path of frame names from the top ("top" itself).
    std::u16string Path() const;

    // The memory account of the window's page (Browser::kPageMemoryBytes): a top-level window's own, which
    // its frames share. A frame keeps the account of the page it was made in.
    const std::shared_ptr<MemoryAccount>& Memory() const { return memory_; }
    // Names of the window's global scope that the host keeps outside the script engine (made on first use).
    ScriptObject& Globals();
    ScriptObject& NavigatorExpandos();
    // A top-level window shown in a frame window of the window system follows that window's place.
    WindowGeometry& Geometry();
    // The status texts script gives the window, each cut at Browser::kMaxStatusChars.
    const std::u16string& Status() const { return status_; }
    const std::u16string& DefaultStatus() const { return defaultStatus_; }
    // The addresses this window showed with a history entry, oldest first.
    const std::vector<std::u16string>& HistoryEntries() const { return history_; }
    // Closed, or closing once the call that closed it has returned.
    bool IsClosed() const { return closed_; }
    const VARIANT& Opener() const { return opener_; }

    // Shows a new document for the address: the browser's resource loader gives its HTML, if any.
    void Navigate(std::u16string_view url, bool replace);
    // Puts a document in place of the current one (navigation does this). With `addHistoryEntry` the
    // document becomes a new entry of the window's session history (dropping the entries ahead of the
    // current one), else it takes the current entry's place. A document written by script keeps its
    // text in the entry (`written`), since no address gives it again, and it keeps the window's global
    // scope, as document.open does in a browser: what the page before put there stays, its timers do not.
    void ShowDocument(ComPtr<Document> document, bool addHistoryEntry,
                      std::optional<std::u16string> written = std::nullopt);
    // The document on show moves to another fragment of its address (IsFragmentMove): it stays, at the
    // new address, which its history entry takes; no entry is added.
    void MoveToFragment(std::u16string url);
    // Shows the entry of the session history again, as the browser's Back and Forward do: a written
    // document from its text, another from its address; its onload runs as on its first load. An entry at
    // another fragment of the document on show moves within it.
    void ShowHistoryEntry(size_t entry);
    size_t CurrentHistoryEntry() const { return historyEntry_; }
    size_t HistoryEntryCount() const { return sessionHistory_.size(); }
    // The characters the session history keeps: its addresses and written texts.
    size_t HistoryChars() const;
    // A window keeps at most Browser::kMaxHistoryEntries entries, with Browser::kMaxHistoryChars of
    // addresses and written text among them, and all windows together Browser::kMaxAllHistoryChars; past
    // any, the window that adds an entry forgets its oldest.
    // The address of an entry of the session history; empty for none.
    std::u16string HistoryEntryUrl(size_t entry) const {
        return entry < sessionHistory_.size() ? sessionHistory_[entry].url : std::u16string();
    }
    // The page unloads: its onunload handler runs, its frames unload, the global scope empties and timers
    // stop.
    void Unload();
    // A top-level window closes (close(), or the browser going away); it lets go of its opener.
    void MarkClosed();
    // The window reads as closed from now on; the browser closes it once no call runs.
    void MarkClosing() { closed_ = true; }
    // The frames connected in the tree below this top-level window, however deep: a page gets at most
    // Browser::kMaxFramesPerPage of them. TakeFrameSlot answers false, counting nothing, when the page has
    // them all; a frame element that lets go of its window gives its slot back.
    bool TakeFrameSlot();
    void ReturnFrameSlot();
    int FramesInTree() const { return framesInTree_; }
    // A navigation of the window is asked for: answers its number. Only the latest one asked for takes
    // place when several wait for the call that asked for them to end.
    uint64_t StartNavigation() { return ++navigations_; }
    bool IsLatestNavigation(uint64_t navigation) const { return navigation == navigations_; }
    // The number of the latest navigation asked for: one asked for later reads as not the latest.
    uint64_t LatestNavigation() const { return navigations_; }

    // ---- IUnknown and IDispatch ----
    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override { return refs_.Add(); }
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetIDsOfNames(std::span<const std::u16string_view> names, DISPID* dispids) override;
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override;

    // ---- IHTMLFramesCollection2 ----
    HRESULT item(const VARIANT& index, VARIANT* result) override;
    HRESULT get_length(int32_t* length) override;

    // ---- IHTMLWindow2 ----
    HRESULT get_frames(IHTMLFramesCollection2** frames) override;
    HRESULT get_name(BSTR* name) override;
    HRESULT put_name(const BSTR& name) override;
    HRESULT get_parent(IHTMLWindow2** parent) override;
    HRESULT get_top(IHTMLWindow2** top) override;
    HRESULT get_self(IHTMLWindow2** self) override;
    HRESULT get_opener(VARIANT* opener) override;
    HRESULT put_opener(const VARIANT& opener) override;
    HRESULT get_document(IHTMLDocument2** document) override;
    HRESULT get_location(IHTMLLocation** location) override;
    HRESULT get_navigator(IOmNavigator** navigator) override;
    HRESULT get_history(IOmHistory** history) override;
    HRESULT get_screen(IHTMLScreen** screen) override;
    HRESULT get_closed(VARIANT_BOOL* closed) override;
    HRESULT close() override;
    HRESULT focus() override;
    HRESULT get_status(BSTR* status) override;
    HRESULT put_status(const BSTR& status) override;
    HRESULT get_defaultStatus(BSTR* status) override;
    HRESULT put_defaultStatus(const BSTR& status) override;
    HRESULT execScript(const BSTR& code, const BSTR& language, VARIANT* result) override;
    HRESULT setTimeout(const BSTR& code, int32_t milliseconds, const VARIANT& language,
                       int32_t* timerId) override;
    HRESULT clearTimeout(int32_t timerId) override;
    HRESULT open(const BSTR& url, const BSTR& name, const BSTR& features, VARIANT_BOOL replace,
                 IHTMLWindow2** window) override;
    HRESULT navigate(const BSTR& url) override;
    HRESULT showModalDialog(const BSTR& url, const VARIANT& argument, const VARIANT& options,
                            VARIANT* result) override;
    HRESULT moveTo(int32_t x, int32_t y) override;
    HRESULT resizeTo(int32_t width, int32_t height) override;
    HRESULT resizeBy(int32_t dx, int32_t dy) override;

    // ---- IHTMLWindow3 ----
    HRESULT get_screenLeft(int32_t* left) override;
    HRESULT get_screenTop(int32_t* top) override;
    HRESULT print() override;

    // ---- IHTMLWindow4 ----
    HRESULT get_frameElement(IHTMLFrameBase** element) override;

    // The window an IHTMLWindow2 pointer stands for; null when it is none of the model's.
    static Window* From(IHTMLWindow2* window);

    WeakRef<Window> Weak() const { return anchor_.Ref(); }

private:
    Window(Browser& browser, std::u16string name);
    ~Window();
    void SetMemory(std::shared_ptr<MemoryAccount> memory);

    // The document takes the place of the one on show, which unloads; with `keepScope` (a document that
    // script wrote) the window's global scope, its navigator's expandos among it, stays for the new one.
    void Display(ComPtr<Document> document, bool keepScope = false);
    // Forgets the oldest entries of the session history past the window's bounds (never the current one).
    void ForgetOldestEntries();
    // The characters of both histories: the addresses (history.length's) and the session entries.
    size_t AllHistoryChars() const;
    // What the other windows' histories keep, by what each last told the browser.
    size_t HistoryCharsElsewhere() const;
    // Tells the browser what this window's histories keep now.
    void ReportHistoryChars();
    // Unload, `withinTree` for a frame whose parent unloads with it; `keepScope` as for Display.
    void Unload(bool withinTree, bool keepScope);
    // The window system's frame window of a top-level window, or null.
    HWND FrameWindow() const;
    void FollowFrameWindow();
    // The screen point of the top page's client area (the tab window's); nullopt for a frame or a window
    // without a tab.
    std::optional<POINT> ClientOrigin() const;
    // The script host's view of the global scope, kept for the page's life so that its dispids hold.
    IDispatch* ScriptScope();

    RefCount refs_;
    std::weak_ptr<Browser> browser_;
    WeakRef<WebBrowser> host_;       // top-level windows
    WeakRef<Element> frameElement_;  // frames
    bool frame_ = false;             // made for a frame element
    std::u16string name_;
    std::shared_ptr<MemoryAccount> memory_;
    MemoryCharge held_;  // what script put into the window itself: its name and opener
    ComPtr<Document> document_;
    ComPtr<ScriptObject> globals_;                    // null until used
    ComPtr<ScriptObject> navigatorExpandos_;          // null until used
    ComPtr<IDispatch> scriptScope_;                   // null until asked for
    std::vector<std::u16string> frameDispatchNames_;  // a frame's dispid is its name's index here
    VARIANT opener_;
    WindowGeometry geometry_;
    std::u16string status_;
    std::u16string defaultStatus_;
    std::vector<std::u16string> history_;
    // The session history: the window's first document, then each entry added after it.
    struct SessionEntry {
        std::u16string url;
        std::optional<std::u16string> written;
    };
    std::vector<SessionEntry> sessionHistory_;
    // What an entry keeps: its address, and the text of the document script wrote.
    static size_t EntryChars(const SessionEntry& entry);
    size_t historyEntry_ = 0;
    size_t reportedHistoryChars_ = 0;  // what the browser counts of this window's histories
    uint64_t navigations_ = 0;
    int framesInTree_ = 0;  // a top-level window's: the frames of its page and theirs
    bool closed_ = false;
    WeakAnchor<Window> anchor_{this};  // last, so references read null before the members go
};

}  // namespace platform
