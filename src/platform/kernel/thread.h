// Threads of the system. Each has a stable 32-bit id from the moment it is created, and its end can be
// awaited with a bound. A thread that does not end in time is abandoned (left to run on), never killed, so
// whatever it shares with its creator must be held by shared ownership.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/kernel/event.h"

namespace platform {

// The calling thread's id: never 0, never the id of another thread of this run.
uint32_t GetCurrentThreadId();

class Thread {
public:
    explicit Thread(std::function<void()> body);
    // Joins a thread that has ended and abandons one that still runs; never blocks.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    uint32_t Id() const { return id_; }
    // True once the thread has ended (its thread-local state included), false when the time-out passed
    // first; a thread cannot join itself.
    bool Join(int64_t timeoutMs);
    // Lets the thread run on unobserved; Join still tells whether it has ended.
    void Abandon();

    // How many threads made here have not ended yet, abandoned ones included: a test waits on it for a
    // thread it had to leave, before the state that thread reads goes away.
    static size_t Running();

private:
    const uint32_t id_;
    std::shared_ptr<Event> ended_;  // manual reset; set after the thread's thread-local state is gone
    std::thread thread_;
};

}  // namespace platform
