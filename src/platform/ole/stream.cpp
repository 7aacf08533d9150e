/*
 * Moves bytes between callers and two kinds of storage, a global memory block and a file
 * descriptor, behind the same IStream calls. Both kinds compute seeks with SeekTarget, so they
 * share its limits, and both hand CopyTo to CopyStream, which needs only Read and Write and so
 * works between any two streams. The memory stream keeps a position of its own and looks at the
 * block afresh in each call that needs it; the file stream leaves the position to its descriptor.
 * The two factories at the end check their arguments, make the storage where needed and pass the
 * finished stream to the caller.
 */
#include "platform/ole/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/base/text.h"
#include "platform/com/com_object.h"
#include "platform/kernel/last_error.h"

namespace platform {
namespace {

// The position a seek asks for; false when it lies before the start or beyond what 63 bits hold.
bool SeekTarget(int64_t move, DWORD origin, uint64_t current, uint64_t size, uint64_t* target) {
    int64_t base = 0;
    switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<int64_t>(current);
            break;
        case STREAM_SEEK_END:
            base = static_cast<int64_t>(size);
            break;
        default:
            return false;
    }
    // The base is not negative, so only a forward move can overflow; that is tested by subtraction
    // before the sum is formed. From the end of 100 bytes, -30 gives 70 and -101 is refused, while
    // +5 gives 105: a position past the end is allowed.
    if ((move > 0 && base > std::numeric_limits<int64_t>::max() - move) || base + move < 0) return false;
    *target = static_cast<uint64_t>(base + move);
    return true;
}

// The block may be shared with its owner, who can resize it between calls. So no pointer or size
// is kept here: each call that touches the bytes locks the block for its own duration only.
class HGlobalStream final : public ComObject<HGlobalStream, IStream> {
public:
    HGlobalStream(HGLOBAL block, bool deleteOnRelease) : block_(block), owned_(deleteOnRelease) {}
    ~HGlobalStream() override {
        if (owned_) GlobalFree(block_);
    }

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        if (read) *read = 0;
        if (!buffer && count > 0) return STG_E_INVALIDPOINTER;
        ScopedGlobalLock<uint8_t> bytes(block_);
        if (!bytes.data()) return STG_E_INVALIDHANDLE;
        // A seek or a smaller SetSize can leave the position past the end, where the unsigned
        // subtraction would wrap to a huge count. With 10 bytes and the position at 8, a read of 5
        // gets 2.
        const uint64_t available = position_ < bytes.bytes() ? bytes.bytes() - position_ : 0;
        const auto taken = static_cast<uint32_t>(std::min<uint64_t>(count, available));
        if (taken > 0) std::memcpy(buffer, bytes.data() + position_, taken);
        position_ += taken;
        if (read) *read = taken;
        return S_OK;
    }

    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        if (written) *written = 0;
        if (!buffer && count > 0) return STG_E_INVALIDPOINTER;
        // Writing nothing has to return before the growth below, or it would extend the block up
        // to a position past its end.
        if (count == 0) return S_OK;
        // This cannot wrap: the position stays within 63 bits and the count within 32.
        const uint64_t end = position_ + count;
        if (end > kMaxGlobalBlockSize) return STG_E_MEDIUMFULL;
        // The block grows before it is locked, since growing may move it and leave an earlier
        // pointer stale. The last error tells a dead handle from a lack of memory.
        if (end > GlobalSize(block_) && !GlobalReAlloc(block_, static_cast<size_t>(end), GMEM_MOVEABLE))
            return GetLastError() == ERROR_INVALID_HANDLE ? STG_E_INVALIDHANDLE : STG_E_MEDIUMFULL;
        ScopedGlobalLock<uint8_t> bytes(block_);
        if (!bytes.data()) return STG_E_INVALIDHANDLE;
        std::memcpy(bytes.data() + position_, buffer, count);
        // The position moves only after the copy, so a failed write can be tried again at the same
        // place.
        position_ = end;
        if (written) *written = count;
        return S_OK;
    }

    HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition) override {
        uint64_t target = 0;
        if (!SeekTarget(move, origin, position_, GlobalSize(block_), &target)) return STG_E_SEEKERROR;
        position_ = target;
        if (newPosition) *newPosition = position_;
        return S_OK;
    }

    HRESULT SetSize(uint64_t size) override {
        // Checked while the size still has 64 bits, before the cast to size_t could cut it. The
        // position stays where it is even if the block shrinks below it.
        if (size > kMaxGlobalBlockSize) return STG_E_MEDIUMFULL;
        return GlobalReAlloc(block_, static_cast<size_t>(size), GMEM_MOVEABLE) ? S_OK : STG_E_MEDIUMFULL;
    }

    HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) override {
        return CopyStream(this, target, count, read, written);
    }

    // Writes go straight into the block, so nothing is left to flush.
    HRESULT Commit(DWORD) override { return S_OK; }

    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        ScopedGlobalLock<uint8_t> bytes(block_);
        if (!bytes.data()) return STG_E_INVALIDHANDLE;
        *stat = STATSTG{STGTY_STREAM, bytes.bytes(), STGM_READWRITE};
        return S_OK;
    }

private:
    HGLOBAL block_;
    bool owned_;
    uint64_t position_ = 0;
};

HRESULT FromErrno(int error) {
    switch (error) {
        case EEXIST:
        // open with O_NOFOLLOW can answer ELOOP for a link at the path's end, so it is reported as
        // something already there.
        case ELOOP:
            return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
        case ENOENT:
        case ENOTDIR:
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        case EACCES:
        case EPERM:
        case EROFS:
            return E_ACCESSDENIED;
        case ENOSPC:
        case EFBIG:
            return STG_E_MEDIUMFULL;
        default:
            return E_FAIL;
    }
}

// Owns the descriptor and closes it when destroyed. The position is the descriptor's own file
// offset, which read and write advance, so there is no second copy to keep in step.
class FileStream final : public ComObject<FileStream, IStream> {
public:
    explicit FileStream(int fd) : fd_(fd) {}
    ~FileStream() override { ::close(fd_); }

    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        if (read) *read = 0;
        if (!buffer && count > 0) return STG_E_INVALIDPOINTER;
        uint32_t done = 0;
        // One read may bring fewer bytes than asked for or be interrupted by a signal, so it is
        // repeated until the count is reached or 0 marks the end of the file.
        while (done < count) {
            const ssize_t n = ::read(fd_, static_cast<uint8_t*>(buffer) + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return STG_E_READFAULT;
            if (n == 0) break;
            done += static_cast<uint32_t>(n);
        }
        if (read) *read = done;
        return S_OK;
    }

    HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
        if (written) *written = 0;
        if (!buffer && count > 0) return STG_E_INVALIDPOINTER;
        uint32_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(fd_, static_cast<const uint8_t*>(buffer) + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno == ENOSPC || errno == EFBIG ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
            done += static_cast<uint32_t>(n);
            // Updated in each round, so that a later failure still reports what got out: if 4096
            // of 10000 bytes fit before the disk is full, the caller sees STG_E_MEDIUMFULL and
            // 4096.
            if (written) *written = done;
        }
        return S_OK;
    }

    HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition) override {
        const off_t current = ::lseek(fd_, 0, SEEK_CUR);
        struct stat info {};
        if (current < 0 || ::fstat(fd_, &info) != 0) return STG_E_SEEKERROR;
        uint64_t target = 0;
        // The target is computed here and set as an absolute offset, rather than passing the
        // origin to lseek, so that a file obeys the same limits as a memory block.
        if (!SeekTarget(move, origin, static_cast<uint64_t>(current), static_cast<uint64_t>(info.st_size),
                        &target) ||
            ::lseek(fd_, static_cast<off_t>(target), SEEK_SET) < 0)
            return STG_E_SEEKERROR;
        if (newPosition) *newPosition = target;
        return S_OK;
    }

    HRESULT SetSize(uint64_t size) override {
        // off_t is signed: a larger size would turn negative in the cast.
        if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return STG_E_MEDIUMFULL;
        return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? S_OK : FromErrno(errno);
    }

    HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) override {
        return CopyStream(this, target, count, read, written);
    }

    HRESULT Commit(DWORD) override { return ::fdatasync(fd_) == 0 ? S_OK : STG_E_WRITEFAULT; }

    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        struct stat info {};
        if (::fstat(fd_, &info) != 0) return STG_E_READFAULT;
        *stat = STATSTG{STGTY_STREAM, static_cast<uint64_t>(info.st_size), STGM_READWRITE};
        return S_OK;
    }

private:
    int fd_;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, bool deleteOnRelease, IStream** stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    // Holds a block allocated here until the stream has taken it over, so that a failure in
    // between frees it. For a caller's block it stays empty.
    UniqueGlobal own;
    if (!block) {
        own.reset(GlobalAlloc(GMEM_MOVEABLE, 0));
        if (!own) return E_OUTOFMEMORY;
        block = own.get();
    } else if (!GlobalLock(block)) {
        // The lock is only a probe: a handle that cannot be locked is refused now rather than at
        // the first read.
        return E_INVALIDARG;
    } else {
        GlobalUnlock(block);
    }
    ComPtr<HGlobalStream> created;
    // A block made here is freed with the stream even when deleteOnRelease is false, because the
    // caller was never given its handle.
    const HRESULT hr = CreateComObject(&created, block, deleteOnRelease || own);
    if (FAILED(hr)) return hr;
    (void)own.release();
    *stream = created.Detach();
    return S_OK;
}

HRESULT CreateStreamOnNewFile(std::u16string_view path, IStream** stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    if (path.empty()) return E_INVALIDARG;
    const std::string file = ToUtf8(path);
    // O_EXCL makes the test for an existing file and its creation one step, so no other process
    // can put a file there in between. O_CLOEXEC keeps the descriptor out of programs started
    // later.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return FromErrno(errno);
    ComPtr<FileStream> created;
    const HRESULT hr = CreateComObject(&created, fd);
    // The file already exists by now; left behind, it would make the next attempt at this path
    // fail with ERROR_FILE_EXISTS.
    if (FAILED(hr)) {
        ::close(fd);
        ::unlink(file.c_str());
        return hr;
    }
    *stream = created.Detach();
    return S_OK;
}

HRESULT CopyStream(IStream* source, IStream* target, uint64_t count, uint64_t* read, uint64_t* written) {
    if (read) *read = 0;
    if (written) *written = 0;
    if (!source || !target) return STG_E_INVALIDPOINTER;
    uint8_t buffer[16384];
    uint64_t totalRead = 0;
    uint64_t totalWritten = 0;
    HRESULT hr = S_OK;
    while (totalRead < count) {
        uint32_t got = 0;
        // A count of 40000 is asked for as 16384, 16384 and 7232 bytes. The minimum is taken in 64
        // bits, so a huge count, meaning all the rest, is not cut short.
        hr = source->Read(buffer, static_cast<uint32_t>(std::min<uint64_t>(sizeof buffer, count - totalRead)),
                          &got);
        if (FAILED(hr) || got == 0) break;
        totalRead += got;
        uint32_t put = 0;
        hr = target->Write(buffer, got, &put);
        // Added before the result is checked, so that the bytes a failing write still got out are
        // counted.
        totalWritten += put;
        if (FAILED(hr)) break;
    }
    // Set on failure too: after a failed write the total read can exceed the total written, and
    // the source's position has moved by the larger one.
    if (read) *read = totalRead;
    if (written) *written = totalWritten;
    return hr;
}

}  // namespace platform
