// The task pane's window: activation in its page, the owner-drawn tree with rows as high as their
// wrapped texts, the pictures, fonts and colours of each kind of item, the hot frame, the mouse and keys,
// and the layout of the pane's small page.
#include <algorithm>
#include <string>

#include "commands/TaskPane.h"
#include "commands/cmdmgr.h"
#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/ctrlutil.h"
#include "foundation/typelib/ikxapp.h"
#include "platform/com/call_hold.h"
#include "platform/gdi/gdi.h"
#include "platform/page/browser_services.h"
#include "platform/page/html_dom.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/listview.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

namespace {

constexpr std::u16string_view kPaneWindowClass = u"KarvelTaskPane";
// The style asks for no expand buttons and no connecting lines: DrawItem paints the expand and
// collapse pictures itself. TVS_SHOWSELALWAYS keeps the selection marked while the focus is
// elsewhere.
constexpr DWORD kTreeStyle =
    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TVS_DISABLEDRAGDROP | TVS_SHOWSELALWAYS;
constexpr uint32_t kHandCursor = 201;
// Width and height of each picture in pixels, and also the indent of the text beside it, so both
// Measure and DrawItem depend on it.
constexpr int kPictureSize = 18;
constexpr COLORREF kHotLine = RGB(0, 0, 0);
constexpr COLORREF kUnhotLine = RGB(0xFF, 0xFF, 0xFF);

// The pictures by URL, in the order of the URLs kept.
enum Picture { PictureTask = 0, PictureStep = 1, PictureExpand = 2, PictureCollapse = 3 };
// Indexed by Picture: OnCreate joins entry i to the page's folder and stores it in
// m_pictureUrls[i], and DrawItem looks it up by the enum value. Enum, table and the size of
// m_pictureUrls have to change together.
constexpr std::u16string_view kPictureFiles[] = {u"images/bullet_green.gif", u"images/task_bullet.gif",
                                                 u"images/taskui_expand.gif", u"images/taskui_collapse.gif"};

// The result is negative because a negative lfHeight asks for a character height, not a cell
// height. Integer division drops the fraction: at 96 dots per inch 9 points give -12, and 8 points
// give -10 (768 / 72 = 10.67).
int PointsToPixels(HDC hdc, int points) { return -(platform::GetDeviceCaps(hdc, LOGPIXELSY) * points / 72); }

// A one-pixel line of the colour along the rectangle's top row and along its bottom row.
void FrameLines(HDC hdc, const RECT& rect, COLORREF color) {
    FillSolidRect(hdc, RECT{rect.left, rect.top, rect.right, rect.top + 1}, color);
    // The bottom of a RECT lies just outside it, hence the minus one: for a row from 100 to 116
    // the lines are at 100 and 115, and two neighbouring rows do not draw over each other's lines.
    FillSolidRect(hdc, RECT{rect.left, rect.bottom - 1, rect.right, rect.bottom}, color);
}

// A rectangle framed with a one-pixel pen and filled.
void FramedRectangle(HDC hdc, const RECT& rect, COLORREF frame, COLORREF fill) {
    // Pen and brush are declared before the selections, so they are destroyed after them; GDI does
    // not delete an object that is still selected into a device context.
    platform::UniqueGdiObject<HPEN> pen(platform::CreatePen(PS_SOLID, 1, frame));
    platform::UniqueGdiObject<HBRUSH> brush(platform::CreateSolidBrush(fill));
    platform::ScopedSelectObject selectedPen(hdc, pen.get());
    platform::ScopedSelectObject selectedBrush(hdc, brush.get());
    platform::Rectangle(hdc, rect.left, rect.top, rect.right, rect.bottom);
}

// Has to agree with the switch in DrawItem, which leaves the picture at -1 for the same three
// types; otherwise a text would be measured at another width than it is drawn.
bool HasPicture(int type) {
    return type != TASKITEM_TITLE && type != TASKITEM_ERROR && type != TASKITEM_NOTASK;
}

}  // namespace

// ----- Activation -----

HRESULT KXCoTaskPane::SetClientSite(IOleClientSite* site) {
    m_spClientSite = site;
    if (!site) {
        // Out of its page: what it holds of the page would keep the page alive, and its window must not
        // stay on show over the next one.
        m_spDocument2.Reset();
        m_spDocument3.Reset();
        // The window is hidden, not destroyed, so m_hWnd stays set and a later site does not get a
        // second one made.
        if (m_hWnd) platform::ShowWindow(m_hWnd, SW_HIDE);
        return S_OK;
    }
    platform::ComPtr<IOleWindow> siteWindow;
    HWND parent = nullptr;
    // The window starts with an empty rectangle; SetObjectRects gives control and tree their place
    // later. Without a window from the site no control window is made, yet the container is still
    // asked for below.
    if (!m_hWnd && SUCCEEDED(platform::QueryInterfaceTo(site, &siteWindow)) &&
        SUCCEEDED(siteWindow->GetWindow(&parent)) && parent &&
        CreateControlWindow(parent, RECT{0, 0, 0, 0})) {
        // The control activates itself without waiting for a click.
        platform::PostMessage(m_hWnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(parent),
                              MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    }
    platform::ComPtr<IOleContainer> container;
    const HRESULT hr = site->GetContainer(container.Receive());
    if (FAILED(hr) || !container) return FAILED(hr) ? hr : E_FAIL;
    // A missing document interface is asserted but does not change the result, which stays that of
    // GetContainer. LayoutPage therefore checks both pointers before it uses them.
    if (FAILED(container.As(&m_spDocument3))) KX_ASSERT_FAILED_MSG(u"Error: QueryInterface(IHTMLDocument3)");
    if (FAILED(container.As(&m_spDocument2))) KX_ASSERT_FAILED_MSG(u"Error: QueryInterface(IHTMLDocument2)");
    return hr;
}

HRESULT KXCoTaskPane::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    return m_spClientSite.CopyTo(site);
}

HRESULT KXCoTaskPane::SetObjectRects(const RECT& position, const RECT& /*clip*/) {
    PlaceControlWindow(m_hWnd, m_hWndTree, position);
    return S_OK;
}

bool KXCoTaskPane::CreateControlWindow(HWND parent, const RECT& rect) {
    // Creating the window sends WM_CREATE, so OnCreate has already run by the time this returns.
    // WS_CLIPCHILDREN keeps the control's own background from being painted over the tree.
    return CreateObjectWindow({kPaneWindowClass}, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent);
}

bool KXCoTaskPane::ProcessWindowMessage(UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (message) {
        case WM_CREATE:
            OnCreate();
            return true;
        case WM_DESTROY:
            // The content is cleared while the control window still exists; answering false lets
            // the default handling of the message follow.
            ClearContent();
            return false;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            // Only a custom draw notification from the tree carries an NMTVCUSTOMDRAW, so sender
            // and code are checked before the cast. Other notifications are answered with 0.
            if (header && header->hwndFrom == m_hWndTree && header->code == NM_CUSTOMDRAW)
                result = OnCustomDraw(*reinterpret_cast<NMTVCUSTOMDRAW*>(lParam));
            return true;
        }
        case WM_MOUSEACTIVATE:
        case WM_SETFOCUS:
            // Activation puts the keyboard in the tree.
            if (m_hWndTree && platform::GetFocus() != m_hWndTree) platform::SetFocus(m_hWndTree);
            // MA_ACTIVATE activates the window without discarding the mouse message, so the click
            // that activates the pane also reaches the item under it.
            result = message == WM_MOUSEACTIVATE ? MA_ACTIVATE : 0;
            return true;
        default:
            return false;
    }
}

void KXCoTaskPane::OnCreate() {
    INITCOMMONCONTROLSEX init;
    init.dwICC = ICC_TREEVIEW_CLASSES;
    platform::InitCommonControlsEx(&init);
    // Done before the tree is created, because a child window takes over a mirrored layout from
    // its parent at creation, not afterwards.
    if (IsInRTLMode(m_spClientSite.Get())) SetWindowRTLLayout(m_hWnd);
    RECT client;
    platform::GetClientRect(m_hWnd, &client);
    m_hWndTree = platform::CreateWindowEx(0, u"SysTreeView32", u"", kTreeStyle, 0, 0, client.right,
                                          client.bottom, m_hWnd, kTreeId);
    if (!m_hWndTree) {
        KX_ASSERT_FAILED();
    } else {
        (void)m_treeHook.Attach(m_hWndTree);
        // The tree must exist by now: ApplyFont starts from the font the tree reports and fills
        // m_baseFont, from which ItemFont derives the font of each item.
        ApplyFont();
    }
    m_spApp.Reset();
    platform::ComPtr<IKXAppScript> script;
    BSTR pageUrl;
    if (GetAxApp(m_spApp.Receive()) && SUCCEEDED(m_spApp.As(&script)) &&
        SUCCEEDED(script->GetPageURL(&pageUrl))) {
        const std::u16string& url = pageUrl.Text();
        const size_t slash = url.rfind(u'/');
        // The pictures lie beside the page: "tasks/pane.htm" gives the base "tasks/" and so
        // "tasks/images/task_bullet.gif". A URL without a slash gives an empty base. If the page's
        // URL can't be had, the picture URLs are left as they were.
        const std::u16string base =
            slash == std::u16string::npos ? std::u16string() : url.substr(0, slash + 1);
        for (size_t i = 0; i < m_pictureUrls.size(); ++i)
            m_pictureUrls[i] = base + std::u16string(kPictureFiles[i]);
    }
    m_hHandCursor = platform::LoadCursor(kHandCursor);
    m_hArrowCursor = platform::LoadCursor(platform::IDC_ARROW);
    if (m_hWndTree) platform::SetFocus(m_hWndTree);
}

// ----- Fonts -----

void KXCoTaskPane::ApplyFont() {
    if (!m_hWndTree) return;
    LOGFONT font;
    // The weight is set for the case that the tree reports no font; otherwise GetObject overwrites
    // it with that of the current font.
    font.lfWeight = FW_NORMAL;
    if (auto current = reinterpret_cast<HFONT>(platform::SendMessage(m_hWndTree, WM_GETFONT, 0, 0)))
        platform::GetObject(current, &font);
    // One place is kept for the terminating zero: LF_FACESIZE is 32, so a name of 40 characters is
    // cut to 31. The fill below supplies the zero and removes what is left of the previous,
    // perhaps longer name.
    const size_t length = std::min(m_fontName.size(), static_cast<size_t>(LF_FACESIZE - 1));
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'\0');
    std::copy_n(m_fontName.begin(), length, font.lfFaceName);
    HDC hdc = platform::GetDC(m_hWndTree);
    font.lfHeight = PointsToPixels(hdc, m_fontSize);
    platform::ReleaseDC(m_hWndTree, hdc);
    platform::UniqueGdiObject<HFONT> made(platform::CreateFontIndirect(&font));
    // When no font can be made, the tree keeps its old one and m_baseFont stays in step with it.
    if (!made) return;
    // The tree does not own the font it is given. It gets the new one before the move below
    // releases the old one, so it is never left with a deleted handle.
    platform::SendMessage(m_hWndTree, WM_SETFONT, reinterpret_cast<WPARAM>(made.get()), 1);
    m_treeFont = std::move(made);
    m_baseFont = font;
}

// Bold for a group, for the title of the running task and for the active step; tasks, command items and
// steps in the task font size.
platform::UniqueGdiObject<HFONT> KXCoTaskPane::ItemFont(const KXTaskItem& item) const {
    // Each call makes a new font that the caller owns. Measure and DrawItem both take theirs from
    // here, so a text is drawn in the font it was measured in; anything that changes the font must
    // lead to a new measuring.
    LOGFONT font = m_baseFont;
    if (item.type == TASKITEM_GROUP || (item.type == TASKITEM_TITLE && m_mode == ModeCurrentTask) ||
        (item.type == TASKITEM_STEP && item.chapter == m_activeChapter && item.step == m_activeStep))
        font.lfWeight = FW_BOLD;
    if (item.type == TASKITEM_TASK || item.type == TASKITEM_COMMAND || item.type == TASKITEM_STEP) {
        HDC hdc = platform::GetDC(m_hWndTree);
        font.lfHeight = PointsToPixels(hdc, m_taskFontSize);
        platform::ReleaseDC(m_hWndTree, hdc);
    }
    return platform::UniqueGdiObject<HFONT>(platform::CreateFontIndirect(&font));
}

// ----- Measuring -----

RECT KXCoTaskPane::RowRect(HTREEITEM item) const {
    RECT rect{};
    // The last argument asks for the whole row instead of the text alone. An item without a
    // rectangle gives an empty one, which DrawHotFrame takes as nothing to draw.
    if (!m_hWndTree || !platform::TreeView_GetItemRect(m_hWndTree, item, &rect, false)) return RECT{};
    return rect;
}

// Each shown item gets as many rows as its text needs, wrapped at the pane's width.
void KXCoTaskPane::Measure() {
    HDC hdc = platform::GetDC(m_hWndTree);
    for (HTREEITEM item = platform::TreeView_GetFirstVisible(m_hWndTree); item;
         item = platform::TreeView_GetNextVisible(m_hWndTree, item)) {
        const RECT row = RowRect(item);
        // Taken once, from the first row measured, and kept as the unit for all later measuring.
        // It has to be the height of a single row, since the rows below are set as multiples of
        // it.
        if (m_rowHeight < 0) m_rowHeight = row.bottom - row.top;
        const KXTaskItem* task = GetTaskItem(item);
        if (!task) continue;
        RECT text = row;
        if (task->type < TASKITEM_GROUP || task->type > TASKITEM_NOTASK) {
            KX_ASSERT_FAILED_MSG(u"Error: Invalid task type.");
        } else {
            // The same insets as in DrawItem. In a row 200 pixels wide a text with a picture runs
            // from 20 to 198, so it wraps at 178 pixels; without a picture it wraps at 196.
            text.left += HasPicture(task->type) ? 2 + kPictureSize : 2;
        }
        text.right -= 2;
        platform::UniqueGdiObject<HFONT> font = ItemFont(*task);
        int height = 0;
        {
            platform::ScopedSelectObject selected(hdc, font.get());
            // DT_CALCRECT draws nothing: it stretches the rectangle's bottom to fit the text
            // wrapped at the given width, so bottom minus top is the height needed.
            platform::DrawText(hdc, task->text, &text, DT_CALCRECT | DT_WORDBREAK);
            height = text.bottom - text.top;
        }
        TVITEM integral;
        integral.mask = TVIF_INTEGRAL;
        integral.hItem = item;
        // With rows of 16 pixels a text 12 high gets 1 row and one 30 high gets 30 / 16 + 1 = 2.
        // An exact multiple gets one row more: 32 gives 3. The first test also keeps a row height
        // of 0 out of the division.
        integral.iIntegral = m_rowHeight <= 0 || height < m_rowHeight ? 1 : height / m_rowHeight + 1;
        platform::TreeView_SetItem(m_hWndTree, &integral);
    }
    platform::ReleaseDC(m_hWndTree, hdc);
}

// ----- Drawing -----

LRESULT KXCoTaskPane::OnCustomDraw(NMTVCUSTOMDRAW& draw) {
    // The tree reports single items only if it is asked to at the start of the paint cycle.
    // CDRF_SKIPDEFAULT below then stops it from drawing its own text over that of DrawItem.
    if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw.nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
    DrawItem(draw);
    return CDRF_SKIPDEFAULT;
}

void KXCoTaskPane::DrawItem(NMTVCUSTOMDRAW& draw) {
    HDC hdc = draw.nmcd.hdc;
    const auto item = reinterpret_cast<HTREEITEM>(draw.nmcd.dwItemSpec);
    const auto* task = reinterpret_cast<const KXTaskItem*>(draw.nmcd.lItemlParam);
    if (!hdc || !task) return;
    TVITEM read;
    // The expanded state chooses between the two pictures of a group or chapter; the row count
    // that Measure stored decides below how the text is laid out.
    read.mask = TVIF_STATE | TVIF_INTEGRAL;
    read.hItem = item;
    read.stateMask = TVIS_EXPANDED;
    platform::TreeView_GetItem(m_hWndTree, &read);
    if (m_hHotItem) DrawHotFrame(hdc, m_hHotItem, kHotLine);

    RECT rect = draw.nmcd.rc;
    const bool expanded = (read.state & TVIS_EXPANDED) != 0;
    int picture = -1;
    switch (task->type) {
        case TASKITEM_TITLE:
        case TASKITEM_ERROR:
        case TASKITEM_NOTASK:
            FillSolidRect(hdc, rect, m_crBackground);
            break;
        case TASKITEM_CHAPTER: {
            // The active chapter is highlighted while it is collapsed: last shown, or a chapter next.
            const HTREEITEM next = platform::TreeView_GetNextVisible(m_hWndTree, item);
            const KXTaskItem* nextTask = GetTaskItem(next);
            // An open chapter is followed by its own step, so it fails this test and the highlight
            // is left to the active step.
            if (task->chapter == m_activeChapter &&
                (!next || (nextTask && nextTask->type == TASKITEM_CHAPTER))) {
                FillSolidRect(hdc, rect, m_crHighlight);
                FrameLines(hdc, rect, m_crFrame);
            }
            picture = expanded ? PictureCollapse : PictureExpand;
            break;
        }
        case TASKITEM_STEP:
            if (IsActiveStep(*task)) {
                if (m_bChapterMode) {
                    FillSolidRect(hdc, rect, m_crHighlight);
                    FrameLines(hdc, rect, m_crFrame);
                } else {
                    // Widened by a pixel on both sides so that the frame's upright lines fall
                    // outside the row: for a row from 0 to 200 they are at -1 and 200. What shows
                    // inside is a line along the top and one along the bottom, as in chapter mode.
                    FramedRectangle(hdc, RECT{rect.left - 1, rect.top, rect.right + 1, rect.bottom},
                                    m_crFrame, m_crHighlight);
                }
            }
            picture = PictureStep;
            break;
        default:
            // Compared for equality, not tested bit by bit: an item with a further state flag set,
            // or with only one of these two, gets the plain fill. The frame alone marks the
            // selection, since both branches fill with the background colour.
            if (draw.nmcd.uItemState == (CDIS_SELECTED | CDIS_FOCUS))
                FramedRectangle(hdc, RECT{rect.left - 1, rect.top, rect.right + 1, rect.bottom}, m_crFrame,
                                m_crBackground);
            else
                FillSolidRect(hdc, rect, m_crBackground);
            picture =
                task->type == TASKITEM_GROUP ? (expanded ? PictureCollapse : PictureExpand) : PictureTask;
            break;
    }

    rect.left += 2;
    if (picture >= 0) {
        if (!m_pictureUrls[static_cast<size_t>(picture)].empty())
            m_pictures.DrawPicture(
                m_pictureUrls[static_cast<size_t>(picture)], hdc,
                RECT{rect.left, rect.top, rect.left + kPictureSize, rect.top + kPictureSize});
        // The text moves over even when there is no URL to draw from, because Measure has counted
        // the picture's width in any case.
        rect.left += kPictureSize;
    }
    rect.right -= 2;
    COLORREF color = m_crText;
    // The later tests win over the earlier ones: the completed colour comes last and replaces
    // whatever was chosen before it.
    if (task->type == TASKITEM_TASK || task->type == TASKITEM_COMMAND) color = m_crTaskLink;
    if (task->type == TASKITEM_TITLE) color = m_crTitle;
    if (IsCompletedStep(*task)) color = m_crCompleted;
    platform::SetBkMode(hdc, TRANSPARENT);
    const COLORREF previous = platform::SetTextColor(hdc, color);
    platform::UniqueGdiObject<HFONT> font = ItemFont(*task);
    {
        platform::ScopedSelectObject selected(hdc, font.get());
        // DT_VCENTER works only together with DT_SINGLELINE, so a text of one row is centred in
        // it, while one of several rows starts at the top and wraps.
        platform::DrawText(hdc, task->text, &rect,
                           read.iIntegral > 1 ? DT_WORDBREAK : DT_SINGLELINE | DT_WORDBREAK | DT_VCENTER);
    }
    // The device context belongs to the tree, so its text colour is put back.
    platform::SetTextColor(hdc, previous);
}

void KXCoTaskPane::DrawHotFrame(HDC hdc, HTREEITEM item, COLORREF color) const {
    const RECT row = RowRect(item);
    if (row.bottom > row.top) FrameLines(hdc, row, color);
}

// In chapter mode a chapter or step becomes hot: framed in black, the previous one's frame wiped out.
void KXCoTaskPane::MakeHot(HTREEITEM item) {
    const KXTaskItem* task = GetTaskItem(item);
    // Other items, and a click outside chapter mode, leave the present hot item as it is.
    if (!m_bChapterMode || !task || (task->type != TASKITEM_CHAPTER && task->type != TASKITEM_STEP)) return;
    HDC hdc = platform::GetDC(m_hWndTree);
    // Wiped first and drawn second, so that making the hot item hot again still ends with a black
    // frame. Both are drawn directly, without waiting for a repaint.
    if (m_hHotItem) DrawHotFrame(hdc, m_hHotItem, kUnhotLine);
    DrawHotFrame(hdc, item, kHotLine);
    platform::ReleaseDC(m_hWndTree, hdc);
    m_hHotItem = item;
}

// ----- Input -----

HTREEITEM KXCoTaskPane::HitItem(POINT point) const {
    TVHITTESTINFO hit;
    hit.pt = point;
    return platform::TreeView_HitTest(m_hWndTree, &hit);
}

bool KXCoTaskPane::OnTreeWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    if (message == WM_DESTROY) {
        // The tree can be destroyed before the control object; the cleared handle is what the null
        // checks in ApplyFont, RowRect, TranslateAccelerator and HandleResize rely on.
        m_hWndTree = nullptr;
        return false;
    }
    bool handled = false;
    result = OnTreeMessage(message, wParam, lParam, handled);
    return handled;
}

LRESULT KXCoTaskPane::OnTreeMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    // Signed extraction, since client coordinates can be negative: a low word of 0xFFFF is -1, not
    // 65535. Only the mouse button case uses the point; in many other messages lParam is no
    // position at all.
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (const UINT accelerator = KarvelAcceleratorMessage(); message == accelerator) {
        // The pane takes its arrows before the application's accelerators do (a list's arrows walk its
        // records): they move the pane's hot item and go no further.
        handled = true;
        // Here wParam is the key and lParam the keyboard message it came with. The answer is the
        // message's own number when the pane took the key, otherwise 0. Arrows with Ctrl or Alt
        // are left to others, and so is Enter.
        const auto key = static_cast<UINT>(wParam);
        const bool modified = platform::GetKeyState(VK_CONTROL) < 0 || platform::GetKeyState(VK_MENU) < 0;
        const bool taken = !modified && (key == VK_UP || key == VK_DOWN) && m_hWndTree &&
                           OnPaneKey(static_cast<UINT>(lParam), key);
        return taken ? static_cast<LRESULT>(accelerator) : 0;
    }
    switch (message) {
        case WM_PAINT:
            if (m_bNeedsMeasuring) {
                // Cleared before measuring, so that a repaint caused by the new row heights does
                // not measure again. The message then goes on to the tree, which paints with the
                // heights just set.
                m_bNeedsMeasuring = false;
                Measure();
            }
            return 0;
        case WM_WINDOWPOSCHANGING:
        case WM_NCCALCSIZE:
            // The tree never scrolls sideways: its texts wrap instead.
            platform::ShowScrollBar(m_hWndTree, SB_HORZ, false);
            return 0;
        case WM_SETFOCUS:
            m_bUIActive = true;
            return 0;
        case WM_SETCURSOR: {
            // The lParam of WM_SETCURSOR holds a hit-test code, not a position, so the cursor is
            // asked for and converted from screen to the tree's client coordinates, which HitItem
            // expects.
            POINT cursor;
            platform::GetCursorPos(&cursor);
            platform::ScreenToClient(m_hWndTree, &cursor);
            const KXTaskItem* task = GetTaskItem(HitItem(cursor));
            if (!task) return 0;
            const bool link = task->type == TASKITEM_TASK || task->type == TASKITEM_COMMAND;
            const HCURSOR wanted = link ? m_hHandCursor : m_hArrowCursor;
            if (platform::GetCursor() != wanted) platform::SetCursor(wanted);
            // Claimed with a nonzero answer, or the default handling would set another cursor
            // right after.
            handled = true;
            return 1;
        }
        case WM_LBUTTONDOWN: {
            const HTREEITEM item = HitItem(point);
            const KXTaskItem* task = GetTaskItem(item);
            if (!task) {
                handled = true;  // a click on no item changes nothing, not even the selection
                return 0;
            }
            if (task->type == TASKITEM_TASK || task->type == TASKITEM_COMMAND) {
                const KXTaskItem run = *task;  // the run may bring new content
                (void)RunTaskItem(run);
            } else {
                MakeHot(item);
            }
            // The click also goes on to the tree, which selects the item; OnDoubleClick reads that
            // selection when a second click follows.
            return 0;
        }
        case WM_LBUTTONDBLCLK:
            handled = !OnDoubleClick();
            return 0;
        case WM_CHAR:
            // Characters are kept from the tree, whose own answer to them is to search for an item
            // by its first letters. Enter (13) runs the selected item in the task list; chapters
            // and steps get theirs in OnPaneKey.
            handled = true;
            if (m_mode == ModeTaskList && wParam == 13) {
                if (const KXTaskItem* task = GetTaskItem(platform::TreeView_GetSelection(m_hWndTree))) {
                    const KXTaskItem run = *task;
                    (void)RunTaskItem(run);
                }
            }
            return 0;
        default:
            return 0;
    }
}

// Answers whether the tree goes on to open or close the item, as it does for groups, chapters and steps.
bool KXCoTaskPane::OnDoubleClick() {
    const HTREEITEM item = platform::TreeView_GetSelection(m_hWndTree);
    const KXTaskItem* found = GetTaskItem(item);
    if (!found) {
        KX_ASSERT_FAILED_MSG(u"Error: Failed to get task information.");
        return false;
    }
    // Copied because FastNavigate may bring new content and with it the end of the record, while
    // the type is still read after the call.
    const KXTaskItem task = *found;
    if (m_bChapterMode && task.type == TASKITEM_CHAPTER) {
        // The tree is about to toggle it: the flag keeps the state it will have. A sequence outside the
        // chapters keeps none.
        const bool expanded = platform::TreeView_GetItemState(m_hWndTree, item, TVIS_EXPANDED) != 0;
        // With three chapters the valid indexes are 0 to 2, and the -1 of a record without a
        // chapter is turned away. If chapter 1 is open now, its entry becomes 0, the state after
        // the toggle.
        if (task.chapter >= 0 && static_cast<size_t>(task.chapter) < m_chapterExpanded.size())
            m_chapterExpanded[static_cast<size_t>(task.chapter)] = expanded ? 0 : 1;
    }
    // A double-click leaves a completed step alone, unlike Enter in OnPaneKey, which navigates
    // without this test.
    if (task.type == TASKITEM_STEP && !IsCompletedStep(task)) (void)FastNavigate(task);
    return task.type == TASKITEM_GROUP || task.type == TASKITEM_CHAPTER || task.type == TASKITEM_STEP;
}

HRESULT KXCoTaskPane::TranslateAccelerator(MSG* message) {
    if (!message) return E_POINTER;
    if (!m_hWndTree) return S_FALSE;
    // Running a step goes to its view, which may take the pane's page away.
    const platform::CallHold hold(this);
    const MSG& msg = *message;
    const UINT key = static_cast<UINT>(msg.wParam);
    // Handled on the release of Tab: the press has gone on unclaimed and had its effect by then,
    // and the focus is now put into the tree.
    if (msg.message == WM_KEYUP && key == VK_TAB) {
        platform::SetFocus(m_hWndTree);
    } else {
        (void)OnPaneKey(msg.message, key);
    }
    // No key is claimed: it goes on to the control site.
    return S_FALSE;
}

bool KXCoTaskPane::OnPaneKey(UINT message, UINT key) {
    if (message == WM_KEYDOWN && (key == VK_UP || key == VK_DOWN)) {
        HTREEITEM from = m_hHotItem;
        // The first arrow counts from the start item instead of landing on it: with Down the item
        // after it becomes hot. With neither a hot nor a start item nothing moves.
        if (!from) {
            from = m_hKeyboardStartItem;
            m_hHotItem = from;
        }
        const HTREEITEM to = from ? (key == VK_UP ? platform::TreeView_GetPrevVisible(m_hWndTree, from)
                                                  : platform::TreeView_GetNextVisible(m_hWndTree, from))
                                  : nullptr;
        if (to) MakeHot(to);
    } else if (message == WM_KEYDOWN && key == VK_RETURN && m_hHotItem) {
        const KXTaskItem* task = GetTaskItem(m_hHotItem);
        if (task && m_bChapterMode && task->type == TASKITEM_CHAPTER) {
            const RECT row = RowRect(m_hHotItem);
            platform::SendMessage(m_hWndTree, WM_LBUTTONDBLCLK, MK_LBUTTON,
                                  MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2));
        } else if (task && task->type == TASKITEM_STEP) {
            const KXTaskItem step = *task;
            (void)FastNavigate(step);  // a step that can no longer be revisited too
        }
    } else {
        return false;
    }
    // True means that the key is one of the pane's, even if nothing moved, as at the end of the
    // list. OnTreeMessage then reports the arrow as taken, so it does not fall through to the
    // application.
    return true;
}

// ----- The pane's page -----

HRESULT KXCoTaskPane::HandleResize() {
    // Layout comes first because it can change the pane's width, on which the wrapping depends.
    // The measuring itself waits for the next WM_PAINT, so several resizes in a row cost one pass.
    LayoutPage();
    m_bNeedsMeasuring = true;
    if (m_hWndTree) platform::InvalidateRect(m_hWndTree, nullptr, true);
    return S_OK;
}

void KXCoTaskPane::LayoutPage() {
    if (!m_spDocument2 || !m_spDocument3) {
        KX_ASSERT_FAILED_MSG(u"Error: IHTMLDocument2 or IHTMLDocument3 pointer is NULL");
        return;
    }
    platform::ComPtr<IHTMLElement> body;
    int32_t width = 0;
    int32_t height = 0;
    if (SUCCEEDED(m_spDocument2->get_body(body.Receive())) && body) {
        (void)body->get_offsetWidth(&width);
        (void)body->get_offsetHeight(&height);
    }
    auto style = [&](std::u16string_view id) {
        // An id the page lacks gives a null style, and the callers pass over it.
        platform::ComPtr<IHTMLElement> element;
        platform::ComPtr<IHTMLStyle> found;
        if (SUCCEEDED(m_spDocument3->getElementById(BSTR(id), element.Receive())) && element)
            (void)element->get_style(found.Receive());
        return found;
    };
    // The number is what is taken off the body's width: at 300 pixels the task control becomes 288
    // wide and the other three 290.
    for (const auto& [id, less] : {std::pair{u"taskpaneHeader", 10}, std::pair{u"taskList", 10},
                                   std::pair{u"taskControl", 12}, std::pair{u"taskpaneFooter", 10}}) {
        if (auto found = style(id)) (void)found->put_pixelWidth(width - less);
    }
    platform::ComPtr<IHTMLElementCollection> all;
    if (FAILED(m_spDocument2->get_all(all.Receive())) || !all) {
        KX_ASSERT_FAILED_MSG(u"Error: get_all()");
        return;
    }
    auto clientHeight = [&](std::u16string_view id) {
        platform::ComPtr<IDispatch> item;
        platform::ComPtr<IHTMLElement2> element;
        int32_t value = 0;
        // Asks for the first element with this id. One that is not found counts as 0 high, so a
        // page without a footer leaves its room to the list.
        const HRESULT hr = all->item(VARIANT(BSTR(id)), VARIANT(int32_t{0}), item.Receive());
        if (FAILED(hr)) KX_ASSERT_FAILED_MSG(u"Error: item()");
        if (item && SUCCEEDED(item.As(&element))) (void)element->get_clientHeight(&value);
        return value;
    };
    // Read after the widths are set, since a narrower header or footer may wrap and grow. A body
    // 400 high with a footer of 30 and a header of 40 leaves 330: 320 for the task list and 310
    // for the task control.
    const int32_t available = height - clientHeight(u"taskpaneFooter") - clientHeight(u"taskpaneHeader");
    if (auto found = style(u"taskList")) (void)found->put_pixelHeight(available - 10);
    if (auto found = style(u"taskControl")) (void)found->put_pixelHeight(available - 20);
}
