// The standard control "ComboBox" in its drop-down list kind (CBS_DROPDOWNLIST): a face that shows the
// selected entry as its window text and a list that drops below it. The entries live in that list, a
// hidden "ListBox" popup owned by the combo box, and every change the user makes to the selection, with
// the mouse in the dropped list or with the keys on the face, comes back to the combo box as the list's
// WM_COMMAND with LBN_SELCHANGE, as a procedure that subclasses the combo box expects. The parent hears
// CBN_SELCHANGE and CBN_CLOSEUP, and WM_CTLCOLORLISTBOX with the list's context and handle each time the
// list drops.
#pragma once

#include "platform/ui/wintypes.h"

constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_AUTOHSCROLL = 0x0040;  // of the edit of other kinds; a drop-down list has none
constexpr DWORD CBS_SORT = 0x0100;

constexpr UINT CB_LIMITTEXT = 0x0141;  // kept: a drop-down list has no text to limit
constexpr UINT CB_ADDSTRING = 0x0143;  // answers the entry's index (its sorted place under CBS_SORT)
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;  // lParam: a buffer of CB_GETLBTEXTLEN + 1 characters
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_RESETCONTENT = 0x014B;
// The first entry after wParam (-1: from the start), wrapping round, that starts with the text of lParam
// without regard to case; CB_SELECTSTRING also selects it (no notification).
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SELECTSTRING = 0x014D;
constexpr UINT CB_SETCURSEL = 0x014E;  // -1 clears the selection; no notification
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr UINT CB_GETITEMHEIGHT = 0x0154;
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
// As CB_FINDSTRING, for the whole text.
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr LRESULT CB_ERR = -1;

constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;

namespace platform {

LRESULT ComboBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The dropped list of a combo box (null while the combo box has none).
HWND ComboBoxDropList(HWND combo);

}  // namespace platform
