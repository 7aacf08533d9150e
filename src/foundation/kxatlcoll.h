// The client's list of strings: records of a business component, the string cache, value lists. A thin
// wrapper over a vector that keeps the indexed vocabulary (GetCount, Add, GetAt) the client code uses.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class CKXAtlStringArray {
public:
    CKXAtlStringArray() = default;
    CKXAtlStringArray(std::initializer_list<std::u16string> items) : m_items(items) {}

    size_t GetCount() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    void Reserve(size_t count) { m_items.reserve(count); }
    // Drops the items from `count` on, or appends empty ones up to it.
    void SetCount(size_t count) { m_items.resize(count); }

    // Appends the item and returns its index.
    size_t Add(std::u16string item) {
        m_items.push_back(std::move(item));
        return m_items.size() - 1;
    }
    void InsertAt(size_t index, std::u16string item) {
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    }
    void SetAt(size_t index, std::u16string item) { m_items.at(index) = std::move(item); }
    void RemoveAt(size_t index) { m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index)); }
    void RemoveAll() { m_items.clear(); }

    const std::u16string& GetAt(size_t index) const { return m_items.at(index); }
    const std::u16string& operator[](size_t index) const { return m_items[index]; }
    std::u16string& operator[](size_t index) { return m_items[index]; }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    friend bool operator==(const CKXAtlStringArray&, const CKXAtlStringArray&) = default;

private:
    std::vector<std::u16string> m_items;
};
