#include "foundation/axproptext.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/base/hresult.h"

CKXAxPropertyText::Block* CKXAxPropertyText::NewBlock(size_t units) {
    if (units > (SIZE_MAX - sizeof(Block)) / sizeof(char16_t))
        throw platform::ComError(E_OUTOFMEMORY, "out of memory");
    void* memory;
    try {
        memory = ::operator new(sizeof(Block) + units * sizeof(char16_t));
    } catch (const std::bad_alloc&) {
        throw platform::ComError(E_OUTOFMEMORY, "out of memory");
    }
    return ::new (memory) Block{1};
}

void CKXAxPropertyText::ReleaseBlock(Block* block) noexcept {
    if (block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        ::operator delete(block);
    }
}

CKXAxPropertyText::CKXAxPropertyText(std::u16string_view text) : m_inline{}, m_size(text.size()) {
    if (m_size <= kInlineSize) {
        std::copy(text.begin(), text.end(), m_inline);
        return;
    }
    Block* block = NewBlock(m_size);
    std::copy(text.begin(), text.end(), block->Units());
    m_shared = {block->Units(), block};
}

CKXAxPropertyText::CKXAxPropertyText(Block* block, const char16_t* data, size_t size) noexcept
    : m_size(size) {
    AddReference(block);
    m_shared = {data, block};
}

CKXAxPropertyText::CKXAxPropertyText(const CKXAxPropertyText& other) noexcept
    : m_inline{}, m_size(other.m_size) {
    if (m_size <= kInlineSize) {
        std::copy_n(other.m_inline, kInlineSize, m_inline);
    } else {
        AddReference(other.m_shared.block);
        m_shared = other.m_shared;
    }
}

CKXAxPropertyText::CKXAxPropertyText(CKXAxPropertyText&& other) noexcept : m_inline{}, m_size(other.m_size) {
    if (m_size <= kInlineSize) {
        std::copy_n(other.m_inline, kInlineSize, m_inline);
    } else {
        m_shared = other.m_shared;
    }
    other.m_size = 0;
}

CKXAxPropertyText& CKXAxPropertyText::operator=(const CKXAxPropertyText& other) noexcept {
    if (this != &other) {
        CKXAxPropertyText copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CKXAxPropertyText& CKXAxPropertyText::operator=(CKXAxPropertyText&& other) noexcept {
    if (this != &other) {
        Release();
        m_size = other.m_size;
        if (m_size <= kInlineSize) {
            std::copy_n(other.m_inline, kInlineSize, m_inline);
        } else {
            m_shared = other.m_shared;
        }
        other.m_size = 0;
    }
    return *this;
}

void CKXAxPropertyText::Release() noexcept {
    if (m_size > kInlineSize) ReleaseBlock(m_shared.block);
    m_size = 0;
}

CKXAxPropertyTextArena::~CKXAxPropertyTextArena() {
    if (m_block) CKXAxPropertyText::ReleaseBlock(m_block);
}

CKXAxPropertyText CKXAxPropertyTextArena::Make(std::u16string_view text) {
    if (text.size() <= CKXAxPropertyText::kInlineSize) return CKXAxPropertyText(text);
    if (text.size() > m_capacity - m_used) return CKXAxPropertyText(text);
    if (!m_block) m_block = CKXAxPropertyText::NewBlock(m_capacity);
    char16_t* units = m_block->Units() + m_used;
    std::copy(text.begin(), text.end(), units);
    m_used += text.size();
    return CKXAxPropertyText(m_block, units, text.size());
}
