// One key of the registry in memory: its name, its values and its subkeys. Names of keys and values
// compare without regard to case and keep the case they were created with. Subkeys are kept in the
// order of their upper-cased names, as the platform enumerates them; values stay in the order in which
// they were first set. A value is its type and the bytes as they were set, so that size rules of the
// platform (a short buffer, a text without its terminator) hold.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.h"

namespace platform {

struct RegistryValue {
    std::u16string name;  // empty for the key's default value
    DWORD type = 0;
    std::vector<uint8_t> data;

    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

class RegistryKey {
public:
    explicit RegistryKey(std::u16string name = {}) : name_(std::move(name)) {}
    RegistryKey(const RegistryKey& other);
    RegistryKey& operator=(const RegistryKey& other);
    RegistryKey(RegistryKey&&) noexcept = default;
    RegistryKey& operator=(RegistryKey&&) noexcept = default;

    const std::u16string& Name() const { return name_; }

    size_t SubkeyCount() const { return subkeys_.size(); }
    const RegistryKey& Subkey(size_t index) const { return *subkeys_[index]; }
    RegistryKey* FindSubkey(std::u16string_view name);
    const RegistryKey* FindSubkey(std::u16string_view name) const;
    // The key at the end of the path below this one (each component compared without regard to case);
    // null when one is missing. An empty path is this key.
    RegistryKey* Find(std::span<const std::u16string> path);
    // The subkey of that name, created when it is missing.
    RegistryKey& AddSubkey(std::u16string_view name);
    // Removes the subkey and everything below it; false when there is none.
    bool RemoveSubkey(std::u16string_view name);

    size_t ValueCount() const { return values_.size(); }
    const RegistryValue& Value(size_t index) const { return values_[index]; }
    const RegistryValue* FindValue(std::u16string_view name) const;
    // Replaces the value of that name (keeping its place and the case of its name) or adds it.
    void SetValue(std::u16string_view name, DWORD type, std::span<const uint8_t> data);
    bool RemoveValue(std::u16string_view name);

    bool IsEmpty() const { return subkeys_.empty() && values_.empty(); }
    void Clear();

    friend bool operator==(const RegistryKey& a, const RegistryKey& b);

private:
    // The position of the first subkey whose name does not sort before `name`.
    std::vector<std::unique_ptr<RegistryKey>>::const_iterator LowerBound(std::u16string_view name) const;
    std::vector<RegistryValue>::const_iterator FindValuePosition(std::u16string_view name) const;

    std::u16string name_;
    std::vector<RegistryValue> values_;
    std::vector<std::unique_ptr<RegistryKey>> subkeys_;
};

}  // namespace platform
