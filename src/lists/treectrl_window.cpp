// The control window, the tree window it hosts, the user's clicks and keys, and the drawing of the item
// pictures over the tree view's own painting.
#include <algorithm>

#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/ctrlutil.h"
#include "lists/treectrl.h"
#include "platform/com/call_hold.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/page/html_dom.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

constexpr std::u16string_view kControlWindowClass = u"KarvelTreeControl";
// The parts of a row that count as the item itself: a click on one selects it. The button is kept
// out of this mask and added only in the next one, because a click on it opens or closes the item
// without selecting it.
constexpr UINT kHitItem = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
constexpr UINT kHitItemOrButton = kHitItem | TVHT_ONITEMBUTTON;
constexpr DWORD kTreeStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TVS_HASBUTTONS |
                             TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
// Pins the tree's look to one value: the four window styles give 0x56000000, and buttons (1),
// lines (2), lines at the root (4) and an always visible selection (0x20) give 0x27. A changed
// style fails the build until this number is changed with it.
static_assert(kTreeStyle == 0x56000027);

}  // namespace

bool CKXTreeCtrl::CreateControlWindow(HWND parent, const RECT& rect) {
    return CreateObjectWindow({kControlWindowClass, CS_DBLCLKS},
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, rect, parent);
}

HRESULT CKXTreeCtrl::SetObjectRects(const RECT& position, const RECT& /*clip*/) {
    PlaceControlWindow(m_hWnd, m_hWndTree, position);
    return S_OK;
}

bool CKXTreeCtrl::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    bool handled = false;
    result = HandleControlMessage(message, wParam, lParam, handled);
    return handled;
}

// Only WM_CREATE and WM_MOUSEACTIVATE set handled. The other messages do their work here and still
// go back to the caller as not handled, so their return value of 0 is no answer.
LRESULT CKXTreeCtrl::HandleControlMessage(UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/, bool& handled) {
    switch (message) {
        case WM_CREATE:
            OnCreate();
            handled = true;
            return 0;
        case WM_DESTROY:
            // A tree view does not free the image list it was given, so the control does. The
            // member is cleared in the same step, and a repeated WM_DESTROY finds nothing to free.
            if (m_hImageList) platform::ImageList_Destroy(std::exchange(m_hImageList, nullptr));
            return 0;
        case WM_SETFOCUS:
        case WM_MOUSEACTIVATE: {
            // In-place activation puts the keyboard in the tree, unless it is there already.
            const HWND focus = platform::GetFocus();
            // When the control window itself has just got the focus, it is not its own child, so
            // the focus moves on to the tree. A focus already on a window inside the control stays
            // put.
            if (m_hWndTree && focus != m_hWndTree && !platform::IsChild(m_hWnd, focus))
                platform::SetFocus(m_hWndTree);
            // MA_ACTIVATE activates without swallowing the mouse message, so the click that
            // activates the control still reaches the tree and selects or opens an item.
            if (message == WM_MOUSEACTIVATE) {
                handled = true;
                return MA_ACTIVATE;
            }
            return 0;
        }
        default:
            return 0;
    }
}

void CKXTreeCtrl::OnCreate() {
    RECT client;
    platform::GetClientRect(m_hWnd, &client);
    INITCOMMONCONTROLSEX init;
    init.dwICC = ICC_TREEVIEW_CLASSES;
    platform::InitCommonControlsEx(&init);
    const DWORD exStyle = IsInRTLMode(m_spClientSite.Get()) ? WS_EX_LAYOUTRTL : 0;
    m_hWndTree = platform::CreateWindowEx(exStyle, u"SysTreeView32", u"", kTreeStyle, 0, 0, client.right,
                                          client.bottom, m_hWnd, kTreeWindowId);
    if (!m_hWndTree) {
        // The control window still comes up without its tree: m_hWndTree stays null, and the image
        // list and cursors below are made all the same.
        KX_ASSERT_FAILED();
    } else {
        (void)m_treeHook.Attach(m_hWndTree);
        platform::TreeView_SetMemoryAccount(m_hWndTree, m_textBytes.Account());
    }

    m_hImageList =
        platform::ImageList_Create(18, 18, platform::ILC_MASK | platform::ILC_COLOR16, kTreeBuiltInImages, 0);
    // The order matters, because items refer to pictures by number and each bitmap added takes the
    // next one: with one picture to a bitmap, the closed folder is 0, the open folder 1, the
    // document 2 and the arrows 3 and 4.
    for (int id : {treeres::kClosedFolder, treeres::kOpenFolder, treeres::kDocument, treeres::kArrowUp,
                   treeres::kArrowDown}) {
        platform::UniqueGdiObject<HBITMAP> bitmap(platform::LoadBitmap(id));
        if (bitmap) platform::ImageList_AddMasked(m_hImageList, bitmap.get(), treeres::kMaskColor);
    }
    // All the pictures or none: a bitmap that failed to load would have moved the later ones down
    // a number, and items would show the wrong picture.
    if (m_hWndTree && platform::ImageList_GetImageCount(m_hImageList) == kTreeBuiltInImages)
        platform::TreeView_SetImageList(m_hWndTree, m_hImageList, TVSIL_NORMAL);
    m_hHandCursor = platform::LoadCursor(treeres::kHandCursor);
    m_hArrowCursor = platform::LoadCursor(platform::IDC_ARROW);
    m_spApp.Reset();
    GetAxApp(m_spApp.Receive());
}

// Returning true ends the message here with result as its answer; false leaves it to the tree
// view's own handling.
bool CKXTreeCtrl::OnTreeWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    if (message == WM_DESTROY) {
        // Forgotten at once, because code that fires an event looks at this handle afterwards to
        // learn whether the tree is still there.
        m_hWndTree = nullptr;
        return false;
    }
    if (message == WM_PAINT) {
        PaintTree();
        return true;
    }
    // No erase between an update and the paint that shows it: the tree does not flicker.
    if (message == WM_ERASEBKGND && m_bUpdating) return true;
    bool handled = false;
    result = ProcessTreeMessage(message, wParam, lParam, handled);
    return handled;
}

// Clicks and key presses are marked handled whatever comes of them, so the tree view's own
// selecting, opening and key navigation do not run beside the control's. A double click counts as
// one more click: on the button of an open item, the first press closes it and the second asks the
// owner to expand it.
LRESULT CKXTreeCtrl::ProcessTreeMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            handled = true;
            OnTreeClick(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_KEYDOWN:
            handled = true;
            OnTreeKeyDown(static_cast<UINT>(wParam));
            return 0;
        case WM_SETCURSOR:
            handled = OnTreeSetCursor();
            return handled ? 1 : 0;
        default:
            return 0;
    }
}

bool CKXTreeCtrl::OnTreeSetCursor() {
    POINT point;
    platform::GetCursorPos(&point);
    platform::ScreenToClient(m_hWndTree, &point);
    TVHITTESTINFO hit;
    hit.pt = point;
    // The hit test also names an item for a point in its indent or to the right of its label.
    // Those places get the arrow, as a click there does nothing; off the items the tree view picks
    // the cursor.
    if (!platform::TreeView_HitTest(m_hWndTree, &hit)) return false;
    platform::SetCursor((hit.flags & kHitItemOrButton) ? m_hHandCursor : m_hArrowCursor);
    return true;
}

void CKXTreeCtrl::OnTreeClick(POINT point) {
    if (platform::GetFocus() != m_hWndTree) platform::SetFocus(m_hWndTree);
    TVHITTESTINFO hit;
    hit.pt = point;
    const HTREEITEM item = platform::TreeView_HitTest(m_hWndTree, &hit);
    if (!item || !(hit.flags & kHitItemOrButton)) return;
    // Type, state and position are all read before the selection changes or an event fires, since
    // the owner can change the tree in answer to an event.
    const int32_t type = GetItemType(item);
    const UINT state = platform::TreeView_GetItemState(m_hWndTree, item, TVIS_SELECTED | TVIS_EXPANDED);
    const std::optional<std::u16string> position = GetItemPosition(item);
    if (!position) return;
    if (hit.flags & kHitItem) {
        // Only the selecting is skipped for an item already selected; the event below still fires,
        // so a second click reports the item again.
        if (!(state & TVIS_SELECTED)) platform::TreeView_SelectItem(m_hWndTree, item);
        FireEvent(type == TREE_ITEM_NEXT_PAGE   ? EVENT_NEXTITEM
                  : type == TREE_ITEM_PREV_PAGE ? EVENT_PREVIOUSITEM
                                                : EVENT_SELECTITEM,
                  *position);
    } else if (state & TVIS_EXPANDED) {
        // The button opens or closes the item and leaves the selection where it is: the selected item is
        // the record the owner shows beside the tree.
        CollapseItem(item);
    } else {
        // The owner expands the item with the update that brings its children.
        FireEvent(EVENT_EXPANDITEM, *position);
    }
}

void CKXTreeCtrl::CollapseItem(HTREEITEM item) {
    // The owner hears of it first and can take the tree down while it answers, hence the check
    // that follows. The selection is read only after that, so a change the owner made is taken
    // into account.
    FireItemEvent(EVENT_COLLAPSEITEM, item);
    if (!m_hWndTree) return;
    const HTREEITEM caret = platform::TreeView_GetSelection(m_hWndTree);
    // Closing an item moves a selection from below it up to the item. With B selected under A,
    // caret is B and the selection is then A, so A is reported; if A or an item outside it was
    // selected, nothing more fires.
    platform::TreeView_Expand(m_hWndTree, item, TVE_COLLAPSE);
    // The selection does not stay hidden in the closed item: it comes up to the item, whose record the
    // owner then shows.
    if (m_hWndTree && caret != item && platform::TreeView_GetSelection(m_hWndTree) == item)
        FireItemEvent(EVENT_SELECTITEM, item);
}

// Does nothing without a selected item. Every move selects first and fires its event last, so no
// branch goes on using the tree after the owner has answered.
void CKXTreeCtrl::OnTreeKeyDown(UINT key) {
    const HWND tree = m_hWndTree;
    const HTREEITEM caret = platform::TreeView_GetSelection(tree);
    if (!caret) return;
    const auto moveTo = [&](HTREEITEM target) {
        platform::TreeView_SelectItem(tree, target);
        const int32_t type = GetItemType(target);
        FireItemEvent(type == TREE_ITEM_NEXT_PAGE   ? EVENT_NEXTITEM
                      : type == TREE_ITEM_PREV_PAGE ? EVENT_PREVIOUSITEM
                                                    : EVENT_SELECTITEM,
                      target);
    };
    switch (key) {
        case VK_LEFT:
            // The first press closes an open item; the next one, with the item closed, goes to its
            // parent.
            if (IsExpanded(caret)) {
                CollapseItem(caret);
            } else if (const HTREEITEM parent = platform::TreeView_GetParent(tree, caret)) {
                platform::TreeView_SelectItem(tree, parent);
                FireItemEvent(EVENT_SELECTITEM, parent);
            }
            break;
        case VK_RIGHT:
            if (!IsExpanded(caret)) {
                // Nothing is opened here: as with a click on the button, the owner answers with an
                // update that expands the item. Only then does another press step to the first
                // child.
                FireItemEvent(EVENT_EXPANDITEM, caret);
            } else if (const HTREEITEM child = platform::TreeView_GetChild(tree, caret)) {
                platform::TreeView_SelectItem(tree, child);
                FireItemEvent(
                    GetItemType(child) == TREE_ITEM_PREV_PAGE ? EVENT_PREVIOUSITEM : EVENT_SELECTITEM, child);
            }
            break;
        case VK_UP: {
            HTREEITEM target = platform::TreeView_GetPrevSibling(tree, caret);
            if (target) {
                // The row above is the deepest last open descendant of the previous sibling. If A
                // is open with last child A2, and A2 is open with last child A2a, Up from A's next
                // sibling goes through A and A2 to A2a. Without a previous sibling it is the
                // parent, and on the first root item nothing moves.
                while (IsExpanded(target)) {
                    HTREEITEM child = platform::TreeView_GetChild(tree, target);
                    // An item can be marked expanded and have no children; the walk then stops on
                    // the item itself.
                    if (!child) break;
                    while (const HTREEITEM next = platform::TreeView_GetNextSibling(tree, child))
                        child = next;
                    target = child;
                }
            } else {
                target = platform::TreeView_GetParent(tree, caret);
            }
            if (target) moveTo(target);
            break;
        }
        case VK_DOWN: {
            HTREEITEM target = IsExpanded(caret) ? platform::TreeView_GetChild(tree, caret) : nullptr;
            // Without an open child, climbs until some level has a next sibling: from A2a, last
            // under A2, itself last under A, it tries A2a, A2 and A, and lands on A's next
            // sibling. On the last row it runs out of parents and the selection stays.
            for (HTREEITEM at = caret; !target && at; at = platform::TreeView_GetParent(tree, at))
                target = platform::TreeView_GetNextSibling(tree, at);
            if (target) moveTo(target);
            break;
        }
        case VK_NEXT:
        case VK_PRIOR: {
            // A page of rows on or back among the items shown, as far as there are items.
            const auto rows = static_cast<int>(platform::SendMessage(tree, TVM_GETVISIBLECOUNT, 0, 0));
            const WPARAM way = key == VK_NEXT ? TVGN_NEXTVISIBLE : TVGN_PREVIOUSVISIBLE;
            HTREEITEM target = caret;
            // Moves one row less than the window shows, so a row of the old page stays in view: 10
            // rows give 9 steps. The minimum of 2 makes a window of one row or none still move by
            // one.
            for (int i = 1; i < std::max(rows, 2); ++i) {
                const HTREEITEM next = platform::TreeView_GetNextItem(tree, target, way);
                if (!next) break;
                target = next;
            }
            if (target != caret) moveTo(target);
            break;
        }
        default:
            break;
    }
}

// The tree view paints into the device context passed as wParam, so its rows and the pictures go
// into one paint. The pictures must come second, or the rows would cover them.
void CKXTreeCtrl::PaintTree() {
    platform::PAINTSTRUCT paint;
    platform::BeginPaint(m_hWndTree, &paint);
    (void)m_treeHook.PassOn(WM_PAINT, reinterpret_cast<WPARAM>(paint.hdc), 0);
    DrawItemPictures(paint.hdc);
    // Cleared only now because BeginPaint can send WM_ERASEBKGND, which has to find the flag still
    // set to be held back.
    m_bUpdating = false;
    platform::EndPaint(m_hWndTree, &paint);
}

void CKXTreeCtrl::DrawItemPictures(HDC hdc) {
    RECT client;
    platform::GetClientRect(m_hWndTree, &client);
    const int indent = platform::TreeView_GetIndent(m_hWndTree);
    const HTREEITEM caret = platform::TreeView_GetSelection(m_hWndTree);
    for (HTREEITEM item = platform::TreeView_GetFirstVisible(m_hWndTree); item;
         item = platform::TreeView_GetNextVisible(m_hWndTree, item)) {
        RECT line;
        RECT text;
        if (!platform::TreeView_GetItemRect(m_hWndTree, item, &line, false) ||
            !platform::TreeView_GetItemRect(m_hWndTree, item, &text, true))
            continue;
        // The next visible item is the next one not inside a closed parent, even when it lies
        // below the window, so the loop has to stop at the bottom edge itself.
        if (line.top >= client.bottom) break;
        TVITEM data;
        data.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        data.hItem = item;
        if (!platform::TreeView_GetItem(m_hWndTree, &data)) continue;
        const int number = item == caret ? data.iSelectedImage : data.iImage;
        const int slot = number - kTreeBuiltInImages;
        // Numbers below kTreeBuiltInImages belong to the image list, which the tree view has drawn
        // already. Those above are slots: kTreeBuiltInImages + 2 is slot 2. A number beyond the
        // last slot draws nothing.
        if (slot < 0 || slot >= kTreePictureSlots) continue;
        // The picture fills the gap between the item's indent and its label. The extra step is the
        // column for lines and buttons that root items have too: with an indent of 20, an item
        // with two ancestors starts 60 from the left of its row.
        const RECT rect{line.left + indent * (CountAncestors(item) + 1), line.top, text.left, line.bottom};
        m_pictureCache.DrawPicture(m_pictureSlots[static_cast<size_t>(slot)], hdc, rect);
    }
}

// S_OK means the key was used up here, S_FALSE that it goes on to the window. Only Backspace is
// used up, and it is matched as a character message, not as a key press.
HRESULT CKXTreeCtrl::TranslateAccelerator(MSG* msg) {
    if (!msg) return E_POINTER;
    if (msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_LEFT || msg->wParam == VK_RIGHT || msg->wParam == VK_UP ||
         msg->wParam == VK_DOWN || msg->wParam == VK_PRIOR || msg->wParam == VK_NEXT))
        return S_FALSE;  // the tree window takes the arrows and the page keys itself
    if (msg->message == WM_CHAR && msg->wParam == VK_BACK) {
        const platform::CallHold hold(this);  // going back unloads the tree's page
        GoBackInHistory();
        return S_OK;
    }
    return S_FALSE;
}

// Goes from the client site through container, document and window to the page's history, and
// gives up quietly if a step is missing. The caller gets no result, so Backspace counts as used
// even when there was nowhere to go back to.
void CKXTreeCtrl::GoBackInHistory() {
    if (!m_spClientSite) return;
    platform::ComPtr<IOleContainer> container;
    platform::ComPtr<IHTMLDocument2> document;
    platform::ComPtr<IHTMLWindow2> window;
    platform::ComPtr<IOmHistory> history;
    if (FAILED(m_spClientSite->GetContainer(container.Receive())) || !container ||
        FAILED(platform::QueryInterfaceTo(container.Get(), &document)) ||
        FAILED(document->get_parentWindow(window.Receive())) || !window ||
        FAILED(window->get_history(history.Receive())) || !history)
        return;
    history->back();
}
