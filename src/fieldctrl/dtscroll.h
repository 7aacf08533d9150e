// CKXDateScroll: the list of months or years that drops from the date popup's month or year caption. It
// shows consecutive entries around the current one, scrolls by itself while the mouse rests on the arrow
// strips above and below the list, and runs modally in its own message loop until the user chooses an
// entry (the year and month then hold it) or leaves it. It knows nothing of dates beyond a year and a
// month number, and offers only the calendar's years: rows past them are empty and cannot be chosen, and
// stepping stops at them. It belongs to the window that made it: when that window is hidden or goes (the
// calendar closed, its field or its page gone), the scroller closes as if left. Made on the caller's stack
// for one run, on the user-interface thread.
#pragma once

#include <array>
#include <string>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/controls.h"
#include "platform/ui/window_hook.h"
#include "platform/ui/wintypes.h"

class CKXDateScroll {
public:
    explicit CKXDateScroll(bool yearOnly);
    ~CKXDateScroll();
    CKXDateScroll(const CKXDateScroll&) = delete;
    CKXDateScroll& operator=(const CKXDateScroll&) = delete;

    // The month list: the names (January first, not owned), the current year and month, and whether a
    // row shows the name before the year.
    void SetMonthInfo(const std::array<std::u16string, 12>* monthNames, int year, int month, bool monthFirst);
    // The year list.
    void SetYear(int year);

    // The popup at `rect` (screen coordinates) owned by `owner`, which gets the focus back at the end while
    // it shows.
    bool Create(HWND owner, const RECT& rect);
    // 1 chosen, 2 cancelled, without a window or closed with its owner, -1 when the thread was told to quit
    // (the quit is posted again for the loop outside).
    int Run();
    // The calendar that made it stopped showing (hidden, or its window going): the scroller closes as if
    // left, and its loop ends without waiting for another message.
    void Cancel() {
        if (m_running || m_hWnd) Close(2);
    }

    int Year() const { return m_year; }
    int Month() const { return m_month; }
    HWND Window() const { return m_hWnd; }
    HWND List() const { return m_hWndList; }
    int VisibleRows() const { return m_visibleRows; }
    // The text of row `row` (0 at the top).
    std::u16string RowText(int row) const;

private:
    bool OnHookedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The top-level window of the scroller's owner (the calendar's host): hidden, it takes the scroller.
    bool OnRootMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // The value `steps` years or months away from `year` and `month`, kept to the calendar's years; false
    // when it lay past them.
    bool Step(int steps, int& year, int& month) const;
    // Whether the row stands for a value the scroller offers; the row under a point of the list.
    bool Offers(int row) const;
    bool OffersAt(POINT point) const;
    void Move(int steps);
    void Close(int result);
    void DrawRow(const DRAWITEMSTRUCT& item);
    void EraseBackground(HWND hwnd, HDC hdc);

    bool m_yearOnly;
    int m_year = 2000;
    int m_month = 1;
    const std::array<std::u16string, 12>* m_monthNames = nullptr;
    bool m_monthFirst = true;
    int m_result = 2;
    bool m_running = false;
    HWND m_hWnd = nullptr;
    HWND m_hWndList = nullptr;
    // The popup's and the list's messages come here first.
    platform::WindowHook m_windowHook{this, &CKXDateScroll::OnHookedMessage};
    platform::WindowHook m_listHook{this, &CKXDateScroll::OnHookedMessage};
    platform::WindowHook m_rootHook{this, &CKXDateScroll::OnRootMessage};
    HWND m_focusWindow = nullptr;
    int m_visibleRows = 0;
    int m_stripHeight = 9;
    double m_fontSize = 8.0;
    HFONT m_font = nullptr;
    HBITMAP m_upArrow = nullptr;
    HBITMAP m_downArrow = nullptr;
    COLORREF m_listColor = 0xFFFFFF;
    COLORREF m_stripColor = 0xB46746;
    COLORREF m_selectedColor = 0x993333;
    COLORREF m_textColor = 0x000000;
    COLORREF m_selectedTextColor = 0xFFFFFF;
};
