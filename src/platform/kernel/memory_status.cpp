#include "platform/kernel/memory_status.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// The user part of the address space when no resource limit narrows it.
constexpr uint64_t UserAddressSpace() {
#if defined(__x86_64__)
    return uint64_t{1} << 47;
#elif defined(__aarch64__)
    return uint64_t{1} << 48;
#else
    return 0;
#endif
}

// The first number of /proc/self/statm: the pages the process has mapped.
uint64_t MappedBytes() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64];
    ssize_t got;
    do {
        got = ::read(fd, text, sizeof(text) - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) return 0;
    uint64_t pages = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + (text[i] - '0');
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool ReadThroughPipe(const void* address, void* buffer, size_t size) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    // Writing from an unreadable address fails with EFAULT instead of faulting. Small pieces never fill
    // the pipe, so the write cannot block.
    constexpr size_t kPiece = 4096;
    bool ok = true;
    for (size_t done = 0; ok && done < size; done += kPiece) {
        const size_t piece = size - done < kPiece ? size - done : kPiece;
        ok = ::write(ends[1], static_cast<const char*>(address) + done, piece) ==
                 static_cast<ssize_t>(piece) &&
             ::read(ends[0], static_cast<char*>(buffer) + done, piece) == static_cast<ssize_t>(piece);
    }
    ::close(ends[0]);
    ::close(ends[1]);
    return ok;
}

}  // namespace

MemoryStatus ReadMemoryStatus() {
    MemoryStatus status;
    struct sysinfo info {};
    if (::sysinfo(&info) == 0) {
        const uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
        status.totalPhysical = info.totalram * unit;
        status.availablePhysical = info.freeram * unit;
        status.totalPaging = info.totalswap * unit;
        status.availablePaging = info.freeswap * unit;
    }
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        status.totalVirtual = limit.rlim_cur;
    } else {
        status.totalVirtual = UserAddressSpace();
    }
    const uint64_t mapped = MappedBytes();
    status.availableVirtual = status.totalVirtual > mapped ? status.totalVirtual - mapped : 0;
    return status;
}

bool ReadOwnMemory(const void* address, void* buffer, size_t size) {
    if (size == 0) return true;
    struct iovec local {
        buffer, size
    };
    struct iovec remote {
        const_cast<void*>(address), size
    };
    const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (got == static_cast<ssize_t>(size)) return true;
    // Some sandboxes refuse the call; a pipe gives the same answer.
    if (got < 0 && (errno == ENOSYS || errno == EPERM)) return ReadThroughPipe(address, buffer, size);
    return false;
}

}  // namespace platform
