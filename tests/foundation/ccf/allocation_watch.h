// Lets a test see every heap allocation the process makes: the observer runs inside the allocating call,
// before the allocator does its work. Sanitizer builds hear of allocations through the sanitizers' malloc
// hook, other builds through malloc, calloc and realloc of this test program, which hand on to the C
// library's own.
#pragma once

namespace testsupport {

using AllocationObserver = void (*)();

// nullptr stops observing.
void SetAllocationObserver(AllocationObserver observer);

}  // namespace testsupport
