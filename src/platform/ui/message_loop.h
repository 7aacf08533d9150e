// Message queues: every thread that uses the window system has one. A sent message runs the target window's
// procedure at once, on the window's own thread; a thread that waits for a send to another thread still runs
// what is sent to its own windows meanwhile, so two threads sending to each other do not deadlock. Posted
// messages and user input wait in one queue in the order they came; the queue makes WM_PAINT and WM_TIMER
// only when it holds nothing else. A per-thread hook chain (WH_GETMESSAGE) sees, changes or eats every
// message taken from the queue; sent messages pass it by. Every window procedure, timer procedure and hook
// the loop calls runs as a call into the client (platform/base/call_scope.h): what must wait until the
// outermost call has returned runs as that call ends. Tasks that such work queued in turn wait for the loop:
// when nothing else is there to take, an unfiltered take makes a WM_NULL for no window, whose dispatch runs
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/kernel/event.h"
#include "platform/ui/messages.h"
#include "platform/ui/wintypes.h"

namespace platform {

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message for the window's thread; a null window posts to the calling thread itself.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool PostThreadMessage(uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam);
// The calling thread's queue hands out WM_QUIT once it holds no posted message (to an unfiltered get).
void PostQuitMessage(int exitCode);

// Takes the next message for the window (and its descendants; null: every message of the thread) in the
// range of message numbers (0, 0: all), running sent messages and waiting while there is none. Answers 0
// for WM_QUIT, -1 for a bad window, else 1.
int GetMessage(MSG* message, HWND hwnd, UINT first, UINT last);
// Like GetMessage without waiting; PM_REMOVE takes the message out of the queue.
bool PeekMessage(MSG* message, HWND hwnd, UINT first, UINT last, UINT remove);
// Waits until the calling thread has a message to take.
bool WaitMessage();
// The cursor position (screen coordinates, packed as MAKELONG(x, y)) when the message the calling thread
// took last was queued.
DWORD GetMessagePos();
// Runs the window procedure of the message's window (or the timer procedure of a WM_TIMER that has one).
LRESULT DispatchMessage(const MSG* message);
// Turns a key-down message into the character message of the keyboard layout, posted ahead of the rest of
// the queue. Answers true for every key message.
bool TranslateMessage(const MSG* message);

// Waits until one of the events is set or the calling thread has a message to take: answers the index of
// the event, events.size() for a message, nullopt when the time-out passed. Modal loops that must also
// follow kernel events wait here and then pump.
std::optional<size_t> MsgWaitForMultipleObjects(std::span<Event* const> events, int64_t timeoutMs);

// The procedure running now handles a message sent from another thread.
bool InSendMessage();
// Lets the other thread's sender of the message being handled go on with this result.
bool ReplyMessage(LRESULT result);

// One number per name for the whole process (names compare without regard to case), from 0xC000 up.
UINT RegisterWindowMessage(std::u16string_view name);

// Installs a hook for a thread, newest hook first. WH_GETMESSAGE is called with HC_ACTION, the PM_REMOVE
// flag of the taking call and the MSG (lParam) for every message taken from that thread's queue; a hook
// eats a message by making it WM_NULL for no window. WH_FOREGROUNDIDLE is called with HC_ACTION (wParam
// and lParam 0) each time the thread is about to wait in GetMessage or WaitMessage because it has nothing
// to take; what the hook queues is taken before the thread waits.
HHOOK SetWindowsHookEx(int hookId, HOOKPROC proc, uint32_t threadId);
bool UnhookWindowsHookEx(HHOOK hook);
// Calls the hook after the given one in its chain; 0 at the end of the chain.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

}  // namespace platform
