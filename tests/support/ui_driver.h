// Drives the window system the way a user and the passing of time would: mouse and keys go into the
// queues as input, the fake clock moves on with the timers that fall due on the way, and the calling
// thread's queue is pumped until it holds nothing more. Input is only queued: PumpUntilIdle (or Advance)
// lets the windows see it, so that a test can look at the queue in between.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/ui/inject.h"
#include "platform/ui/wintypes.h"

namespace testsupport {

enum Modifiers : unsigned { kNoModifiers = 0, kShift = 1, kCtrl = 2, kAlt = 4 };

class UiDriver {
public:
    explicit UiDriver(platform::FakeClock& clock) : clock_(clock) {}
    // Lets go of keys and buttons still held, destroys the thread's windows that are left and empties its
    // queue, so that the next test starts clean.
    ~UiDriver();
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    // Points are in the client coordinates of the window given.
    void MoveMouse(HWND hwnd, POINT point);
    void ButtonDown(HWND hwnd, POINT point, platform::MouseButton button = platform::MouseButton::Left);
    void ButtonUp(HWND hwnd, POINT point, platform::MouseButton button = platform::MouseButton::Left);
    // Two clicks at one instant on a window whose class has CS_DBLCLKS make a double click: advance the
    // clock between clicks that are meant apart.
    void Click(HWND hwnd, POINT point, platform::MouseButton button = platform::MouseButton::Left);
    void DoubleClick(HWND hwnd, POINT point, platform::MouseButton button = platform::MouseButton::Left);
    void Wheel(HWND hwnd, POINT point, int delta);

    void KeyDown(UINT virtualKey);
    void KeyUp(UINT virtualKey);
    // The key down and up, with the modifiers held around it.
    void PressKey(UINT virtualKey, unsigned modifiers = kNoModifiers);
    // Each character as its key on the US layout (with Shift where needed); others as typed characters.
    void Type(std::u16string_view text);

    // Translates and dispatches every message of the calling thread's queue (due timers and paints
    // included) until none is left; answers how many. A WM_QUIT stops it and stays queued.
    size_t PumpUntilIdle();
    // Moves the clock on, stopping at each timer of the calling thread that falls due on the way and
    // pumping there, so that timers fire at their times and in their order.
    void Advance(int64_t milliseconds);

    // What the user does while a modal loop of the calling thread (one that waits in GetMessage) runs:
    // each time the loop has nothing left to take, the next step runs; a step queues input (or moves the
    // clock with AdvanceInModalLoop) and the loop takes what it queued. A loop that still waits when no
    // step is left fails the test and is ended with WM_QUIT, so that a test never hangs.
    void WhenModalWaits(std::function<void()> step);
    // A step that lets the clock pass, as a user resting: due timers fire in the loop one by one.
    void AdvanceInModalLoop(int64_t milliseconds);
    size_t PendingModalSteps() const { return modalSteps_.size(); }

private:
    POINT ToScreen(HWND hwnd, POINT point);
    void AdvanceModalNs(int64_t nanoseconds);
    static LRESULT ModalIdleHook(int code, WPARAM wParam, LPARAM lParam);

    platform::FakeClock& clock_;
    std::set<UINT> keysDown_;
    std::set<platform::MouseButton> buttonsDown_;
    POINT lastMouse_;
    std::deque<std::function<void()>> modalSteps_;
    HHOOK idleHook_ = nullptr;
};

}  // namespace testsupport
