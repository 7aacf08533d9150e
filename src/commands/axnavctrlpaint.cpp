// The navigation control's window: layout of the tab and link rows, painting through an off-screen
// bitmap, hit testing, the hot element under the mouse, clicks and the keys the command manager offers.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/axnavctrl.h"
#include "commands/cmdmgr.h"
#include "commands/ufcaxnavctrldrop.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/ctrlutil.h"
#include "platform/base/text.h"
#include "platform/page/html_dom.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

namespace {

// Tabs and links are as wide as their caption and this much. Captions are mostly drawn 9 from the
// left edge, which leaves 9 on the right.
constexpr int kTabPadding = 18;
// Only a type 1 tab that has an icon takes this extra width; its caption starts at 33 instead of 9
// to clear the picture.
constexpr int kIconTabExtra = 42;
constexpr int kAlphaTabExtra = 8;
constexpr int kArrowSpace = 15;
constexpr int kMoreButtonWidth = 15;
// The drop-down list keeps this far from the work area's edges.
constexpr int kWorkAreaMargin = 31;
// The size of the select box's list when no caption measures anything.
constexpr SIZE kEmptySelectList{50, 10};
// Notifications a container reflects back to its control arrive offset by this much.
constexpr UINT kReflectBase = WM_USER + 0x1C00;
// The select box's box is its selected caption's width and this much: the caption's margin, its arrow.
constexpr int kSelectBoxExtra = 30;
// A strip of tabs without links takes its tab row's height and this much.
constexpr int kTabStripExtra = 2;

bool Contains(const RECT& rect, POINT point) {
    // Right and bottom edges are outside. Neighbouring tabs share an edge, so with tabs at 0 to 50
    // and 50 to 90 the point 50 belongs to the second one alone.
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

POINT RectCentre(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// A rectangle of zeros is how the layout says that the drop arrow or the more button is not shown.
bool IsEmpty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// The style of the page's box around the control; null when it has none.
platform::ComPtr<IHTMLStyle> BoxStyle(IHTMLElement* box) {
    platform::ComPtr<IHTMLStyle> style;
    if (!box || FAILED(box->get_style(style.Receive()))) return nullptr;
    return style;
}

// Sets the width (or height) of the page's box around the control. It only asks the page for a layout,
// and only when the value changes: no script runs and no event fires.
void PutBoxPixels(IHTMLElement* box, bool height, int pixels) {
    if (const platform::ComPtr<IHTMLStyle> style = BoxStyle(box))
        (void)(height ? style->put_pixelHeight(pixels) : style->put_pixelWidth(pixels));
}

void DrawTriangle(HDC hdc, const RECT& box, COLORREF color) {
    platform::UniqueGdiObject<HPEN> pen(platform::CreatePen(PS_SOLID, 1, color));
    // This is declared after the pen and is destroyed first, so the pen is out of the device
    // context by the time it is deleted.
    platform::ScopedSelectObject selected(hdc, pen.get());
    const POINT centre = RectCentre(box);
    // Rows from the base (2 above the centre, 4 to each side) down to the apex (2 below the centre).
    for (int row = 0; row <= 4; ++row) {
        const int y = centre.y - 2 + row;
        const int half = 4 - row;
        platform::MoveToEx(hdc, centre.x - half, y, nullptr);
        // LineTo leaves out its end point, hence the 1 added. The first row runs from 4 left of
        // the centre to 4 right of it, 9 pixels, and the last row is a single pixel.
        platform::LineTo(hdc, centre.x + half + 1, y);
    }
}

}  // namespace

bool CKXCoUINavCtrl::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = HandleMessage(message, wParam, lParam);
    // HandleMessage passes what it does not handle to the default procedure itself, so each
    // message counts as processed here.
    return true;
}

LRESULT CKXCoUINavCtrl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_DESTROY clears m_hWnd before the default procedure is called at the end, so the handle is
    // copied while it is still there.
    const HWND hwnd = m_hWnd;
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The accelerator message has a number obtained at run time and cannot be a case label. The
    // test against 0 keeps a message numbered 0 from being taken for a key if that number could
    // not be obtained.
    if (message == KarvelAcceleratorMessage() && message != 0) return OnAccelerator(wParam, lParam);
    if (message >= kReflectBase && message < kReflectBase + 0x1000)
        return platform::DefWindowProc(hwnd, message - kReflectBase, wParam, lParam);
    switch (message) {
        case WM_CREATE:
            // The reading direction is settled at creation, before any layout. OpenDropList relies
            // on the same flag when it maps the list's corners to the screen.
            m_bRTL = IsInRTLMode(m_spClientSite.Get());
            if (m_bRTL) SetWindowRTLLayout(hwnd);
            return 0;
        case WM_SIZE:
            // The layout is only marked as stale here and is redone when painting or the mouse
            // next needs it, so a run of size changes costs one layout.
            m_bTabLayoutDirty = true;
            m_bLinkLayoutDirty = true;
            break;
        case WM_ERASEBKGND:
            // Claims that the background is erased. Paint covers the whole client area in one
            // copy, and a separate erase would show as flicker.
            return 1;
        case WM_PAINT: {
            RECT update;
            // With an update region this is an ordinary paint, bracketed so that the region is
            // validated. Without one, wParam may carry a device context that the sender wants the
            // control drawn into.
            if (platform::GetUpdateRect(hwnd, &update)) {
                platform::PAINTSTRUCT paint;
                platform::BeginPaint(hwnd, &paint);
                Paint(paint.hdc);
                platform::EndPaint(hwnd, &paint);
                m_bPainted = true;
                return 0;
            }
            if (wParam) Paint(reinterpret_cast<HDC>(wParam));
            return 0;
        }
        case WM_MOUSEMOVE:
            OnMouseMove(point);
            return 0;
        case WM_MOUSELEAVE:
            OnMouseLeave();
            return 0;
        case WM_LBUTTONDOWN:
            OnLButtonDown(point);
            // The press activates the control in its page as any control's does: its window takes the
            // keyboard focus, so that the command manager's hook offers it Tab and Enter.
            TakeFocus();
            break;
        case WM_SETFOCUS:
            // `SetFocus` announces the focus by posting this message; the control takes it as the page
            // does when it activates the control.
            TakeFocus();
            break;
        case WM_LBUTTONUP:
            OnLButtonUp(point);
            return 0;
        case WM_DESTROY:
            m_hWnd = nullptr;
            break;
        default:
            break;
    }
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

// ----- Layout -----

SIZE CKXCoUINavCtrl::MeasureText(HDC hdc, HFONT font, const std::u16string& text) const {
    SIZE size{};
    // The font is selected only for this call. If the measuring fails, the size stays at zero.
    platform::ScopedSelectObject selected(hdc, font);
    (void)platform::GetTextExtentPoint32(hdc, text, &size);
    return size;
}

SIZE CKXCoUINavCtrl::GetMaxWidth(HDC hdc, const std::vector<NavCtrlItem*>& items, size_t first) const {
    SIZE widest{};
    // A start equal to the item count is allowed and gives a size of zero. Width and height are
    // maximised separately, so they may come from different items. The font is the one the
    // drop-down list is given, which makes the result fit its rows.
    if (first > items.size()) {
        KX_ASSERT_FAILED_MSG(u"Out of bounds parameters given to GetMaxWidth.");
        return widest;
    }
    for (size_t i = first; i < items.size(); ++i) {
        const SIZE size = MeasureText(hdc, m_measureFont.get(), items[i]->caption);
        widest.cx = std::max(widest.cx, size.cx);
        widest.cy = std::max(widest.cy, size.cy);
    }
    return widest;
}

void CKXCoUINavCtrl::Layout() {
    if (m_hWnd) platform::GetClientRect(m_hWnd, &m_rcClient);
    HDC hdc = platform::GetDC(m_hWnd);
    // Returning here leaves both dirty flags set, so the next user of the layout tries again.
    if (!hdc) return;
    if (m_style != StyleSelect) {
        // Tabs come first, because the links start at the bottom of the tab row and are centred
        // under the selected tab. Type 5 has no link row.
        LayoutTabs(hdc);
        if (m_type != 5) LayoutLinks(hdc);
    } else {
        m_displayedTabs.clear();
        for (const auto& tab : m_tabs)
            m_displayedTabs.push_back(tab.get());
        m_lastVisibleTab = 0;
        m_rcDropArrow = m_rcClient;
    }
    m_bTabLayoutDirty = false;
    m_bLinkLayoutDirty = false;
    platform::ReleaseDC(m_hWnd, hdc);
}

// The page's box around the control takes what the control shows as soon as the control has its items, so
// that the page's next layout already has it: fitted only as the control first painted, the box cost the
// page a second layout at every change of view. Painting fits the box as before, which changes nothing
// when what it shows is as it was here. What hangs on the size the page gives the control (a row that
// places no tab) waits for the paint.
void CKXCoUINavCtrl::FitContainer() {
    if (!m_bInitialized || !m_spContainer) return;
    if (m_type == 2) {
        // No value means that the box should not be sized ahead, and FitBoxAhead then takes back a
        // width put there earlier.
        std::optional<int> width;
        if (m_pSelectedTab) {
            HDC hdc = platform::GetDC(m_hWnd);
            if (!hdc) return;
            // The same sum as in PaintSelectBox: a caption 60 wide gives a box of 90 in both
            // places, so the paint that follows changes nothing.
            width = MeasureText(hdc, m_selectedTabFont.get(), m_pSelectedTab->caption).cx + kSelectBoxExtra;
            platform::ReleaseDC(m_hWnd, hdc);
        }
        FitBoxAhead(false, width, m_widthAhead);
    } else if ((m_type == 3 || m_type == 4) && m_style != StyleSelect) {
        // The selected tab is placed whatever the control's width: the tab row is there.
        const bool strip = m_links.empty() && m_pSelectedTab;
        FitBoxAhead(true, strip ? std::optional(TabRowHeight() + kTabStripExtra) : std::nullopt,
                    m_heightAhead);
    }
}

// The box takes the size ahead of the paint only where the page gave it none of its own. Items that come
// before the paint may show that the paint would not size the box (the links of a tab strip come after
// its tabs): what was put ahead is taken back, and the box is as the page gave it. A size the box no longer
// holds as it was put ahead is one the page gave it since, and stands.
void CKXCoUINavCtrl::FitBoxAhead(bool height, std::optional<int> pixels, std::optional<int>& ahead) {
    const platform::ComPtr<IHTMLStyle> style = BoxStyle(m_spContainer.Get());
    if (!style) return;
    const BSTR name(height ? u"height" : u"width");
    VARIANT held;
    if (FAILED(style->getAttribute(name, 0, &held))) return;
    // The box still holds our advance size only if its text matches, for example 90 noted here and
    // "90px" in the style. Anything else was set by someone else since.
    const bool ours =
        ahead && held.vt() == VT_BSTR && held.bstrVal().Text() == platform::ToU16(*ahead) + u"px";
    if (!ours) {
        ahead.reset();
        // Without a value in the style the box is free to be sized; any other value belongs to the
        // page and is left alone.
        if (held.vt() != VT_NULL) return;
    }
    if (!pixels) {
        // The attribute is removed only if an advance size was noted, and the note is cleared in
        // the same step.
        if (std::exchange(ahead, std::nullopt)) (void)style->removeAttribute(name, 0, nullptr);
        return;
    }
    ahead = pixels;
    PutBoxPixels(m_spContainer.Get(), height, *pixels);
}

// FitContainer and LayoutTabs both take the height from here, which keeps the advance size equal
// to the painted one.
int CKXCoUINavCtrl::TabRowHeight() const { return m_type == 1 ? 24 : 19; }

// Places tabs from the left in their own order while keeping room for the selected one, then lists
// the rest as hidden. With 200 available, A, B and C 70, 60 and 50 wide and a selected D of 60, A
// and B bring the total to 190 and C would not fit. D goes after B, the list becomes A, B, D, C
// and m_lastVisibleTab is 2.
void CKXCoUINavCtrl::LayoutTabs(HDC hdc) {
    const int indent = m_bTabIcons && m_type == 1 ? 0 : m_indentWidth;
    const int available =
        std::max(0, static_cast<int>(m_rcClient.right - m_rcClient.left) - indent - kArrowSpace);
    const int rowHeight = TabRowHeight();
    auto tabWidth = [&](const NavCtrlItem& tab, HFONT font) {
        int width = MeasureText(hdc, font, tab.caption).cx + kTabPadding;
        if (m_type == 1 && m_bTabIcons && !tab.iconUrl.empty()) width += kIconTabExtra;
        if (m_type == 5) width += kAlphaTabExtra;
        return width;
    };
    for (const auto& tab : m_tabs)
        tab->rect = RECT{};
    m_displayedTabs.clear();

    int reserved = 0;
    if (m_pSelectedTab) reserved = tabWidth(*m_pSelectedTab, m_selectedTabFont.get());
    // If the selected tab alone is wider than the row, it is still placed, and the others are
    // hidden without being tried.
    const bool selectedAlone = reserved > available;
    int running = reserved;
    int x = m_rcClient.left + indent;
    const int top = m_rcClient.top;
    size_t next = 0;
    bool selectedPlaced = false;
    if (!selectedAlone) {
        for (; next < m_tabs.size(); ++next) {
            NavCtrlItem* tab = m_tabs[next].get();
            int width = 0;
            if (tab == m_pSelectedTab) {
                width = reserved;
            } else {
                width = tabWidth(*tab, m_tabFont.get());
                // The loop stops at the first tab that does not fit. Going on to a narrower one
                // would change the order of the tabs.
                if (running + width > available) break;
                running += width;
            }
            tab->rect = RECT{x, top, x + width, top + rowHeight};
            x += width;
            m_displayedTabs.push_back(tab);
            if (tab == m_pSelectedTab) selectedPlaced = true;
        }
    }
    if (m_pSelectedTab && !selectedPlaced) {
        m_pSelectedTab->rect = RECT{x, top, x + reserved, top + rowHeight};
        x += reserved;
        m_displayedTabs.push_back(m_pSelectedTab);
    }
    m_lastVisibleTab = static_cast<int>(m_displayedTabs.size()) - 1;
    if (m_displayedTabs.empty()) {
        // No tab could be placed, so the row gets the full width and the upper half of the
        // control, and the link row still has a place to start.
        m_rcTabRow = RECT{m_rcClient.left, top, m_rcClient.right, (m_rcClient.bottom - m_rcClient.top) / 2};
    } else {
        m_rcTabRow = RECT{m_rcClient.left + indent, top, x, top + rowHeight};
    }
    // Hidden tabs follow the visible ones in the same list, in their own order. The selected tab
    // is skipped, because it has been placed already and would appear twice.
    for (size_t i = selectedAlone ? 0 : next; i < m_tabs.size(); ++i) {
        if (m_tabs[i].get() != m_pSelectedTab) m_displayedTabs.push_back(m_tabs[i].get());
    }
    // Entries past the last visible index are the hidden ones: four entries with a last visible
    // index of 2 leave one for the drop-down list.
    const bool hidden = static_cast<int>(m_displayedTabs.size()) - 1 > m_lastVisibleTab;
    m_maxHiddenTab =
        hidden ? GetMaxWidth(hdc, m_displayedTabs, static_cast<size_t>(m_lastVisibleTab + 1)) : SIZE{};
    if (hidden) {
        const int arrowWidth = m_type == 1 ? 21 : 15;
        // Without a visible tab the row spans the whole width, and an arrow at its right end would
        // lie outside the window, so it goes to the left end.
        const int left = m_displayedTabs.empty() || m_lastVisibleTab < 0 ? m_rcTabRow.left : m_rcTabRow.right;
        m_rcDropArrow = RECT{left, m_rcTabRow.top, left + arrowWidth, m_rcTabRow.bottom};
    } else {
        m_rcDropArrow = RECT{};
    }
}

void CKXCoUINavCtrl::LayoutLinks(HDC hdc) {
    const int available = std::max(0, static_cast<int>(m_rcClient.right - m_rcClient.left) - kArrowSpace);
    for (const auto& link : m_links)
        link->rect = RECT{};
    m_displayedLinks.clear();
    m_rcLinkRow = RECT{m_rcClient.left, m_rcTabRow.bottom, m_rcClient.right, m_rcClient.bottom};
    m_rcMoreButton = RECT{};
    if (m_links.empty()) {
        m_lastVisibleLink = -1;
        if (m_type == 3 || m_type == 4) {
            // A strip without links shrinks its box to the tab row: 19 and 2 make 21, the height
            // FitContainer puts there ahead.
            const int height = m_rcTabRow.bottom - m_rcTabRow.top + kTabStripExtra;
            if (height > 0) {
                PutBoxPixels(m_spContainer.Get(), true, height);
                // From here on the height counts as painted and no longer as put ahead, so
                // FitBoxAhead will not take it back.
                m_heightAhead.reset();
            }
        }
        return;
    }
    // Without tab icons, unselected links are measured in the selected font too, so a link keeps
    // its width when it becomes the selected one.
    HFONT otherFont = m_bTabIcons ? m_linkFont.get() : m_selectedLinkFont.get();
    const int reserved =
        m_pSelectedLink
            ? MeasureText(hdc, m_selectedLinkFont.get(), m_pSelectedLink->caption).cx + kTabPadding
            : 0;
    int running = reserved;
    int x = m_rcClient.left;
    size_t next = 0;
    bool selectedPlaced = false;
    for (; next < m_links.size(); ++next) {
        NavCtrlItem* link = m_links[next].get();
        int width = reserved;
        if (link != m_pSelectedLink) {
            width = MeasureText(hdc, otherFont, link->caption).cx + kTabPadding;
            // The same rule as for tabs: room for the selected link is counted from the start, and
            // the first link that does not fit ends the row. A selected link not reached by then
            // is placed last.
            if (running + width > available) break;
            running += width;
        } else {
            selectedPlaced = true;
        }
        link->rect = RECT{x, m_rcLinkRow.top, x + width, m_rcLinkRow.bottom};
        x += width;
        m_displayedLinks.push_back(link);
    }
    if (m_pSelectedLink && !selectedPlaced) {
        m_pSelectedLink->rect = RECT{x, m_rcLinkRow.top, x + reserved, m_rcLinkRow.bottom};
        x += reserved;
        m_displayedLinks.push_back(m_pSelectedLink);
    }
    m_lastVisibleLink = static_cast<int>(m_displayedLinks.size()) - 1;
    const bool allFit = next >= m_links.size();
    // When every link fits, the row is centred under the selected tab but kept inside the control.
    // In a control 400 wide with links totalling 100, a tab centred at 200 moves them by 150. One
    // centred at 30 leaves them at the left, and one at 380 moves them by 300, to the right edge.
    if (allFit && m_pSelectedTab) {
        const int total = x - m_rcClient.left;
        const int centre = (m_pSelectedTab->rect.left + m_pSelectedTab->rect.right) / 2;
        int shift = 0;
        if (centre < m_rcClient.left + total / 2) {
            shift = 0;
        } else if (centre > m_rcClient.right - total / 2) {
            shift = m_rcClient.right - x;
        } else {
            shift = centre - total / 2 - m_rcClient.left;
        }
        for (NavCtrlItem* link : m_displayedLinks) {
            link->rect.left += shift;
            link->rect.right += shift;
        }
    }
    // Hidden links go behind the visible ones, as the tabs do, so the drop-down list can start
    // right after m_lastVisibleLink.
    for (size_t i = next; i < m_links.size(); ++i) {
        if (m_links[i].get() != m_pSelectedLink) m_displayedLinks.push_back(m_links[i].get());
    }
    if (!allFit) {
        m_maxHiddenLink = GetMaxWidth(hdc, m_displayedLinks, static_cast<size_t>(m_lastVisibleLink + 1));
        // The button directly follows the last visible link. If there is none, it takes the start
        // of the row.
        const int left = m_lastVisibleLink >= 0
                             ? m_displayedLinks[static_cast<size_t>(m_lastVisibleLink)]->rect.right
                             : m_rcLinkRow.left;
        m_rcMoreButton = RECT{left, m_rcLinkRow.top, left + kMoreButtonWidth, m_rcLinkRow.bottom};
    } else {
        m_maxHiddenLink = SIZE{};
    }
}

// ----- Painting -----

void CKXCoUINavCtrl::Paint(HDC target) {
    if (m_hWnd) platform::GetClientRect(m_hWnd, &m_rcClient);
    const int width = m_rcClient.right - m_rcClient.left;
    const int height = m_rcClient.bottom - m_rcClient.top;
    // A client area without width or height has nothing to show and could not back a bitmap.
    if (width <= 0 || height <= 0) return;
    platform::UniqueDC memory(platform::CreateCompatibleDC(target));
    platform::UniqueGdiObject<HBITMAP> bitmap(platform::CreateCompatibleBitmap(target, width, height));
    {
        // The selection ends with the inner block, so the bitmap is free again before it and the
        // memory device context are destroyed.
        platform::ScopedSelectObject selectedBitmap(memory.get(), bitmap.get());
        HDC hdc = memory.get();
        if (m_type == 2) {
            const bool selectedLook = m_selectState.empty() || m_selectState == u"Selected";
            // The hot look wins over the selected one, and the selected look also applies while no
            // state has been set.
            const COLORREF fill = m_bDropArrowHot ? m_crHotTabBackground
                                  : selectedLook  ? m_crSelectedTabBackground
                                                  : m_crTabBackground;
            FillSolidRect(hdc, m_rcClient, fill);
        } else {
            FillSolidRect(hdc, m_rcClient, m_crFrameBackground);
        }
        // Before initialisation only the background is painted, since there are no items to lay
        // out yet.
        if (m_bInitialized) {
            if (m_type == 2) {
                PaintSelectBox(hdc);
            } else {
                PaintTabs(hdc);
            }
        }
        platform::BitBlt(target, 0, 0, width, height, hdc, 0, 0, SRCCOPY);
    }
}

void CKXCoUINavCtrl::PaintSelectBox(HDC hdc) {
    if (m_bTabLayoutDirty) Layout();
    m_displayedTabs.clear();
    for (const auto& tab : m_tabs)
        m_displayedTabs.push_back(tab.get());
    m_lastVisibleTab = 0;
    // The whole client area acts as the drop arrow and the two rows are emptied, so HitTest
    // reports the arrow wherever the box is clicked.
    m_rcDropArrow = m_rcClient;
    m_rcTabRow = RECT{};
    m_rcLinkRow = RECT{};
    const bool selectedLook = m_selectState.empty() || m_selectState == u"Selected";
    const COLORREF text = m_bDropArrowHot ? m_crHotText : selectedLook ? m_crSelectedTabText : m_crTabText;
    const COLORREF fill = m_bDropArrowHot ? m_crHotTabBackground
                          : selectedLook  ? m_crSelectedTabBackground
                                          : m_crTabBackground;
    // Without a selected tab there is no caption to follow, and the arrow's frame keeps to the
    // right edge, 15 wide.
    RECT box{m_rcClient.right - 15, m_rcClient.top + 1, m_rcClient.right, m_rcClient.bottom - 1};
    if (m_pSelectedTab) {
        const SIZE size = MeasureText(hdc, m_selectedTabFont.get(), m_pSelectedTab->caption);
        PutBoxPixels(m_spContainer.Get(), false, size.cx + kSelectBoxExtra);
        m_widthAhead.reset();
        platform::SetBkMode(hdc, TRANSPARENT);
        platform::SetTextColor(hdc, text);
        platform::ScopedSelectObject font(hdc, m_selectedTabFont.get());
        platform::TextOut(hdc, m_rcClient.left + 7, (m_rcClient.bottom - size.cy) / 2,
                          m_pSelectedTab->caption);
        // The frame follows the caption. For a caption 60 wide it runs from 73 to 88 in a box of
        // 90, which leaves 2 free on the right.
        box.left = size.cx + 13;
        box.right = size.cx + 28;
    }
    FillSolidRect(hdc, box, fill);
    platform::UniqueGdiObject<HBRUSH> frame(platform::CreateSolidBrush(text));
    platform::FrameRect(hdc, &box, frame.get());
    // The arrow is grey with fewer than two tabs, which is also when OpenDropList refuses to open
    // a list.
    DrawTriangle(hdc, box, m_tabs.size() > 1 ? text : static_cast<COLORREF>(0xC0C0C0));
}

void CKXCoUINavCtrl::PaintTabs(HDC hdc) {
    // The loops below use the display lists and rectangles that the layout fills, so a stale
    // layout is redone first.
    if (m_bTabLayoutDirty || m_bLinkLayoutDirty) Layout();
    platform::SetBkMode(hdc, TRANSPARENT);
    if (m_bTabIcons && m_type != 5) FillSolidRect(hdc, m_rcTabRow, m_crTabBackground);
    for (int i = 0; i <= m_lastVisibleTab; ++i) {
        NavCtrlItem* tab = m_displayedTabs[static_cast<size_t>(i)];
        const bool hot = tab == m_pHotItem;
        const bool selected = tab == m_pSelectedTab;
        COLORREF fill = m_crTabBackground;
        COLORREF text = m_crTabText;
        HFONT font = m_tabFont.get();
        if (hot) {
            fill = m_crHotTabBackground;
            text = m_crHotText;
            // Hot changes the colours, but a selected tab keeps its selected font, the one its
            // width was measured with, so the caption still fits.
            if (selected) font = m_selectedTabFont.get();
        } else if (selected) {
            fill = m_crSelectedTabBackground;
            text = m_crSelectedTabText;
            font = m_selectedTabFont.get();
        }
        if (m_bTabIcons || m_type == 5) {
            // In this look the tabs share the background already painted, and only the hot or the
            // selected one gets a fill of its own.
            if (hot || selected) FillSolidRect(hdc, tab->rect, fill);
        } else {
            FillSolidRect(hdc, tab->rect, fill);
        }
        if (m_borderPen && m_type != 5) {
            platform::ScopedSelectObject pen(hdc, m_borderPen.get());
            if (m_bTabIcons) {
                // With tab icons the lines are separators between neighbours, so the first tab
                // gets none on its left and the last none on its right.
                if (i != m_lastVisibleTab) {
                    platform::MoveToEx(hdc, tab->rect.right, tab->rect.top, nullptr);
                    platform::LineTo(hdc, tab->rect.right, tab->rect.bottom);
                }
                if (i != 0) {
                    platform::MoveToEx(hdc, tab->rect.left, tab->rect.top, nullptr);
                    platform::LineTo(hdc, tab->rect.left, tab->rect.bottom);
                }
            } else {
                platform::MoveToEx(hdc, tab->rect.left + 1, tab->rect.bottom, nullptr);
                platform::LineTo(hdc, tab->rect.left + 1, tab->rect.top + 1);
                platform::LineTo(hdc, tab->rect.right, tab->rect.top + 1);
                platform::LineTo(hdc, tab->rect.right, tab->rect.bottom);
                platform::MoveToEx(hdc, tab->rect.left + 1, tab->rect.bottom - 1, nullptr);
                platform::LineTo(hdc, tab->rect.left - 2, tab->rect.bottom - 1);
            }
        }
        platform::SetTextColor(hdc, text);
        platform::ScopedSelectObject selectedFont(hdc, font);
        if (m_type == 5) {
            platform::TextOut(hdc, tab->rect.left + 4, tab->rect.top + 1, tab->caption);
        } else if (m_type == 1 && m_bTabIcons && !tab->iconUrl.empty()) {
            // In a row 24 high the picture gets an area 11 wide and 16 high, from 9 to 20 across;
            // the caption follows at 33.
            m_pictureCache.DrawPicture(
                tab->iconUrl, hdc,
                RECT{tab->rect.left + 9, tab->rect.top + 2, tab->rect.left + 20, tab->rect.bottom - 6});
            platform::TextOut(hdc, tab->rect.left + 33, tab->rect.top + 2, tab->caption);
        } else {
            platform::TextOut(hdc, tab->rect.left + 9, tab->rect.top + 4, tab->caption);
        }
    }
    DrawTabDropArrow(hdc);
    if (m_type == 5) return;

    // The link area is filled after the tabs and starts one pixel above the end of their row, so
    // it covers the last pixel line of the tabs.
    const RECT linkArea{m_rcClient.left, m_rcTabRow.bottom - 1, m_rcClient.right, m_rcClient.bottom};
    FillSolidRect(hdc, linkArea, m_crLinkFrameBackground);
    for (int i = 0; i <= m_lastVisibleLink; ++i) {
        NavCtrlItem* link = m_displayedLinks[static_cast<size_t>(i)];
        const bool hot = link == m_pHotItem;
        const bool selected = link == m_pSelectedLink;
        HFONT font = selected ? m_selectedLinkFont.get() : m_linkFont.get();
        COLORREF text = selected ? m_crSelectedLinkText : m_crLinkText;
        if (hot) {
            // A hot link takes the selected text colour, and its font still tells whether it is
            // the selected one.
            font = selected ? m_hotSelectedLinkFont.get() : m_hotLinkFont.get();
            text = m_crSelectedLinkText;
        }
        platform::SetTextColor(hdc, text);
        platform::ScopedSelectObject selectedFont(hdc, font);
        platform::TextOut(hdc, link->rect.left + 9, link->rect.top + 1, link->caption);
        // Separators stand between links only, so the last visible link has none after it.
        if (m_bTabIcons && i != m_lastVisibleLink) {
            platform::ScopedSelectObject pen(hdc, m_linkSeparatorPen.get());
            platform::MoveToEx(hdc, link->rect.right, link->rect.bottom - 4, nullptr);
            platform::LineTo(hdc, link->rect.right, m_rcTabRow.bottom + 1);
        }
    }
    if (!IsEmpty(m_rcMoreButton)) DrawBitmapButton(hdc, m_rcMoreButton, 178, m_bMoreButtonHot);
}

void CKXCoUINavCtrl::DrawTabDropArrow(HDC hdc) {
    // The select box paints its own arrow, and type 0 is refused as well; for both, reaching this
    // point is a programming error.
    if (m_type == 2 || m_type == 0) {
        KX_ASSERT_FAILED_MSG(u"Wrong call into DrawTabDropArrow");
        return;
    }
    if (IsEmpty(m_rcDropArrow)) return;
    DrawBitmapButton(hdc, m_rcDropArrow, m_type == 1 ? 172 : m_type == 5 ? 178 : 174, m_bDropArrowHot);
}

void CKXCoUINavCtrl::DrawBitmapButton(HDC hdc, const RECT& rect, int /*bitmapId*/, bool hot) {
    // The arrow images are drawn rather than loaded: a filled button with a downward triangle.
    FillSolidRect(hdc, rect, hot ? m_crHotTabBackground : m_crTabBackground);
    DrawTriangle(hdc, rect, hot ? m_crHotText : m_crTabText);
}

// ----- Mouse -----

CKXCoUINavCtrl::Part CKXCoUINavCtrl::HitTest(POINT point, NavCtrlItem** item) const {
    *item = nullptr;
    // Both buttons are tested before the rows. The link row spans the full width and contains the
    // more button, so testing it first would hide the button.
    if (Contains(m_rcDropArrow, point)) return PartDropArrow;
    if (Contains(m_rcMoreButton, point)) return PartMoreButton;
    if (Contains(m_rcTabRow, point)) {
        for (int i = 0; i <= m_lastVisibleTab; ++i) {
            if (Contains(m_displayedTabs[static_cast<size_t>(i)]->rect, point)) {
                *item = m_displayedTabs[static_cast<size_t>(i)];
                break;
            }
        }
        // A point in the row but on no tab also gives PartItem, with a null item. Callers have to
        // check the item before they use it.
        return PartItem;
    }
    if (Contains(m_rcLinkRow, point)) {
        for (int i = 0; i <= m_lastVisibleLink; ++i) {
            if (Contains(m_displayedLinks[static_cast<size_t>(i)]->rect, point)) {
                *item = m_displayedLinks[static_cast<size_t>(i)];
                break;
            }
        }
        return PartItem;
    }
    return PartNone;
}

void CKXCoUINavCtrl::InvalidateHot() {
    if (!m_hWnd) return;
    if (m_pHotItem) platform::InvalidateRect(m_hWnd, &m_pHotItem->rect, false);
    // The select box changes its whole background when hot, so all of it is repainted; the other
    // types repaint just the arrow.
    if (m_bDropArrowHot) platform::InvalidateRect(m_hWnd, m_type == 2 ? nullptr : &m_rcDropArrow, false);
    if (m_bMoreButtonHot) platform::InvalidateRect(m_hWnd, &m_rcMoreButton, false);
}

void CKXCoUINavCtrl::SetHot(NavCtrlItem* item, Part part) {
    // Called before and after the change: the first call marks the old hot area for repainting,
    // the second the new one.
    InvalidateHot();
    m_pHotItem = item;
    m_bDropArrowHot = part == PartDropArrow;
    m_bMoreButtonHot = part == PartMoreButton;
    InvalidateHot();
}

void CKXCoUINavCtrl::OnMouseMove(POINT point) {
    // Windows also sends mouse moves when the pointer has not moved. Ignoring them keeps a hot
    // element chosen by keyboard from jumping back to the pointer.
    if (m_bHasLastMouse && point.x == m_lastMouse.x && point.y == m_lastMouse.y) return;
    m_lastMouse = point;
    m_bHasLastMouse = true;
    if (m_type == 2 && m_tabs.size() <= 1) return;
    if (m_hWnd) {
        // A request for WM_MOUSELEAVE is used up once the message has been sent, so it is renewed
        // on each move.
        platform::TRACKMOUSEEVENT track;
        track.dwFlags = platform::TME_LEAVE;
        track.hwndTrack = m_hWnd;
        (void)platform::TrackMouseEvent(&track);
    }
    if (m_bTabLayoutDirty || m_bLinkLayoutDirty) Layout();
    NavCtrlItem* item = nullptr;
    const Part part = HitTest(point, &item);
    if (part == PartDropArrow || part == PartMoreButton) {
        platform::SetCursor(m_hItemCursor);
        const bool alreadyHot = part == PartDropArrow ? m_bDropArrowHot : m_bMoreButtonHot;
        // The hot state is changed only when another part is reached, which avoids a repaint for
        // every move within the same button.
        if (!alreadyHot) SetHot(nullptr, part);
    } else if (item) {
        platform::SetCursor(m_hItemCursor);
        if (item != m_pHotItem) SetHot(item, PartItem);
    } else {
        SetHot(nullptr, PartNone);
        platform::SetCursor(m_hArrowCursor);
    }
}

void CKXCoUINavCtrl::OnMouseLeave() {
    if (m_bHasLastMouse) SetHot(nullptr, PartNone);
    platform::SetCursor(m_hArrowCursor);
    // Forgetting the last point lets the pointer return to the very same place and still be
    // noticed.
    m_bHasLastMouse = false;
}

void CKXCoUINavCtrl::OnLButtonDown(POINT point) {
    if (m_bTabLayoutDirty || m_bLinkLayoutDirty) Layout();
    // The press is only remembered here; OnLButtonUp makes it a click if the release hits the same
    // part and item.
    m_pressedPart = HitTest(point, &m_pPressedItem);
    if (!m_spCallback) return;
    VARIANT data;
    if (m_type == 5) data = VARIANT(u"ALPHATABCTRL_FOCUS");
    // The receiver can refuse the focus, and the press is then forgotten, so the release that
    // follows does nothing. Without a callback there is nobody to ask and the press stands.
    if (!FireEvent(EVENT_ONFOCUS, data)) {
        m_pressedPart = PartNone;
        m_pPressedItem = nullptr;
    }
}

void CKXCoUINavCtrl::OnLButtonUp(POINT point) {
    NavCtrlItem* item = nullptr;
    const Part part = HitTest(point, &item);
    const Part pressedPart = m_pressedPart;
    NavCtrlItem* const pressedItem = m_pPressedItem;
    // The press is cleared before anything is fired, because a navigation event or the modal list
    // may bring in further mouse messages.
    m_pressedPart = PartNone;
    m_pPressedItem = nullptr;
    // Releasing the button over another item or part cancels the click.
    if (part != pressedPart || item != pressedItem || part == PartNone) return;
    if (part == PartItem) {
        if (item) FireNavEvent(item);
    } else {
        OpenDropList(part);
    }
}

// The list of the items that do not fit (or of every tab of the select box) opens below its button, or
// above it when more rows fit there; it runs modally, and the entry chosen becomes a click on its item.
void CKXCoUINavCtrl::OpenDropList(Part part) {
    if (m_pDropList || !m_hWnd) return;  // one list at a time
    const bool selectBox = m_type == 2 && part == PartDropArrow;
    if (selectBox && m_tabs.size() <= 1) return;
    const bool links = part == PartMoreButton;
    const RECT& button = links ? m_rcMoreButton : m_rcDropArrow;
    const std::vector<NavCtrlItem*>& items = links ? m_displayedLinks : m_displayedTabs;
    // The select box offers all its tabs; the others offer what follows the last visible entry, so
    // a last visible index of 2 starts the list at entry 3.
    const size_t first =
        selectBox ? 0 : static_cast<size_t>((links ? m_lastVisibleLink : m_lastVisibleTab) + 1);
    // The list goes; the item a test tool wanted chosen goes with this request whatever happens.
    NavCtrlItem* const toChoose = std::exchange(m_pItemToChoose, nullptr);
    if (first >= items.size()) return;

    SIZE item = links ? m_maxHiddenLink : m_maxHiddenTab;
    if (selectBox) {
        HDC hdc = platform::GetDC(m_hWnd);
        item = GetMaxWidth(hdc, items, 0);
        platform::ReleaseDC(m_hWnd, hdc);
        if (item.cx == 0 && item.cy == 0) item = kEmptySelectList;
        item.cx += 20;
    }
    // The select box's list is aligned with its left edge, while the other lists hang from the
    // button's right edge and extend to the left. Both come out item.cx + 11 wide.
    const POINT at{selectBox ? button.left : button.right, button.bottom};
    const int buttonHeight = button.bottom - button.top;
    const int count = static_cast<int>(items.size() - first);
    const int rowHeight = item.cy + 2;

    RECT rect{};
    rect.top = at.y + 2;
    if (selectBox) {
        rect.left = at.x + 1;
        rect.right = at.x + item.cx + 12;
    } else {
        rect.right = at.x + 1;
        rect.left = at.x - (item.cx + 10);
    }

    // Rows: as many as fit below the button, unless more fit above it.
    int rows = std::min(count, CKXAxNavDrop::kMaxVisibleRows);
    bool upward = false;
    RECT work;
    if (platform::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0)) {
        POINT screen = at;
        platform::ClientToScreen(m_hWnd, &screen);
        // Say the work area runs from 0 to 1000, the button ends at 900, a row is 18 high and 10
        // rows are wanted. Above there are 869 pixels, 48 rows less one, so 47. Below there are
        // 69, 3 rows less one, so 2. As 2 is less than 10 and 47 is more than 2, the list opens
        // upward with all 10 rows.
        const int roomAbove = screen.y - (work.top + kWorkAreaMargin);
        const int above = roomAbove > 0 ? roomAbove / rowHeight - 1 : count;
        const int roomBelow = work.bottom - screen.y - kWorkAreaMargin;
        if (roomBelow <= 0) {
            upward = true;
            rows = std::min(rows, above);
        } else if (const int below = roomBelow / rowHeight - 1; below < rows) {
            upward = above > below;
            rows = upward ? std::min(rows, above) : below;
        }
    }
    // The sums above can give zero or less in a tight space, and the list needs at least one row.
    rows = std::max(rows, 1);

    POINT topLeft{rect.left, rect.top};
    // Both points use the top edge, because only the position and the width are mapped; the bottom
    // is worked out afterwards in screen pixels.
    POINT bottomRight{rect.right, rect.top};
    platform::ClientToScreen(m_hWnd, &topLeft);
    platform::ClientToScreen(m_hWnd, &bottomRight);
    // A mirrored window's corners come out of the mapping with right and left exchanged.
    if (m_bRTL) std::swap(topLeft.x, bottomRight.x);
    rect = RECT{topLeft.x, topLeft.y, bottomRight.x, topLeft.y};
    const bool arrows = rows < count;
    // Every entry fitting, the list is as high as its entries and its border: no empty strip below.
    rect.bottom = arrows ? rect.top + rows * rowHeight
                         : rect.top + CKXAxNavDrop::EntryHeight(m_measureFont.get()) * count + 2;
    if (upward) {
        // Moves the list above the button. With a list from 902 to 1002 and a button 20 high the
        // shift is -121, which gives 781 to 881. In the branch with arrows the same list ends at
        // 861, and the 20 pixels added later bring it to 881 as well.
        const int shift = rect.top - rect.bottom - buttonHeight - 1;
        if (arrows) {
            // The arrows' areas (9 pixels each, and 2 of border) are added when the popup is made.
            const int top = rect.top;
            rect.top = top + shift - 20;
            rect.bottom = top - buttonHeight - 21;
        } else {
            rect.top += shift;
            rect.bottom += shift;
        }
    }

    auto list = std::make_unique<CKXAxNavDrop>(m_bRTL);
    // Rows and arrows are set before Create, since the room for the arrows is added when the popup
    // is made.
    list->SetVisibleRows(rows);
    list->SetScrollArrows(arrows);
    list->SetFont(m_measureFont.get());
    if (!list->Create(m_hWnd, rect)) return;
    list->AddEntries(items, first, items.size() - 1);
    if (toChoose) (void)list->ChooseByItem(toChoose);
    // The pointer is set only while the modal loop runs. It lets CloseDropList reach the list and
    // keeps a second one from opening; the local variable stays the owner.
    m_pDropList = list.get();
    const int result = list->RunModal();
    // The choice is read while the list still exists. The borrowed pointer is cleared before the
    // list is destroyed, and the event is fired last, when a new list could open again.
    NavCtrlItem* const chosen = result == CKXAxScroll::CloseChosen ? list->GetChosenItem() : nullptr;
    m_pDropList = nullptr;
    list.reset();
    if (chosen) FireNavEvent(chosen);
}

void CKXCoUINavCtrl::CloseDropList() {
    // Closing with this code ends the modal loop without a chosen item, so no navigation follows.
    if (m_pDropList) m_pDropList->Close(CKXAxScroll::CloseDismissed);
}

void CKXCoUINavCtrl::ClickAt(POINT point) {
    if (!m_hWnd) return;
    const LPARAM position = MAKELPARAM(point.x, point.y);
    // Both messages are handled before the call returns and take the same path as a real click,
    // including the focus question in OnLButtonDown.
    platform::SendMessage(m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, position);
    platform::SendMessage(m_hWnd, WM_LBUTTONUP, 0, position);
}

// ----- Keyboard -----

LRESULT CKXCoUINavCtrl::OnAccelerator(WPARAM key, LPARAM keyMessage) {
    // The message's own number is the answer for a key that was taken; 0 says that the control has
    // no use for it.
    const LRESULT taken = static_cast<LRESULT>(KarvelAcceleratorMessage());
    if (key == VK_TAB) {
        if (m_type == 2) return 0;
        // Only the key press moves the ring, but other messages for the key are reported as taken
        // too. GetKeyState is negative while Shift is down, which reverses the direction.
        if (keyMessage == WM_KEYDOWN) MoveFocusRing(platform::GetKeyState(VK_SHIFT) >= 0);
        return taken;
    }
    if (key == VK_RETURN) {
        if (keyMessage == WM_KEYDOWN) {
            POINT point{};
            bool any = true;
            // Enter becomes a click in the middle of what is hot, and for the select box in the
            // middle of the whole control. With nothing hot the key is still taken, but no click
            // is made.
            if (m_type == 2) {
                point = RectCentre(m_rcClient);
            } else if (m_bDropArrowHot) {
                point = RectCentre(m_rcDropArrow);
            } else if (m_bMoreButtonHot) {
                point = RectCentre(m_rcMoreButton);
            } else if (m_pHotItem) {
                point = RectCentre(m_pHotItem->rect);
            } else {
                any = false;
            }
            if (any) ClickAt(point);
        }
        return taken;
    }
    return 0;
}

void CKXCoUINavCtrl::TakeFocus() {
    // Setting the focus brings WM_SETFOCUS back to this window, which calls this method again; the
    // test ends that round.
    if (m_hWnd && platform::GetFocus() != m_hWnd) platform::SetFocus(m_hWnd);
}

void CKXCoUINavCtrl::MoveFocusRing(bool forward) {
    struct Element {
        NavCtrlItem* item;
        Part part;
        RECT rect;
    };
    // The ring follows the screen: visible tabs, the drop arrow, visible links, the more button.
    // Hidden items are left out, and the buttons carry no item, so the part identifies them.
    std::vector<Element> ring;
    for (int i = 0; i <= m_lastVisibleTab; ++i)
        ring.push_back({m_displayedTabs[static_cast<size_t>(i)], PartItem,
                        m_displayedTabs[static_cast<size_t>(i)]->rect});
    if (!IsEmpty(m_rcDropArrow)) ring.push_back({nullptr, PartDropArrow, m_rcDropArrow});
    for (int i = 0; i <= m_lastVisibleLink; ++i)
        ring.push_back({m_displayedLinks[static_cast<size_t>(i)], PartItem,
                        m_displayedLinks[static_cast<size_t>(i)]->rect});
    if (!IsEmpty(m_rcMoreButton)) ring.push_back({nullptr, PartMoreButton, m_rcMoreButton});
    int current = -1;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Element& element = ring[i];
        if ((element.part == PartItem && element.item == m_pHotItem && m_pHotItem) ||
            (element.part == PartDropArrow && m_bDropArrowHot) ||
            (element.part == PartMoreButton && m_bMoreButtonHot))
            current = static_cast<int>(i);
    }
    // Movement needs a starting point: with nothing hot the ring stays where it is.
    if (current < 0 || ring.empty()) return;
    const int count = static_cast<int>(ring.size());
    int next = forward ? current + 1 : current - 1;
    // The ring closes at both ends. With three tabs, the arrow and two links there are six stops,
    // so forward from 5 leads to 0 and back from 0 leads to 5. Going forward past the end needs a
    // visible tab to land on.
    if (next >= count) {
        if (m_lastVisibleTab < 0) return;
        next = 0;
    }
    if (next < 0) next = count - 1;
    const Element& target = ring[static_cast<size_t>(next)];
    SetHot(target.item, target.part);
}
