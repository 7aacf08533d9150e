// Ends a bounded wait on a fake clock from outside: once some thread blocks in a wait with a time-out,
// the clock moves on by the given time, so that the wait ends on its virtual deadline in no real time.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/base/clock.h"

namespace testsupport {

class AdvanceWhenBlocked {
public:
    AdvanceWhenBlocked(platform::FakeClock& clock, int64_t milliseconds);
    // Stops waiting for a blocked thread when none came.
    ~AdvanceWhenBlocked();
    AdvanceWhenBlocked(const AdvanceWhenBlocked&) = delete;
    AdvanceWhenBlocked& operator=(const AdvanceWhenBlocked&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testsupport
