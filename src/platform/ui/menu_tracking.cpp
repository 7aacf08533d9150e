#include "platform/ui/menu_tracking.h"

#include <mutex>
#include <unordered_map>

#include "platform/kernel/last_error.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

struct MenuStyles {
    std::mutex mutex;
    std::unordered_map<HMENU, MENUINFO> infos;
};

MenuStyles& Styles() {
    static MenuStyles* styles = new MenuStyles;  // menus may be destroyed by other statics' destructors
    return *styles;
}

thread_local std::optional<TrackedMenu> t_tracked;

void ApplyInfo(HMENU menu, const MENUINFO& info, MenuStyles& styles) {
    MENUINFO& stored = styles.infos[menu];
    if (info.fMask & MIM_STYLE) stored.dwStyle = info.dwStyle;
    if (info.fMask & MIM_BACKGROUND) stored.hbrBack = info.hbrBack;
    if (!(info.fMask & MIM_APPLYTOSUBMENUS)) return;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFO item;
        item.fMask = MIIM_SUBMENU;
        if (GetMenuItemInfo(menu, static_cast<UINT>(i), true, &item) && item.hSubMenu) {
            ApplyInfo(item.hSubMenu, info, styles);
        }
    }
}

// True when `menu` is `root` or one of its sub menus.
bool IsWithin(HMENU root, HMENU menu) {
    if (root == menu) return true;
    const int count = GetMenuItemCount(root);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFO item;
        item.fMask = MIIM_SUBMENU;
        if (GetMenuItemInfo(root, static_cast<UINT>(i), true, &item) && item.hSubMenu &&
            IsWithin(item.hSubMenu, menu)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool AppendMenu(HMENU menu, UINT flags, uintptr_t item, std::u16string_view text) {
    MENUITEMINFO info;
    info.fMask = MIIM_FTYPE | MIIM_STATE;
    if (flags & MF_SEPARATOR) {
        info.fType = MFT_SEPARATOR;
    } else {
        info.fMask |= MIIM_STRING;
        info.text = std::u16string(text);
        if (flags & MF_POPUP) {
            const HMENU subMenu = reinterpret_cast<HMENU>(item);
            if (!IsMenu(subMenu)) {
                SetLastError(ERROR_INVALID_MENU_HANDLE);
                return false;
            }
            info.fMask |= MIIM_SUBMENU;
            info.hSubMenu = subMenu;
        } else {
            info.fMask |= MIIM_ID;
            info.wID = static_cast<UINT>(item);
        }
    }
    const int count = GetMenuItemCount(menu);
    if (count < 0 || !InsertMenuItem(menu, static_cast<UINT>(count), true, info)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    return true;
}

bool SetMenuInfo(HMENU menu, const MENUINFO& info) {
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    MenuStyles& styles = Styles();
    std::lock_guard lock(styles.mutex);
    ApplyInfo(menu, info, styles);
    return true;
}

bool GetMenuInfo(HMENU menu, MENUINFO* info) {
    if (!info || !IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    MenuStyles& styles = Styles();
    std::lock_guard lock(styles.mutex);
    const auto found = styles.infos.find(menu);
    const MENUINFO stored = found == styles.infos.end() ? MENUINFO{} : found->second;
    if (info->fMask & MIM_STYLE) info->dwStyle = stored.dwStyle;
    if (info->fMask & MIM_BACKGROUND) info->hbrBack = stored.hbrBack;
    return true;
}

bool TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void* /*params*/) {
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    if (!IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    t_tracked = TrackedMenu{menu, flags, x, y, owner};
    return true;
}

std::optional<TrackedMenu> LastTrackedMenu() {
    if (t_tracked && !IsMenu(t_tracked->menu)) t_tracked.reset();
    return t_tracked;
}

void ForgetTrackedMenu() { t_tracked.reset(); }

bool ChooseTrackedMenuItem(HMENU menu, UINT position) {
    const std::optional<TrackedMenu> tracked = LastTrackedMenu();
    if (!tracked || !IsWithin(tracked->menu, menu)) return false;
    if (position >= static_cast<UINT>(GetMenuItemCount(menu))) return false;
    t_tracked.reset();  // the menu closes with the choice
    return PostMessage(tracked->owner, WM_MENUCOMMAND, position, reinterpret_cast<LPARAM>(menu));
}

}  // namespace platform
