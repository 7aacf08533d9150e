/*
 * Turns the platform clock's Unix milliseconds into 100-nanosecond ticks since 1601, split into
 * two 32-bit halves.
 */
#include "platform/ole/shell_formats.h"

#include "platform/base/clock.h"

namespace platform {

FILETIME CoFileTimeNow() {
    constexpr int64_t kMsFrom1601To1970 = 11'644'473'600'000;
    // Unix time 0 gives 116444736000000000.
    const auto ticks = static_cast<uint64_t>(CurrentClock().UnixTimeMs() + kMsFrom1601To1970) * 10'000;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace platform
