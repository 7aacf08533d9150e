/*
 * Builds, shares and frees the reference-counted blocks behind texts longer than kInlineSize. A
 * new block starts with one reference, owned by its maker, and the release that brings the count
 * to zero frees it. The slicer takes references ahead in batches, passes one to each long slice
 * and gives back the rest when destroyed.
 */
#include "foundation/axproptext.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/base/hresult.h"

CKXAxPropertyText::Block* CKXAxPropertyText::NewBlock(size_t units) {
    // Without this check the byte count could wrap, and the caller's copy would run past a small
    // allocation.
    if (units > (SIZE_MAX - sizeof(Block)) / sizeof(char16_t))
        throw platform::ComError(E_OUTOFMEMORY, "out of memory");
    void* memory;
    try {
        memory = ::operator new(sizeof(Block) + units * sizeof(char16_t));
    } catch (const std::bad_alloc&) {
        throw platform::ComError(E_OUTOFMEMORY, "out of memory");
    }
    return ::new (memory) Block{1, false};
}

void CKXAxPropertyText::FreeBlock(Block* block) noexcept {
    // Block has no virtual destructor, so the flag picks the deallocation matching how the block
    // was made.
    if (block->adopted) {
        delete static_cast<AdoptedBlock*>(block);
    } else {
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

CKXAxPropertyText CKXAxPropertyText::Adopt(std::u16string&& text) {
    if (text.size() <= kInlineSize) return CKXAxPropertyText(text);
    AdoptedBlock* block;
    try {
        block = new AdoptedBlock{{1, true}, std::move(text)};
    } catch (const std::bad_alloc&) {
        throw platform::ComError(E_OUTOFMEMORY, "out of memory");
    }
    // The view is taken from the moved-to string. The count goes from 1 to 2 here, then back to 1.
    CKXAxPropertyText adopted(block, block->text.data(), block->text.size());
    ReleaseBlock(block);  // the text holds the only reference
    return adopted;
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

CKXAxPropertyText& CKXAxPropertyText::operator=(const CKXAxPropertyText& other) noexcept {
    if (this != &other) {
        // The copy takes its reference before the old one is released.
        CKXAxPropertyText copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CKXAxPropertyTextSlicer::CKXAxPropertyTextSlicer(const CKXAxPropertyText& message) noexcept
    : m_message(message.View()) {
    if (message.size() > CKXAxPropertyText::kInlineSize) {
        m_block = message.m_shared.block;
        m_units = message.m_shared.data;
        m_references = 1;
        CKXAxPropertyText::AddReference(m_block);
    }
}

CKXAxPropertyTextSlicer::~CKXAxPropertyTextSlicer() {
    // After one batch and three long slices of a fresh block, 1022 of 1025 references go back,
    // leaving one per slice.
    if (m_block) CKXAxPropertyText::ReleaseBlock(m_block, m_references);
}

void CKXAxPropertyTextSlicer::TakeReferences() {
    // A block made here starts with the slicer's own reference.
    if (!m_block) {
        m_block = CKXAxPropertyText::NewBlock(m_message.size());
        std::copy(m_message.begin(), m_message.end(), m_block->Units());
        m_units = m_block->Units();
        m_references = 1;
    }
    CKXAxPropertyText::AddReference(m_block, kReferenceBatch);
    m_references += kReferenceBatch;
}
