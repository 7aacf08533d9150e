/*
 * Hands out format numbers in rising order from 0xC000, one for each distinct name, under the
 * table's mutex. Names are compared in upper case, so "HTML Format" and "html format" share a
 * number.
 */
#include "platform/ole/clipboard_format.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/base/text.h"
#include "platform/kernel/last_error.h"

namespace platform {
namespace {

struct FormatTable {
    std::mutex mutex;
    std::unordered_map<std::u16string, uint32_t> numbers;  // by upper-case name
    uint32_t next = 0xC000;
};

FormatTable& Formats() {
    static FormatTable* table = new FormatTable;  // formats may be registered by other statics
    return *table;
}

constexpr size_t kMaxNameLength = 255;

}  // namespace

uint32_t RegisterClipboardFormat(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    FormatTable& table = Formats();
    std::lock_guard guard(table.mutex);
    const auto [entry, added] = table.numbers.try_emplace(ToUpper(name), table.next);
    if (added) {
        // Once 0xFFFF is given out, the entry just added is taken back, or a repeated call would
        // find it and answer 0x10000. Names already registered still resolve.
        if (table.next > 0xFFFF) {
            table.numbers.erase(entry);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        ++table.next;
    }
    return entry->second;
}

}  // namespace platform
