// Global memory blocks: the blocks of bytes in which the clipboard formats, the data objects and drag and
// drop hand data from one party to another. A block is moveable (its bytes are reached by locking it and
// may move while it is unlocked) or fixed; either way it is named by a handle that is never given to
// another block, so a handle kept after its block was freed is recognised as stale and refused.
//
//     platform::UniqueGlobal block(platform::GlobalAlloc(GMEM_MOVEABLE, size));
//     if (platform::ScopedGlobalLock<char16_t> text(block.get()); text.data()) { ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;

// GlobalAlloc and GlobalReAlloc flags.
constexpr uint32_t GMEM_FIXED = 0x0000;
constexpr uint32_t GMEM_MOVEABLE = 0x0002;
constexpr uint32_t GMEM_ZEROINIT = 0x0040;
constexpr uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr uint32_t GPTR = GMEM_FIXED | GMEM_ZEROINIT;

namespace platform {

// The largest block the platform hands out; larger requests fail as a lack of memory would.
inline constexpr size_t kMaxGlobalBlockSize = size_t{1} << 30;

// A new block of `bytes` bytes (0 is allowed). Its bytes start as zeros whatever the flags say, so that
// nothing uninitialised ever travels. Null with ERROR_NOT_ENOUGH_MEMORY when it cannot be had.
HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);
// Gives the block a new size, keeping its bytes (new ones are zeros) and its handle. A locked block and a
// fixed one move only with GMEM_MOVEABLE in `flags`; otherwise only shrinking succeeds. Null, with the
// block unchanged, on failure.
HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, uint32_t flags);
// The block's bytes, valid until it is unlocked (moveable) or freed; null for a stale handle
// (ERROR_INVALID_HANDLE). A moveable block counts its locks; a fixed one is never locked.
void* GlobalLock(HGLOBAL block);
// True while the block stays locked after this unlock; false once it is unlocked (last error 0) or for a
// stale handle or a block that was not locked (last error set).
bool GlobalUnlock(HGLOBAL block);
// The block's size in bytes; 0 for a stale handle.
size_t GlobalSize(HGLOBAL block);
// Frees the block (locked or not): null on success, the handle itself for a stale one.
HGLOBAL GlobalFree(HGLOBAL block);

// Owns one block and frees it at the end of its scope; release() hands it over.
class UniqueGlobal {
public:
    UniqueGlobal() = default;
    explicit UniqueGlobal(HGLOBAL block) : block_(block) {}
    UniqueGlobal(UniqueGlobal&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    UniqueGlobal& operator=(UniqueGlobal&& other) noexcept {
        reset(std::exchange(other.block_, nullptr));
        return *this;
    }
    ~UniqueGlobal() { reset(); }

    HGLOBAL get() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }
    [[nodiscard]] HGLOBAL release() { return std::exchange(block_, nullptr); }
    void reset(HGLOBAL block = nullptr) {
        if (HGLOBAL old = std::exchange(block_, block)) GlobalFree(old);
    }

private:
    HGLOBAL block_ = nullptr;
};

// Locks a block for the length of a scope and reads it as an array of T; data() is null when the block
// could not be locked. count() is how many whole T the block holds.
template <typename T = uint8_t>
class ScopedGlobalLock {
public:
    explicit ScopedGlobalLock(HGLOBAL block)
        : block_(block), data_(static_cast<T*>(GlobalLock(block))), bytes_(data_ ? GlobalSize(block) : 0) {}
    ~ScopedGlobalLock() {
        if (data_) GlobalUnlock(block_);
    }
    ScopedGlobalLock(const ScopedGlobalLock&) = delete;
    ScopedGlobalLock& operator=(const ScopedGlobalLock&) = delete;

    T* data() const { return data_; }
    size_t bytes() const { return bytes_; }
    size_t count() const { return bytes_ / sizeof(T); }

private:
    HGLOBAL block_;
    T* data_;
    size_t bytes_;
};

}  // namespace platform
