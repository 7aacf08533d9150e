/*
 * Turns user actions into injected input and moves a fake clock, with two ways for the windows to
 * see the result. Outside a modal loop the test pumps the thread's queue itself, through
 * PumpUntilIdle or Advance. Inside one the loop does the pumping, and an idle hook runs the queued
 * steps, one each time the loop runs dry. Keys, buttons and the last mouse position are remembered
 * so that the destructor can release what is still held.
 */
#include "support/ui_driver.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

namespace testsupport {

using namespace platform;

namespace {

// More messages than any test sends: a queue that never runs empty is a fault of the code under test.
constexpr size_t kPumpLimit = 100000;

// The driver whose modal steps the calling thread's idle hook runs.
thread_local UiDriver* modalDriver = nullptr;

}  // namespace

UiDriver::~UiDriver() {
    // The hook goes first, so that the pumping below cannot run steps that were left over.
    if (idleHook_) {
        UnhookWindowsHookEx(idleHook_);
        modalDriver = nullptr;
    }
    EXPECT_TRUE(modalSteps_.empty()) << modalSteps_.size() << " steps of the user were never taken";
    // KeyUp erases from keysDown_, so the loop walks a copy.
    for (UINT key : std::set<UINT>(keysDown_))
        KeyUp(key);
    for (MouseButton button : std::set<MouseButton>(buttonsDown_))
        InjectMouseButton(button, false, lastMouse_);
    // The windows get the releases before they are destroyed.
    PumpUntilIdle();
    std::vector<HWND> left;
    // Handles are collected first, because destroying windows would change the list being
    // enumerated.
    EnumThreadWindows(GetCurrentThreadId(), [&](HWND hwnd) {
        left.push_back(hwnd);
        return true;
    });
    for (HWND hwnd : left)
        DestroyWindow(hwnd);
    ReleaseCapture();
    DestroyCaret();
    MSG message;
    // Drops what is left without dispatching it, including a WM_QUIT that PumpUntilIdle put back.
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

POINT UiDriver::ToScreen(HWND hwnd, POINT point) {
    ClientToScreen(hwnd, &point);
    // The position is kept because the destructor releases held buttons there.
    return lastMouse_ = point;
}

void UiDriver::MoveMouse(HWND hwnd, POINT point) { InjectMouseMove(ToScreen(hwnd, point)); }

void UiDriver::ButtonDown(HWND hwnd, POINT point, MouseButton button) {
    buttonsDown_.insert(button);
    InjectMouseButton(button, true, ToScreen(hwnd, point));
}

void UiDriver::ButtonUp(HWND hwnd, POINT point, MouseButton button) {
    buttonsDown_.erase(button);
    InjectMouseButton(button, false, ToScreen(hwnd, point));
}

void UiDriver::Click(HWND hwnd, POINT point, MouseButton button) {
    ButtonDown(hwnd, point, button);
    ButtonUp(hwnd, point, button);
}

void UiDriver::DoubleClick(HWND hwnd, POINT point, MouseButton button) {
    Click(hwnd, point, button);
    Click(hwnd, point, button);
}

void UiDriver::Wheel(HWND hwnd, POINT point, int delta) { InjectMouseWheel(delta, ToScreen(hwnd, point)); }

void UiDriver::KeyDown(UINT virtualKey) {
    keysDown_.insert(virtualKey);
    InjectKey(virtualKey, true);
}

void UiDriver::KeyUp(UINT virtualKey) {
    keysDown_.erase(virtualKey);
    InjectKey(virtualKey, false);
}

void UiDriver::PressKey(UINT virtualKey, unsigned modifiers) {
    static constexpr std::pair<unsigned, UINT> kModifierKeys[] = {
        {kCtrl, VK_CONTROL}, {kAlt, VK_MENU}, {kShift, VK_SHIFT}};
    for (auto [flag, key] : kModifierKeys)
        if (modifiers & flag) KeyDown(key);
    KeyDown(virtualKey);
    KeyUp(virtualKey);
    // Modifiers come up in reverse: Ctrl+Shift+A is Ctrl, Shift and A down, then A, Shift and Ctrl
    // up.
    for (auto it = std::rbegin(kModifierKeys); it != std::rend(kModifierKeys); ++it)
        if (modifiers & it->first) KeyUp(it->second);
}

void UiDriver::Type(std::u16string_view text) {
    for (char16_t character : text) {
        std::optional<KeyStroke> stroke = KeyForCharacter(character);
        if (!stroke) {
            InjectCharacter(character);
            continue;
        }
        PressKey(stroke->virtualKey, stroke->shift ? kShift : kNoModifiers);
    }
}

size_t UiDriver::PumpUntilIdle() {
    size_t count = 0;
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // PM_REMOVE has already taken the message, so it is posted again with its exit code
            // for whoever waits for it; it is not counted.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessage(&message);
        if (++count == kPumpLimit) {
            ADD_FAILURE() << "the message queue never ran empty";
            break;
        }
    }
    return count;
}

void UiDriver::WhenModalWaits(std::function<void()> step) {
    // The hook is installed with the first step only, so a driver without modal steps leaves the
    // thread's idle handling alone.
    if (!idleHook_) {
        idleHook_ = SetWindowsHookEx(WH_FOREGROUNDIDLE, &UiDriver::ModalIdleHook, GetCurrentThreadId());
        modalDriver = this;
    }
    modalSteps_.push_back(std::move(step));
}

void UiDriver::AdvanceInModalLoop(int64_t milliseconds) { AdvanceModalNs(milliseconds * 1000000); }

void UiDriver::AdvanceModalNs(int64_t nanoseconds) {
    // One timer at a time: the clock moves to the next due timer (or to the end), and the rest of the
    // time passes in a step of its own, once the loop has taken what fell due.
    const std::optional<int64_t> next = NanosecondsUntilNextTimer();
    // With 50 ms to pass and a timer due in 20, the clock moves 20 now and 30 are left for another
    // step. A timer already due (zero) does not split the time, so every step makes progress. The
    // remainder goes to the front of the queue, ahead of the user's later steps.
    const int64_t step = next && *next > 0 && *next < nanoseconds ? *next : nanoseconds;
    clock_.AdvanceNs(step);
    if (step < nanoseconds)
        modalSteps_.push_front([this, left = nanoseconds - step] { AdvanceModalNs(left); });
}

LRESULT UiDriver::ModalIdleHook(int code, WPARAM wParam, LPARAM lParam) {
    UiDriver* driver = modalDriver;
    if (driver && code == HC_ACTION) {
        if (driver->modalSteps_.empty()) {
            ADD_FAILURE() << "a modal loop waits for input that the test did not give";
            PostQuitMessage(0);
        } else {
            // The step is moved out and popped before it runs, because it may itself push a step
            // to the front, which a later pop would remove instead.
            std::function<void()> step = std::move(driver->modalSteps_.front());
            driver->modalSteps_.pop_front();
            step();
        }
    }
    return CallNextHookEx(driver ? driver->idleHook_ : nullptr, code, wParam, lParam);
}

void UiDriver::Advance(int64_t milliseconds) {
    int64_t remaining = milliseconds * 1000000;
    // Input queued earlier is handled at the old time, and timers it starts count from there.
    PumpUntilIdle();
    while (remaining > 0) {
        std::optional<int64_t> next = NanosecondsUntilNextTimer();
        // Advance(100) with a timer repeating every 40 ms stops at 40 and 80, then moves the last
        // 20. The next timer is asked for anew each round, since handlers may start or stop
        // timers.
        int64_t step = next && *next > 0 && *next <= remaining ? *next : remaining;
        clock_.AdvanceNs(step);
        remaining -= step;
        PumpUntilIdle();
    }
}

}  // namespace testsupport
