// When a file was created. Linux records a birth time only on some file systems; where it is missing the
// last modification time stands in for it, which for files written once and then left (old logs) is close.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// Nanoseconds since 1970: the birth time when the statx result carries one, else the modification time.
int64_t CreationTimeNs(const struct statx& info);

// The creation time of the file at the path, as above; nullopt when the file cannot be queried.
std::optional<int64_t> FileCreationTimeNs(const std::filesystem::path& path);

}  // namespace platform
