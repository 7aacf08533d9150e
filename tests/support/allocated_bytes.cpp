#include "support/allocated_bytes.h"

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(KARVEL_ADDRESS_SANITIZER_RUNTIME)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testsupport {

size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(KARVEL_ADDRESS_SANITIZER_RUNTIME)
    return __sanitizer_get_current_allocated_bytes();
#else
    // Large blocks are mapped on their own, beside the arenas.
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace testsupport
