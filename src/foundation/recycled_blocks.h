// Each thread's stock of freed memory blocks of one size, handed out again before the allocator is asked.
// Property sets make and free their nodes, handles and first bucket arrays by the thousand for every reply
// decoded and dropped; taking them from here costs a pointer swap instead of a trip through the allocator.
//
// The stock is an array of the blocks' addresses, not a list linked through the blocks: taking a block
// reads no block, so a run of allocations does not wait for each block's memory in turn, and the block a
// few allocations ahead is asked for (to be written) while the one at hand is filled.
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
        if (t_count > 0) {
            void* block = t_stock[--t_count];
            if (t_count >= kPrefetchAhead) __builtin_prefetch(t_stock[t_count - kPrefetchAhead], 1);
            return block;
        }
#endif
        return ::operator new(kBlockSize);
    }

    static void Free(void* memory) noexcept {
#if !defined(KARVEL_RECYCLED_BLOCKS_OFF)
        if (memory && t_count < kKeptBlocks && (t_stock || MakeStock())) {
            t_stock[t_count++] = memory;
            return;
        }
#endif
        ::operator delete(memory);
    }

private:
    static constexpr size_t kBlockSize = kSize < sizeof(void*) ? sizeof(void*) : kSize;
    // How many allocations ahead a block is asked for: enough for a decoder's node a few nodes on.
    static constexpr size_t kPrefetchAhead = 4;

    // The thread's first free of this size makes its stock; none is made while the thread exits, or
    // when memory is short (the block then goes back to the allocator).
    [[gnu::noinline]] static bool MakeStock() noexcept {
        if (t_exiting) return false;
        t_stock = static_cast<void**>(::operator new(kKeptBlocks * sizeof(void*), std::nothrow));
        if (!t_stock) return false;
        (void)&t_release;  // registers the release of the stock at thread exit
        return true;
    }

    // The stock lives in plain thread-locals, which are never destroyed, so a block freed by another
    // thread-local's destructor after the release below still finds them.
    struct ReleaseAtExit {
        ~ReleaseAtExit() {
            t_exiting = true;
            while (t_count > 0)
                ::operator delete(t_stock[--t_count]);
            ::operator delete(t_stock);
            t_stock = nullptr;
        }
    };

    static inline thread_local void** t_stock = nullptr;
    static inline thread_local size_t t_count = 0;
    static inline thread_local bool t_exiting = false;
    static inline thread_local ReleaseAtExit t_release;
};
