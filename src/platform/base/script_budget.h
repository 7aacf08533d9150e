// The time budget of page script: one deadline for the whole outermost script task that runs on a thread
// (a handler, a timer, a page's script), however often its script calls into the client and the client
// calls back into script. The client's own work for script (the DOM, layout, firing handlers, calls of the
// application, describing the error a script threw) counts against it, and a call into script nested in
// the task runs on the task's deadline. The time the thread waits for the user (a message box, a modal
// dialog) does not count: such a wait pauses the task, and script that runs meanwhile (a dialog's page, a
// timer that the dialog's message loop fires) is a task of its own.
//
// A wait for a server request with a time-out of its own pauses the task as well, but only so often: a
// task's script that loads one style sheet or asks the server one question after another would otherwise
// run for as long as it likes, each request on the server's time. A task lets a few exchanges wait on the
// server's time (ServerWaitAllowance); one that starts once they are spent, in number or in time, waits on
// the task's own time, and its script is stopped at the deadline as any other. An exchange allowed its
// wait keeps it to its end (its own time-out bounds it), so that one long answer does not leave the script
// that asked for it stopped before it can read it.
//
//     const platform::ScriptTask task(limit);   // each call into script; the outermost starts the clock
//     ... if (platform::ScriptTaskOverdue()) stop the script ...
//
//     const platform::ScriptTaskPause pause;    // around a wait for the user
//
//     const platform::ScriptTaskServerWait wait(exchange);   // around a wait for the server
//
// The clock is the system's coarse monotonic one (a few milliseconds a tick), which it answers without
// asking the time source: the engine asks at every call, and a limit of seconds needs no finer time. It is
// not the client's clock, which tests drive by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

// The waits on the server's time one script task may have: this many exchanges, and only those that
// start before the waits have come to `time` together.
struct ServerWaitAllowance {
    int exchanges = 64;
    std::chrono::milliseconds time{10'000};
};

namespace detail {
// The script task that runs on a thread: what it has spent and may still spend.
struct ThreadTask {
    int depth = 0;  // calls into script open in the running task; 0 while none runs
    int64_t deadlineNs = 0;
    ServerWaitAllowance allowance;
    int serverExchanges = 0;    // the exchanges that have waited on the server's time
    int64_t serverWaitNs = 0;   // how long they waited, together
    uint64_t lastExchange = 0;  // the exchange waited for last, which counts once however often it waits
    bool lastExchangePaused = false;
};
}  // namespace detail

class [[nodiscard]] ScriptTask {
public:
    // A call into script: the outermost on the thread starts a task allowed `limit` from now and the
    // server waits of `allowance`; one nested in a task runs on that task's deadline and allowance,
    // whatever its own.
    explicit ScriptTask(std::chrono::milliseconds limit, ServerWaitAllowance allowance = {});
    ~ScriptTask();
    ScriptTask(const ScriptTask&) = delete;
    ScriptTask& operator=(const ScriptTask&) = delete;
};

class [[nodiscard]] ScriptTaskPause {
public:
    // The thread waits for the user: the running task's clock stops, and its deadline moves on by the
    // wait when the pause ends.
    ScriptTaskPause();
    ~ScriptTaskPause();
    ScriptTaskPause(const ScriptTaskPause&) = delete;
    ScriptTaskPause& operator=(const ScriptTaskPause&) = delete;

private:
    friend class ScriptTaskServerWait;
    detail::ThreadTask saved_;
    int64_t sinceNs_;
};

// A number for one exchange with a server (a request sent, its answer read), never given out twice.
uint64_t NewServerExchange();

class [[nodiscard]] ScriptTaskServerWait {
public:
    // The thread waits for the server's part of `exchange` (NewServerExchange), whose request bounds
    // itself: a pause of the running task while the task's allowance lets the exchange wait on the
    // server's time; else nothing, and the wait is the task's. The waits of one exchange count once.
    explicit ScriptTaskServerWait(uint64_t exchange);
    ~ScriptTaskServerWait();
    ScriptTaskServerWait(const ScriptTaskServerWait&) = delete;
    ScriptTaskServerWait& operator=(const ScriptTaskServerWait&) = delete;

private:
    std::optional<ScriptTaskPause> pause_;
};

// Whether the script task that runs on this thread has passed its deadline; false while none runs.
bool ScriptTaskOverdue();
// How long the script task that runs on this thread has until its deadline (nothing once it passed), for
// a wait that must wake then; nullopt while none runs.
std::optional<std::chrono::milliseconds> ScriptTaskTimeLeft();

}  // namespace platform
