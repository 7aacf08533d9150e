// The list grid's window and what the user does to it: the hit test, cursors, the press-move-release
// cycle (column sizing, column moving, the start of a drag), clicks on headings, cells, links and tree
// nodes, tooltips, the context menu, the keys it leaves to the browser and the browser window's
// activation.
#include <algorithm>
#include <cstdlib>

#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/ctrlutil.h"
#include "lists/listctrl.h"
#include "lists/listctrl_internal.h"
#include "platform/com/call_hold.h"
#include "platform/page/browser_services.h"
#include "platform/page/html_dom.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

namespace {

// The one delayed heading click of the process: a click on a heading sorts once the double-click time has
// passed without a second click.
struct DelayedHeadingClick {
    // Zero means no click is waiting. With no window behind the timer, this id is what KillTimer
    // needs to stop it.
    UINT_PTR timer = 0;
    // Not an owning pointer: the list takes its waiting click back in WM_DESTROY, before the
    // pointer could go stale.
    CKXBriskList* list = nullptr;
    int32_t column = -1;
};
// Shared by the lists of the process, so a heading click in one list replaces a click still
// waiting in another, whose sort is then dropped.
DelayedHeadingClick g_headingClick;

// Also what makes the timer fire once: a Windows timer repeats until it is killed, so
// SortClickTimerProc calls this before it sorts.
void CancelHeadingClick() {
    if (g_headingClick.timer) platform::KillTimer(nullptr, g_headingClick.timer);
    g_headingClick = {};
}

constexpr UINT_PTR kToolId = 1;

// GetKeyState sets the top bit of its 16-bit result while the key is down, which makes the value
// negative.
bool KeyDown(int key) { return platform::GetKeyState(key) < 0; }

// Walks from the site to its container, to the document, to the window. A step that fails gives an
// empty pointer, so the caller has to test the result.
platform::ComPtr<IHTMLWindow2> PageWindow(IOleClientSite* site) {
    platform::ComPtr<IOleContainer> container;
    platform::ComPtr<IHTMLDocument2> document;
    platform::ComPtr<IHTMLWindow2> window;
    if (!site || FAILED(site->GetContainer(container.Receive())) || !container ||
        FAILED(platform::QueryInterfaceTo(container.Get(), &document)) || !document)
        return {};
    if (FAILED(document->get_parentWindow(window.Receive()))) return {};
    return window;
}

}  // namespace

// ---- The window. ----

bool CKXBriskList::CreateControlWindow(HWND parent, const RECT& rect) {
    // A list has at most one window; a second call fails and leaves the first as it is.
    if (m_hWnd) return false;
    m_bRTL = IsInRTLMode(m_spClientSite.Get());
    // CS_DBLCLKS makes Windows send WM_LBUTTONDBLCLK; without it a double click would arrive as
    // two plain presses and OnLButtonDblClk would not run.
    if (!CreateObjectWindow({kWindowClass, CS_DBLCLKS}, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect,
                            parent))
        return false;
    if (m_bRTL) SetWindowRTLLayout(m_hWnd);
    CreateCellEditor();
    platform::GetClientRect(m_hWnd, &m_rcClient);
    RequestLayout();
    return true;
}

// Handled starts as true and HandleMessage clears it for what it leaves alone, so a false return
// means the message still needs its default processing.
bool CKXBriskList::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    bool handled = true;
    result = HandleMessage(message, wParam, lParam, handled);
    return handled;
}

LRESULT CKXBriskList::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    // The macros keep the sign: while the mouse is captured, a position left of or above the
    // window is negative. WM_CONTEXTMENU gets the raw lParam instead, as its point is in screen
    // coordinates.
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_PAINT:
            OnPaint();
            return 0;
        // A nonzero answer tells Windows that the background is dealt with, so it is not filled
        // before WM_PAINT draws over it, which would flicker.
        case WM_ERASEBKGND:
            return 1;
        case WM_SIZE:
            RequestLayout();
            Repaint();
            return 0;
        // wParam names the window under the mouse. Over a child window, or outside the client
        // area, the message goes on to default processing.
        case WM_SETCURSOR:
            if (reinterpret_cast<HWND>(wParam) != m_hWnd ||
                LOWORD(static_cast<uintptr_t>(lParam)) != HTCLIENT)
                break;
            OnSetCursor();
            return 1;
        case WM_LBUTTONDOWN:
            OnLButtonDown(point);
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMove(point);
            return 0;
        case WM_LBUTTONUP:
            OnLButtonUp(point, wParam);
            return 0;
        // Windows sends this in place of the second WM_LBUTTONDOWN. No press is recorded for it,
        // so the button-up that follows finds m_bPressed false and does nothing.
        case WM_LBUTTONDBLCLK:
            OnLButtonDblClk(point);
            return 0;
        case WM_CONTEXTMENU:
            if (OnContextMenu(lParam)) return 0;
            break;
        case WM_HSCROLL:
            OnHScroll(LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)));
            return 0;
        case WM_VSCROLL:
            OnVScroll(LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)));
            return 0;
        case WM_DESTROY:
            // The registration holds the list; it goes with the window.
            platform::RevokeDragDrop(m_hWnd);
            // The tooltip is a window of its own, owned by the browser's window: it goes with the list.
            if (m_hWndTooltip && platform::IsWindow(m_hWndTooltip)) platform::DestroyWindow(m_hWndTooltip);
            // The children go with the window; the rest is made again on first use.
            m_hWndHScroll = m_hWndVScroll = m_hWndPageUp = m_hWndPageDown = m_hWndTooltip = nullptr;
            // The editor holds the list as its owner: it goes with the window, and so does that cycle.
            for (KXListColumn& column : m_columns) {
                // The columns let go of the editor and its host before m_pEditCtrl is reset, so
                // none of them refers to the editor once it is gone.
                column.editor = nullptr;
                column.editorHost = nullptr;
            }
            m_pEditCtrl.reset();
            m_hWndEditHost = nullptr;
            FreeGdiResources();
            // The heading timer belongs to no window, so destroying this one would not stop it,
            // and it would later call into the list.
            CancelOwnHeadingClick();
            // Leaves handled false in the end, so WM_DESTROY gets its default processing as well.
            break;
        default:
            break;
    }
    handled = false;
    return 0;
}

// Loads a cursor on its first use and keeps it by id, since OnSetCursor asks again with nearly
// every mouse move.
HCURSOR CKXBriskList::Cursor(uint32_t id) {
    auto found = m_cursors.find(id);
    if (found != m_cursors.end()) return found->second;
    return m_cursors[id] = platform::LoadCursor(id);
}

std::u16string CKXBriskList::GetUAStr() const { return SiteUserAgent(m_spClientSite.Get()); }

// ---- Hit test and cursor. ----

CKXBriskList::HitResult CKXBriskList::HitTest(POINT point) const {
    HitResult hit;
    if (m_columns.empty() || m_nHeaderHeight <= 0) return hit;
    // The row indicators lie just left of the columns. The offsets xe and ye count from the left
    // edge of that strip and from the top of the grid, and are what column and row positions are
    // compared with.
    const int x0 = m_nColumnsStartX - m_nIndicatorWidth;
    const int xe = point.x - x0;
    if (point.x < x0 || point.x >= m_nDataRight || point.y < m_nGridTop || point.y >= m_nGridBottom)
        return hit;
    const int ye = point.y - m_nGridTop;
    // Takes the first row whose half-open range holds ye: a row at 30 with height 20 covers 30 to
    // 49. The result is -1 over the headings or below the last row.
    auto rowAt = [&]() -> int32_t {
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (ye >= m_rows[i].y && ye < m_rows[i].y + m_rows[i].height) return static_cast<int32_t>(i);
        return -1;
    };
    if (point.x < m_nColumnsStartX) {
        hit.row = rowAt();
        if (hit.row >= 0) hit.area = LIST_HIT_ROWINDICATOR;
        return hit;
    }
    for (int32_t c = GetFirstVisibleColumn(); c != -1; c = GetNextVisibleColumn(c)) {
        const KXListColumn& column = m_columns[static_cast<size_t>(c)];
        // A column also answers for two pixels past its right edge. Columns are tried in display
        // order, so the left one wins those pixels over its neighbour.
        if (xe < column.x || xe >= column.x + column.width + 2) continue;
        if (ye < m_nHeaderHeight) {
            hit.col = c;
            // The sizing handle is four pixels wide and straddles the edge. For a column at 100
            // with width 80, offsets 100 to 177 are the heading and 178 to 181 the handle.
            hit.area = xe < column.x + column.width - 2 ? LIST_HIT_COLHEAD : LIST_HIT_COLRIGHT;
            return hit;
        }
        const int32_t row = rowAt();
        if (row < 0) return hit;
        hit.row = row;
        hit.col = c;
        const KXListRow& r = m_rows[static_cast<size_t>(row)];
        // A row may have no cells at all, so indexing by column would run past the end; such a
        // place counts as plain cell area.
        if (r.cells.empty()) {
            hit.area = LIST_HIT_CELL;
            return hit;
        }
        const KXListCell& cell = r.cells[static_cast<size_t>(c)];
        if (xe >= cell.textX && xe < cell.textX + cell.textWidth) {
            // A link cell that shows its watermark in place of an empty value does not act as a
            // link.
            const bool valueShown = !cell.value.empty() || cell.watermark.empty();
            hit.area = cell.link && valueShown ? LIST_HIT_LINK : LIST_HIT_VALUE;
        } else if (m_bHierarchy && column.creationIndex == 0 && r.hierarchy.hasChildren &&
                   (cell.textWidth == 0 || xe < cell.textX)) {
            // The node belongs to the column created first, wherever it has since been moved. It
            // takes the space left of the text, or the whole cell when the text has no width.
            hit.area = LIST_HIT_HIERNODE;
        } else {
            hit.area = LIST_HIT_CELL;
        }
        return hit;
    }
    return hit;
}

// Asks for the mouse position itself, because WM_SETCURSOR carries none and the press and move
// handlers call this as well.
void CKXBriskList::OnSetCursor() {
    POINT point;
    platform::GetCursorPos(&point);
    platform::ScreenToClient(m_hWnd, &point);
    const HitResult hit = HitTest(point);
    // During sizing the resize cursor stays wherever the mouse goes. For other presses the arrow
    // shows that a release here would miss the pressed target; over the target the cursor is left
    // as it is.
    if (m_bPressed) {
        if (m_nPressArea == LIST_HIT_COLRIGHT) {
            platform::SetCursor(Cursor(listres::kResizeCursor));
        } else if (hit.area != m_nPressArea || hit.row != m_nPressRow || hit.col != m_nPressCol) {
            platform::SetCursor(Cursor(platform::IDC_ARROW));
        }
        return;
    }
    switch (hit.area) {
        case LIST_HIT_COLRIGHT:
            platform::SetCursor(Cursor(listres::kResizeCursor));
            break;
        case LIST_HIT_VALUE:
        case LIST_HIT_CELL:
            // The I-beam appears just in the active row; an editable cell in another row still
            // shows the arrow.
            platform::SetCursor(Cursor(hit.row == m_nActiveRow && IsCellEditable(hit.row, hit.col)
                                           ? platform::IDC_IBEAM
                                           : platform::IDC_ARROW));
            break;
        case LIST_HIT_LINK:
        case LIST_HIT_HIERNODE:
            platform::SetCursor(Cursor(listres::kLinkCursor));
            break;
        default:
            platform::SetCursor(Cursor(platform::IDC_ARROW));
            break;
    }
}

// ---- Press, move and release. ----

void CKXBriskList::ClearPress() {
    // The target heading is not reset here: OnLButtonUp copies the press before calling this and
    // clears the target itself.
    m_bPressed = false;
    m_nPressArea = LIST_HIT_NOTHING;
    m_nPressRow = -1;
    m_nPressCol = -1;
    // The capture is released only if this window holds it, so that one taken by another window
    // meanwhile is not broken.
    if (m_hWnd && platform::GetCapture() == m_hWnd) platform::ReleaseCapture();
}

// Once the press is dropped, the button-up that follows does nothing, so no click is reported for
// the row.
void CKXBriskList::EndPressOnRow(int32_t row) {
    // A heading's press names no row (-1).
    if (m_bPressed && row >= 0 && m_nPressRow == row) ClearPress();
}

void CKXBriskList::OnLButtonDown(POINT point) {
    const HitResult hit = HitTest(point);
    // The owner hears of the click before any state changes. If it does not let the click proceed,
    // no press is recorded and the later move and release are treated as if the button were up.
    if (FireClick(hit.row, hit.col, hit.area) != LIST_FIRE_PROCEED) return;
    // An open editor is closed before anything else.
    if (!MoveActiveCell(m_nActiveRow, -1, true, false, false, false)) return;
    // The owner may have bound other columns while it handled the events: a heading pressed is one that
    // is still there.
    if (hit.area == LIST_HIT_COLHEAD || hit.area == LIST_HIT_COLRIGHT) {
        // The heading is used by index just below, so it must exist now. Cells need no such check
        // here, because OnLButtonUp does a new hit test for them.
        if (hit.col < 0 || hit.col >= static_cast<int32_t>(m_columns.size())) return;
    }
    if (m_pEditCtrl) m_pEditCtrl->SetUpDblClick();
    m_nPressArea = hit.area;
    m_nPressRow = hit.row;
    m_nPressCol = hit.col;
    m_ptPress = point;
    m_bPressed = true;
    // With the capture, moves and the release reach this window even outside its borders;
    // otherwise a release out there would leave the press open.
    if (m_hWnd) platform::SetCapture(m_hWnd);
    if (hit.area == LIST_HIT_COLHEAD) {
        KXListColumn& column = m_columns[static_cast<size_t>(hit.col)];
        // The drag starts at the column's own place with itself as target, so a release without a
        // move is taken as a click and not as a column move.
        column.dragX = column.x;
        m_nTargetHeadCol = hit.col;
    }
    Repaint();
    OnSetCursor();
}

// Used by both the move and the release, so the width seen while sizing is the width that is kept.
int CKXBriskList::ResizedWidth(int32_t col, int x) const {
    const KXListColumn& column = m_columns[static_cast<size_t>(col)];
    int width = std::max(x - column.x, kListMinColumnWidth);
    width = std::min(width, m_nDataRight - m_nColumnsStartX);
    // The caps come after the minimum and win over it. With columns starting at 20, the data
    // ending at 400 and a column at 100, a mouse at 450 asks for 350; the first cap allows 380,
    // this one 297, so 297 is the result.
    width = std::min(width, m_nDataRight - column.x - 3);
    return width;
}

void CKXBriskList::UpdateDrag(int x) {
    KXListColumn& pressed = m_columns[static_cast<size_t>(m_nPressCol)];
    // The column may slide from just left of the columns to the right end of the data: pressed at
    // 130 with x 100, it has dragX 150 when the mouse is at 180. The std::max keeps the upper
    // bound from falling below the lower, which std::clamp requires.
    const int dragX = std::clamp(pressed.x + (x - m_ptPress.x), m_nColumnsStartX - pressed.width,
                                 std::max(m_nDataRight, m_nColumnsStartX - pressed.width));
    if (dragX != pressed.dragX) {
        pressed.dragX = dragX;
        RequestLayout();
        Repaint();
    }
    // The rightmost column is measured up to the end of the data instead of by its width, so its
    // middle lies in the part that can be seen.
    auto middle = [this](int32_t c) {
        const KXListColumn& column = m_columns[static_cast<size_t>(c)];
        return c == m_nRightCol ? column.x + (m_nDataRight - column.x) / 2 : column.x + column.width / 2;
    };
    int32_t target = m_nPressCol;
    if (x > pressed.x + pressed.width) {
        // Scans from the right, so the first match is the farthest column whose middle has been
        // passed. With A, B and C each 100 wide from 0, dragging A to 260 passes C's middle at 250
        // and picks C; at 240 it picks B.
        for (int32_t c = m_nRightCol; c != -1; c = GetPrevVisibleColumn(c))
            if (middle(c) <= x) {
                target = c;
                break;
            }
    } else if (x < pressed.x) {
        // The mirror case: scanning from the left finds the farthest column whose middle is still
        // at or right of the mouse.
        for (int32_t c = GetFirstVisibleColumn(); c != -1; c = GetNextVisibleColumn(c))
            if (middle(c) >= x) {
                target = c;
                break;
            }
    }
    // Over its own place the pressed column is its own target again, so dragging back before the
    // release undoes the move.
    if (IsColumnShown(target)) m_nTargetHeadCol = target;
}

void CKXBriskList::OnMouseMove(POINT point) {
    if (m_columns.empty()) return;
    if (m_bPressed && (m_nPressArea == LIST_HIT_COLRIGHT || m_nPressArea == LIST_HIT_COLHEAD) &&
        m_nPressCol >= static_cast<int32_t>(m_columns.size())) {
        // The owner took the pressed column away (the list told it of its height while it painted).
        ClearPress();
        return;
    }
    if (m_bPressed) {
        if (m_nPressArea == LIST_HIT_COLRIGHT || m_nPressArea == LIST_HIT_COLHEAD) {
            // Only the latest position matters.
            MSG waiting;
            // Takes the waiting moves off the queue, so layout and painting run once for the last
            // position. The filter leaves a waiting button-up in place.
            while (platform::PeekMessage(&waiting, m_hWnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE))
                point = {GET_X_LPARAM(waiting.lParam), GET_Y_LPARAM(waiting.lParam)};
        }
        if (m_nPressArea == LIST_HIT_COLRIGHT) {
            KXListColumn& column = m_columns[static_cast<size_t>(m_nPressCol)];
            const int width = ResizedWidth(m_nPressCol, point.x);
            if (width != column.width) {
                column.width = width;
                column.widthBeforeFill = 0;
                RequestLayout();
                // Columns to the left of the sized one keep their place, so painting starts at its
                // left edge.
                const RECT rect{column.x + 1, m_nGridTop, m_nDataRight, m_nGridBottom};
                Repaint(&rect);
            }
        } else if (m_nPressArea == LIST_HIT_COLHEAD) {
            UpdateDrag(point.x);
        } else if (std::abs(point.x - m_ptPress.x) > 5 || std::abs(point.y - m_ptPress.y) > 5) {
            // The owner answers by handing over the data object; the press ends with the drag.
            FireGetDataObject();
            ClearPress();
        } else {
            // Up to 5 pixels in either direction the press still counts as a click, and no drag
            // starts.
            OnSetCursor();
        }
        return;
    }

    const HitResult hit = HitTest(point);
    // Ink columns get no tip, neither on the heading nor on a cell.
    const bool inkColumn =
        hit.col >= 0 && m_columns[static_cast<size_t>(hit.col)].uiType == LIST_TYPE_INKDATA;
    if (hit.area == LIST_HIT_COLHEAD) {
        if (!inkColumn) {
            const KXListColumn& column = m_columns[static_cast<size_t>(hit.col)];
            ShowTip(column.sortable ? m_sortableTip : m_notSortableTip, m_rcClient, column.textRtl);
        }
    } else if (hit.area >= LIST_HIT_VALUE && hit.area <= LIST_HIT_HIERNODE) {
        // The test above relies on the order of the LIST_HIT values from VALUE to HIERNODE. The
        // tip is set when the mouse enters another cell, not on every move inside one.
        if (hit.row != m_nHoverRow || hit.col != m_nHoverCol) {
            m_nHoverRow = hit.row;
            m_nHoverCol = hit.col;
            if (!inkColumn) {
                const KXListColumn& column = m_columns[static_cast<size_t>(hit.col)];
                const KXListRow& row = m_rows[static_cast<size_t>(hit.row)];
                // A password must not appear in a tip, and a row without cells has no value to
                // read; both give an empty text.
                const std::u16string text = column.uiType == LIST_TYPE_PASSWORD || row.cells.empty()
                                                ? std::u16string()
                                                : row.cells[static_cast<size_t>(hit.col)].value;
                const RECT rows{m_rcClient.left, m_rcClient.top + m_nHeaderHeight, m_rcClient.right,
                                m_rcClient.bottom};
                ShowTip(text, rows, column.textRtl);
            }
        }
    } else {
        if (m_bTooltipShown) {
            // Empty text takes the tip away. ShowTip itself sets m_bTooltipShown, so the flag has
            // to be cleared after the call, not before.
            ShowTip(u"", m_rcClient, false);
            m_bTooltipShown = false;
        }
        m_nHoverRow = -1;
        m_nHoverCol = -1;
    }

    if (hit.area == LIST_HIT_LINK && (hit.row != m_nHoverLinkRow || hit.col != m_nHoverLinkCol)) {
        // The new hover cell is stored before the repaints, so that the old link is drawn as left
        // and the new one as hovered.
        const int32_t oldRow = m_nHoverLinkRow;
        const int32_t oldCol = m_nHoverLinkCol;
        m_nHoverLinkRow = hit.row;
        m_nHoverLinkCol = hit.col;
        RepaintCell(oldRow, oldCol);
        RepaintCell(hit.row, hit.col);
    } else if (m_nLastMoveArea == LIST_HIT_LINK && hit.area != LIST_HIT_LINK) {
        // Reached on the first move off a link; m_nLastMoveArea keeps later moves elsewhere from
        // repainting the old cell again.
        const int32_t oldRow = m_nHoverLinkRow;
        const int32_t oldCol = m_nHoverLinkCol;
        m_nHoverLinkRow = -1;
        m_nHoverLinkCol = -1;
        RepaintCell(oldRow, oldCol);
    }
    m_nLastMoveArea = hit.area;
}

void CKXBriskList::ShowTip(std::u16string_view text, const RECT& rect, bool textRtl) {
    if (!m_hWnd) return;
    CreateToolTip(m_hWndTooltip, text, kToolId, rect, m_hWnd, m_hWnd, m_bRTL, textRtl);
    m_bTooltipShown = true;
}

void CKXBriskList::OnLButtonUp(POINT point, WPARAM keys) {
    if (!m_bPressed) return;
    // Copied first because ClearPress wipes them. The press ends before any event goes out, so the
    // owner's handlers run with no press open and the capture released.
    const int32_t area = m_nPressArea;
    const int32_t pressRow = m_nPressRow;
    const int32_t pressCol = m_nPressCol;
    const int32_t target = m_nTargetHeadCol;
    ClearPress();
    m_nTargetHeadCol = -1;
    if (m_columns.empty()) return;
    // The owner may have bound other columns since the press, and sizing and moving go by the
    // stored indexes without a new hit test.
    const auto columnCount = static_cast<int32_t>(m_columns.size());
    if ((area == LIST_HIT_COLRIGHT || area == LIST_HIT_COLHEAD) && (pressCol < 0 || pressCol >= columnCount))
        return;
    if (area == LIST_HIT_COLHEAD && (target < 0 || target >= columnCount)) return;

    if (area == LIST_HIT_COLRIGHT) {
        KXListColumn& column = m_columns[static_cast<size_t>(pressCol)];
        const int width = ResizedWidth(pressCol, point.x);
        if (width != column.width) {
            column.width = width;
            column.widthBeforeFill = 0;
            RequestLayout();
            Repaint();
        }
        // Told once per sizing, at the release and even if the width is unchanged; the moves
        // before it fire nothing.
        FireColResize(pressCol);
        return;
    }
    if (area == LIST_HIT_COLHEAD) {
        // In query mode a plain click comes here too, with the same index twice: MoveColumn then
        // moves nothing but still reports the position to the owner.
        if (target != pressCol || m_bQueryMode) {
            MoveColumn(pressCol, target);
        } else {
            RecordClick(LIST_HIT_COLHEAD, -1, pressCol, keys);
            // A second click within the double-click time makes a double click instead of a sort.
            CancelHeadingClick();
            g_headingClick.list = this;
            g_headingClick.column = pressCol;
            // Without a window Windows chooses the id and ignores the one passed in, so the
            // returned value must be kept.
            g_headingClick.timer = platform::SetTimer(nullptr, 0, platform::GetDoubleClickTime(),
                                                      &CKXBriskList::SortClickTimerProc);
        }
        Repaint();
        return;
    }

    const HitResult hit = HitTest(point);
    // A click needs its release on the place where it was pressed; dragging off before letting go
    // cancels it.
    if (hit.area != area || hit.row != pressRow || hit.col != pressCol) {
        Repaint();
        return;
    }
    RecordClick(area, hit.row, hit.col, keys);
    if (area == LIST_HIT_HIERNODE) {
        FireClickHier(hit.row);
        return;
    }
    // The owner may bind fewer rows or columns inside each event: a cell it took away is clicked no more.
    const auto cellGone = [&] {
        // Reads the current counts at every call, so it has to be asked again after each event.
        // The -1 of a row indicator's column passes.
        return hit.row >= static_cast<int32_t>(m_rows.size()) ||
               hit.col >= static_cast<int32_t>(m_columns.size());
    };
    if (area == LIST_HIT_LINK) {
        if (!MoveActiveCell(m_nActiveRow, -1, true, false, false, false) || cellGone()) return;
        if (FireClickLink(hit.row, hit.col) != LIST_FIRE_PROCEED || cellGone()) return;
    }
    if (area == LIST_HIT_VALUE || area == LIST_HIT_LINK || area == LIST_HIT_CELL ||
        area == LIST_HIT_ROWINDICATOR) {
        const WPARAM modifiers = keys & (MK_CONTROL | MK_SHIFT);
        const bool alt = KeyDown(VK_MENU);
        // Ctrl and Shift count only when held alone: both together, or either with Alt, give a
        // plain click. Alt is asked for separately because the mouse message does not carry it.
        const bool ctrl = modifiers == MK_CONTROL && !alt;
        const bool shift = modifiers == MK_SHIFT && !alt;
        // A click on the cell that is already active has nothing to move, but with multiple
        // selection it can still change what is selected.
        if (hit.row != m_nActiveRow || hit.col != m_nActiveCol || m_bMultiSelect) {
            if (!MoveActiveCell(hit.row, hit.col, true, m_bMultiSelect, ctrl, shift)) RefocusEditor(false);
        }
    }
}

void CKXBriskList::SortClickTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    // Copied before CancelHeadingClick clears the shared record.
    CKXBriskList* list = g_headingClick.list;
    const int32_t column = g_headingClick.column;
    CancelHeadingClick();
    if (!list) return;
    // The sort fires the owner's event, which may let go of the list; the hold keeps it until the
    // call is done.
    const platform::CallHold hold(list);
    list->SortByColumn(column);
}

void CKXBriskList::SortByColumn(int32_t col) {
    // The index was stored when the button came up, and the columns may have changed during the
    // delay.
    if (col >= 0 && col < static_cast<int32_t>(m_columns.size()) &&
        m_columns[static_cast<size_t>(col)].sortable)
        FireClickSort(col);
    RequestLayout();
    Repaint();
}

void CKXBriskList::OnLButtonDblClk(POINT point) {
    const HitResult hit = HitTest(point);
    RecordDoubleClick(hit.area, hit.row, hit.col);
    switch (hit.area) {
        case LIST_HIT_COLHEAD: {
            // The first click of the pair has left a sort waiting; it is dropped so that a double
            // click changes the frozen columns without sorting.
            CancelOwnHeadingClick();
            VARIANT_BOOL done = VARIANT_FALSE;
            // The argument is a count, not an index: a double click on column 2 passes 3, for
            // columns 0 to 2.
            ToggleFrozenColumns(hit.col + 1, &done);
            break;
        }
        case LIST_HIT_VALUE:
        case LIST_HIT_LINK:
        case LIST_HIT_CELL:
        case LIST_HIT_ROWINDICATOR:
            FireDblClkRow(hit.row);
            break;
        default:
            break;
    }
}

void CKXBriskList::MoveColumn(int32_t from, int32_t to) {
    const int32_t count = static_cast<int32_t>(m_columns.size());
    if (from < 0 || from >= count || to < 0 || to >= count) {
        KX_ASSERT_FAILED();
        return;
    }
    if (from != to && IsColumnShown(from) && IsColumnShown(to)) {
        // Inserting after the erase puts the item at index to in both directions. Moving 0 to 2 in
        // A B C D leaves B C D, then gives B C A D.
        auto move = [from, to](auto& items) {
            auto item = std::move(items[static_cast<size_t>(from)]);
            items.erase(items.begin() + from);
            items.insert(items.begin() + to, std::move(item));
        };
        move(m_columns);
        // Cells are stored in column order, so they must move along with the columns; rows without
        // a full set of cells are left out.
        for (KXListRow& row : m_rows)
            if (row.cells.size() == m_columns.size()) move(row.cells);
        if (m_pTotalsRow && m_pTotalsRow->cells.size() == m_columns.size()) move(m_pTotalsRow->cells);
        // The active column follows its column.
        if (m_nActiveCol == from) {
            m_nActiveCol = to;
        } else if (from < m_nActiveCol && m_nActiveCol <= to) {
            // The columns between the two places shift by one. Moving 1 to 3 turns an active
            // column 2 into 1; moving 3 to 1 turns it into 3.
            --m_nActiveCol;
        } else if (to <= m_nActiveCol && m_nActiveCol < from) {
            ++m_nActiveCol;
        }
        const bool fromFrozen = from < m_nFrozenCols;
        const bool toFrozen = to < m_nFrozenCols;
        // The frozen columns are the first m_nFrozenCols, so a move across that border changes
        // their number. With 2 frozen, moving 0 to 3 leaves 1 and moving 3 to 0 makes 3;
        // m_nLeftCol shifts by the same step.
        int32_t frozen = m_nFrozenCols;
        if (fromFrozen && !toFrozen) {
            --frozen;
            --m_nLeftCol;
        } else if (!fromFrozen && toFrozen) {
            ++frozen;
            ++m_nLeftCol;
        }
        SetFrozenColumns(frozen, false);
    }
    // Fired after the columns and cells are in their new order, and also when nothing moved.
    FireColRepos(from, to);
    RequestLayout();
    Repaint();
}

// ---- Context menu, keys and activation. ----

bool CKXBriskList::OnContextMenu(LPARAM screenPoint) {
    // With Ctrl and Alt held, the owner is not asked and the message gets its default processing.
    if (KeyDown(VK_CONTROL) && KeyDown(VK_MENU)) return false;
    POINT point{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
    if (m_hWnd) platform::ScreenToClient(m_hWnd, &point);
    const HitResult hit = HitTest(point);
    const bool onRow = hit.area == LIST_HIT_VALUE || hit.area == LIST_HIT_LINK || hit.area == LIST_HIT_CELL ||
                       hit.area == LIST_HIT_HIERNODE || hit.area == LIST_HIT_ROWINDICATOR;
    if (onRow) RecordClick(hit.area, hit.row, hit.col, 0);
    // With multiple selection the active cell stays put, so opening the menu does not disturb the
    // selected rows.
    if (onRow && !m_bMultiSelect && (hit.row != m_nActiveRow || hit.col != m_nActiveCol)) {
        if (!MoveActiveCell(hit.row, -1, true, false, false, false)) {
            // The move was refused, so focus goes back to the editor and the message counts as
            // handled: no menu opens.
            RefocusEditor(true);
            return true;
        }
    }
    return FireContextMenu(screenPoint) == LIST_FIRE_STOPPED;
}

HRESULT CKXBriskList::TranslateAccelerator(MSG* msg) {
    if (!msg) return E_POINTER;
    const platform::CallHold hold(this);  // going back in the page's history unloads the list's page
    // S_OK tells the browser that the key is used up, S_FALSE that it may act on it.
    if (PreTranslateAccelerator(*msg)) return S_OK;
    // The composite control's own rule: what the list leaves goes to the control that holds the focus
    // inside it, the editor.
    const bool toEditor =
        m_pEditCtrl && msg->hwnd &&
        (msg->hwnd == m_pEditCtrl->Host() || platform::IsChild(m_pEditCtrl->Host(), msg->hwnd));
    if (!toEditor) return S_FALSE;
    // A reference of its own keeps the editor alive during the call, since a key may close it.
    const platform::ComPtr<CKXJGenCtrl> editor(&m_pEditCtrl->Control());
    return editor->TranslateAccelerator(msg);
}

bool CKXBriskList::PreTranslateAccelerator(const MSG& msg) {
    const bool keyMessage = msg.message == WM_KEYDOWN || msg.message == WM_KEYUP;
    // Alt with Left or Right is the browser's own back and forward, so the list does not use it
    // up.
    if (platform::GetAsyncKeyState(VK_MENU) < 0 && keyMessage &&
        (msg.wParam == VK_LEFT || msg.wParam == VK_RIGHT))
        return false;
    if (keyMessage && (msg.wParam == VK_F11 || msg.wParam == VK_TAB)) return false;
    // With no active column there is no cell to edit, so Backspace goes back a page. The key
    // counts as used even if the page's window cannot be reached.
    if (msg.message == WM_CHAR && msg.wParam == VK_BACK && m_nActiveCol == -1) {
        if (const platform::ComPtr<IHTMLWindow2> window = PageWindow(m_spClientSite.Get())) {
            platform::ComPtr<IOmHistory> history;
            if (SUCCEEDED(window->get_history(history.Receive())) && history) history->back();
        }
        return true;
    }
    return false;
}

HRESULT CKXBriskList::OnFrameWindowActivate(bool activate) {
    if (!activate) {
        m_nRememberedRow = m_nActiveRow;
        m_nRememberedCol = m_nActiveCol;
        m_bCellRemembered = true;
        // An active column of -1 means no cell was active in the row; the first column is
        // remembered so that the return lands on a real cell.
        if (m_nActiveCol == -1) m_nRememberedCol = 0;
        return S_OK;
    }
    const platform::CallHold hold(this);  // moving the active cell fires the owner's events
    VARIANT_BOOL playback = VARIANT_FALSE;
    if (m_spApp) m_spApp->IsPlayback(&playback);
    if (playback != VARIANT_TRUE && m_bCellRemembered && m_bHasFocus) {
        int32_t row = m_nRememberedRow;
        int32_t col = m_nRememberedCol;
        // After version 6 the present row wins over the remembered one, and its column too if the
        // row has changed. Remembered (2, 3) with (5, 1) active now gives (5, 1), where version 6
        // goes back to (2, 3).
        if (CKXAxUtil::GetIEMajorVersion(GetUAStr()) > 6) {
            if (m_nActiveRow != row) col = m_nActiveCol;
            row = m_nActiveRow;
        }
        // Fewer rows or columns may have been bound while the window was inactive; a cell past the
        // end is not restored.
        if (row < static_cast<int32_t>(m_rows.size()) && col < static_cast<int32_t>(m_columns.size()))
            MoveActiveCell(row, col, true, false, false, false);
    }
    // A remembered cell serves one activation, whether or not it was restored.
    m_bCellRemembered = false;
    return S_OK;
}

HRESULT CKXBriskList::Notify(EVENTTYPE event) {
    if (event != EVENT_ONCALLZOR || m_hWnd) return S_OK;
    // A request before the page activated the list: it activates in place in its site's window now.
    platform::ComPtr<IOleWindow> site;
    HWND parent = nullptr;
    if (!m_spClientSite || FAILED(platform::QueryInterfaceTo(m_spClientSite.Get(), &site)) ||
        FAILED(site->GetWindow(&parent)) || !parent) {
        KX_ASSERT_FAILED();
        return S_OK;
    }
    // If no rectangle has come yet, the window starts with no size and gets its place from a later
    // SetObjectRects.
    if (CreateControlWindow(parent, m_placed ? m_placeRect : RECT{0, 0, 0, 0}))
        platform::SendMessage(m_hWnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(parent),
                              MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    return S_OK;
}

HRESULT CKXBriskList::SetObjectRects(const RECT& position, const RECT& /*clip*/) {
    // The place is kept for a window made later.
    m_placeRect = position;
    // Tells a place that was really given from none, which the rectangle's values alone could not.
    m_placed = true;
    if (m_hWnd)
        platform::SetWindowPos(m_hWnd, nullptr, position.left, position.top, position.right - position.left,
                               position.bottom - position.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

// Leaves a click that waits for another list alone, so closing one list does not cost another its
// sort.
void CKXBriskList::CancelOwnHeadingClick() {
    if (g_headingClick.list == this) CancelHeadingClick();
}
