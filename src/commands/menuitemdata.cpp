/*
 * Keeps the addresses of the living records in one set under a mutex: the constructor adds a
 * record, the destructor takes it out, and FromItemData looks a value up there before reading
 * through it.
 */
#include "commands/menuitemdata.h"

#include <mutex>
#include <string_view>
#include <unordered_set>

namespace {

struct LiveRecords {
    std::mutex mutex;
    std::unordered_set<const KXMenuItemData*> records;
};

LiveRecords& Live() {
    static LiveRecords* live = new LiveRecords;  // records may outlive other statics
    return *live;
}

}  // namespace

KXMenuItemData::KXMenuItemData(std::u16string type, IKXPropertySet* itemSet)
    : m_menuType(std::move(type)), m_spItem(itemSet) {
    std::lock_guard lock(Live().mutex);
    Live().records.insert(this);
}

KXMenuItemData::~KXMenuItemData() {
    std::lock_guard lock(Live().mutex);
    Live().records.erase(this);
}

const KXMenuItemData* KXMenuItemData::FromItemData(uintptr_t data) {
    const auto* record = reinterpret_cast<const KXMenuItemData*>(data);
    {
        // The lock covers only the lookup, so the record has to outlive the caller's use of the
        // result.
        std::lock_guard lock(Live().mutex);
        if (!record || !Live().records.contains(record)) return nullptr;
    }
    return std::u16string_view(record->m_signature) == u"sm" ? record : nullptr;
}
