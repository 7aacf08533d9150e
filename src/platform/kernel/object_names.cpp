/*
 * Maps names to weak references tagged with the kind they were created as. One mutex is held
 * across lookup and creation, so two threads asking for the same name cannot both create it. The
 * table itself keeps no object alive; the callers' shared pointers do.
 */
#include "platform/kernel/object_names.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/kernel/last_error.h"

namespace platform::detail {
namespace {

struct Entry {
    std::weak_ptr<void> object;
    std::type_index kind;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<std::u16string, Entry> entries;
};

Table& Names() {
    static Table* table = new Table;  // outlives every thread that may still hold a named object
    return *table;
}

}  // namespace

NamedObject FindOrCreateNamed(std::u16string_view name, std::type_index kind,
                              const std::function<std::shared_ptr<void>()>& make) {
    Table& table = Names();
    std::lock_guard guard(table.mutex);
    auto it = table.entries.find(std::u16string(name));
    if (it != table.entries.end()) {
        if (auto object = it->second.object.lock()) {
            if (it->second.kind != kind) return {nullptr, NameLookup::WrongKind};
            return {std::move(object), NameLookup::Existed};
        }
        // The last holder is gone, but its entry stays until the name is asked for again. Without
        // the erase, emplace below would keep the expired entry and drop the new one.
        table.entries.erase(it);
    }
    if (!make) return {nullptr, NameLookup::Absent};
    // Runs with the mutex held, so make must not look up a name itself: the mutex is not
    // recursive.
    std::shared_ptr<void> object = make();
    table.entries.emplace(std::u16string(name), Entry{object, kind});
    return {std::move(object), NameLookup::Created};
}

void SetLastErrorFor(NameLookup lookup) {
    switch (lookup) {
        case NameLookup::Created:
            // Clears any older number, so a caller can tell a new object from an existing one.
            SetLastError(ERROR_SUCCESS);
            break;
        case NameLookup::Existed:
            SetLastError(ERROR_ALREADY_EXISTS);
            break;
        case NameLookup::WrongKind:
            SetLastError(ERROR_INVALID_HANDLE);
            break;
        case NameLookup::Absent:
            SetLastError(ERROR_FILE_NOT_FOUND);
            break;
    }
}

}  // namespace platform::detail
