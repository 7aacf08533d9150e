/*
 * Looks up, changes, copies and compares the keys and values of a registry tree. Subkey lookups go
 * through LowerBound, a binary search that relies on the subkeys staying sorted, so AddSubkey
 * inserts exactly where that search points. Value lookups go through FindValuePosition, a linear
 * scan, because values keep the order in which they were added. Each subkey sits behind its own
 * unique_ptr, so a pointer to one survives changes among its siblings, while a pointer from
 * FindValue points into the vector itself.
 */
#include "platform/registry/registry_tree.h"

#include <algorithm>

#include "platform/base/text.h"

namespace platform {

RegistryKey::RegistryKey(const RegistryKey& other) : name_(other.name_), values_(other.values_) {
    subkeys_.reserve(other.subkeys_.size());
    for (const auto& subkey : other.subkeys_)
        subkeys_.push_back(std::make_unique<RegistryKey>(*subkey));
}

RegistryKey& RegistryKey::operator=(const RegistryKey& other) {
    // The copy is finished before the move replaces anything, so assigning from a key below this
    // one works, and a failed allocation leaves this key as it was.
    if (this != &other) *this = RegistryKey(other);
    return *this;
}

std::vector<std::unique_ptr<RegistryKey>>::const_iterator RegistryKey::LowerBound(
    std::u16string_view name) const {
    return std::lower_bound(subkeys_.begin(), subkeys_.end(), name,
                            [](const std::unique_ptr<RegistryKey>& key, std::u16string_view wanted) {
                                return CompareNoCase(key->name_, wanted) < 0;
                            });
}

RegistryKey* RegistryKey::FindSubkey(std::u16string_view name) {
    const auto it = LowerBound(name);
    // LowerBound also lands on the next larger name: with only Alpha and Gamma, a search for Beta
    // gives Gamma, so the name must be compared again.
    return it != subkeys_.end() && EqualsNoCase((*it)->name_, name) ? it->get() : nullptr;
}

const RegistryKey* RegistryKey::FindSubkey(std::u16string_view name) const {
    const auto it = LowerBound(name);
    return it != subkeys_.end() && EqualsNoCase((*it)->name_, name) ? it->get() : nullptr;
}

RegistryKey* RegistryKey::Find(std::span<const std::u16string> path) {
    RegistryKey* key = this;
    for (const std::u16string& component : path) {
        key = key->FindSubkey(component);
        if (!key) return nullptr;
    }
    return key;
}

RegistryKey& RegistryKey::AddSubkey(std::u16string_view name) {
    const auto it = LowerBound(name);
    if (it != subkeys_.end() && EqualsNoCase((*it)->name_, name)) return **it;
    return **subkeys_.insert(it, std::make_unique<RegistryKey>(std::u16string(name)));
}

bool RegistryKey::RemoveSubkey(std::u16string_view name) {
    const auto it = LowerBound(name);
    if (it == subkeys_.end() || !EqualsNoCase((*it)->name_, name)) return false;
    subkeys_.erase(it);
    return true;
}

std::vector<RegistryValue>::const_iterator RegistryKey::FindValuePosition(std::u16string_view name) const {
    return std::find_if(values_.begin(), values_.end(),
                        [&](const RegistryValue& value) { return EqualsNoCase(value.name, name); });
}

const RegistryValue* RegistryKey::FindValue(std::u16string_view name) const {
    const auto it = FindValuePosition(name);
    return it != values_.end() ? &*it : nullptr;
}

void RegistryKey::SetValue(std::u16string_view name, DWORD type, std::span<const uint8_t> data) {
    const auto it = FindValuePosition(name);
    if (it != values_.end()) {
        // The lookup gives a const_iterator, so its offset is used to reach the element for
        // writing.
        RegistryValue& existing = values_[static_cast<size_t>(it - values_.begin())];
        existing.type = type;
        existing.data.assign(data.begin(), data.end());
        return;
    }
    values_.push_back(RegistryValue{std::u16string(name), type, {data.begin(), data.end()}});
}

bool RegistryKey::RemoveValue(std::u16string_view name) {
    const auto it = FindValuePosition(name);
    if (it == values_.end()) return false;
    values_.erase(it);
    return true;
}

void RegistryKey::Clear() {
    values_.clear();
    subkeys_.clear();
}

// Stricter than lookup: names must match in case too, and values in order. Subkeys compare by
// content, not by pointer.
bool operator==(const RegistryKey& a, const RegistryKey& b) {
    return a.name_ == b.name_ && a.values_ == b.values_ &&
           std::equal(a.subkeys_.begin(), a.subkeys_.end(), b.subkeys_.begin(), b.subkeys_.end(),
                      [](const auto& x, const auto& y) { return *x == *y; });
}

}  // namespace platform
