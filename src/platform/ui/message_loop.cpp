/*
 * Carries messages between threads and into window procedures, timer procedures and hooks. Each
 * thread has a ThreadState with an inbox of sends from other threads, a list of posted messages, a
 * quit flag and two hook chains, guarded by the one mutex of WS(). GetMessage and PeekMessage both
 * go through Take, which runs the incoming sends before it looks for a message to hand out. Client
 * code is called after the mutex is released, so a procedure or hook can call back into these
 * functions.
 */
#include "platform/ui/message_loop.h"

#include <algorithm>
#include <vector>

#include "platform/base/call_scope.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/tick_count.h"
#include "platform/ui/window.h"
#include "platform/ui/window_system.h"

namespace platform {

using detail::QueuedMessage;
using detail::SentMessage;
using detail::ThreadState;
using detail::Window;
using detail::WindowSystem;
using detail::WS;

namespace {

// A hook that takes messages from the queue itself runs the hooks again; past this depth it does not.
constexpr int kMaxHookDepth = 16;

// The first answer counts. ReplyMessage may have answered while the procedure was still running;
// the value the procedure returns afterwards is then dropped here.
void Reply(SentMessage& message, LRESULT result) {
    if (message.replied) return;
    message.replied = true;
    message.result = result;
    // Set last, because the sender reads result without the mutex as soon as this event wakes it.
    message.done.Set();
}

// Runs, on this thread, what other threads have sent to its windows.
void RunIncomingSends(ThreadState& self) {
    for (;;) {
        // Keeps the message alive while the procedure runs: after an early ReplyMessage the sender
        // may return and drop its own pointer.
        std::shared_ptr<SentMessage> message;
        WNDPROC proc = nullptr;
        {
            std::lock_guard guard(WS().mutex);
            if (self.inbox.empty()) return;
            message = std::move(self.inbox.front());
            self.inbox.pop_front();
            Window* window = WS().Find(message->hwnd);
            // proc stays null when the window is gone or belongs to another thread. The sender
            // then gets 0 from Reply below and does not wait for ever.
            if (window && window->thread.get() == &self) proc = window->proc;
        }
        LRESULT result = 0;
        if (proc) {
            const CallScope call;
            // A stack, as the procedure may wait or pump and so enter this function again;
            // ReplyMessage answers the innermost entry.
            self.receiving.push_back(message.get());
            result = proc(message->hwnd, message->message, message->wParam, message->lParam);
            self.receiving.pop_back();
        }
        Reply(*message, result);
    }
}

LRESULT SendToOtherThread(ThreadState& self, ThreadState& target, HWND hwnd, UINT message, WPARAM wParam,
                          LPARAM lParam) {
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    {
        std::lock_guard guard(WS().mutex);
        if (target.ended) return 0;
        target.inbox.push_back(sent);
        // Two events, because the target can be blocked in two ways: inside a send of its own it
        // waits on sendArrived, in its message loop on wake.
        target.sendArrived.Set();
        target.wake.Set();
    }
    // While the other thread works, this one runs what is sent to its own windows (it may be the other
    // thread, sending back).
    for (;;) {
        RunIncomingSends(self);
        Event* events[] = {&sent->done, &self.sendArrived};
        if (WaitAny(events, kWaitForever) == 0u) return sent->result;
    }
}

// The thread is about to wait: its idle hooks run, newest first.
void CallIdleHooks(ThreadState& self) {
    HOOKPROC first;
    {
        std::lock_guard guard(WS().mutex);
        if (self.idleHooks.empty()) return;
        // Only the head of the chain is called; older hooks run if it passes the call on through
        // CallNextHookEx. The pointer is copied out so that the hook runs without the mutex and
        // may even unhook itself.
        first = self.idleHooks.front().second;
    }
    // hookDepth counts both kinds of hook together. With 16 calls on the stack the next is
    // skipped, which ends the recursion of a hook that pumps messages.
    if (self.hookDepth >= kMaxHookDepth) return;
    const CallScope call;
    ++self.hookDepth;
    first(HC_ACTION, 0, 0);
    --self.hookDepth;
}

void CallHooks(ThreadState& self, UINT removed, MSG& message) {
    HOOKPROC first;
    {
        std::lock_guard guard(WS().mutex);
        if (self.hooks.empty()) return;
        first = self.hooks.front().second;
    }
    if (self.hookDepth >= kMaxHookDepth) return;
    const CallScope call;
    ++self.hookDepth;
    first(HC_ACTION, removed, reinterpret_cast<LPARAM>(&message));
    --self.hookDepth;
}

// The mutex must be held. Looks without any filter, and a send still in the inbox counts as work,
// so a caller that is told there is work has to pump before it waits again.
bool HasWorkLocked(ThreadState& self) {
    return !self.inbox.empty() || !self.posted.empty() || self.quitPosted ||
           detail::WindowToPaintLocked(self, nullptr) || detail::DueTimerLocked(self, nullptr) ||
           TasksAwaitLoop();
}

// The next message for the filter: posted messages and input in order, then WM_QUIT, WM_PAINT and
// WM_TIMER. Runs incoming sends first and the thread's hooks on what it found.
std::optional<MSG> Take(ThreadState& self, HWND filter, UINT first, UINT last, UINT remove) {
    auto inRange = [&](UINT message) {
        // Both ends belong to the range: 0x0100 to 0x0108 lets WM_CHAR (0x0102) through and holds
        // back WM_TIMER (0x0113).
        return (first == 0 && last == 0) || (message >= first && message <= last);
    };
    const bool removing = (remove & PM_REMOVE) != 0;
    for (;;) {
        RunIncomingSends(self);
        std::optional<QueuedMessage> found;
        {
            std::lock_guard guard(WS().mutex);
            auto posted = std::find_if(self.posted.begin(), self.posted.end(), [&](const QueuedMessage& q) {
                return inRange(q.msg.message) && detail::MatchesWindowFilterLocked(filter, q.msg.hwnd);
            });
            if (posted != self.posted.end()) {
                found = *posted;
                if (removing) self.posted.erase(posted);
            } else if (self.quitPosted && !filter) {
                // WM_QUIT is made from the flag, and the message range is not asked: a take for
                // key messages alone still gets it. A take for one window does not.
                found = QueuedMessage{
                    detail::MakeMessageLocked(nullptr, WM_QUIT, static_cast<WPARAM>(self.quitCode), 0)};
                if (removing) self.quitPosted = false;
            } else if (Window* window =
                           inRange(WM_PAINT) ? detail::WindowToPaintLocked(self, filter) : nullptr) {
                found = QueuedMessage{detail::MakeMessageLocked(window->handle, WM_PAINT, 0, 0)};
            } else if (detail::Timer* timer =
                           inRange(WM_TIMER) ? detail::DueTimerLocked(self, filter) : nullptr) {
                found = QueuedMessage{detail::MakeMessageLocked(timer->hwnd, WM_TIMER, timer->id,
                                                                reinterpret_cast<LPARAM>(timer->proc))};
                // The next tick counts from now, so missed ticks are not made up: a 100 ms timer
                // due at 1000 ms but taken at 1350 ms is next due at 1450 ms. The interval is
                // widened to 64 bits first, as 5000 ms is already 5,000,000,000 ns.
                if (removing)
                    timer->dueNs = CurrentClock().MonotonicNs() + int64_t{timer->intervalMs} * 1000000;
            } else if (!filter && inRange(WM_NULL) && TasksAwaitLoop()) {
                // Last of all, the tasks that work queued while it ran: dispatching the message runs them.
                found = QueuedMessage{detail::MakeMessageLocked(nullptr, WM_NULL, 0, 0)};
            }
        }
        if (!found) return std::nullopt;
        // The entry has already left the queue, so a false answer drops it from this take and the
        // search starts over. A peek without removal skips this step.
        if (found->input && removing && !detail::TakeInputMessage(self, *found)) continue;
        MSG message = found->msg;
        if (removing) {
            std::lock_guard guard(WS().mutex);
            self.messagePos = message.pt;
        }
        // Peeks run the hooks too, so a hook can see one message several times: with PM_NOREMOVE
        // for each peek and with PM_REMOVE when it is taken.
        CallHooks(self, removing ? PM_REMOVE : PM_NOREMOVE, message);
        return message;
    }
}

int64_t MillisecondsUntilTimer(ThreadState& self, HWND filter) {
    std::lock_guard guard(WS().mutex);
    std::optional<int64_t> ns = detail::NanosecondsUntilTimerLocked(self, filter);
    // Rounds up: 1,500,000 ns become 2 ms. Rounding down would end the wait before the timer is
    // due and make the caller spin.
    return ns ? (*ns + 999999) / 1000000 : kWaitForever;
}

// Blocks until something arrives for the queue or the next timer (of the filter) is due.
void WaitForQueue(ThreadState& self, HWND filter) {
    Event* wake[] = {&self.wake};
    WaitAny(wake, MillisecondsUntilTimer(self, filter));
}

}  // namespace

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ThreadState& self = detail::CurrentThread();
    std::shared_ptr<ThreadState> target;
    WNDPROC proc;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = WS().Find(hwnd);
        if (!window || !window->thread) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        target = window->thread;
        proc = window->proc;
    }
    if (target.get() == &self) {
        const CallScope call;
        return proc(hwnd, message, wParam, lParam);
    }
    return SendToOtherThread(self, *target, hwnd, message, wParam, lParam);
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) {
        ThreadState& self = detail::CurrentThread();
        std::lock_guard guard(WS().mutex);
        return detail::EnqueueLocked(self, {detail::MakeMessageLocked(nullptr, message, wParam, lParam)});
    }
    std::lock_guard guard(WS().mutex);
    Window* window = WS().Find(hwnd);
    if (!window || !window->thread) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return detail::EnqueueLocked(*window->thread, {detail::MakeMessageLocked(hwnd, message, wParam, lParam)});
}

bool PostThreadMessage(uint32_t threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    // The result is dropped. The call stands ahead of the lookup so that a thread posting to
    // itself is listed in WS().threads even if it had no state until now.
    if (threadId == GetCurrentThreadId()) detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    auto found = WS().threads.find(threadId);
    std::shared_ptr<ThreadState> target = found == WS().threads.end() ? nullptr : found->second.lock();
    if (!target ||
        !detail::EnqueueLocked(*target, {detail::MakeMessageLocked(nullptr, message, wParam, lParam)})) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    return true;
}

void PostQuitMessage(int exitCode) {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    // A flag and not a queued message: two calls before the loop takes the quit give one WM_QUIT
    // with the later exit code.
    self.quitPosted = true;
    self.quitCode = exitCode;
    self.wake.Set();
}

int GetMessage(MSG* message, HWND hwnd, UINT first, UINT last) {
    ThreadState& self = detail::CurrentThread();
    if (!message || (hwnd && !IsWindow(hwnd))) {
        SetLastError(message ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    // idle flips each turn: search, idle hooks, search again, wait. After a wait it is false
    // again, so the hooks get another turn before the next one.
    for (bool idle = false;; idle = !idle) {
        if (std::optional<MSG> taken = Take(self, hwnd, first, last, PM_REMOVE)) {
            *message = *taken;
            return taken->message == WM_QUIT ? 0 : 1;
        }
        // Nothing to take: the idle hooks get one chance to queue something before the thread waits.
        if (!idle) {
            CallIdleHooks(self);
            continue;
        }
        WaitForQueue(self, hwnd);
    }
}

bool PeekMessage(MSG* message, HWND hwnd, UINT first, UINT last, UINT remove) {
    ThreadState& self = detail::CurrentThread();
    std::optional<MSG> taken = Take(self, hwnd, first, last, remove);
    // A null message is allowed; with PM_REMOVE the message found is then taken and thrown away.
    if (taken && message) *message = *taken;
    return taken.has_value();
}

DWORD GetMessagePos() {
    ThreadState& self = detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    return MAKELONG(self.messagePos.x, self.messagePos.y);
}

bool WaitMessage() {
    ThreadState& self = detail::CurrentThread();
    for (bool idle = false;; idle = !idle) {
        RunIncomingSends(self);
        {
            std::lock_guard guard(WS().mutex);
            if (HasWorkLocked(self)) return true;
        }
        if (!idle) {
            CallIdleHooks(self);
            continue;
        }
        WaitForQueue(self, nullptr);
    }
}

LRESULT DispatchMessage(const MSG* message) {
    if (!message) return 0;
    ThreadState& self = detail::CurrentThread();
    if (message->message == WM_TIMER && message->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(message->lParam);
        {
            // Only the procedure of a live timer of this thread runs: a message cannot name any function.
            std::lock_guard guard(WS().mutex);
            if (std::none_of(self.timers.begin(), self.timers.end(), [&](const detail::Timer& t) {
                    return t.proc == proc && t.hwnd == message->hwnd && t.id == message->wParam;
                }))
                return 0;
        }
        const CallScope call;
        proc(message->hwnd, WM_TIMER, message->wParam, GetTickCount());
        return 0;
    }
    if (!message->hwnd) {
        // A message for the thread is a turn of its loop: the tasks that wait for one run as it ends.
        const CallScope call;
        return 0;
    }
    WNDPROC proc;
    {
        std::lock_guard guard(WS().mutex);
        Window* window = WS().Find(message->hwnd);
        if (!window || window->thread.get() != &self) {
            SetLastError(window ? ERROR_WINDOW_OF_OTHER_THREAD : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        proc = window->proc;
    }
    const CallScope call;
    return proc(message->hwnd, message->message, message->wParam, message->lParam);
}

std::optional<size_t> MsgWaitForMultipleObjects(std::span<Event* const> events, int64_t timeoutMs) {
    ThreadState& self = detail::CurrentThread();
    // An event that is already set wins over waiting messages. Inside the loop the order is
    // reversed: the queue is checked before each wait.
    if (!events.empty())
        if (std::optional<size_t> set = WaitAny(events, 0)) return set;
    // Fixed once, so wakes that lead to nothing do not stretch the time-out. -1 stands for no
    // limit.
    const int64_t deadlineNs = timeoutMs < 0 ? -1 : CurrentClock().MonotonicNs() + timeoutMs * 1000000;
    std::vector<Event*> all(events.begin(), events.end());
    all.push_back(&self.wake);
    for (;;) {
        {
            std::lock_guard guard(WS().mutex);
            if (HasWorkLocked(self)) return events.size();
        }
        int64_t wait = MillisecondsUntilTimer(self, nullptr);
        if (deadlineNs >= 0) {
            // Rounds up, so 300,000 ns left still wait 1 ms; 0 or less means the time is over.
            int64_t remaining = (deadlineNs - CurrentClock().MonotonicNs() + 999999) / 1000000;
            if (remaining <= 0) return std::nullopt;
            // A negative wait means no timer is running. Otherwise the nearer limit counts: with
            // 25 ms left and a timer due in 40 ms, the wait is 25 ms.
            wait = wait < 0 ? remaining : std::min(wait, remaining);
        }
        std::optional<size_t> set = WaitAny(all, wait);
        if (set && *set < events.size()) return set;
    }
}

bool InSendMessage() { return !detail::CurrentThread().receiving.empty(); }

bool ReplyMessage(LRESULT result) {
    ThreadState& self = detail::CurrentThread();
    if (self.receiving.empty()) return false;
    Reply(*self.receiving.back(), result);
    return true;
}

UINT RegisterWindowMessage(std::u16string_view name) {
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard guard(WS().mutex);
    auto [entry, added] = WS().registeredMessages.try_emplace(ToUpper(name), WS().nextRegisteredMessage);
    if (added) {
        if (WS().nextRegisteredMessage > 0xFFFF) {
            // Without this the name would stay in the table with a number above 0xFFFF, and the
            // next call would hand it out.
            WS().registeredMessages.erase(entry);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        ++WS().nextRegisteredMessage;
    }
    return entry->second;
}

HHOOK SetWindowsHookEx(int hookId, HOOKPROC proc, uint32_t threadId) {
    const bool known = hookId == WH_GETMESSAGE || hookId == WH_FOREGROUNDIDLE;
    if (!known || !proc) {
        SetLastError(!known ? ERROR_INVALID_HOOK_FILTER : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (threadId == GetCurrentThreadId()) detail::CurrentThread();
    std::lock_guard guard(WS().mutex);
    auto found = WS().threads.find(threadId);
    std::shared_ptr<ThreadState> thread = found == WS().threads.end() ? nullptr : found->second.lock();
    if (!thread) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return nullptr;
    }
    // The handle is a running number, not a pointer. One counter serves all threads and both
    // chains, so a handle names a single hook.
    auto hook = reinterpret_cast<HHOOK>(WS().nextHook++);
    auto& chain = hookId == WH_GETMESSAGE ? thread->hooks : thread->idleHooks;
    chain.insert(chain.begin(), {hook, proc});
    return hook;
}

bool UnhookWindowsHookEx(HHOOK hook) {
    std::lock_guard guard(WS().mutex);
    for (auto& [id, weak] : WS().threads)
        if (std::shared_ptr<ThreadState> thread = weak.lock())
            for (auto* chain : {&thread->hooks, &thread->idleHooks})
                if (std::erase_if(*chain, [&](const auto& entry) { return entry.first == hook; }))
                    return true;
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return false;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    ThreadState& self = detail::CurrentThread();
    HOOKPROC next = nullptr;
    {
        std::lock_guard guard(WS().mutex);
        for (auto* chain : {&self.hooks, &self.idleHooks}) {
            auto at =
                std::find_if(chain->begin(), chain->end(), [&](const auto& e) { return e.first == hook; });
            // Stays null for the last hook and for one that has been removed meanwhile, so both
            // answer 0.
            if (at != chain->end() && at + 1 != chain->end()) next = (at + 1)->second;
        }
    }
    return next ? next(code, wParam, lParam) : 0;
}

}  // namespace platform
