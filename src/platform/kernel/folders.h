// Folders that the client makes for itself (logs, timings, crash reports, attachment copies) are the
// user's alone. Making one needs no heap, so that the crash handler can make its report folder too.
#pragma once

namespace platform {

// Makes `path` and every missing folder above it, each with mode 0700; folders already there keep their
// mode. True when the last one was made or something of that name is already there (the caller checks
// that it is a folder); false for an empty path or one of PATH_MAX characters or more.
// Async-signal-safe.
bool CreateFolderAndParents(const char* path);

}  // namespace platform
