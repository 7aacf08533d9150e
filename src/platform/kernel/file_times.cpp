/*
 * Asks statx for a file's birth and modification times and turns the chosen one into a single
 * nanosecond count.
 */
#include "platform/kernel/file_times.h"

#include <fcntl.h>

namespace platform {
namespace {

int64_t ToNs(const struct statx_timestamp& time) {
    return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

int64_t CreationTimeNs(const struct statx& info) {
    return (info.stx_mask & STATX_BTIME) != 0 ? ToNs(info.stx_btime) : ToNs(info.stx_mtime);
}

std::optional<int64_t> FileCreationTimeNs(const std::filesystem::path& path) {
    struct statx info {};
    // A symbolic link is not followed: the answer is the link's own time.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0) {
        return std::nullopt;
    }
    return CreationTimeNs(info);
}

}  // namespace platform
