// The memory figures a crash report states, and a way to read memory of the process that may not be
// mapped. Both work inside a signal handler: only system calls and reads of /proc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Bytes. Physical memory and swap (the paging file) come from the system; the virtual figures are the
// process's address space: its limit (the address-space resource limit, else the processor's user address
// space) and what of it is not yet mapped.
struct MemoryStatus {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalPaging = 0;
    uint64_t availablePaging = 0;
    uint64_t totalVirtual = 0;  // 0 when unknown
    uint64_t availableVirtual = 0;
    uint64_t availableExtendedVirtual = 0;  // no such figure here: always 0
};

MemoryStatus ReadMemoryStatus();

// Copies `size` bytes at `address` of this process into `buffer`; false, without a fault, when any of
// them is not readable.
bool ReadOwnMemory(const void* address, void* buffer, size_t size);

}  // namespace platform
