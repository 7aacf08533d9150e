// Inside the list grid: the scroll codes and child-window styles its scroll bars and page buttons use, and
// the page buttons beside the vertical bar.
#pragma once

#include <string_view>

#include "platform/ui/wintypes.h"

class CKXBriskList;

namespace listctl {

// WM_HSCROLL and WM_VSCROLL codes (low word of wParam).
inline constexpr int kLineUp = 0;  // also line left
inline constexpr int kLineDown = 1;
inline constexpr int kPageUp = 2;
inline constexpr int kPageDown = 3;
inline constexpr int kThumbPosition = 4;
inline constexpr int kThumbTrack = 5;
inline constexpr int kTop = 6;
inline constexpr int kBottom = 7;
inline constexpr int kEndScroll = 8;

// Scroll bar and button styles.
inline constexpr DWORD kSbsHorz = 0x0000;
inline constexpr DWORD kSbsVert = 0x0001;
inline constexpr DWORD kSbsBottomAlign = 0x0004;
inline constexpr DWORD kSbsRightAlign = 0x0004;
inline constexpr DWORD kBsBitmap = 0x0080;
inline constexpr UINT kBmSetState = 0x00F3;
inline constexpr UINT kBmSetImage = 0x00F7;

inline constexpr std::u16string_view kScrollBarClass = u"ScrollBar";
inline constexpr std::u16string_view kButtonClass = u"Button";

}  // namespace listctl

// A page button beside the list's vertical scroll bar: pressing it asks the owner for the previous or next
// set of rows, and holding it repeats the request.
class CKXListPageButton {
public:
    // Subclasses the button window; the object lives until the window is destroyed.
    static void Attach(HWND button, CKXBriskList* list, int scrollCode, UINT_PTR timerId);

private:
    CKXListPageButton(CKXBriskList* list, int scrollCode, UINT_PTR timerId)
        : m_pList(list), m_nCode(scrollCode), m_nTimerId(timerId) {}
    static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Press(HWND hwnd);
    void Release(HWND hwnd);

    CKXBriskList* m_pList;
    int m_nCode;
    UINT_PTR m_nTimerId;
    WNDPROC m_previousProc = nullptr;
    bool m_bPressed = false;
};
