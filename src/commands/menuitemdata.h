// KXMenuItemData: the record a native popup menu keeps as the data (dwItemData) of each of its command
// items, by which the command manager runs the item the user chose: the menu's type and the item's own
// property set. Live records are known to the process, so a menu item whose data is anything else is
// recognised and never read as a record.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/copropertyset.h"
#include "platform/com/com_ptr.h"

struct KXMenuItemData {
    KXMenuItemData(std::u16string type, IKXPropertySet* itemSet);
    ~KXMenuItemData();
    KXMenuItemData(const KXMenuItemData&) = delete;
    KXMenuItemData& operator=(const KXMenuItemData&) = delete;

    // "sm" and its terminating zero while the record is valid.
    char16_t m_signature[4] = {u's', u'm', 0, 0};
    std::u16string m_menuType;
    platform::ComPtr<IKXPropertySet> m_spItem;

    // The live record at `data` whose signature is "sm"; null for anything else.
    static const KXMenuItemData* FromItemData(uintptr_t data);
};
