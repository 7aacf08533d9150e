// Events to the owner and the recorder, and the tree's face to test tools (IKXAutomation).
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "lists/treectrl.h"
#include "platform/com/call_hold.h"
#include "platform/com/safearray.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

// The position a test tool names: element 0 of an array of VARIANTs; empty when there is none.
std::u16string PositionParameter(const VARIANT& params) {
    // A missing element, or one that is not a string, ends up as the same empty text, which both
    // callers treat as no position given.
    const VARIANT element = platform::ArrayElement(params, 0);
    return element.Dereference().vt() == VT_BSTR ? element.Dereference().bstrVal().Text() : std::u16string();
}

// Names the request that replays the event: what the recorder stores here comes back through
// HandleAutoRequest. Everything outside the four listed events is recorded as a selection.
AUTO_REQID RecorderRequest(EVENTTYPE event) {
    switch (event) {
        case EVENT_COLLAPSEITEM:
            return REQID_COLLAPSEITEM;
        case EVENT_EXPANDITEM:
            return REQID_EXPANDITEM;
        case EVENT_NEXTITEM:
            return REQID_GOTONEXTPAGE;
        case EVENT_PREVIOUSITEM:
            return REQID_GOTOPREVPAGE;
        default:
            return REQID_SELECTITEM;
    }
}

}  // namespace

// ----- Events -----

void CKXTreeCtrl::FireEvent(EVENTTYPE event, std::u16string_view position) {
    // The event number is checked against the table first, so a value outside it is traced with an
    // empty name instead of reading past the end.
    const std::u16string_view name =
        event >= 0 && static_cast<size_t>(event) < EventTypeNames.size() ? EventTypeNames[event] : u"";
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, u"TreeCtrl event %s was triggered.", name);
    // The owner may let the tree go in its handler; the recorder's event below still reads its members.
    const platform::CallHold hold(this);
    // Unlike the field control, the tree neither guards against re-entry nor heeds the answer.
    if (const platform::ComPtr<IKXControlUI> owner = m_spCallback) {
        VARIANT_BOOL proceed = VARIANT_FALSE;
        owner->OnControlEvent(event, VARIANT(BSTR(position)), 0, &proceed);
    }
    // Read only after the owner's handler has returned, so the recorder is reached through
    // whatever application the control holds by then.
    const platform::ComPtr<IKXApp> app = m_spApp;
    VARIANT_BOOL recording = VARIANT_FALSE;
    // The owner has already been told at this point; without an application, or when it is not
    // recording, only the recorder's part is skipped.
    if (!app || FAILED(app->IsRecording(&recording)) || recording != VARIANT_TRUE) return;
    platform::ComPtr<IKXPropertySet> args;
    app->NewPropertySet(args.Receive());
    // The paging events carry no position, since their replay finds the paging item by its place
    // under the root. If no property set could be made, the event still goes out, with null
    // arguments.
    if (args && (event == EVENT_COLLAPSEITEM || event == EVENT_EXPANDITEM || event == EVENT_SELECTITEM)) {
        VARIANT_BOOL set = VARIANT_FALSE;
        args->SetProperty(BSTR(u"item"), BSTR(position), &set);
    }
    app->FireRecorderEvent(RecorderRequest(event), m_pSelfAutomation, OBJTYPE_TREECONTROL, args.Get());
}

void CKXTreeCtrl::FireItemEvent(EVENTTYPE event, HTREEITEM item) {
    // The position is worked out as text before anyone is told, so the owner may delete the item
    // while handling the event. An item without a position fires nothing.
    if (const std::optional<std::u16string> position = GetItemPosition(item)) FireEvent(event, *position);
}

// ----- IKXAutomation -----

HRESULT CKXTreeCtrl::GetParent(IKXAutomation** parent) {
    if (!parent) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    if (!m_spParentAutomation) {
        KX_ASSERT_FAILED();
        return E_FAIL;
    }
    return m_spParentAutomation.CopyTo(parent);
}

// Items are not automation objects of their own: a test tool reaches them by outline position,
// through GetProperty and HandleAutoRequest.
HRESULT CKXTreeCtrl::GetChild(AUTO_OBJECTTYPE, const BSTR&, IKXAutomation**) {
    return OLE_E_PROMPTSAVECANCELLED;
}
HRESULT CKXTreeCtrl::GetChildNames(AUTO_OBJECTTYPE, VARIANT*) { return OLE_E_PROMPTSAVECANCELLED; }
HRESULT CKXTreeCtrl::GetAllProperties(VARIANT*) { return S_OK; }
HRESULT CKXTreeCtrl::GetLastErrorCode(int16_t*) { return S_OK; }
HRESULT CKXTreeCtrl::GetLastErrorText(BSTR*) { return S_OK; }

// The first four names are answered from the control itself; the other four concern one item,
// whose position is element 0 of auxParams. The value is emptied before anything else, so a failed
// call leaves no stale result in it.
HRESULT CKXTreeCtrl::GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t /*auxCount*/,
                                 VARIANT* value) {
    if (!value) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *value = VARIANT();
    const std::u16string& property = name.Text();
    if (property == u"ActiveItem") {
        // This is the tree view's own selection, not the cursor m_hCurrentItem. With nothing
        // selected the answer is S_OK and an empty value.
        const HTREEITEM caret = m_hWndTree ? platform::TreeView_GetSelection(m_hWndTree) : nullptr;
        if (const std::optional<std::u16string> position = GetItemPosition(caret))
            *value = VARIANT(BSTR(*position));
        return S_OK;
    }
    if (property == u"ObjType") {
        *value = VARIANT(static_cast<int32_t>(OBJTYPE_TREECONTROL));
        return S_OK;
    }
    if (property == u"Name") {
        *value = VARIANT(u"KarvTree");
        return S_OK;
    }
    if (property == u"HtmlID") {
        if (m_automationProperties.GetCount() == 0) return E_INVALIDARG;
        *value = VARIANT(BSTR(m_automationProperties[0]));
        return S_OK;
    }
    // Unknown names are turned away before the parameters are looked at, so a wrong name and a
    // missing position give different errors.
    if (property != u"ItemSelected" && property != u"ItemExpanded" && property != u"ItemText" &&
        property != u"ItemChildCount")
        return OLE_E_WRONGCOMPOBJ;
    if (!auxParams.Dereference().parray()) {
        KX_ASSERT_FAILED();
        return OLE_E_STATIC;
    }
    const std::u16string position = PositionParameter(auxParams);
    if (position.empty()) return OLE_E_STATIC;

    // Reading a property leaves the cursor of the item commands where it was.
    const HTREEITEM saved = m_hCurrentItem;
    // PositionOnItem serves as the lookup from position to item. Its result is read from the
    // cursor, not from the HRESULT, so this relies on the cursor being null when the position
    // names no item.
    IKXTreeCtrl* self = this;
    self->PositionOnItem(BSTR(position));
    const HTREEITEM item = m_hCurrentItem;
    m_hCurrentItem = saved;

    // For an item that is not there these two answer 0 with S_OK, while the text and the child
    // count fail with OLE_E_INVALIDHWND.
    if (property == u"ItemSelected" || property == u"ItemExpanded") {
        const UINT flag = property == u"ItemSelected" ? TVIS_SELECTED : TVIS_EXPANDED;
        const bool set = item && (platform::TreeView_GetItemState(m_hWndTree, item, flag) & flag);
        *value = VARIANT(static_cast<int32_t>(set ? 1 : 0));
        return S_OK;
    }
    if (!item) return OLE_E_INVALIDHWND;
    if (property == u"ItemText") {
        // The size passed includes the terminator, so a text longer than 127 characters comes back
        // cut.
        char16_t buffer[128] = {};
        TVITEM data;
        data.mask = TVIF_TEXT;
        data.hItem = item;
        data.pszTextOut = buffer;
        data.cchTextMax = static_cast<int>(std::size(buffer));
        if (!platform::TreeView_GetItem(m_hWndTree, &data)) return OLE_E_INVALIDHWND;
        *value = VARIANT(buffer);
        return S_OK;
    }
    // Counts direct children without the paging items: a previous-page item, two leaves and a
    // next-page item give 2. A placeholder child does count.
    int32_t count = 0;
    for (HTREEITEM child = platform::TreeView_GetChild(m_hWndTree, item); child;
         child = platform::TreeView_GetNextSibling(m_hWndTree, child)) {
        const int32_t type = GetItemType(child);
        if (type != TREE_ITEM_NEXT_PAGE && type != TREE_ITEM_PREV_PAGE) ++count;
    }
    *value = VARIANT(count);
    return S_OK;
}

// Replays a request as mouse clicks, so the same handling runs as for a user. S_OK therefore does
// not promise that the item has changed: that is up to the owner.
HRESULT CKXTreeCtrl::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* /*result*/) {
    const platform::ComPtr<IKXApp> app = m_spApp;
    // Each case leaves the switch with break, not return, so that this call is always paired with
    // NotifyTimer(1) at the end, on the same application object.
    if (app) app->NotifyTimer(0);
    HRESULT hr = S_OK;
    switch (request) {
        case REQID_GOTONEXTPAGE:
        case REQID_GOTOPREVPAGE: {
            HTREEITEM marker =
                m_hRootItem && m_hWndTree ? platform::TreeView_GetChild(m_hWndTree, m_hRootItem) : nullptr;
            // The previous-page item is looked for only as the root's first child, the next-page
            // item only as its last, hence the walk to the final sibling.
            if (request == REQID_GOTONEXTPAGE) {
                while (const HTREEITEM next =
                           marker ? platform::TreeView_GetNextSibling(m_hWndTree, marker) : nullptr)
                    marker = next;
            }
            const int32_t wanted = request == REQID_GOTONEXTPAGE ? TREE_ITEM_NEXT_PAGE : TREE_ITEM_PREV_PAGE;
            // When there is no such paging item, nothing is clicked and the request still answers
            // S_OK.
            if (marker && GetItemType(marker) == wanted) hr = ClickItem(marker, false);
            break;
        }
        case REQID_EXPANDITEM:
        case REQID_COLLAPSEITEM:
        case REQID_SELECTITEM: {
            const std::u16string position = PositionParameter(param);
            if (position.empty()) {
                hr = OLE_E_INVALIDHWND;
                break;
            }
            const HTREEITEM saved = m_hCurrentItem;
            IKXTreeCtrl* self = this;
            self->PositionOnItem(BSTR(position));
            const HTREEITEM item = m_hCurrentItem;
            // The cursor is put back before the click, because the owner may answer the click with
            // item commands that move it.
            m_hCurrentItem = saved;
            if (!item) {
                hr = OLE_E_INVALIDHWND;  // a request for an item that is not there is not done
                break;
            }
            // The button toggles, so it is clicked only when the state has to change. Expanding a
            // closed item compares false with false and clicks; expanding an open one compares
            // true with false and answers S_OK untouched.
            if (request == REQID_SELECTITEM)
                hr = ClickItem(item, false);
            else if (IsExpanded(item) == (request == REQID_COLLAPSEITEM))
                hr = ClickItem(item, true);
            break;
        }
        default:
            hr = OLE_E_STATIC;
            break;
    }
    if (app) app->NotifyTimer(1);
    return hr;
}

// Clicks the item as a user would: on the middle of its text, or on its expand button, scrolled into view
// first. An item inside a closed one, or a point that hits anything but the item's text or button, is not
// clicked: the replay answers OLE_E_STATIC.
HRESULT CKXTreeCtrl::ClickItem(HTREEITEM item, bool onButton) {
    RECT text;
    const auto missed = [] {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL,
                 u"CKXTreeCtrl::ClickItem - the item is not shown to be clicked");
        return OLE_E_STATIC;
    };
    // The tree opens no item itself (its owner does): one whose ancestor is closed stays out of reach.
    if (!m_hWndTree || !platform::TreeView_GetItemRect(m_hWndTree, item, &text, true)) return missed();
    platform::TreeView_EnsureVisible(m_hWndTree, item);
    // The first rectangle only showed that the item can be reached; scrolling may have moved it,
    // so the point to click needs a fresh one.
    if (!platform::TreeView_GetItemRect(m_hWndTree, item, &text, true)) return missed();
    TVHITTESTINFO hit;
    hit.pt = {(text.left + text.right) / 2, (text.top + text.bottom) / 2};
    if (onButton) {
        const int indent = platform::TreeView_GetIndent(m_hWndTree);
        // The button sits in the indent column just left of the item's content. With an indent of
        // 20 and two ancestors, x is 20 * 3 - 10 = 50, the middle of the column from 40 to 60.
        hit.pt.x = indent * (CountAncestors(item) + 1) - indent / 2;
    }
    const UINT aimed =
        onButton ? TVHT_ONITEMBUTTON : TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
    // The computed point is only an estimate, so the tree view has to confirm both the item and
    // the part hit. An item that shows no button fails here when onButton is set.
    if (platform::TreeView_HitTest(m_hWndTree, &hit) != item || !(hit.flags & aimed)) return missed();
    // SendMessage returns only after the handlers have run, and the owner may destroy the window
    // during the button-down. The handle is kept in a local and tested before the button-up, and
    // no member is read after the first message.
    const HWND tree = m_hWndTree;
    const LPARAM point = MAKELPARAM(hit.pt.x, hit.pt.y);
    platform::SendMessage(tree, WM_LBUTTONDOWN, MK_LBUTTON, point);
    if (platform::IsWindow(tree)) platform::SendMessage(tree, WM_LBUTTONUP, 0, point);
    return S_OK;
}
