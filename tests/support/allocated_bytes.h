// What the process holds in memory it allocated, for tests that measure what a store or a transport keeps:
// the address sanitizer's count in the sanitizer build, the C library's otherwise.
#pragma once

#include <cstddef>

namespace testsupport {

size_t AllocatedBytes();

}  // namespace testsupport
