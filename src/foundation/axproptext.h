// The texts a property set holds: each node's type and value and each property's value. A property set
// never changes a text in place (it replaces it whole), so a text is immutable and a copy shares its
// characters: a short one lives in the object itself, a longer one in a reference-counted block that many
// texts may share. The decoder puts all the longer texts of one message into a single block
// (CKXAxPropertyTextArena), so decoding a reply of a thousand records makes one allocation for its text
// instead of one per string, and copying a tree copies no characters.
//
// A copied or detached part of a decoded tree keeps the whole block of its message alive until the last
// text in it goes. Blocks are counted atomically: a tree may be handed to another thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CKXAxPropertyText {
public:
    // Texts up to this many code units need no block.
    static constexpr size_t kInlineSize = 8;

    CKXAxPropertyText() noexcept : m_inline{} {}
    // A text of its own: inline when short, otherwise in a block of exactly its size.
    explicit CKXAxPropertyText(std::u16string_view text);
    CKXAxPropertyText(const CKXAxPropertyText& other) noexcept;
    CKXAxPropertyText(CKXAxPropertyText&& other) noexcept;
    CKXAxPropertyText& operator=(const CKXAxPropertyText& other) noexcept;
    CKXAxPropertyText& operator=(CKXAxPropertyText&& other) noexcept;
    ~CKXAxPropertyText() { Release(); }

    std::u16string_view View() const noexcept {
        return {m_size <= kInlineSize ? m_inline : m_shared.data, m_size};
    }
    operator std::u16string_view() const noexcept { return View(); }
    const char16_t* data() const noexcept { return View().data(); }
    size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    friend bool operator==(const CKXAxPropertyText& a, std::u16string_view b) noexcept {
        return a.View() == b;
    }

private:
    friend class CKXAxPropertyTextArena;

    // The code units follow the header in the same allocation.
    struct Block {
        std::atomic<size_t> references;
        char16_t* Units() { return reinterpret_cast<char16_t*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(char16_t) == 0);

    static Block* NewBlock(size_t units);
    static void AddReference(Block* block) noexcept {
        block->references.fetch_add(1, std::memory_order_relaxed);
    }
    static void ReleaseBlock(Block* block) noexcept;

    // A long text viewing `size` units at `data` inside `block`, taking one reference to it.
    CKXAxPropertyText(Block* block, const char16_t* data, size_t size) noexcept;
    void Release() noexcept;

    struct Shared {
        const char16_t* data;
        Block* block;
    };
    union {
        char16_t m_inline[kInlineSize];
        Shared m_shared;
    };
    size_t m_size = 0;
};

// Hands out texts that share one block, filled front to back; the decoder makes one per message, sized
// for the rest of the message, since no string of it can be longer. The block is made with the first text
// too long to be inline, so a message of short texts allocates none.
class CKXAxPropertyTextArena {
public:
    explicit CKXAxPropertyTextArena(size_t capacity) noexcept : m_capacity(capacity) {}
    CKXAxPropertyTextArena(const CKXAxPropertyTextArena&) = delete;
    CKXAxPropertyTextArena& operator=(const CKXAxPropertyTextArena&) = delete;
    ~CKXAxPropertyTextArena();

    // A copy of `text`; one that does not fit in what is left of the block gets a block of its own.
    CKXAxPropertyText Make(std::u16string_view text);

private:
    size_t m_capacity;
    size_t m_used = 0;
    CKXAxPropertyText::Block* m_block = nullptr;
};
