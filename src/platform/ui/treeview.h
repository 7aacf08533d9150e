// The tree view common control ("SysTreeView32", registered by InitCommonControlsEx with
// ICC_TREEVIEW_CLASSES): items with a text, two image numbers (one for the caret item), a parameter, a
// state (selected, expanded) and a height in rows (TVIF_INTEGRAL), linked into a tree of siblings and
// children. It draws itself for real: the connecting lines, the expand buttons, the images of its normal
// image list and the texts in its font, the selected ones highlighted; through custom draw (NM_CUSTOMDRAW)
// its parent may draw any item itself. A WM_PAINT whose wParam carries a context paints into that context.
// Its parent also hears when an item starts being dragged (TVN_BEGINDRAG), unless TVS_DISABLEDRAGDROP.
//
// It keeps a scroll position, the item shown at the top (TVGN_FIRSTVISIBLE), which TVM_ENSUREVISIBLE,
// TVM_SELECTITEM with TVGN_FIRSTVISIBLE, WM_VSCROLL and the mouse wheel move, but it draws no scroll bars
// (its owners size it or scroll it themselves). Its layout is fixed (kTreeIndent, and rows of
// kTreeItemHeight unless its font needs more) so that tests can point at an item's button, icon and label.
// A handle names one item for the life of the process, so a handle kept after its item was deleted is
// refused rather than taken for another item.
//
// The items of a tree that a page fills (a control's) draw from the page's memory account
// (TreeView_SetMemoryAccount): an item or a text past it is refused, TVM_INSERTITEMW and TVM_SETITEMW then
// answering failure with ERROR_NOT_ENOUGH_MEMORY.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/memory_account.h"

#include "platform/ui/listview.h"
#include "platform/ui/wintypes.h"

struct HTREEITEM__;
using HTREEITEM = HTREEITEM__*;

constexpr DWORD ICC_TREEVIEW_CLASSES = 0x00000002;

// Styles.
constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
constexpr DWORD TVS_DISABLEDRAGDROP = 0x0010;
constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;

// Messages.
constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;
constexpr UINT TVM_EXPAND = TV_FIRST + 2;
constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;
constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
constexpr UINT TVM_GETINDENT = TV_FIRST + 6;
constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;
constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;
constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;
constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;
// The rows of the item height that fit in the client area.
constexpr UINT TVM_GETVISIBLECOUNT = TV_FIRST + 16;
constexpr UINT TVM_HITTEST = TV_FIRST + 17;
// Opens the item's ancestors and scrolls as little as shows it; answers whether anything moved.
constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;
constexpr UINT TVM_GETITEMHEIGHT = TV_FIRST + 28;
constexpr UINT TVM_GETITEMSTATE = TV_FIRST + 39;
constexpr UINT TVM_INSERTITEMW = TV_FIRST + 50;
constexpr UINT TVM_GETITEMW = TV_FIRST + 62;
constexpr UINT TVM_SETITEMW = TV_FIRST + 63;

// The special handles of insertion.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));

// TVM_GETNEXTITEM and TVM_SELECTITEM (TVGN_CARET selects, TVGN_FIRSTVISIBLE scrolls to the item).
constexpr WPARAM TVGN_ROOT = 0x0000;
constexpr WPARAM TVGN_NEXT = 0x0001;
constexpr WPARAM TVGN_PREVIOUS = 0x0002;
constexpr WPARAM TVGN_PARENT = 0x0003;
constexpr WPARAM TVGN_CHILD = 0x0004;
constexpr WPARAM TVGN_FIRSTVISIBLE = 0x0005;
constexpr WPARAM TVGN_NEXTVISIBLE = 0x0006;
constexpr WPARAM TVGN_PREVIOUSVISIBLE = 0x0007;
constexpr WPARAM TVGN_CARET = 0x0009;
constexpr WPARAM TVGN_LASTVISIBLE = 0x000A;

// TVM_EXPAND.
constexpr WPARAM TVE_COLLAPSE = 0x0001;
constexpr WPARAM TVE_EXPAND = 0x0002;
constexpr WPARAM TVE_TOGGLE = 0x0003;

// TVM_SETIMAGELIST and TVM_GETIMAGELIST.
constexpr WPARAM TVSIL_NORMAL = 0;

constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIF_CHILDREN = 0x0040;
constexpr UINT TVIF_INTEGRAL = 0x0080;

constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_EXPANDED = 0x0020;

// TVM_HITTEST: where the point lies.
constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
constexpr UINT TVHT_ABOVE = 0x0100;
constexpr UINT TVHT_BELOW = 0x0200;
constexpr UINT TVHT_TORIGHT = 0x0400;
constexpr UINT TVHT_TOLEFT = 0x0800;

struct TVITEM {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0;
    UINT stateMask = 0;
    const char16_t* pszText = nullptr;  // in: the text to set
    char16_t* pszTextOut = nullptr;     // TVM_GETITEMW copies at most cchTextMax - 1 characters here
    int cchTextMax = 0;
    int iImage = 0;
    int iSelectedImage = 0;
    int cChildren = 0;  // out only: whether the item has children
    LPARAM lParam = 0;
    int iIntegral = 1;  // the item's height in rows of the tree's item height
};

struct TVINSERTSTRUCT {
    HTREEITEM hParent = nullptr;       // TVI_ROOT or null: the top level
    HTREEITEM hInsertAfter = nullptr;  // TVI_FIRST, TVI_LAST or a child of hParent
    TVITEM item;
};

// Notifications (WM_NOTIFY) to the parent.
constexpr UINT TVN_BEGINDRAGW = static_cast<UINT>(-456);

// TVN_BEGINDRAGW: the item pressed (handle, state, parameter) and where it was pressed.
struct NMTREEVIEW {
    NMHDR hdr;
    UINT action = 0;
    TVITEM itemOld;
    TVITEM itemNew;
    POINT ptDrag;
};

// NM_CUSTOMDRAW of a tree: dwItemSpec is the item's handle; the parent may change clrText for an item the
// tree draws itself.
struct NMTVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText = 0;
    COLORREF clrTextBk = 0;
    int iLevel = 0;
};

struct TVHITTESTINFO {
    POINT pt;  // in the tree's client coordinates
    UINT flags = 0;
    HTREEITEM hItem = nullptr;
};

namespace platform {

// The tree view's layout.
inline constexpr int kTreeIndent = 19;
inline constexpr int kTreeItemHeight = 18;
inline constexpr int kTreeButtonSize = 9;

LRESULT TreeViewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The message wrappers, as the common-control header names them. TreeView_GetItemRect hands the item over
// in the rectangle's first bytes, as TVM_GETITEMRECT expects; it answers false for an item that is not
// visible (an ancestor collapsed).
HTREEITEM TreeView_InsertItem(HWND hwnd, const TVINSERTSTRUCT* insert);
bool TreeView_DeleteItem(HWND hwnd, HTREEITEM item);
bool TreeView_DeleteAllItems(HWND hwnd);
bool TreeView_Expand(HWND hwnd, HTREEITEM item, WPARAM code);
bool TreeView_GetItemRect(HWND hwnd, HTREEITEM item, RECT* rect, bool textOnly);
HTREEITEM TreeView_GetNextItem(HWND hwnd, HTREEITEM item, WPARAM code);
inline HTREEITEM TreeView_GetRoot(HWND hwnd) { return TreeView_GetNextItem(hwnd, nullptr, TVGN_ROOT); }
inline HTREEITEM TreeView_GetChild(HWND hwnd, HTREEITEM item) {
    return TreeView_GetNextItem(hwnd, item, TVGN_CHILD);
}
inline HTREEITEM TreeView_GetNextSibling(HWND hwnd, HTREEITEM item) {
    return TreeView_GetNextItem(hwnd, item, TVGN_NEXT);
}
inline HTREEITEM TreeView_GetPrevSibling(HWND hwnd, HTREEITEM item) {
    return TreeView_GetNextItem(hwnd, item, TVGN_PREVIOUS);
}
inline HTREEITEM TreeView_GetParent(HWND hwnd, HTREEITEM item) {
    return TreeView_GetNextItem(hwnd, item, TVGN_PARENT);
}
inline HTREEITEM TreeView_GetSelection(HWND hwnd) { return TreeView_GetNextItem(hwnd, nullptr, TVGN_CARET); }
inline HTREEITEM TreeView_GetFirstVisible(HWND hwnd) {
    return TreeView_GetNextItem(hwnd, nullptr, TVGN_FIRSTVISIBLE);
}
inline HTREEITEM TreeView_GetNextVisible(HWND hwnd, HTREEITEM item) {
    return TreeView_GetNextItem(hwnd, item, TVGN_NEXTVISIBLE);
}
inline HTREEITEM TreeView_GetPrevVisible(HWND hwnd, HTREEITEM item) {
    return TreeView_GetNextItem(hwnd, item, TVGN_PREVIOUSVISIBLE);
}
bool TreeView_EnsureVisible(HWND hwnd, HTREEITEM item);
// Makes the item the caret item (null: none), expanding its ancestors so that it shows.
bool TreeView_SelectItem(HWND hwnd, HTREEITEM item);
bool TreeView_GetItem(HWND hwnd, TVITEM* item);
bool TreeView_SetItem(HWND hwnd, const TVITEM* item);
UINT TreeView_GetItemState(HWND hwnd, HTREEITEM item, UINT mask);
HTREEITEM TreeView_HitTest(HWND hwnd, TVHITTESTINFO* info);
int TreeView_GetIndent(HWND hwnd);
UINT TreeView_GetCount(HWND hwnd);
HIMAGELIST TreeView_SetImageList(HWND hwnd, HIMAGELIST list, WPARAM kind);
// The items of the tree draw from `account` from now on, those it holds already among them.
void TreeView_SetMemoryAccount(HWND hwnd, std::shared_ptr<MemoryAccount> account);

}  // namespace platform
