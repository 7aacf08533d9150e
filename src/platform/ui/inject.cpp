/*
 * Turns simulated mouse and keyboard actions into queued window messages. Each entry point takes
 * the one window-system mutex, updates the shared pointer position or pressed-key table, picks a
 * target window and puts a message on the queue of that window's thread. The shared key table
 * changes at once, while a thread's own key state follows only when the message passes
 * TakeInputMessage in input.cpp. Mouse moves and buttons share InjectMouse; the wheel, keys and
 * characters look for the keyboard target instead. Helpers whose names end in Locked expect the
 * mutex to be held already.
 */
#include "platform/ui/inject.h"

#include <cstdlib>

#include "platform/base/clock.h"
#include "platform/ui/backend.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_system.h"

namespace platform {

using detail::QueuedMessage;
using detail::ThreadState;
using WindowRecord = detail::Window;
using detail::WindowSystem;
using detail::WS;

namespace {

// Builds the MK_ flags from the shared key table, so they describe the moment of injection and not
// what the target thread has processed so far.
WPARAM MouseKeyFlagsLocked() {
    const auto& keys = WS().asyncKeys;
    return (keys[VK_LBUTTON] ? MK_LBUTTON : 0) | (keys[VK_RBUTTON] ? MK_RBUTTON : 0) |
           (keys[VK_MBUTTON] ? MK_MBUTTON : 0) | (keys[VK_SHIFT] ? MK_SHIFT : 0) |
           (keys[VK_CONTROL] ? MK_CONTROL : 0);
}

// Posts WM_MOUSELEAVE for every tracked window that the mouse is no longer over.
void FollowMouseLeaveLocked(const WindowRecord* under, int hitTest) {
    // All threads are checked, because the pointer may have moved from a window of one thread to a
    // window of another.
    for (auto& [id, weak] : WS().threads) {
        std::shared_ptr<ThreadState> thread = weak.lock();
        if (!thread || !thread->mouseTracked) continue;
        // Still being over the window is not enough: on its caption or border the hit test is not
        // HTCLIENT, and the window gets its leave message.
        if (under && under->handle == thread->mouseTracked && hitTest == HTCLIENT) continue;
        if (WS().Find(thread->mouseTracked))
            detail::EnqueueLocked(
                *thread, {detail::MakeMessageLocked(thread->mouseTracked, WM_MOUSELEAVE, 0, 0), true});
        // Tracking ends with one leave message, so the window must call TrackMouseEvent again to
        // get another. A tracked window that no longer exists is forgotten without a message.
        thread->mouseTracked = nullptr;
    }
}

// The press is compared in its final form, so a client press followed by a caption press of the
// same button is no double click. CS_DBLCLKS matters only in the client area. The distance is half
// the metric to each side: with a metric of 4, a second press 2 pixels away still counts and one 3
// pixels away does not.
bool IsDoubleClickLocked(const WindowRecord& target, UINT press, POINT screen, bool nonClient) {
    const detail::LastClick& last = WS().lastClick;
    if (last.hwnd != target.handle || last.message != press) return false;
    if (!nonClient && !(target.windowClass->style & CS_DBLCLKS)) return false;
    const WindowSystemBackend& backend = CurrentBackend();
    return CurrentClock().TickCount() - last.time <= WS().doubleClickTime &&
           std::abs(screen.x - last.pt.x) <= backend.SystemMetric(SM_CXDOUBLECLK) / 2 &&
           std::abs(screen.y - last.pt.y) <= backend.SystemMetric(SM_CYDOUBLECLK) / 2;
}

// Queues a mouse message (given as its client-area form) for the capture window or the window under the
// point, in the form that fits where the point lies.
void InjectMouse(UINT clientMessage, POINT screen) {
    std::lock_guard guard(WS().mutex);
    WS().cursorPos = screen;
    int hitTest = HTNOWHERE;
    WindowRecord* under = detail::WindowFromPointLocked(screen, &hitTest);
    FollowMouseLeaveLocked(under, hitTest);

    // A capturing window takes the message wherever the pointer is, always as a client message.
    // The leave check above has already used the window really under the point, so capture does
    // not hide a leave.
    WindowRecord* target = under;
    if (WindowRecord* capture = WS().Find(WS().capture)) {
        target = capture;
        hitTest = HTCLIENT;
    }
    if (!target || !target->thread) return;

    const bool nonClient = hitTest != HTCLIENT;
    // Client and non-client mouse messages are numbered in the same order, so shifting the base is
    // enough: WM_LBUTTONDOWN 0x201 - 0x200 + 0xA0 gives 0xA1, WM_NCLBUTTONDOWN.
    UINT message = nonClient ? clientMessage - WM_MOUSEMOVE + WM_NCMOUSEMOVE : clientMessage;
    // A non-client message carries the hit test and screen coordinates, a client message the key
    // flags and coordinates relative to the client area.
    WPARAM wParam = nonClient ? static_cast<WPARAM>(hitTest) : MouseKeyFlagsLocked();
    POINT at = nonClient ? screen : detail::ScreenToClientLocked(*target, screen);

    const bool press =
        clientMessage == WM_LBUTTONDOWN || clientMessage == WM_RBUTTONDOWN || clientMessage == WM_MBUTTONDOWN;
    if (press) {
        if (IsDoubleClickLocked(*target, message, screen, nonClient)) {
            message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
            // Clearing the record makes a third quick press a plain press again, which can then
            // start a new pair.
            WS().lastClick = {};
        } else {
            WS().lastClick = {message, target->handle, CurrentClock().TickCount(), screen};
        }
    }
    QueuedMessage queued{detail::MakeMessageLocked(target->handle, message, wParam, MAKELPARAM(at.x, at.y)),
                         true, hitTest};
    detail::EnqueueLocked(*target->thread, queued);
}

// The window that keyboard input goes to: the focus window of the thread whose window is active (of the
// calling thread when no window is active), else that thread's active window.
WindowRecord* KeyboardTargetLocked(ThreadState& caller, bool* noFocus) {
    // The caller's thread is only the fallback. noFocus tells InjectKey that the result is an
    // active window without focus; the result can also be null, and callers then drop the input.
    ThreadState* thread = &caller;
    if (WindowRecord* foreground = WS().Find(WS().foreground); foreground && foreground->thread)
        thread = foreground->thread.get();
    *noFocus = false;
    if (WindowRecord* focus = WS().Find(thread->focus)) return focus;
    *noFocus = true;
    return WS().Find(thread->active);
}

// These keys carry the extended bit in lParam. For Ctrl and Alt that bit is what SideOf in
// input.cpp uses to tell right from left.
bool IsExtendedKey(UINT key) {
    return key == VK_RCONTROL || key == VK_RMENU || (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_INSERT ||
           key == VK_DELETE || key == VK_DIVIDE || key == VK_NUMLOCK || key == VK_APPS;
}

}  // namespace

void InjectMouseMove(POINT screen) { InjectMouse(WM_MOUSEMOVE, screen); }

void InjectMouseButton(MouseButton button, bool down, POINT screen) {
    // Indexed by the value of MouseButton, so the rows must stay in the order Left, Right, Middle.
    static constexpr struct {
        UINT key, down, up;
    } kButtons[] = {{VK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP},
                    {VK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP},
                    {VK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP}};
    const auto& which = kButtons[static_cast<int>(button)];
    {
        // The button state is set before the message is built, so a press lists its own button in
        // the flags and a release does not. The lock ends with this block because InjectMouse
        // takes the same mutex.
        std::lock_guard guard(WS().mutex);
        WS().asyncKeys[which.key] = down;
    }
    InjectMouse(down ? which.down : which.up, screen);
}

void InjectMouseWheel(int delta, POINT screen) {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    WS().cursorPos = screen;
    bool noFocus;
    WindowRecord* target = KeyboardTargetLocked(self, &noFocus);
    if (!target || !target->thread) return;
    // The high word holds the wheel delta and the low word the key flags. The position stays in
    // screen coordinates.
    WPARAM wParam = MAKEWPARAM(static_cast<int>(MouseKeyFlagsLocked()), delta);
    detail::EnqueueLocked(*target->thread, {detail::MakeMessageLocked(target->handle, WM_MOUSEWHEEL, wParam,
                                                                      MAKELPARAM(screen.x, screen.y)),
                                            true});
}

void InjectKey(UINT virtualKey, bool down) {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    auto& keys = WS().asyncKeys;

    // The key as messages name it, the side it is, and its scan code where the side shows in it.
    UINT generic = virtualKey, side = virtualKey;
    int scanCode = 0;
    switch (virtualKey) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
            generic = VK_SHIFT;
            // A plain VK_SHIFT counts as the left key. The scan code has to tell the sides apart,
            // since right Shift is not an extended key.
            side = virtualKey == VK_RSHIFT ? VK_RSHIFT : VK_LSHIFT;
            scanCode = side == VK_RSHIFT ? 0x36 : 0x2A;
            break;
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
            generic = VK_CONTROL;
            side = virtualKey == VK_RCONTROL ? VK_RCONTROL : VK_LCONTROL;
            break;
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
            generic = VK_MENU;
            side = virtualKey == VK_RMENU ? VK_RMENU : VK_LMENU;
            break;
        default:
            break;
    }
    // Read before the table changes, because the repeat bit reports whether the key was already
    // down.
    const bool wasDown = keys[side & 0xFF];
    keys[side & 0xFF] = down;
    if (side != generic) {
        // The left and right codes of a modifier are neighbours, left first. The generic key stays
        // down while the other side is held: releasing left Shift with right Shift still pressed
        // leaves VK_SHIFT down.
        UINT other = (side == VK_LSHIFT || side == VK_LCONTROL || side == VK_LMENU) ? side + 1 : side - 1;
        keys[generic] = down || keys[other];
    }

    bool noFocus;
    WindowRecord* target = KeyboardTargetLocked(self, &noFocus);
    if (!target || !target->thread) return;
    const bool alt = generic == VK_MENU || keys[VK_MENU];
    // Alt makes a system key unless Ctrl is held too; F10 and a key sent without a focus window
    // are system keys as well.
    const bool system = noFocus || (alt && !keys[VK_CONTROL]) || generic == VK_F10;
    UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // The low word is the repeat count, which is 1 here. A first press of left Shift with a focus
    // window and Alt up gives 0x002A0001.
    LPARAM lParam = 1 | (static_cast<LPARAM>(scanCode) << 16) | (IsExtendedKey(side) ? KF_EXTENDED_BIT : 0) |
                    (system && alt ? KF_ALTDOWN_BIT : 0) | (wasDown || !down ? KF_REPEAT_BIT : 0) |
                    (down ? 0 : KF_UP_BIT);
    detail::EnqueueLocked(*target->thread,
                          {detail::MakeMessageLocked(target->handle, message, generic, lParam), true});
}

void InjectCharacter(char16_t character) {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    bool noFocus;
    WindowRecord* target = KeyboardTargetLocked(self, &noFocus);
    if (!target || !target->thread) return;
    // The character is queued directly, without a key press, so neither key table changes and
    // TranslateMessage has no part in it.
    detail::EnqueueLocked(*target->thread,
                          {detail::MakeMessageLocked(target->handle, WM_CHAR, character, 1), true});
}

}  // namespace platform
