#include "platform/base/script_budget.h"

#include <time.h>

namespace platform {

namespace {

struct ThreadTask {
    int depth = 0;  // calls into script open in the running task; 0 while none runs
    int64_t deadlineNs = 0;
};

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

ScriptTask::ScriptTask(std::chrono::milliseconds limit) {
    ThreadTask& task = Task();
    if (task.depth++ == 0) task.deadlineNs = NowNs() + std::chrono::nanoseconds(limit).count();
}

ScriptTask::~ScriptTask() { --Task().depth; }

ScriptTaskPause::ScriptTaskPause() {
    ThreadTask& task = Task();
    depth_ = task.depth;
    deadlineNs_ = task.deadlineNs;
    sinceNs_ = depth_ > 0 ? NowNs() : 0;
    task = ThreadTask{};
}

ScriptTaskPause::~ScriptTaskPause() {
    ThreadTask& task = Task();
    task.depth = depth_;
    task.deadlineNs = depth_ > 0 ? deadlineNs_ + (NowNs() - sinceNs_) : deadlineNs_;
}

bool ScriptTaskOverdue() {
    const ThreadTask& task = Task();
    return task.depth > 0 && NowNs() > task.deadlineNs;
}

}  // namespace platform
