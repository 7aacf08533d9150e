// The process-wide namespace of named kernel objects. Events and file mappings share it, so a name names
// one object of one kind; an object leaves the table when its last holder lets it go.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <typeindex>

namespace platform::detail {

enum class NameLookup { Created, Existed, WrongKind, Absent };

struct NamedObject {
    std::shared_ptr<void> object;  // null for WrongKind and Absent
    NameLookup lookup;
};

// Finds the live object of the name; when there is none and make is given, adds what make builds.
NamedObject FindOrCreateNamed(std::u16string_view name, std::type_index kind,
                              const std::function<std::shared_ptr<void>()>& make);

// Leaves the last error that a create or open of that outcome reports.
void SetLastErrorFor(NameLookup lookup);

}  // namespace platform::detail
