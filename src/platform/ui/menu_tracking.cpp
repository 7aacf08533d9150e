/*
 * Keeps what popup menus need on top of their items: a process-wide table of styles and background
 * brushes behind a mutex, and at most one tracked menu per thread. SetMenuInfo fills the table,
 * and PaintMenu takes its background from there through GetMenuInfo. TrackPopupMenuEx only records
 * the menu; ChooseTrackedMenuItem must follow on the same thread, where it clears the record and
 * posts the choice to the owner.
 */
#include "platform/ui/menu_tracking.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi.h"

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

// Runs with styles.mutex already held by SetMenuInfo, so it recurses into itself; going through
// SetMenuInfo would lock the mutex twice. Each sub menu gets its own entry, so one attached after
// the call does not inherit the values.
void ApplyInfo(HMENU menu, const MENUINFO& info, MenuStyles& styles) {
    // Creates a default entry on first use; a member that the mask leaves out keeps its stored
    // value.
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

// The layout of a painted menu.
constexpr int kItemHeight = 20;
constexpr int kTextIndent = 20;   // room for a check mark before the text
constexpr int kShortcutGap = 24;  // at least between an item's text and its shortcut
constexpr int kArrowRoom = 16;    // after the shortcuts, for a sub menu's arrow
constexpr int kNarrowestMenu = 120;

// An item's text and, after a tab, the shortcut it names.
struct ItemText {
    std::u16string_view label;
    std::u16string_view shortcut;
};

// Splits at the first tab, so "Copy", a tab and "Ctrl+C" give the label and the shortcut. Both are
// views into the caller's text, which must outlive them.
ItemText SplitItemText(std::u16string_view text) {
    const size_t tab = text.find(u'\t');
    if (tab == std::u16string_view::npos) return {text, {}};
    return {text.substr(0, tab), text.substr(tab + 1)};
}

int TextWidth(HDC dc, std::u16string_view text) {
    SIZE size{};
    return !text.empty() && GetTextExtentPoint32(dc, text, &size) ? size.cx : 0;
}

// A solid triangle pointing right, its tip at (right, middle), in the text's colour.
void PaintSubMenuArrow(HDC dc, int right, int middle, COLORREF color) {
    constexpr int kHalfHeight = 4;
    UniqueGdiObject<HPEN> pen(CreatePen(PS_SOLID, 1, color));
    const ScopedSelectObject select(dc, pen.get());
    // Draws one vertical line per column, each shorter by a pixel at both ends: 9 pixels at right
    // - 4, then 7, 5, 3 and 1 at the tip. LineTo leaves out its end point, hence the + 1.
    for (int column = 0; column <= kHalfHeight; ++column) {
        const int x = right - kHalfHeight + column;
        (void)MoveToEx(dc, x, middle - kHalfHeight + column, nullptr);
        (void)LineTo(dc, x, middle + kHalfHeight - column + 1);
    }
}

}  // namespace

RECT PaintMenu(HDC dc, HMENU menu, int x, int y) {
    const int count = GetMenuItemCount(menu);
    if (count <= 0) return RECT{x, y, x, y};
    const ScopedSelectObject font(dc, GetStockObject(DEFAULT_GUI_FONT));
    std::vector<MENUITEMINFO> items(static_cast<size_t>(count));
    int labels = 0;
    int shortcuts = 0;
    for (int i = 0; i < count; ++i) {
        MENUITEMINFO& item = items[static_cast<size_t>(i)];
        item.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU;
        (void)GetMenuItemInfo(menu, static_cast<UINT>(i), true, &item);
        if (item.fType & MFT_SEPARATOR) continue;
        const ItemText text = SplitItemText(item.text);
        labels = std::max(labels, TextWidth(dc, text.label));
        shortcuts = std::max(shortcuts, TextWidth(dc, text.shortcut));
    }
    // The shortcuts line up in a column of their own at the right, after the widest text.
    const int width =
        std::max(kNarrowestMenu,
                 kTextIndent + labels + (shortcuts > 0 ? kShortcutGap + shortcuts : 0) + kArrowRoom + 4);
    // With labels 50 and shortcuts 30 wide, width is 20 + 50 + 24 + 30 + 16 + 4 = 144; labels
    // alone would give 90, raised to 120. The 4 is a margin of 2 on both sides. A separator takes
    // a full row too, so three items make the box 64 high.
    RECT box{x, y, x + width, y + count * kItemHeight + 4};
    MENUINFO info;
    info.fMask = MIM_BACKGROUND;
    const bool background = GetMenuInfo(menu, &info) && info.hbrBack;
    FillRect(dc, &box, background ? info.hbrBack : GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
    // Transparent mode keeps the text from painting over the menu's brush. The old mode and colour
    // go back at the end, since the caller goes on using dc.
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = GetTextColor(dc);
    for (int i = 0; i < count; ++i) {
        const MENUITEMINFO& item = items[static_cast<size_t>(i)];
        RECT line{box.left + 2, box.top + 2 + i * kItemHeight, box.right - 2,
                  box.top + 2 + (i + 1) * kItemHeight};
        if (item.fType & MFT_SEPARATOR) {
            const RECT rule{line.left + 4, (line.top + line.bottom) / 2, line.right - 4,
                            (line.top + line.bottom) / 2 + 1};
            FillRect(dc, &rule, GetSysColorBrush(COLOR_BTNSHADOW));
            continue;
        }
        // Compares with the whole mask, so a state that has only some of its bits is not painted
        // grey.
        const COLORREF color =
            GetSysColor((item.fState & MFS_GRAYED) == MFS_GRAYED ? COLOR_GRAYTEXT : COLOR_MENUTEXT);
        SetTextColor(dc, color);
        const ItemText text = SplitItemText(item.text);
        RECT label{line.left + kTextIndent, line.top, line.right - kArrowRoom, line.bottom};
        DrawText(dc, text.label, &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (!text.shortcut.empty()) {
            // DT_RIGHT aligns to the right edge, which stops short of kArrowRoom in every row, so
            // shortcuts line up with or without an arrow.
            RECT shortcut{line.left, line.top, line.right - kArrowRoom, line.bottom};
            DrawText(dc, text.shortcut, &shortcut, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
        }
        if (item.hSubMenu) PaintSubMenuArrow(dc, line.right - 6, (line.top + line.bottom) / 2, color);
    }
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    return box;
}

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
    // Inserting at position count appends. The negative count is tested first, because the cast
    // would turn -1 into a huge position.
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

// The caller sets fMask first: only the members it names are written, and the rest of info stays
// as it was. A menu that was never styled reads as style 0 and a null brush.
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

// Drops the record once its menu is gone, so the caller gets nothing instead of a dead handle.
std::optional<TrackedMenu> LastTrackedMenu() {
    if (t_tracked && !IsMenu(t_tracked->menu)) t_tracked.reset();
    return t_tracked;
}

void ForgetTrackedMenu() { t_tracked.reset(); }

bool ChooseTrackedMenuItem(HMENU menu, UINT position) {
    const std::optional<TrackedMenu> tracked = LastTrackedMenu();
    if (!tracked || !IsWithin(tracked->menu, menu)) return false;
    if (position >= static_cast<UINT>(GetMenuItemCount(menu))) return false;
    // The local copy still holds the owner for PostMessage after this reset. The record is gone
    // even when posting fails, so another choice needs a new TrackPopupMenuEx.
    t_tracked.reset();  // the menu closes with the choice
    return PostMessage(tracked->owner, WM_MENUCOMMAND, position, reinterpret_cast<LPARAM>(menu));
}

}  // namespace platform
