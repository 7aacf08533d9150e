/*
 * Shows a popup list of navigation entries and turns keys, mouse and timer ticks into one chosen
 * item or a close without a choice. DoCreate makes a popup window with an owner-drawn list box
 * inside and hooks both, so their messages meet in HandleMessage. AddEntries then adds a list box
 * row for each pointer it puts in m_entries; an index means the same entry in both, which drawing
 * and choosing rely on. Choose, Dismiss and the Escape key set m_bClosing before they call Close,
 * so that messages caused by closing do not end the list a second time.
 */
#include "commands/ufcaxnavctrldrop.h"

#include <algorithm>

#include "commands/axnavctrl.h"
#include "foundation/axconsttables.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

namespace {

constexpr std::u16string_view kDropWindowClass = u"KarvelNavDrop";
// Ten ticks a second, which is the pace of the entries while the pointer rests on an arrow area.
constexpr UINT kScrollIntervalMs = 100;
constexpr COLORREF kArrowAreaColor = RGB(0xE4, 0xE6, 0xFC);
constexpr COLORREF kSelectedFill = RGB(0x41, 0x63, 0x9D);
constexpr COLORREF kSelectedText = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kEntryFill = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kEntryText = RGB(0x00, 0x00, 0x00);
// The triangles of the arrow areas are drawn in a band this high at the popup's top and bottom.
constexpr int kTriangleBand = 7;

bool InRect(const RECT& rect, POINT point) {
    // Left and top belong to the rectangle, right and bottom do not: from 0 to 100, x = 99 is
    // inside and x = 100 outside.
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// A filled triangle in the area, pointing up or down, when the area is at least twice as wide as high:
// it spans from the centre - h to the centre + h / 2 with its apex in the middle, a sixth of h inside the
// area's top and bottom.
void DrawArrowTriangle(HDC hdc, const RECT& area, bool up) {
    const int h = area.bottom - area.top;
    if (h <= 0 || area.right - area.left < 2 * h) return;
    // An area 100 wide and 7 high at the origin gives centre 50, left 43, right 53 and apex 48,
    // with rows 1 to 5. Pointing up, row 1 is the single pixel 48 and row 5 covers pixels 43 to
    // 53.
    const int centre = (area.left + area.right) / 2;
    const int left = centre - h;
    const int right = centre + h / 2;
    const int apex = (left + right) / 2;
    const int first = area.top + h / 6;
    const int last = area.bottom - h / 6 - 1;
    // At least 1, because rows is a divisor below and an area one pixel high has the same first
    // and last row.
    const int rows = std::max(1, last - first);
    platform::UniqueGdiObject<HBRUSH> black(platform::CreateSolidBrush(RGB(0, 0, 0)));
    for (int y = first; y <= last; ++y) {
        const int fromApex = up ? y - first : last - y;  // 0 at the apex, rows at the base
        // FillRect leaves out the right edge, so the + 1 keeps the apex one pixel wide instead of
        // empty.
        const RECT line{apex - (apex - left) * fromApex / rows, y,
                        apex + (right - apex) * fromApex / rows + 1, y + 1};
        platform::FillRect(hdc, &line, black.get());
    }
}

}  // namespace

CKXAxNavDrop::CKXAxNavDrop(bool rightToLeft) : m_bRightToLeft(rightToLeft) {
    platform::WNDCLASS windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    // The class has only the default procedure; the popup's own behaviour comes from the Hook call
    // in DoCreate.
    windowClass.lpfnWndProc = &platform::DefWindowProc;
    windowClass.hCursor = platform::LoadCursor(platform::IDC_ARROW);
    windowClass.lpszClassName = kDropWindowClass;
    (void)platform::RegisterClass(windowClass);  // registered by an earlier list: nothing to do
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, NavDropTraceTexts[0]);
}

CKXAxNavDrop::~CKXAxNavDrop() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, NavDropTraceTexts[1]);
    m_entries.clear();
    if (!m_bClosing) {
        m_bClosing = true;
        Close(CloseDismissed);
    }
}

int CKXAxNavDrop::EntryHeight(HFONT font) {
    platform::UniqueDC dc(platform::CreateCompatibleDC(nullptr));
    // Declared after the DC, so the old font is selected back before the DC is deleted.
    platform::ScopedSelectObject select(
        dc.get(), font ? static_cast<HGDIOBJ>(font) : platform::GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRIC metrics;
    platform::GetTextMetrics(dc.get(), &metrics);
    // A font 16 high with an external leading of 1 gives rows of 17.
    return metrics.tmHeight + metrics.tmExternalLeading;
}

bool CKXAxNavDrop::DoCreate(HWND owner, const RECT& rect) {
    if (m_hWndPopup) {
        // Set before Close so that the WM_DESTROY branch does not take this for a destruction from
        // outside.
        m_bClosing = true;
        Close(CloseDismissed);
    }
    m_hWndOwner = owner;
    m_pChosenItem = nullptr;
    RECT place = rect;
    DWORD style = WS_POPUP;
    if (m_bScrollArrows) {
        style |= WS_BORDER;
        // Room for both arrow areas and the one-pixel border above and below, so the list keeps
        // the height asked for. With arrows of 10, a rect 100 high gives a window of 122 and a
        // client area of 120, of which the list gets 100.
        place.bottom += 2 * m_arrowHeight + 2;
    }
    m_hWndPopup = platform::CreateWindowEx(0, kDropWindowClass, u"", style, place.left, place.top,
                                           place.right - place.left, place.bottom - place.top, owner);
    if (!m_hWndPopup) return false;
    // The popup is hooked before the list box exists because an owner-drawn list box asks its
    // parent for the row height while it is being created. For the same reason the font has to be
    // set before DoCreate.
    Hook(m_hWndPopup);

    // The list box fills the popup; with scroll arrows it leaves their areas free above and below and
    // reaches one pixel past the sides, where the popup's border is.
    RECT list;
    platform::GetClientRect(m_hWndPopup, &list);
    DWORD listStyle = WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED;
    if (m_bScrollArrows) {
        // A list that scrolls fills the room between its arrows, its last entry in part.
        listStyle |= LBS_NOINTEGRALHEIGHT;
        list.left -= 1;
        list.right += 1;
        list.top += m_arrowHeight;
        list.bottom -= m_arrowHeight;
    } else {
        listStyle |= WS_BORDER;
    }
    m_hWndChild = platform::CreateWindowEx(0, u"LISTBOX", u"", listStyle, list.left, list.top,
                                           list.right - list.left, list.bottom - list.top, m_hWndPopup, 0);
    if (!m_hWndChild) {
        platform::DestroyWindow(m_hWndPopup);
        return false;
    }
    if (!m_hFont) KX_ASSERT_FAILED_MSG(u"Font is not set for the dropdown");
    Hook(m_hWndChild);
    if (m_hFont) platform::SendMessage(m_hWndChild, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), 0);
    if (!m_bScrollArrows) {
        // The list keeps to whole entries; the popup ends where it does.
        RECT shown;
        platform::GetWindowRect(m_hWndChild, &shown);
        platform::SetWindowPos(m_hWndPopup, nullptr, 0, 0, place.right - place.left, shown.bottom - shown.top,
                               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    platform::SetTimer(m_hWndPopup, TimerId(), kScrollIntervalMs);
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, NavDropTraceTexts[2], place.top, place.left, place.bottom,
             place.right);
    // Cleared only once both windows exist; from here on a loss of activation can dismiss the
    // list.
    m_bClosing = false;
    return true;
}

void CKXAxNavDrop::AddEntries(const std::vector<NavCtrlItem*>& items, size_t first, size_t last) {
    // Both ends are included: first 0 and last 2 add three entries. An empty vector is refused,
    // since no index is inside it.
    if (first > last || last >= items.size()) {
        KX_ASSERT_FAILED_MSG(u"Out of bounds parameters given to the navigation dropdown.");
        return;
    }
    for (size_t i = first; i <= last; ++i) {
        // Only the pointer is stored, so the item has to stay alive while the list can draw or
        // choose it.
        m_entries.push_back(items[i]);
        // The captions are drawn from the entries: the list box itself holds only a place per entry.
        if (m_hWndChild) platform::SendMessage(m_hWndChild, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u""));
    }
}

HRESULT CKXAxNavDrop::ChooseByItem(const NavCtrlItem* item) {
    const auto found = std::find(m_entries.begin(), m_entries.end(), item);
    if (found == m_entries.end() || !m_hWndPopup) return E_FAIL;
    // One VK_DOWN goes out for each entry up to and including the item: for index 2 three of them
    // move the current entry from -1 over 0 and 1 to 2. The count is right when no entry is
    // current yet. The keys are posted, so S_OK means that the choice is queued, not made.
    for (auto at = m_entries.begin(); at <= found; ++at)
        platform::PostMessage(m_hWndPopup, WM_KEYDOWN, VK_DOWN, 0);
    platform::PostMessage(m_hWndPopup, WM_KEYDOWN, VK_RETURN, 0);
    return S_OK;
}

int CKXAxNavDrop::CurrentEntry() const {
    if (!m_hWndChild) return -1;
    const LRESULT current = platform::SendMessage(m_hWndChild, LB_GETCURSEL, 0, 0);
    return current == LB_ERR ? -1 : static_cast<int>(current);
}

void CKXAxNavDrop::MoveCurrent(int by) {
    const int count = static_cast<int>(m_entries.size());
    if (!m_hWndChild || count == 0) return;
    // With no current entry this is -1, so a step of 1 lands on entry 0. Of 10 entries, 8 plus 5
    // stops at 9, and 3 minus 5 stops at 0.
    const int current = CurrentEntry();
    int next = 0;
    if (by < 0) {
        if (current <= 0) return;
        next = -by >= current ? 0 : current + by;
    } else {
        next = std::min(current + by, count - 1);
    }
    // The list box scrolls the new current entry into view, which is how the arrow areas and the
    // page keys scroll.
    platform::SendMessage(m_hWndChild, LB_SETCURSEL, static_cast<WPARAM>(next), 0);
}

void CKXAxNavDrop::Choose() {
    const int current = CurrentEntry();
    if (current < 0 || current >= static_cast<int>(m_entries.size())) return;
    // The item is recorded before Close, so it is in place when the list ends with CloseChosen.
    m_pChosenItem = m_entries[static_cast<size_t>(current)];
    m_bClosing = true;
    Close(CloseChosen);
}

void CKXAxNavDrop::Dismiss() {
    // Closing takes the activation from the popup, which leads back here; the flag keeps that from
    // replacing the result already given.
    if (m_bClosing) return;
    m_bClosing = true;
    Close(CloseDismissed);
}

LRESULT CKXAxNavDrop::CallListProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Goes to the list box's own handling and not through HandleMessage, where a press sent on by
    // OnMouseMove would reach OnLButtonDown and choose the entry.
    return CallChildProc(message, wParam, lParam);
}

LRESULT CKXAxNavDrop::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages of both windows arrive here, so branches that concern one of them compare hwnd. The
    // answer -1 marks a message that is left to its usual handling.
    switch (message) {
        case WM_DESTROY:
            if (hwnd == m_hWndPopup) {
                platform::KillTimer(hwnd, TimerId());
                // Destroyed from outside (its owner went): the loop ends as for a dismissal.
                if (!m_bClosing) {
                    m_bClosing = true;
                    // Close is not called, as the window is already going; the result and the end
                    // of the modal loop are set directly.
                    m_closeResult = CloseDismissed;
                    m_bModalRunning = false;
                }
            }
            return 0;
        case WM_ACTIVATE:
            if (hwnd != m_hWndPopup || LOWORD(wParam) != WA_INACTIVE) return -1;
            Dismiss();
            return 0;
        case WM_ERASEBKGND:
            if (!m_bScrollArrows || hwnd != m_hWndPopup) return -1;
            return EraseBackground(hwnd, reinterpret_cast<HDC>(wParam));
        case WM_DRAWITEM:
            return lParam ? DrawEntry(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) : -1;
        case WM_MEASUREITEM: {
            // wParam is the control's id, and the list box was created with id 0. Without a font
            // no height is given.
            if (wParam != 0 || !m_hFont || !lParam) return -1;
            reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight =
                static_cast<UINT>(EntryHeight(m_hFont));
            return 1;
        }
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_RETURN:
                    if (CurrentEntry() >= 0) Choose();
                    return 0;
                case VK_ESCAPE:
                    // Escape reports CloseCancelled, which the caller can tell from the
                    // CloseDismissed of a click elsewhere or a lost activation.
                    m_bClosing = true;
                    Close(CloseCancelled);
                    return 0;
                case VK_PRIOR:
                    MoveCurrent(-m_visibleRows);
                    return 0;
                case VK_NEXT:
                    MoveCurrent(m_visibleRows);
                    return 0;
                case VK_HOME:
                    // A step as long as the whole list is cut off by MoveCurrent at the first
                    // entry; VK_END does the same towards the last.
                    MoveCurrent(-static_cast<int>(m_entries.size()));
                    return 0;
                case VK_END:
                    MoveCurrent(static_cast<int>(m_entries.size()));
                    return 0;
                case VK_UP:
                    MoveCurrent(-1);
                    return 0;
                case VK_DOWN:
                    MoveCurrent(1);
                    return 0;
                default:
                    return -1;
            }
        case WM_TIMER:
            if (wParam == TimerId()) OnTimer();
            return 0;
        case WM_MOUSEMOVE:
            return hwnd == m_hWndChild ? OnMouseMove(hwnd, lParam) : -1;
        case WM_LBUTTONDOWN:
            return OnLButtonDown(hwnd, lParam);
        // Only the sign of the delta counts: -120 and -360 each page down once.
        case WM_MOUSEWHEEL:
            // The wheel pages the list and leaves the current entry where it is.
            CallListProc(WM_VSCROLL, GET_WHEEL_DELTA_WPARAM(wParam) <= 0 ? SB_PAGEDOWN : SB_PAGEUP, 0);
            return 0;
        default:
            return -1;
    }
}

LRESULT CKXAxNavDrop::EraseBackground(HWND hwnd, HDC hdc) {
    RECT client;
    platform::GetClientRect(hwnd, &client);
    FillSolidRect(hdc, client, kArrowAreaColor);
    m_rcUpArrow = RECT{client.left, client.top, client.right, client.top + kTriangleBand};
    m_rcDownArrow = RECT{client.left, client.bottom - kTriangleBand, client.right, client.bottom};
    DrawArrowTriangle(hdc, m_rcUpArrow, true);
    DrawArrowTriangle(hdc, m_rcDownArrow, false);
    return 0;
}

LRESULT CKXAxNavDrop::DrawEntry(const DRAWITEMSTRUCT& item) const {
    // A list box with no entries asks for drawing with the id -1, to show its focus; there is no
    // row to paint.
    if (item.itemID == static_cast<UINT>(-1)) return 1;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillSolidRect(item.hDC, item.rcItem, selected ? kSelectedFill : kEntryFill);
    if (item.itemID >= m_entries.size()) return 0;
    platform::SetBkMode(item.hDC, TRANSPARENT);
    // The DC belongs to the list box, so its text colour is put back after drawing.
    const COLORREF previous = platform::SetTextColor(item.hDC, selected ? kSelectedText : kEntryText);
    RECT text = item.rcItem;
    text.left += 2;
    // DT_NOPREFIX shows an ampersand in a caption as it is, and DT_VCENTER works only together
    // with DT_SINGLELINE.
    const UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (m_bRightToLeft ? DT_RIGHT : DT_LEFT);
    platform::DrawText(item.hDC, m_entries[item.itemID]->caption, &text, format);
    platform::SetTextColor(item.hDC, previous);
    return 0;
}

void CKXAxNavDrop::OnTimer() {
    if (!m_hWndPopup || !m_hWndChild) return;
    POINT cursor;
    RECT popup;
    RECT list;
    platform::GetCursorPos(&cursor);
    platform::GetWindowRect(m_hWndPopup, &popup);
    platform::GetWindowRect(m_hWndChild, &list);
    // The cursor and both rectangles are in screen coordinates. Inside the popup but outside the
    // list leaves just the arrow areas and the border.
    if (!InRect(popup, cursor) || InRect(list, cursor)) return;
    // Resting on an arrow area scrolls one entry a tick: the upper area up, the lower one down.
    POINT at = cursor;
    platform::ScreenToClient(m_hWndPopup, &at);
    // With arrows of 10 and a list from 10 to 110, y = 4 moves one entry up and y = 115 one down.
    MoveCurrent(at.y > m_arrowHeight ? 1 : -1);
    platform::InvalidateRect(m_hWndChild, nullptr, false);
}

LRESULT CKXAxNavDrop::OnMouseMove(HWND hwnd, LPARAM lParam) {
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT client;
    platform::GetClientRect(hwnd, &client);
    // Windows also sends this message when the pointer has not moved, for instance after the
    // windows beneath it change. Taking it for a hover would undo a move made with the keys.
    if ((at.x == m_lastMouse.x && at.y == m_lastMouse.y) || !InRect(client, at)) return -1;
    m_lastMouse = at;
    // Hovering makes the entry under the pointer the current one, as a press on it would.
    return CallListProc(WM_LBUTTONDOWN, 0, lParam);
}

LRESULT CKXAxNavDrop::OnLButtonDown(HWND hwnd, LPARAM lParam) {
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT client;
    platform::GetClientRect(hwnd, &client);
    if (hwnd == m_hWndChild) {
        if (InRect(client, at)) {
            // The list box handles the press first and makes the entry under the pointer current;
            // Choose then reads that entry.
            CallListProc(WM_LBUTTONDOWN, MK_LBUTTON, lParam);
            Choose();
            return 0;
        }
        // The point was relative to the list box. It is converted so that the test below is made
        // in the popup's coordinates, which a press on the popup itself already has.
        platform::MapWindowPoints(m_hWndChild, m_hWndPopup, &at, 1);
        platform::GetClientRect(m_hWndPopup, &client);
    }
    // A click outside the popup's client area is a click elsewhere (the command manager's hook sends it
    // here); one on an arrow area does nothing.
    if (!InRect(client, at)) Dismiss();
    return 0;
}
