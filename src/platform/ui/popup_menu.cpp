/*
 * Keeps the popup menus of the whole process in one table, from menu handle to list of items,
 * guarded by one mutex. Each public call takes the mutex, looks its handle up and reports failure
 * when the handle names no menu; the helpers ending in Locked expect the caller to hold the mutex
 * already. An item refers to its sub-menu by handle alone, so a sub-menu is an entry of the same
 * table and is looked up again when its parent is destroyed.
 */
#include "platform/ui/popup_menu.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

struct MenuItem {
    UINT type = MFT_STRING;
    UINT state = MFS_ENABLED;
    UINT id = 0;
    HMENU subMenu = nullptr;
    uintptr_t data = 0;
    std::u16string text;
};

struct Menus {
    std::mutex mutex;
    std::unordered_map<HMENU, std::vector<MenuItem>> items;
    // Counts up by one per menu and is not wound back, so a destroyed menu's handle does not come
    // to name a later menu.
    uintptr_t nextHandle = 0x20000;
};

Menus& AllMenus() {
    static Menus* menus = new Menus;  // outlives every static that might still hold a menu
    return *menus;
}

// The index of the item, or -1.
int FindItemLocked(const std::vector<MenuItem>& items, UINT item, bool byPosition) {
    // The position is unsigned, so a caller's -1 becomes a huge value past the end and answers -1
    // here.
    if (byPosition) return item < items.size() ? static_cast<int>(item) : -1;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == item) return static_cast<int>(i);
    }
    return -1;
}

// Destroys the menu and, by recursion, the menus its items open. A handle that is no longer in the
// table is skipped, so a sub-menu destroyed earlier or a menu that reaches itself ends the
// recursion.
void DestroyLocked(Menus& menus, HMENU menu) {
    const auto found = menus.items.find(menu);
    if (found == menus.items.end()) return;
    // The list is taken out before the erase because the recursion below erases from the same
    // table.
    std::vector<MenuItem> items = std::move(found->second);
    menus.items.erase(found);
    for (const MenuItem& item : items) {
        if (item.subMenu) DestroyLocked(menus, item.subMenu);
    }
}

}  // namespace

HMENU CreatePopupMenu() {
    Menus& menus = AllMenus();
    std::lock_guard lock(menus.mutex);
    const HMENU menu = reinterpret_cast<HMENU>(menus.nextHandle++);
    menus.items.emplace(menu, std::vector<MenuItem>{});
    return menu;
}

bool DestroyMenu(HMENU menu) {
    Menus& menus = AllMenus();
    std::lock_guard lock(menus.mutex);
    if (!menus.items.contains(menu)) return false;
    DestroyLocked(menus, menu);
    return true;
}

bool IsMenu(HMENU menu) {
    Menus& menus = AllMenus();
    std::lock_guard lock(menus.mutex);
    return menus.items.contains(menu);
}

int GetMenuItemCount(HMENU menu) {
    Menus& menus = AllMenus();
    std::lock_guard lock(menus.mutex);
    const auto found = menus.items.find(menu);
    return found == menus.items.end() ? -1 : static_cast<int>(found->second.size());
}

bool InsertMenuItem(HMENU menu, UINT item, bool byPosition, const MENUITEMINFO& info) {
    Menus& menus = AllMenus();
    std::lock_guard lock(menus.mutex);
    const auto found = menus.items.find(menu);
    if (found == menus.items.end()) return false;
    std::vector<MenuItem>& items = found->second;
    MenuItem added;
    // Members the mask does not name keep the defaults of MenuItem.
    if (info.fMask & MIIM_FTYPE) added.type = info.fType;
    if (info.fMask & MIIM_STATE) added.state = info.fState;
    if (info.fMask & MIIM_ID) added.id = info.wID;
    if (info.fMask & MIIM_SUBMENU) added.subMenu = info.hSubMenu;
    if (info.fMask & MIIM_DATA) added.data = info.dwItemData;
    if (info.fMask & MIIM_STRING) added.text = info.text;
    // Not finding the place means append here, for an unknown command id as well as for a position
    // past the end; GetMenuItemInfo treats the same answer as failure.
    const int before = FindItemLocked(items, item, byPosition);
    items.insert(before < 0 ? items.end() : items.begin() + before, std::move(added));
    return true;
}

bool GetMenuItemInfo(HMENU menu, UINT item, bool byPosition, MENUITEMINFO* info) {
    if (!info) return false;
    Menus& menus = AllMenus();
    std::lock_guard lock(menus.mutex);
    const auto found = menus.items.find(menu);
    if (found == menus.items.end()) return false;
    const int index = FindItemLocked(found->second, item, byPosition);
    if (index < 0) return false;
    const MenuItem& source = found->second[static_cast<size_t>(index)];
    if (info->fMask & MIIM_FTYPE) info->fType = source.type;
    if (info->fMask & MIIM_STATE) info->fState = source.state;
    if (info->fMask & MIIM_ID) info->wID = source.id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = source.subMenu;
    if (info->fMask & MIIM_DATA) info->dwItemData = source.data;
    if (info->fMask & MIIM_STRING) info->text = source.text;
    return true;
}

}  // namespace platform
