#include "platform/page/layout_view.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/text.h"
#include "platform/com/ole_control.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/thread.h"
#include "platform/page/browser.h"
#include "platform/page/element.h"
#include "platform/page/window.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

namespace platform {

namespace {

// How many times a layout's controls may change the page as they paint before the page paints.
constexpr int kPaintRounds = 3;

UINT RelayoutMessage() {
    static const UINT message = RegisterWindowMessage(u"KarvelPageRelayout");
    return message;
}

// The views by the tab window they took over, for the window procedure to find its view.
struct ViewRegistry {
    std::mutex mutex;
    std::map<HWND, PageView*> views;
};

ViewRegistry& Registry() {
    static ViewRegistry registry;
    return registry;
}

PageView* FindView(HWND hwnd) {
    ViewRegistry& registry = Registry();
    std::lock_guard guard(registry.mutex);
    const auto found = registry.views.find(hwnd);
    return found == registry.views.end() ? nullptr : found->second;
}

SIZE ClientSize(HWND hwnd) {
    RECT client;
    if (!GetClientRect(hwnd, &client)) return {};
    return {client.right - client.left, client.bottom - client.top};
}

// Paints what is waiting to be painted in the window and in every window below it.
void UpdateWindowTree(HWND hwnd) {
    UpdateWindow(hwnd);
    EnumChildWindows(hwnd, [](HWND child) {
        UpdateWindow(child);
        return true;
    });
}

// The key hook of the thread's page views, while the thread has one.
struct FocusHook {
    HHOOK hook = nullptr;
    int views = 0;
};

thread_local FocusHook t_focusHook;

// The view whose tab window holds the window.
PageView* FindViewOf(HWND hwnd) {
    for (HWND window = hwnd; window; window = GetParent(window))
        if (PageView* view = FindView(window)) return view;
    return nullptr;
}

// Tab and Shift+Tab move the focus between the page's controls, as a browser does, once every other hook
// has had the key (the command manager offers it to the control first) and unless the focused window
// keeps Tab for itself.
//
// Before that, the page's control whose window has the key is offered it, as a browser offers keys to its
// in-place controls: a key the control handles goes no further.
LRESULT FocusHookProc(int code, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CallNextHookEx(t_focusHook.hook, code, wParam, lParam);
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code < 0 || wParam != PM_REMOVE || !msg) return result;
    const bool key = msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_CHAR ||
                     msg->message == WM_SYSKEYDOWN || msg->message == WM_SYSKEYUP ||
                     msg->message == WM_SYSCHAR;
    PageView* view = key ? FindViewOf(msg->hwnd) : nullptr;
    if (!view) return result;
    if (view->OfferKeyToControl(*msg)) {
        *msg = MSG{};
        return result;
    }
    if (msg->message != WM_KEYDOWN || msg->wParam != VK_TAB || GetKeyState(VK_CONTROL) < 0 ||
        GetKeyState(VK_MENU) < 0 ||
        (SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, lParam) & (DLGC_WANTTAB | DLGC_WANTALLKEYS)))
        return result;
    if (view->MoveFocus(GetKeyState(VK_SHIFT) < 0)) *msg = MSG{};
    return result;
}

// The in-place active object of the control an OBJECT element hosts; null when it has none.
ComPtr<IOleInPlaceActiveObject> ActiveObjectOf(Element* element) {
    const ComPtr<IDispatch> control = element ? element->HostedObject() : nullptr;
    ComPtr<IOleInPlaceActiveObject> active;
    if (!control || FAILED(control->QueryInterface(IOleInPlaceActiveObject::kIid,
                                                   reinterpret_cast<void**>(active.Receive()))))
        return nullptr;
    return active;
}

// The control window the page placed at that box of the tab window: the control's window follows its
// OBJECT element's box.
HWND ControlWindowAt(HWND tab, const RECT& box) {
    HWND found = nullptr;
    EnumChildWindows(tab, [&](HWND child) {
        RECT rect;
        if (GetParent(child) != tab || !IsWindowVisible(child) || !GetWindowRect(child, &rect)) return true;
        MapWindowPoints(nullptr, tab, &rect);
        if (rect.left != box.left || rect.top != box.top || rect.right != box.right ||
            rect.bottom != box.bottom)
            return true;
        found = child;
        return false;
    });
    return found;
}

}  // namespace

std::unique_ptr<PageView> PageView::Create(WebBrowser& webBrowser) {
    const HWND tab = webBrowser.TabHandle();
    if (!tab || !IsWindow(tab)) return nullptr;
    std::unique_ptr<PageView> view(new PageView(webBrowser, tab));
    {
        ViewRegistry& registry = Registry();
        std::lock_guard guard(registry.mutex);
        registry.views[tab] = view.get();
    }
    view->previousProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(tab, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&PageView::TabWindowProc)));
    if (t_focusHook.views++ == 0)
        t_focusHook.hook = SetWindowsHookEx(WH_GETMESSAGE, &FocusHookProc, GetCurrentThreadId());
    view->PageChanged();
    return view;
}

PageView::PageView(WebBrowser& webBrowser, HWND tab) : webBrowser_(webBrowser), tab_(tab) {}

PageView::~PageView() { Detach(); }

void PageView::Detach() {
    if (!tab_) return;
    {
        ViewRegistry& registry = Registry();
        std::lock_guard guard(registry.mutex);
        registry.views.erase(tab_);
    }
    if (--t_focusHook.views == 0 && t_focusHook.hook) {
        (void)UnhookWindowsHookEx(t_focusHook.hook);
        t_focusHook.hook = nullptr;
    }
    // Only our own procedure is taken out; one that subclassed the window after us stays.
    if (IsWindow(tab_) &&
        GetWindowLongPtr(tab_, GWL_WNDPROC) == reinterpret_cast<LONG_PTR>(&PageView::TabWindowProc))
        SetWindowLongPtr(tab_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
    tab_ = nullptr;
}

void PageView::PageChanged() {
    if (!tab_) return;
    changePending_ = true;
    if (const HWND painting = WindowBeingPainted(); painting && IsChild(tab_, painting))
        changedInPaint_ = true;
    Post();
}

void PageView::Post() {
    if (!posted_) posted_ = PostMessage(tab_, RelayoutMessage(), 0, 0);
}

void PageView::LayOutIfChanged() {
    if (changePending_) {
        LayOut();
    } else if (placePending_) {
        PlaceObjects();
    }
}

void PageView::LayOutForScript() {
    if (!changePending_ || !tab_) return;
    MakeLayout();
    placePending_ = true;
    Post();
}

void PageView::LayOut() {
    if (!tab_) return;
    MakeLayout();
    PlaceObjects();
}

void PageView::PlaceObjects() {
    placePending_ = false;
    // Placing a control can run its code, which may change the page (that only asks for the next layout)
    // or read it, which lays it out anew: the layout being placed stays until it is done.
    if (const std::shared_ptr<const PageLayout> placing = layout_) placing->PlaceObjects();
}

void PageView::MakeLayout() {
    changePending_ = false;
    auto layout = std::make_shared<PageLayout>(webBrowser_.TopWindow(), ClientSize(tab_), images_, &cache_);
    ++layoutCount_;
    const std::vector<RECT> changed = layout->ChangedSince(layout_.get());
    layout_ = std::move(layout);
    for (const RECT& rect : changed)
        InvalidateRect(tab_, &rect, false);
}

void PageView::PaintPlacedControls() {
    if (!layout_ || placePending_) return;
    // A control's paint may read the page, which lays it out anew: the layout walked here stays.
    const std::shared_ptr<const PageLayout> layout = layout_;
    // The tab window's own children by where they are, against the boxes the layout gave the controls: a
    // control not at its box yet (one made since, or one the layout moves) paints once it is.
    std::vector<std::pair<RECT, HWND>> children;
    const uint32_t thread = GetCurrentThreadId();
    EnumChildWindows(tab_, [&](HWND child) {
        RECT rect;
        if (GetParent(child) == tab_ && GetWindowThreadProcessId(child) == thread && IsWindowVisible(child) &&
            GetWindowRect(child, &rect)) {
            MapWindowPoints(nullptr, tab_, &rect);
            children.emplace_back(rect, child);
        }
        return true;
    });
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    for (const ObjectBox& object : layout->Objects()) {
        if (IsRectEmpty(object.clip)) continue;
        const auto placed = std::find_if(children.begin(), children.end(), [&](const auto& child) {
            return same(child.first, object.position);
        });
        if (placed == children.end()) continue;
        UpdateWindow(placed->second);
        EnumChildWindows(placed->second, [](HWND child) {
            UpdateWindow(child);
            return true;
        });
    }
}

std::vector<HWND> PageView::TabOrder() {
    LayOutIfChanged();
    struct Stop {
        int tabIndex;
        HWND window;
    };
    std::vector<Stop> stops;
    if (!layout_) return {};
    for (const ObjectBox& object : layout_->Objects()) {
        Element* element = object.element.Get();
        if (!element || IsRectEmpty(object.clip)) continue;
        int tabIndex = 0;
        if (const std::optional<std::u16string> text = element->Attribute(u"tabindex")) {
            try {
                tabIndex = std::stoi(ToUtf8(*text));
            } catch (const std::exception&) {
                tabIndex = 0;
            }
        }
        const HWND window = tabIndex < 0 ? nullptr : ControlWindowAt(tab_, object.position);
        if (window && IsWindowEnabled(window)) stops.push_back({tabIndex > 0 ? tabIndex : INT_MAX, window});
    }
    // Positive tab indexes come first, in their order; the rest follow in document order.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const Stop& a, const Stop& b) { return a.tabIndex < b.tabIndex; });
    std::vector<HWND> order;
    for (const Stop& stop : stops)
        order.push_back(stop.window);
    return order;
}

Element* PageView::ControlElementHolding(HWND hwnd) const {
    if (!layout_ || !hwnd) return nullptr;
    for (const ObjectBox& object : layout_->Objects()) {
        Element* element = object.element.Get();
        if (!element || !element->HostedObject() || IsRectEmpty(object.clip)) continue;
        const HWND window = ControlWindowAt(tab_, object.position);
        if (window && (window == hwnd || IsChild(window, hwnd))) return element;
    }
    return nullptr;
}

bool PageView::OfferKeyToControl(MSG& message) {
    const ComPtr<IOleInPlaceActiveObject> active = ActiveObjectOf(ControlElementHolding(message.hwnd));
    return active && active->TranslateAccelerator(&message) == S_OK;
}

void PageView::OfferFrameActivation(bool active) {
    if (!active) {
        Element* holding = ControlElementHolding(GetFocus());
        activeObject_ = holding ? holding->Weak() : WeakRef<Element>();
    }
    if (const ComPtr<IOleInPlaceActiveObject> object = ActiveObjectOf(activeObject_.Get()))
        (void)object->OnFrameWindowActivate(active);
}

bool PageView::MoveFocus(bool backward) {
    const std::vector<HWND> order = TabOrder();
    if (order.empty()) return false;
    const HWND focus = GetFocus();
    const auto current = std::find_if(order.begin(), order.end(), [focus](HWND window) {
        return focus && (window == focus || IsChild(window, focus));
    });
    const auto count = static_cast<ptrdiff_t>(order.size());
    ptrdiff_t next = 0;
    if (current == order.end())
        next = backward ? count - 1 : 0;
    else
        next = ((current - order.begin()) + (backward ? count - 1 : 1)) % count;
    SetFocus(order[static_cast<size_t>(next)]);
    return true;
}

LRESULT PageView::TabWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    PageView* view = FindView(hwnd);
    if (!view) return DefWindowProc(hwnd, message, wParam, lParam);
    const WNDPROC previous = view->previousProc_;
    if (message == RelayoutMessage()) {
        // A control changed the page as it painted: the others placed that wait to paint paint first, and
        // what they change too asks for no other layout, this one takes it.
        if (std::exchange(view->changedInPaint_, false)) {
            view->PaintPlacedControls();
            // Their paints may have taken the page, and the view with it, away.
            view = FindView(hwnd);
            if (!view) return 0;
        }
        view->posted_ = false;
        if (!view->changePending_) {
            view->LayOutIfChanged();
            return 0;
        }
        view->LayOut();
        // The controls placed wait to paint, and the page paints after them: one that fits its box to
        // what it shows as it paints is laid out before the page is painted, not after, as a browser
        // takes the changes a frame's paints make before it shows the frame. A control that changes the
        // page at every paint is left to the queue after a few rounds.
        for (int round = 0; round < kPaintRounds; ++round) {
            // Placing and painting the controls may have taken the page, and the view with it, away.
            view = FindView(hwnd);
            if (!view) return 0;
            view->PaintPlacedControls();
            view = FindView(hwnd);
            if (!view || !view->changePending_) return 0;
            view->changedInPaint_ = false;
            view->LayOut();
        }
        return 0;
    }
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the page paints every pixel
        case WM_PAINT: {
            PAINTSTRUCT paint;
            if (!BeginPaint(hwnd, &paint)) return 0;
            if (view->layout_) view->layout_->Paint(paint.hdc);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_SIZE: {
            const LRESULT result = CallWindowProc(previous, hwnd, message, wParam, lParam);
            view->LayOut();
            return result;
        }
        case WM_NCDESTROY:
            view->Detach();
            return CallWindowProc(previous, hwnd, message, wParam, lParam);
        default:
            return CallWindowProc(previous, hwnd, message, wParam, lParam);
    }
}

bool WriteBrowserWindowToPng(WebBrowser& webBrowser, const std::filesystem::path& file) {
    if (PageView* view = webBrowser.ShowPage(); view && view->TabWindow()) {
        if (!view->Layout()) view->LayOut();
        view->LayOutIfChanged();
        UpdateWindowTree(view->TabWindow());
        return WriteWindowToPng(view->TabWindow(), file);
    }
    Window& top = webBrowser.TopWindow();
    const WindowGeometry& geometry = top.Geometry();
    const SIZE size{std::max(geometry.width, 1), std::max(geometry.height, 1)};
    PageImages images;
    const PageLayout layout(top, size, images);
    UniqueGdiObject<HBITMAP> bitmap(CreateBitmapFrom(Bitmap(size.cx, size.cy)));
    UniqueDC dc(CreateCompatibleDC(nullptr));
    {
        ScopedSelectObject select(dc.get(), bitmap.get());
        layout.Paint(dc.get());
    }
    const std::shared_ptr<Bitmap> pixels = GetBitmapPixels(bitmap.get());
    return pixels && WritePng(*pixels, file);
}

}  // namespace platform
