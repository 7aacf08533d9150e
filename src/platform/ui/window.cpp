/*
 * Keeps a process-wide tree of windows behind one mutex and offers the Win32-style calls that
 * create, destroy, place, show, search and paint them. A call looks its window up under the lock,
 * copies out what it needs, and releases the lock before it sends a message, because a handler may
 * call back in here or destroy the window; afterwards it looks the handle up again. Showing,
 * hiding and moving go through SetWindowPos, whose closing WM_WINDOWPOSCHANGED is turned by
 * DefWindowProc into WM_MOVE and WM_SIZE. BeginPaint and EndPaint must be paired, since they keep
 * a per-thread stack of the windows being painted.
 */
#include "platform/ui/window.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/base/call_scope.h"
#include "platform/base/text.h"
#include "platform/kernel/last_error.h"
#include "platform/ui/backend.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window_frame.h"
#include "platform/ui/window_surface.h"
#include "platform/ui/window_system.h"

namespace platform {

using detail::ThreadState;
using detail::Window;
using detail::WindowSystem;
using detail::WS;

namespace {

// The window of a handle (the desktop included), or null with ERROR_INVALID_WINDOW_HANDLE.
Window* FindLocked(HWND hwnd) {
    // The suffix Locked means that the caller holds WS().mutex. The pointer is good only while
    // that lock is held; across a SendMessage keep the handle and search again.
    Window* window = WS().Find(hwnd);
    if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// The window of a handle that is not the desktop.
Window* FindRealLocked(HWND hwnd) {
    Window* window = FindLocked(hwnd);
    // The desktop is told by its null parent. CreateWindowEx and SetParent both store a parent
    // that is not null, so callers of this function read window->parent without testing it.
    if (window && !window->parent) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return window;
}

// Decided by the place in the tree, not by the style: the parent is the desktop, which has no
// parent itself. A WS_CHILD window moved directly under the desktop passes too, which is why
// ShowWindow and SetWindowPos test the style as well.
bool IsTopLevel(const Window& window) { return window.parent && !window.parent->parent; }

// A window is as large as its owner asks, and a page asks for any size it likes (an OBJECT a million pixels
// wide): each side is held to the width of the largest screens, so that what a window keeps of its pixels,
// and every buffer a control makes at its size, stay within bounds. Its place is held to a range whose
// edges, and sums of them, still fit an int.
constexpr int kWindowSideLimit = 4096;
// 1 << 28 is 268435456, so a right edge is at most 268435456 + 4096 = 268439552, and several such
// values can be added before an int overflows at 2147483647.
constexpr int kWindowPlaceLimit = 1 << 28;

// The result is never inverted: a negative side becomes 0. With x = 10, a width of 1000000 gives a
// right edge of 10 + 4096 = 4106, and a width of -5 gives a right edge of 10.
RECT BoundedWindowRect(int x, int y, int width, int height) {
    x = std::clamp(x, -kWindowPlaceLimit, kWindowPlaceLimit);
    y = std::clamp(y, -kWindowPlaceLimit, kWindowPlaceLimit);
    return {x, y, x + std::clamp(width, 0, kWindowSideLimit), y + std::clamp(height, 0, kWindowSideLimit)};
}

// The client area's size and its top-left corner in the parent's client coordinates.
RECT LogicalClientRectLocked(const Window& window) {
    // The two std::max calls make a window smaller than its frame end up with an empty client area
    // instead of an inverted one. For left 0, right 10 and insets of 8 on both sides, the right
    // edge is max(8, 10 - 8) = 8, a width of 0.
    return {
        window.rect.left + window.clientInsets.left, window.rect.top + window.clientInsets.top,
        std::max(window.rect.left + window.clientInsets.left, window.rect.right - window.clientInsets.right),
        std::max(window.rect.top + window.clientInsets.top, window.rect.bottom - window.clientInsets.bottom)};
}

// Asks the window for its client area (WM_NCCALCSIZE) and keeps the non-client band that results.
void UpdateClientArea(HWND hwnd) {
    // The message goes out without the lock, so the window is searched for a second time before
    // its insets are stored. A window destroyed by its own handler is simply skipped.
    RECT outer;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = WS().Find(hwnd);
        if (!window) return;
        outer = detail::ScreenWindowRectLocked(*window);
    }
    RECT client = outer;
    SendMessage(hwnd, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&client));
    std::lock_guard guard(WS().mutex);
    if (Window* window = WS().Find(hwnd)) {
        // The band is kept as four distances from the outer edges, so a plain move needs no new
        // WM_NCCALCSIZE. An outer {100, 100, 300, 200} with a client {104, 120, 296, 196} gives
        // insets of 4, 20, 4 and 4. A handler that answers with a rectangle larger than the window
        // gets 0, not a negative band.
        window->clientInsets = {std::max(0, client.left - outer.left), std::max(0, client.top - outer.top),
                                std::max(0, outer.right - client.right),
                                std::max(0, outer.bottom - client.bottom)};
        detail::InvalidateFrameLocked(*window);
    }
}

// The client area that DefWindowProc leaves inside the frame of the window's styles.
void CalcClientRect(HWND hwnd, RECT& rect) {
    DWORD style, exStyle;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = WS().Find(hwnd);
        if (!window) return;
        style = window->style;
        exStyle = window->exStyle;
    }
    const detail::FrameLayout frame = detail::LayOutFrame(style, exStyle, Width(rect), Height(rect));
    // The layout is worked out from a width and a height alone, so its client rectangle counts
    // from the window's own corner. Shifting it by the incoming left and top puts it back into the
    // coordinates the caller used.
    rect = OffsetRect(frame.client, rect.left, rect.top);
}

// The sibling list runs from front to back: its first element is the top of the z-order. The
// window is taken out before the search, so a neighbour's position is looked up in the list as it
// will be without it.
void ReorderLocked(Window& window, HWND insertAfter) {
    auto& siblings = window.parent->children;
    std::erase(siblings, &window);
    if (insertAfter == HWND_TOPMOST) window.exStyle |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST) window.exStyle &= ~WS_EX_TOPMOST;
    if (insertAfter == HWND_BOTTOM) {
        siblings.push_back(&window);
        return;
    }
    auto after =
        std::find_if(siblings.begin(), siblings.end(), [&](Window* w) { return w->handle == insertAfter; });
    // A value that matches no sibling puts the window at the front. With siblings A, B, C, placing
    // A after B first leaves B, C and then gives B, A, C.
    siblings.insert(after == siblings.end() ? siblings.begin() : after + 1, &window);
}

// WM_DESTROY goes to a window before its children.
void SendDestroy(HWND hwnd) {
    // The children are listed only after the handler has run, so those it destroyed or added
    // itself are accounted for. Handles are collected rather than pointers because one child's
    // handler may destroy another child.
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = WS().Find(hwnd);
        if (!window) return;
        for (Window* child : window->children)
            children.push_back(child->handle);
    }
    for (HWND child : children)
        SendDestroy(child);
}

// WM_NCDESTROY goes to the children first; then the window leaves the tree.
void SendNcDestroyAndErase(HWND hwnd) {
    std::vector<HWND> children;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = WS().Find(hwnd);
        if (!window) return;
        for (Window* child : window->children)
            children.push_back(child->handle);
    }
    for (HWND child : children)
        SendNcDestroyAndErase(child);
    // A child's WM_NCDESTROY handler may have taken this window down as well, in which case it
    // must not get the message a second time. The search before the erase below covers the same
    // case for this window's own handler.
    if (!IsWindow(hwnd)) return;
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    std::lock_guard guard(WS().mutex);
    if (Window* window = WS().Find(hwnd)) detail::EraseWindowLocked(*window);
}

// Serves the fields of differing integer types behind SetWindowLongPtr: the value is cast to the
// field's type on the way in, and the previous one is widened to LONG_PTR for the return. The
// caller holds the lock.
template <typename Field>
LONG_PTR ExchangeField(Field& field, LONG_PTR value) {
    LONG_PTR old = static_cast<LONG_PTR>(field);
    field = static_cast<Field>(value);
    return old;
}

// A null text is stored as an empty one, and a window that has gone is ignored. Only the stored
// text changes here; redrawing the caption is left to the WM_SETTEXT branch.
void SetTextLocked(HWND hwnd, const char16_t* text) {
    if (Window* window = WS().Find(hwnd)) window->text = text ? text : u"";
}

// A press on the window's own scroll bar scrolls the window as a press on a scroll bar control scrolls the
// control's parent: WM_VSCROLL or WM_HSCROLL (without a bar handle), then SB_ENDSCROLL.
void ClickOwnScrollBar(HWND hwnd, bool vertical, POINT screen) {
    // The window's geometry, styles and scroll values are copied under the lock, so the messages
    // at the end can be sent without it.
    RECT outer;
    DWORD style, exStyle;
    SCROLLINFO info;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = WS().Find(hwnd);
        if (!window) return;
        outer = detail::ScreenWindowRectLocked(*window);
        style = window->style;
        exStyle = window->exStyle;
        const detail::OwnScrollBar& own = window->bars[vertical ? SB_VERT : SB_HORZ];
        info.nMin = own.min;
        info.nMax = own.max;
        info.nPage = own.page;
        info.nPos = own.pos;
    }
    const detail::FrameLayout frame = detail::LayOutFrame(style, exStyle, Width(outer), Height(outer));
    const std::optional<RECT>& bar = vertical ? frame.verticalBar : frame.horizontalBar;
    // The layout yields no rectangle when the frame has no such bar, and the press then does
    // nothing.
    if (!bar) return;
    // The bar's rectangle counts from the window's corner, so both offsets come off the screen
    // position. A press at screen y 250 in a window whose top is 100, with the bar starting at 20,
    // lies 130 pixels along the bar.
    const int along = vertical ? screen.y - outer.top - bar->top : screen.x - outer.left - bar->left;
    const WORD code = detail::ScrollCodeAt(info, along, vertical ? Height(*bar) : Width(*bar),
                                           vertical ? Width(*bar) : Height(*bar));
    const UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
    SendMessage(hwnd, message, MAKEWPARAM(code, 0), 0);
    SendMessage(hwnd, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
}

}  // namespace

// Fails with 0 for an empty name, a missing procedure or a name already taken.
ATOM RegisterClass(const WNDCLASS& windowClass) {
    if (windowClass.lpszClassName.empty() || !windowClass.lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard guard(WS().mutex);
    // Classes are keyed by the upper-case name, so names that differ only in case collide here and
    // are found alike by CreateWindowEx. The spelling given at registration is kept in the name
    // field, which GetClassName returns.
    std::u16string key = ToUpper(windowClass.lpszClassName);
    if (WS().classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto registered = std::make_shared<detail::WindowClass>();
    registered->name = std::u16string(windowClass.lpszClassName);
    registered->style = windowClass.style;
    registered->proc = windowClass.lpfnWndProc;
    registered->cursor = windowClass.hCursor;
    WS().classes.emplace(std::move(key), std::move(registered));
    return WS().nextAtom++;
}

std::vector<WindowClassCensus> TakeWindowClassCensus() {
    std::lock_guard guard(WS().mutex);
    std::vector<WindowClassCensus> census;
    census.reserve(WS().classes.size());
    for (const auto& [key, windowClass] : WS().classes)
        census.push_back({windowClass->name, windowClass->system, windowClass->windowsCreated});
    // Sorted by name so that the result does not depend on the order in which the container holds
    // the classes. The created count covers windows that got through WM_CREATE, since
    // CreateWindowEx raises it only after that.
    std::ranges::sort(census, {}, &WindowClassCensus::name);
    return census;
}

std::u16string GetClassName(HWND hwnd) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindRealLocked(hwnd);
    return window ? window->windowClass->name : std::u16string();
}

// Builds the record and links it into the tree under one lock, then runs the creation messages
// without it. The order is WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE,
// WM_PARENTNOTIFY and last the showing. Handlers can already find the window by its handle from
// the first message on.
HWND CreateWindowEx(DWORD exStyle, std::u16string_view className, std::u16string_view windowName, DWORD style,
                    int x, int y, int width, int height, HWND parentHandle, UINT_PTR id, void* param) {
    ThreadState& self = detail::CurrentThread();
    // A string view need not end in a null character, while CREATESTRUCT hands out plain pointers.
    // This copy and registeredName live until the function returns, so the pointers hold through
    // both creation messages.
    const std::u16string name(windowName);
    std::u16string registeredName;
    std::shared_ptr<detail::WindowClass> windowClass;
    HWND hwnd;
    {
        std::lock_guard guard(WS().mutex);
        auto found = WS().classes.find(ToUpper(className));
        if (found == WS().classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window* parent = WS().Desktop();
        HWND owner = nullptr;
        if (style & WS_CHILD) {
            if (!parentHandle) {
                SetLastError(ERROR_TLW_WITH_WSCHILD);
                return nullptr;
            }
            if (!(parent = FindLocked(parentHandle))) return nullptr;
            // A child takes over its parent's right-to-left layout unless the caller opts out with
            // WS_EX_NOINHERITLAYOUT. It must be settled before exStyle is copied into the window
            // and into CREATESTRUCT.
            if ((parent->exStyle & WS_EX_LAYOUTRTL) && !(exStyle & WS_EX_NOINHERITLAYOUT))
                exStyle |= WS_EX_LAYOUTRTL;
        } else {
            if (parentHandle) {
                Window* ownerWindow = FindLocked(parentHandle);
                if (!ownerWindow) return nullptr;
                // An owner is raised to its top-level window: passing a button's handle makes the
                // window around that button the owner. Passing the desktop leaves the new window
                // without an owner.
                if (ownerWindow->parent) owner = detail::TopLevelLocked(*ownerWindow)->handle;
            }
            if (!(style & WS_POPUP)) style |= WS_CLIPSIBLINGS | WS_CAPTION;
        }
        auto window = std::make_unique<Window>();
        window->handle = hwnd = WS().NewHandle();
        window->windowClass = found->second;
        window->thread = self.shared_from_this();
        window->proc = found->second->proc;
        // The window starts hidden even if WS_VISIBLE was asked for. ShowWindow at the end then
        // sees a real change from hidden to shown and sends its messages; with the bit already set
        // it would take the window for visible.
        window->style = style & ~WS_VISIBLE;
        window->exStyle = exStyle;
        window->parent = parent;
        window->owner = owner;
        window->rect = BoundedWindowRect(x, y, width, height);
        window->id = (style & WS_CHILD) ? static_cast<LONG_PTR>(id) : 0;
        // A new top-level window goes to the front of the z-order, while a new child goes behind
        // its siblings, so children stay in the order of their creation.
        if (parent == WS().Desktop())
            parent->children.insert(parent->children.begin(), window.get());
        else
            parent->children.push_back(window.get());
        registeredName = found->second->name;
        windowClass = found->second;
        // The map takes ownership; the parent's child list holds a raw pointer. Moving the
        // unique_ptr does not move the Window, so the pointer linked above stays correct.
        WS().windows.emplace(hwnd, std::move(window));
    }

    // Handlers see the position and size as requested, before BoundedWindowRect held them to the
    // limits, and a style that still carries WS_VISIBLE.
    CREATESTRUCT create{param, id,           parentHandle,           height, width, y, x,
                        style, name.c_str(), registeredName.c_str(), exStyle};
    // A refusal here ends with WM_NCDESTROY alone, as the window never saw WM_CREATE. A -1 from
    // WM_CREATE below takes the full DestroyWindow path, WM_DESTROY included.
    if (!SendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        SendNcDestroyAndErase(hwnd);
        return nullptr;
    }
    UpdateClientArea(hwnd);
    if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    RECT client;
    HWND notifyParent = nullptr;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = WS().Find(hwnd);
        // WM_CREATE may have destroyed the window without returning -1, so it is searched for
        // again before it is counted and measured.
        if (!window) return nullptr;
        ++windowClass->windowsCreated;
        client = LogicalClientRectLocked(*window);
        if ((style & WS_CHILD) && !(window->exStyle & WS_EX_NOPARENTNOTIFY))
            notifyParent = window->parent->handle;
    }
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(client), Height(client)));
    SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
    if (notifyParent)
        SendMessage(notifyParent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<int>(id)),
                    reinterpret_cast<LPARAM>(hwnd));
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    // The size, notify and show handlers above can destroy the window too; the caller then gets
    // null instead of a dead handle.
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Only the thread that created the window may destroy it. The steps run from the outside in: tell
// the parent, destroy the owned windows, hide, let go of input, then WM_DESTROY down the tree and
// WM_NCDESTROY back up it.
bool DestroyWindow(HWND hwnd) {
    ThreadState& self = detail::CurrentThread();
    HWND notifyParent = nullptr;
    LONG_PTR id = 0;
    bool visible;
    std::vector<HWND> owned;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = FindRealLocked(hwnd);
        if (!window) return false;
        if (window->thread.get() != &self) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // A handler that calls DestroyWindow again for the same window, for example from
        // WM_DESTROY, gets true at once; without the flag the two calls would recurse.
        if (window->destroying) return true;
        window->destroying = true;
        if ((window->style & WS_CHILD) && !(window->exStyle & WS_EX_NOPARENTNOTIFY)) {
            notifyParent = window->parent->handle;
            id = window->id;
        }
        visible = (window->style & WS_VISIBLE) != 0;
        for (auto& [handle, other] : WS().windows) {
            // Owned windows of this thread are collected and destroyed after the lock is released.
            // One that belongs to another thread cannot be destroyed from here, so it only loses
            // its owner and lives on.
            if (other->owner != hwnd) continue;
            if (other->thread.get() == &self)
                owned.push_back(handle);
            else
                other->owner = nullptr;
        }
    }
    if (notifyParent)
        SendMessage(notifyParent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<int>(id)),
                    reinterpret_cast<LPARAM>(hwnd));
    for (HWND other : owned)
        DestroyWindow(other);
    // Hidden while the window and its children are still whole, so the handlers of the position
    // messages run on a complete window.
    if (visible)
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    detail::ReleaseInputOnDestroy(hwnd);
    // Two passes are needed: in WM_DESTROY a parent can still reach its children, and in
    // WM_NCDESTROY the children have already gone, after which the record itself is erased.
    SendDestroy(hwnd);
    SendNcDestroyAndErase(hwnd);
    return true;
}

bool IsWindow(HWND hwnd) {
    std::lock_guard guard(WS().mutex);
    return WS().Find(hwnd) != nullptr;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    const CallScope call;
    return proc(hwnd, message, wParam, lParam);
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: {
            auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
            std::lock_guard guard(WS().mutex);
            SetTextLocked(hwnd, create ? create->lpszName : nullptr);
            return 1;
        }
        case WM_NCCALCSIZE:
            // With a nonzero wParam, lParam points to a larger structure than a RECT, so only the
            // plain form is computed.
            if (!wParam && lParam) CalcClientRect(hwnd, *reinterpret_cast<RECT*>(lParam));
            return 0;
        case WM_NCHITTEST: {
            std::lock_guard guard(WS().mutex);
            Window* window = WS().Find(hwnd);
            return window ? detail::HitTestLocked(*window, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})
                          : HTNOWHERE;
        }
        case WM_NCACTIVATE:
            return 1;
        case WM_WINDOWPOSCHANGED: {
            auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            RECT client;
            {
                std::lock_guard guard(WS().mutex);
                Window* window = WS().Find(hwnd);
                if (!window || !pos) return 0;
                client = LogicalClientRectLocked(*window);
            }
            // SetWindowPos sets these flags when the client corner or size stayed the same. A
            // procedure that handles WM_WINDOWPOSCHANGED and does not pass it on therefore gets
            // neither WM_MOVE nor WM_SIZE from here.
            if (!(pos->flags & SWP_NOCLIENTMOVE))
                SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
            if (!(pos->flags & SWP_NOCLIENTSIZE))
                SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Width(client), Height(client)));
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // BeginPaint marks the window as painted. Without this pair a window that ignores
            // WM_PAINT would stay due for painting.
            BeginPaint(hwnd, &paint);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_PRINT:
            detail::PrintWindow(hwnd, reinterpret_cast<HDC>(wParam), static_cast<UINT>(lParam));
            return 0;
        case WM_SETTEXT: {
            std::lock_guard guard(WS().mutex);
            SetTextLocked(hwnd, reinterpret_cast<const char16_t*>(lParam));
            // The caption shows the text.
            Window* window = WS().Find(hwnd);
            // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Comparing with the whole
            // mask keeps a window that merely has a border from counting as captioned.
            if (window && (window->style & WS_CAPTION) == WS_CAPTION) detail::InvalidateFrameLocked(*window);
            return 1;
        }
        case WM_NCPAINT:
            detail::PaintFrame(hwnd);
            return 0;
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONUP: {
            // The close button closes the window when the button is released on it, as it went down there
            // with no button message in between (the input that is taken clears the press).
            bool pressedOnClose = false;
            {
                std::lock_guard guard(WS().mutex);
                if (!WS().Find(hwnd)) return 0;
                // Either message clears the remembered press, and only a press on the close button
                // sets it anew. Down and up on the button closes; down on the button and up
                // elsewhere in the frame forgets the press, so a later release on the button does
                // nothing.
                pressedOnClose = std::exchange(WS().closePress, nullptr) == hwnd;
                if (message == WM_NCLBUTTONDOWN && wParam == HTCLOSE) WS().closePress = hwnd;
            }
            if (message == WM_NCLBUTTONUP && wParam == HTCLOSE && pressedOnClose)
                SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
            if (message == WM_NCLBUTTONDOWN && (wParam == HTVSCROLL || wParam == HTHSCROLL))
                ClickOwnScrollBar(hwnd, wParam == HTVSCROLL, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        }
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<char16_t*>(lParam);
            if (!buffer || wParam == 0) return 0;
            std::lock_guard guard(WS().mutex);
            Window* window = WS().Find(hwnd);
            // wParam counts the terminating null. For the text "hello" and a buffer of 4, three
            // characters are copied, the null goes into the fourth place and 3 is returned. A
            // missing window yields an empty string.
            size_t count = window ? std::min(window->text.size(), static_cast<size_t>(wParam) - 1) : 0;
            if (window) std::copy_n(window->text.begin(), count, buffer);
            buffer[count] = u'\0';
            return static_cast<LRESULT>(count);
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard guard(WS().mutex);
            Window* window = WS().Find(hwnd);
            return window ? static_cast<LRESULT>(window->text.size()) : 0;
        }
        // Kept for any window, so that a control without a font of its own still tells what it was given.
        case WM_SETFONT: {
            {
                std::lock_guard guard(WS().mutex);
                if (Window* window = WS().Find(hwnd)) window->font = reinterpret_cast<HFONT>(wParam);
            }
            if (lParam) InvalidateRect(hwnd, nullptr, true);
            return 0;
        }
        case WM_GETFONT: {
            std::lock_guard guard(WS().mutex);
            Window* window = WS().Find(hwnd);
            return window ? reinterpret_cast<LRESULT>(window->font) : 0;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND: {
            // The low four bits of a system command are reserved for the system, so they are
            // masked off: 0xF063 counts as SC_CLOSE, 0xF060.
            if ((wParam & 0xFFF0) != SC_CLOSE) return 0;
            std::unique_lock guard(WS().mutex);
            Window* window = WS().Find(hwnd);
            const bool closable = window && detail::ClosableLocked(*window);
            // Released before WM_CLOSE is sent, because its default handling destroys the window
            // and takes the lock itself.
            guard.unlock();
            return closable ? SendMessage(hwnd, WM_CLOSE, 0, 0) : 0;
        }
        case WM_SYSKEYDOWN:
            if (wParam == VK_F4 && (lParam & KF_ALTDOWN_BIT)) {
                // Alt+F4 pressed in a child closes the top-level window around it. The command is
                // posted rather than sent, so the key's handler returns before the window goes
                // away.
                HWND top = GetAncestor(hwnd, GA_ROOT);
                std::unique_lock guard(WS().mutex);
                Window* window = WS().Find(top);
                bool closable = window && detail::ClosableLocked(*window);
                guard.unlock();
                if (closable) PostMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_SETCURSOR: {
            HWND parent = nullptr;
            HCURSOR classCursor = nullptr;
            {
                std::lock_guard guard(WS().mutex);
                Window* window = WS().Find(hwnd);
                if (!window) return 0;
                if ((window->style & WS_CHILD) && window->parent->parent) parent = window->parent->handle;
                if (window->windowClass) classCursor = window->windowClass->cursor;
            }
            // The parent is asked first, and through its own default handling its parent in turn,
            // so an outer window can override the cursor of an inner one. The desktop is never
            // asked.
            if (parent && SendMessage(parent, WM_SETCURSOR, wParam, lParam)) return 1;
            if (static_cast<int16_t>(LOWORD(lParam)) != HTCLIENT) {
                SetCursor(LoadCursor(IDC_ARROW));
                return 1;
            }
            // A class without a cursor leaves the current one alone and answers 0, which lets a
            // child below carry on with its own choice.
            if (!classCursor) return 0;
            SetCursor(classCursor);
            return 1;
        }
        case WM_MOUSEACTIVATE:
        case WM_CONTEXTMENU:
        case WM_MOUSEWHEEL: {
            HWND parent = nullptr;
            {
                std::lock_guard guard(WS().mutex);
                Window* window = WS().Find(hwnd);
                if (window && (window->style & WS_CHILD) && window->parent->parent)
                    parent = window->parent->handle;
            }
            // Passes the message up one level; each parent that defers to this function passes it
            // on, until a top-level window is reached. Only WM_MOUSEACTIVATE uses the answer,
            // where 0 from above means MA_ACTIVATE.
            LRESULT fromParent = parent ? SendMessage(parent, message, wParam, lParam) : 0;
            if (message != WM_MOUSEACTIVATE) return 0;
            return fromParent ? fromParent : MA_ACTIVATE;
        }
        case WM_RBUTTONUP: {
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // WM_RBUTTONUP carries client coordinates and WM_CONTEXTMENU screen coordinates, so
            // the point is converted in between.
            ClientToScreen(hwnd, &point);
            SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(point.x, point.y));
            return 0;
        }
        case WM_ACTIVATE:
            // The high word of wParam tells whether the window is minimised, so only the low word
            // is compared.
            if (LOWORD(wParam) != WA_INACTIVE) SetFocus(hwnd);
            return 0;
        case WM_CANCELMODE:
            if (GetCapture() == hwnd) ReleaseCapture();
            return 0;
        default:
            return 0;
    }
}

// A return of 0 can be a real value or a failure; on failure the last error is set. The desktop is
// refused like an unknown handle, though with ERROR_ACCESS_DENIED.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindRealLocked(hwnd);
    if (!window) return 0;
    switch (index) {
        case GWL_WNDPROC:
            return reinterpret_cast<LONG_PTR>(window->proc);
        case GWL_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(window->owner);
        case GWL_ID:
            return window->id;
        case GWL_STYLE:
            return static_cast<LONG_PTR>(window->style);
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(window->exStyle);
        case GWL_USERDATA:
            return window->userData;
        case DWL_MSGRESULT:
            return window->dialogResult;
        case DWL_DLGPROC:
            return window->dialogProc;
        case DWL_USER:
            return window->dialogUser;
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    // Styles take their own path because handlers must be told before and after the change, which
    // cannot happen under the lock that the other fields are exchanged under.
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        STYLESTRUCT change;
        {
            std::lock_guard guard(WS().mutex);
            Window* window = FindRealLocked(hwnd);
            if (!window) return 0;
            change.styleOld = index == GWL_STYLE ? window->style : window->exStyle;
        }
        change.styleNew = static_cast<DWORD>(value);
        // The handler gets a pointer to the structure and may change styleNew; what it leaves
        // there is what is stored. The client insets are not recomputed here, which SetWindowPos
        // does when given SWP_FRAMECHANGED.
        SendMessage(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
        {
            std::lock_guard guard(WS().mutex);
            Window* window = FindRealLocked(hwnd);
            if (!window) return 0;
            (index == GWL_STYLE ? window->style : window->exStyle) = change.styleNew;
        }
        SendMessage(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
        return static_cast<LONG_PTR>(change.styleOld);
    }
    std::lock_guard guard(WS().mutex);
    Window* window = FindRealLocked(hwnd);
    if (!window) return 0;
    switch (index) {
        case GWL_WNDPROC: {
            LONG_PTR old = reinterpret_cast<LONG_PTR>(window->proc);
            window->proc = reinterpret_cast<WNDPROC>(value);
            return old;
        }
        case GWL_HWNDPARENT: {
            LONG_PTR old = reinterpret_cast<LONG_PTR>(window->owner);
            // Only a top-level window takes a new owner. For others the call changes nothing and
            // still returns the stored owner.
            if (IsTopLevel(*window)) window->owner = reinterpret_cast<HWND>(value);
            return old;
        }
        case GWL_ID:
            return ExchangeField(window->id, value);
        case GWL_USERDATA:
            return ExchangeField(window->userData, value);
        case DWL_MSGRESULT:
            return ExchangeField(window->dialogResult, value);
        case DWL_DLGPROC:
            return ExchangeField(window->dialogProc, value);
        case DWL_USER:
            return ExchangeField(window->dialogUser, value);
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

HWND GetDesktopWindow() {
    std::lock_guard guard(WS().mutex);
    return WS().Desktop()->handle;
}

HWND GetParent(HWND hwnd) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindRealLocked(hwnd);
    if (!window) return nullptr;
    // A child answers its parent, or null directly under the desktop; a popup answers its owner. A
    // window with neither style answers null even if it has an owner, which GetWindow with
    // GW_OWNER does return.
    if (window->style & WS_CHILD) return window->parent->parent ? window->parent->handle : nullptr;
    return (window->style & WS_POPUP) ? window->owner : nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindRealLocked(child);
    Window* parent = newParent ? FindLocked(newParent) : WS().Desktop();
    if (!window || !parent) return nullptr;
    // Hanging a window below one of its own descendants would cut the pair off from the desktop
    // and close a loop, and the walks up the parent chain would not end.
    if (detail::IsDescendantLocked(*window, *parent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND old = window->parent->handle;
    // The window must leave the old list before its parent pointer changes, as that pointer is the
    // way to the list. It arrives at the front of the new one. Its styles stay as they are, so
    // WS_CHILD is up to the caller.
    std::erase(window->parent->children, window);
    window->parent = parent;
    parent->children.insert(parent->children.begin(), window);
    return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindRealLocked(hwnd);
    if (!window) return nullptr;
    switch (flags) {
        // Unlike GetParent, this returns the desktop for a top-level window and pays no attention
        // to the style or the owner.
        case GA_PARENT:
            return window->parent->handle;
        case GA_ROOT:
            return detail::TopLevelLocked(*window)->handle;
        case GA_ROOTOWNER: {
            Window* root = detail::TopLevelLocked(*window);
            // Climbs from owner to owner and ends at the first window whose owner handle is null
            // or no longer names a window.
            while (Window* owner = WS().Find(root->owner))
                root = owner;
            return root->handle;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT command) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindLocked(hwnd);
    if (!window) return nullptr;
    // The first child is the front one in the z-order. This and GW_OWNER are answered before the
    // parent test, so they work for the desktop, which has no siblings to offer for the other
    // commands.
    if (command == GW_CHILD) return window->children.empty() ? nullptr : window->children.front()->handle;
    if (command == GW_OWNER) return window->owner;
    if (!window->parent) return nullptr;
    const auto& siblings = window->parent->children;
    // The window is in its parent's list as long as it is linked into the tree, so the search
    // finds it and the neighbours can be taken by stepping one place.
    auto at = std::find(siblings.begin(), siblings.end(), window);
    switch (command) {
        case GW_HWNDFIRST:
            return siblings.front()->handle;
        case GW_HWNDLAST:
            return siblings.back()->handle;
        case GW_HWNDNEXT:
            return at + 1 == siblings.end() ? nullptr : (*(at + 1))->handle;
        case GW_HWNDPREV:
            return at == siblings.begin() ? nullptr : (*(at - 1))->handle;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

bool IsChild(HWND parent, HWND hwnd) {
    std::lock_guard guard(WS().mutex);
    Window* ancestor = WS().Find(parent);
    Window* window = WS().Find(hwnd);
    if (!ancestor || !window || ancestor == window) return false;
    // The climb stops at the first window without WS_CHILD, so a popup placed under the parent
    // does not count as its child, nor does what lies inside that popup. A window is not a child
    // of itself.
    for (Window* w = window; w->parent && (w->style & WS_CHILD); w = w->parent)
        if (w->parent == ancestor) return true;
    return false;
}

bool EnumChildWindows(HWND parent, const std::function<bool(HWND)>& visit) {
    std::vector<HWND> found;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = parent ? FindLocked(parent) : WS().Desktop();
        if (!window) return false;
        // Lists the descendants depth first, each parent ahead of its children: A with a child A1,
        // followed by B, gives A, A1, B. A null parent starts from the desktop and so covers the
        // whole tree.
        std::function<void(const Window&)> collect = [&](const Window& w) {
            for (const Window* child : w.children) {
                found.push_back(child->handle);
                collect(*child);
            }
        };
        collect(*window);
    }
    // The callback runs without the lock and may destroy windows, so each handle is tested again
    // just before its visit. Windows created during the walk are not visited. False means that the
    // callback stopped the walk or that the parent was not found.
    for (HWND hwnd : found)
        if (IsWindow(hwnd) && !visit(hwnd)) return false;
    return true;
}

bool EnumThreadWindows(uint32_t threadId, const std::function<bool(HWND)>& visit) {
    std::vector<HWND> found;
    {
        std::lock_guard guard(WS().mutex);
        // Only the desktop's direct children are examined, so the visits cover the thread's
        // top-level windows and none of their children.
        for (const Window* window : WS().Desktop()->children)
            if (window->thread && window->thread->id == threadId) found.push_back(window->handle);
    }
    for (HWND hwnd : found)
        if (IsWindow(hwnd) && !visit(hwnd)) return false;
    return true;
}

HWND FindWindow(std::u16string_view className, std::u16string_view windowName) {
    std::lock_guard guard(WS().mutex);
    for (const Window* window : WS().Desktop()->children) {
        // An empty class name or title matches whatever the window has. The class is compared
        // without regard to case and the title exactly; of several matches the one nearest the
        // front is returned.
        if (!className.empty() && !EqualsNoCase(window->windowClass->name, className)) continue;
        if (!windowName.empty() && window->text != windowName) continue;
        return window->handle;
    }
    return nullptr;
}

uint32_t GetWindowThreadProcessId(HWND hwnd, uint32_t* processId) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindRealLocked(hwnd);
    if (!window) return 0;
    // The window system lives within this process, so its own id is the answer for each window.
    if (processId) *processId = static_cast<uint32_t>(getpid());
    return window->thread->id;
}

int GetDlgCtrlID(HWND hwnd) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindRealLocked(hwnd);
    return window && (window->style & WS_CHILD) ? static_cast<int>(window->id) : 0;
}

HWND GetDlgItem(HWND parent, int id) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindLocked(parent);
    if (!window) return nullptr;
    // Looks at direct children only and returns the first in z-order if several share the id. A
    // missing id gives null without setting the last error.
    for (const Window* child : window->children)
        if (child->id == id) return child->handle;
    return nullptr;
}

bool ShowWindow(HWND hwnd, int command) {
    bool wasVisible, activating;
    std::shared_ptr<ThreadState> thread;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = FindRealLocked(hwnd);
        if (!window) return false;
        wasVisible = (window->style & WS_VISIBLE) != 0;
        // Showing activates only a window directly under the desktop that has neither WS_CHILD nor
        // WS_EX_NOACTIVATE, and only for the commands listed; another show command makes the
        // window visible without activating it.
        activating = command != SW_HIDE && IsTopLevel(*window) && !(window->style & WS_CHILD) &&
                     !(window->exStyle & WS_EX_NOACTIVATE) &&
                     (command == SW_SHOWNORMAL || command == SW_SHOW || command == SW_RESTORE ||
                      command == SW_SHOWMAXIMIZED || command == SW_SHOWMINIMIZED);
        thread = window->thread;
    }
    bool show = command != SW_HIDE;
    // A real change goes through SetWindowPos, which also activates. A window that is already
    // visible is only activated, and the return value tells the earlier state, not success.
    if (show != wasVisible) {
        SendMessage(hwnd, WM_SHOWWINDOW, show, 0);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) |
                         (activating ? 0 : SWP_NOACTIVATE));
    } else if (activating) {
        detail::ChangeActiveWindow(*thread, hwnd, WA_ACTIVE);
    }
    return wasVisible;
}

bool IsWindowVisible(HWND hwnd) {
    std::lock_guard guard(WS().mutex);
    Window* window = WS().Find(hwnd);
    return window && detail::IsVisibleLocked(*window);
}

bool EnableWindow(HWND hwnd, bool enable) {
    bool wasDisabled;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = FindRealLocked(hwnd);
        if (!window) return false;
        wasDisabled = (window->style & WS_DISABLED) != 0;
    }
    // Equal values mean that there is something to change: enable is true and the window is
    // disabled, or the reverse. Enabling an enabled window compares true with false and returns
    // here without a message.
    if (enable != wasDisabled) return wasDisabled;
    // Sent before the style changes, so that the window can end a drag or a press while it still
    // counts as enabled; the default handling releases its capture.
    if (!enable) SendMessage(hwnd, WM_CANCELMODE, 0, 0);
    {
        std::lock_guard guard(WS().mutex);
        Window* window = FindRealLocked(hwnd);
        if (!window) return wasDisabled;
        window->style = enable ? window->style & ~WS_DISABLED : window->style | WS_DISABLED;
    }
    if (!enable) detail::ReleaseInputOnDisable(hwnd);
    SendMessage(hwnd, WM_ENABLE, enable, 0);
    return wasDisabled;
}

bool IsWindowEnabled(HWND hwnd) {
    std::lock_guard guard(WS().mutex);
    Window* window = WS().Find(hwnd);
    return window && !(window->style & WS_DISABLED);
}

// The one place where a window's rectangle, z-order and visible bit change together. It works in
// phases, with the lock released for the messages between them, and gives up with false if a
// handler destroyed the window.
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    WINDOWPOS pos{hwnd, insertAfter, x, y, width, height, flags};
    RECT oldClient;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = FindRealLocked(hwnd);
        if (!window) return false;
        // The current values are filled in because the rectangle is later set from pos whatever
        // the flags say, and so that the WM_WINDOWPOSCHANGING handler sees real numbers in place
        // of ignored arguments.
        if (flags & SWP_NOMOVE) {
            pos.x = window->rect.left;
            pos.y = window->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            pos.cx = Width(window->rect);
            pos.cy = Height(window->rect);
        }
        // Kept for the comparison further down, which decides whether the client area moved or
        // changed its size.
        oldClient = LogicalClientRectLocked(*window);
    }
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));

    bool shown = false, hidden = false, sizeChanged, topLevel, activatable;
    std::shared_ptr<ThreadState> thread;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = FindRealLocked(hwnd);
        if (!window) return false;
        // From here on pos is used, not the arguments, because the handler may have edited it. The
        // size is compared after bounding: a window already 4096 wide that is asked to be 5000
        // wide has not changed.
        const RECT rect = BoundedWindowRect(pos.x, pos.y, pos.cx, pos.cy);
        sizeChanged = Width(rect) != Width(window->rect) || Height(rect) != Height(window->rect);
        window->rect = rect;
        if (!(pos.flags & SWP_NOZORDER)) ReorderLocked(*window, pos.hwndInsertAfter);
        if ((pos.flags & SWP_SHOWWINDOW) && !(window->style & WS_VISIBLE)) {
            window->style |= WS_VISIBLE;
            shown = true;
        }
        if ((pos.flags & SWP_HIDEWINDOW) && (window->style & WS_VISIBLE)) {
            window->style &= ~WS_VISIBLE;
            hidden = true;
        }
        topLevel = IsTopLevel(*window) && !(window->style & WS_CHILD);
        activatable = !(window->exStyle & WS_EX_NOACTIVATE);
        thread = window->thread;
    }
    // Sends WM_NCCALCSIZE, so it runs between the two locked blocks. It must come before the
    // client area is compared, since the new insets decide that area.
    if (sizeChanged || (pos.flags & SWP_FRAMECHANGED)) UpdateClientArea(hwnd);
    {
        std::lock_guard guard(WS().mutex);
        Window* window = FindRealLocked(hwnd);
        if (!window) return false;
        RECT client = LogicalClientRectLocked(*window);
        if (Width(client) == Width(oldClient) && Height(client) == Height(oldClient))
            pos.flags |= SWP_NOCLIENTSIZE;
        if (client.left == oldClient.left && client.top == oldClient.top) pos.flags |= SWP_NOCLIENTMOVE;
        const bool clientResized = !(pos.flags & SWP_NOCLIENTSIZE);
        // A window that has just been shown is redrawn even with SWP_NOREDRAW. A pure move redraws
        // nothing, and SWP_FRAMECHANGED does so only if the client size came out different.
        bool redraw = shown || ((sizeChanged || clientResized) && !(pos.flags & SWP_NOREDRAW));
        if (redraw && detail::IsVisibleLocked(*window))
            detail::InvalidateLocked(*window, nullptr, true, true);
    }
    if (hidden) detail::ReleaseInputOnHide(hwnd);
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    // Activation comes last, when the window has its final place and has been told of it.
    if (shown && topLevel && activatable && !(pos.flags & SWP_NOACTIVATE))
        detail::ChangeActiveWindow(*thread, hwnd, WA_ACTIVE);
    return true;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

int SetWindowRgn(HWND hwnd, HRGN region, bool redraw) {
    std::optional<RECT> box;
    if (region) {
        RECT rect;
        if (GetRgnBox(region, &rect) == ERROR) return 0;
        // Only the region's bounding box is kept, so the region object is no longer needed once it
        // has been read. The call takes the region over: the caller must not use or delete it
        // after success. A null region removes the limit.
        DeleteObject(region);
        box = rect;
    }
    {
        std::lock_guard guard(WS().mutex);
        Window* window = FindLocked(hwnd);
        if (!window) return 0;
        window->region = box;
    }
    if (redraw) InvalidateRect(hwnd, nullptr, true);
    return 1;
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindLocked(hwnd);
    if (!window || !rect) return false;
    *rect = detail::ScreenWindowRectLocked(*window);
    return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindLocked(hwnd);
    if (!window || !rect) return false;
    RECT client = detail::ScreenClientRectLocked(*window);
    *rect = {0, 0, Width(client), Height(client)};
    return true;
}

bool ClientToScreen(HWND hwnd, POINT* point) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindLocked(hwnd);
    if (!window || !point) return false;
    *point = detail::ClientToScreenLocked(*window, *point);
    return true;
}

bool ScreenToClient(HWND hwnd, POINT* point) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindLocked(hwnd);
    if (!window || !point) return false;
    *point = detail::ScreenToClientLocked(*window, *point);
    return true;
}

// Converts by way of the screen, and a null handle on either side stands for the desktop. If a
// handle is unknown the points stay untouched and 0 is returned, which is also the answer when the
// two origins coincide.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    std::lock_guard guard(WS().mutex);
    Window* source = from ? FindLocked(from) : WS().Desktop();
    Window* target = to ? FindLocked(to) : WS().Desktop();
    if (!source || !target) return 0;
    auto map = [&](POINT p) {
        return detail::ScreenToClientLocked(*target, detail::ClientToScreenLocked(*source, p));
    };
    for (UINT i = 0; i < count; ++i)
        points[i] = map(points[i]);
    bool oneMirrored = ((source->exStyle ^ target->exStyle) & WS_EX_LAYOUTRTL) != 0;
    // Between a mirrored and an unmirrored window the x axis runs the other way, so a rectangle's
    // left corner would come out on the right. Two points are taken as a rectangle, and their x
    // values are swapped to keep left below right.
    if (count == 2 && oneMirrored) std::swap(points[0].x, points[1].x);
    POINT origin = map({0, 0});
    // The result packs the shift of the origin into two 16-bit halves. With unmirrored client
    // origins at screen (100, 50) and (20, 10) it holds 80 and 40.
    return static_cast<int>(MAKELONG(origin.x, origin.y));
}

int MapWindowPoints(HWND from, HWND to, RECT* rect) {
    // The corners go through as exactly two points, so the swap for mirrored windows applies to
    // them.
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    int shift = MapWindowPoints(from, to, corners, 2);
    *rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return shift;
}

HWND WindowFromPoint(POINT point) {
    std::lock_guard guard(WS().mutex);
    Window* window = detail::WindowFromPointLocked(point, nullptr);
    return window ? window->handle : nullptr;
}

bool SetWindowText(HWND hwnd, std::u16string_view text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // WM_SETTEXT takes a pointer to text that ends in a null, which a string view does not
    // promise. The copy lives until the message has been handled.
    const std::u16string copy(text);
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str())) != 0;
}

int GetWindowText(HWND hwnd, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Cleared first, so a handler that writes nothing leaves an empty string behind and not old
    // contents.
    buffer[0] = u'\0';
    return static_cast<int>(
        SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

std::u16string GetWindowText(HWND hwnd) {
    // One extra place holds the null that WM_GETTEXT writes: for "hello" the buffer has 6
    // characters, 5 are reported as copied, and the resize below cuts the null off again. It also
    // trims the string if the text became shorter between the two messages.
    std::u16string text(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindRealLocked(hwnd);
    if (!window) return false;
    detail::InvalidateLocked(*window, rect, erase, false);
    return true;
}

bool ValidateRect(HWND hwnd, const RECT* rect) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindRealLocked(hwnd);
    if (!window) return false;
    // The pending area is one rectangle, so it is validated whole or not at all. The union equals
    // rect exactly when rect covers it: for a pending {10, 10, 50, 50}, {0, 0, 100, 100} clears
    // it, while {0, 0, 30, 30} gives the union {0, 0, 50, 50} and leaves it pending.
    if (!rect || UnionRect(*rect, window->updateRect) == *rect) detail::ValidateAllLocked(*window);
    return true;
}

bool GetUpdateRect(HWND hwnd, RECT* rect) {
    std::lock_guard guard(WS().mutex);
    Window* window = FindRealLocked(hwnd);
    if (!window) return false;
    if (rect) *rect = window->updateRect;
    return window->needsPaint;
}

bool UpdateWindow(HWND hwnd) {
    bool paint;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = FindRealLocked(hwnd);
        if (!window) return false;
        // Paints at once, without waiting for the message loop, but only a window that has
        // something pending and can be seen. True means that the window exists, not that it
        // painted.
        paint = window->needsPaint && detail::IsVisibleLocked(*window);
    }
    if (paint) SendMessage(hwnd, WM_PAINT, 0, 0);
    return true;
}

namespace {

// The windows between BeginPaint and EndPaint on this thread, the innermost last.
thread_local std::vector<HWND> t_painting;

}  // namespace

// Painting can nest when a paint handler makes another window paint, so the answer is the
// innermost one; once that ends, the outer window is the answer again.
HWND WindowBeingPainted() { return t_painting.empty() ? nullptr : t_painting.back(); }

bool BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    bool framePending = false;
    {
        std::lock_guard guard(WS().mutex);
        // The flag is taken and cleared in one step, before WM_NCPAINT is sent, so a frame
        // invalidated while it is being painted is still due next time.
        if (Window* window = FindRealLocked(hwnd)) framePending = std::exchange(window->framePending, false);
    }
    if (framePending) SendMessage(hwnd, WM_NCPAINT, 1, 0);
    bool erase;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = FindRealLocked(hwnd);
        if (!window || !paint) return false;
        paint->rcPaint = window->updateRect;
        erase = window->eraseBackground;
        // The pending area is read first and cleared second, and both before anything is drawn. An
        // InvalidateRect made during the painting therefore survives and leads to another
        // WM_PAINT.
        detail::ValidateAllLocked(*window);
    }
    // Pushed before the erase message, so that WindowBeingPainted already names this window in the
    // WM_ERASEBKGND handler.
    t_painting.push_back(hwnd);
    paint->hdc = detail::CreateWindowDC(hwnd, &paint->rcPaint);
    // fErase tells the caller that the background is still to be filled: an erase was due and the
    // handler answered 0, as DefWindowProc does.
    paint->fErase = erase && SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
    return true;
}

bool EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    // Searches from the innermost entry: with A, B, A on the stack, ending A removes the last one.
    // A reverse iterator's base() lies one element past it, hence the step with std::next. The
    // entry is removed even if the window was destroyed while painting.
    if (const auto found = std::find(t_painting.rbegin(), t_painting.rend(), hwnd);
        found != t_painting.rend())
        t_painting.erase(std::next(found).base());
    if (paint && paint->hdc) DeleteDC(paint->hdc);
    return IsWindow(hwnd) && paint;
}

int GetSystemMetrics(int index) { return CurrentBackend().SystemMetric(index); }

// Answers two queries and refuses the rest with ERROR_INVALID_PARAMETER. For the metrics the
// caller must set cbSize beforehand, and only the caption's height and font are filled in; the
// other fields keep what they held.
bool SystemParametersInfo(UINT action, UINT, void* data, UINT) {
    if (action == SPI_GETWORKAREA && data) {
        *static_cast<RECT*>(data) = CurrentBackend().WorkArea();
        return true;
    }
    if (action == SPI_GETNONCLIENTMETRICS && data &&
        static_cast<NONCLIENTMETRICS*>(data)->cbSize == sizeof(NONCLIENTMETRICS)) {
        auto& metrics = *static_cast<NONCLIENTMETRICS*>(data);
        metrics.iCaptionHeight = CurrentBackend().SystemMetric(SM_CYCAPTION);
        metrics.lfCaptionFont = detail::CaptionFont();
        return true;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

}  // namespace platform
