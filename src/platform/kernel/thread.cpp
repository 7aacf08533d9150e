#include "platform/kernel/thread.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<uint32_t> g_nextThreadId{1};
std::atomic<size_t> g_running{0};
thread_local uint32_t t_threadId = 0;

// Sets a thread's end event when the thread's thread-local objects are destroyed. It is the first such
// object of a Thread, so it goes last: a joiner sees the thread's window-system state already cleaned up.
struct EndSignal {
    std::shared_ptr<Event> ended;
    ~EndSignal() {
        if (!ended) return;
        ended->Set();
        g_running.fetch_sub(1, std::memory_order_release);
    }
};
thread_local EndSignal t_endSignal;

}  // namespace

uint32_t GetCurrentThreadId() {
    if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

Thread::Thread(std::function<void()> body)
    : id_(g_nextThreadId.fetch_add(1)), ended_(std::make_shared<Event>(EventReset::Manual, false)) {
    g_running.fetch_add(1, std::memory_order_relaxed);
    try {
        thread_ = std::thread([id = id_, ended = ended_, body = std::move(body)] {
            t_endSignal.ended = ended;
            t_threadId = id;
            body();
        });
    } catch (...) {
        g_running.fetch_sub(1, std::memory_order_relaxed);
        throw;
    }
}

Thread::~Thread() {
    if (!thread_.joinable()) return;
    if (ended_->Wait(0))
        thread_.join();
    else
        thread_.detach();
}

bool Thread::Join(int64_t timeoutMs) {
    if (GetCurrentThreadId() == id_) return false;
    if (!ended_->Wait(timeoutMs)) return false;
    if (thread_.joinable()) thread_.join();
    return true;
}

size_t Thread::Running() { return g_running.load(std::memory_order_acquire); }

void Thread::Abandon() {
    if (thread_.joinable()) thread_.detach();
}

}  // namespace platform
