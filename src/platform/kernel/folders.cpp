#include "platform/kernel/folders.h"

#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool CreateFolderAndParents(const char* path) {
    constexpr mode_t kOwnerOnly = 0700;
    const size_t length = std::strlen(path);
    char prefix[PATH_MAX];
    if (length == 0 || length >= sizeof(prefix)) return false;
    std::memcpy(prefix, path, length + 1);
    // Each parent in turn, from the top: a slash ends one (a leading slash is the root, not a folder).
    for (size_t i = 1; i < length; ++i) {
        if (prefix[i] != '/') continue;
        prefix[i] = '\0';
        (void)::mkdir(prefix, kOwnerOnly);
        prefix[i] = '/';
    }
    return ::mkdir(prefix, kOwnerOnly) == 0 || errno == EEXIST;
}

}  // namespace platform
