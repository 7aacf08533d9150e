// Inside the window system: the process-wide state behind window.h, message_loop.h, timer.h, input.h and
// dialog.h. Everything here is guarded by WindowSystem::mutex (the helpers named ...Locked expect it held);
// window procedures, hooks, timer procedures and the back end's answering calls are only ever made without
// it.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/kernel/event.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/wintypes.h"

namespace platform {
class Bitmap;
class DrawingRecorder;
}  // namespace platform

namespace platform::detail {

struct ThreadState;

struct WindowClass {
    std::u16string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HCURSOR cursor = nullptr;
    bool system = false;          // one of the classes that exist from the start
    uint64_t windowsCreated = 0;  // windows that got past WM_CREATE, for the class census
};

// A window's own scroll bar (WS_HSCROLL, WS_VSCROLL), which the window system draws in its frame.
struct OwnScrollBar {
    int min = 0;
    int max = 0;
    UINT page = 0;
    int pos = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<const WindowClass> windowClass;
    std::shared_ptr<ThreadState> thread;  // null for the desktop
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    Window* parent = nullptr;  // the desktop for top-level windows; null for the desktop itself
    HWND owner = nullptr;
    std::vector<Window*> children;  // top of the z-order first
    RECT rect;                      // in the parent's client coordinates (the screen's for top-level windows)
    RECT clientInsets;              // width of the non-client band at each edge
    std::optional<RECT> region;     // SetWindowRgn: the only part shown and hit, in window coordinates
    std::u16string text;
    HFONT font = nullptr;  // WM_SETFONT, as DefWindowProc keeps it
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    LONG_PTR dialogProc = 0;
    LONG_PTR dialogResult = 0;
    LONG_PTR dialogUser = 0;
    bool dialogEnded = false;  // EndDialog was called; endResult holds its result
    INT_PTR endResult = 0;
    RECT updateRect;
    bool needsPaint = false;
    bool eraseBackground = false;
    bool destroying = false;
    std::shared_ptr<Bitmap> surface;            // what the window last drew (window_surface.h)
    std::shared_ptr<Bitmap> frameSurface;       // its non-client area as last drawn, at the window's size
    bool framePending = false;                  // WM_NCPAINT is due with the next paint
    OwnScrollBar bars[2];                       // SB_HORZ, SB_VERT
    std::shared_ptr<DrawingRecorder> recorder;  // set while a test records the window's drawing
    bool closeDisabled = false;                 // the close item of the system menu is greyed
    int32_t inputScope = 0;                     // SetInputScope (ime.h); 0 for none
};

struct QueuedMessage {
    MSG msg;
    bool input = false;  // user input: updates the key state and the cursor when taken
    int hitTest = HTCLIENT;
};

// A message sent from another thread, waiting in the receiver's inbox until the receiver runs it.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;    // written by the receiver before done is set
    bool replied = false;  // the receiver's own flag
    Event done{EventReset::Manual, false};
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT intervalMs = 0;
    int64_t dueNs = 0;
    TIMERPROC proc = nullptr;
    uint64_t serial = 0;  // orders timers that are due together
};

struct Caret {
    HWND hwnd = nullptr;
    int width = 0;
    int height = 0;
    POINT pos;
    int hideCount = 1;
};

// One thread's queue and input state.
struct ThreadState : std::enable_shared_from_this<ThreadState> {
    explicit ThreadState(uint32_t threadId) : id(threadId) {}

    const uint32_t id;
    bool ended = false;
    std::deque<QueuedMessage> posted;  // posted messages and input, in arrival order
    std::deque<std::shared_ptr<SentMessage>> inbox;
    bool quitPosted = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    std::vector<std::pair<HHOOK, HOOKPROC>> hooks;      // WH_GETMESSAGE, newest first
    std::vector<std::pair<HHOOK, HOOKPROC>> idleHooks;  // WH_FOREGROUNDIDLE, newest first
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND mouseTracked = nullptr;
    Caret caret;
    std::array<uint8_t, 256> keyState{};  // 0x80 down, 0x01 toggled on
    POINT messagePos;                     // the cursor position of the last message taken
    int windowsToPaint = 0;
    Event wake{EventReset::Auto, false};         // something arrived for the queue
    Event sendArrived{EventReset::Auto, false};  // a message sent from another thread arrived

    // Touched by the thread itself only, without the lock.
    std::vector<SentMessage*> receiving;  // cross-thread sends being handled, innermost last
    int hookDepth = 0;
};

struct LastClick {
    UINT message = 0;
    HWND hwnd = nullptr;
    DWORD time = 0;
    POINT pt;
};

class WindowSystem {
public:
    static WindowSystem& Get();

    Window* Find(HWND hwnd);  // null for a handle never given or whose window is gone
    Window* Desktop() { return desktop_; }
    HWND NewHandle() { return reinterpret_cast<HWND>(nextHandle_++); }

    std::mutex mutex;
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    std::unordered_map<std::u16string, std::shared_ptr<WindowClass>> classes;  // by upper-case name
    std::unordered_map<std::u16string, UINT> registeredMessages;               // by upper-case name
    std::unordered_map<uint32_t, std::weak_ptr<ThreadState>> threads;
    UINT nextRegisteredMessage = kFirstRegisteredMessage;
    ATOM nextAtom = 0xC000;
    uintptr_t nextHook = 1;
    UINT_PTR nextThreadTimerId = 1;
    uint64_t nextTimerSerial = 0;

    // Input state shared by all threads.
    HWND capture = nullptr;
    HWND foreground = nullptr;
    POINT cursorPos;
    HCURSOR cursor = nullptr;
    std::array<bool, 256> asyncKeys{};
    LastClick lastClick;
    // The window whose caption's close button the left button went down on, until the next button
    // message: only its release there closes the window.
    HWND closePress = nullptr;
    UINT doubleClickTime = 500;
    UINT caretBlinkTime = 530;

private:
    WindowSystem();
    Window* desktop_ = nullptr;
    uintptr_t nextHandle_ = 0x10000;
};

// The calling thread's state, made on first use. Call it without the lock.
ThreadState& CurrentThread();

// Geometry.
RECT ScreenWindowRectLocked(const Window& window);
RECT ScreenClientRectLocked(const Window& window);
POINT ClientToScreenLocked(const Window& window, POINT client);
POINT ScreenToClientLocked(const Window& window, POINT screen);
// The deepest visible, enabled window at the point and where in it the point lies (HTCLIENT, ...).
Window* WindowFromPointLocked(POINT screen, int* hitTest);

bool IsVisibleLocked(const Window& window);
bool IsDescendantLocked(const Window& ancestor, const Window& window);  // window is ancestor or below it
Window* TopLevelLocked(Window& window);
// Whether a message for msgHwnd passes a get's window filter (null: all; else the window and below).
bool MatchesWindowFilterLocked(HWND filter, HWND msgHwnd);

// Painting: the first window of the thread (parents before children, in z-order) that waits for WM_PAINT.
Window* WindowToPaintLocked(ThreadState& thread, HWND filter);
void InvalidateLocked(Window& window, const RECT* rect, bool erase, bool withChildren);
// The frame must be drawn again: the next paint of the window sends WM_NCPAINT first (a window with no
// non-client area has none to draw).
void InvalidateFrameLocked(Window& window);
// Where a point on the screen lies in the window: HTNOWHERE outside it, HTCLIENT in its client area, else
// the part of its frame (caption, scroll bars, border).
int HitTestLocked(const Window& window, POINT screen);
void ValidateAllLocked(Window& window);
// Whether the user may close the window: its class allows it and its system menu does not grey the close
// item.
bool ClosableLocked(const Window& window);

// Queues a message (posted or input) for a thread and wakes it; false for a thread that has ended.
bool EnqueueLocked(ThreadState& thread, const QueuedMessage& message);
MSG MakeMessageLocked(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Timers: the first timer of the thread that is due now and passes the filter (null: all), and the time
// until the first one that passes it will be due.
Timer* DueTimerLocked(ThreadState& thread, HWND filter);
std::optional<int64_t> NanosecondsUntilTimerLocked(ThreadState& thread, HWND filter);

// Takes an input message out of the queue as the thread sees it: the key state follows it, the window
// under the mouse sets the cursor (WM_SETCURSOR) and a click activates an inactive window
// (WM_MOUSEACTIVATE). False when the activation eats the click. Called without the lock.
bool TakeInputMessage(ThreadState& thread, QueuedMessage& message);

// Focus and activation of a thread, with their messages; called without the lock. They work for the
// thread of the window from any thread, as hiding, disabling and destroying need.
void ChangeFocus(ThreadState& thread, HWND newFocus);
void ChangeActiveWindow(ThreadState& thread, HWND newActive, int how);
// What hiding, disabling or destroying a window does to the input state around it (without the lock).
void ReleaseInputOnHide(HWND hwnd);
void ReleaseInputOnDisable(HWND hwnd);
void ReleaseInputOnDestroy(HWND hwnd);
// Forgets the timers, queued messages and input state of a window that is going away, and removes it and
// whatever is still below it from the tree.
void EraseWindowLocked(Window& window);

// The window system, in short, for the window code that uses it on nearly every line.
inline WindowSystem& WS() { return WindowSystem::Get(); }

}  // namespace platform::detail
