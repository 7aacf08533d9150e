/*
 * Shows a drop-down whose list items hold no data: a fixed number of empty rows is added once, and
 * each row's text is computed from the current year and month plus its distance from the middle
 * row. Scrolling therefore changes the year and month and repaints, while the items and the
 * selection stay put. The caller sets the values, calls Create, then Run, which pumps messages
 * until Close clears the running flag. The hooks hand both windows' messages to HandleMessage
 * before the windows' own procedures see them.
 */
#include "fieldctrl/dtscroll.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "fieldctrl/popupctrl.h"
#include "foundation/axconsttables.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "platform/base/format.h"
#include "platform/base/script_budget.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/styles.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

namespace {

constexpr char16_t kClassName[] = u"KarvelDateScroller";
constexpr UINT_PTR kTimerId = 1;
// The timer moves the list one entry per tick, so resting on a strip scrolls four entries a
// second.
constexpr UINT kTickMs = 250;
constexpr int kArrowWidth = 7;
constexpr int kArrowHeight = 6;

UINT CaptureMessage() {
    static const UINT id = platform::RegisterWindowMessage(u"WM_KARVEL_CAPTURE");
    return id;
}

// `point` must be in this window's own client coordinates. The right and bottom edges are
// exclusive: in a client 100 wide, x = 99 is inside and x = 100 is not.
bool InClient(HWND hwnd, POINT point) {
    RECT client;
    platform::GetClientRect(hwnd, &client);
    return point.x >= client.left && point.x < client.right && point.y >= client.top &&
           point.y < client.bottom;
}

// The signed macros matter: a point left of or above the window has negative coordinates, which
// LOWORD and HIWORD would turn into large positive ones.
POINT PointOf(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

// Clamping the starting year keeps the middle row a value that is offered, which Step and the row
// texts build on.
int CalendarYear(int year) {
    return std::clamp(year, popup_detail::kFirstCalendarYear, popup_detail::kLastCalendarYear);
}

}  // namespace

// The class gets the default window procedure; the scroller's behaviour comes from the hooks that
// Create attaches.
CKXDateScroll::CKXDateScroll(bool yearOnly) : m_yearOnly(yearOnly) {
    platform::WNDCLASS windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = platform::DefWindowProc;
    windowClass.hCursor = platform::LoadCursor(platform::IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    (void)platform::RegisterClass(windowClass);  // registered already by an earlier scroller: nothing to do
    // COLORREF puts blue in the high byte, so this mode has blue strips and a yellow selection
    // with black text.
    if (GetDisplayColorMode() == 1) {
        m_stripColor = 0xFF0000;
        m_selectedColor = 0x00FFFF;
        m_selectedTextColor = 0x000000;
    }
    m_upArrow = platform::LoadBitmap(182);
    m_downArrow = platform::LoadBitmap(125);
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, DateScrollTraceTexts[0]);
}

// A window can still be up here when Run was never called or returned -1, since that exit does not
// go through Close.
CKXDateScroll::~CKXDateScroll() {
    if (m_font) platform::DeleteObject(m_font);
    for (HBITMAP arrow : {m_upArrow, m_downArrow})
        if (arrow) platform::DeleteObject(arrow);
    if (m_hWnd || m_running) Close(2);
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, DateScrollTraceTexts[1]);
}

void CKXDateScroll::SetMonthInfo(const std::array<std::u16string, 12>* monthNames, int year, int month,
                                 bool monthFirst) {
    // Just the pointer is kept, so the array must outlive the last repaint of the list.
    m_monthNames = monthNames;
    m_year = CalendarYear(year);
    m_month = std::clamp(month, 1, 12);
    m_monthFirst = monthFirst;
}

void CKXDateScroll::SetYear(int year) { m_year = CalendarYear(year); }

// Call after SetMonthInfo or SetYear and before Run. On false no popup window is left, and Run
// would return 2.
bool CKXDateScroll::Create(HWND owner, const RECT& rect) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, DateScrollTraceTexts[2]);
    m_focusWindow = owner;
    // A calendar's host hidden with the chooser open closes the chooser at once; the loop notices any other
    // road by which the calendar stops showing.
    if (owner) (void)m_rootHook.Attach(platform::GetAncestor(owner, GA_ROOT));
    m_hWnd = platform::CreateWindowEx(0, kClassName, u"", WS_POPUP | WS_BORDER, rect.left, rect.top,
                                      rect.right - rect.left, rect.bottom - rect.top, owner, 0);
    if (!m_hWnd) return false;
    (void)m_windowHook.Attach(m_hWnd);

    RECT client;
    platform::GetClientRect(m_hWnd, &client);
    // The list reaches one pixel past the client area on both sides, so its left and right borders
    // are clipped away, and it leaves a strip free above and below for the arrows.
    const RECT area{client.left - 1, client.top + m_stripHeight, client.right + 1,
                    client.bottom - m_stripHeight};
    // The scroller fits its window to whole rows below; its list keeps the height it is given.
    m_hWndList = platform::CreateWindowEx(
        0, u"LISTBOX", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT,
        area.left, area.top - 1, area.right - area.left, area.bottom - area.top, m_hWnd, 0);
    if (!m_hWndList) {
        Close(2);
        return false;
    }
    (void)m_listHook.Attach(m_hWndList);

    if (owner && !m_font) {
        HDC hdc = platform::GetDC(owner);
        // Points to pixels, rounded up: 8 points at 96 dpi is 10.67, hence -11. GDI reads a
        // negative height as character height rather than cell height.
        const int height =
            -static_cast<int>(std::ceil(platform::GetDeviceCaps(hdc, LOGPIXELSY) * m_fontSize / 72.0));
        platform::ReleaseDC(owner, hdc);
        m_font = popup_detail::CreatePopupFont(popup_detail::StyleFontFace(u"Tahoma"), height, 400, false);
    }
    if (m_font) platform::SendMessage(m_hWndList, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), 0);

    // The window shrinks so that the list holds whole rows.
    const int rowHeight =
        std::max(1, static_cast<int>(platform::SendMessage(m_hWndList, LB_GETITEMHEIGHT, 0, 0)));
    // An area 150 high with rows of 13 gives 11 rows and a shrink of 7. The popup loses those 7
    // pixels and the list becomes 143 high, so the lower strip keeps its height.
    m_visibleRows = std::max(1, static_cast<int>(area.bottom - area.top) / rowHeight);
    const int shrink = (area.bottom - area.top) - m_visibleRows * rowHeight;
    RECT window;
    platform::GetWindowRect(m_hWnd, &window);
    platform::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left,
                           window.bottom - window.top - shrink, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    platform::SetWindowPos(m_hWndList, nullptr, 0, 0, area.right - area.left, m_visibleRows * rowHeight,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The items are placeholders that give the list something to select and draw; DrawRow asks
    // RowText for what they show.
    for (int row = 0; row < m_visibleRows; ++row)
        platform::SendMessage(m_hWndList, LB_ADDSTRING, 0, 0);
    // The middle row stands for the current value, row 5 of 11; Step offsets elsewhere are
    // measured from this same row.
    platform::SendMessage(m_hWndList, LB_SETCURSEL, static_cast<WPARAM>(m_visibleRows / 2), 0);
    platform::SetTimer(m_hWnd, kTimerId, kTickMs);
    return true;
}

int CKXDateScroll::Run() {
    if (!m_hWnd) return 2;
    platform::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    platform::UpdateWindow(m_hWnd);
    platform::PostMessage(m_hWnd, CaptureMessage(), 0, 0);
    m_running = true;
    const platform::ScriptTaskPause user;  // the user's time, not the script's
    MSG message;
    while (m_running) {
        // No window filter: the thread's other windows keep getting their messages, so the owner
        // can be hidden or destroyed while this loop runs.
        const int got = platform::GetMessage(&message, nullptr, 0, 0);
        // Zero is WM_QUIT and a negative value an error. Both leave without Close, so the popup
        // stays until the destructor takes it down.
        if (got <= 0) {
            m_running = false;
            // The quit belongs to the loop outside, which must still see it.
            if (got == 0) platform::PostQuitMessage(static_cast<int>(message.wParam));
            return -1;
        }
        platform::TranslateMessage(&message);
        platform::DispatchMessage(&message);
        // What the message did may have taken the scroller's window, or hidden or taken its calendar.
        if (m_running && (!m_hWnd || (m_focusWindow && !platform::IsWindowVisible(m_focusWindow)))) Close(2);
    }
    return m_result;
}

// With 11 rows and March 2024 current, row 0 is five months back: October 2023. A row outside the
// calendar gives an empty text.
std::u16string CKXDateScroll::RowText(int row) const {
    int year = m_year;
    int month = m_month;
    if (!Step(row - m_visibleRows / 2, year, month)) return {};
    if (m_yearOnly) return platform::Format(u"%d", year);
    if (!m_monthNames) return {};
    const std::u16string& name = (*m_monthNames)[static_cast<size_t>(month - 1)];
    return m_monthFirst ? platform::Format(u"%s %d", name.c_str(), year)
                        : platform::Format(u"%d %s", year, name.c_str());
}

// The arguments are overwritten even when the result is false; they then hold the nearest end of
// the calendar. In a year list the month is left alone.
bool CKXDateScroll::Step(int steps, int& year, int& month) const {
    using popup_detail::kFirstCalendarYear;
    using popup_detail::kLastCalendarYear;
    if (m_yearOnly) {
        // Added in 64 bits so that the sum cannot overflow before it is clamped.
        const int64_t to = int64_t{year} + steps;
        year = static_cast<int>(std::clamp<int64_t>(to, kFirstCalendarYear, kLastCalendarYear));
        return to == year;
    }
    // Months are counted from year 0, so year changes need no special case: January 2024 is 24288,
    // one step back is 24287, which divides into 2023 with remainder 11, December.
    const int64_t index = int64_t{year} * 12 + (month - 1) + steps;
    const int64_t kept =
        std::clamp<int64_t>(index, int64_t{kFirstCalendarYear} * 12, int64_t{kLastCalendarYear} * 12 + 11);
    year = static_cast<int>(kept / 12);
    month = static_cast<int>(kept % 12) + 1;
    return kept == index;
}

// Works on copies, so asking about a row does not move the list.
bool CKXDateScroll::Offers(int row) const {
    int year = m_year;
    int month = m_month;
    return Step(row - m_visibleRows / 2, year, month);
}

bool CKXDateScroll::OffersAt(POINT point) const {
    // LB_ITEMFROMPOINT returns the nearest item in the low word and a nonzero high word when the
    // point lies outside the list's client area, so both halves must be tested.
    const LRESULT hit = platform::SendMessage(m_hWndList, LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
    return HIWORD(static_cast<uintptr_t>(hit)) == 0 && Offers(LOWORD(static_cast<uintptr_t>(hit)));
}

// At either end of the calendar Step leaves the value where it is. The repaint skips erasing
// because DrawRow fills the whole row.
void CKXDateScroll::Move(int steps) {
    Step(steps, m_year, m_month);
    if (m_hWndList) platform::InvalidateRect(m_hWndList, nullptr, false);
}

// Year() and Month() are the user's choice only when the result is 1: scrolling has already
// changed them, and cancelling does not restore them.
void CKXDateScroll::Close(int result) {
    // The selection must be read before the window is destroyed. Row 7 of 11 adds two steps to the
    // middle value, and Step keeps the sum within the calendar.
    if (result == 1 && m_hWndList) {
        const int selected = static_cast<int>(platform::SendMessage(m_hWndList, LB_GETCURSEL, 0, 0));
        if (selected >= 0) Step(selected - m_visibleRows / 2, m_year, m_month);
    }
    m_result = result;
    // Cleared before the window is destroyed, because WM_DESTROY arrives during that call and
    // would otherwise enter Close again.
    const bool running = std::exchange(m_running, false);
    // A calendar that closed meanwhile does not take the focus from where its field put it.
    if (m_focusWindow && platform::IsWindowVisible(m_focusWindow)) platform::SetFocus(m_focusWindow);
    if (m_hWnd) platform::DestroyWindow(m_hWnd);
    // GetMessage would otherwise go on waiting after the flag was cleared; a thread message makes
    // it return so that the loop can test the flag.
    if (running) platform::PostMessage(nullptr, WM_NULL, 0, 0);  // wakes the loop
}

void CKXDateScroll::DrawRow(const DRAWITEMSTRUCT& item) {
    // An item number of -1 means that the list has no item to draw.
    if (item.itemID == static_cast<UINT>(-1)) return;
    // The selection bar stays on its row while values scroll under it, so it can come to lie on an
    // empty row; that row is drawn as unselected.
    const bool offered = Offers(static_cast<int>(item.itemID));
    const bool selected = offered && (item.itemState & ODS_SELECTED);
    platform::UniqueGdiObject<HBRUSH> brush(
        platform::CreateSolidBrush(selected ? m_selectedColor : m_listColor));
    platform::FillRect(item.hDC, &item.rcItem, brush.get());
    platform::SetBkMode(item.hDC, TRANSPARENT);
    platform::SetTextColor(item.hDC, selected ? m_selectedTextColor : m_textColor);
    RECT rect = item.rcItem;
    platform::DrawText(item.hDC, RowText(static_cast<int>(item.itemID)), &rect,
                       DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// Serves both windows: the list gets its own colour and stops there, the popup gets the strip
// colour and the arrows.
void CKXDateScroll::EraseBackground(HWND hwnd, HDC hdc) {
    RECT client;
    platform::GetClientRect(hwnd, &client);
    platform::UniqueGdiObject<HBRUSH> brush(
        platform::CreateSolidBrush(hwnd == m_hWndList ? m_listColor : m_stripColor));
    platform::FillRect(hdc, &client, brush.get());
    if (hwnd != m_hWnd) return;
    // Centres the arrow: a client 100 wide puts it at 50 - 3 = 47.
    const int x = client.right / 2 - kArrowWidth / 2;
    if (m_upArrow) DrawTransparentBitmap(hdc, m_upArrow, x, 1, RGB(0, 0, 0));
    if (m_downArrow)
        DrawTransparentBitmap(hdc, m_downArrow, x, client.bottom - kArrowHeight - 1, RGB(0, 0, 0));
}

// HandleMessage runs first because its WM_DESTROY case still needs m_hWnd to stop the timer. The
// handles are cleared afterwards, so a Close from here does not destroy the window a second time.
bool CKXDateScroll::OnHookedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    bool handled = false;
    result = HandleMessage(hwnd, message, wParam, lParam, handled);
    if (message == WM_DESTROY) {
        if (hwnd == m_hWndList) m_hWndList = nullptr;
        if (hwnd == m_hWnd) {
            m_hWnd = nullptr;
            // Taken with the window that owns it (the calendar's host, the page): the loop ends too.
            if (m_running) Close(2);
        }
    }
    return handled;
}

bool CKXDateScroll::OnRootMessage(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT&) {
    // lParam is a WINDOWPOS only for WM_WINDOWPOSCHANGED, so the message must be tested before the
    // pointer is read.
    const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
    if (message == WM_WINDOWPOSCHANGED && position && (position->flags & SWP_HIDEWINDOW) && m_running)
        Close(2);
    // The hook just watches; the host still handles its own message.
    return false;
}

// `handled` starts true and falls to false at the end, so a case that returns swallows the message
// and one that breaks lets it go on to the window's own procedure.
LRESULT CKXDateScroll::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    switch (message) {
        case WM_ERASEBKGND:
            EraseBackground(hwnd, reinterpret_cast<HDC>(wParam));
            return 1;
        case WM_DRAWITEM:
            DrawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return 1;
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_RETURN:
                    Close(1);
                    return 0;
                case VK_ESCAPE:
                    Close(2);
                    return 0;
                // The arrow keys move the values by one entry beneath the selection instead of
                // moving the selection, so the chosen value changes by one as well.
                case VK_UP:
                    Move(-1);
                    return 0;
                case VK_DOWN:
                    Move(1);
                    return 0;
                default:
                    break;
            }
            break;
        case WM_TIMER: {
            if (hwnd != m_hWnd || wParam != kTimerId) break;
            // Polls the cursor instead of relying on mouse messages, since a mouse at rest sends
            // none. The comparisons are in screen coordinates.
            POINT cursor{0, 0};
            platform::GetCursorPos(&cursor);
            RECT window;
            RECT list;
            platform::GetWindowRect(m_hWnd, &window);
            platform::GetWindowRect(m_hWndList, &list);
            const auto inside = [&cursor](const RECT& r) {
                return cursor.x >= r.left && cursor.x < r.right && cursor.y >= r.top && cursor.y < r.bottom;
            };
            // Inside the popup but outside the list leaves the two strips and the border.
            if (!inside(window) || inside(list)) return 0;
            platform::ScreenToClient(m_hWnd, &cursor);
            // In client coordinates the upper strip covers y up to m_stripHeight; what remains
            // below the list scrolls forward.
            Move(cursor.y <= m_stripHeight ? -1 : 1);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (hwnd == m_hWndList && InClient(hwnd, PointOf(lParam))) {
                // The selection follows the mouse, over the rows that stand for something.
                if (!OffersAt(PointOf(lParam))) return 0;
                // The list's own procedure is given a button press, which makes it select the row
                // under the mouse. Going through PassOn skips the WM_LBUTTONDOWN case below, which
                // would close the scroller.
                return m_listHook.PassOn(WM_LBUTTONDOWN, wParam, lParam);
            }
            break;
        case WM_LBUTTONDOWN: {
            POINT point = PointOf(lParam);
            // A click that reached the popup is converted to the list's coordinates; one that
            // reached the list has them already.
            if (hwnd == m_hWnd) platform::MapWindowPoints(m_hWnd, m_hWndList, &point, 1);
            if (m_hWndList && InClient(m_hWndList, point)) {
                if (!OffersAt(point)) return 0;  // an empty row past the calendar's years
                (void)m_listHook.PassOn(WM_LBUTTONDOWN, wParam, MAKELPARAM(point.x, point.y));
                // Close reads the list's selection, so the press has to be passed on to the list
                // first.
                Close(1);
                return 0;
            }
            // A click on a strip is inside the popup and does nothing; scrolling there is the
            // timer's work.
            if (hwnd == m_hWnd && !InClient(m_hWnd, PointOf(lParam))) Close(2);  // a click outside
            return 0;
        }
        case WM_DESTROY:
            if (hwnd == m_hWnd) platform::KillTimer(m_hWnd, kTimerId);
            break;
        default:
            break;
    }
    handled = false;
    return 0;
}
