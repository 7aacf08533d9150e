// FileDescriptor: owns one open file descriptor and closes it when it goes, so that no early return leaks
// one. Closing by hand (Close) answers whether closing succeeded, which matters for a file just written.
#pragma once

#include <unistd.h>

namespace platform {

class FileDescriptor {
public:
    // Takes over `fd`; a negative one (a failed open) holds nothing.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and answers whether closing succeeded (true when nothing was held).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

}  // namespace platform
