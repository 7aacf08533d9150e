/*
 * Keeps one record per thread of the running script task: its nesting depth, deadline and server
 * waits. The outermost ScriptTask fills the record, and nested ones only raise the depth. A pause
 * saves the record, leaves an empty one for script that runs meanwhile, and on its end puts the
 * saved one back with a later deadline. These objects must therefore end in the reverse order of
 * their making, on the thread that made them.
 */
#include "platform/base/script_budget.h"

#include <time.h>

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

using detail::ThreadTask;

ThreadTask& Task() {
    thread_local ThreadTask task;
    return task;
}

int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

ScriptTask::ScriptTask(std::chrono::milliseconds limit, ServerWaitAllowance allowance) {
    ThreadTask& task = Task();
    if (task.depth++ > 0) return;
    task = ThreadTask{};
    task.depth = 1;
    task.deadlineNs = NowNs() + std::chrono::nanoseconds(limit).count();
    task.allowance = allowance;
}

ScriptTask::~ScriptTask() { --Task().depth; }

ScriptTaskPause::ScriptTaskPause() {
    ThreadTask& task = Task();
    saved_ = task;
    sinceNs_ = saved_.depth > 0 ? NowNs() : 0;
    task = ThreadTask{};
}

ScriptTaskPause::~ScriptTaskPause() {
    ThreadTask& task = Task();
    task = saved_;
    // A task with 2 s left before a 30 s wait still has 2 s after it.
    if (task.depth > 0) task.deadlineNs += NowNs() - sinceNs_;
}

uint64_t NewServerExchange() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

ScriptTaskServerWait::ScriptTaskServerWait(uint64_t exchange) {
    ThreadTask& task = Task();
    if (task.depth == 0) return;
    // Exchange 0 is never taken for a repeat, so each such wait counts anew.
    if (exchange == 0 || exchange != task.lastExchange) {
        task.lastExchange = exchange;
        task.lastExchangePaused = task.serverExchanges < task.allowance.exchanges &&
                                  task.serverWaitNs < std::chrono::nanoseconds(task.allowance.time).count();
        if (task.lastExchangePaused) ++task.serverExchanges;
    }
    if (task.lastExchangePaused) pause_.emplace();
}

ScriptTaskServerWait::~ScriptTaskServerWait() {
    if (!pause_) return;
    // Read before the reset, which destroys the start time.
    const int64_t waited = NowNs() - pause_->sinceNs_;
    pause_.reset();
    ThreadTask& task = Task();
    // Added after the reset, because the ending pause overwrites the record with its saved copy.
    task.serverWaitNs += std::max<int64_t>(waited, 0);
}

bool ScriptTaskOverdue() {
    const ThreadTask& task = Task();
    return task.depth > 0 && NowNs() > task.deadlineNs;
}

std::optional<std::chrono::milliseconds> ScriptTaskTimeLeft() {
    const ThreadTask& task = Task();
    if (task.depth == 0) return std::nullopt;
    const int64_t leftNs = std::max<int64_t>(task.deadlineNs - NowNs(), 0);
    // Rounded up, so that 0.2 ms left gives 1 ms and not a zero wait.
    return std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(leftNs));
}

}  // namespace platform
