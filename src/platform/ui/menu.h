// A window's system menu, as far as the client reaches it: the close item, which a window greys out
// when it must not be closed by the user. With the item greyed, SC_CLOSE and Alt+F4 leave the window open.
// The menu handle names the window's menu for as long as the window lives.
#pragma once

#include "platform/ui/wintypes.h"

struct HMENU__;
using HMENU = HMENU__*;

constexpr UINT MF_BYCOMMAND = 0x00000000;
constexpr UINT MF_ENABLED = 0x00000000;
constexpr UINT MF_GRAYED = 0x00000001;
constexpr UINT MF_DISABLED = 0x00000002;
// What EnableMenuItem and GetMenuState answer for an item the menu does not have.
constexpr UINT kNoMenuItem = 0xFFFFFFFF;

namespace platform {

// The system menu of a top-level window; null for a child window or a stale handle. `revert` restores
// the menu's items to their first state.
HMENU GetSystemMenu(HWND hwnd, bool revert);
// Enables (MF_ENABLED) or greys (MF_GRAYED or MF_DISABLED) an item by its command; answers the item's
// state before, or kNoMenuItem. Only SC_CLOSE is an item of the system menu here.
UINT EnableMenuItem(HMENU menu, UINT item, UINT enable);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);

}  // namespace platform
