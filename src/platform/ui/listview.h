// The common controls the system uses, registered by InitCommonControlsEx: the list view
// ("SysListView32") in report mode, with its columns, rows of texts, the per-row state (focus, selection
// and the index of the row's state image), check boxes that the user advances through the state images,
// sorting by a comparison function, custom-draw notifications and state image lists. It tells its
// parent of every row state change (LVN_ITEMCHANGED, insertions included) through WM_NOTIFY. It draws a
// heading band with the column titles, and each row's state image and texts.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi_types.h"
#include "platform/ui/controls.h"
#include "platform/ui/wintypes.h"

struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;
struct HICON__;
using HICON = HICON__*;

struct INITCOMMONCONTROLSEX {
    DWORD dwSize = sizeof(INITCOMMONCONTROLSEX);
    DWORD dwICC = 0;
};
constexpr DWORD ICC_LISTVIEW_CLASSES = 0x00000001;
constexpr DWORD ICC_BAR_CLASSES = 0x00000004;

// What every WM_NOTIFY carries first.
struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

constexpr UINT NM_CLICK = static_cast<UINT>(-2);
constexpr UINT NM_CUSTOMDRAW = static_cast<UINT>(-12);
constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101);

// Custom draw: the stages and the answers.
constexpr DWORD CDDS_PREPAINT = 0x00000001;
constexpr DWORD CDDS_POSTPAINT = 0x00000002;
constexpr DWORD CDDS_ITEM = 0x00010000;
constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
constexpr LRESULT CDRF_DODEFAULT = 0x00000000;
constexpr LRESULT CDRF_SKIPDEFAULT = 0x00000004;
constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x00000010;
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x00000020;
// The item's state in uItemState.
constexpr UINT CDIS_SELECTED = 0x0001;
constexpr UINT CDIS_FOCUS = 0x0010;

// hdc is the control's paint context, clipped to what is being painted.
struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage = 0;
    HDC hdc = nullptr;
    RECT rc;
    uintptr_t dwItemSpec = 0;  // the row (list view) or the item handle (tree view)
    UINT uItemState = 0;
    LPARAM lItemlParam = 0;
};

// A control that shows tips for its own items asks its parent for an item's text when the tip is due:
// WM_NOTIFY with this code, idFrom the item. The parent points lpszText at its answer (szText will do).
constexpr UINT TTN_GETDISPINFOW = static_cast<UINT>(-530);
struct NMTTDISPINFOW {
    NMHDR hdr;
    const char16_t* lpszText = nullptr;
    char16_t szText[80] = {};
    UINT uFlags = 0;
    LPARAM lParam = 0;
};

struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = 0;
    COLORREF clrTextBk = 0;
    int iSubItem = 0;
};

// List-view styles and messages.
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;

constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_REDRAWITEMS = LVM_FIRST + 21;
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr UINT LVM_SORTITEMS = LVM_FIRST + 48;
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr UINT LVM_GETSUBITEMRECT = LVM_FIRST + 56;
constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;

constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;

constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT index) { return index << 12; }
constexpr UINT STATEIMAGEMASKTOINDEX(UINT state) { return (state & LVIS_STATEIMAGEMASK) >> 12; }

constexpr int LVNI_FOCUSED = 0x0001;
constexpr int LVNI_SELECTED = 0x0002;

constexpr int LVSIL_NORMAL = 0;
constexpr int LVSIL_SMALL = 1;
constexpr int LVSIL_STATE = 2;

constexpr int LVIR_BOUNDS = 0;

constexpr UINT LVCF_FMT = 0x0001;
constexpr UINT LVCF_WIDTH = 0x0002;
constexpr UINT LVCF_TEXT = 0x0004;
constexpr int LVCFMT_LEFT = 0x0000;
constexpr int LVCFMT_RIGHT = 0x0001;
constexpr int LVCFMT_CENTER = 0x0002;

struct LVITEM {
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    const char16_t* pszText = nullptr;  // in: the text to set; out: see cchTextMax
    char16_t* pszTextOut = nullptr;     // LVM_GETITEMW / LVM_GETITEMTEXTW copy into this buffer
    int cchTextMax = 0;
    LPARAM lParam = 0;
};

struct LVCOLUMN {
    UINT mask = 0;
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    const char16_t* pszText = nullptr;
};

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
};

// Orders two rows by their lParam values: negative, zero or positive.
using PFNLVCOMPARE = int (*)(LPARAM first, LPARAM second, LPARAM sortParam);

namespace platform {

bool InitCommonControlsEx(const ::INITCOMMONCONTROLSEX* init);
// A common control tells its parent through WM_NOTIFY; the header's sender and id are filled in here.
LRESULT NotifyParent(HWND hwnd, NMHDR& header);

// Image lists hold images by index: an icon handle (which names the image without pixels), or the pixels
// of a bitmap cut to the list's image size, with a mask colour that drawing leaves out.
constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR16 = 0x0010;
constexpr UINT ILC_COLOR32 = 0x0020;
constexpr UINT ILD_NORMAL = 0x0000;
HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow);
bool ImageList_Destroy(HIMAGELIST list);
// The index of the added image, -1 for a null icon or list.
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
// Adds the bitmap as images of the list's width, side by side; answers the index of the first, -1 for an
// unknown list or bitmap or one narrower than an image.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF maskColor);
int ImageList_GetImageCount(HIMAGELIST list);
bool ImageList_GetIconSize(HIMAGELIST list, int* width, int* height);
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
// Draws an image at (x, y): a bitmap without its mask colour, a module icon with its transparency; false
// for an icon without pixels (the list view's own boxes) or a bad index.
bool ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style);

// The list view's layout, fixed so that tests can point at a row's state image.
inline constexpr int kListHeaderHeight = 20;
inline constexpr int kListRowHeight = 17;
inline constexpr int kListStateImageWidth = 16;

LRESULT ListViewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
