/*
 * Works on one flag, the window's closeDisabled, through a menu handle that is the window handle
 * cast. GetSystemMenu hands it out; the other functions cast it back and look the window up under
 * the window system's mutex.
 */
#include "platform/ui/menu.h"

#include <mutex>

#include "platform/ui/messages.h"
#include "platform/ui/window_system.h"

namespace platform {

namespace {

// The system menu's handle is its window's.
HWND WindowOf(HMENU menu) { return reinterpret_cast<HWND>(menu); }

}  // namespace

HMENU GetSystemMenu(HWND hwnd, bool revert) {
    detail::WindowSystem& ws = detail::WindowSystem::Get();
    std::lock_guard guard(ws.mutex);
    detail::Window* window = ws.Find(hwnd);
    // A top-level window has a parent that itself has none, so the parentless window and deeper
    // children get null.
    if (!window || !window->parent || window->parent->parent) return nullptr;
    if (revert && window->closeDisabled) {
        window->closeDisabled = false;
        detail::InvalidateFrameLocked(*window);
    }
    return reinterpret_cast<HMENU>(hwnd);
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    detail::WindowSystem& ws = detail::WindowSystem::Get();
    std::lock_guard guard(ws.mutex);
    detail::Window* window = ws.Find(WindowOf(menu));
    if (!window || item != SC_CLOSE) return kNoMenuItem;
    const UINT before = window->closeDisabled ? MF_GRAYED : MF_ENABLED;
    // MF_DISABLED alone also sets the flag and later reads back as MF_GRAYED, since one flag holds
    // both.
    const bool disabled = (enable & (MF_GRAYED | MF_DISABLED)) != 0;
    // The caption's close button shows the item's state.
    if (disabled != window->closeDisabled) detail::InvalidateFrameLocked(*window);
    window->closeDisabled = disabled;
    return before;
}

UINT GetMenuState(HMENU menu, UINT item, UINT) {
    detail::WindowSystem& ws = detail::WindowSystem::Get();
    std::lock_guard guard(ws.mutex);
    detail::Window* window = ws.Find(WindowOf(menu));
    if (!window || item != SC_CLOSE) return kNoMenuItem;
    return window->closeDisabled ? MF_GRAYED : MF_ENABLED;
}

}  // namespace platform
