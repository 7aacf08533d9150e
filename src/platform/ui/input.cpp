/*
 * Keeps each thread's focus, active window, caret and key state, together with the capture,
 * foreground window and cursor that all threads share. Input messages pass through
 * TakeInputMessage, which updates the thread's key state and lets a mouse press activate a window;
 * TranslateMessage then uses that key state to make characters. Focus and activation changes go
 * through ChangeFocus and ChangeActiveWindow. They change state under the window-system mutex but
 * send messages with it released, because a window procedure may call back into these functions.
 * After such a message the state must be read again, since the handler may have changed it or
 * destroyed a window.
 */
#include "platform/ui/input.h"

#include <algorithm>
#include <utility>

#include "platform/kernel/last_error.h"
#include "platform/ui/backend.h"
#include "platform/ui/inject.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_system.h"

namespace platform {

using detail::ThreadState;
using WindowRecord = detail::Window;
using detail::WindowSystem;
using detail::WS;

namespace {

// A handle kept in the input state, or null once its window is gone.
HWND LiveLocked(HWND hwnd) { return WS().Find(hwnd) ? hwnd : nullptr; }

// Cursor handles are this base plus the cursor's id, not pointers to an object. The base keeps
// even id 0 apart from the null cursor.
constexpr uintptr_t kCursorBase = 0x10000;

// The side of a modifier that a key message stands for, from its scan code or extended bit.
UINT SideOf(UINT virtualKey, LPARAM lParam) {
    // Right Shift is known by scan code 0x36, while right Ctrl and right Alt are known by the
    // extended bit. InjectKey fills in lParam to match.
    bool right = virtualKey == VK_SHIFT ? ((lParam >> 16) & 0xFF) == 0x36 : (lParam & KF_EXTENDED_BIT) != 0;
    switch (virtualKey) {
        case VK_SHIFT:
            return right ? VK_RSHIFT : VK_LSHIFT;
        case VK_CONTROL:
            return right ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU:
            return right ? VK_RMENU : VK_LMENU;
        default:
            return virtualKey;
    }
}

// Bit 0x80 means down, and bit 0x01 is the toggle that Caps Lock relies on. The toggle flips only
// when the key goes from up to down, so auto-repeat leaves it alone. Two full strokes from 0x00
// give 0x81, 0x01, 0x80 and 0x00.
void SetKeyLocked(ThreadState& thread, UINT virtualKey, bool down) {
    uint8_t& state = thread.keyState[virtualKey & 0xFF];
    if (down && !(state & 0x80)) state ^= 0x01;
    state = static_cast<uint8_t>(down ? state | 0x80 : state & ~0x80);
}

// A message names a modifier by its generic code, so the side is worked out and set first. The
// generic key is then down if either side is, which keeps VK_SHIFT down when one of two held Shift
// keys is released.
void FollowKeyLocked(ThreadState& thread, const MSG& message) {
    bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    UINT key = static_cast<UINT>(message.wParam & 0xFF);
    UINT side = SideOf(key, message.lParam);
    SetKeyLocked(thread, side, down);
    if (side != key) {
        static constexpr std::pair<UINT, UINT> kSides[] = {
            {VK_LSHIFT, VK_RSHIFT}, {VK_LCONTROL, VK_RCONTROL}, {VK_LMENU, VK_RMENU}};
        for (auto [left, right] : kSides)
            if (side == left || side == right)
                SetKeyLocked(thread, key, ((thread.keyState[left] | thread.keyState[right]) & 0x80) != 0);
    }
}

// Mouse buttons share the key table with the keyboard. Client, non-client and double-click forms
// of a button all set the same entry, so a press in the client area can be ended by a release over
// the caption.
void FollowButtonLocked(ThreadState& thread, UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            return SetKeyLocked(thread, VK_LBUTTON, true);
        case WM_LBUTTONUP:
        case WM_NCLBUTTONUP:
            return SetKeyLocked(thread, VK_LBUTTON, false);
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_NCRBUTTONDOWN:
        case WM_NCRBUTTONDBLCLK:
            return SetKeyLocked(thread, VK_RBUTTON, true);
        case WM_RBUTTONUP:
        case WM_NCRBUTTONUP:
            return SetKeyLocked(thread, VK_RBUTTON, false);
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
        case WM_NCMBUTTONDOWN:
        case WM_NCMBUTTONDBLCLK:
            return SetKeyLocked(thread, VK_MBUTTON, true);
        case WM_MBUTTONUP:
        case WM_NCMBUTTONUP:
            return SetKeyLocked(thread, VK_MBUTTON, false);
        default:
            return;
    }
}

// The first range ends at WM_MBUTTONDBLCLK, so WM_MOUSEWHEEL lies outside it and TakeInputMessage
// passes the wheel through unchanged.
bool IsMouseMessage(UINT message) {
    return (message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

bool IsButtonMessage(UINT message) {
    return IsMouseMessage(message) && message != WM_MOUSEMOVE && message != WM_NCMOUSEMOVE;
}

// A double click counts as a press, so it too can activate a window.
bool IsButtonPress(UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
        case WM_NCRBUTTONDOWN:
        case WM_NCRBUTTONDBLCLK:
        case WM_NCMBUTTONDOWN:
        case WM_NCMBUTTONDBLCLK:
            return true;
        default:
            return false;
    }
}

// The US keyboard layout: keys that type a character, without and with Shift (letters apart).
struct LayoutKey {
    UINT virtualKey;
    char16_t plain;
    char16_t shifted;
};
// KeyForCharacter takes the first match, so the order matters. The main keys stand before the
// numeric pad, which makes '5' the digit key and '*' Shift+8 instead of VK_MULTIPLY.
constexpr LayoutKey kLayout[] = {
    {'0', u'0', u')'},
    {'1', u'1', u'!'},
    {'2', u'2', u'@'},
    {'3', u'3', u'#'},
    {'4', u'4', u'$'},
    {'5', u'5', u'%'},
    {'6', u'6', u'^'},
    {'7', u'7', u'&'},
    {'8', u'8', u'*'},
    {'9', u'9', u'('},
    {VK_SPACE, u' ', u' '},
    {VK_RETURN, u'\r', u'\r'},
    {VK_TAB, u'\t', u'\t'},
    {VK_BACK, u'\b', u'\b'},
    {VK_ESCAPE, 0x1B, 0x1B},
    {VK_OEM_1, u';', u':'},
    {VK_OEM_PLUS, u'=', u'+'},
    {VK_OEM_COMMA, u',', u'<'},
    {VK_OEM_MINUS, u'-', u'_'},
    {VK_OEM_PERIOD, u'.', u'>'},
    {VK_OEM_2, u'/', u'?'},
    {VK_OEM_3, u'`', u'~'},
    {VK_OEM_4, u'[', u'{'},
    {VK_OEM_5, u'\\', u'|'},
    {VK_OEM_6, u']', u'}'},
    {VK_OEM_7, u'\'', u'"'},
    {VK_NUMPAD0, u'0', u'0'},
    {VK_NUMPAD0 + 1, u'1', u'1'},
    {VK_NUMPAD0 + 2, u'2', u'2'},
    {VK_NUMPAD0 + 3, u'3', u'3'},
    {VK_NUMPAD0 + 4, u'4', u'4'},
    {VK_NUMPAD0 + 5, u'5', u'5'},
    {VK_NUMPAD0 + 6, u'6', u'6'},
    {VK_NUMPAD0 + 7, u'7', u'7'},
    {VK_NUMPAD0 + 8, u'8', u'8'},
    {VK_NUMPAD9, u'9', u'9'},
    {VK_MULTIPLY, u'*', u'*'},
    {VK_ADD, u'+', u'+'},
    {VK_SUBTRACT, u'-', u'-'},
    {VK_DECIMAL, u'.', u'.'},
    {VK_DIVIDE, u'/', u'/'},
};

// The character a key types with the given modifiers, or 0.
char16_t CharacterForKey(UINT virtualKey, bool shift, bool capsLock, bool ctrl) {
    const bool letter = virtualKey >= 'A' && virtualKey <= 'Z';
    if (ctrl) {
        // Ctrl with a letter gives its place in the alphabet whatever Shift and Caps Lock say:
        // Ctrl+A is 1 and Ctrl+Z is 26.
        if (letter) return static_cast<char16_t>(virtualKey - 'A' + 1);
        switch (virtualKey) {
            case VK_RETURN:
                return u'\n';
            case VK_BACK:
                return 0x7F;
            case VK_SPACE:
                return u' ';
            case VK_OEM_4:
                return 0x1B;
            case VK_OEM_5:
                return 0x1C;
            case VK_OEM_6:
                return 0x1D;
            default:
                return 0;
        }
    }
    // Shift and Caps Lock cancel each other for letters. A letter's key code is its capital, so
    // the small letter is found by moving from 'A' to 'a'. Caps Lock has no effect on the other
    // keys below.
    if (letter) return static_cast<char16_t>(shift != capsLock ? virtualKey : virtualKey - 'A' + 'a');
    for (const LayoutKey& key : kLayout)
        if (key.virtualKey == virtualKey) return shift ? key.shifted : key.plain;
    return 0;
}

}  // namespace

namespace detail {

// The new focus is stored before any message goes out, so a WM_KILLFOCUS handler that asks for the
// focus already sees the new window. Must be called without the mutex held, as it takes it twice
// and sends messages in between.
void ChangeFocus(ThreadState& thread, HWND newFocus) {
    HWND old;
    {
        std::lock_guard guard(WS().mutex);
        old = LiveLocked(thread.focus);
        thread.focus = newFocus;
        // The store above comes first on purpose: when the old handle belongs to a window that is
        // gone and the new focus is null, no message is due but the stale handle is still cleared.
        if (old == newFocus) return;
    }
    if (old) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(newFocus), 0);
    {
        std::lock_guard guard(WS().mutex);
        if (thread.focus != newFocus || !LiveLocked(newFocus)) return;  // the loser moved the focus on
        // The old window may have been destroyed while handling WM_KILLFOCUS; WM_SETFOCUS then
        // names null as the loser.
        old = LiveLocked(old);
    }
    if (newFocus) SendMessage(newFocus, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

// The old window hears first that it is inactive, then the new one that it is active, with `how`
// telling it whether a click or a call did it. Nothing is sent when the window is already active.
// Giving null leaves the thread without an active window and takes the focus away too.
void ChangeActiveWindow(ThreadState& thread, HWND newActive, int how) {
    HWND old;
    {
        std::lock_guard guard(WS().mutex);
        old = LiveLocked(thread.active);
        if (old == newActive) return;
        thread.active = newActive;
        if (newActive) {
            WS().foreground = newActive;
            if (WindowRecord* window = WS().Find(newActive); window && window->parent) {
                // An activated window moves to the front of its parent's list of children.
                auto& siblings = window->parent->children;
                std::erase(siblings, window);
                siblings.insert(siblings.begin(), window);
            }
        } else if (WS().foreground == old) {
            // The foreground is cleared only if it was this thread's old window, so a thread
            // losing its activation does not disturb another thread that is in front.
            WS().foreground = nullptr;
        }
    }
    if (old) {
        SendMessage(old, WM_NCACTIVATE, 0, 0);
        SendMessage(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(newActive));
    }
    {
        std::lock_guard guard(WS().mutex);
        // A handler of the deactivation messages may have activated something else. That later
        // change wins, and the rest of this one is dropped.
        if (thread.active != newActive) return;
    }
    if (newActive) {
        SendMessage(newActive, WM_NCACTIVATE, 1, 0);
        SendMessage(newActive, WM_ACTIVATE, MAKEWPARAM(how, 0), reinterpret_cast<LPARAM>(old));
    } else {
        ChangeFocus(thread, nullptr);
    }
}

namespace {

// What of the thread's input state lies in or on the window (and below it).
struct InputInside {
    // Empty when the window was not found or has no thread; callers test this before using the
    // rest. Holding the pointer keeps the thread state alive after the mutex is released.
    std::shared_ptr<ThreadState> thread;
    bool focus = false;
    bool active = false;
    bool capture = false;
    HWND parent = nullptr;  // the parent of a child window
    HWND owner = nullptr;   // the owner, when it could take the activation
};

// Takes one snapshot under the mutex, so that the callers can send messages afterwards without
// holding it.
InputInside FindInputInside(HWND hwnd) {
    InputInside inside;
    std::lock_guard guard(WS().mutex);
    WindowRecord* window = WS().Find(hwnd);
    if (!window || !window->thread) return inside;
    inside.thread = window->thread;
    auto within = [&](HWND other) {
        WindowRecord* w = WS().Find(other);
        return w && IsDescendantLocked(*window, *w);
    };
    inside.focus = within(window->thread->focus);
    inside.active = within(window->thread->active);
    // The capture is shared by all threads, unlike focus and active window, which are read from
    // the window's own thread.
    inside.capture = within(WS().capture);
    // The parent is given only when it has a parent itself. A window directly under the root has
    // no parent that could take the focus.
    if ((window->style & WS_CHILD) && window->parent->parent) inside.parent = window->parent->handle;
    // The owner qualifies only if it is visible, enabled and of the same thread. Otherwise the
    // activation passes to no window.
    if (WindowRecord* owner = WS().Find(window->owner); owner && (owner->style & WS_VISIBLE) &&
                                                        !(owner->style & WS_DISABLED) &&
                                                        owner->thread == window->thread)
        inside.owner = owner->handle;
    return inside;
}

}  // namespace

// The focus goes to the parent of a hidden child window, or to nothing for a top-level one. The
// activation moves after that, to the owner if it can take it. The capture is left as it is.
void ReleaseInputOnHide(HWND hwnd) {
    InputInside inside = FindInputInside(hwnd);
    if (!inside.thread) return;
    if (inside.focus) ChangeFocus(*inside.thread, inside.parent);
    if (inside.active) ChangeActiveWindow(*inside.thread, inside.owner, WA_ACTIVE);
}

// Disabling takes only the focus away; the window stays active if it was.
void ReleaseInputOnDisable(HWND hwnd) {
    InputInside inside = FindInputInside(hwnd);
    if (inside.thread && inside.focus) ChangeFocus(*inside.thread, nullptr);
}

// Needs the window to be still registered, because everything is found through its handle; for an
// unknown handle it does nothing. Unlike hiding, it gives the focus to no window instead of the
// parent, and it also ends a capture and removes a caret inside the window.
void ReleaseInputOnDestroy(HWND hwnd) {
    InputInside inside = FindInputInside(hwnd);
    if (!inside.thread) return;
    if (inside.focus) ChangeFocus(*inside.thread, nullptr);
    if (inside.active) ChangeActiveWindow(*inside.thread, inside.owner, WA_ACTIVE);
    if (inside.capture) {
        HWND loser;
        {
            std::lock_guard guard(WS().mutex);
            loser = LiveLocked(WS().capture);
            WS().capture = nullptr;
        }
        if (loser) SendMessage(loser, WM_CAPTURECHANGED, 0, 0);
    }
    std::lock_guard guard(WS().mutex);
    if (WindowRecord* caretWindow = WS().Find(inside.thread->caret.hwnd);
        caretWindow && IsDescendantLocked(*WS().Find(hwnd), *caretWindow))
        inside.thread->caret = Caret{};
}

// Answers whether the message should still be delivered; false means it is dropped. The thread's
// key state changes here and not at injection, so GetKeyState matches the message being handled
// while GetAsyncKeyState may be ahead of it.
bool TakeInputMessage(ThreadState& thread, QueuedMessage& queued) {
    const MSG& message = queued.msg;
    // WM_CHAR and WM_DEADCHAR lie between the key messages by number but stand for characters, so
    // they must not change the key state.
    if (message.message >= WM_KEYDOWN && message.message <= WM_SYSKEYUP && message.message != WM_CHAR &&
        message.message != WM_DEADCHAR) {
        std::lock_guard guard(WS().mutex);
        FollowKeyLocked(thread, message);
        return true;
    }
    if (!IsMouseMessage(message.message)) return true;

    HWND top = nullptr;
    bool captured;
    {
        std::lock_guard guard(WS().mutex);
        // Done before the window is looked up, so a release meant for a window that is gone still
        // marks the button as up.
        FollowButtonLocked(thread, message.message);
        // A press on a caption's close button is the button's only with the release that comes next: any
        // other button message, in whichever window, ends it.
        if (IsButtonMessage(message.message) &&
            !(message.message == WM_NCLBUTTONUP && queued.hitTest == HTCLOSE))
            WS().closePress = nullptr;
        WindowRecord* window = WS().Find(message.hwnd);
        if (!window) return false;
        captured = LiveLocked(WS().capture) != nullptr;
        WindowRecord* topLevel = TopLevelLocked(*window);
        // Only a press on an inactive top-level window asks about activation, and a disabled
        // window or one with WS_EX_NOACTIVATE is left out.
        if (IsButtonPress(message.message) && LiveLocked(thread.active) != topLevel->handle &&
            !(topLevel->exStyle & WS_EX_NOACTIVATE) && !(topLevel->style & WS_DISABLED))
            top = topLevel->handle;
    }
    if (top) {
        // The window that was hit decides. MA_ACTIVATE and MA_ACTIVATEANDEAT activate the
        // top-level window, and the two answers ending in EAT drop the press, though the button
        // already counts as down.
        LRESULT answer = SendMessage(message.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                     MAKELPARAM(queued.hitTest, static_cast<int>(message.message)));
        if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT)
            ChangeActiveWindow(thread, top, WA_CLICKACTIVE);
        if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return false;
    }
    // While a window has the capture no WM_SETCURSOR is sent, so the cursor stays as the capturing
    // window set it.
    if (!captured)
        SendMessage(message.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(message.hwnd),
                    MAKELPARAM(queued.hitTest, static_cast<int>(message.message)));
    // The messages sent above may have destroyed the window, in which case nothing is left to
    // deliver to.
    return IsWindow(message.hwnd);
}

}  // namespace detail

// Activates the window's top-level window first if needed, then moves the focus. Answers the
// window that had the focus before all this. A null answer can mean failure or simply that no
// window had it.
HWND SetFocus(HWND hwnd) {
    ThreadState& self = detail::CurrentThread();
    HWND previous;
    if (hwnd) {
        HWND top;
        {
            std::lock_guard guard(WS().mutex);
            WindowRecord* window = WS().Find(hwnd);
            if (!window || !window->parent) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            if (window->thread.get() != &self) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            // A disabled window anywhere from the target up to its top-level window refuses the
            // focus, and no error code is set for this.
            for (WindowRecord* w = window; w->parent; w = w->parent)
                if (w->style & WS_DISABLED) return nullptr;
            top = detail::TopLevelLocked(*window)->handle;
            previous = LiveLocked(self.focus);
            // Null here means that the right top-level window is active already and the activation
            // step is skipped.
            if (LiveLocked(self.active) == top) top = nullptr;
        }
        if (top) {
            detail::ChangeActiveWindow(self, top, WA_ACTIVE);
            std::lock_guard guard(WS().mutex);
            // Handlers of the activation messages may have destroyed the window or activated
            // another one. The focus must not then go into a window tree that is not active.
            if (!WS().Find(hwnd) ||
                LiveLocked(self.active) != detail::TopLevelLocked(*WS().Find(hwnd))->handle)
                return nullptr;
        }
    } else {
        std::lock_guard guard(WS().mutex);
        previous = LiveLocked(self.focus);
    }
    detail::ChangeFocus(self, hwnd);
    return previous;
}

HWND GetFocus() {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    return LiveLocked(self.focus);
}

// A child window stands for its top-level window, and null deactivates the thread. Only windows of
// the calling thread are accepted.
HWND SetActiveWindow(HWND hwnd) {
    ThreadState& self = detail::CurrentThread();
    HWND previous;
    {
        std::lock_guard guard(WS().mutex);
        previous = LiveLocked(self.active);
        if (hwnd) {
            WindowRecord* window = WS().Find(hwnd);
            if (!window || !window->parent || window->thread.get() != &self) {
                SetLastError(window ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            hwnd = detail::TopLevelLocked(*window)->handle;
        }
    }
    detail::ChangeActiveWindow(self, hwnd, WA_ACTIVE);
    return previous;
}

HWND GetActiveWindow() {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    return LiveLocked(self.active);
}

// Works for a window of any thread, so the activation is done on the state of the window's own
// thread and not on the caller's.
bool SetForegroundWindow(HWND hwnd) {
    std::shared_ptr<ThreadState> thread;
    HWND top;
    {
        std::lock_guard guard(WS().mutex);
        WindowRecord* window = WS().Find(hwnd);
        if (!window || !window->parent) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        thread = window->thread;
        top = detail::TopLevelLocked(*window)->handle;
        // Set here as well because ChangeActiveWindow returns early when the window is already
        // active in its own thread, which happens when another thread's window was in front.
        WS().foreground = top;
    }
    detail::ChangeActiveWindow(*thread, top, WA_ACTIVE);
    return true;
}

HWND GetForegroundWindow() {
    std::lock_guard guard(WS().mutex);
    return LiveLocked(WS().foreground);
}

// There is one capture for all threads. The window losing it is told through WM_CAPTURECHANGED,
// but its handle is answered only if it belongs to the calling thread. Capturing again with the
// same window sends nothing.
HWND SetCapture(HWND hwnd) {
    ThreadState& self = detail::CurrentThread();
    HWND previous;
    {
        std::lock_guard guard(WS().mutex);
        WindowRecord* window = WS().Find(hwnd);
        if (!window || !window->parent || window->thread.get() != &self) {
            SetLastError(window ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        previous = LiveLocked(WS().capture);
        WS().capture = hwnd;
    }
    if (previous && previous != hwnd)
        SendMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    // The previous window is looked up again because it may have been destroyed while handling the
    // message.
    std::lock_guard guard(WS().mutex);
    WindowRecord* before = WS().Find(previous);
    return before && before->thread.get() == &self ? previous : nullptr;
}

bool ReleaseCapture() {
    ThreadState& self = detail::CurrentThread();
    HWND loser;
    {
        std::lock_guard guard(WS().mutex);
        WindowRecord* window = WS().Find(WS().capture);
        // A capture held by another thread, or none at all, is left alone and still counts as
        // success.
        if (!window || window->thread.get() != &self) return true;
        loser = WS().capture;
        WS().capture = nullptr;
    }
    SendMessage(loser, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture() {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    WindowRecord* window = WS().Find(WS().capture);
    return window && window->thread.get() == &self ? window->handle : nullptr;
}

// Only leave tracking has an effect; a request without TME_LEAVE succeeds and does nothing. Each
// thread tracks one window, so a new request replaces the last. FollowMouseLeaveLocked in
// inject.cpp sends the message when the pointer goes.
bool TrackMouseEvent(TRACKMOUSEEVENT* track) {
    if (!track) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    if (track->dwFlags & TME_CANCEL) {
        if ((track->dwFlags & TME_LEAVE) && self.mouseTracked == track->hwndTrack)
            self.mouseTracked = nullptr;
        return true;
    }
    if (!(track->dwFlags & TME_LEAVE)) return true;
    WindowRecord* window = WS().Find(track->hwndTrack);
    if (!window || !window->parent || window->thread.get() != &self) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    int hitTest = HTNOWHERE;
    // If the pointer is not over the client area there is no later leave to wait for, so
    // WM_MOUSELEAVE is queued at once and the tracking is not kept.
    if (detail::WindowFromPointLocked(WS().cursorPos, &hitTest) == window && hitTest == HTCLIENT) {
        self.mouseTracked = track->hwndTrack;
        return true;
    }
    if (self.mouseTracked == track->hwndTrack) self.mouseTracked = nullptr;
    detail::EnqueueLocked(self, {detail::MakeMessageLocked(track->hwndTrack, WM_MOUSELEAVE, 0, 0)});
    return true;
}

int16_t GetKeyState(int virtualKey) {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    uint8_t state = self.keyState[virtualKey & 0xFF];
    // A pressed key sets the top bit, which makes the result negative, and the toggle is the
    // lowest bit: state 0x81 gives 0x8001.
    return static_cast<int16_t>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

// Reads the shared table that injection fills, so a key shows as down even before its message is
// handled. No toggle bit is reported.
int16_t GetAsyncKeyState(int virtualKey) {
    std::lock_guard guard(WS().mutex);
    return static_cast<int16_t>(WS().asyncKeys[virtualKey & 0xFF] ? 0x8000 : 0);
}

UINT GetDoubleClickTime() {
    std::lock_guard guard(WS().mutex);
    return WS().doubleClickTime;
}

bool SetDoubleClickTime(UINT milliseconds) {
    std::lock_guard guard(WS().mutex);
    // Zero stands for the default of 500 milliseconds.
    WS().doubleClickTime = milliseconds == 0 ? 500 : milliseconds;
    return true;
}

bool CreateCaret(HWND hwnd, int width, int height) {
    ThreadState& self = detail::CurrentThread();
    const WindowSystemBackend& backend = CurrentBackend();
    std::lock_guard guard(WS().mutex);
    WindowRecord* window = WS().Find(hwnd);
    if (!window || !window->parent || window->thread.get() != &self) {
        SetLastError(window ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Replaces any caret the thread had. The new one starts with a hide count of 1, so it appears
    // only after a ShowCaret. A width or height of zero or less becomes the border thickness.
    self.caret = detail::Caret{hwnd, width > 0 ? width : backend.SystemMetric(SM_CXBORDER),
                               height > 0 ? height : backend.SystemMetric(SM_CYBORDER), POINT{}, 1};
    return true;
}

bool DestroyCaret() {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    bool had = self.caret.hwnd != nullptr;
    self.caret = detail::Caret{};
    return had;
}

bool ShowCaret(HWND hwnd) {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    // A null window means whichever one owns the caret. Showing a caret that is already visible
    // fails, which keeps the hide count from going below zero.
    if (!self.caret.hwnd || (hwnd && hwnd != self.caret.hwnd) || self.caret.hideCount == 0) return false;
    --self.caret.hideCount;
    return true;
}

bool HideCaret(HWND hwnd) {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    if (!self.caret.hwnd || (hwnd && hwnd != self.caret.hwnd)) return false;
    // Hiding adds up: after two calls on a visible caret the count is 2, and two ShowCaret calls
    // are needed to bring it back.
    ++self.caret.hideCount;
    return true;
}

bool SetCaretPos(int x, int y) {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    if (!self.caret.hwnd) return false;
    self.caret.pos = {x, y};
    return true;
}

bool GetCaretPos(POINT* point) {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    if (!point) return false;
    *point = self.caret.pos;
    return true;
}

UINT GetCaretBlinkTime() {
    std::lock_guard guard(WS().mutex);
    return WS().caretBlinkTime;
}

bool SetCaretBlinkTime(UINT milliseconds) {
    std::lock_guard guard(WS().mutex);
    WS().caretBlinkTime = milliseconds;
    return true;
}

CaretState GetCaretState() {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    const detail::Caret& caret = self.caret;
    // The caret may outlast its window, so a handle that is no longer found gives an empty state.
    if (!LiveLocked(caret.hwnd)) return {};
    // A caret of 2 by 16 at (10, 20) gives the rectangle 10, 20, 12, 36. It is visible only with a
    // hide count of 0.
    return {caret.hwnd,
            {caret.pos.x, caret.pos.y, caret.pos.x + caret.width, caret.pos.y + caret.height},
            caret.hideCount == 0};
}

HCURSOR LoadCursor(uint32_t id) { return reinterpret_cast<HCURSOR>(kCursorBase + id); }

// The reverse of LoadCursor: the base is taken off again. Null gives 0, the same answer as a
// cursor loaded with id 0.
uint32_t GetCursorId(HCURSOR cursor) {
    return cursor ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cursor) - kCursorBase) : 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard guard(WS().mutex);
    return std::exchange(WS().cursor, cursor);
}

HCURSOR GetCursor() {
    std::lock_guard guard(WS().mutex);
    return WS().cursor;
}

bool GetCursorPos(POINT* point) {
    if (!point) return false;
    std::lock_guard guard(WS().mutex);
    *point = WS().cursorPos;
    return true;
}

// Only the stored position changes. Unlike InjectMouseMove, this queues no mouse message and does
// not check for a leave.
bool SetCursorPos(int x, int y) {
    std::lock_guard guard(WS().mutex);
    WS().cursorPos = {x, y};
    return true;
}

// True means that the message was a key message, not that a character came out of it. Key releases
// type nothing. Shift, Ctrl and Caps Lock are read from the thread's own key state, so the key
// message must have passed TakeInputMessage before.
bool TranslateMessage(const MSG* message) {
    if (!message) return false;
    switch (message->message) {
        case WM_KEYUP:
        case WM_SYSKEYUP:
            return true;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            break;
        default:
            return false;
    }
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    auto down = [&](UINT key) { return (self.keyState[key] & 0x80) != 0; };
    const bool ctrl = down(VK_CONTROL), alt = down(VK_MENU);
    if (ctrl && alt) return true;  // AltGr: the US layout has no characters there
    char16_t character = CharacterForKey(static_cast<UINT>(message->wParam & 0xFF), down(VK_SHIFT),
                                         (self.keyState[VK_CAPITAL] & 0x01) != 0, ctrl);
    if (character) {
        UINT charMessage = message->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        // The character goes to the front of the posted messages, so it is handled before messages
        // that were already waiting and typed text keeps its order.
        self.posted.push_front(
            {detail::MakeMessageLocked(message->hwnd, charMessage, character, message->lParam)});
        self.wake.Set();
    }
    return true;
}

// The reverse of CharacterForKey without Ctrl or Caps Lock. Letters are worked out directly: 'a'
// is the A key alone and 'A' is the same key with Shift.
std::optional<KeyStroke> KeyForCharacter(char16_t character) {
    if (character >= u'a' && character <= u'z')
        return KeyStroke{static_cast<UINT>(character - u'a' + 'A'), false};
    if (character >= u'A' && character <= u'Z') return KeyStroke{static_cast<UINT>(character), true};
    // A line feed is typed with Return, although that key itself gives a carriage return, which
    // the table finds.
    if (character == u'\n') return KeyStroke{VK_RETURN, false};
    for (const LayoutKey& key : kLayout) {
        // The plain form is tried first, so a key that types the same with and without Shift, such
        // as the space bar, is answered without Shift. A character not in the table gives no key.
        if (key.plain == character) return KeyStroke{key.virtualKey, false};
        if (key.shifted == character) return KeyStroke{key.virtualKey, true};
    }
    return std::nullopt;
}

}  // namespace platform
