// The standard controls "ListBox" and "ScrollBar", system classes that exist from the start beside "Button"
// and "Edit". A list box keeps its entries, the selected entry, the caret entry and the first visible one
// and draws them one line each in its font; a scroll bar keeps its range, page and position and tells its
// parent what the user did through WM_VSCROLL (SBS_VERT) or WM_HSCROLL. Only the messages and styles the
// system uses are here.
#pragma once

#include "platform/ui/wintypes.h"

// List box styles, messages and answers.
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_HASSTRINGS = 0x0040;
constexpr DWORD LBS_NOSEL = 0x4000;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;  // lParam: a buffer of LB_GETTEXTLEN + 1 characters
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETTOPINDEX = 0x018E;
// The first entry after wParam (-1: from the start), wrapping round, that starts with the text of lParam,
// without regard to case.
constexpr UINT LB_FINDSTRING = 0x018F;
constexpr UINT LB_SETCARETINDEX = 0x019E;
constexpr UINT LB_GETCARETINDEX = 0x019F;
constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
// The entry at the client point of lParam in the low word; the high word is 1 when the point lies
// outside every entry.
constexpr UINT LB_ITEMFROMPOINT = 0x01A9;
constexpr LRESULT LB_ERR = -1;

constexpr WORD LBN_SELCHANGE = 1;

// Scroll bar styles, the parts of SCROLLINFO and the WM_VSCROLL / WM_HSCROLL codes.
constexpr DWORD SBS_HORZ = 0x0000;
constexpr DWORD SBS_VERT = 0x0001;
constexpr DWORD SBS_RIGHTALIGN = 0x0004;

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;

constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_ENDSCROLL = 8;

struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

constexpr UINT SBM_SETSCROLLINFO = 0x00E9;  // wParam: redraw; lParam: SCROLLINFO*
constexpr UINT SBM_GETSCROLLINFO = 0x00EA;  // lParam: SCROLLINFO*

namespace platform {

LRESULT ListBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ScrollBarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The scroll bar control's settings (bar SB_CTL; the window's own bars are not kept); answer its position.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, bool redraw);
bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);

}  // namespace platform
