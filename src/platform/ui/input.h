// Keyboard and mouse state as the windows of a thread see it: the focus window (WM_KILLFOCUS and
// WM_SETFOCUS), the active window (WM_ACTIVATE), the mouse capture (WM_CAPTURECHANGED to the window that
// loses it), mouse-leave tracking (WM_MOUSELEAVE), the key state as of the last input message taken from the
// queue, the caret and the cursor. Input itself arrives through inject.h.
#pragma once

#include <cstdint>

#include "platform/ui/wintypes.h"

namespace platform {

// Gives the keyboard focus to a window of the calling thread (activating its top-level window) or, with
// null, to no window; answers the previous focus. A disabled window (or one under a disabled window) is
// refused with null.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
bool SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();

// The capture window receives all mouse input, wherever the mouse is.
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
// The capture window when it belongs to the calling thread.
HWND GetCapture();

constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_CANCEL = 0x80000000;
struct TRACKMOUSEEVENT {
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
};
// TME_LEAVE posts one WM_MOUSELEAVE when the mouse leaves the window's client area (at once when it is not
// there now); TME_CANCEL | TME_LEAVE ends the tracking.
bool TrackMouseEvent(TRACKMOUSEEVENT* track);
inline bool _TrackMouseEvent(TRACKMOUSEEVENT* track) { return TrackMouseEvent(track); }

// The high bit (negative value) while the key is down, bit 0 while a toggle key is on. GetKeyState follows
// the input messages the thread has taken from its queue; GetAsyncKeyState follows the input as it happens.
// VK_SHIFT, VK_CONTROL and VK_MENU stand for either side; VK_LCONTROL, VK_RMENU and the like for one.
int16_t GetKeyState(int virtualKey);
int16_t GetAsyncKeyState(int virtualKey);

UINT GetDoubleClickTime();
bool SetDoubleClickTime(UINT milliseconds);

// The caret of the calling thread: created hidden, shown once every HideCaret is undone by a ShowCaret. A
// width or height of 0 takes the system's border width.
bool CreateCaret(HWND hwnd, int width, int height);
bool DestroyCaret();
bool ShowCaret(HWND hwnd);
bool HideCaret(HWND hwnd);
bool SetCaretPos(int x, int y);
bool GetCaretPos(POINT* point);
UINT GetCaretBlinkTime();
bool SetCaretBlinkTime(UINT milliseconds);
struct CaretState {
    HWND hwnd = nullptr;  // null: the thread has no caret
    RECT rect;            // in the client coordinates of hwnd
    bool visible = false;
};
CaretState GetCaretState();

// Cursors: the system cursors by IDC_ id, the module's own by resource id.
constexpr uint32_t IDC_ARROW = 32512;
constexpr uint32_t IDC_IBEAM = 32513;
constexpr uint32_t IDC_WAIT = 32514;
constexpr uint32_t IDC_CROSS = 32515;
constexpr uint32_t IDC_SIZEWE = 32644;
constexpr uint32_t IDC_SIZENS = 32645;
constexpr uint32_t IDC_SIZEALL = 32646;
constexpr uint32_t IDC_NO = 32648;
constexpr uint32_t IDC_HAND = 32649;
HCURSOR LoadCursor(uint32_t id);
uint32_t GetCursorId(HCURSOR cursor);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
bool GetCursorPos(POINT* point);
bool SetCursorPos(int x, int y);

}  // namespace platform
