// Popup menus as the client's native menus build them: a menu is a list of items, each with a type, a
// state, a command id, an optional sub-menu, a text and one pointer-sized value of its owner's
// (dwItemData), by which a menu command is traced back to the record that made the item. A menu handle
// names its menu until DestroyMenu; a stale handle is refused like a stale window handle.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/wintypes.h"

struct HMENU__;
using HMENU = HMENU__*;

// Which members of MENUITEMINFO a call reads or writes.
constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_DATA = 0x0020;
constexpr UINT MIIM_STRING = 0x0040;
constexpr UINT MIIM_FTYPE = 0x0100;

constexpr UINT MFT_STRING = 0x0000;
constexpr UINT MFT_SEPARATOR = 0x0800;
constexpr UINT MFS_ENABLED = 0x0000;
constexpr UINT MFS_GRAYED = 0x0003;
constexpr UINT MFS_CHECKED = 0x0008;

struct MENUITEMINFO {
    UINT fMask = 0;
    UINT fType = MFT_STRING;
    UINT fState = MFS_ENABLED;
    UINT wID = 0;
    HMENU hSubMenu = nullptr;
    uintptr_t dwItemData = 0;
    std::u16string text;  // MIIM_STRING
};

namespace platform {

HMENU CreatePopupMenu();
// Destroys the menu and its sub-menus.
bool DestroyMenu(HMENU menu);
bool IsMenu(HMENU menu);
// -1 for a stale handle.
int GetMenuItemCount(HMENU menu);
// Inserts before the item at `item` (a position, or a command id without `byPosition`); a position at or
// past the end appends.
bool InsertMenuItem(HMENU menu, UINT item, bool byPosition, const MENUITEMINFO& info);
// Fills the members that info.fMask names; false for a stale handle or an item the menu does not have.
bool GetMenuItemInfo(HMENU menu, UINT item, bool byPosition, MENUITEMINFO* info);

}  // namespace platform
