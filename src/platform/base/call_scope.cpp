#include "platform/base/call_scope.h"

#include <exception>
#include <functional>
#include <string>

#include "platform/base/text.h"
#include "platform/base/turn_queue.h"
#include "platform/kernel/debug_output.h"

namespace platform {

namespace {

struct ThreadCalls {
    int depth = 0;
    bool running = false;  // the queued tasks run now
    TurnQueue<std::function<void()>> tasks;
};

ThreadCalls& Calls() {
    thread_local ThreadCalls calls;
    return calls;
}

// Raises the running flag for its life: whatever way the tasks end, the queue runs again next time.
class Running {
public:
    explicit Running(ThreadCalls& calls) : calls_(calls) { calls_.running = true; }
    ~Running() { calls_.running = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    ThreadCalls& calls_;
};

void TraceFailedTask(std::u16string_view why) {
    CurrentDebugOutput().Write(u"A task queued for the end of the outermost call failed (" +
                               std::u16string(why) + u"); the tasks after it run.\r\n");
}

// Runs a turn of the queue (platform/base/turn_queue.h): every task queued so far, in order; those they queue
// stay for the next turn of the message loop. A task that throws is traced and the others still run: one
// page's fault does not stop every later navigation of the thread.
void RunQueued(ThreadCalls& calls) {
    const Running running(calls);
    (void)calls.tasks.RunTurn(TurnBudget::Whole(), [](std::function<void()>& queued) {
        const std::function<void()> task = std::move(queued);
        try {
            task();
        } catch (const std::exception& error) {
            TraceFailedTask(FromUtf8(error.what()));
        } catch (...) {
            TraceFailedTask(u"an exception of no known type");
        }
    });
}

}  // namespace

CallScope::CallScope() { ++Calls().depth; }

CallScope::~CallScope() {
    ThreadCalls& calls = Calls();
    if (--calls.depth == 0 && !calls.running) RunQueued(calls);
}

bool InCall() {
    const ThreadCalls& calls = Calls();
    return calls.depth > 0 || calls.running;
}

bool TasksAwaitLoop() {
    const ThreadCalls& calls = Calls();
    return !calls.tasks.Empty() && calls.depth == 0 && !calls.running;
}

void RunAfterOutermostCall(std::function<void()> task) {
    if (!task) return;
    ThreadCalls& calls = Calls();
    calls.tasks.Push(std::move(task));
    if (calls.depth == 0 && !calls.running) RunQueued(calls);
}

}  // namespace platform
