// Window timers on the current clock (platform::CurrentClock), so that a test's fake clock drives them.
// A timer that is due makes one WM_TIMER when its thread's queue holds nothing else; the next one is due an
// interval after it was taken. Timers that are due together fire in the order they were set.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ui/wintypes.h"

namespace platform {

// Starts or restarts a timer of the calling thread. With a window, the timer is (window, id) and answers
// id; without one, the answer is a new id. A timer procedure, when given, runs instead of the window
// procedure when the WM_TIMER is dispatched.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT intervalMs, TIMERPROC proc = nullptr);
bool KillTimer(HWND hwnd, UINT_PTR id);

// Nanoseconds until the calling thread's next timer is due (0 when one is due now), nullopt without timers;
// what a loop that drives the clock needs to know.
std::optional<int64_t> NanosecondsUntilNextTimer();

}  // namespace platform
