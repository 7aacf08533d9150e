#include "platform/ui/combobox.h"

#include <algorithm>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "platform/ui/window_state.h"
#include "platform/ui/window_surface.h"

namespace platform {
namespace {

constexpr int kDroppedRows = 8;  // the most entries the dropped list shows without scrolling

struct ComboBoxState {
    HWND list = nullptr;
    HFONT font = nullptr;
    bool dropped = false;
    bool keyed = false;  // the selection changing now comes from a key on the face, not a click in the list
    int textLimit = 0;
};

WindowStateTable<ComboBoxState>& ComboBoxes() {
    static WindowStateTable<ComboBoxState> table;
    return table;
}

// The combo box of each dropped list: a popup's parent is the top-level window of its owner, not the
// combo box.
WindowStateTable<HWND>& DropListOwners() {
    static WindowStateTable<HWND> table;
    return table;
}

HWND DropListOf(HWND hwnd) { return ComboBoxes().Get(hwnd).list; }

std::u16string DropListText(HWND list, int index) {
    const LRESULT length = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return {};
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

// The window text of a drop-down list is its selected entry, read from the list at every ask, so that
// a procedure that subclasses the combo box reads the new one while the list's notification comes.
std::u16string SelectedText(HWND hwnd) {
    HWND list = DropListOf(hwnd);
    const LRESULT selected = SendMessage(list, LB_GETCURSEL, 0, 0);
    return selected >= 0 ? DropListText(list, static_cast<int>(selected)) : std::u16string();
}

void RepaintFace(HWND hwnd) { InvalidateRect(hwnd, nullptr, true); }

void NotifyComboParent(HWND hwnd, WORD code) {
    SendMessage(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code),
                reinterpret_cast<LPARAM>(hwnd));
}

// The face is as high as a line of the font with a margin, whatever height the combo box was made with.
void FitFace(HWND hwnd) {
    RECT window;
    GetWindowRect(hwnd, &window);
    const int height = static_cast<int>(SendMessage(DropListOf(hwnd), LB_GETITEMHEIGHT, 0, 0)) + 6;
    if (window.bottom - window.top != height)
        SetWindowPos(hwnd, nullptr, 0, 0, window.right - window.left, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A selection the user made: it reaches the combo box as the list's own notification.
void SelectByUser(HWND hwnd, int index) {
    ComboBoxState state = ComboBoxes().Get(hwnd);
    if (index == SendMessage(state.list, LB_GETCURSEL, 0, 0)) return;
    SendMessage(state.list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    state.keyed = true;
    ComboBoxes().Set(hwnd, state);
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(state.list), LBN_SELCHANGE),
                reinterpret_cast<LPARAM>(state.list));
    state = ComboBoxes().Get(hwnd);
    state.keyed = false;
    ComboBoxes().Set(hwnd, state);
}

void CloseUp(HWND hwnd) {
    ComboBoxState state = ComboBoxes().Get(hwnd);
    if (!state.dropped) return;
    state.dropped = false;
    ComboBoxes().Set(hwnd, state);
    if (GetCapture() == state.list) ReleaseCapture();
    ShowWindow(state.list, SW_HIDE);
    NotifyComboParent(hwnd, CBN_CLOSEUP);
}

// The list drops below the face, as wide as the face and as high as its entries up to kDroppedRows; the
// parent then hears WM_CTLCOLORLISTBOX and may place it otherwise.
void DropDown(HWND hwnd) {
    ComboBoxState state = ComboBoxes().Get(hwnd);
    if (state.dropped || !state.list) return;
    NotifyComboParent(hwnd, CBN_DROPDOWN);
    state.dropped = true;
    ComboBoxes().Set(hwnd, state);
    RECT face;
    GetWindowRect(hwnd, &face);
    const int count = static_cast<int>(SendMessage(state.list, LB_GETCOUNT, 0, 0));
    const int rows = std::clamp(count, 1, kDroppedRows);
    const int height = rows * static_cast<int>(SendMessage(state.list, LB_GETITEMHEIGHT, 0, 0)) + 2;
    SetWindowPos(state.list, nullptr, face.left, face.bottom, face.right - face.left, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    const LRESULT selected = SendMessage(state.list, LB_GETCURSEL, 0, 0);
    if (selected >= 0) SendMessage(state.list, LB_SETTOPINDEX, static_cast<WPARAM>(selected), 0);
    ShowWindow(state.list, SW_SHOWNOACTIVATE);
    // The dropped list holds the mouse: a click anywhere else closes it and goes no further.
    SetCapture(state.list);
    HDC hdc = GetDC(state.list);
    SendMessage(GetParent(hwnd), WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(hdc),
                reinterpret_cast<LPARAM>(state.list));
    ReleaseDC(state.list, hdc);
}

// The dropped list's own procedure before the list box's: it tells its combo box of a selection the user
// makes in it.
LRESULT DropListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND combo = DropListOwners().Get(list);
    switch (message) {
        case WM_LBUTTONDOWN: {
            RECT client;
            GetClientRect(list, &client);
            const int x = GET_X_LPARAM(lParam);
            const int y = GET_Y_LPARAM(lParam);
            if (x < client.left || x >= client.right || y < client.top || y >= client.bottom) {
                CloseUp(combo);
                return 0;
            }
            const LRESULT before = SendMessage(list, LB_GETCURSEL, 0, 0);
            ListBoxWindowProc(list, message, wParam, lParam);
            if (SendMessage(list, LB_GETCURSEL, 0, 0) != before)
                SendMessage(combo, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                            reinterpret_cast<LPARAM>(list));
            return 0;
        }
        case WM_NCDESTROY:
            DropListOwners().Erase(list);
            break;
        case WM_CAPTURECHANGED:
            CloseUp(combo);
            return 0;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;  // the combo box keeps the focus while its list is dropped
        default:
            break;
    }
    return ListBoxWindowProc(list, message, wParam, lParam);
}

void CreateDropList(HWND hwnd) {
    const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE));
    ComboBoxState state;
    // The combo box sizes its list itself, to whole entries, and lets its parent size it otherwise.
    state.list = CreateWindowEx(
        exStyle & WS_EX_LAYOUTRTL, u"ListBox", u"",
        WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | ((style & CBS_SORT) ? LBS_SORT : 0), 0, 0,
        0, 0, hwnd, 0);
    if (state.list) {
        DropListOwners().Set(state.list, hwnd);
        SetWindowLongPtr(state.list, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&DropListProc));
    }
    ComboBoxes().Set(hwnd, state);
}

// Up and down step through the entries, Home and End go to either end, a character to the next entry
// that starts with it; F4 and Alt+Down drop the list, Return and Escape close it.
bool OnComboKey(HWND hwnd, WPARAM key) {
    const ComboBoxState state = ComboBoxes().Get(hwnd);
    const int count = static_cast<int>(SendMessage(state.list, LB_GETCOUNT, 0, 0));
    const int selected = static_cast<int>(SendMessage(state.list, LB_GETCURSEL, 0, 0));
    const bool alt = GetKeyState(VK_MENU) < 0;
    if (key == VK_F4 || (alt && (key == VK_DOWN || key == VK_UP))) {
        if (state.dropped)
            CloseUp(hwnd);
        else
            DropDown(hwnd);
        return true;
    }
    if ((key == VK_RETURN || key == VK_ESCAPE) && state.dropped) {
        CloseUp(hwnd);
        return true;
    }
    if (count == 0) return false;
    switch (key) {
        case VK_UP:
        case VK_LEFT:
            SelectByUser(hwnd, std::max(0, selected - 1));
            return true;
        case VK_DOWN:
        case VK_RIGHT:
            SelectByUser(hwnd, std::min(count - 1, selected + 1));
            return true;
        case VK_HOME:
            SelectByUser(hwnd, 0);
            return true;
        case VK_END:
            SelectByUser(hwnd, count - 1);
            return true;
        default:
            return false;
    }
}

void OnComboChar(HWND hwnd, char16_t character) {
    if (character < u' ') return;
    HWND list = DropListOf(hwnd);
    const char16_t text[] = {character, u'\0'};
    const LRESULT found =
        SendMessage(list, LB_FINDSTRING, static_cast<WPARAM>(SendMessage(list, LB_GETCURSEL, 0, 0)),
                    reinterpret_cast<LPARAM>(text));
    if (found >= 0) SelectByUser(hwnd, static_cast<int>(found));
}

void PaintComboBox(HWND hwnd) {
    PAINTSTRUCT paint;
    BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    const ComboBoxState state = ComboBoxes().Get(hwnd);
    const bool focused = GetFocus() == hwnd && !state.dropped;
    FillRect(paint.hdc, &client, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(paint.hdc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    const int arrowWidth =
        std::min({static_cast<int>(client.bottom), 16, static_cast<int>(client.right) / 2});
    RECT text{client.left + 1, client.top + 1, client.right - arrowWidth, client.bottom - 1};
    if (focused) FillRect(paint.hdc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
    ScopedSelectObject select(
        paint.hdc, state.font ? static_cast<HGDIOBJ>(state.font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(paint.hdc, TRANSPARENT);
    SetTextColor(paint.hdc, GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    text.left += 2;
    DrawText(paint.hdc, GetWindowText(hwnd), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The drop button: a face-coloured square with a downward triangle.
    RECT button{client.right - arrowWidth, client.top + 1, client.right - 1, client.bottom - 1};
    FillRect(paint.hdc, &button, GetSysColorBrush(COLOR_BTNFACE));
    const int cx = (button.left + button.right) / 2;
    const int cy = (button.top + button.bottom) / 2;
    const int half = std::max(2, (button.right - button.left) / 5);
    HBRUSH arrow = GetSysColorBrush(COLOR_BTNTEXT);
    for (int row = 0; row <= half; ++row) {
        const RECT line{cx - half + row, cy - half / 2 + row, cx + half - row + 1, cy - half / 2 + row + 1};
        FillRect(paint.hdc, &line, arrow);
    }
    EndPaint(hwnd, &paint);
}

}  // namespace

HWND ComboBoxDropList(HWND combo) { return DropListOf(combo); }

LRESULT ComboBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            // The scroll bar and its style belong to the dropped list, not to the face, which draws its own
            // frame: a border of the style would be a second one.
            const LONG_PTR style = GetWindowLongPtr(hwnd, GWL_STYLE);
            SetWindowLongPtr(hwnd, GWL_STYLE,
                             style & ~static_cast<LONG_PTR>(WS_VSCROLL | WS_HSCROLL | WS_BORDER));
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
            CreateDropList(hwnd);
            FitFace(hwnd);
            break;
        }
        case WM_DESTROY:
            if (HWND list = DropListOf(hwnd)) DestroyWindow(list);
            break;
        case WM_NCDESTROY:
            ComboBoxes().Erase(hwnd);
            break;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case CB_ADDSTRING: {
            const LRESULT at = SendMessage(DropListOf(hwnd), LB_ADDSTRING, 0, lParam);
            return at;
        }
        case CB_GETCOUNT:
            return SendMessage(DropListOf(hwnd), LB_GETCOUNT, 0, 0);
        case CB_GETCURSEL:
            return SendMessage(DropListOf(hwnd), LB_GETCURSEL, 0, 0);
        case CB_GETLBTEXT:
            return SendMessage(DropListOf(hwnd), LB_GETTEXT, wParam, lParam);
        case CB_GETLBTEXTLEN:
            return SendMessage(DropListOf(hwnd), LB_GETTEXTLEN, wParam, 0);
        case CB_GETITEMHEIGHT:
            return SendMessage(DropListOf(hwnd), LB_GETITEMHEIGHT, 0, 0);
        case CB_RESETCONTENT:
            SendMessage(DropListOf(hwnd), LB_RESETCONTENT, 0, 0);
            RepaintFace(hwnd);
            return 0;
        case CB_FINDSTRING:
            return SendMessage(DropListOf(hwnd), LB_FINDSTRING, wParam, lParam);
        case CB_FINDSTRINGEXACT:
            return SendMessage(DropListOf(hwnd), LB_FINDSTRINGEXACT, wParam, lParam);
        case CB_SELECTSTRING: {
            const LRESULT found = SendMessage(DropListOf(hwnd), LB_FINDSTRING, wParam, lParam);
            if (found < 0) return CB_ERR;
            SendMessage(hwnd, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
            return found;
        }
        case CB_SETCURSEL: {
            HWND list = DropListOf(hwnd);
            const int index = static_cast<int>(static_cast<int32_t>(wParam));
            const LRESULT selected = SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
            RepaintFace(hwnd);
            return index < 0 ? CB_ERR : selected;
        }
        case CB_LIMITTEXT: {
            ComboBoxState state = ComboBoxes().Get(hwnd);
            state.textLimit = static_cast<int>(wParam);
            ComboBoxes().Set(hwnd, state);
            return 1;
        }
        case CB_SHOWDROPDOWN:
            if (wParam)
                DropDown(hwnd);
            else
                CloseUp(hwnd);
            return 1;
        case CB_GETDROPPEDSTATE:
            return ComboBoxes().Get(hwnd).dropped ? 1 : 0;
        case WM_COMMAND:
            // The list's own notifications: a selection the user made there, with the mouse or the keys.
            // A click in the dropped list also closes it.
            if (reinterpret_cast<HWND>(lParam) == DropListOf(hwnd) && HIWORD(wParam) == LBN_SELCHANGE) {
                const ComboBoxState state = ComboBoxes().Get(hwnd);
                RepaintFace(hwnd);
                NotifyComboParent(hwnd, CBN_SELCHANGE);
                if (state.dropped && !state.keyed) CloseUp(hwnd);
            }
            return 0;
        case WM_GETTEXT: {
            const std::u16string text = SelectedText(hwnd);
            auto* buffer = reinterpret_cast<char16_t*>(lParam);
            if (!buffer || wParam == 0) return 0;
            const size_t count = std::min(text.size(), static_cast<size_t>(wParam) - 1);
            std::copy_n(text.begin(), count, buffer);
            buffer[count] = u'\0';
            return static_cast<LRESULT>(count);
        }
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(SelectedText(hwnd).size());
        case WM_SETFONT: {
            ComboBoxState state = ComboBoxes().Get(hwnd);
            state.font = reinterpret_cast<HFONT>(wParam);
            ComboBoxes().Set(hwnd, state);
            SendMessage(state.list, WM_SETFONT, wParam, 0);
            FitFace(hwnd);
            if (lParam) InvalidateRect(hwnd, nullptr, true);
            return 0;
        }
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(ComboBoxes().Get(hwnd).font);
        case WM_LBUTTONDOWN:
            SetFocus(hwnd);
            if (ComboBoxes().Get(hwnd).dropped)
                CloseUp(hwnd);
            else
                DropDown(hwnd);
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (OnComboKey(hwnd, wParam)) return 0;
            break;
        case WM_CHAR:
            OnComboChar(hwnd, static_cast<char16_t>(wParam));
            return 0;
        case WM_SETFOCUS:
            InvalidateRect(hwnd, nullptr, true);
            return 0;
        case WM_KILLFOCUS:
            CloseUp(hwnd);
            InvalidateRect(hwnd, nullptr, true);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            PaintComboBox(hwnd);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace platform
