// The time budget of page script: one deadline for the whole outermost script task that runs on a thread
// (a handler, a timer, a page's script), however often its script calls into the client and the client
// calls back into script. The client's own work for script (the DOM, layout, firing handlers, calls of the
// application) counts against it, and a call into script nested in the task runs on the task's deadline.
// The time the thread waits for the user (a message box, a modal dialog) or for a server request with a
// time-out of its own does not count: such a wait pauses the task, and script that runs meanwhile (a
// dialog's page, a timer that the dialog's message loop fires) is a task of its own.
//
//     const platform::ScriptTask task(limit);   // each call into script; the outermost starts the clock
//     ... if (platform::ScriptTaskOverdue()) stop the script ...
//
//     const platform::ScriptTaskPause pause;    // around a wait for the user or the network
//
// The clock is the system's coarse monotonic one (a few milliseconds a tick), which it answers without
// asking the time source: the engine asks at every call, and a limit of seconds needs no finer time. It is
// not the client's clock, which tests drive by hand.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

class [[nodiscard]] ScriptTask {
public:
    // A call into script: the outermost on the thread starts a task allowed `limit` from now; one nested
    // in a task runs on that task's deadline, whatever its own limit.
    explicit ScriptTask(std::chrono::milliseconds limit);
    ~ScriptTask();
    ScriptTask(const ScriptTask&) = delete;
    ScriptTask& operator=(const ScriptTask&) = delete;
};

class [[nodiscard]] ScriptTaskPause {
public:
    // The thread waits for the user or the network: the running task's clock stops, and its deadline moves
    // on by the wait when the pause ends.
    ScriptTaskPause();
    ~ScriptTaskPause();
    ScriptTaskPause(const ScriptTaskPause&) = delete;
    ScriptTaskPause& operator=(const ScriptTaskPause&) = delete;

private:
    int depth_;
    int64_t deadlineNs_;
    int64_t sinceNs_;
};

// Whether the script task that runs on this thread has passed its deadline; false while none runs.
bool ScriptTaskOverdue();

}  // namespace platform
