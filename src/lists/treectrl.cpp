/*
 * Drives a tree view window through commands that address items by dotted, one-based positions or
 * act on a current item. PositionOnItem turns a position into m_hCurrentItem, and the commands
 * taking a position go through it, so each of them also moves the current item for AddChildItem,
 * ExpandItem, GoUp and GoDown. New items pass through InsertTreeItem, which picks their pictures
 * and stores their type in the item itself. UpdateTree runs a whole stream of records in one call.
 * Stored text is charged to the page's memory account, or to the control's own when there is no
 * page.
 */
#include "lists/treectrl.h"

#include <algorithm>

#include "foundation/axconsttables.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/ctrlutil.h"
#include "platform/base/text.h"
#include "platform/com/class_factory.h"
#include "platform/kernel/last_error.h"
#include "platform/page/browser.h"
#include "platform/page/browser_services.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

HRESULT DoneOrNot(bool done) { return done ? S_OK : S_FALSE; }

// What a tree view call that failed answers: the page's memory spent, or nothing done.
HRESULT Refused() { return platform::GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? E_OUTOFMEMORY : S_FALSE; }

// What a named node's picture number holds.
size_t NodeBytes(std::u16string_view name) { return 64 + platform::TextBytes(name.size()); }

}  // namespace

HRESULT CKXTreeCtrl::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXTreeCtrl>(iid, object);
}

CKXTreeCtrl::CKXTreeCtrl()
    // A tree outside a page is bounded all the same.
    : m_ownMemory(std::make_shared<platform::MemoryAccount>(platform::Browser::kPageMemoryBytes)),
      m_textBytes(m_ownMemory) {
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, TreeCtrlTraceTexts[0]);
    m_pSelfAutomation = this;
}

CKXTreeCtrl::~CKXTreeCtrl() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, TreeCtrlTraceTexts[1]);
    // The control window must not reach this object any more, not even while its tree goes.
    m_treeHook.Attach(nullptr);
    DetachWindow();
    // The tree goes before the image list, which it uses until then and does not destroy itself.
    if (m_hWndTree && platform::IsWindow(m_hWndTree)) platform::DestroyWindow(m_hWndTree);
    DestroyObjectWindow();
    if (m_hImageList) platform::ImageList_Destroy(m_hImageList);
}

// ----- Items -----

std::optional<std::u16string> CKXTreeCtrl::GetItemPosition(HTREEITEM item) const {
    if (!item || !m_hWndTree) return std::nullopt;
    // Climbs from the item to the top and counts the siblings before it at each level, so the
    // deepest number comes first and the text is built in reverse. The second child of the first
    // child of the third top-level item gives "3.1.2", the form that PositionOnItem reads.
    std::vector<int> indices;
    for (HTREEITEM at = item; at; at = platform::TreeView_GetParent(m_hWndTree, at)) {
        const HTREEITEM parent = platform::TreeView_GetParent(m_hWndTree, at);
        HTREEITEM sibling =
            parent ? platform::TreeView_GetChild(m_hWndTree, parent) : platform::TreeView_GetRoot(m_hWndTree);
        int index = 0;
        while (sibling && sibling != at) {
            sibling = platform::TreeView_GetNextSibling(m_hWndTree, sibling);
            ++index;
        }
        // The item was not found among its parent's children, so it has no position to give.
        if (!sibling) return std::nullopt;
        indices.push_back(index + 1);
    }
    std::u16string position;
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        if (!position.empty()) position += u'.';
        position += platform::ToU16(*it);
    }
    return position;
}

int32_t CKXTreeCtrl::GetItemType(HTREEITEM item) const {
    TVITEM data;
    data.mask = TVIF_PARAM;
    data.hItem = item;
    // The type was put into lParam by InsertTreeItem. A null or unknown item answers as a
    // placeholder, so callers get a usable type without a separate error.
    if (!item || !platform::TreeView_GetItem(m_hWndTree, &data)) return TREE_ITEM_PLACEHOLDER;
    return static_cast<int32_t>(data.lParam);
}

HTREEITEM CKXTreeCtrl::ChildAt(HTREEITEM parent, int index) const {
    // The index is zero-based, unlike the numbers in a position. A null parent is refused here
    // because the tree view would take it for the top level; an index past the last child gives
    // null.
    if (index < 0 || !parent) return nullptr;
    HTREEITEM child = platform::TreeView_GetChild(m_hWndTree, parent);
    for (int i = 0; child && i < index; ++i)
        child = platform::TreeView_GetNextSibling(m_hWndTree, child);
    return child;
}

bool CKXTreeCtrl::IsExpanded(HTREEITEM item) const {
    return item && (platform::TreeView_GetItemState(m_hWndTree, item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
}

int CKXTreeCtrl::CountAncestors(HTREEITEM item) const {
    // A top-level item has 0 ancestors, its child 1.
    int count = 0;
    for (HTREEITEM up = platform::TreeView_GetParent(m_hWndTree, item); up;
         up = platform::TreeView_GetParent(m_hWndTree, up))
        ++count;
    return count;
}

// A deleted root item is no root any more, so that the next SetRoot makes one. The current item is left as
// it is: the tree view refuses a deleted item's handle (handles are never given again), so the item
// commands find no item until the next positioning command.
void CKXTreeCtrl::ForgetDeletedItems() {
    TVITEM data;
    data.hItem = m_hRootItem;
    if (m_hRootItem && !platform::TreeView_GetItem(m_hWndTree, &data)) m_hRootItem = nullptr;
}

void CKXTreeCtrl::ChooseImages(int32_t type, std::u16string_view text, int32_t image, int& normal,
                               int& selected) const {
    // An explicit number from 0 to 14 wins over the type. Anything else, such as the -1 that
    // SetRoot and AddChildItem pass, lets the type decide.
    if (image >= 0 && image <= 14) {
        normal = selected = image;
    } else {
        switch (type) {
            case TREE_ITEM_FOLDER:
                normal = TREE_IMAGE_CLOSED_FOLDER;
                selected = TREE_IMAGE_OPEN_FOLDER;
                break;
            case TREE_ITEM_NAMED_NODE: {
                // A named node looks up its own text among the names given to AddCloseBitmap and
                // AddOpenBitmap. Each state falls back to its folder picture separately, so a name
                // with just one of the two still works.
                const std::u16string name(text);
                const auto closed = m_closeImages.find(name);
                const auto open = m_openImages.find(name);
                normal = closed != m_closeImages.end() ? closed->second : int{TREE_IMAGE_CLOSED_FOLDER};
                selected = open != m_openImages.end() ? open->second : int{TREE_IMAGE_OPEN_FOLDER};
                break;
            }
            case TREE_ITEM_NEXT_PAGE:
                normal = selected = TREE_IMAGE_ARROW_DOWN;
                break;
            case TREE_ITEM_PREV_PAGE:
                normal = selected = TREE_IMAGE_ARROW_UP;
                break;
            default:
                normal = selected = TREE_IMAGE_DOCUMENT;
                break;
        }
    }
    // An image whose picture slot holds a source is drawn as that picture (numbers from 5 up).
    const auto raise = [&](int& number) {
        // Applies to explicit numbers as well as chosen ones. The test looks at the number before
        // it is raised, so each is raised at most once.
        if (number >= 0 && number < kTreePictureSlots && !m_pictureSlots[static_cast<size_t>(number)].empty())
            number += kTreeBuiltInImages;
    };
    raise(normal);
    raise(selected);
}

std::shared_ptr<platform::MemoryAccount> CKXTreeCtrl::PageMemory() const {
    std::shared_ptr<platform::MemoryAccount> page = SitePageMemory(m_spClientSite.Get());
    return page ? page : m_ownMemory;
}

void CKXTreeCtrl::UseMemory() {
    const std::shared_ptr<platform::MemoryAccount> account = PageMemory();
    // Moving to another page's account carries the bytes already held across, so later
    // replacements in HoldText subtract from a charge that is really there. The tree view is then
    // given the same account for its own items.
    if (account != m_textBytes.Account()) {
        platform::MemoryCharge held(account);
        held.Force(m_textBytes.Bytes());
        m_textBytes = std::move(held);
    }
    if (m_hWndTree) platform::TreeView_SetMemoryAccount(m_hWndTree, account);
}

// Swaps a charge of one size for another and answers false if the account refuses. Callers ask
// before they store, so a refused text leaves the old one in place.
bool CKXTreeCtrl::HoldText(size_t from, size_t to) { return m_textBytes.Replace(from, to); }

HTREEITEM CKXTreeCtrl::InsertTreeItem(HTREEITEM parent, HTREEITEM insertAfter, std::u16string_view text,
                                      int32_t type, bool selected, int32_t image, HRESULT* refused) {
    // The preset answer for an insert that could not be tried; running out of memory replaces it
    // further down.
    if (refused) *refused = S_FALSE;
    if (!m_hWndTree) return nullptr;
    // The low 16 bits are the item type; higher bits are dropped before the type is stored or used
    // for the pictures.
    const int32_t kind = type & 0xFFFF;
    // A view need not end in a null, but the tree view's text must. The copy has to live until
    // TreeView_InsertItem returns.
    const std::u16string itemText(text);
    TVINSERTSTRUCT insert;
    insert.hParent = parent ? parent : TVI_ROOT;
    insert.hInsertAfter = insertAfter;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = itemText.c_str();
    insert.item.cchTextMax = static_cast<int>(itemText.size());
    ChooseImages(kind, itemText, image, insert.item.iImage, insert.item.iSelectedImage);
    insert.item.lParam = kind;
    if (selected) {
        insert.item.mask |= TVIF_STATE;
        insert.item.state = TVIS_SELECTED;
        insert.item.stateMask = TVIS_SELECTED;
    }
    // Cleared first, so that Refused does not take an older error for the cause of this failure.
    platform::SetLastError(0);
    const HTREEITEM added = platform::TreeView_InsertItem(m_hWndTree, &insert);
    if (!added && refused) *refused = Refused();
    return added;
}

// ----- IKXTreeCtrl -----

HRESULT CKXTreeCtrl::SetCallbackInterface(IKXControlUI* callback) {
    m_spCallback = platform::ComPtr<IKXControlUI>(callback);
    m_spParentAutomation.Reset();
    // The old automation pointer is released before this, so a callback without that interface
    // leaves it empty rather than pointing at the previous parent.
    if (callback) (void)platform::QueryInterfaceTo(callback, &m_spParentAutomation);
    return S_OK;
}

HRESULT CKXTreeCtrl::ClearCallbackInterface() {
    m_spCallback.Reset();
    return S_OK;
}

HRESULT CKXTreeCtrl::GetAttribute(JGC_ATTRIBUTE, VARIANT*) { return E_INVALIDARG; }
HRESULT CKXTreeCtrl::SetAttribute(JGC_ATTRIBUTE, const VARIANT&) { return E_INVALIDARG; }

HRESULT CKXTreeCtrl::InsertItem(const BSTR& parentPosition, const BSTR& insertPosition, const BSTR& text,
                                int32_t type, int32_t selected) {
    IKXTreeCtrl* self = this;
    // A parent position that names no item inserts nothing (an empty tree takes a top-level item).
    if (self->PositionOnItem(parentPosition) != S_OK) return S_FALSE;
    // Null when the tree is empty, which InsertTreeItem turns into a top-level insert. ChildAt
    // finds nothing under a null parent, so "first" and "last" are the two places that work then.
    const HTREEITEM parent = m_hCurrentItem;
    HTREEITEM after = nullptr;
    if (platform::EqualsNoCase(insertPosition.Text(), u"first")) {
        after = TVI_FIRST;
    } else if (platform::EqualsNoCase(insertPosition.Text(), u"last")) {
        after = TVI_LAST;
    } else {
        // A number names, from zero, the child to insert after: "0" puts the new item second. An
        // index with no such child inserts nothing.
        after = ChildAt(parent, platform::ParseLeadingInt32(insertPosition.Text()));
        if (!after) return S_FALSE;
    }
    HRESULT refused = S_FALSE;
    return InsertTreeItem(parent, after, text.Text(), type, selected != 0, -1, &refused) ? S_OK : refused;
}

HRESULT CKXTreeCtrl::DeleteItem(const BSTR& position) {
    IKXTreeCtrl* self = this;
    self->PositionOnItem(position);
    // The tree view takes a null item for all of them: a position that names nothing deletes nothing.
    if (!m_hCurrentItem || !m_hWndTree) return 0;
    // The answer is a count, not a usual result code: 1 for deleted, 0 for nothing deleted. Read
    // as an HRESULT, 0 would look like S_OK.
    const bool deleted = platform::TreeView_DeleteItem(m_hWndTree, m_hCurrentItem);
    ForgetDeletedItems();
    return deleted ? 1 : 0;
}

HRESULT CKXTreeCtrl::SelectItem(const BSTR& position) {
    IKXTreeCtrl* self = this;
    self->PositionOnItem(position);
    if (!m_hCurrentItem || !m_hWndTree) return S_FALSE;
    return DoneOrNot(platform::TreeView_SelectItem(m_hWndTree, m_hCurrentItem));
}

HRESULT CKXTreeCtrl::ChangeItemText(const BSTR& position, const BSTR& text) {
    IKXTreeCtrl* self = this;
    self->PositionOnItem(position);
    if (!m_hWndTree) return S_FALSE;
    TVITEM item;
    item.mask = TVIF_TEXT;
    item.hItem = m_hCurrentItem;
    item.pszText = text.Text().c_str();
    if (!m_hCurrentItem) return S_FALSE;
    platform::SetLastError(0);
    return platform::TreeView_SetItem(m_hWndTree, &item) ? S_OK : Refused();
}

HRESULT CKXTreeCtrl::GetDesiredSize(int32_t* width, int32_t* height) {
    if (!width || !height || !m_hRootItem || !m_hWndTree) return S_OK;
    // The incoming sizes act as minimums. Each visible item's text can widen the result, and the
    // last visible one sets the height. With a widest right edge of 340 and a lowest bottom of
    // 420, the answer is 370 by 600; the smallest possible is 230 by 600.
    int32_t widest = *width;
    for (HTREEITEM item = m_hRootItem; item; item = platform::TreeView_GetNextVisible(m_hWndTree, item)) {
        RECT rect;
        if (platform::TreeView_GetItemRect(m_hWndTree, item, &rect, true))
            widest = std::max(widest, rect.right);
    }
    int32_t lowest = *height;
    RECT last;
    if (const HTREEITEM item = platform::TreeView_GetNextItem(m_hWndTree, nullptr, TVGN_LASTVISIBLE);
        item && platform::TreeView_GetItemRect(m_hWndTree, item, &last, true))
        lowest = std::max(lowest, last.bottom);
    *height = std::max(lowest, 500) + 100;
    *width = std::max(widest, 200) + 30;
    return S_OK;
}

HRESULT CKXTreeCtrl::SetRoot(const BSTR& text) {
    HRESULT refused = S_FALSE;
    const HTREEITEM item =
        InsertTreeItem(nullptr, TVI_LAST, text.Text(), TREE_ITEM_FOLDER, false, -1, &refused);
    m_hCurrentItem = item;
    // The first top-level item stays the root from which positions are counted. Further calls add
    // siblings after it and move just the current item, so "2" names the second one.
    if (!m_hRootItem) m_hRootItem = item;
    return refused == E_OUTOFMEMORY ? refused : S_OK;
}

HRESULT CKXTreeCtrl::AddChildItem(const BSTR& text, int32_t type, int32_t selected) {
    // The new item goes last under the current one, which does not move, so repeated calls add
    // siblings. Without a current item it lands at the top level.
    HRESULT refused = S_FALSE;
    InsertTreeItem(m_hCurrentItem, TVI_LAST, text.Text(), type, selected != 0, -1, &refused);
    if (refused == E_OUTOFMEMORY) return refused;
    // A placeholder child gives a collapsed item its expand button.
    if (type == TREE_ITEM_PLACEHOLDER && m_hCurrentItem)
        platform::TreeView_Expand(m_hWndTree, m_hCurrentItem, TVE_COLLAPSE);
    return S_OK;
}

HRESULT CKXTreeCtrl::AddChildItemWithImage(const BSTR& text, int32_t type, int32_t selected, int32_t image) {
    HRESULT refused = S_FALSE;
    InsertTreeItem(m_hCurrentItem, TVI_LAST, text.Text(), type, selected != 0, image, &refused);
    return refused == E_OUTOFMEMORY ? refused : S_OK;
}

HRESULT CKXTreeCtrl::DeleteAllItems() {
    const bool deleted = m_hWndTree && platform::TreeView_DeleteAllItems(m_hWndTree);
    // Both handles are dropped whether or not the call succeeded, so the next SetRoot starts a new
    // root.
    m_hRootItem = nullptr;
    m_hCurrentItem = nullptr;
    return deleted ? 1 : 0;
}

HRESULT CKXTreeCtrl::GoUp(int32_t levels) {
    // Going above a top-level item leaves no current item, and the next AddChildItem then adds at
    // the top level.
    for (int32_t i = 0; i < levels && m_hCurrentItem; ++i)
        m_hCurrentItem = platform::TreeView_GetParent(m_hWndTree, m_hCurrentItem);
    return S_OK;
}

HRESULT CKXTreeCtrl::GoDown(int32_t levels) {
    for (int32_t i = 0; i < levels && m_hCurrentItem; ++i) {
        HTREEITEM child = platform::TreeView_GetChild(m_hWndTree, m_hCurrentItem);
        if (!child) break;
        // Descends to the last child, which is where AddChildItem puts new ones: GoDown(1) right
        // after it reaches the item just added. At an item without children it stops and stays
        // there.
        while (const HTREEITEM next = platform::TreeView_GetNextSibling(m_hWndTree, child))
            child = next;
        m_hCurrentItem = child;
    }
    return S_OK;
}

HRESULT CKXTreeCtrl::PositionOnItem(const BSTR& position) {
    // Cleared first, so a position that leads nowhere leaves no current item and the calling
    // command does nothing. An empty tree answers S_OK with no item, which InsertItem relies on.
    m_hCurrentItem = nullptr;
    if (position.IsNull()) return S_FALSE;
    if (!m_hRootItem) return S_OK;
    const std::u16string_view text = position.Text();
    HTREEITEM item = nullptr;
    size_t start = 0;
    for (bool first = true;; first = false) {
        const size_t dot = text.find(u'.', start);
        // With no further dot the length passed is very large, and substr cuts it to the rest of
        // the text.
        const int32_t n = platform::ParseLeadingInt32(text.substr(start, dot - start));
        if (n < 1) return S_FALSE;
        if (first) {
            // The first number walks the top-level items from the root, later ones go through
            // ChildAt. "2.3" takes the root's next sibling, then ChildAt(item, 2), its third
            // child.
            item = m_hRootItem;
            for (int32_t i = 1; item && i < n; ++i)
                item = platform::TreeView_GetNextSibling(m_hWndTree, item);
        } else {
            item = ChildAt(item, n - 1);
        }
        if (!item) return S_FALSE;
        if (dot == std::u16string_view::npos) break;
        start = dot + 1;
    }
    m_hCurrentItem = item;
    return S_OK;
}

HRESULT CKXTreeCtrl::DeleteChildren(const BSTR& position) {
    IKXTreeCtrl* self = this;
    self->PositionOnItem(position);
    const HTREEITEM item = m_hCurrentItem;
    // Without an item the tree view would take the top-level items for its children.
    if (!item || !m_hWndTree) return S_FALSE;
    HTREEITEM child = platform::TreeView_GetChild(m_hWndTree, item);
    while (child) {
        // Fetched before the delete, since the child's handle is of no use afterwards.
        const HTREEITEM next = platform::TreeView_GetNextSibling(m_hWndTree, child);
        if (!platform::TreeView_DeleteItem(m_hWndTree, child)) {
            // Some children may already be gone when one delete fails, so the root is checked on
            // this path too.
            ForgetDeletedItems();
            return S_FALSE;
        }
        child = next;
    }
    ForgetDeletedItems();
    platform::TreeView_Expand(m_hWndTree, item, TVE_COLLAPSE);
    return S_OK;
}

HRESULT CKXTreeCtrl::UnselectItem(const BSTR& position) {
    IKXTreeCtrl* self = this;
    self->PositionOnItem(position);
    if (!m_hCurrentItem || !m_hWndTree) return S_FALSE;
    TVITEM item;
    item.mask = TVIF_STATE;
    item.hItem = m_hCurrentItem;
    item.state = 0;
    // The mask limits the change to the selected bit; the expanded state and others stay as they
    // are.
    item.stateMask = TVIS_SELECTED;
    return DoneOrNot(platform::TreeView_SetItem(m_hWndTree, &item));
}

HRESULT CKXTreeCtrl::UnselectAll() {
    if (!m_hWndTree) return S_OK;
    if (const HTREEITEM caret = platform::TreeView_GetSelection(m_hWndTree)) {
        TVITEM item;
        item.mask = TVIF_STATE;
        item.hItem = caret;
        item.state = 0;
        item.stateMask = TVIS_SELECTED;
        platform::TreeView_SetItem(m_hWndTree, &item);
    }
    return S_OK;
}

HRESULT CKXTreeCtrl::ExpandItem(int32_t expand) {
    // Takes no position: it acts on the item that an earlier command made current, which may be
    // none.
    if (!m_hCurrentItem || !m_hWndTree) return S_FALSE;
    return DoneOrNot(
        platform::TreeView_Expand(m_hWndTree, m_hCurrentItem, expand ? TVE_EXPAND : TVE_COLLAPSE));
}

HRESULT CKXTreeCtrl::UpdateTree(const BSTR& data) {
    m_bUpdating = true;
    HRESULT hr = S_OK;
    // The records after one refused would build on what it did not.
    for (std::u16string_view record : SplitTreeUpdateStream(data.Text()))
        if ((hr = DispatchUpdateRecord(ParseUpdateRecords(record))) == E_OUTOFMEMORY) break;
    // The tree view has no scroll bars of its own to hide: its owner sizes it to its content.
    (void)Refresh();
    // Results other than a lack of memory are not reported, and they do not stop the stream
    // either. What was applied before a break has been repainted by now.
    return hr == E_OUTOFMEMORY ? hr : S_OK;
}

HRESULT CKXTreeCtrl::Refresh() {
    if (m_hWnd) platform::InvalidateRect(m_hWnd, nullptr, true);
    if (m_hWndTree) platform::InvalidateRect(m_hWndTree, nullptr, true);
    return S_OK;
}

HRESULT CKXTreeCtrl::SetBitmap(int16_t imageIndex, const BSTR& html) {
    if (imageIndex < 0 || imageIndex >= kTreePictureSlots) return S_FALSE;
    std::u16string& slot = m_pictureSlots[static_cast<size_t>(imageIndex)];
    std::u16string source = ExtractAttributeValue(html.Text());
    // The charge changes by the difference between old and new text, and before the slot does, so
    // a refusal keeps the old picture source.
    if (!HoldText(platform::TextBytes(slot.size()), platform::TextBytes(source.size()))) return E_OUTOFMEMORY;
    slot = std::move(source);
    return S_OK;
}

HRESULT CKXTreeCtrl::SetAutomationProperties(const BSTR& props) {
    // The decoded items hold no more than their text.
    size_t held = 0;
    for (size_t i = 0; i < m_automationProperties.GetCount(); ++i)
        held += platform::TextBytes(m_automationProperties[i].size());
    // Charged at the size of the undecoded text first, because the decoded size is not known until
    // the work is done.
    if (!HoldText(held, platform::TextBytes(props.Length()))) return E_OUTOFMEMORY;
    CKXAxUtil::DecodeStringArray(props.Text(), m_automationProperties);
    // Now that the items exist, the charge is brought down to what they really hold.
    size_t decoded = 0;
    for (size_t i = 0; i < m_automationProperties.GetCount(); ++i)
        decoded += platform::TextBytes(m_automationProperties[i].size());
    (void)HoldText(platform::TextBytes(props.Length()), decoded);
    return S_OK;
}

HRESULT CKXTreeCtrl::AddCloseBitmap(int16_t imageIndex, const BSTR& nodeName) {
    if (imageIndex < kTreeFirstNodeSlot || imageIndex >= kTreePictureSlots) return S_FALSE;
    // Charged for a new name only; giving a known name another picture takes no more memory.
    if (!m_closeImages.contains(nodeName.Text()) && !HoldText(0, NodeBytes(nodeName.Text())))
        return E_OUTOFMEMORY;
    m_closeImages[nodeName.Text()] = imageIndex;
    return S_OK;
}

HRESULT CKXTreeCtrl::AddOpenBitmap(int16_t imageIndex, const BSTR& nodeName) {
    if (imageIndex < kTreeFirstNodeSlot || imageIndex >= kTreePictureSlots) return S_FALSE;
    // Open and closed pictures are kept in separate maps, so a name used for both is charged
    // twice.
    if (!m_openImages.contains(nodeName.Text()) && !HoldText(0, NodeBytes(nodeName.Text())))
        return E_OUTOFMEMORY;
    m_openImages[nodeName.Text()] = imageIndex;
    return S_OK;
}

HRESULT CKXTreeCtrl::RestoreSelection() {
    if (m_hCurrentItem && m_hWndTree) platform::TreeView_SelectItem(m_hWndTree, m_hCurrentItem);
    return S_OK;
}

// ----- IOleObject -----

HRESULT CKXTreeCtrl::SetClientSite(IOleClientSite* site) {
    (void)WindowedControl::SetClientSite(site);
    // Must follow the base class call, because PageMemory looks the account up through
    // m_spClientSite. With no site it falls back to the control's own account.
    UseMemory();
    // A control taken out of its page lets go of the application, which holds the page; its window, which
    // lives in the site's window, must not stay on show over the page that comes next.
    if (!site) {
        m_spApp.Reset();
        if (m_hWnd) platform::ShowWindow(m_hWnd, SW_HIDE);
    }
    // The window is made at the first site and kept for later ones. It starts with an empty
    // rectangle, and a failure to make it is not reported to the caller.
    if (site && !m_hWnd)
        (void)CreateWindowInSite(site, [this](HWND parent) {
            return CreateControlWindow(parent, RECT{0, 0, 0, 0}) ? m_hWnd : nullptr;
        });
    return S_OK;
}
