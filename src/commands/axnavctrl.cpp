/*
 * Runs a windowed navigation control that fills its tabs and links from property sets and reports
 * clicks to its owner. The style must be put before the type, which is checked against it, and the
 * type before Initialize, because it picks the default colours and fonts and later the property
 * sets that are accepted. m_tabs and m_links own the items; the displayed lists and the selected,
 * hot and pressed pointers only borrow them and must be dropped before the items are. A click
 * moves the selection first, then asks the callback, and a refusal puts the old selection back.
 */
#include "commands/axnavctrl.h"

#include <algorithm>

#include "commands/cmdmgr.h"
#include "foundation/axconsttables.h"
#include "foundation/axprops.h"
#include "foundation/axuiproperty.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/ctrlutil.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/page/html_dom.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

namespace {

constexpr std::u16string_view kWindowClass = u"KarvelNavCtrl";

// Integer halves are enough here: a rect from 10 to 110 across and 0 to 20 down gives the point
// (60, 10).
POINT Centre(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// Does nothing while there is no window, so state can change before the control is sited. A null
// rect repaints the whole client area, and the background is not erased.
void Invalidate(HWND hwnd, const RECT* rect) {
    if (hwnd) platform::InvalidateRect(hwnd, rect, false);
}

// A COLORREF keeps red in the lowest byte, the reverse of HTML notation: 0x65, 0x8A, 0xC3 becomes
// 0xC38A65.
COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }

// The parse result is not checked: the colour starts as 0, black, and that is what the caller gets
// when the parse writes nothing.
COLORREF ColorOf(std::u16string_view text) {
    COLORREF color = 0;
    (void)ParseHTMLColor(text, color);
    return color;
}

// Compares pointers, not contents, so two items with equal texts stay distinct. The result is -1
// for an item that the list does not hold, null included as long as no entry is null.
int IndexOf(const std::vector<NavCtrlItem*>& items, const NavCtrlItem* item) {
    const auto found = std::find(items.begin(), items.end(), item);
    return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

}  // namespace

HRESULT CKXCoUINavCtrl::CreateInstance(const IID& iid, void** object) {
    platform::ComPtr<CKXCoUINavCtrl> control;
    // The local pointer holds the new object while the interface is asked for, so when
    // QueryInterface fails the object is released on return.
    const HRESULT hr = platform::CreateComObject(&control);
    if (FAILED(hr)) return hr;
    return control->QueryInterface(iid, object);
}

CKXCoUINavCtrl::CKXCoUINavCtrl() {
    (void)KarvelAcceleratorMessage();
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, UINavCtrlTraceTexts[0]);
}

CKXCoUINavCtrl::~CKXCoUINavCtrl() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, UINavCtrlTraceTexts[1]);
    // The window goes while the members still exist, since messages sent during its destruction
    // can reach this object.
    DestroyObjectWindow();
}

HWND CKXCoUINavCtrl::CreateControlWindow(HWND parent, const RECT& rect) {
    (void)CreateObjectWindow({kWindowClass}, WS_CHILD | WS_VISIBLE, rect, parent);
    return m_hWnd;
}

// ----- IOleObject -----

HRESULT CKXCoUINavCtrl::SetClientSite(IOleClientSite* site) {
    m_spClientSite = site;
    // Taken out of its page: what it holds of the page would keep the page alive, and its window, which
    // its owner's reference keeps, must not stay on show over the next page.
    if (!site) {
        m_spDocument.Reset();
        m_spContainer.Reset();
        if (m_hWnd) platform::ShowWindow(m_hWnd, SW_HIDE);
        // Nothing is clicked or recorded off the page; the application, which keeps this control through
        // its navigation manager, would otherwise never go.
        m_spApp.Reset();
    }
    // The control is always windowed: its window lives in the site's window from the moment it is sited.
    if (site && !m_hWnd)
        (void)CreateWindowInSite(site, [this](HWND parent) {
            // The window starts without a size; SetObjectRects places it later.
            return CreateControlWindow(parent, RECT{0, 0, 0, 0});
        });
    // A window that could not be made is not reported. The other methods test m_hWnd before they
    // use it, and the next call with a site tries again.
    return S_OK;
}

HRESULT CKXCoUINavCtrl::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    return m_spClientSite.CopyTo(site);
}

HRESULT CKXCoUINavCtrl::SetObjectRects(const RECT& position, const RECT& /*clip*/) {
    PlaceControlWindow(m_hWnd, nullptr, position);
    return S_OK;
}

// ----- IKXNavCtrl -----

HRESULT CKXCoUINavCtrl::Initialize(IKXPropertySet* init) {
    // The first property set stands: a later call succeeds without reading its argument.
    if (m_bInitialized) return S_OK;
    if (!init) return E_FAIL;
    CKXAxPropertySet* data = nullptr;
    if (FAILED(CKXCoPropertySet::QueryInternalData(init, &data)) || !data) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP, u"Unable to get property set class");
        return E_FAIL;
    }
    // Encoding the whole set as text is work that only the trace needs, so it is done only while
    // tracing is on.
    if (CKXClientTracer::GetInstance().GetMode() != 0) {
        std::u16string text;
        (void)data->EncodeAsString(text, false);
        KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, UINavCtrlTraceTexts[2], text);
    }
    std::u16string value;
    // The presence of the property is enough; its value is not read. It turns on RecordClick,
    // which needs the application fetched here, and makes SetAlphaTabAutomationProp ignore its
    // parent.
    if (data->GetProperty(u"a", value)) {
        m_bAutomation = true;
        (void)GetAxApp(m_spApp.Receive());
    }
    if (data->GetProperty(u"hid", value)) m_htmlId = value;
    // The look comes from the first child and is applied once. The type must be set by now, since
    // many defaults depend on it.
    if (data->GetChildCount() > 0 && !m_bLookAndFeelDone) SetLookAndFeel(*data->GetConstChild(0));
    m_hArrowCursor = platform::LoadCursor(platform::IDC_ARROW);
    m_hItemCursor = platform::LoadCursor(platform::IDC_HAND);
    m_bTabIcons = data->GetProperty(u"tab_icon", value) && value == u"1";

    HRESULT hr = S_OK;
    // Without a site there is no page to search, and the result stays S_OK. With one, the
    // container element is found by the control's id plus "_div", so an id of "nav" looks for
    // "nav_div"; AppendScrollParams measures that element.
    if (m_spClientSite) {
        platform::ComPtr<IOleContainer> container;
        hr = m_spClientSite->GetContainer(container.Receive());
        if (SUCCEEDED(hr) && container) hr = container.As(&m_spDocument);
        if (SUCCEEDED(hr) && m_spDocument)
            hr = m_spDocument->getElementById(BSTR(m_htmlId + u"_div"), m_spContainer.Receive());
    }
    // Set even when the container was not found: the caller learns of that from the result, but a
    // second call would not search again.
    m_bInitialized = true;
    FitContainer();
    Invalidate(m_hWnd, nullptr);
    return hr;
}

// Turns the style set into colours, brushes, pens and fonts. Everything is read and built here
// once, so a change of type afterwards does not alter the look.
void CKXCoUINavCtrl::SetLookAndFeel(const CKXAxPropertySet& style) {
    m_bLookAndFeelDone = true;
    // Looks for a setting under its own key, then under the twin key if there is one, then takes
    // the fallback. An empty value counts as not set, so it does not hide the twin.
    auto pick = [&](std::u16string_view key, std::u16string_view twin, std::u16string_view fallback) {
        std::u16string value;
        if (style.GetProperty(key, value) && !value.empty()) return value;
        if (!twin.empty() && style.GetProperty(twin, value) && !value.empty()) return value;
        return std::u16string(fallback);
    };
    const int type = m_type;
    const std::u16string_view tabBackground = type == 1                  ? u"#333399"
                                              : (type == 3 || type == 4) ? u"#466FB4"
                                                                         : u"";
    m_crTabBackground = ColorOf(pick(u"NC-TAB-BACKGROUND-COLOR", u"AL-TAB-BACKGROUND-COLOR", tabBackground));
    m_crBorder = ColorOf(pick(u"NC-TAB-BORDER-PEN-COLOR", u"", u"#FFFFFF"));
    m_crSelectedTabBackground =
        ColorOf(pick(u"NC-TAB-BACKGROUND-COLOR-SELECTED", u"AL-TAB-BACKGROUND-COLOR-SELECTED", u"#FFFFFF"));
    m_crHotTabBackground =
        ColorOf(pick(u"NC-TAB-BACKGROUND-COLOR-MOUSE", u"AL-TAB-BACKGROUND-COLOR-MOUSE", u"#CCD9EE"));
    m_crFrameBackground = ColorOf(pick(u"NC-TAB-FRAME-BACKGROUND-COLOR", u"AL-TAB-FRAME-BACKGROUND-COLOR",
                                       type == 1   ? u"#ADBEE4"
                                       : type == 5 ? u"#658AC3"
                                                   : u"#FFFFFF"));
    m_crLinkFrameBackground = ColorOf(pick(u"NC-LINK-FRAME-BACKGROUND-COLOR", u"", u"#F0F0F0"));
    m_crTabText =
        ColorOf(pick(u"NC-TAB-FONT-COLOR", u"AL-TAB-FONT-COLOR", type == 2 ? u"#999999" : u"#FFFFFF"));
    m_crHotText = ColorOf(pick(u"NC-TAB-FONT-MOUSEOVER-COLOR", u"AL-TAB-FONT-COLOR-MOUSE", u"#003399"));
    m_crSelectedTabText = ColorOf(pick(u"NC-TAB-FONT-COLOR-SELECTED", u"AL-TAB-FONT-COLOR-SELECTED",
                                       type == 2 ? u"#003399" : u"#333399"));
    m_crLinkSeparator = ColorOf(pick(u"NC-LINK-SEPERATOR-PEN-COLOR", u"", u"#004784"));
    m_crLinkText = ColorOf(pick(u"NC-LINK-FONT-COLOR", u"", u"#333399"));
    // Without a setting the selected links keep the start colour: the look leaves it open.
    std::u16string selectedLink = pick(u"NC-LINK-FONT-COLOR-SELECTED", u"", u"");
    if (!selectedLink.empty()) m_crSelectedLinkText = ColorOf(selectedLink);

    // The frame and text colours get no drawing object here, which lets SetAlphaTabActive change
    // them later by value alone.
    m_tabBrush.reset(platform::CreateSolidBrush(m_crTabBackground));
    m_selectedTabBrush.reset(platform::CreateSolidBrush(m_crSelectedTabBackground));
    m_hotTabBrush.reset(platform::CreateSolidBrush(m_crHotTabBackground));
    m_borderPen.reset(platform::CreatePen(PS_SOLID, 3, m_crBorder));
    m_linkSeparatorPen.reset(platform::CreatePen(PS_SOLID, 1, m_crLinkSeparator));

    std::u16string charSetText;
    (void)CKXAxUIProperty::GetProperty(u"CharSet", charSetText);
    const BYTE charSet = static_cast<BYTE>(platform::ParseInt32(charSetText).value_or(0));
    HDC screen = platform::GetDC(nullptr);
    // The resolution turns point sizes into pixels; 96 stands in when no screen context can be
    // had.
    const int dpi = screen ? platform::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) platform::ReleaseDC(nullptr, screen);
    auto makeFont = [&](std::u16string_view family, std::u16string_view size, int cellHeight, int weight,
                        bool underline) {
        LOGFONT font;
        const auto points = platform::ParseInt32(size);
        // A negative height asks for a character height and a positive one for a cell height.
        // Adding 36, half of 72, rounds to the nearest pixel: 11 points at 96 dpi give (1056 + 36)
        // / 72 = 15, so -15. Without a readable size the cell height is used as it is, not scaled
        // by the resolution.
        font.lfHeight = points ? -((*points * dpi + 36) / 72) : cellHeight;
        font.lfWeight = weight;
        font.lfUnderline = underline ? 1 : 0;
        font.lfCharSet = charSet;
        const std::u16string face = family.empty() ? u"Arial" : std::u16string(family);
        // At most LF_FACESIZE - 1 characters are copied, which leaves room for the ending zero; a
        // longer name is cut.
        std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), font.lfFaceName);
        return platform::UniqueGdiObject<HFONT>(platform::CreateFontIndirect(&font));
    };
    const std::u16string tabFamily = pick(u"NC-TAB-FONT-FAMILY", u"AL-TAB-FONT-FAMILY", u"Arial");
    const std::u16string tabSize = pick(u"NC-TAB-FONT-SIZE", u"AL-TAB-FONT-SIZE", u"");
    // Types 1 and 2 draw their unselected tabs bold too. In type 2 the selected tab then stands
    // out by its default height, 15 against 14, while type 1 uses 15 for both.
    m_tabFont =
        makeFont(tabFamily, tabSize, type == 1 ? 15 : 14, type == 1 || type == 2 ? FW_BOLD : 0, false);
    m_selectedTabFont = makeFont(tabFamily, tabSize, type == 1 || type == 2 ? 15 : 14, FW_BOLD, false);
    const std::u16string linkFamily = pick(u"NC-LINK-FONT-FAMILY", u"", u"Arial");
    const std::u16string linkSize = pick(u"NC-LINK-FONT-SIZE", u"", u"");
    m_linkFont = makeFont(linkFamily, linkSize, 14, 400, false);
    m_measureFont = makeFont(linkFamily, linkSize, 14, 400, false);
    m_selectedLinkFont = makeFont(linkFamily, linkSize, 14, FW_BOLD, false);
    m_hotLinkFont = makeFont(linkFamily, linkSize, 14, 400, true);
    m_hotSelectedLinkFont = makeFont(linkFamily, linkSize, 14, FW_BOLD, true);
}

// Accepts only the set types that belong to the control's type and fails on others before any item
// is touched. Where a list is cleared first, the set replaces it; where it is not, a filled list
// is kept and only the selection can move.
HRESULT CKXCoUINavCtrl::ProcessObjectInfo(IKXPropertySet* info) {
    if (!info) return E_FAIL;
    CKXAxPropertySet* data = nullptr;
    if (FAILED(CKXCoPropertySet::QueryInternalData(info, &data)) || !data) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_UICOMP, u"Unable to get property set class");
        return E_FAIL;
    }
    // FireNavEvent compares this count before and after its callback to see whether new
    // information came in between. A set that is refused below counts as well.
    ++m_objectInfoCount;
    const std::u16string type = data->GetType();
    switch (m_type) {
        case 1:
            if (type == u"SI") {
                // The tabs are not cleared here, so the first such set fills them and later ones
                // only move the selection. This also keeps a tab that ProcessFloatingTabInfo has
                // added.
                ProcessTabInfo(data);
            } else if (type == u"AI") {
                ClearLinks();
                ProcessLinkInfo(data);
            } else if (type == u"FTI") {
                ProcessFloatingTabInfo(*data);
            } else {
                KX_ASSERT_FAILED_MSG(u"Invalid property set type for screen control.");
                return E_FAIL;
            }
            break;
        case 2:
            if (type != u"VI") {
                KX_ASSERT_FAILED_MSG(u"Invalid property set type for visibility control.");
                return E_FAIL;
            }
            ClearTabs();
            ProcessTabInfo(data);
            break;
        case 3:
            if (type == u"DI") {
                ClearTabs();
                ProcessTabInfo(data);
            } else if (type == u"SDI") {
                ClearLinks();
                ProcessLinkInfo(data);
            } else {
                KX_ASSERT_FAILED_MSG(u"Invalid property set type for detail control.");
                return E_FAIL;
            }
            break;
        case 4:
            if (type != u"SDI") {
                KX_ASSERT_FAILED_MSG(u"Invalid property set type for sub-detail control.");
                return E_FAIL;
            }
            ClearTabs();
            ProcessTabInfo(data);
            break;
        case 5:
            if (type != u"atig") {
                KX_TRACE(
                    TRACE_INFO, TRACE_AREA_UICOMP,
                    u"CKXCoUINavCtrl::ProcessObjectInfo Invalid property set type for alpha tab control");
                KX_ASSERT_FAILED_MSG(u"Invalid property set type for alpha tab control.");
                return E_FAIL;
            }
            // ProcessAlphaTabInfo fills only an empty list, so a set with the same number of
            // children leaves the present tabs alone, while a different number rebuilds them.
            if (static_cast<int>(m_tabs.size()) != data->GetChildCount()) ClearTabs();
            ProcessAlphaTabInfo(data);
            break;
        default:
            return E_FAIL;
    }
    FitContainer();
    // Erases the background, unlike the helper above, because items that were drawn before may be
    // gone.
    if (m_hWnd) platform::InvalidateRect(m_hWnd, nullptr, true);
    return S_OK;
}

// Drops each borrowed pointer before m_tabs frees the items. The drop list is closed first, while
// they still exist.
void CKXCoUINavCtrl::ClearTabs() {
    if (m_tabs.empty()) return;
    CloseDropList();
    m_pHotItem = nullptr;
    m_pSelectedTab = nullptr;
    m_pPressedItem = nullptr;
    m_pItemToChoose = nullptr;
    m_displayedTabs.clear();
    m_tabs.clear();
    // -1 means that no tab is visible. SetFocus and SelectTab test it before they rely on a tab's
    // rect.
    m_lastVisibleTab = -1;
    m_bTabLayoutDirty = true;
}

void CKXCoUINavCtrl::ClearLinks() {
    if (m_links.empty()) return;
    CloseDropList();
    // The hot, pressed and waiting items can be tabs or links, so both clearing methods drop them.
    // The selected tab is not a link and stays.
    m_pHotItem = nullptr;
    m_pSelectedLink = nullptr;
    m_pPressedItem = nullptr;
    m_pItemToChoose = nullptr;
    m_displayedLinks.clear();
    m_links.clear();
    m_lastVisibleLink = -1;
    m_bLinkLayoutDirty = true;
}

// Builds the tabs only when there are none, then applies the selected index if the set has one.
// Without an index the selection stays as it is.
void CKXCoUINavCtrl::ProcessTabInfo(const CKXAxPropertySet* set) {
    if (!set) {
        KX_ASSERT_FAILED_MSG(u"Invalid property set for tabs information.");
        return;
    }
    if (m_tabs.empty()) {
        for (int i = 0; i < set->GetChildCount(); ++i) {
            const CKXAxPropertySet& child = *set->GetConstChild(i);
            if (child.GetType() != u"II") {
                KX_ASSERT_FAILED_MSG(u"Invalid child property set type for tabs information.");
                // A child of the wrong type is left out, so the selected index counts accepted
                // children: if the second of three is refused, index 1 means the third.
                continue;
            }
            auto item = std::make_unique<NavCtrlItem>();
            item->screenName = CKXAxUtil::HTMLDecode(child.GetPropertyOrEmpty(u"SN"));
            item->viewName = CKXAxUtil::HTMLDecode(child.GetPropertyOrEmpty(u"VN"));
            item->caption = CKXAxUtil::HTMLDecode(child.GetPropertyOrEmpty(u"CP"));
            item->iconUrl = CKXAxUtil::HTMLDecode(child.GetPropertyOrEmpty(u"sti"));
            m_tabs.push_back(std::move(item));
        }
        m_bTabLayoutDirty = true;
    }
    std::u16string selected;
    if (!set->GetProperty(u"SX", selected)) return;
    // Text that is not a number becomes -2, to keep it apart from -1, which has a meaning of its
    // own: no tab is selected and the current screen is known only by the hidden names.
    const int index = platform::ParseInt32(selected).value_or(-2);
    if (index == -1) {
        SelectTab(nullptr);
        m_hiddenScreenName = CKXAxUtil::HTMLDecode(set->GetPropertyOrEmpty(u"HSN"));
        m_hiddenViewName = CKXAxUtil::HTMLDecode(set->GetPropertyOrEmpty(u"HVN"));
    } else if (index >= 0 && index < static_cast<int>(m_tabs.size())) {
        SelectTab(m_tabs[static_cast<size_t>(index)].get());
    } else {
        KX_ASSERT_FAILED_MSG(u"Invalid selected Index information for tab.");
    }
}

void CKXCoUINavCtrl::ProcessLinkInfo(const CKXAxPropertySet* set) {
    if (!set) {
        KX_ASSERT_FAILED_MSG(u"Invalid property set type when processing link object information.");
        return;
    }
    if (m_links.empty()) {
        for (int i = 0; i < set->GetChildCount(); ++i) {
            const CKXAxPropertySet& child = *set->GetConstChild(i);
            if (child.GetType() != u"II") {
                KX_ASSERT_FAILED_MSG(
                    u"Invalid child property set type when processing link object information.");
                continue;
            }
            auto item = std::make_unique<NavCtrlItem>();
            // Link texts are stored as they come, without the HTML decoding that ProcessTabInfo
            // applies to tabs.
            item->viewName = child.GetPropertyOrEmpty(u"VN");
            item->caption = child.GetPropertyOrEmpty(u"CP");
            m_links.push_back(std::move(item));
        }
        m_bLinkLayoutDirty = true;
    }
    std::u16string selected;
    if (!set->GetProperty(u"SX", selected)) return;
    // For links -1 has no special meaning, so it serves for unreadable text too. Both end in the
    // assertion and leave the selection alone.
    const int index = platform::ParseInt32(selected).value_or(-1);
    if (index >= 0 && index < static_cast<int>(m_links.size())) {
        SelectLink(m_links[static_cast<size_t>(index)].get());
    } else {
        KX_ASSERT_FAILED_MSG(u"Invalid selected Index information for link.");
    }
}

// Shows a screen that may have no tab of its own. If a tab already carries the screen name it is
// selected, otherwise one is added at the end of the list.
void CKXCoUINavCtrl::ProcessFloatingTabInfo(const CKXAxPropertySet& set) {
    if (set.GetType() != u"FTI") {
        KX_ASSERT_FAILED_MSG(u"Invalid property set type when processing floating tab information.");
        return;
    }
    const CKXAxPropertySet* child = set.GetChildCount() > 0 ? set.GetConstChild(0) : nullptr;
    if (!child || child->GetType() != u"II") {
        KX_ASSERT_FAILED_MSG(u"Invalid child property set type when processing floating tab information.");
        return;
    }
    const std::u16string screen = child->GetPropertyOrEmpty(u"SN");
    for (const auto& tab : m_tabs) {
        if (tab->screenName == screen) {
            m_pSelectedTab = tab.get();
            Invalidate(m_hWnd, nullptr);
            return;
        }
    }
    auto item = std::make_unique<NavCtrlItem>();
    item->screenName = screen;
    item->viewName = child->GetPropertyOrEmpty(u"VN");
    item->caption = child->GetPropertyOrEmpty(u"CP");
    item->iconUrl = child->GetPropertyOrEmpty(u"sti");
    // The address is taken before the move, which leaves the unique pointer empty; the item itself
    // stays where it is.
    NavCtrlItem* added = item.get();
    m_tabs.push_back(std::move(item));
    // The new tab is not among the displayed ones yet, so SelectTab marks the layout dirty and
    // repaints the whole window.
    SelectTab(added);
}

void CKXCoUINavCtrl::ProcessAlphaTabInfo(const CKXAxPropertySet* set) {
    if (!set) {
        KX_ASSERT_FAILED_MSG(u"Invalid property set for alpha tabs information.");
        return;
    }
    if (!m_tabs.empty()) return;
    for (int i = 0; i < set->GetChildCount(); ++i) {
        const CKXAxPropertySet& child = *set->GetConstChild(i);
        // Other children are skipped without an assertion, and no selection is read from the set.
        if (child.GetType() != u"atii") continue;
        auto item = std::make_unique<NavCtrlItem>();
        item->caption = CKXAxUtil::HTMLDecode(child.GetPropertyOrEmpty(u"atin"));
        item->alphaTabId = child.GetPropertyOrEmpty(u"atid");
        m_tabs.push_back(std::move(item));
    }
    m_bTabLayoutDirty = true;
}

// Moves the selection with as little repainting as it can; null clears it. The old item's rect is
// still read here, so that item must not have been freed.
void CKXCoUINavCtrl::SelectTab(NavCtrlItem* item) {
    if (item == m_pSelectedTab) return;
    if (m_pSelectedTab) Invalidate(m_hWnd, &m_pSelectedTab->rect);
    m_pSelectedTab = item;
    if (!item) return;
    const int index = IndexOf(m_displayedTabs, item);
    // With a last visible index of 4, the tab at 3 only needs its rect repainted. One at 6, or one
    // that is not displayed, needs a new layout to come into view.
    if (index >= 0 && index <= m_lastVisibleTab) {
        Invalidate(m_hWnd, &item->rect);
    } else {
        m_bTabLayoutDirty = true;
        Invalidate(m_hWnd, nullptr);
    }
}

void CKXCoUINavCtrl::SelectLink(NavCtrlItem* item) {
    if (item == m_pSelectedLink) return;
    if (m_pSelectedLink) Invalidate(m_hWnd, &m_pSelectedLink->rect);
    m_pSelectedLink = item;
    if (!item) return;
    const int index = IndexOf(m_displayedLinks, item);
    if (index >= 0 && index <= m_lastVisibleLink) {
        Invalidate(m_hWnd, &item->rect);
    } else {
        // Only the link layout is marked; the tabs keep their places.
        m_bLinkLayoutDirty = true;
        Invalidate(m_hWnd, nullptr);
    }
}

HRESULT CKXCoUINavCtrl::get_type(BSTR* type) {
    if (type) *type = BSTR(u"");
    return S_OK;
}

HRESULT CKXCoUINavCtrl::put_type(const BSTR& type) {
    struct TypeName {
        std::u16string_view name;
        int type;
        int style;  // 0: any
    };
    static constexpr TypeName kTypes[] = {
        {u"Screen With Category", 1, StyleTab},      {u"Category View", 2, StyleSelect},
        {u"Detail Category With View", 3, StyleTab}, {u"Detail Category", 3, StyleTab},
        {u"Detail Category View", 4, StyleTab},      {u"Alphatab", 5, 0},
    };
    // A failure leaves the old type in force. "Category View" needs the select style and fails
    // with the tab style, while "Alphatab" passes with any, because its entry holds 0.
    for (const TypeName& entry : kTypes) {
        if (type.Text() != entry.name) continue;
        if (entry.style != 0 && entry.style != m_style) {
            KX_ASSERT_FAILED_MSG(platform::Format(
                u"Value \"%s\" for parameter \"Tab\" is incompatible with style value.", entry.name));
            return E_FAIL;
        }
        m_type = entry.type;
        return S_OK;
    }
    KX_ASSERT_FAILED_MSG(u"Invalid value for parameter \"Type\".");
    return E_FAIL;
}

HRESULT CKXCoUINavCtrl::get_style(BSTR* style) {
    if (!style) return E_POINTER;
    // The style number is the index, so the order must follow the style constants. The empty name
    // at 0 is for a style not yet set.
    static constexpr std::u16string_view kNames[] = {u"", u"Tab", u"Select", u"Alphatab"};
    *style = BSTR(kNames[m_style]);
    return S_OK;
}

HRESULT CKXCoUINavCtrl::put_style(const BSTR& style) {
    if (style.Text() == u"Tab") {
        m_style = StyleTab;
    } else if (style.Text() == u"Select") {
        m_style = StyleSelect;
    } else if (style.Text() == u"Alphatab") {
        m_style = StyleAlphaTab;
    } else {
        KX_ASSERT_FAILED_MSG(u"Invalid value for parameter \"Style\".");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKXCoUINavCtrl::get_indentWidth(BSTR* width) {
    if (width) *width = BSTR(u"");
    return S_OK;
}

HRESULT CKXCoUINavCtrl::put_indentWidth(const BSTR& width) {
    // Type 2 ignores the width, so the type has to be put first. Text that is not a number gives
    // 0.
    if (m_type != 2) m_indentWidth = platform::ParseInt32(width.Text()).value_or(0);
    return S_OK;
}

HRESULT CKXCoUINavCtrl::SetCallbackInterface(IKXControlUI* callback) {
    // Null is refused rather than taken as a way to detach; ClearCallbackInterface does that.
    if (!callback) {
        KX_ASSERT_FAILED_MSG(u"Invalid callback interface passed to UI navigation control.");
        return E_POINTER;
    }
    m_spCallback = callback;
    return S_OK;
}

HRESULT CKXCoUINavCtrl::ClearCallbackInterface() {
    m_spCallback.Reset();
    return S_OK;
}

// Shows focus by acting as if the mouse had moved to the middle of the first tab, or of the whole
// control for type 2.
HRESULT CKXCoUINavCtrl::SetFocus() {
    // The rects and the last visible index come from the layout, so a stale one must be renewed
    // before they are read.
    if (m_bTabLayoutDirty || m_bLinkLayoutDirty) Layout();
    // Without a visible tab the first entry of m_displayedTabs may not exist, and there would be
    // nothing to point at.
    if (m_lastVisibleTab < 0 && m_type != 2) return S_OK;
    if (m_type == 2 && m_tabs.empty()) return S_OK;
    const POINT point = m_type == 2 ? Centre(m_rcClient) : Centre(m_displayedTabs[0]->rect);
    const POINT last = m_lastMouse;
    const bool hadLast = m_bHasLastMouse;
    OnMouseMove(point);
    // The move was not a real one, so the remembered mouse position is put back.
    m_lastMouse = last;
    m_bHasLastMouse = hadLast;
    if (m_hWnd) platform::PostMessage(m_hWnd, WM_SETFOCUS, 0, 0);
    return S_OK;
}

HRESULT CKXCoUINavCtrl::get_anchorTab(BSTR* anchor) {
    if (anchor) *anchor = BSTR(u"");
    return S_OK;
}

HRESULT CKXCoUINavCtrl::put_anchorTab(const BSTR& anchor) {
    // Only the exact text "true" turns this on; "True" or "1" turns it off. AppendScrollParams
    // adds nothing while it is off.
    m_bAnchor = anchor.Text() == u"true";
    return S_OK;
}

HRESULT CKXCoUINavCtrl::put_selectState(const BSTR& state) {
    m_selectState = state.Text();
    m_bTabLayoutDirty = true;
    Invalidate(m_hWnd, nullptr);
    return S_OK;
}

HRESULT CKXCoUINavCtrl::SetAlphaTabAutomationProp(IKXAutomation* parent, const BSTR& /*props*/) {
    // A control that records its own clicks has no use for a parent, so it succeeds here even when
    // the parent is null.
    if (m_bAutomation) return S_OK;
    if (!parent) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    m_spParentAutomation = parent;
    return S_OK;
}

HRESULT CKXCoUINavCtrl::SetAlphaTabActive(VARIANT_BOOL active) {
    // VARIANT_TRUE is -1, so another non-zero value counts as inactive. The colours set below
    // replace those from the style set, configured ones included.
    const bool on = active == VARIANT_TRUE;
    m_crFrameBackground = on ? Rgb(0x65, 0x8A, 0xC3) : Rgb(0xFF, 0xFF, 0xFF);
    m_crTabText = on ? Rgb(0xFF, 0xFF, 0xFF) : Rgb(0x65, 0x8A, 0xC3);
    Invalidate(m_hWnd, nullptr);
    return S_OK;
}

// ----- Events -----

bool CKXCoUINavCtrl::FireEvent(EVENTTYPE event, VARIANT& data) {
    // Each event number maps to one of 32 bits, counted from 1: event 1 uses bit 0 and event 33
    // would share it. While the bit is set, the same event fired from inside its own handler is
    // refused.
    const uint32_t bit = 1u << ((static_cast<uint32_t>(event) - 1) % 32);
    if (m_busyEvents & bit) return false;
    if (!m_spCallback) return true;
    // The owner may let the control go in its handler, which the busy bit and the caller outlive.
    const platform::CallHold hold(this);
    m_busyEvents |= bit;
    // The local reference keeps the callback alive through the call, even if the handler clears or
    // replaces m_spCallback.
    platform::ComPtr<IKXControlUI> callback = m_spCallback;
    VARIANT_BOOL answer = VARIANT_FALSE;
    const HRESULT hr = callback->OnControlEvent(event, data, 0, &answer);
    m_busyEvents &= ~bit;
    // The data is released once the callback has run; the early returns above leave it to the
    // caller.
    data.Clear();
    // VARIANT_TRUE is 0xFFFF as 16 bits. Only that answer together with exactly S_OK is consent,
    // so S_FALSE or an answer of 1 is a refusal.
    return hr == S_OK && static_cast<uint16_t>(answer) == 0xFFFF;
}

// Adds the control's place in the view to a click. If a step before the measuring fails, the click
// goes out without these values.
void CKXCoUINavCtrl::AppendScrollParams(CKXAxPropertySet& click) {
    if (!m_bAnchor) return;
    platform::ComPtr<IHTMLDocument2> document;
    if (!m_spDocument || FAILED(m_spDocument.As(&document))) {
        KX_ASSERT_FAILED_MSG(u"CoUINavctrl::AppendScrollParams failed to get IHTMLDocument2 for spDoc ");
        return;
    }
    platform::ComPtr<IHTMLFramesCollection2> frames;
    if (FAILED(document->get_frames(frames.Receive())) || !frames) {
        KX_ASSERT_FAILED_MSG(u"CoUINavctrl::AppendScrollParams failed to get frames for spDoc ");
        return;
    }
    int32_t frameCount = 0;
    if (FAILED(frames->get_length(&frameCount))) {
        KX_ASSERT_FAILED_MSG(u"CoUINavctrl::AppendScrollParams failed to get number of frames");
        return;
    }
    // A page that has frames of its own gets no scroll values.
    if (frameCount > 0) return;
    if (!m_spContainer) {
        KX_ASSERT_FAILED_MSG(u"CoUINavctrl::AppendScrollParams() do not have DIV spElement for navctrl");
        return;
    }
    platform::ComPtr<IHTMLElement> body;
    platform::ComPtr<IHTMLElement2> body2;
    int32_t bodyScrollTop = 0;
    BSTR bodyTag;
    if (FAILED(document->get_body(body.Receive())) || !body || FAILED(body.As(&body2)) ||
        FAILED(body2->get_scrollTop(&bodyScrollTop)) || FAILED(body->get_tagName(&bodyTag))) {
        KX_ASSERT_FAILED_MSG(u"CoUINavCtrl::AppendScrollParams() failed to get current docBody's offset");
        return;
    }
    // Each offsetTop counts from the element's offsetParent, so the sum over that chain is the position in
    // the page.
    int32_t top = 0;
    platform::ComPtr<IHTMLElement> element = m_spContainer;
    while (element) {
        BSTR tag;
        // The walk ends at the body, whose own offset is not added, or when there is no further
        // offset parent. A failed parent lookup leaves the pointer null and ends it too.
        if (SUCCEEDED(element->get_tagName(&tag)) && tag.Text() == bodyTag.Text()) break;
        int32_t offset = 0;
        if (FAILED(element->get_offsetTop(&offset))) {
            KX_ASSERT_FAILED_MSG(u"CoUINavctrl::Failed to get offset for spElement");
        } else {
            top += offset;
        }
        platform::ComPtr<IHTMLElement> parent;
        if (FAILED(element->get_offsetParent(parent.Receive()))) {
            KX_ASSERT_FAILED_MSG(u"CoUINavctrl::Failed to get offset Parent for spElement");
        }
        element = parent;
    }
    // Subtracting the scroll position turns a place in the page into a distance from the top of
    // the view: offsets of 40 and 100 with the body scrolled by 30 give 110.
    click.SetProperty(u"ZORScrollTop", platform::Format(u"%d", top - bodyScrollTop));
    click.SetProperty(u"ZORScrollId", m_htmlId + u"_div");
}

// Copies what identifies an item, because the click's callback can bring object info that frees
// the items and would leave a pointer dangling. Null gives an identity that FindItem maps back to
// null.
CKXCoUINavCtrl::ItemIdentity CKXCoUINavCtrl::IdentityOf(
    const std::vector<std::unique_ptr<NavCtrlItem>>& items, const NavCtrlItem* item) {
    ItemIdentity identity;
    if (!item) return identity;
    const auto found =
        std::find_if(items.begin(), items.end(), [item](const auto& i) { return i.get() == item; });
    identity.none = false;
    // An item that is not in the list gets the list's size as its index, and FindItem then goes by
    // the texts alone.
    identity.index = static_cast<size_t>(found - items.begin());
    identity.caption = item->caption;
    identity.screenName = item->screenName;
    identity.viewName = item->viewName;
    identity.alphaTabId = item->alphaTabId;
    return identity;
}

NavCtrlItem* CKXCoUINavCtrl::FindItem(const std::vector<std::unique_ptr<NavCtrlItem>>& items,
                                      const ItemIdentity& identity) {
    if (identity.none) return nullptr;
    const auto same = [&identity](const NavCtrlItem& item) {
        return item.caption == identity.caption && item.screenName == identity.screenName &&
               item.viewName == identity.viewName && item.alphaTabId == identity.alphaTabId;
    };
    // The old place is tried first so that items with equal texts are told apart: with A, B, B and
    // index 2, the second B comes back. If the list has changed, the first item with the same
    // texts is taken.
    if (identity.index < items.size() && same(*items[identity.index])) return items[identity.index].get();
    const auto found =
        std::find_if(items.begin(), items.end(), [&same](const auto& item) { return same(*item); });
    return found == items.end() ? nullptr : found->get();
}

void CKXCoUINavCtrl::FireNavEvent(NavCtrlItem* item) {
    if (!item) return;
    const platform::CallHold hold(this);  // the click's answer restores the selection afterwards
    // Both selections are remembered before the switch below moves either of them.
    const ItemIdentity previousTab = IdentityOf(m_tabs, m_pSelectedTab);
    const ItemIdentity previousLink = IdentityOf(m_links, m_pSelectedLink);
    const uint32_t objectInfoCount = m_objectInfoCount;
    CKXAxPropertySet click(u"CI");
    // Type 1 tells a tab from a link by its screen name. Types 3 and 4 do not move the selection
    // here; it changes when new object info names it.
    switch (m_type) {
        case 1:
            if (!item->screenName.empty()) {
                SelectTab(item);
            } else {
                SelectLink(item);
            }
            break;
        case 2:
            m_pSelectedTab = item;
            break;
        case 5:
            // A tab without a caption is not selected, but its click is still sent.
            if (!item->caption.empty()) SelectTab(item);
            break;
        default:
            AppendScrollParams(click);
            break;
    }
    VARIANT data;
    // Type 5 sends the bare tab id; the other types send a "CI" set encoded as text, with the
    // screen name only when there is one.
    if (m_type == 5) {
        data = VARIANT(item->alphaTabId.c_str());
    } else {
        if (!item->screenName.empty()) click.SetProperty(u"SN", item->screenName);
        click.SetProperty(u"VN", item->viewName);
        std::u16string text;
        (void)click.EncodeAsString(text, false);
        data = VARIANT(text.c_str());
    }
    // Recording comes before the callback, whose handler may free the item. After FireEvent the
    // item is not touched again.
    if (m_bAutomation) RecordClick(item);
    if (!m_spCallback) {
        KX_ASSERT_FAILED_MSG(u"Event fired without a valid callback interface.");
        return;
    }
    if (!FireEvent(EVENT_ONCLICK, data)) {
        // Object info that came meanwhile made its own selection: what was selected before comes back only
        // when it is still there.
        const bool newInfo = m_objectInfoCount != objectInfoCount;
        NavCtrlItem* const tab = FindItem(m_tabs, previousTab);
        // When no new information came, a null result is passed on too, because nothing selected
        // can be the state to restore.
        if (tab || !newInfo) SelectTab(tab);
        NavCtrlItem* const link = FindItem(m_links, previousLink);
        if (link || !newInfo) SelectLink(link);
        return;
    }
    m_bClickTaken = true;
    if (m_bTabIcons) m_bLinkLayoutDirty = true;
}

void CKXCoUINavCtrl::RecordClick(NavCtrlItem* item) {
    if (!m_spApp) return;
    // The displayed lists decide whether the item is a tab or a link, so an item in neither is not
    // recorded.
    const bool isTab = IndexOf(m_displayedTabs, item) >= 0;
    const bool isLink = !isTab && IndexOf(m_displayedLinks, item) >= 0;
    if (!isTab && !isLink) {
        if (m_type == 1)
            KX_ASSERT_FAILED_MSG(u"Could not figure out if screen navigation control item was link or tab.");
        if (m_type == 3)
            KX_ASSERT_FAILED_MSG(u"Could not figure out if view navigation control item was link or tab");
        return;
    }
    // The view is the default target, used as it stands for links and for types 2 and 4. A type 1
    // tab records its screen instead, and a type 3 tab keeps the view but uses the detail request.
    AUTO_REQID request = REQID_NAVCONTROL_GOTOVIEW;
    std::u16string name = u"View";
    std::u16string value = item->viewName;
    switch (m_type) {
        case 1:
            if (isTab) {
                request = REQID_NAVCONTROL_GOTOSCREEN;
                name = u"Screen";
                value = item->screenName;
            }
            break;
        case 3:
            if (isTab) request = REQID_NAVCONTROL_GOTODETAILVIEW;
            break;
        case 4:
            if (isLink) {
                KX_ASSERT_FAILED_MSG(u"The sub-view navigation control cannot have links");
                return;
            }
            break;
        case 5:
            request = REQID_ALPHATAB_CLICK;
            name = u"atps";
            value = item->alphaTabId;
            break;
        default:
            break;
    }
    platform::ComPtr<IKXPropertySet> args;
    // The application supplies the argument set; without one the click is not recorded, but it
    // still goes to the callback.
    if (FAILED(m_spApp->NewPropertySet(args.Receive())) || !args) return;
    VARIANT_BOOL set = VARIANT_FALSE;
    (void)args->SetProperty(BSTR(name), BSTR(value), &set);
    (void)m_spApp->FireRecorderEvent(request, static_cast<IKXAutomation*>(this),
                                     m_type == 5 ? OBJTYPE_ALPHATABCONTROL : OBJTYPE_NAVCONTROL, args.Get());
}
