// The platform layer's synchronisation classes. The critical section is re-entrant: a thread that holds
// it may enter it again, as the system's code relies on.
#pragma once

#include <mutex>

namespace ccf {

class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a critical section for a scope; always releases what it took.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section, bool lockNow = true) : section_(section) {
        if (lockNow) Lock();
    }
    ~ScopedLock() {
        if (held_) section_.Unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    void Lock() {
        section_.Lock();
        held_ = true;
    }
    void Unlock() {
        section_.Unlock();
        held_ = false;
    }

private:
    CriticalSection& section_;
    bool held_ = false;
};

}  // namespace ccf
