/*
 * Hosts an HTML editing control in a child window and drives it from window messages. A host's
 * WM_CREATE makes a ControlHost and, over about:blank, an EditingBrowser, whose constructor nests
 * three windows and attaches an HtmlEditor to the top document. Keys reach the innermost window
 * and go to the editor; its change listener invalidates that window and posts one message, from
 * which the sinks are told. Two tables hold raw pointers by window, so an entry must go before its
 * object does. WM_DESTROY on the host closes the control and then drops the references.
 */
#include "platform/page/editing_browser.h"

#include <algorithm>

#include "platform/com/call_hold.h"
#include "platform/gdi/gdi.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
#include "platform/page/layout.h"
#include "platform/page/layout_images.h"
#include "platform/page/window.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_state.h"

namespace platform {
namespace {

// Both messages are posted to this code's own windows, so that sinks are called from the message
// loop and not from inside a window's creation or an edit.
constexpr UINT kDocumentReadyMessage = WM_USER + 0x0E01;
constexpr UINT kSelectionChangeMessage = WM_USER + 0x0E02;
constexpr HRESULT OLECMDERR_E_UNKNOWNGROUP = MakeHResult(0x80040104);
// Paint tests this bit in the flags that OnAmbientPropertyChange stored; while it is clear, the
// page's pictures are not fetched.
constexpr int32_t DLCTL_DLIMAGES = 0x10;

// The host object of one host window: its ambient settings and the control it created.
class ControlHost final : public TypedPageObject<IAxWinAmbientDispatchEx> {
public:
    HRESULT put_AllowContextMenu(VARIANT_BOOL allow) override {
        allowContextMenu_ = allow;
        return S_OK;
    }
    HRESULT get_AllowContextMenu(VARIANT_BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = allowContextMenu_;
        return S_OK;
    }
    HRESULT put_BackColor(COLORREF color) override {
        backColor_ = color;
        return S_OK;
    }
    HRESULT get_BackColor(COLORREF* color) override {
        if (!color) return E_POINTER;
        *color = backColor_;
        return S_OK;
    }
    // Replaces the dispatch set before. With null, Invoke answers DISP_E_MEMBERNOTFOUND and the
    // control keeps the download flags it has.
    HRESULT SetAmbientDispatch(IDispatch* dispatch) override {
        ambient_ = dispatch;
        return S_OK;
    }
    // The ambient property from the owner's dispatch, or nullopt.
    HRESULT Invoke(DISPID dispid, uint16_t flags, DISPPARAMS& params, VARIANT* result) override {
        if (!ambient_) return DISP_E_MEMBERNOTFOUND;
        return ambient_->Invoke(dispid, flags, params, result);
    }

    // Set only for a host over about:blank. Null means that the host carries another control's
    // window, which is how HostProc chooses between the two behaviours.
    ComPtr<EditingBrowser> control;

private:
    VARIANT_BOOL allowContextMenu_ = VARIANT_TRUE;
    COLORREF backColor_ = 0xFFFFFF;
    ComPtr<IDispatch> ambient_;
};

// Each host window's object and each server window's control, kept beside the windows rather than in
// their user data, which whoever subclasses a window may write.
WindowStateTable<ControlHost*>& Hosts() {
    // A static inside the function is built on first use, so it does not depend on the order in
    // which the program's globals are set up. Each entry stands for one reference to its host
    // object, taken in WM_CREATE and released in WM_DESTROY.
    static WindowStateTable<ControlHost*> hosts;
    return hosts;
}

// These entries own nothing. The constructor adds one for its server window; Close or WM_NCDESTROY
// erases it, so that a message arriving later no longer reaches the control.
WindowStateTable<EditingBrowser*>& Servers() {
    static WindowStateTable<EditingBrowser*> servers;
    return servers;
}

// The handle is tested first because AxHostGetControl and AxHostGetHost pass on whatever their
// caller gave them. Callers must be ready for null.
ControlHost* HostOf(HWND host) { return IsWindow(host) ? Hosts().Get(host) : nullptr; }

// A host that carries another control's window keeps it filling the client area.
void FillWithChildren(HWND host) {
    RECT client;
    GetClientRect(host, &client);
    EnumChildWindows(host, [&](HWND child) {
        // EnumChildWindows also visits children of children; the parent test keeps the resizing to
        // the host's direct children, which lay out their own windows.
        if (GetParent(child) == host) MoveWindow(child, 0, 0, client.right, client.bottom, true);
        return true;
    });
}

LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            // Detach gives up the pointer without releasing it: the reference now belongs to the
            // table entry.
            auto* host = MakePageObject<ControlHost>().Detach();
            Hosts().Set(hwnd, host);
            const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
            if (create && std::u16string_view(create->lpszName) == u"about:blank") {
                host->control = EditingBrowser::Create(hwnd, *host);
                // Posted rather than called, because CreateWindowEx has not returned yet: the
                // owner has had no chance to advise a sink that could hear the report.
                PostMessage(hwnd, kDocumentReadyMessage, 0, 0);
            }
            return 0;
        }
        case kDocumentReadyMessage:
            // The owner's handler may destroy the host window, which lets go of the control.
            if (ControlHost* host = HostOf(hwnd); host && host->control) {
                const CallHold control(host->control.Get());
                control->FireDocumentComplete();
            }
            return 0;
        case WM_SIZE:
            if (ControlHost* host = HostOf(hwnd); host && host->control) {
                host->control->Resize();
            } else {
                FillWithChildren(hwnd);
            }
            return 0;
        case WM_SETFOCUS:
            // The host handles no keys itself, so focus given to it passes on to the server
            // window, whose procedure feeds the editor.
            if (ControlHost* host = HostOf(hwnd); host && host->control)
                SetFocus(host->control->ServerWindow());
            return 0;
        case WM_DESTROY:
            if (ControlHost* host = HostOf(hwnd)) {
                // The entry goes first, so that messages and calls arriving while the control
                // closes no longer find the host object.
                Hosts().Erase(hwnd);
                // Others may still hold references to the control, so dropping this one is not
                // enough: Close makes it forget its windows and the host object, which is released
                // just below.
                if (host->control) host->control->Close();
                host->control = nullptr;
                host->Release();
            }
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

LRESULT ShellWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The two outer windows only nest, with a procedure that leaves everything to DefWindowProc. The
// static's initialiser runs once per process, so later controls find the classes registered.
void RegisterShellClasses() {
    static const bool registered = [] {
        for (std::u16string_view name : {u"Shell Embedding", u"Shell DocObject View"}) {
            WNDCLASS windowClass;
            windowClass.lpfnWndProc = ShellWindowProc;
            windowClass.lpszClassName = name;
            RegisterClass(windowClass);
        }
        return true;
    }();
    (void)registered;
}

EditingBrowser* ControlOfServer(HWND server) { return Servers().Get(server); }

}  // namespace

void RegisterControlHostClass() {
    static const bool registered = [] {
        WNDCLASS windowClass;
        windowClass.lpfnWndProc = HostProc;
        windowClass.lpszClassName = kControlHostClass;
        RegisterClass(windowClass);
        return true;
    }();
    (void)registered;
}

// The caller gets a reference of its own through QueryInterface. E_FAIL covers both a window that
// is no host and a host that created no control.
HRESULT AxHostGetControl(HWND host, IUnknown** control) {
    if (!control) return E_POINTER;
    *control = nullptr;
    ControlHost* hostObject = HostOf(host);
    if (!hostObject || !hostObject->control) return E_FAIL;
    return hostObject->control->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(control));
}

HRESULT AxHostGetHost(HWND host, IUnknown** hostObject) {
    if (!hostObject) return E_POINTER;
    *hostObject = nullptr;
    ControlHost* found = HostOf(host);
    if (!found) return E_FAIL;
    return found->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(hostObject));
}

ComPtr<EditingBrowser> EditingBrowser::Create(HWND host, IAxWinAmbientDispatchEx& ambient) {
    ComPtr<EditingBrowser> control;
    control.Attach(new EditingBrowser(host, ambient));
    return control;
}

EditingBrowser::EditingBrowser(HWND host, IAxWinAmbientDispatchEx& ambient)
    : host_(host), ambient_(&ambient), browser_(Browser::Create()) {
    // The editor learns through the first lambda whether the document has the focus. Both lambdas
    // capture a bare this and test server_, which is still null until the windows are made below.
    editor_ = HtmlEditor::Attach(*browser_->Top().GetDocument(),
                                 [this] { return server_ && GetFocus() == server_; });
    // The listeners hear of the changes as a browser tells its document's selection change: after the
    // edit, never inside it.
    editor_->SetChangeListener([this] {
        if (!server_) return;
        // The document shows the change, and its selection where it is now.
        InvalidateRect(server_, nullptr, true);
        // One message stands for a run of changes: three edits before the loop comes round give
        // one report. A post that fails leaves the flag false, so the next change tries again.
        if (selectionChangePosted_) return;
        selectionChangePosted_ = PostMessage(server_, kSelectionChangeMessage, 0, 0);
    });
    RegisterShellClasses();
    static const bool serverRegistered = [] {
        WNDCLASS windowClass;
        windowClass.lpfnWndProc = ServerProc;
        windowClass.lpszClassName = u"Internet Explorer_Server";
        RegisterClass(windowClass);
        return true;
    }();
    (void)serverRegistered;
    RECT area;
    GetClientRect(host, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    // Each window is the child of the one before, and all three have the size of the host's client
    // area; Resize keeps them so.
    embedding_ = CreateWindowEx(0, u"Shell Embedding", u"", kStyle, 0, 0, width, height, host);
    view_ = CreateWindowEx(0, u"Shell DocObject View", u"", kStyle, 0, 0, width, height, embedding_);
    server_ = CreateWindowEx(0, u"Internet Explorer_Server", u"", kStyle, 0, 0, width, height, view_);
    // Messages sent to the window during its creation found no control and went to DefWindowProc;
    // from here on ServerProc reaches this object.
    if (server_) Servers().Set(server_, this);
}

// Close has usually run already from the host's WM_DESTROY, so its steps must bear being repeated.
EditingBrowser::~EditingBrowser() { Close(); }

void EditingBrowser::Close() {
    if (server_) Servers().Erase(server_);
    // The windows are forgotten here, not destroyed: as children of the host they go with it.
    server_ = view_ = embedding_ = nullptr;
    if (editor_) {
        editor_->SetChangeListener(nullptr);
        editor_->Detach();
    }
    sinks_.clear();
    // A bare pointer, cleared because HostProc releases the host object right after closing the
    // control.
    ambient_ = nullptr;
}

uint32_t EditingBrowser::Release() {
    const uint32_t remaining = refs_.Drop();
    if (remaining == 0) delete this;
    return remaining;
}

HRESULT EditingBrowser::QueryInterface(const IID& iid, void** object) {
    return AnswerQuery(FindPageInterface<IWebBrowser2, IOleCommandTarget, IOleControl,
                                         IOleInPlaceActiveObject, IWebBrowserEventSource>(this, iid),
                       static_cast<IWebBrowser2*>(this), object);
}

void EditingBrowser::FireDocumentComplete() {
    // The flag is set before the sinks are told, so a sink whose handler leads back here causes no
    // second report.
    if (ready_) return;
    ready_ = true;
    const ComPtr<EditingBrowser> held(this);
    // The loop runs over a copy, so a sink may advise or unadvise while it is called; one removed
    // meanwhile still gets this report. The held reference keeps the control if a handler drops
    // the last other one.
    const auto sinks = sinks_;
    for (const auto& [cookie, sink] : sinks)
        sink->DocumentComplete();
}

void EditingBrowser::FireSelectionChange() {
    // Cleared before the sinks are told, so that a change made by a handler posts a message of its
    // own.
    selectionChangePosted_ = false;
    const ComPtr<EditingBrowser> held(this);
    const auto sinks = sinks_;
    for (const auto& [cookie, sink] : sinks)
        sink->SelectionChange();
}

void EditingBrowser::Resize() {
    if (!server_) return;
    RECT area;
    GetClientRect(host_, &area);
    for (HWND window : {embedding_, view_, server_})
        MoveWindow(window, 0, 0, area.right - area.left, area.bottom - area.top, true);
}

HRESULT EditingBrowser::get_HWND(HWND* window) {
    if (!window) return E_POINTER;
    *window = host_;
    return S_OK;
}

HRESULT EditingBrowser::get_Document(IDispatch** document) {
    if (!document) return E_POINTER;
    *document = nullptr;
    Document* current = editor_ ? editor_->GetDocument() : nullptr;
    if (!current) return E_FAIL;
    *document = static_cast<IHTMLDocument2*>(current);
    current->AddRef();
    return S_OK;
}

HRESULT EditingBrowser::get_LocationURL(BSTR* url) { return PutText(url, u"about:blank"); }

// Commands are known by number within one group, and another group is refused before the number is
// looked at. The window is invalidated whatever the editor answers.
HRESULT EditingBrowser::Exec(const GUID* group, DWORD id, DWORD, VARIANT* in, VARIANT*) {
    if (!group || *group != CGID_MSHTML) return OLECMDERR_E_UNKNOWNGROUP;
    const HRESULT hr = editor_->Exec(id, in);
    if (server_) InvalidateRect(server_, nullptr, true);
    return hr;
}

HRESULT EditingBrowser::OnAmbientPropertyChange(DISPID dispid) {
    if (dispid != DISPID_AMBIENT_DLCONTROL || !ambient_) return S_OK;
    DISPPARAMS none;
    VARIANT value;
    const HRESULT hr = ambient_->Invoke(dispid, DISPATCH_PROPERTYGET, none, &value);
    // A failed call or a value of another type leaves the old flags in place. Paint uses the new
    // ones the next time the window is drawn.
    if (SUCCEEDED(hr) && value.vt() == VT_I4) downloadControl_ = value.lVal();
    return S_OK;
}

// S_FALSE tells the caller that the key is still its to handle. That is the answer outside design
// mode, without Ctrl, for other letters, and when the editor answers the command with anything but
// S_OK.
HRESULT EditingBrowser::TranslateAccelerator(MSG* message) {
    if (!message) return E_POINTER;
    if (message->message != WM_KEYDOWN || !editor_->InDesignMode() || (GetKeyState(VK_CONTROL) & 0x8000) == 0)
        return S_FALSE;
    DWORD command = 0;
    // For a letter key, wParam of WM_KEYDOWN is the capital letter's code whatever the state of
    // Shift, so these cases need no small letters.
    switch (message->wParam) {
        case 'B':
            command = editcmd::kBold;
            break;
        case 'I':
            command = editcmd::kItalic;
            break;
        case 'U':
            command = editcmd::kUnderline;
            break;
        case 'C':
            command = editcmd::kCopy;
            break;
        case 'X':
            command = editcmd::kCut;
            break;
        case 'V':
            command = editcmd::kPaste;
            break;
        default:
            return S_FALSE;
    }
    return Exec(&CGID_MSHTML, command, 0, nullptr, nullptr) == S_OK ? S_OK : S_FALSE;
}

// Cookies count up from 1 and are not given again after Unadvise. A sink advised twice gets two
// cookies and hears each report twice.
HRESULT EditingBrowser::Advise(IWebBrowserEvents* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = nextCookie_++;
    sinks_[*cookie] = ComPtr<IWebBrowserEvents>(sink);
    return S_OK;
}

HRESULT EditingBrowser::Unadvise(DWORD cookie) { return sinks_.erase(cookie) ? S_OK : E_INVALIDARG; }

LRESULT EditingBrowser::ServerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The last message a window gets. Erasing before the lookup below keeps a later window that is
    // given the same handle from finding this control.
    if (message == WM_NCDESTROY) Servers().Erase(hwnd);
    // Keys reach the page's editing, whose handlers may let go of the control.
    const CallHold control(ControlOfServer(hwnd));
    if (!control.Get()) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_PAINT:
            control->Paint(hwnd);
            return 0;
        case kSelectionChangeMessage:
            control->FireSelectionChange();
            return 0;
        // Paint fills the whole client area itself, so erasing first would only flicker; 1 reports
        // the background as done.
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
            SetFocus(hwnd);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The caret shows while the document has the focus.
            InvalidateRect(hwnd, nullptr, true);
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_CHAR:
            if (control->editor_->TypeChar(static_cast<char16_t>(wParam)))
                InvalidateRect(hwnd, nullptr, true);
            return 0;
        case WM_KEYDOWN:
            if (control->editor_->PressKey(static_cast<UINT>(wParam))) {
                InvalidateRect(hwnd, nullptr, true);
                return 0;
            }
            return DefWindowProc(hwnd, message, wParam, lParam);
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// Lays the document out anew at each paint, for the size the window has now, then draws the page
// and, on top of it, the selection or caret.
void EditingBrowser::Paint(HWND hwnd) {
    PAINTSTRUCT paint;
    if (!BeginPaint(hwnd, &paint)) return;
    RECT area;
    GetClientRect(hwnd, &area);
    const HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(paint.hdc, &area, white);
    DeleteObject(white);
    const bool pictures = (downloadControl_ & DLCTL_DLIMAGES) != 0;
    PageImages::Fetcher fetcher;
    // Without the picture flag the fetcher answers every address with nothing. Otherwise
    // PageImages is given an unset fetcher.
    if (!pictures) fetcher = [](std::u16string_view) { return std::optional<std::vector<uint8_t>>(); };
    PageImages images(std::move(fetcher));
    const PageLayout layout(browser_->Top(), SIZE{area.right - area.left, area.bottom - area.top}, images);
    layout.Paint(paint.hdc);
    // The editor takes its text from this layout before PaintSelection asks it for places, so that
    // places and boxes belong to the same layout.
    editor_->ReadTextFrom(layout);
    // The selection shows while the focus is in the control that holds the document (a find bar of its
    // own shows what it found), the caret while the document has the focus.
    const HWND focus = GetFocus();
    const HWND holder = GetParent(host_);
    if (editor_->InDesignMode() && focus && (focus == hwnd || (holder && IsChild(holder, focus))))
        PaintSelection(paint.hdc, layout, area, focus == hwnd);
    EndPaint(hwnd, &paint);
}

// As an edit shows them: the selected text in the highlight's colours, or the caret, a line the height of
// the text that inverts what lies under it (it does not blink: a picture shows it wherever it is taken).
void EditingBrowser::PaintSelection(HDC hdc, const PageLayout& layout, const RECT& area, bool caret) const {
    const HtmlEditor::Range selection = editor_->Selection();
    const std::vector<HtmlEditor::Place> places = editor_->PlacesOf(selection);
    if (selection.start < selection.end) {
        for (const HtmlEditor::Place& place : places)
            layout.PaintText(hdc, *place.element, place.from, place.to, GetSysColor(COLOR_HIGHLIGHT),
                             GetSysColor(COLOR_HIGHLIGHTTEXT));
        return;
    }
    if (!caret || places.empty()) return;
    const HtmlEditor::Place& place = places.front();
    // After the character before the caret when typed text goes on from it, else before the one at it.
    std::vector<RECT> boxes;
    // With afterText and place.from 5, the box of character 4 is asked for and the caret stands at
    // its right edge. If that gives no box, the left edge of the box at 5 serves.
    if (place.afterText && place.from > 0)
        boxes = layout.TextBoxes(*place.element, place.from - 1, place.from);
    RECT line{};
    if (!boxes.empty()) {
        line = boxes.back();
        line.left = line.right;
    } else if (boxes = layout.TextBoxes(*place.element, place.from, place.from); !boxes.empty()) {
        line = boxes.front();
    }
    // Still empty when neither lookup found a box: there is nothing to measure the caret by, so
    // none is drawn.
    if (line.top >= line.bottom) return;
    // Keeps the caret on a visible column: in an area from 0 to 200, text ending at 200 puts it at
    // 199.
    const int x = std::clamp(static_cast<int>(line.left), static_cast<int>(area.left),
                             static_cast<int>(area.right) - 1);
    PatBlt(hdc, x, line.top, 1, line.bottom - line.top, DSTINVERT);
}

}  // namespace platform
