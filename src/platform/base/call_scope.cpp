#include "platform/base/call_scope.h"

#include <deque>
#include <utility>

namespace platform {

namespace {

struct ThreadCalls {
    int depth = 0;
    bool running = false;  // the queued tasks run now
    std::deque<std::function<void()>> tasks;
};

ThreadCalls& Calls() {
    thread_local ThreadCalls calls;
    return calls;
}

// Runs the queued tasks in order; a task may queue more, which follow.
void RunQueued(ThreadCalls& calls) {
    calls.running = true;
    while (!calls.tasks.empty()) {
        const std::function<void()> task = std::move(calls.tasks.front());
        calls.tasks.pop_front();
        task();
    }
    calls.running = false;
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

void RunAfterOutermostCall(std::function<void()> task) {
    if (!task) return;
    ThreadCalls& calls = Calls();
    calls.tasks.push_back(std::move(task));
    if (calls.depth == 0 && !calls.running) RunQueued(calls);
}

}  // namespace platform
