#include "platform/page/layout_view.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/text.h"
#include "platform/com/ole_control.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/thread.h"
#include "platform/page/browser.h"
#include "platform/page/document.h"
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
    EndThumbDrag();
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

void PageView::LayOutForScript(const Element* reading) {
    if (!changePending_ || !tab_) return;
    // A frame's document alone, where the frame stays: the rest of the page waits for the queue.
    const Document* document = reading ? reading->OwnerDocument() : nullptr;
    if (Window* window = document ? document->ParentWindow() : nullptr;
        window && window != &webBrowser_.TopWindow() && layout_ && layout_->Viewport() == ClientSize(tab_) &&
        webBrowser_.TopWindow().GetDocument() == imagesOf_.Get() &&
        layout_->LayOutAlone(*window, images_, cache_))
        return;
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

void PageView::ShowTitle() {
    // The frame window's caption names the page, as a browser's does: its title, else its address.
    const HWND frame = webBrowser_.FrameHandle();
    const Document* document = webBrowser_.TopWindow().GetDocument();
    if (!frame || frame == tab_ || !document) return;
    const std::u16string title = document->Title().empty() ? document->Url() : document->Title();
    if (GetWindowText(frame) != title) SetWindowText(frame, title);
}

void PageView::MakeLayout() {
    ShowTitle();
    changePending_ = false;
    Window& top = webBrowser_.TopWindow();
    if (const Document* shown = top.GetDocument(); shown != imagesOf_.Get()) {
        images_ = PageImages({}, top.Memory());
        imagesOf_ = shown ? shown->Weak() : WeakRef<Document>();
    }
    auto layout =
        std::make_shared<PageLayout>(top, ClientSize(tab_), images_, &cache_, PageScrolling::Documents);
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
        // A control its frame's scroll has moved out of sight is in the order: it comes into sight with
        // the focus.
        if (!element || IsRectEmpty(object.position)) continue;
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
        if (!element || !element->HostedObject() || IsRectEmpty(object.position)) continue;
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
    const HWND tab = tab_;
    const HWND target = order[static_cast<size_t>(next)];
    SetFocus(target);
    // The focus's messages run the controls' code, which may take the page, and this view, away.
    if (PageView* view = FindView(tab)) view->RevealControl(target);
    return true;
}

void PageView::RevealControl(HWND hwnd) {
    LayOutIfChanged();
    if (!layout_) return;
    const auto object = std::find_if(
        layout_->Objects().begin(), layout_->Objects().end(), [hwnd, this](const ObjectBox& box) {
            return !IsRectEmpty(box.position) && ControlWindowAt(tab_, box.position) == hwnd;
        });
    const Element* element = object != layout_->Objects().end() ? object->element.Get() : nullptr;
    const Document* document = element ? element->OwnerDocument() : nullptr;
    const Window* window = document ? document->ParentWindow() : nullptr;
    const DocumentPane* pane = window ? layout_->DocumentOf(*window) : nullptr;
    if (!pane) return;
    // As little as brings the whole box into the view, its start where it is longer than the view.
    const RECT box = object->position;
    const auto nearer = [](int start, int end, int viewStart, int viewEnd) {
        if (start < viewStart) return start - viewStart;
        if (end > viewEnd) return std::min(end - viewEnd, start - viewStart);
        return 0;
    };
    const POINT position{pane->position.x + nearer(box.left, box.right, pane->view.left, pane->view.right),
                         pane->position.y + nearer(box.top, box.bottom, pane->view.top, pane->view.bottom)};
    (void)ScrollTo(*window, position);
}

// ---- Scrolling ----

namespace {

// Where a point or a rectangle lies along a bar's direction.
int Along(POINT point, bool vertical) { return vertical ? point.y : point.x; }
int Start(const RECT& rect, bool vertical) { return vertical ? rect.top : rect.left; }
int End(const RECT& rect, bool vertical) { return vertical ? rect.bottom : rect.right; }

bool Contains(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

int Position(const DocumentPane& pane, bool vertical) { return vertical ? pane.position.y : pane.position.x; }
int Limit(const DocumentPane& pane, bool vertical) { return vertical ? pane.Limit().y : pane.Limit().x; }
int Page(const DocumentPane& pane, bool vertical) {
    const int view = vertical ? pane.view.bottom - pane.view.top : pane.view.right - pane.view.left;
    return std::max(view - PageView::kScrollLine, PageView::kScrollLine);
}
const std::optional<RECT>& BarOf(const DocumentPane& pane, bool vertical) {
    return vertical ? pane.verticalBar : pane.horizontalBar;
}

// The parts of a bar a press can land on.
enum class BarPart { None, LineBack, LineOn, PageBack, PageOn, Thumb };

BarPart BarPartAt(const DocumentPane& pane, bool vertical, POINT point) {
    const std::optional<RECT>& bar = BarOf(pane, vertical);
    if (!bar || !Contains(*bar, point)) return BarPart::None;
    const int thickness = vertical ? bar->right - bar->left : bar->bottom - bar->top;
    const int length = End(*bar, vertical) - Start(*bar, vertical);
    const int arrow = std::min(thickness, length / 2);
    const int along = Along(point, vertical) - Start(*bar, vertical);
    if (along < arrow) return BarPart::LineBack;
    if (along >= length - arrow) return BarPart::LineOn;
    const std::optional<RECT> thumb = detail::ScrollBarThumb(pane.BarInfo(vertical), *bar, vertical);
    if (!thumb) return BarPart::None;
    if (Along(point, vertical) < Start(*thumb, vertical)) return BarPart::PageBack;
    if (Along(point, vertical) >= End(*thumb, vertical)) return BarPart::PageOn;
    return BarPart::Thumb;
}

// A point in the middle of that part of the bar; nullopt when the bar has none (no thumb, or no room
// beside it).
std::optional<POINT> BarPartPoint(const DocumentPane& pane, bool vertical, BarPart part) {
    const std::optional<RECT>& bar = BarOf(pane, vertical);
    if (!bar) return std::nullopt;
    const int thickness = vertical ? bar->right - bar->left : bar->bottom - bar->top;
    const int length = End(*bar, vertical) - Start(*bar, vertical);
    const int arrow = std::min(thickness, length / 2);
    const std::optional<RECT> thumb = detail::ScrollBarThumb(pane.BarInfo(vertical), *bar, vertical);
    int from = 0, to = 0;
    switch (part) {
        case BarPart::LineBack:
            from = Start(*bar, vertical), to = from + arrow;
            break;
        case BarPart::LineOn:
            to = End(*bar, vertical), from = to - arrow;
            break;
        case BarPart::PageBack:
            if (!thumb) return std::nullopt;
            from = Start(*bar, vertical) + arrow, to = Start(*thumb, vertical);
            break;
        case BarPart::PageOn:
            if (!thumb) return std::nullopt;
            from = End(*thumb, vertical), to = End(*bar, vertical) - arrow;
            break;
        default:
            return std::nullopt;
    }
    if (to <= from) return std::nullopt;
    const int middle = (from + to) / 2;
    const int across = vertical ? (bar->left + bar->right) / 2 : (bar->top + bar->bottom) / 2;
    return vertical ? POINT{across, middle} : POINT{middle, across};
}

}  // namespace

bool PageView::ScrollTo(const Window& window, POINT position) {
    if (!tab_) return false;
    LayOutIfChanged();
    const DocumentPane* pane = layout_ ? layout_->DocumentOf(window) : nullptr;
    Document* document = window.GetDocument();
    Element* body = document ? document->Body() : nullptr;
    if (!pane || !body || !pane->Scrolls()) return false;
    const POINT limit = pane->Limit();
    const POINT held{std::clamp(position.x, 0, limit.x), std::clamp(position.y, 0, limit.y)};
    if (held == pane->position) return false;
    body->Layout().scrollLeft = held.x;
    body->Layout().scrollTop = held.y;
    // The layout takes the position from the body: the document repaints and its controls move.
    LayOut();
    return true;
}

bool PageView::ScrollBy(const DocumentPane& pane, bool vertical, int pixels) {
    const Window* window = pane.window.Get();
    if (!window) return false;
    POINT position = pane.position;
    (vertical ? position.y : position.x) += pixels;
    return ScrollTo(*window, position);
}

void PageView::ScrollIntoView(const Element& element, bool alignToTop) {
    if (!tab_) return;
    LayOutForScript();
    if (!layout_) return;
    // Only a position that moves asks for a layout: the layout places the page's controls, whose code
    // may bring the same element into view again.
    bool moved = false;
    for (const Element* shown = &element; shown;) {
        const Document* document = shown->OwnerDocument();
        const Window* window = document ? document->ParentWindow() : nullptr;
        const DocumentPane* pane = window ? layout_->DocumentOf(*window) : nullptr;
        const RECT& box = shown->Layout().documentBox;
        Element* body = document ? document->Body() : nullptr;
        if (!pane || !body || IsRectEmpty(box)) break;
        ElementLayout& scroll = body->Layout();
        const int viewHeight = pane->view.bottom - pane->view.top;
        const int viewWidth = pane->view.right - pane->view.left;
        const POINT limit = pane->Limit();
        const POINT was{scroll.scrollLeft, scroll.scrollTop};
        scroll.scrollTop = std::clamp(alignToTop ? box.top : box.bottom - viewHeight, 0, limit.y);
        // Across, as little as shows the element's start.
        if (box.left < scroll.scrollLeft || box.right > scroll.scrollLeft + viewWidth)
            scroll.scrollLeft = std::clamp(box.left, 0, limit.x);
        moved = moved || was != POINT{scroll.scrollLeft, scroll.scrollTop};
        // An inline frame that holds the element comes into its own window's view too.
        shown = window->FrameElement();
    }
    if (moved) PageChanged();
}

std::optional<RECT> PageView::ElementArea(const Element& element) {
    LayOutIfChanged();
    return layout_ ? layout_->ElementBox(element) : std::nullopt;
}

Element* PageView::ControlElementOf(HWND hwnd) {
    LayOutIfChanged();
    return ControlElementHolding(hwnd);
}

std::optional<POINT> PageView::ScrollClickToward(const Window& window, const RECT& area) {
    LayOutIfChanged();
    if (!layout_) return std::nullopt;
    RECT wanted = area;
    for (const Window* shown = &window; shown;) {
        if (const DocumentPane* pane = layout_->DocumentOf(*shown)) {
            for (const bool vertical : {true, false}) {
                if (!BarOf(*pane, vertical)) continue;
                const int viewStart = Start(pane->view, vertical), viewEnd = End(pane->view, vertical);
                const int start = Start(wanted, vertical), end = End(wanted, vertical);
                // Back when the area begins before the view; on when it ends after it, as far as its start
                // may go. An area about as long as the view or longer shows from its start: a line more
                // either way then keeps its start in sight, so that the clicks come to an end.
                const bool longer = end - start > viewEnd - viewStart - kScrollLine;
                int distance = 0;
                if (start < viewStart) {
                    distance = start - viewStart;
                } else if (longer ? start >= viewEnd : end > viewEnd) {
                    distance = longer ? start - viewStart : std::min(end - viewEnd, start - viewStart);
                }
                const int position = Position(*pane, vertical);
                if (distance == 0 || (distance < 0 && position == 0) ||
                    (distance > 0 && position >= Limit(*pane, vertical)))
                    continue;
                const bool paging = std::abs(distance) >= Page(*pane, vertical);
                const BarPart part = distance < 0 ? (paging ? BarPart::PageBack : BarPart::LineBack)
                                                  : (paging ? BarPart::PageOn : BarPart::LineOn);
                if (std::optional<POINT> point = BarPartPoint(*pane, vertical, part)) return point;
                if (std::optional<POINT> point =
                        BarPartPoint(*pane, vertical, distance < 0 ? BarPart::LineBack : BarPart::LineOn))
                    return point;
            }
            // The frame shows the area as far as it can: the frames around it bring that part nearer.
            wanted =
                RECT{std::max(wanted.left, pane->view.left), std::max(wanted.top, pane->view.top),
                     std::min(wanted.right, pane->view.right), std::min(wanted.bottom, pane->view.bottom)};
            if (IsRectEmpty(wanted))
                wanted = RECT{pane->view.left, pane->view.top, pane->view.left + 1, pane->view.top + 1};
        }
        const Element* frame = shown->FrameElement();
        const Document* holder = frame ? frame->OwnerDocument() : nullptr;
        shown = holder ? holder->ParentWindow() : nullptr;
    }
    return std::nullopt;
}

const DocumentPane* PageView::ScrollingPaneAt(POINT point, bool vertical, int direction) const {
    if (!layout_) return nullptr;
    const std::vector<DocumentPane>& panes = layout_->Documents();
    // Frames come after the documents that hold them: the innermost is the last one under the point.
    for (auto pane = panes.rbegin(); pane != panes.rend(); ++pane) {
        if (!Contains(pane->clip, point) || !BarOf(*pane, vertical)) continue;
        const int position = Position(*pane, vertical);
        if ((direction < 0 && position > 0) || (direction > 0 && position < Limit(*pane, vertical)))
            return &*pane;
    }
    return nullptr;
}

const DocumentPane* PageView::KeyPane() const {
    if (!layout_) return nullptr;
    if (const Window* window = keyWindow_.Get())
        if (const DocumentPane* pane = layout_->DocumentOf(*window); pane && pane->Scrolls()) return pane;
    const DocumentPane* largest = nullptr;
    int64_t largestArea = 0;
    for (const DocumentPane& pane : layout_->Documents()) {
        const int64_t area = int64_t{pane.view.right - pane.view.left} * (pane.view.bottom - pane.view.top);
        if (pane.Scrolls() && area > largestArea) largest = &pane, largestArea = area;
    }
    return largest;
}

bool PageView::OnWheel(POINT screen, int delta) {
    LayOutIfChanged();
    POINT point = screen;
    ScreenToClient(tab_, &point);
    // A notch scrolls three lines, down for a turn towards the user.
    const int pixels = -delta * 3 * kScrollLine / 120;
    if (pixels == 0) return false;
    const DocumentPane* pane = ScrollingPaneAt(point, true, pixels);
    if (!pane) return false;
    keyWindow_ = pane->window;
    return ScrollBy(*pane, true, pixels);
}

bool PageView::OnScrollKey(UINT key) {
    LayOutIfChanged();
    const DocumentPane* pane = KeyPane();
    if (!pane) return false;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    switch (key) {
        case VK_UP:
            return ScrollBy(*pane, true, -kScrollLine);
        case VK_DOWN:
            return ScrollBy(*pane, true, kScrollLine);
        case VK_LEFT:
            return ScrollBy(*pane, false, -kScrollLine);
        case VK_RIGHT:
            return ScrollBy(*pane, false, kScrollLine);
        case VK_PRIOR:
            return ScrollBy(*pane, true, -Page(*pane, true));
        case VK_NEXT:
            return ScrollBy(*pane, true, Page(*pane, true));
        case VK_SPACE:
            return ScrollBy(*pane, true, shift ? -Page(*pane, true) : Page(*pane, true));
        case VK_HOME:
            return ScrollBy(*pane, true, -pane->position.y);
        case VK_END:
            return ScrollBy(*pane, true, pane->Limit().y - pane->position.y);
        default:
            return false;
    }
}

bool PageView::OnBarPress(POINT point) {
    LayOutIfChanged();
    if (!layout_) return false;
    const std::vector<DocumentPane>& panes = layout_->Documents();
    for (auto pane = panes.rbegin(); pane != panes.rend(); ++pane) {
        if (!Contains(pane->clip, point)) continue;
        keyWindow_ = pane->window;
        for (const bool vertical : {true, false}) {
            switch (BarPartAt(*pane, vertical, point)) {
                case BarPart::None:
                    continue;
                case BarPart::LineBack:
                    (void)ScrollBy(*pane, vertical, -kScrollLine);
                    return true;
                case BarPart::LineOn:
                    (void)ScrollBy(*pane, vertical, kScrollLine);
                    return true;
                case BarPart::PageBack:
                    (void)ScrollBy(*pane, vertical, -Page(*pane, vertical));
                    return true;
                case BarPart::PageOn:
                    (void)ScrollBy(*pane, vertical, Page(*pane, vertical));
                    return true;
                case BarPart::Thumb:
                    drag_ =
                        ThumbDrag{pane->window, vertical, Along(point, vertical), Position(*pane, vertical)};
                    SetCapture(tab_);
                    return true;
            }
        }
        // The innermost document under the press has it, bar or not.
        return false;
    }
    return false;
}

void PageView::OnThumbMove(POINT point) {
    if (!drag_) return;
    LayOutIfChanged();
    const Window* window = drag_->window.Get();
    const DocumentPane* pane = window && layout_ ? layout_->DocumentOf(*window) : nullptr;
    const std::optional<RECT> bar = pane ? BarOf(*pane, drag_->vertical) : std::nullopt;
    const std::optional<RECT> thumb =
        bar ? detail::ScrollBarThumb(pane->BarInfo(drag_->vertical), *bar, drag_->vertical) : std::nullopt;
    if (!thumb) {
        EndThumbDrag();
        return;
    }
    // The thumb follows the pointer along the shaft; its travel spans the whole range.
    const bool vertical = drag_->vertical;
    const int thickness = vertical ? bar->right - bar->left : bar->bottom - bar->top;
    const int length = End(*bar, vertical) - Start(*bar, vertical);
    const int travel =
        length - 2 * std::min(thickness, length / 2) - (End(*thumb, vertical) - Start(*thumb, vertical));
    if (travel <= 0) return;
    const int64_t moved = Along(point, vertical) - drag_->pressedAt;
    const int position = drag_->startPosition + static_cast<int>(moved * Limit(*pane, vertical) / travel);
    POINT target = pane->position;
    (vertical ? target.y : target.x) = position;
    (void)ScrollTo(*window, target);
}

void PageView::EndThumbDrag() {
    if (!drag_) return;
    drag_.reset();
    if (GetCapture() == tab_) ReleaseCapture();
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
        case WM_MOUSEWHEEL:
            if (view->OnWheel({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, GET_WHEEL_DELTA_WPARAM(wParam)))
                return 0;
            return CallWindowProc(previous, hwnd, message, wParam, lParam);
        case WM_KEYDOWN:
            if (view->OnScrollKey(static_cast<UINT>(wParam))) return 0;
            return CallWindowProc(previous, hwnd, message, wParam, lParam);
        case WM_LBUTTONDOWN:
            if (view->OnBarPress({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) return 0;
            return CallWindowProc(previous, hwnd, message, wParam, lParam);
        case WM_MOUSEMOVE:
            if (view->drag_) {
                view->OnThumbMove({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                return 0;
            }
            return CallWindowProc(previous, hwnd, message, wParam, lParam);
        case WM_LBUTTONUP:
            if (view->drag_) {
                view->EndThumbDrag();
                return 0;
            }
            return CallWindowProc(previous, hwnd, message, wParam, lParam);
        case WM_CAPTURECHANGED:
            view->drag_.reset();
            return CallWindowProc(previous, hwnd, message, wParam, lParam);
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
    const PageLayout layout(top, size, images, nullptr, PageScrolling::Documents);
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
