/*
 * Keeps global memory blocks in one table, keyed by handles that are plain numbers and not
 * addresses. Calls that take a handle look it up under the table's mutex, which guards the table
 * and the lock counts but not the bytes that GlobalLock hands out. Growing a block swaps its
 * storage under the same handle; shrinking leaves the storage where it is.
 */
#include "platform/ole/global_memory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/kernel/last_error.h"

namespace platform {
namespace {

struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    bool moveable = false;
    // Stays 0 for a fixed block, so GlobalUnlock on one reports ERROR_NOT_LOCKED.
    uint32_t locks = 0;
};

struct BlockTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, Block> blocks;
    // Only moves forward, by 8 per block: 0x10000, 0x10008 and so on. A null handle is therefore
    // never in the table.
    uintptr_t next = 0x10000;
};

BlockTable& Table() {
    static BlockTable* table = new BlockTable;  // blocks may be freed by other statics' destructors
    return *table;
}

uintptr_t Id(HGLOBAL block) { return reinterpret_cast<uintptr_t>(block); }

// Zeroed storage of at least one byte, so that a block of size 0 still has an address to lock.
std::unique_ptr<uint8_t[]> Allocate(size_t bytes) {
    if (bytes > kMaxGlobalBlockSize) return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[std::max<size_t>(bytes, 1)]());
}

// The live block of a handle; null (with ERROR_INVALID_HANDLE) for a stale one. Expects the table's lock.
Block* FindLocked(HGLOBAL handle) {
    BlockTable& table = Table();
    const auto found = table.blocks.find(Id(handle));
    if (found == table.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The pointer is good only while the mutex is held, since GlobalFree on another thread may
    // erase the block afterwards.
    return &found->second;
}

}  // namespace

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) {
    std::unique_ptr<uint8_t[]> storage = Allocate(bytes);
    if (!storage) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    BlockTable& table = Table();
    std::lock_guard guard(table.mutex);
    const uintptr_t id = table.next;
    table.next += 8;
    table.blocks.emplace(id, Block{std::move(storage), bytes, (flags & GMEM_MOVEABLE) != 0, 0});
    return reinterpret_cast<HGLOBAL>(id);
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t bytes, uint32_t flags) {
    std::lock_guard guard(Table().mutex);
    Block* block = FindLocked(handle);
    if (!block) return nullptr;
    if (bytes <= block->size) {
        // In place: the bytes given up are cleared, so that growing again shows zeros.
        std::memset(block->bytes.get() + bytes, 0, block->size - bytes);
        block->size = bytes;
        return handle;
    }
    const bool pinned = !block->moveable || block->locks > 0;
    // The address of a pinned block may be in use, so growing it without GMEM_MOVEABLE fails like
    // a lack of memory, before the block is touched.
    std::unique_ptr<uint8_t[]> storage = pinned && !(flags & GMEM_MOVEABLE) ? nullptr : Allocate(bytes);
    if (!storage) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The old size is the smaller one here, so the copy fits and the rest keeps the zeros from
    // Allocate: growing 40 bytes to 100 leaves 60 zeros at the end.
    std::memcpy(storage.get(), block->bytes.get(), block->size);
    block->bytes = std::move(storage);
    block->size = bytes;
    return handle;
}

void* GlobalLock(HGLOBAL handle) {
    std::lock_guard guard(Table().mutex);
    Block* block = FindLocked(handle);
    if (!block) return nullptr;
    if (block->moveable) ++block->locks;
    return block->bytes.get();
}

bool GlobalUnlock(HGLOBAL handle) {
    std::lock_guard guard(Table().mutex);
    Block* block = FindLocked(handle);
    if (!block) return false;
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return false;
    }
    if (--block->locks > 0) return true;
    // Unlocking for the last time returns false just as a failure does; the cleared error tells
    // them apart.
    SetLastError(ERROR_SUCCESS);
    return false;
}

size_t GlobalSize(HGLOBAL handle) {
    std::lock_guard guard(Table().mutex);
    const Block* block = FindLocked(handle);
    return block ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    BlockTable& table = Table();
    std::lock_guard guard(table.mutex);
    const auto found = table.blocks.find(Id(handle));
    if (found == table.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return handle;
    }
    // Destroys the bytes whatever the lock count, so a later unlock finds the handle stale.
    table.blocks.erase(found);
    return nullptr;
}

}  // namespace platform
