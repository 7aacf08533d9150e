// CKXCoUINavCtrl: the native navigation control of the page. It draws a row of tabs with a row of links
// under it, a drop-down picker, or a row of alphabet tabs; keeps the items, the selection and the look its
// owner gives it; and reports a click on an item to its owner (IKXControlUI), which decides whether the
// navigation happens. Test tools read and drive it through IKXAutomation.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/kxpicture.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxautomation.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "foundation/typelib/ikxnavctrl.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/ole_control.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/window_impl.h"
#include "platform/ui/wintypes.h"

class CKXAxNavDrop;
class CKXAxPropertySet;
struct IHTMLDocument3;
struct IHTMLElement;

// One tab, link or alphabet tab.
struct NavCtrlItem {
    std::u16string caption;
    std::u16string screenName;
    std::u16string viewName;
    RECT rect{};
    std::u16string iconUrl;
    std::u16string alphaTabId;
};

class CKXCoUINavCtrl final : public platform::ComObject<CKXCoUINavCtrl, platform::DispatchImpl<IKXNavCtrl>,
                                                        IKXAutomation, IOleObject, IOleInPlaceObject>,
                             public platform::WindowImpl {
public:
    enum Style { StyleNone = 0, StyleTab = 1, StyleSelect = 2, StyleAlphaTab = 3 };
    // The parts a point can hit.
    enum Part { PartNone = 0, PartItem = 1, PartDropArrow = 2, PartMoreButton = 3 };

    static HRESULT CreateInstance(const IID& iid, void** object);

    CKXCoUINavCtrl();
    ~CKXCoUINavCtrl() override;

    // Creates the control's window as a child of the host window.
    HWND CreateControlWindow(HWND parent, const RECT& rect);
    HWND GetWindow() const { return m_hWnd; }

    // ----- IKXNavCtrl -----
    HRESULT Initialize(IKXPropertySet* init) override;
    HRESULT ProcessObjectInfo(IKXPropertySet* info) override;
    HRESULT get_type(BSTR* type) override;
    HRESULT put_type(const BSTR& type) override;
    HRESULT get_style(BSTR* style) override;
    HRESULT put_style(const BSTR& style) override;
    HRESULT get_indentWidth(BSTR* width) override;
    HRESULT put_indentWidth(const BSTR& width) override;
    HRESULT SetCallbackInterface(IKXControlUI* callback) override;
    HRESULT ClearCallbackInterface() override;
    HRESULT SetFocus() override;
    HRESULT get_anchorTab(BSTR* anchor) override;
    HRESULT put_anchorTab(const BSTR& anchor) override;
    HRESULT put_selectState(const BSTR& state) override;
    HRESULT SetAlphaTabAutomationProp(IKXAutomation* parent, const BSTR& props) override;
    HRESULT SetAlphaTabActive(VARIANT_BOOL active) override;

    // ----- IKXAutomation -----
    HRESULT GetParent(IKXAutomation** parent) override;
    HRESULT GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) override;
    HRESULT GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) override;
    HRESULT GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                        VARIANT* value) override;
    HRESULT GetAllProperties(VARIANT* properties) override;
    HRESULT HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) override;
    HRESULT GetLastErrorCode(int16_t* code) override;
    HRESULT GetLastErrorText(BSTR* text) override;

    // ----- IOleObject -----
    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT GetClientSite(IOleClientSite** site) override;

    // ----- IOleInPlaceObject: the page places the control's window where its element lies -----
    HRESULT SetObjectRects(const RECT& position, const RECT& clip) override;
    HRESULT GetWindow(HWND* window) override { return AnswerControlWindow(m_hWnd, window); }

    // ----- State, for the owner's and the tests' eyes -----
    int GetStyle() const { return m_style; }
    int GetType() const { return m_type; }
    const std::vector<std::unique_ptr<NavCtrlItem>>& GetTabs() const { return m_tabs; }
    const std::vector<std::unique_ptr<NavCtrlItem>>& GetLinks() const { return m_links; }
    const std::vector<NavCtrlItem*>& GetDisplayedTabs() const { return m_displayedTabs; }
    const std::vector<NavCtrlItem*>& GetDisplayedLinks() const { return m_displayedLinks; }
    int GetLastVisibleTab() const { return m_lastVisibleTab; }
    int GetLastVisibleLink() const { return m_lastVisibleLink; }
    NavCtrlItem* GetSelectedTab() const { return m_pSelectedTab; }
    NavCtrlItem* GetSelectedLink() const { return m_pSelectedLink; }
    NavCtrlItem* GetHotItem() const { return m_pHotItem; }
    bool IsDropArrowHot() const { return m_bDropArrowHot; }
    bool IsMoreButtonHot() const { return m_bMoreButtonHot; }
    const RECT& GetDropArrowRect() const { return m_rcDropArrow; }
    const RECT& GetMoreButtonRect() const { return m_rcMoreButton; }
    COLORREF GetFrameBackgroundColor() const { return m_crFrameBackground; }
    COLORREF GetTabTextColor() const { return m_crTabText; }
    // The item that a test tool wants the drop-down list to choose, when one is pending.
    NavCtrlItem* GetItemToChoose() const { return m_pItemToChoose; }
    // The drop-down list while it is open, and the font it shows its captions in.
    CKXAxNavDrop* GetDropList() const { return m_pDropList; }
    HFONT GetDropListFont() const { return m_measureFont.get(); }
    // Runs the tab and link layouts now (painting runs them when they are marked).
    void Layout();

private:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // Each message holds the control: its owner may let go of it while it handles a click.
    IUnknown* MessageHolder() override { return GetUnknown(); }
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Object info.
    void ClearTabs();
    void ClearLinks();
    void ProcessTabInfo(const CKXAxPropertySet* set);
    void ProcessLinkInfo(const CKXAxPropertySet* set);
    void ProcessFloatingTabInfo(const CKXAxPropertySet& set);
    void ProcessAlphaTabInfo(const CKXAxPropertySet* set);
    void SelectTab(NavCtrlItem* item);
    void SelectLink(NavCtrlItem* item);
    void SetLookAndFeel(const CKXAxPropertySet& style);

    // A tab or link by what it is (its place and its names), not by its address: the owner may replace the
    // items while it handles an event, and what was selected before is found again afterwards.
    struct ItemIdentity {
        bool none = true;
        size_t index = 0;
        std::u16string caption;
        std::u16string screenName;
        std::u16string viewName;
        std::u16string alphaTabId;
    };
    static ItemIdentity IdentityOf(const std::vector<std::unique_ptr<NavCtrlItem>>& items,
                                   const NavCtrlItem* item);
    // The item of that identity; null when it went.
    static NavCtrlItem* FindItem(const std::vector<std::unique_ptr<NavCtrlItem>>& items,
                                 const ItemIdentity& identity);

    // Events.
    bool FireEvent(EVENTTYPE event, VARIANT& data);
    // Object info sets taken so far.
    uint32_t m_objectInfoCount = 0;
    void FireNavEvent(NavCtrlItem* item);
    void AppendScrollParams(CKXAxPropertySet& click);
    void RecordClick(NavCtrlItem* item);

    // Layout and painting.
    // Fits the page's box around the control to what it shows, as far as that does not hang on the size the
    // page gives the control.
    void FitContainer();
    // Puts the box's height (or width) ahead of the paint, or takes back what was put ahead (no value).
    void FitBoxAhead(bool height, std::optional<int> pixels, std::optional<int>& ahead);
    int TabRowHeight() const;
    void LayoutTabs(HDC hdc);
    void LayoutLinks(HDC hdc);
    SIZE MeasureText(HDC hdc, HFONT font, const std::u16string& text) const;
    SIZE GetMaxWidth(HDC hdc, const std::vector<NavCtrlItem*>& items, size_t first) const;
    void Paint(HDC hdc);
    void PaintSelectBox(HDC hdc);
    void PaintTabs(HDC hdc);
    void DrawTabDropArrow(HDC hdc);
    void DrawBitmapButton(HDC hdc, const RECT& rect, int bitmapId, bool hot);

    // Input.
    Part HitTest(POINT point, NavCtrlItem** item) const;
    void OnMouseMove(POINT point);
    void SetHot(NavCtrlItem* item, Part part);
    void InvalidateHot();
    void OnMouseLeave();
    void OnLButtonDown(POINT point);
    void OnLButtonUp(POINT point);
    LRESULT OnAccelerator(WPARAM key, LPARAM keyMessage);
    void MoveFocusRing(bool forward);
    // Gives the control's window the keyboard focus unless it has it.
    void TakeFocus();
    void ClickAt(POINT point);
    void OpenDropList(Part part);
    // Closes an open drop-down list before the items it shows go.
    void CloseDropList();

    platform::ComPtr<IOleClientSite> m_spClientSite;

    int m_style = StyleNone;
    int m_type = 0;
    std::u16string m_htmlId;
    std::u16string m_selectState;
    int m_indentWidth = 0;
    bool m_bAnchor = false;
    bool m_bTabIcons = false;
    bool m_bAutomation = false;
    bool m_bInitialized = false;
    bool m_bLookAndFeelDone = false;
    bool m_bPainted = false;
    bool m_bRTL = false;
    bool m_bTabLayoutDirty = true;
    bool m_bLinkLayoutDirty = true;
    // The box's width and height as put ahead of the paint that would put them; the paint takes them over.
    std::optional<int> m_widthAhead;
    std::optional<int> m_heightAhead;

    std::vector<std::unique_ptr<NavCtrlItem>> m_tabs;
    std::vector<NavCtrlItem*> m_displayedTabs;
    int m_lastVisibleTab = -1;
    std::vector<std::unique_ptr<NavCtrlItem>> m_links;
    std::vector<NavCtrlItem*> m_displayedLinks;
    int m_lastVisibleLink = -1;

    NavCtrlItem* m_pSelectedTab = nullptr;
    NavCtrlItem* m_pSelectedLink = nullptr;
    NavCtrlItem* m_pHotItem = nullptr;
    bool m_bDropArrowHot = false;
    bool m_bMoreButtonHot = false;
    Part m_pressedPart = PartNone;
    NavCtrlItem* m_pPressedItem = nullptr;
    POINT m_lastMouse{-1, -1};
    bool m_bHasLastMouse = false;
    std::u16string m_hiddenScreenName;
    std::u16string m_hiddenViewName;
    SIZE m_maxHiddenTab{};
    SIZE m_maxHiddenLink{};
    NavCtrlItem* m_pItemToChoose = nullptr;
    // Set when the owner took a click on an item (its EVENT_ONCLICK answered yes): a test tool's request
    // reads it after its click.
    bool m_bClickTaken = false;
    CKXAxNavDrop* m_pDropList = nullptr;

    RECT m_rcClient{};
    RECT m_rcTabRow{};
    RECT m_rcLinkRow{};
    RECT m_rcDropArrow{};
    RECT m_rcMoreButton{};

    platform::ComPtr<IKXControlUI> m_spCallback;
    platform::ComPtr<IKXApp> m_spApp;
    platform::ComPtr<IKXAutomation> m_spParentAutomation;
    platform::ComPtr<IHTMLDocument3> m_spDocument;
    platform::ComPtr<IHTMLElement> m_spContainer;
    uint32_t m_busyEvents = 0;

    // Look and feel.
    COLORREF m_crFrameBackground = 0xFFFFFF;
    COLORREF m_crLinkFrameBackground = 0xF0F0F0;
    COLORREF m_crTabText = 0;
    COLORREF m_crHotText = 0;
    COLORREF m_crSelectedTabText = 0;
    COLORREF m_crLinkText = 0;
    COLORREF m_crSelectedLinkText = 0;
    COLORREF m_crTabBackground = 0;
    COLORREF m_crSelectedTabBackground = 0xFFFFFF;
    COLORREF m_crHotTabBackground = 0;
    COLORREF m_crBorder = 0xFFFFFF;
    COLORREF m_crLinkSeparator = 0;
    platform::UniqueGdiObject<HBRUSH> m_tabBrush;
    platform::UniqueGdiObject<HBRUSH> m_selectedTabBrush;
    platform::UniqueGdiObject<HBRUSH> m_hotTabBrush;
    platform::UniqueGdiObject<HPEN> m_borderPen;
    platform::UniqueGdiObject<HPEN> m_linkSeparatorPen;
    platform::UniqueGdiObject<HFONT> m_tabFont;
    platform::UniqueGdiObject<HFONT> m_selectedTabFont;
    platform::UniqueGdiObject<HFONT> m_linkFont;
    platform::UniqueGdiObject<HFONT> m_measureFont;
    platform::UniqueGdiObject<HFONT> m_selectedLinkFont;
    platform::UniqueGdiObject<HFONT> m_hotLinkFont;
    platform::UniqueGdiObject<HFONT> m_hotSelectedLinkFont;
    HCURSOR m_hArrowCursor = nullptr;
    HCURSOR m_hItemCursor = nullptr;
    CKXPictureCache m_pictureCache;
};
