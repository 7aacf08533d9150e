// The texts a property set holds: each node's type and value and each property's value. A property set
// never changes a text in place (it replaces it whole), so a text is immutable and a copy shares its
// characters: a short one lives in the object itself, a longer one in a reference-counted block that many
// texts may share. A decoded text is a slice of its message (CKXAxPropertyTextSlicer): the longer texts
// of a message all view one block holding the message, either the message text itself, handed over by
// whoever received it (Adopt), or one copy of it, so decoding a reply of a thousand records copies no
// string, and copying a tree copies no characters.
//
// A copied or detached part of a decoded tree keeps the whole block of its message alive until the last
// text in it goes. Blocks are counted atomically: a tree may be handed to another thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Two texts of the same code units, compared as bytes: the library compares 16-bit units one at a time, and
// a reader looks the same few names and types up in every one of a reply's thousand notes.
inline bool SameUnits(std::u16string_view a, std::u16string_view b) noexcept {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

class CKXAxPropertyText {
public:
    // Texts up to this many code units need no block.
    static constexpr size_t kInlineSize = 8;

    CKXAxPropertyText() noexcept : m_inline{} {}
    // A text of its own: inline when short, otherwise in a block of exactly its size.
    explicit CKXAxPropertyText(std::u16string_view text);
    // The same text, taking over the string's own storage when it is too long to be inline: no code unit
    // is copied, so a received message can be decoded into slices of itself.
    static CKXAxPropertyText Adopt(std::u16string&& text);
    CKXAxPropertyText(const CKXAxPropertyText& other) noexcept;
    CKXAxPropertyText(CKXAxPropertyText&& other) noexcept : m_inline{}, m_size(other.m_size) {
        TakeStorage(other);
    }
    CKXAxPropertyText& operator=(const CKXAxPropertyText& other) noexcept;
    CKXAxPropertyText& operator=(CKXAxPropertyText&& other) noexcept {
        if (this != &other) {
            Release();
            m_size = other.m_size;
            TakeStorage(other);
        }
        return *this;
    }
    ~CKXAxPropertyText() { Release(); }

    std::u16string_view View() const noexcept {
        return {m_size <= kInlineSize ? m_inline : m_shared.data, m_size};
    }
    operator std::u16string_view() const noexcept { return View(); }
    const char16_t* data() const noexcept { return View().data(); }
    size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    friend bool operator==(const CKXAxPropertyText& a, std::u16string_view b) noexcept {
        return SameUnits(a.View(), b);
    }

private:
    friend class CKXAxPropertyTextSlicer;
    friend class CKXAxPropertyTextReleaser;

    // The code units follow the header in the same allocation, unless the block holds an adopted string.
    struct Block {
        std::atomic<size_t> references;
        bool adopted;
        char16_t* Units() { return reinterpret_cast<char16_t*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(char16_t) == 0);
    struct AdoptedBlock : Block {
        std::u16string text;
    };

    static Block* NewBlock(size_t units);
    static void AddReference(Block* block, size_t count = 1) noexcept {
        block->references.fetch_add(count, std::memory_order_relaxed);
    }
    static void ReleaseBlock(Block* block, size_t count = 1) noexcept {
        if (block->references.fetch_sub(count, std::memory_order_acq_rel) == count) FreeBlock(block);
    }
    static void FreeBlock(Block* block) noexcept;

    // A long text viewing `size` units at `data` inside `block`, taking one reference to it.
    CKXAxPropertyText(Block* block, const char16_t* data, size_t size) noexcept;
    // The same with a reference that the caller already took for it.
    struct TakenReference {};
    CKXAxPropertyText(TakenReference, Block* block, const char16_t* data, size_t size) noexcept
        : m_size(size) {
        m_shared = {data, block};
    }
    void Release() noexcept {
        if (m_size > kInlineSize) ReleaseBlock(m_shared.block);
        m_size = 0;
    }
    // Takes `other`'s characters or its reference, for a text already sized as `other`; `other` ends empty.
    void TakeStorage(CKXAxPropertyText& other) noexcept {
        if (m_size <= kInlineSize) {
            std::copy_n(other.m_inline, kInlineSize, m_inline);
        } else {
            m_shared = other.m_shared;
        }
        other.m_size = 0;
    }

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

// Hands out the texts of one message as slices of it; the decoder makes one per message. Slices too long
// to be inline share the message's block: the block of a message held in a text, or else one copy of the
// message, made with the first such slice, so a message of short texts allocates none. References to the
// block are taken a batch at a time, so a slice costs no atomic instruction.
class CKXAxPropertyTextSlicer {
public:
    // Slices of a message that the caller keeps until the slicer goes; the texts outlive both.
    explicit CKXAxPropertyTextSlicer(std::u16string_view message) noexcept : m_message(message) {}
    // Slices that share the block of `message`.
    explicit CKXAxPropertyTextSlicer(const CKXAxPropertyText& message) noexcept;
    CKXAxPropertyTextSlicer(const CKXAxPropertyTextSlicer&) = delete;
    CKXAxPropertyTextSlicer& operator=(const CKXAxPropertyTextSlicer&) = delete;
    ~CKXAxPropertyTextSlicer();

    // `part` must lie inside the message.
    [[gnu::always_inline]] CKXAxPropertyText Slice(std::u16string_view part) {
        if (part.size() <= CKXAxPropertyText::kInlineSize) return CKXAxPropertyText(part);
        if (m_references <= 1) TakeReferences();
        --m_references;
        return CKXAxPropertyText(CKXAxPropertyText::TakenReference{}, m_block,
                                 m_units + (part.data() - m_message.data()), part.size());
    }

    // The same into `target`, which must be empty (as a new node's type and value are), without a
    // temporary to move from.
    [[gnu::always_inline]] void SliceInto(std::u16string_view part, CKXAxPropertyText& target) {
        target.m_size = part.size();
        if (part.size() <= CKXAxPropertyText::kInlineSize) {
            std::copy(part.begin(), part.end(), target.m_inline);
            return;
        }
        if (m_references <= 1) TakeReferences();
        --m_references;
        target.m_shared = {m_units + (part.data() - m_message.data()), m_block};
    }

private:
    static constexpr size_t kReferenceBatch = 1024;

    // Makes the block when there is none yet, and adds a batch to the references held.
    void TakeReferences();

    std::u16string_view m_message;
    CKXAxPropertyText::Block* m_block = nullptr;
    const char16_t* m_units = nullptr;
    // References to m_block held for slices still to come, one of them the slicer's own.
    size_t m_references = 0;
};

// Gives back the block references of many texts together, as a tree is freed: the texts of a decoded
// message share one block, and one atomic instruction for a run of them stands in for one each.
class CKXAxPropertyTextReleaser {
public:
    CKXAxPropertyTextReleaser() = default;
    CKXAxPropertyTextReleaser(const CKXAxPropertyTextReleaser&) = delete;
    CKXAxPropertyTextReleaser& operator=(const CKXAxPropertyTextReleaser&) = delete;
    ~CKXAxPropertyTextReleaser() { Flush(); }

    // Empties the text; its reference goes back with the others of its block, at the latest by Flush.
    void Release(CKXAxPropertyText& text) noexcept {
        if (text.m_size > CKXAxPropertyText::kInlineSize) {
            CKXAxPropertyText::Block* block = text.m_shared.block;
            if (block != m_block) {
                Flush();
                m_block = block;
            }
            ++m_count;
        }
        text.m_size = 0;
    }

    void Flush() noexcept {
        if (m_count > 0) CKXAxPropertyText::ReleaseBlock(m_block, m_count);
        m_block = nullptr;
        m_count = 0;
    }

private:
    CKXAxPropertyText::Block* m_block = nullptr;
    size_t m_count = 0;
};
