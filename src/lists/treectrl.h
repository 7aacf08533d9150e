// CKXTreeCtrl (coclass KXTreeCtrl): the native tree that a tree applet shows in the page. It hosts one tree
// view child window and keeps no data model of its own: the items live in the tree view, addressed by
// outline positions ("1", "1.3", "1.3.2") and by one cursor, the current item. The applet fills it with
// update streams (UpdateTree) or one item command at a time; the user's clicks and arrow keys change
// nothing by themselves but become five events for the owner, which asks the web engine for the next state.
// Test tools read and drive it through IKXAutomation, and every event also goes to the recorder.
//
// What the page and the server put into the tree (its items' texts, the pictures and the named nodes' images,
// the automation properties) draws from the memory account of the page that hosts it (Browser::
// kPageMemoryBytes; a tree outside a page has an account of that size to itself): past it, what would
// take more is refused with E_OUTOFMEMORY, and an update stream stops at the record refused.
//
// Only the browser's user-interface thread calls the control; it takes no locks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/axconsttables.h"
#include "foundation/kxatlcoll.h"
#include "foundation/kxpicture.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "foundation/typelib/ikxtreectrl.h"
#include "platform/base/memory_account.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_table.h"
#include "platform/ui/treeview.h"
#include "platform/ui/window_hook.h"
#include "platform/ui/windowed_control.h"
#include "platform/ui/wintypes.h"

// The item types: the type an item was inserted with, kept as its parameter, chooses its images.
enum KXTreeItemType : int32_t {
    TREE_ITEM_PLACEHOLDER = 0,
    TREE_ITEM_FOLDER = 1,
    TREE_ITEM_LEAF = 2,
    TREE_ITEM_NAMED_NODE = 3,
    TREE_ITEM_NEXT_PAGE = 4,
    TREE_ITEM_PREV_PAGE = 5,
    TREE_ITEM_LEAF2 = 6,
};

// The built-in images of the tree view's image list, in the order they are added.
enum KXTreeImage : int {
    TREE_IMAGE_CLOSED_FOLDER = 0,
    TREE_IMAGE_OPEN_FOLDER = 1,
    TREE_IMAGE_DOCUMENT = 2,
    TREE_IMAGE_ARROW_UP = 3,
    TREE_IMAGE_ARROW_DOWN = 4,
};

inline constexpr int kTreeBuiltInImages = 5;
inline constexpr int kTreePictureSlots = 64;
inline constexpr int kTreeFirstNodeSlot = 15;  // slots from here on are pictures of named nodes
inline constexpr UINT kTreeWindowId = 211;

// Module resources of the tree.
namespace treeres {
inline constexpr int kClosedFolder = 154;
inline constexpr int kOpenFolder = 155;
inline constexpr int kDocument = 156;
inline constexpr int kArrowUp = 157;
inline constexpr int kArrowDown = 158;
inline constexpr int kHandCursor = 201;
inline constexpr COLORREF kMaskColor = 0xFF0000;  // pure blue
}  // namespace treeres

// The tokens of one update record: the command word, then up to five entries. The text argument of sr, ch,
// ad, adi and in stands in the entry after their last leading token; a leading token that is missing is
// empty. The tokens are views into the record they were cut from.
using KXTreeUpdateTokens = std::vector<std::u16string_view>;

// Cuts an update stream into its records ("<length> <record>", separated by nothing or TAB, CR and LF). The
// first length that does not read as a positive number, or that runs past the end of the data, ends the
// stream; the records before it are kept.
std::vector<std::u16string_view> SplitTreeUpdateStream(std::u16string_view data);
// Splits one record into its tokens.
KXTreeUpdateTokens ParseUpdateRecords(std::u16string_view record);

class CKXTreeCtrl final
    : public platform::WindowedControl<CKXTreeCtrl, platform::DispatchImpl<IKXTreeCtrl>, IKXAutomation,
                                       IOleInPlaceObject, IOleInPlaceActiveObject> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    CKXTreeCtrl();
    ~CKXTreeCtrl() override;

    // IKXTreeCtrl
    HRESULT SetCallbackInterface(IKXControlUI* callback) override;
    HRESULT ClearCallbackInterface() override;
    HRESULT GetAttribute(JGC_ATTRIBUTE attribute, VARIANT* value) override;
    HRESULT SetAttribute(JGC_ATTRIBUTE attribute, const VARIANT& value) override;
    HRESULT InsertItem(const BSTR& parentPosition, const BSTR& insertPosition, const BSTR& text, int32_t type,
                       int32_t selected) override;
    HRESULT DeleteItem(const BSTR& position) override;
    HRESULT SelectItem(const BSTR& position) override;
    HRESULT ChangeItemText(const BSTR& position, const BSTR& text) override;
    HRESULT GetDesiredSize(int32_t* width, int32_t* height) override;
    HRESULT SetRoot(const BSTR& text) override;
    HRESULT AddChildItem(const BSTR& text, int32_t type, int32_t selected) override;
    HRESULT DeleteAllItems() override;
    HRESULT GoUp(int32_t levels) override;
    HRESULT GoDown(int32_t levels) override;
    HRESULT PositionOnItem(const BSTR& position) override;
    HRESULT DeleteChildren(const BSTR& position) override;
    HRESULT UnselectItem(const BSTR& position) override;
    HRESULT UnselectAll() override;
    HRESULT ExpandItem(int32_t expand) override;
    HRESULT UpdateTree(const BSTR& data) override;
    HRESULT Refresh() override;
    HRESULT SetBitmap(int16_t imageIndex, const BSTR& html) override;
    HRESULT SetAutomationProperties(const BSTR& props) override;
    HRESULT AddCloseBitmap(int16_t imageIndex, const BSTR& nodeName) override;
    HRESULT AddOpenBitmap(int16_t imageIndex, const BSTR& nodeName) override;
    HRESULT RestoreSelection() override;

    // As AddChildItem, with an explicit image number (0 to 14) for both images; no placeholder collapse.
    HRESULT AddChildItemWithImage(const BSTR& text, int32_t type, int32_t selected, int32_t image);

    // IKXAutomation
    HRESULT GetParent(IKXAutomation** parent) override;
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT GetAllProperties(VARIANT* properties) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;
    HRESULT GetLastErrorCode(int16_t* code) override;
    HRESULT GetLastErrorText(BSTR* text) override;

    // IOleObject: with a site, the control window is made at once inside the site's window and the control
    // activates in place.
    HRESULT SetClientSite(IOleClientSite* site) override;

    // In-place activation: the control window as a child of `parent`. False when it exists already or
    // cannot be made.
    bool CreateControlWindow(HWND parent, const RECT& rect);
    // IOleInPlaceObject: the container moved the control; the tree window takes the new size.
    HRESULT SetObjectRects(const RECT& position, const RECT& clip) override;
    HRESULT GetWindow(HWND* window) override { return AnswerControlWindow(m_hWnd, window); }
    // IOleInPlaceActiveObject: the browser offers a key message to the control before it dispatches it
    // (S_OK when the control handled it, S_FALSE to let it go on); the activation of the browser's window
    // changes nothing in the tree.
    HRESULT TranslateAccelerator(MSG* msg) override;
    HRESULT OnFrameWindowActivate(bool /*activate*/) override { return S_OK; }

    HWND GetTreeWindow() const { return m_hWndTree; }
    HTREEITEM GetRootItem() const { return m_hRootItem; }
    HTREEITEM GetCurrentItem() const { return m_hCurrentItem; }
    bool IsUpdating() const { return m_bUpdating; }
    const std::u16string& GetPictureSlot(int slot) const { return m_pictureSlots[static_cast<size_t>(slot)]; }
    const CKXAtlStringArray& GetAutomationPropertyArray() const { return m_automationProperties; }

    // The outline position of an item; nothing for a null item or one not found among its parent's children.
    std::optional<std::u16string> GetItemPosition(HTREEITEM item) const;
    // The type an item was inserted with.
    int32_t GetItemType(HTREEITEM item) const;

private:
    // Items (treectrl.cpp). A failed insertion answers null, with E_OUTOFMEMORY in `refused` when the page's
    // account refused the item.
    HTREEITEM InsertTreeItem(HTREEITEM parent, HTREEITEM insertAfter, std::u16string_view text, int32_t type,
                             bool selected, int32_t image, HRESULT* refused = nullptr);
    // The account of the page that hosts the control (its site's document), or its own.
    std::shared_ptr<platform::MemoryAccount> PageMemory() const;
    // The texts, and the tree view's items, draw from PageMemory from now on.
    void UseMemory();
    // Holds `to` bytes of the control's texts in place of `from`; false when the account refuses.
    bool HoldText(size_t from, size_t to);
    void ChooseImages(int32_t type, std::u16string_view text, int32_t image, int& normal,
                      int& selected) const;
    HTREEITEM ChildAt(HTREEITEM parent, int index) const;
    bool IsExpanded(HTREEITEM item) const;
    int CountAncestors(HTREEITEM item) const;
    // Lets go of the root item when it was deleted.
    void ForgetDeletedItems();

    // Window, input and painting (treectrl_window.cpp).
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    bool OnTreeWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    LRESULT HandleControlMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT ProcessTreeMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void OnCreate();
    void OnTreeClick(POINT point);
    void OnTreeKeyDown(UINT key);
    bool OnTreeSetCursor();
    void PaintTree();
    void DrawItemPictures(HDC hdc);
    void GoBackInHistory();

    // Events (treectrl_auto.cpp).
    void FireEvent(EVENTTYPE event, std::u16string_view position);
    void FireItemEvent(EVENTTYPE event, HTREEITEM item);
    // Closes the item after telling the owner; a selection hidden in it comes up to the item, and the
    // owner hears of that too.
    void CollapseItem(HTREEITEM item);
    // A replay's click on the item's text or button, scrolled into view; OLE_E_STATIC when it is not there.
    HRESULT ClickItem(HTREEITEM item, bool onButton);

    // The update stream's commands (treectrl_update.cpp); each answers what the command answered.
    HRESULT DispatchUpdateRecord(const KXTreeUpdateTokens& tokens);

    HWND m_hWndTree = nullptr;
    HIMAGELIST m_hImageList = nullptr;
    HTREEITEM m_hRootItem = nullptr;
    HTREEITEM m_hCurrentItem = nullptr;
    platform::ComPtr<IKXControlUI> m_spCallback;
    platform::ComPtr<IKXApp> m_spApp;
    IKXAutomation* m_pSelfAutomation = nullptr;  // this object: not counted, or it would never go
    platform::ComPtr<IKXAutomation> m_spParentAutomation;
    CKXAtlStringArray m_automationProperties;
    CKXPictureCache m_pictureCache;
    std::array<std::u16string, kTreePictureSlots> m_pictureSlots;
    std::map<std::u16string, int16_t> m_closeImages;
    std::map<std::u16string, int16_t> m_openImages;
    // The texts above (the items' are the tree view's, which holds them from the same account).
    std::shared_ptr<platform::MemoryAccount> m_ownMemory;
    platform::MemoryCharge m_textBytes;
    HCURSOR m_hHandCursor = nullptr;
    HCURSOR m_hArrowCursor = nullptr;
    bool m_bUpdating = false;
    // The tree window's messages pass the control first: it paints the pictures and takes the clicks and
    // keys. Each holds the control, whose owner may let it go meanwhile.
    platform::WindowHook m_treeHook{this, &CKXTreeCtrl::OnTreeWindowMessage, GetUnknown()};
};
