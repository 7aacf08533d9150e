#include "platform/ui/tooltip.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

namespace platform {
namespace {

struct Tooltip {
    std::vector<TOOLINFO> tools;
    int maxWidth = -1;  // -1: no limit
    const TOOLINFO* shown = nullptr;
    std::optional<POINT> mouse;  // where the mouse was at the last move over a tool's window or leave of one
};

// The tooltips by their window, and the owner windows a tooltip subclassed with their previous procedures.
struct Registry {
    std::mutex mutex;
    std::map<HWND, std::shared_ptr<Tooltip>> tooltips;
    std::map<HWND, std::pair<WNDPROC, HWND>> owners;  // owner -> (previous procedure, tooltip)
};

Registry& Tooltips() {
    static Registry registry;
    return registry;
}

std::shared_ptr<Tooltip> Find(HWND hwnd) {
    std::lock_guard guard(Tooltips().mutex);
    const auto found = Tooltips().tooltips.find(hwnd);
    return found == Tooltips().tooltips.end() ? nullptr : found->second;
}

TOOLINFO* FindTool(Tooltip& tooltip, HWND owner, UINT_PTR id) {
    for (TOOLINFO& tool : tooltip.tools)
        if (tool.hwnd == owner && tool.uId == id) return &tool;
    return nullptr;
}

HFONT TipFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

void Hide(HWND tooltip, Tooltip& state) {
    state.shown = nullptr;
    ShowWindow(tooltip, SW_HIDE);
}

// Shows the tool's text below and right of the mouse, wrapped at the maximum width.
void Show(HWND tooltip, Tooltip& state, const TOOLINFO& tool) {
    if (state.shown == &tool && IsWindowVisible(tooltip)) return;
    state.shown = &tool;
    SetWindowText(tooltip, tool.text);
    HDC hdc = GetDC(tooltip);
    RECT size{0, 0, state.maxWidth > 0 ? state.maxWidth : 10000, 0};
    {
        ScopedSelectObject font(hdc, TipFont());
        DrawText(hdc, tool.text, &size, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    }
    ReleaseDC(tooltip, hdc);
    POINT cursor;
    GetCursorPos(&cursor);
    SetWindowPos(tooltip, nullptr, cursor.x, cursor.y + 20, Width(size) + 8, Height(size) + 4,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(tooltip, nullptr, true);
}

// The tools of a window that goes go with it, and so does a tip of theirs on show; a tip of another
// window's tool stays.
void ForgetTools(HWND tooltip, Tooltip& state, HWND owner) {
    if (state.shown && state.shown->hwnd == owner) Hide(tooltip, state);
    const std::ptrdiff_t shown = state.shown ? state.shown - state.tools.data() : -1;
    std::vector<TOOLINFO> kept;
    std::ptrdiff_t keptShown = -1;
    for (size_t i = 0; i < state.tools.size(); ++i) {
        if (state.tools[i].hwnd == owner) continue;
        if (static_cast<std::ptrdiff_t>(i) == shown) keptShown = static_cast<std::ptrdiff_t>(kept.size());
        kept.push_back(std::move(state.tools[i]));
    }
    state.tools = std::move(kept);
    state.shown = keptShown >= 0 ? &state.tools[static_cast<size_t>(keptShown)] : nullptr;
}

LRESULT OwnerProc(HWND owner, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC previous = nullptr;
    HWND tooltip = nullptr;
    {
        std::lock_guard guard(Tooltips().mutex);
        const auto found = Tooltips().owners.find(owner);
        if (found != Tooltips().owners.end()) std::tie(previous, tooltip) = found->second;
    }
    if (const auto state = Find(tooltip)) {
        if (message == WM_MOUSEMOVE) {
            const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // A move that does not move the mouse (one a window sends after a key, so that the cursor
            // follows what the key changed) keeps a tip on show but pops none up: the mouse did not come
            // to rest anywhere new.
            POINT screen = point;
            ClientToScreen(owner, &screen);
            const bool moved = !state->mouse || state->mouse->x != screen.x || state->mouse->y != screen.y;
            state->mouse = screen;
            const TOOLINFO* over = nullptr;
            for (const TOOLINFO& tool : state->tools)
                if (tool.hwnd == owner && (tool.uFlags & TTF_SUBCLASS) && PtInRect(tool.rect, point))
                    over = &tool;
            if (over) {
                TRACKMOUSEEVENT track{TME_LEAVE, owner};
                TrackMouseEvent(&track);
                if (moved || IsWindowVisible(tooltip)) Show(tooltip, *state, *over);
            } else if (state->shown && state->shown->hwnd == owner) {
                Hide(tooltip, *state);
            }
        } else if (message == WM_MOUSELEAVE || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
            // Where the mouse left: a move the window under it is sent later without the mouse moving
            // (the window changed under it) does not count as the mouse coming back.
            POINT cursor;
            if (message == WM_MOUSELEAVE && GetCursorPos(&cursor)) state->mouse = cursor;
            if (state->shown && state->shown->hwnd == owner) Hide(tooltip, *state);
        } else if (message == WM_NCDESTROY) {
            ForgetTools(tooltip, *state, owner);
            std::lock_guard guard(Tooltips().mutex);
            Tooltips().owners.erase(owner);
        }
    }
    return previous ? CallWindowProc(previous, owner, message, wParam, lParam)
                    : DefWindowProc(owner, message, wParam, lParam);
}

void Subclass(HWND owner, HWND tooltip) {
    std::lock_guard guard(Tooltips().mutex);
    if (const auto found = Tooltips().owners.find(owner); found != Tooltips().owners.end()) {
        // A window whose tooltip went and was made again stays subclassed once; the new tooltip watches it.
        if (!Tooltips().tooltips.contains(found->second.second)) found->second.second = tooltip;
        return;
    }
    Tooltips().owners[owner] = {nullptr, tooltip};
    const auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(owner, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&OwnerProc)));
    Tooltips().owners[owner].first = previous;
}

LRESULT TooltipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            std::lock_guard guard(Tooltips().mutex);
            Tooltips().tooltips[hwnd] = std::make_shared<Tooltip>();
            return 0;
        }
        case WM_NCDESTROY: {
            std::lock_guard guard(Tooltips().mutex);
            Tooltips().tooltips.erase(hwnd);
            break;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(hwnd, &paint);
            RECT client;
            GetClientRect(hwnd, &client);
            FillRect(paint.hdc, &client, GetSysColorBrush(COLOR_INFOBK));
            FrameRect(paint.hdc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            ScopedSelectObject font(paint.hdc, TipFont());
            SetBkMode(paint.hdc, TRANSPARENT);
            SetTextColor(paint.hdc, GetSysColor(COLOR_INFOTEXT));
            RECT text{client.left + 4, client.top + 2, client.right - 4, client.bottom - 2};
            DrawText(paint.hdc, GetWindowText(hwnd), &text, DT_WORDBREAK | DT_NOPREFIX);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case TTM_ADDTOOLW:
        case TTM_SETTOOLINFOW:
        case TTM_GETTOOLINFOW:
        case TTM_DELTOOLW: {
            auto* info = reinterpret_cast<TOOLINFO*>(lParam);
            const auto state = Find(hwnd);
            if (!info || !state) return 0;
            TOOLINFO* tool = FindTool(*state, info->hwnd, info->uId);
            if (message == TTM_GETTOOLINFOW) {
                if (tool) *info = *tool;
                return tool != nullptr;
            }
            if (message == TTM_DELTOOLW) {
                if (tool) {
                    if (state->shown == tool) Hide(hwnd, *state);
                    state->tools.erase(state->tools.begin() + (tool - state->tools.data()));
                }
                return 0;
            }
            if (message == TTM_SETTOOLINFOW && !tool) return 0;
            if (message == TTM_ADDTOOLW && tool) return 0;
            // The tools may move in memory; a tip on show stays with its tool and shows what the tool
            // says now, as an owner that sets its tool again on each move of the mouse expects.
            const std::ptrdiff_t shown = state->shown ? state->shown - state->tools.data() : -1;
            if (tool)
                *tool = *info;
            else
                state->tools.push_back(*info);
            if (shown >= 0) {
                const TOOLINFO& kept = state->tools[static_cast<size_t>(shown)];
                state->shown = nullptr;
                if (kept.text.empty())
                    Hide(hwnd, *state);
                else
                    Show(hwnd, *state, kept);
            }
            if ((info->uFlags & TTF_SUBCLASS) && info->hwnd) {
                // An owner adds its tool as a mouse move comes over it: the mouse has come to rest where that
                // move put it, and a later move there that does not move it shows nothing.
                if (message == TTM_ADDTOOLW) {
                    const DWORD at = GetMessagePos();
                    state->mouse = POINT{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
                }
                Subclass(info->hwnd, hwnd);
            }
            return 1;
        }
        case TTM_POP: {
            if (const auto state = Find(hwnd)) Hide(hwnd, *state);
            return 0;
        }
        case TTM_POPUP: {
            const auto state = Find(hwnd);
            if (!state) return 0;
            POINT cursor;
            GetCursorPos(&cursor);
            for (const TOOLINFO& tool : state->tools) {
                POINT point = cursor;
                if (!tool.hwnd || tool.text.empty() || !ScreenToClient(tool.hwnd, &point) ||
                    !PtInRect(tool.rect, point))
                    continue;
                Show(hwnd, *state, tool);
                break;
            }
            return 0;
        }
        case TTM_GETTOOLCOUNT: {
            const auto state = Find(hwnd);
            return state ? static_cast<LRESULT>(state->tools.size()) : 0;
        }
        case TTM_SETMAXTIPWIDTH: {
            const auto state = Find(hwnd);
            return state ? std::exchange(state->maxWidth, static_cast<int>(lParam)) : -1;
        }
        case TTM_GETMAXTIPWIDTH: {
            const auto state = Find(hwnd);
            return state ? state->maxWidth : -1;
        }
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

bool InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init) return false;
    if (init->dwICC & ICC_WIN95_CLASSES) {
        static std::once_flag registered;
        std::call_once(registered, [] { RegisterClass({0, &TooltipProc, nullptr, TOOLTIPS_CLASS}); });
    }
    return true;
}

}  // namespace platform
