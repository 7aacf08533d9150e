/*
 * Keeps an in-memory registry tree in step with its text file. Callers hold the folder's lock
 * around the work: Refresh stats the file and parses it only when its stamp differs from the
 * remembered one, while Save, which needs the exclusive lock, writes a temporary file, renames it
 * over the old one and remembers the new stamp, so this process does not parse its own write
 * again. Lock and Unlock count nested holders on one shared descriptor. FromErrno turns system
 * errors into registry error numbers.
 */
#include "platform/registry/registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "platform/base/text.h"
#include "platform/registry/registry_text.h"

namespace platform {
namespace {

// Atomic, so that a test may set or clear the hook while another thread saves.
std::atomic<RegistrySaveHook> g_saveHook{nullptr};

// Folds errno by cause: a used-up quota counts as a full disk, a read-only file system as missing
// access, and a number not listed, such as EIO, becomes ERROR_WRITE_FAULT.
LSTATUS FromErrno(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_WRITE_FAULT;
    }
}

// Retries on EINTR; false with errno set when the call fails.
template <typename F>
bool Retry(F call) {
    while (true) {
        if (call() >= 0) return true;
        if (errno != EINTR) return false;
    }
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than offered: with 4 of 10 taken, the loop goes on with the
        // last 6.
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool ReadAll(const std::filesystem::path& path, std::string& content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    content.clear();
    char buffer[16384];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            ::close(fd);
            return count == 0;
        }
        content.append(buffer, static_cast<size_t>(count));
    }
}

}  // namespace

void SetRegistrySaveHookForTesting(RegistrySaveHook hook) { g_saveHook.store(hook); }

RegistryFolder::RegistryFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

RegistryFolder::~RegistryFolder() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::filesystem::path RegistryFolder::FilePath(RegistryRoot root) const {
    return folder_ / (ToUtf8(RegistryRootName(root)) + ".reg");
}

LSTATUS RegistryFolder::Lock(bool exclusive) {
    // A nested shared request is covered by the lock already held, so only the count grows. A
    // nested exclusive request goes on to flock, which converts the lock this descriptor holds.
    if (lockDepth_ > 0 && !exclusive) {
        ++lockDepth_;
        return ERROR_SUCCESS;
    }
    if (lockFd_ < 0) {
        const std::filesystem::path lockPath = folder_ / ".lock";
        if (exclusive) {
            std::error_code error;
            std::filesystem::create_directories(folder_, error);
            if (error) return FromErrno(error.value());
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, error);
            lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lockFd_ < 0) return FromErrno(errno);
        } else {
            lockFd_ = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
            // Without the folder there is nothing to read and nobody to wait for.
            if (lockFd_ < 0 && errno != ENOENT) return FromErrno(errno);
        }
    }
    if (lockFd_ >= 0 && !Retry([&] { return ::flock(lockFd_, exclusive ? LOCK_EX : LOCK_SH); }))
        return FromErrno(errno);
    // Counted even when a shared request found no lock file, so that one Unlock still pairs with
    // each successful Lock.
    ++lockDepth_;
    return ERROR_SUCCESS;
}

void RegistryFolder::Unlock() {
    if (lockDepth_ == 0 || --lockDepth_ > 0) return;
    if (lockFd_ >= 0) ::flock(lockFd_, LOCK_UN);
}

LSTATUS RegistryFolder::StampOf(const std::filesystem::path& path, Stamp& stamp) {
    struct stat info {};
    stamp = Stamp{};
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? ERROR_SUCCESS : FromErrno(errno);
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    // Seconds and nanoseconds in one number: 5 s and 7 ns give 5000000007.
    stamp.modifiedNs = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    return ERROR_SUCCESS;
}

LSTATUS RegistryFolder::Refresh(RegistryRoot root, RegistryKey& tree) {
    RootState& state = states_[Index(root)];
    Stamp stamp;
    if (const LSTATUS status = StampOf(FilePath(root), stamp); status != ERROR_SUCCESS) return status;
    if (state.read && stamp == state.stamp) return state.problem.empty() ? ERROR_SUCCESS : ERROR_BADDB;

    state.read = true;
    // The stamp was taken before the read, so a file replaced in between differs from it and is
    // read again next time.
    state.stamp = stamp;
    state.problem.clear();
    tree.Clear();
    if (!stamp.exists) return ERROR_SUCCESS;
    std::string text;
    if (!ReadAll(FilePath(root), text)) {
        state.read = false;  // try again next time
        return FromErrno(errno);
    }
    std::string problem;
    if (!ParseRegistryText(text, RegistryRootName(root), tree, &problem)) {
        state.problem = FilePath(root).string() + ": " + problem;
        return ERROR_BADDB;
    }
    return ERROR_SUCCESS;
}

LSTATUS RegistryFolder::Save(RegistryRoot root, const RegistryKey& tree) {
    const std::filesystem::path target = FilePath(root);
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    const std::string text = FormatRegistryText(RegistryRootName(root), tree);

    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return FromErrno(errno);
    const bool written = WriteAll(fd, text) && Retry([&] { return ::fsync(fd); });
    // Saved at once, because close and unlink below may overwrite errno.
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return FromErrno(writeError);
    }
    // Loaded once, so the null test and the call see the same hook.
    if (const RegistrySaveHook hook = g_saveHook.load()) hook(temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        return FromErrno(renameError);
    }
    // The rename itself reaches the disk with the folder.
    if (const int folderFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        (void)Retry([&] { return ::fsync(folderFd); });
        ::close(folderFd);
    }
    RootState& state = states_[Index(root)];
    state.read = true;
    state.problem.clear();
    // Stamped after the rename, when the target has the temporary file's inode; an earlier stamp
    // would make the next Refresh parse this content again.
    return StampOf(target, state.stamp);
}

}  // namespace platform
