// The standard controls "ListBox" and "ScrollBar", system classes that exist from the start beside "Button"
// and "Edit". A list box keeps its entries, the selected entry, the caret entry and the first visible one
// and draws them one line each in its font; an owner-drawn list (LBS_OWNERDRAWFIXED) asks its parent for
// the height of its entries once, at creation (WM_MEASUREITEM), and to draw each visible entry
// (WM_DRAWITEM, with the list's font selected into the context). A scroll bar keeps its range, page and
// position and tells its parent what the user did through WM_VSCROLL (SBS_VERT) or WM_HSCROLL. Only the
// messages and styles the system uses are here.
#pragma once

#include <optional>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/wintypes.h"

// List box styles, messages and answers.
constexpr DWORD LBS_NOTIFY = 0x0001;
// A sorted list places each text it is given in order, without regard to case (after equal ones).
constexpr DWORD LBS_SORT = 0x0002;
// Without LBS_HASSTRINGS an owner-drawn list keeps the lParam of LB_ADDSTRING as the entry's data, never
// reading it as text.
constexpr DWORD LBS_OWNERDRAWFIXED = 0x0010;
constexpr DWORD LBS_HASSTRINGS = 0x0040;
// Without it a list is only ever as high as whole entries: a height given at creation, by a move or with a
// new font is cut down to the entries that fit (never below one), so no part of an entry and no empty strip
// shows below the last.
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr DWORD LBS_NOSEL = 0x4000;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;  // lParam: a buffer of LB_GETTEXTLEN + 1 characters
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETTOPINDEX = 0x018E;
// Scrolls so that the entry is the first visible one, or as near as the last page allows.
constexpr UINT LB_SETTOPINDEX = 0x0197;
// The rectangle of an entry (wParam) in client coordinates, at its place from the first visible entry.
constexpr UINT LB_GETITEMRECT = 0x0198;
// The first entry after wParam (-1: from the start), wrapping round, that starts with the text of lParam,
// without regard to case.
constexpr UINT LB_FINDSTRING = 0x018F;
constexpr UINT LB_SETCARETINDEX = 0x019E;
constexpr UINT LB_GETCARETINDEX = 0x019F;
constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
// The first entry after wParam (-1: from the start), wrapping round, whose whole text is that of lParam,
// without regard to case; for an owner-drawn list without strings, whose data is lParam.
constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
// The entry at the client point of lParam in the low word; the high word is 1 when the point lies
// outside every entry.
constexpr UINT LB_ITEMFROMPOINT = 0x01A9;
constexpr LRESULT LB_ERR = -1;

constexpr WORD LBN_SELCHANGE = 1;

// WM_VSCROLL to a list box moves its first visible entry (lines, pages, to either end, to the thumb's
// position in the high word) and leaves the selection alone.

// Scroll bar styles, the parts of SCROLLINFO and the WM_VSCROLL / WM_HSCROLL codes.
constexpr DWORD SBS_HORZ = 0x0000;
constexpr DWORD SBS_VERT = 0x0001;
constexpr DWORD SBS_RIGHTALIGN = 0x0004;
constexpr DWORD SBS_BOTTOMALIGN = 0x0004;  // of a horizontal bar

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;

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
// The same codes as WM_HSCROLL names them.
constexpr WORD SB_LINELEFT = SB_LINEUP;
constexpr WORD SB_LINERIGHT = SB_LINEDOWN;
constexpr WORD SB_PAGELEFT = SB_PAGEUP;
constexpr WORD SB_PAGERIGHT = SB_PAGEDOWN;
constexpr WORD SB_LEFT = SB_TOP;
constexpr WORD SB_RIGHT = SB_BOTTOM;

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

// The settings of a scroll bar control (bar SB_CTL) or of the window's own bar (SB_HORZ, SB_VERT, which the
// window system draws in the window's frame); answer its position.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, bool redraw);
bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
// A window's own bars are its WS_HSCROLL and WS_VSCROLL styles: SB_HORZ, SB_VERT or SB_BOTH (3) sets or
// clears them, and the client area gives them room or takes it back.
bool ShowScrollBar(HWND hwnd, int bar, bool show);

namespace detail {
// A scroll bar in the rectangle as the platform draws one: an arrow button at either end, the shaft
// between them and the thumb on it (none while the range is empty).
void DrawScrollBar(HDC hdc, const RECT& bar, bool vertical, const SCROLLINFO& info);
// Where that thumb lies on the shaft: as long as the page is of the range (a square without a page), placed
// by the position; none when the range is empty.
std::optional<RECT> ScrollThumbRect(const SCROLLINFO& info, const RECT& shaft, bool vertical);
// Where DrawScrollBar puts the thumb of a bar in the rectangle; nullopt when it draws none.
std::optional<RECT> ScrollBarThumb(const SCROLLINFO& info, const RECT& bar, bool vertical);
// What a press `along` pixels from the start of a bar `length` long and `thickness` thick does: a line
// at the arrows, else a page towards the press.
WORD ScrollCodeAt(const SCROLLINFO& info, int along, int length, int thickness);
}  // namespace detail

}  // namespace platform
