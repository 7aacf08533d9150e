// What a native popup menu needs beyond its items: appending items, the menu-wide style and background
// brush, and tracking the menu for the user. Tracking returns at once: the choice comes later as
// WM_MENUCOMMAND (the item's position and the menu) in the owner's queue, which is what a menu with
// MNS_NOTIFYBYPOS answers. The headless window system has no user to pick an item, so it remembers the
// menu it tracks last on each thread and lets a driver choose an item of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/styles.h"
#include "platform/ui/wintypes.h"

// AppendMenu flags.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

constexpr UINT MFT_RIGHTORDER = 0x2000;
constexpr UINT MFS_DISABLED = 0x0003;

// MENUINFO members and styles.
constexpr DWORD MIM_BACKGROUND = 0x0002;
constexpr DWORD MIM_STYLE = 0x0010;
constexpr DWORD MIM_APPLYTOSUBMENUS = 0x80000000;
constexpr DWORD MNS_NOTIFYBYPOS = 0x08000000;

// TrackPopupMenuEx flags.
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTALIGN = 0x0008;

constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;

struct MENUINFO {
    DWORD fMask = 0;
    DWORD dwStyle = 0;
    HBRUSH hbrBack = nullptr;
};

namespace platform {

// `item` is the command id, or the sub menu with MF_POPUP; the text is ignored for a separator.
bool AppendMenu(HMENU menu, UINT flags, uintptr_t item, std::u16string_view text);
// With MIM_APPLYTOSUBMENUS the members reach every sub menu too.
bool SetMenuInfo(HMENU menu, const MENUINFO& info);
bool GetMenuInfo(HMENU menu, MENUINFO* info);

// Shows the menu at a screen point, owned by `owner`; false, with the last error set, for a stale menu or
// owner (ERROR_INVALID_MENU_HANDLE, ERROR_INVALID_WINDOW_HANDLE).
bool TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void* params);

struct TrackedMenu {
    HMENU menu = nullptr;
    UINT flags = 0;
    int x = 0;
    int y = 0;
    HWND owner = nullptr;
};

// Paints the menu as the window system shows it, its box's top left corner at (x, y) of `dc`: a framed box
// on the menu's background, each item's text with the shortcut that the text names after a tab set at
// the box's right, a sub menu's arrow, separators as rules and greyed items grey. Answers the box.
RECT PaintMenu(HDC dc, HMENU menu, int x, int y);

// The menu the calling thread tracked last, until it is destroyed or forgotten.
std::optional<TrackedMenu> LastTrackedMenu();
void ForgetTrackedMenu();
// The user's choice of the item at `position` of `menu` (the tracked menu or one of its sub menus): posts
// WM_MENUCOMMAND to the tracked menu's owner. False when nothing is tracked or the item is not there.
bool ChooseTrackedMenuItem(HMENU menu, UINT position);

}  // namespace platform
