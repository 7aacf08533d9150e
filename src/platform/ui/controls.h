// The standard controls "Button" and "Edit", system classes that exist from the start. Each keeps the
// state its messages read and write and tells its parent what the user did through WM_COMMAND (and,
// for an owner-drawn button, asks the parent to draw it with WM_DRAWITEM); their own drawing is minimal.
// Only the messages and styles the system uses are here.
#pragma once

#include "platform/ui/wintypes.h"

struct HDC__;
using HDC = HDC__*;

// WM_GETDLGCODE answers of the controls.
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Button styles (the low four bits are the kind) and messages.
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_CHECKBOX = 0x0002;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_RADIOBUTTON = 0x0004;
constexpr DWORD BS_3STATE = 0x0005;
constexpr DWORD BS_AUTO3STATE = 0x0006;
constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
constexpr DWORD BS_OWNERDRAW = 0x000B;
constexpr DWORD BS_TYPEMASK = 0x000F;
// A push button that shows the picture BM_SETIMAGE gives it (the caller keeps owning the picture; the
// message answers the one given before).
constexpr DWORD BS_BITMAP = 0x0080;
constexpr DWORD BS_VCENTER = 0x0C00;
constexpr DWORD BS_MULTILINE = 0x2000;
constexpr DWORD BS_FLAT = 0x8000;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT BM_SETIMAGE = 0x00F7;

constexpr WPARAM BST_UNCHECKED = 0x0000;
constexpr WPARAM BST_CHECKED = 0x0001;
constexpr WPARAM BST_INDETERMINATE = 0x0002;
constexpr LRESULT BST_PUSHED = 0x0004;
constexpr LRESULT BST_FOCUS = 0x0008;

// WM_COMMAND notification codes (high word of wParam).
constexpr WORD BN_CLICKED = 0;
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD EN_VSCROLL = 0x0602;

// Edit styles and messages. An edit keeps its text, its selection (start and end, end may lie before
// start), its limit of characters (30000 until set; EM_LIMITTEXT 0 lifts it to 0x7FFFFFFE) and, multi-line,
// its first visible line. Typed characters (WM_CHAR) replace the selection unless the edit is read-only;
// each change of the text through typing or WM_SETTEXT of a single-line edit tells the parent EN_CHANGE,
// as the platform always did (a multi-line edit does not for WM_SETTEXT). Typing and EM_REPLACESEL mark the
// text modified (EM_GETMODIFY); WM_SETTEXT and EM_SETMODIFY clear the mark. Taking the focus tells the
// parent EN_SETFOCUS. Left, Right, Home and End move the caret, with Shift held extending the
// selection. WM_COPY puts the selected text on the clipboard (a password edit's never), WM_CUT also takes
// it out, WM_PASTE puts the clipboard's text in place of the selection (a single-line edit its first line
// only), WM_CLEAR deletes the selection; Ctrl+X, Ctrl+C and Ctrl+V send the first three. A right click
// (WM_CONTEXTMENU that the edit gets to handle) shows the edit's context menu: Cut, Copy, Paste, Delete and
// Select All, each greyed when it would do nothing; the item chosen sends the edit its message.
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_CENTER = 0x0001;
constexpr DWORD ES_RIGHT = 0x0002;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
// The selection shows while the edit does not have the focus too (without the caret).
constexpr DWORD ES_NOHIDESEL = 0x0100;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_WANTRETURN = 0x1000;

// EM_GETSEL answers MAKELONG(start, end) and writes them through non-null DWORD pointers in wParam and
// lParam; EM_SETSEL takes (start, end), end -1 meaning the end of the text and start -1 removing the
// selection.
constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_GETRECT = 0x00B2;
constexpr UINT EM_LINESCROLL = 0x00B6;  // lParam lines down (negative: up)
constexpr UINT EM_GETMODIFY = 0x00B8;
constexpr UINT EM_SETMODIFY = 0x00B9;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = 0x00C5;
constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr UINT EM_SETREADONLY = 0x00CF;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
// EM_SETMARGINS sets the room left of the text (EC_LEFTMARGIN, the low word of lParam) and right of it
// (EC_RIGHTMARGIN, the high word), one pixel each until set; EC_USEFONTINFO puts them back to that.
// EM_GETMARGINS answers MAKELONG(left, right).
constexpr UINT EM_SETMARGINS = 0x00D3;
constexpr UINT EM_GETMARGINS = 0x00D4;
constexpr WPARAM EC_LEFTMARGIN = 0x0001;
constexpr WPARAM EC_RIGHTMARGIN = 0x0002;
constexpr WPARAM EC_USEFONTINFO = 0xFFFF;

// Static styles.
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_BITMAP = 0x000E;
constexpr DWORD SS_TYPEMASK = 0x001F;
constexpr UINT STM_SETIMAGE = 0x0172;
constexpr UINT STM_GETIMAGE = 0x0173;
constexpr WPARAM IMAGE_BITMAP = 0;

// What WM_MEASUREITEM and WM_DRAWITEM carry in lParam.
constexpr UINT ODT_LISTBOX = 2;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODA_FOCUS = 0x0004;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_FOCUS = 0x0010;

// The parent fills in itemHeight (and may fill in itemWidth).
struct MEASUREITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemWidth = 0;
    UINT itemHeight = 0;
    uintptr_t itemData = 0;
};

struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;  // (UINT)-1 for the focus of an empty list
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;  // the control's paint context, clipped to what is being painted
    RECT rcItem;
    uintptr_t itemData = 0;
};

namespace platform {

// The window procedures of the two classes.
// "Static": a plain window, except for a child: an SS_BITMAP static draws the bitmap STM_SETIMAGE gave it
// (not owned) at its top left corner, and a static with a text draws it in its font on the brush its parent
// answers to WM_CTLCOLORSTATIC.
LRESULT StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ButtonWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
