/*
 * Checks that the memory figures agree with each other on the running machine, and that copying
 * from a bad address in this process yields false rather than a crash.
 */
#include "platform/kernel/memory_status.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

TEST(MemoryStatus, ReadsTheMachineAndTheAddressSpace) {
    const platform::MemoryStatus status = platform::ReadMemoryStatus();
    EXPECT_GT(status.totalPhysical, 0u);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
    EXPECT_LE(status.availablePaging, status.totalPaging);
    EXPECT_GT(status.totalVirtual, 0u);
    EXPECT_LT(status.availableVirtual, status.totalVirtual);  // this process has something mapped
    EXPECT_EQ(0u, status.availableExtendedVirtual);
}

TEST(MemoryStatus, ReadingUnmappedMemoryFailsInsteadOfFaulting) {
    const char text[] = "stack bytes";
    // sizeof counts the terminating NUL, 12 bytes for 11 characters, so the copy can be compared
    // as a C string.
    char copy[sizeof(text)] = {};
    EXPECT_TRUE(platform::ReadOwnMemory(text, copy, sizeof(text)));
    EXPECT_STREQ(text, copy);

    // A page mapped and then unmapped gives a plausible address with nothing behind it, unlike the
    // null pointer tried afterwards.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* mapped = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, mapped);
    ::munmap(mapped, page);
    EXPECT_FALSE(platform::ReadOwnMemory(mapped, copy, sizeof(copy)));
    EXPECT_FALSE(platform::ReadOwnMemory(nullptr, copy, sizeof(copy)));
}

}  // namespace
