// Each thread's stock of freed memory blocks of one size, handed out again before the allocator is asked.
// Property sets make and free their nodes, handles and first bucket arrays by the thousand for every reply
// decoded and dropped; taking them from here costs a pointer swap instead of a trip through the allocator.
//
// A thread keeps at most kKeptBlocks blocks of a size; what it frees beyond that, and everything it frees
// while it exits, goes back to the allocator. A block may be freed on another thread than the one that
// allocated it. Under AddressSanitizer every block goes to the allocator, so that a use after free is still
// caught.
#pragma once

#include <cstddef>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KARVEL_RECYCLED_BLOCKS_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KARVEL_RECYCLED_BLOCKS_OFF 1
#endif

template <size_t kSize>
class RecycledBlocks {
public:
    static constexpr size_t kKeptBlocks = 4096;

    // Throws std::bad_alloc as operator new does.
    static void* Allocate() {
#if !defined(KARVEL_RECYCLED_BLOCKS_OFF)
        if (FreeBlock* block = t_head) {
            t_head = block->next;
            --t_count;
            return block;
        }
#endif
        return ::operator new(kBlockSize);
    }

    static void Free(void* memory) noexcept {
#if !defined(KARVEL_RECYCLED_BLOCKS_OFF)
        if (memory && !t_exiting && t_count < kKeptBlocks) {
            (void)&t_release;  // registers the release of the stock at thread exit
            t_head = ::new (memory) FreeBlock{t_head};
            ++t_count;
            return;
        }
#endif
        ::operator delete(memory);
    }

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    static constexpr size_t kBlockSize = kSize < sizeof(FreeBlock) ? sizeof(FreeBlock) : kSize;

    // The stock lives in plain thread-locals, which are never destroyed, so a block freed by another
    // thread-local's destructor after the release below still finds them.
    struct ReleaseAtExit {
        ~ReleaseAtExit() {
            t_exiting = true;
            while (FreeBlock* block = t_head) {
                t_head = block->next;
                ::operator delete(block);
            }
            t_count = 0;
        }
    };

    static inline thread_local FreeBlock* t_head = nullptr;
    static inline thread_local size_t t_count = 0;
    static inline thread_local bool t_exiting = false;
    static inline thread_local ReleaseAtExit t_release;
};
