#include "platform/ui/controls.h"

#include <mutex>
#include <unordered_map>

#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

struct ButtonState {
    bool checked = false;
    bool pushed = false;  // the mouse or the space bar holds it down
};

// The state of every button, by window; a button's entry goes with its WM_NCDESTROY.
class ButtonStates {
public:
    ButtonState Get(HWND hwnd) {
        std::lock_guard lock(mutex_);
        auto it = states_.find(hwnd);
        return it == states_.end() ? ButtonState{} : it->second;
    }
    void Set(HWND hwnd, const ButtonState& state) {
        std::lock_guard lock(mutex_);
        states_[hwnd] = state;
    }
    void Erase(HWND hwnd) {
        std::lock_guard lock(mutex_);
        states_.erase(hwnd);
    }

private:
    std::mutex mutex_;
    std::unordered_map<HWND, ButtonState> states_;
};

ButtonStates& Buttons() {
    static ButtonStates states;
    return states;
}

DWORD Kind(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

void Notify(HWND hwnd, WORD code) {
    const int id = GetDlgCtrlID(hwnd);
    SendMessage(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hwnd));
}

void SetPushed(HWND hwnd, bool pushed) {
    ButtonState state = Buttons().Get(hwnd);
    if (state.pushed == pushed) return;
    state.pushed = pushed;
    Buttons().Set(hwnd, state);
    InvalidateRect(hwnd, nullptr, false);
}

// What a click does: an automatic check box changes its mark, and the parent hears of it.
void Click(HWND hwnd) {
    if (Kind(hwnd) == BS_AUTOCHECKBOX) {
        ButtonState state = Buttons().Get(hwnd);
        state.checked = !state.checked;
        Buttons().Set(hwnd, state);
        InvalidateRect(hwnd, nullptr, false);
    }
    Notify(hwnd, BN_CLICKED);
}

void PaintButton(HWND hwnd) {
    PAINTSTRUCT paint;
    BeginPaint(hwnd, &paint);
    if (Kind(hwnd) == BS_OWNERDRAW) {
        DRAWITEMSTRUCT item;
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        item.itemAction = ODA_DRAWENTIRE;
        const ButtonState state = Buttons().Get(hwnd);
        if (state.pushed) item.itemState |= ODS_SELECTED;
        if (!IsWindowEnabled(hwnd)) item.itemState |= ODS_DISABLED;
        if (GetFocus() == hwnd) item.itemState |= ODS_FOCUS;
        item.hwndItem = hwnd;
        GetClientRect(hwnd, &item.rcItem);
        SendMessage(GetParent(hwnd), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    }
    EndPaint(hwnd, &paint);
}

}  // namespace

LRESULT ButtonWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCDESTROY:
            Buttons().Erase(hwnd);
            break;
        case WM_GETDLGCODE:
            return DLGC_BUTTON | (Kind(hwnd) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        case BM_GETCHECK:
            return Buttons().Get(hwnd).checked ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK: {
            ButtonState state = Buttons().Get(hwnd);
            state.checked = wParam == BST_CHECKED;
            Buttons().Set(hwnd, state);
            InvalidateRect(hwnd, nullptr, false);
            return 0;
        }
        case BM_GETSTATE: {
            const ButtonState state = Buttons().Get(hwnd);
            return (state.checked ? BST_CHECKED : BST_UNCHECKED) | (state.pushed ? BST_PUSHED : 0) |
                   (GetFocus() == hwnd ? BST_FOCUS : 0);
        }
        case BM_CLICK:
            if (IsWindowEnabled(hwnd)) Click(hwnd);
            return 0;
        case WM_LBUTTONDOWN:
            if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_TABSTOP) SetFocus(hwnd);
            SetCapture(hwnd);
            SetPushed(hwnd, true);
            return 0;
        case WM_LBUTTONUP: {
            const bool wasPushed = Buttons().Get(hwnd).pushed;
            SetPushed(hwnd, false);
            if (GetCapture() == hwnd) ReleaseCapture();
            RECT client;
            GetClientRect(hwnd, &client);
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (wasPushed && at.x >= client.left && at.x < client.right && at.y >= client.top &&
                at.y < client.bottom)
                Click(hwnd);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) SetPushed(hwnd, true);
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE && Buttons().Get(hwnd).pushed) {
                SetPushed(hwnd, false);
                Click(hwnd);
            }
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, false);
            return 0;
        case WM_SETTEXT:
            InvalidateRect(hwnd, nullptr, false);
            break;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            PaintButton(hwnd);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT EditWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_GETDLGCODE:
            return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
        case EM_GETRECT:
            if (lParam) GetClientRect(hwnd, reinterpret_cast<RECT*>(lParam));
            return 0;
        case WM_VSCROLL:
            Notify(hwnd, EN_VSCROLL);
            return 0;
        case WM_SETTEXT:
            InvalidateRect(hwnd, nullptr, true);
            break;
        case WM_LBUTTONDOWN:
            SetFocus(hwnd);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace platform
