/*
 * Keeps the process-wide tree of windows and works out where a window lies, which one a point hits
 * and which one is due to paint. The tree hangs from a desktop made with the single WindowSystem;
 * the map owns the windows, while parent and child links are plain pointers. Screen positions are
 * computed on demand by climbing the parents. Invalidating marks a window, counts it on its thread
 * and wakes that thread, and WindowToPaintLocked then finds it. When a thread ends, its windows
 * are erased with all that lies below them.
 */
#include "platform/ui/window_system.h"

#include <algorithm>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/kernel/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/combobox.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/window.h"
#include "platform/ui/window_frame.h"

namespace platform::detail {
namespace {

// Owns the thread's state; when the thread ends, its windows go (without messages: nobody is left to run
// them) and the threads still waiting on sends to it are answered 0.
struct ThreadStateHolder {
    std::shared_ptr<ThreadState> state;
    ~ThreadStateHolder();
};
thread_local ThreadStateHolder t_holder;

ThreadStateHolder::~ThreadStateHolder() {
    if (!state) return;
    WindowSystem& ws = WindowSystem::Get();
    std::deque<std::shared_ptr<SentMessage>> unanswered;
    {
        std::lock_guard guard(ws.mutex);
        state->ended = true;
        unanswered.swap(state->inbox);
        ws.threads.erase(state->id);
        // Gathered first because EraseWindowLocked removes entries from ws.windows, which would
        // upset the loop over it.
        std::vector<HWND> roots;  // the thread's windows whose parent is not the thread's
        for (auto& [handle, window] : ws.windows)
            if (window->thread == state && window->parent->thread != state) roots.push_back(handle);
        // Looked up again by handle, as erasing one root can take another with it: a window of
        // this thread below another thread's window, itself below a window of this thread, is also
        // a root.
        for (HWND handle : roots)
            if (Window* window = ws.Find(handle)) EraseWindowLocked(*window);
    }
    // Signalled after the lock is released, so a woken sender does not run into it; result still
    // holds its initial 0.
    for (auto& message : unanswered)
        message->done.Set();
}

bool Mirrored(const Window& window) { return (window.exStyle & WS_EX_LAYOUTRTL) != 0; }

}  // namespace

WindowSystem& WindowSystem::Get() {
    static WindowSystem* instance = new WindowSystem;  // outlives every thread that may still use it
    return *instance;
}

WindowSystem::WindowSystem() {
    auto desktop = std::make_unique<Window>();
    desktop->handle = NewHandle();
    desktop->style = WS_VISIBLE;
    desktop_ = desktop.get();
    windows.emplace(desktop->handle, std::move(desktop));

    cursor = LoadCursor(IDC_ARROW);
    auto addSystemClass = [this](std::u16string name, WNDPROC proc) {
        auto windowClass = std::make_shared<WindowClass>();
        windowClass->name = std::move(name);
        windowClass->proc = proc;
        windowClass->cursor = cursor;
        windowClass->system = true;
        // Keyed by the upper-case name, while the class keeps its own spelling.
        classes.emplace(ToUpper(windowClass->name), windowClass);
    };
    addSystemClass(u"Static", StaticWindowProc);
    addSystemClass(u"#32770", DefDlgProc);
    addSystemClass(u"Button", ButtonWindowProc);
    addSystemClass(u"Edit", EditWindowProc);
    addSystemClass(u"ListBox", ListBoxWindowProc);
    addSystemClass(u"ScrollBar", ScrollBarWindowProc);
    addSystemClass(u"ComboBox", ComboBoxWindowProc);
}

Window* WindowSystem::Find(HWND hwnd) {
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second.get();
}

// The first call on a thread takes the mutex, which is not recursive. The map gets a weak
// reference; t_holder and the thread's windows keep the state alive.
ThreadState& CurrentThread() {
    if (!t_holder.state) {
        auto state = std::make_shared<ThreadState>(GetCurrentThreadId());
        WindowSystem& ws = WindowSystem::Get();
        std::lock_guard guard(ws.mutex);
        ws.threads[state->id] = state;
        t_holder.state = std::move(state);
    }
    return *t_holder.state;
}

RECT ScreenWindowRectLocked(const Window& window) {
    if (!window.parent) {
        const WindowSystemBackend& backend = CurrentBackend();
        return {0, 0, backend.SystemMetric(SM_CXSCREEN), backend.SystemMetric(SM_CYSCREEN)};
    }
    if (!window.parent->parent) return window.rect;
    RECT client = ScreenClientRectLocked(*window.parent);
    // In a mirrored parent x runs leftward from the client's right edge, so left and right change
    // places. With a parent client from 100 to 500, a child at 10 to 60 lies at 440 to 490.
    if (Mirrored(*window.parent))
        return {client.right - window.rect.right, client.top + window.rect.top,
                client.right - window.rect.left, client.top + window.rect.bottom};
    return OffsetRect(window.rect, client.left, client.top);
}

RECT ScreenClientRectLocked(const Window& window) {
    RECT outer = ScreenWindowRectLocked(window);
    RECT client{outer.left + window.clientInsets.left, outer.top + window.clientInsets.top,
                outer.right - window.clientInsets.right, outer.bottom - window.clientInsets.bottom};
    // A frame wider than the window gives an empty client area, not an inverted one: a window from
    // 0 to 10 with insets of 8 gives left 8 and right 2, and right becomes 8.
    client.right = std::max(client.left, client.right);
    client.bottom = std::max(client.top, client.bottom);
    return client;
}

POINT ClientToScreenLocked(const Window& window, POINT client) {
    RECT area = ScreenClientRectLocked(window);
    return Mirrored(window) ? POINT{area.right - client.x, area.top + client.y}
                            : POINT{area.left + client.x, area.top + client.y};
}

POINT ScreenToClientLocked(const Window& window, POINT screen) {
    RECT area = ScreenClientRectLocked(window);
    return Mirrored(window) ? POINT{area.right - screen.x, screen.y - area.top}
                            : POINT{screen.x - area.left, screen.y - area.top};
}

Window* WindowFromPointLocked(POINT screen, int* hitTest) {
    WindowSystem& ws = WindowSystem::Get();
    auto contains = [&](const Window* w) {
        const RECT area = ScreenWindowRectLocked(*w);
        return (w->style & WS_VISIBLE) && PtInRect(area, screen) &&
               (!w->region || PtInRect(OffsetRect(*w->region, area.left, area.top), screen));
    };
    // The frontmost top-level window at the point decides: if it is disabled the answer is null,
    // and nothing behind it is tried. A disabled child further down leaves its parent as the
    // answer instead.
    auto top = std::find_if(ws.Desktop()->children.begin(), ws.Desktop()->children.end(), contains);
    if (top == ws.Desktop()->children.end() || ((*top)->style & WS_DISABLED)) return nullptr;
    Window* window = *top;
    for (;;) {
        // A point on the window's frame belongs to the window itself, even where a child's
        // rectangle reaches under it.
        if (!PtInRect(ScreenClientRectLocked(*window), screen)) break;
        auto child = std::find_if(window->children.begin(), window->children.end(), contains);
        if (child == window->children.end() || ((*child)->style & WS_DISABLED)) break;
        window = *child;
    }
    if (hitTest) *hitTest = HitTestLocked(*window, screen);
    return window;
}

int HitTestLocked(const Window& window, POINT screen) {
    const RECT outer = ScreenWindowRectLocked(window);
    if (!PtInRect(outer, screen)) return HTNOWHERE;
    if (PtInRect(ScreenClientRectLocked(window), screen)) return HTCLIENT;
    const FrameLayout frame = LayOutFrame(window.style, window.exStyle, Width(outer), Height(outer));
    const POINT at{screen.x - outer.left, screen.y - outer.top};
    // The first part that matches wins, so the close button comes before the caption it may lie
    // in. Parts are in window coordinates, hence the shift above.
    if (frame.closeButton && PtInRect(*frame.closeButton, at)) return HTCLOSE;
    if (frame.caption && PtInRect(*frame.caption, at)) return HTCAPTION;
    if (frame.verticalBar && PtInRect(*frame.verticalBar, at)) return HTVSCROLL;
    if (frame.horizontalBar && PtInRect(*frame.horizontalBar, at)) return HTHSCROLL;
    return HTBORDER;
}

bool ClosableLocked(const Window& window) {
    return !window.closeDisabled && !(window.windowClass && (window.windowClass->style & CS_NOCLOSE));
}

bool IsVisibleLocked(const Window& window) {
    for (const Window* w = &window; w && w->parent; w = w->parent)
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

bool IsDescendantLocked(const Window& ancestor, const Window& window) {
    for (const Window* w = &window; w; w = w->parent)
        if (w == &ancestor) return true;
    return false;
}

Window* TopLevelLocked(Window& window) {
    Window* w = &window;
    while (w->parent && w->parent->parent)
        w = w->parent;
    return w;
}

bool MatchesWindowFilterLocked(HWND filter, HWND msgHwnd) {
    // A null filter also lets through messages without a window; with a filter those fail, as does
    // a stale handle on either side.
    if (!filter) return true;
    WindowSystem& ws = WindowSystem::Get();
    Window* ancestor = ws.Find(filter);
    Window* window = ws.Find(msgHwnd);
    return ancestor && window && IsDescendantLocked(*ancestor, *window);
}

namespace {

// A hidden window rules out its whole subtree. One that belongs to another thread or fails the
// filter is still searched below, since a descendant may qualify.
Window* FirstToPaint(Window& window, ThreadState& thread, HWND filter) {
    if (window.parent && !(window.style & WS_VISIBLE)) return nullptr;
    if (window.needsPaint && window.thread.get() == &thread &&
        MatchesWindowFilterLocked(filter, window.handle))
        return &window;
    for (Window* child : window.children)
        if (Window* found = FirstToPaint(*child, thread, filter)) return found;
    return nullptr;
}

}  // namespace

Window* WindowToPaintLocked(ThreadState& thread, HWND filter) {
    if (thread.windowsToPaint == 0) return nullptr;
    return FirstToPaint(*WindowSystem::Get().Desktop(), thread, filter);
}

void InvalidateLocked(Window& window, const RECT* rect, bool erase, bool withChildren) {
    RECT client = ScreenClientRectLocked(window);
    RECT whole{0, 0, Width(client), Height(client)};
    // Clipped to the client area, then joined to what is pending: in a client of 100 by 50, (-10,
    // -10, 20, 20) becomes (0, 0, 20, 20), and adding (50, 10, 60, 30) makes (0, 0, 60, 30).
    RECT area = rect ? IntersectRect(*rect, whole) : whole;
    if (!IsRectEmpty(area) && window.thread) {
        window.updateRect = UnionRect(window.updateRect, area);
        window.eraseBackground = window.eraseBackground || erase;
        // Counted just when the mark goes from clear to set, so windowsToPaint stays equal to the
        // number of marked windows of the thread.
        if (!window.needsPaint) {
            window.needsPaint = true;
            ++window.thread->windowsToPaint;
            window.thread->wake.Set();
        }
    }
    // Children are invalidated whole, whatever rect was given.
    if (withChildren)
        for (Window* child : window.children)
            InvalidateLocked(*child, nullptr, erase, true);
}

void InvalidateFrameLocked(Window& window) {
    const RECT& band = window.clientInsets;
    if (!window.thread || (band.left == 0 && band.top == 0 && band.right == 0 && band.bottom == 0)) return;
    // Shares needsPaint and its count with the client area but leaves updateRect alone, so a frame
    // redraw adds no client area to the paint.
    window.framePending = true;
    if (!window.needsPaint) {
        window.needsPaint = true;
        ++window.thread->windowsToPaint;
        window.thread->wake.Set();
    }
}

void ValidateAllLocked(Window& window) {
    // The test keeps a window that was not marked from lowering the count.
    if (window.needsPaint && window.thread) --window.thread->windowsToPaint;
    window.needsPaint = false;
    window.eraseBackground = false;
    window.updateRect = {};
}

void EraseWindowLocked(Window& window) {
    WindowSystem& ws = WindowSystem::Get();
    // Works on a copy, because each child takes itself out of window.children as it goes.
    for (Window* child : std::vector<Window*>(window.children))
        EraseWindowLocked(*child);
    if (ThreadState* thread = window.thread.get()) {
        std::erase_if(thread->timers, [&](const Timer& t) { return t.hwnd == window.handle; });
        std::erase_if(thread->posted, [&](const QueuedMessage& m) { return m.msg.hwnd == window.handle; });
        if (thread->mouseTracked == window.handle) thread->mouseTracked = nullptr;
        if (thread->caret.hwnd == window.handle) thread->caret = Caret{};
    }
    if (ws.capture == window.handle) ws.capture = nullptr;
    if (ws.foreground == window.handle) ws.foreground = nullptr;
    // Must come before the window is removed, or its thread would go on counting a paint that no
    // window can satisfy.
    ValidateAllLocked(window);
    if (window.parent) std::erase(window.parent->children, &window);
    // Destroys the Window, so the reference and any pointer to it are dead from here on.
    ws.windows.erase(window.handle);
}

bool EnqueueLocked(ThreadState& thread, const QueuedMessage& message) {
    // The state can outlive its thread through shared pointers, so a message could otherwise be
    // queued where nobody takes it.
    if (thread.ended) return false;
    thread.posted.push_back(message);
    thread.wake.Set();
    return true;
}

MSG MakeMessageLocked(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return MSG{hwnd, message, wParam, lParam, CurrentClock().TickCount(), WindowSystem::Get().cursorPos};
}

}  // namespace platform::detail
