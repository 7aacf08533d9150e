// Inside the list grid: the scroll codes and child-window styles its scroll bars and page buttons use, and
// the page buttons beside the vertical bar.
#pragma once

#include <string_view>

#include "platform/ui/window_impl.h"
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
// set of rows, and holding it repeats the request. The list keeps its two for its life and hooks each
// BUTTON window it makes; every message of the button holds the list, whose owner may let it go (and take
// the buttons away) while it handles the request.
class CKXListPageButton final : public platform::WindowImpl {
public:
    CKXListPageButton(CKXBriskList& list, int scrollCode, UINT_PTR timerId)
        : m_list(list), m_nCode(scrollCode), m_nTimerId(timerId) {}
    ~CKXListPageButton() override = default;

    // Hooks a new button window (in place of the one before).
    void Attach(HWND button);

private:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    IUnknown* MessageHolder() override;
    void Press();
    void Release();

    CKXBriskList& m_list;
    int m_nCode;
    UINT_PTR m_nTimerId;
    bool m_bPressed = false;
};
