// CallScope: the thread's calls into the client, and the point where the outermost one returns.
//
// Page script, a window procedure, a timer or a hook may each run the client, and the client may run more
// of them inside (script calls the application, which evaluates script, which fires an event to a control).
// Work that destroys what such a call may still be using (a navigation that unloads the page, the close of
// a window) waits until the outermost call has returned, as a browser queues a navigation as a task of its
// event loop:
//
//     const platform::CallScope call;           // the window procedure, the script entry, ...
//     ...
//     platform::RunAfterOutermostCall([page = window.Weak(), url] {
//         if (Window* target = page.Get()) target->ShowPage(url);
//     });
//
// A task runs on the thread that queued it, in the order queued, once the thread's last scope has closed;
// at once when no scope is open. The scope that closes runs the tasks queued by then, and only those: what
// they queue in turn (a page whose load navigates to itself, a script address that sets the location to
// itself) waits for the thread's message loop, which gives input, painting, timers and the close of a window
// their turn first and then runs the next tasks as a call of its own. A task that throws is traced (debug
// output) and the tasks after it still run.
#pragma once

#include <functional>

namespace platform {

class [[nodiscard]] CallScope {
public:
    CallScope();
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

// Whether a call into the client runs on this thread (a scope is open, or queued tasks are running).
bool InCall();

void RunAfterOutermostCall(std::function<void()> task);

// Whether queued tasks wait for a turn of the thread's message loop: some are queued and no call runs. The
// loop gives them one by opening and closing a scope.
bool TasksAwaitLoop();

}  // namespace platform
