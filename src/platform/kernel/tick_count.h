// The system's millisecond tick count, read from the current clock so that a test's fake clock sets it.
#pragma once

#include <cstdint>

#include "platform/base/clock.h"

namespace platform {

inline uint32_t GetTickCount() { return CurrentClock().TickCount(); }

}  // namespace platform
