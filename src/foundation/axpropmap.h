// The string-keyed hash map behind property sets and the other name-to-value maps of the client. Its
// enumeration order is part of the wire format (encoded property sets and URL query text list properties
// in map order), so hashing, bucket counts, chain order, growth, shrinking and copying follow fixed rules
// rather than whatever a standard container happens to do:
//   - hash h = h * 33 + c over the UTF-16 code units, wrapping in 32 bits; bucket = h % bucket count;
//   - a new map has 17 buckets, allocated at the first insertion; a new name goes to the front of its
//     bucket's chain, and replacing a value keeps the entry where it is;
//   - enumeration visits buckets in ascending order, each chain front to back;
//   - the map is rebuilt when the count exceeds floor(2.25 * buckets) after an insertion, or falls below
//     floor(0.25 * buckets) (0 when that is below 17) after a removal; the new size is the first prime of
//     the size table at or above floor(count / 0.75), and a rebuild links every entry, in enumeration
//     order, at the front of its new bucket;
//   - Reset keeps the bucket count; CopyFrom takes the source's bucket count and inserts the source's
//     entries in its enumeration order (so each bucket's chain comes out reversed).
// Entries live in blocks of ten, so a map of a few dozen names makes a handful of allocations; a map told
// beforehand how many names it will hold takes them in one block. A map of one name, as decoded replies
// hold by the thousand, has no bucket array: its entry stands alone until a second name comes, as if it
// were the only chain. The bucket arrays of new maps and the blocks of maps of one name are recycled
// blocks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/axproptext.h"
#include "foundation/recycled_blocks.h"
#include "platform/base/hresult.h"

namespace propmap_detail {

// Entry i is the smallest prime above 2^(4 + i/3).
inline constexpr std::array<uint32_t, 60> kBucketSizes = {
    17,      23,      29,      37,      41,      53,      67,      83,      103,      131,
    163,     211,     257,     331,     409,     521,     647,     821,     1031,     1291,
    1627,    2053,    2591,    3251,    4099,    5167,    6521,    8209,    10331,    13007,
    16411,   20663,   26017,   32771,   41299,   52021,   65537,   82571,   104033,   131101,
    165161,  208067,  262147,  330287,  416147,  524309,  660563,  832291,  1048583,  1321139,
    1664543, 2097169, 2642257, 3329023, 4194319, 5284493, 6658049, 8388617, 10568993, 13316089,
};

inline constexpr size_t kInitialBucketCount = 17;
inline constexpr size_t kEntriesPerBlock = 10;

constexpr uint32_t HashName(std::u16string_view name) {
    uint32_t hash = 0;
    for (char16_t c : name)
        hash = hash * 33u + c;
    return hash;
}

// The bucket count that holds `count` entries at the optimal load of 0.75.
inline size_t PickBucketCount(size_t count) {
    const size_t wanted = count * 4 / 3;
    for (uint32_t size : kBucketSizes) {
        if (size >= wanted) return size;
    }
    return wanted;
}

[[noreturn]] inline void ThrowOutOfMemory() { throw platform::ComError(E_OUTOFMEMORY, "out of memory"); }

}  // namespace propmap_detail

template <typename TValue>
class CKXAxPropertyMap {
public:
    class Entry {
    public:
        const std::u16string& Key() const { return m_key; }
        const TValue& Value() const { return m_value; }
        TValue& Value() { return m_value; }

    private:
        friend class CKXAxPropertyMap;
        // The name is made in place: a decoder adds thousands, and a moved short string is copied again.
        Entry(uint32_t hash, std::u16string_view key, TValue&& value)
            : m_hash(hash), m_key(key), m_value(std::move(value)) {}

        Entry* m_next = nullptr;
        uint32_t m_hash;
        std::u16string m_key;
        TValue m_value;
    };

    // A place in the enumeration; the default (end) position is empty. A position stays valid until the
    // map changes.
    class Position {
    public:
        Position() = default;
        bool IsEnd() const { return m_entry == nullptr; }
        friend bool operator==(Position, Position) = default;

    private:
        friend class CKXAxPropertyMap;
        explicit Position(const Entry* entry) : m_entry(entry) {}
        const Entry* m_entry = nullptr;
    };

    class ConstIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;

        ConstIterator() = default;
        reference operator*() const { return *m_position.m_entry; }
        pointer operator->() const { return m_position.m_entry; }
        ConstIterator& operator++() {
            m_map->GetNext(m_position);
            return *this;
        }
        ConstIterator operator++(int) {
            ConstIterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const ConstIterator& a, const ConstIterator& b) {
            return a.m_position == b.m_position;
        }

    private:
        friend class CKXAxPropertyMap;
        ConstIterator(const CKXAxPropertyMap* map, Position position) : m_map(map), m_position(position) {}
        const CKXAxPropertyMap* m_map = nullptr;
        Position m_position;
    };

    CKXAxPropertyMap() = default;
    CKXAxPropertyMap(const CKXAxPropertyMap& other) { CopyFrom(other); }
    CKXAxPropertyMap(CKXAxPropertyMap&& other) noexcept { Swap(other); }
    CKXAxPropertyMap& operator=(const CKXAxPropertyMap& other) {
        CopyFrom(other);
        return *this;
    }
    CKXAxPropertyMap& operator=(CKXAxPropertyMap&& other) noexcept {
        if (this != &other) {
            CKXAxPropertyMap taken(std::move(other));
            Swap(taken);
        }
        return *this;
    }
    ~CKXAxPropertyMap() { Reset(); }

    size_t GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    size_t GetBucketCount() const { return m_bucketCount; }

    // Asks the processor for the map's chains and entries, for a reader about to look names up in a map
    // that has likely left the cache. The entries asked for are those of the newest block (a map filled
    // at once has one); a large map is asked for in part.
    void Prefetch() const {
        constexpr size_t kMaxLines = 8;
        if (m_buckets) {
            PrefetchLines(m_buckets.get(), std::min(m_bucketCount * sizeof(Entry*), kMaxLines * 64));
        } else if (m_single) {
            __builtin_prefetch(m_single);
        }
        if (m_blocks)
            PrefetchLines(m_blocks, std::min(sizeof(Block) + m_count * sizeof(Slot), kMaxLines * 64));
    }

    TValue* Find(std::u16string_view key) { return Find(key, propmap_detail::HashName(key)); }
    // The same with the name's hash already worked out (propmap_detail::HashName).
    TValue* Find(std::u16string_view key, uint32_t hash) {
        Entry* entry = FindEntry(key, hash);
        return entry ? &entry->m_value : nullptr;
    }
    const TValue* Find(std::u16string_view key) const {
        return const_cast<CKXAxPropertyMap*>(this)->Find(key);
    }

    // Adds the name, or replaces the value of an existing one in place; returns the stored value.
    TValue& Set(std::u16string_view key, TValue value) {
        const uint32_t hash = propmap_detail::HashName(key);
        if (Entry* entry = FindEntry(key, hash)) {
            entry->m_value = std::move(value);
            return entry->m_value;
        }
        Entry& added = InsertNew(hash, key, std::move(value));
        if (m_count > GrowThreshold()) Rebuild(propmap_detail::PickBucketCount(m_count));
        return added.m_value;
    }

    bool Remove(std::u16string_view key) {
        const uint32_t hash = propmap_detail::HashName(key);
        Entry** link = &ChainOf(hash);
        while (*link && ((*link)->m_hash != hash || !SameUnits((*link)->m_key, key)))
            link = &(*link)->m_next;
        if (!*link) return false;
        Entry* removed = *link;
        *link = removed->m_next;
        FreeEntry(removed);
        --m_count;
        if (m_count == 0) {
            ReleaseStorage();
        }
        if (m_count < ShrinkThreshold()) Rebuild(propmap_detail::PickBucketCount(m_count));
        return true;
    }

    // Removes every entry; the bucket count stays.
    void Reset() {
        if (!m_buckets) {
            if (m_single) std::destroy_at(std::exchange(m_single, nullptr));
        } else {
            // The scan ends with the last entry.
            size_t left = m_count;
            for (size_t i = 0; left > 0 && i < m_bucketCount; ++i) {
                for (Entry* entry = m_buckets[i]; entry; --left) {
                    Entry* next = entry->m_next;
                    std::destroy_at(entry);
                    entry = next;
                }
            }
        }
        m_count = 0;
        ReleaseStorage();
    }

    // Visits every value, in no set order, for a change that keeps the names (the values of a map about
    // to be reset, handed back together).
    template <typename F>
    void ForEachValue(F&& visit) {
        if (!m_buckets) {
            if (m_single) visit(m_single->m_value);
            return;
        }
        size_t left = m_count;
        for (size_t i = 0; left > 0 && i < m_bucketCount; ++i) {
            for (Entry* entry = m_buckets[i]; entry; entry = entry->m_next, --left)
                visit(entry->m_value);
        }
    }

    // Replaces the content with the source's: its bucket count (when it has entries) and its entries
    // inserted in its enumeration order.
    void CopyFrom(const CKXAxPropertyMap& source) {
        if (&source == this) return;
        Reset();
        if (source.IsEmpty()) return;
        m_bucketCount = source.m_bucketCount;
        for (const Entry& entry : source)
            InsertNew(entry.m_hash, entry.m_key, TValue(entry.m_value));
    }

    // Makes room for `count` entries in one block ahead of the first insertion, as a decoder that knows
    // the count does; later entries come in the usual blocks. Order and bucket counts do not change.
    void Reserve(size_t count) {
        if (m_blocks || count == 0) return;
        AddBlock(count);
    }

    void Swap(CKXAxPropertyMap& other) noexcept {
        std::swap(m_buckets, other.m_buckets);
        std::swap(m_single, other.m_single);
        std::swap(m_bucketCount, other.m_bucketCount);
        std::swap(m_count, other.m_count);
        std::swap(m_blocks, other.m_blocks);
        std::swap(m_freeSlots, other.m_freeSlots);
    }

    Position GetStartPosition() const { return Position(FirstEntryFrom(0)); }

    // The position of the name, or the end position when it is absent.
    Position FindPosition(std::u16string_view key) const {
        return Position(const_cast<CKXAxPropertyMap*>(this)->FindEntry(key, propmap_detail::HashName(key)));
    }

    // Returns the entry at the position, which must not be the end, and moves the position on.
    const Entry& GetNext(Position& position) const {
        const Entry* entry = position.m_entry;
        position.m_entry = entry->m_next ? entry->m_next : FirstEntryFrom(entry->m_hash % m_bucketCount + 1);
        return *entry;
    }

    ConstIterator begin() const { return ConstIterator(this, GetStartPosition()); }
    ConstIterator end() const { return ConstIterator(this, Position()); }

private:
    // Free slots are chained through the slot itself; a slot holds an entry only while it is in a chain.
    union Slot {
        Slot() : nextFree(nullptr) {}
        ~Slot() {}
        Slot* nextFree;
        Entry entry;
    };

    // A block's slots follow its header in the same allocation.
    struct Block {
        Block* next;
        size_t slotCount;
        Slot* Slots() { return reinterpret_cast<Slot*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(Slot) == 0);
    using SingleSlotBlocks = RecycledBlocks<sizeof(Block) + sizeof(Slot)>;

    using InitialBuckets = RecycledBlocks<propmap_detail::kInitialBucketCount * sizeof(Entry*)>;
    struct BucketArrayDeleter {
        size_t count = 0;
        void operator()(Entry** buckets) const noexcept {
            if (count == propmap_detail::kInitialBucketCount) {
                InitialBuckets::Free(buckets);
            } else {
                delete[] buckets;
            }
        }
    };
    using BucketArray = std::unique_ptr<Entry*[], BucketArrayDeleter>;

    size_t GrowThreshold() const { return m_bucketCount * 9 / 4; }
    size_t ShrinkThreshold() const {
        const size_t low = m_bucketCount / 4;
        return low < propmap_detail::kInitialBucketCount ? 0 : low;
    }

    // The chain a name with this hash belongs to: the bucket's, or the lone entry while there is no array.
    Entry*& ChainOf(uint32_t hash) { return m_buckets ? m_buckets[hash % m_bucketCount] : m_single; }

    Entry* FindEntry(std::u16string_view key, uint32_t hash) {
        for (Entry* entry = ChainOf(hash); entry; entry = entry->m_next) {
            if (entry->m_hash == hash && SameUnits(entry->m_key, key)) return entry;
        }
        return nullptr;
    }

    const Entry* FirstEntryFrom(size_t bucket) const {
        if (!m_buckets) return m_single && m_single->m_hash % m_bucketCount >= bucket ? m_single : nullptr;
        for (; bucket < m_bucketCount; ++bucket) {
            if (m_buckets[bucket]) return m_buckets[bucket];
        }
        return nullptr;
    }

    // Links a name known to be absent at the front of its bucket. No growth check: callers decide.
    Entry& InsertNew(uint32_t hash, std::u16string_view key, TValue&& value) {
        if (!m_buckets && m_single) {
            // The second name: the lone entry moves into the bucket array as the only entry of its chain.
            m_buckets = AllocateBuckets(m_bucketCount);
            Entry* lone = std::exchange(m_single, nullptr);
            m_buckets[lone->m_hash % m_bucketCount] = lone;
        }
        Slot* slot = TakeFreeSlot();
        Entry* entry;
        try {
            entry = ::new (static_cast<void*>(&slot->entry)) Entry(hash, std::move(key), std::move(value));
        } catch (...) {
            slot->nextFree = m_freeSlots;
            m_freeSlots = slot;
            throw;
        }
        Entry*& head = ChainOf(hash);
        entry->m_next = head;
        head = entry;
        ++m_count;
        return *entry;
    }

    void Rebuild(size_t bucketCount) {
        if (m_count == 0) {
            // Nothing to move: the array comes with the next insertion.
            m_buckets.reset();
            m_bucketCount = bucketCount;
            return;
        }
        BucketArray buckets = AllocateBuckets(bucketCount);
        Entry** chains = m_buckets ? m_buckets.get() : &m_single;
        const size_t chainCount = m_buckets ? m_bucketCount : 1;
        for (size_t i = 0; i < chainCount; ++i) {
            for (Entry* entry = chains[i]; entry;) {
                Entry* next = entry->m_next;
                Entry*& head = buckets[entry->m_hash % bucketCount];
                entry->m_next = head;
                head = entry;
                entry = next;
            }
        }
        m_single = nullptr;
        m_buckets = std::move(buckets);
        m_bucketCount = bucketCount;
    }

    static BucketArray AllocateBuckets(size_t count) {
        try {
            if (count == propmap_detail::kInitialBucketCount) {
                auto* buckets = static_cast<Entry**>(InitialBuckets::Allocate());
                std::fill_n(buckets, count, nullptr);
                return BucketArray(buckets, BucketArrayDeleter{count});
            }
            return BucketArray(
                new Entry* [count](), BucketArrayDeleter { count });
        } catch (const std::bad_alloc&) {
            propmap_detail::ThrowOutOfMemory();
        }
    }

    void AddBlock(size_t slotCount) {
        if (slotCount > (SIZE_MAX - sizeof(Block)) / sizeof(Slot)) propmap_detail::ThrowOutOfMemory();
        void* memory;
        try {
            memory = slotCount == 1 ? SingleSlotBlocks::Allocate()
                                    : ::operator new(sizeof(Block) + slotCount * sizeof(Slot));
        } catch (const std::bad_alloc&) {
            propmap_detail::ThrowOutOfMemory();
        }
        Block* block = ::new (memory) Block{m_blocks, slotCount};
        m_blocks = block;
        // Pushed last to first, so the slots are taken in address order.
        for (size_t i = slotCount; i-- > 0;) {
            Slot* slot = ::new (static_cast<void*>(block->Slots() + i)) Slot;
            slot->nextFree = m_freeSlots;
            m_freeSlots = slot;
        }
    }

    Slot* TakeFreeSlot() {
        if (!m_freeSlots) AddBlock(propmap_detail::kEntriesPerBlock);
        Slot* slot = m_freeSlots;
        m_freeSlots = slot->nextFree;
        return slot;
    }

    void FreeEntry(Entry* entry) {
        std::destroy_at(entry);
        // The entry is the slot's only active member, so the slot starts at the entry's address.
        Slot* slot = reinterpret_cast<Slot*>(entry);
        slot->nextFree = m_freeSlots;
        m_freeSlots = slot;
    }

    static void PrefetchLines(const void* memory, size_t bytes) {
        const char* first = static_cast<const char*>(memory);
        for (const char* line = first; line < first + bytes; line += 64)
            __builtin_prefetch(line);
    }

    // Frees the bucket array and the entry blocks; every entry must already be destroyed.
    void ReleaseStorage() {
        m_buckets.reset();
        m_single = nullptr;
        for (Block* block = m_blocks; block;) {
            Block* next = block->next;
            if (block->slotCount == 1) {
                SingleSlotBlocks::Free(block);
            } else {
                ::operator delete(block);
            }
            block = next;
        }
        m_blocks = nullptr;
        m_freeSlots = nullptr;
    }

    BucketArray m_buckets;
    // The map's only entry while it has no bucket array.
    Entry* m_single = nullptr;
    size_t m_bucketCount = propmap_detail::kInitialBucketCount;
    size_t m_count = 0;
    Block* m_blocks = nullptr;
    Slot* m_freeSlots = nullptr;
};
