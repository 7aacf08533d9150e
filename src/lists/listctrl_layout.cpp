// The list grid's geometry: metrics, the column layout with its frozen block and whole-column horizontal
// scrolling, the row bands, the scroll bars with the page buttons, and the natural height.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/ctrlutil.h"
#include "lists/listctrl.h"
#include "lists/listctrl_internal.h"
#include "platform/base/text.h"
#include "platform/gdi/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

namespace {

// Signed, so that Count() - 1 gives -1 for an empty list and compares cleanly with the int32_t
// column numbers, where -1 stands for no column.
int Count(const std::vector<KXListColumn>& columns) { return static_cast<int>(columns.size()); }

}  // namespace

// ---- Metrics. ----

HBITMAP CKXBriskList::Bitmap(int id) {
    // Loads each picture once and keeps it in m_bitmaps, which owns the handle: callers borrow it
    // and must not delete it. A load that gives null is kept too, so it is not tried again until
    // FreeGdiResources clears the map.
    auto found = m_bitmaps.find(id);
    if (found != m_bitmaps.end()) return found->second.get();
    HBITMAP bitmap = platform::LoadBitmap(id);
    m_bitmaps[id].reset(bitmap);
    return bitmap;
}

void CKXBriskList::UpdateMetrics(HDC hdc) {
    TakeRtlFromPage();
    // The fonts are built together from one LOGFONT, but each is made just when it is missing, so
    // a layout pass costs no font work until FreeGdiResources has dropped them.
    if (!m_headerFont || !m_cellFont || !m_linkFont || !m_linkHoverFont) {
        LOGFONT font;
        // Points to pixels, rounded up: 8 points at 96 dots per inch is 10.67, so 11. The minus
        // sign asks GDI for that character height rather than a cell height.
        font.lfHeight =
            -static_cast<int>(std::ceil(platform::GetDeviceCaps(hdc, LOGPIXELSY) * m_style.fontSize / 72.0));
        std::u16string charSet;
        CKXAxUIProperty::GetProperty(u"CharSet", charSet);
        font.lfCharSet = static_cast<BYTE>(platform::ParseInt32(charSet).value_or(0));
        const std::u16string face = SelectAvailableFontFamily(m_style.fontFamily, font.lfCharSet);
        // Copies at most LF_FACESIZE - 1 characters, which leaves the last element of the fixed
        // array for the terminating null.
        std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), font.lfFaceName);
        if (!m_headerFont) {
            LOGFONT header = font;
            header.lfWeight = FW_BOLD;
            m_headerFont.reset(platform::CreateFontIndirect(&header));
        }
        font.lfWeight = FW_NORMAL;
        if (!m_cellFont) m_cellFont.reset(platform::CreateFontIndirect(&font));
        if (!m_linkFont) m_linkFont.reset(platform::CreateFontIndirect(&font));
        if (!m_linkHoverFont) {
            // Set last, because the cell and link fonts are made from the same LOGFONT and would
            // come out underlined too.
            font.lfUnderline = 1;
            m_linkHoverFont.reset(platform::CreateFontIndirect(&font));
        }
    }
    BITMAP info;
    if (platform::GetObject(Bitmap(listres::kSortAscending), &info))
        m_sortGlyphSize = {info.bmWidth, info.bmHeight};
    // Loaded here just to fill the cache; the glyph size comes from the ascending picture alone.
    Bitmap(listres::kSortDescending);
    if (platform::GetObject(Bitmap(listres::kScrollLeft), &info)) m_nScrollLeftGlyphWidth = info.bmWidth;
    if (platform::GetObject(Bitmap(m_bRTL ? listres::kRowMarkerRtl : listres::kRowMarker), &info)) {
        m_nIndicatorWidth = info.bmWidth;
        m_nMarkerHeight = info.bmHeight;
    }

    const int width = m_rcClient.right - m_rcClient.left;
    const int height = m_rcClient.bottom - m_rcClient.top;
    // Grid positions are counted from the corner of m_rcClient, not of the window; GetCellRect and
    // its siblings add the offset. With a width of 400, a border of 1, a marker 12 wide and grid
    // lines of 1, the data ends at 399 and the first column starts at 1 + 12 + 1 = 14.
    // RecalcLayout moves m_nGridBottom again once the rows are placed.
    m_nGridTop = m_style.borderWidth;
    m_nGridBottom = height - m_style.borderWidth;
    m_nDataRight = width - m_style.borderWidth;
    m_nColumnsStartX = m_style.borderWidth + m_nIndicatorWidth + m_nGridWid;

    SIZE size;
    {
        platform::ScopedSelectObject select(hdc, m_headerFont.get());
        // The height can grow here but not shrink, so a larger value set before stays. Text 13
        // pixels high asks for a header of 21 and, below, for rows of 16.
        if (platform::GetTextExtentPoint32(hdc, u"Ay", &size))
            m_nHeaderHeight = std::max(m_nHeaderHeight, size.cy + 8);
    }
    {
        platform::ScopedSelectObject select(hdc, m_cellFont.get());
        if (platform::GetTextExtentPoint32(hdc, u"Ay", &size))
            m_nRowHeight = std::max(m_nRowHeight, size.cy + 3);
    }
}

// ---- Visible columns. ----

bool CKXBriskList::IsColumnShown(int32_t col) const {
    // The column number is zero-based. With two frozen columns, m_nLeftCol 4 and m_nRightCol 6,
    // the columns on show are 0, 1, 4, 5 and 6, less those whose shown flag is off. This is the
    // test to make before using a column's x, which is stale beyond m_nRightCol.
    if (col < 0 || col >= Count(m_columns) || m_nRightCol == -1 || col > m_nRightCol) return false;
    if (!m_columns[static_cast<size_t>(col)].shown) return false;
    return col < m_nFrozenCols || col >= m_nLeftCol;
}

int32_t CKXBriskList::GetFirstVisibleColumn() const {
    if (m_columns.empty() || m_nRightCol < 0) return -1;
    int32_t first = m_nLeftCol;
    if (m_nFrozenCols > 0) {
        // With a frozen block the search starts at column 0, since SetFrozenColumns can leave
        // hidden columns at the front of the block.
        first = -1;
        for (int32_t i = 0; i < Count(m_columns); ++i)
            if (m_columns[static_cast<size_t>(i)].shown) {
                first = i;
                break;
            }
    }
    return first >= 0 && first <= m_nRightCol ? first : -1;
}

int32_t CKXBriskList::GetNextVisibleColumn(int32_t col) const {
    int32_t next = col + 1;
    // Leaving the last frozen column skips those scrolled away: with two frozen and m_nLeftCol 4,
    // the column after 1 is 4.
    if (m_nFrozenCols > 0 && col == m_nFrozenCols - 1) next = std::max(m_nLeftCol, m_nFrozenCols);
    return next <= m_nRightCol && next < Count(m_columns) ? next : -1;
}

int32_t CKXBriskList::GetPrevVisibleColumn(int32_t col) const {
    // The same jump backwards, from the first scrolling column to the end of the frozen block. The
    // minimum covers a block that is itself cut off at the right edge.
    if (m_nFrozenCols > 0 && col == m_nLeftCol) return std::min(m_nFrozenCols - 1, m_nRightCol);
    for (int32_t i = col - 1; i >= 0; --i)
        if (CanActivateColumn(i)) return i;
    return -1;
}

int32_t CKXBriskList::GetLastVisibleColumn() const { return m_columns.empty() ? -1 : m_nRightCol; }

int CKXBriskList::GetFrozenRight() const {
    // Without a frozen block the answer is where the first column starts, so callers need no
    // special case. Otherwise it rests on the x and width of the last LayoutColumns.
    if (m_nFrozenCols <= 0 || m_nFrozenCols > Count(m_columns)) return m_nColumnsStartX;
    const KXListColumn& last = m_columns[static_cast<size_t>(m_nFrozenCols - 1)];
    return last.x + last.width;
}

int CKXBriskList::GetScrollableWidth() const {
    // Zero when the frozen block leaves no scrolling column on screen. Otherwise this is the space
    // from the first scrolling column to the client's right edge, including what the vertical bar
    // covers: 400 wide with that column at 120 gives 280.
    if (m_nRightCol < m_nFrozenCols || m_nLeftCol < 0 || m_nLeftCol >= Count(m_columns)) return 0;
    return (m_rcClient.right - m_rcClient.left) - m_columns[static_cast<size_t>(m_nLeftCol)].x;
}

bool CKXBriskList::CanActivateColumn(int32_t col) const {
    if (m_columns.empty() || col < 0 || col >= Count(m_columns)) return false;
    const KXListColumn& column = m_columns[static_cast<size_t>(col)];
    // Columns scrolled out of view normally count as reachable, because ScrollActiveColumnIntoView
    // can bring them back. When the frozen block reaches past the right edge, scrolling cannot
    // help, so just the columns on screen qualify.
    if (m_nFrozenCols > m_nRightCol)
        return col <= m_nRightCol && column.shown && (col < m_nFrozenCols || col >= m_nLeftCol);
    return column.shown;
}

// ---- Column layout. ----

void CKXBriskList::LayoutColumns() {
    // Places the columns from left to right and assumes that all fit until one reaches the right
    // edge. It starts at m_nLeftCol for the scrolling part, so whoever changes that field must
    // call this before reading an x. With a start of 14, grid lines of 1, a right edge of 399 and
    // widths 100 and 100 before the last column, the positions are 14, 115 and 216, and the last
    // column becomes 183 wide.
    m_nRightCol = Count(m_columns) - 1;
    m_bCanScrollLeft = false;
    m_bCanScrollRight = false;
    if (m_columns.empty()) return;
    if (m_nLeftCol < 0) m_nLeftCol = 0;
    // Only the last column fills the list: one that a move or new columns took from the last place is
    // as wide again as before it was stretched.
    for (auto column = m_columns.begin(); column + 1 != m_columns.end(); ++column) {
        // Zero marks a column that has not been stretched.
        if (column->widthBeforeFill == 0) continue;
        column->width = column->widthBeforeFill;
        column->widthBeforeFill = 0;
    }

    int x = m_nColumnsStartX;
    bool filled = false;
    for (int32_t i = 0; i + 1 < Count(m_columns); ++i) {
        KXListColumn& column = m_columns[static_cast<size_t>(i)];
        column.width = std::max(column.width, kListMinColumnWidth);
        const bool shown = column.shown && (i < m_nFrozenCols || i >= m_nLeftCol);
        if (!shown) {
            // A hidden or scrolled-out column takes no room, and -1 marks it as not placed.
            column.x = -1;
            continue;
        }
        column.x = x;
        x += column.width;
        // The first column to reach the edge ends the layout and becomes m_nRightCol. Those after
        // it keep the x of an earlier pass.
        if (x >= m_nDataRight) {
            m_nRightCol = i;
            if (i >= m_nFrozenCols) m_bCanScrollRight = true;
            filled = true;
            break;
        }
        // The separator takes the place of the grid line after the last frozen column. A negative
        // grid width adds no gap.
        if (i == m_nFrozenCols - 1 && m_style.frozenSeparatorWidth > 0) {
            x += m_style.frozenSeparatorWidth;
        } else if (m_nGridWid > 0) {
            x += m_nGridWid;
        }
    }
    if (!filled) {
        KXListColumn& last = m_columns.back();
        last.x = x;
        if (m_nDataRight >= x) {
            // Remembered just the first time: a second layout would otherwise save the stretched
            // width as the column's own.
            if (last.widthBeforeFill == 0) last.widthBeforeFill = last.width;
            last.width = m_nDataRight - x;
            // The last column is on screen but has less than 150 pixels, so scrolling further
            // right is allowed to give it more room. At x 300 with the edge at 399 it has 99.
            if (last.width < 150 && m_nRightCol >= m_nFrozenCols) m_bCanScrollRight = true;
        }
    }
    if (m_nRightCol >= m_nFrozenCols && m_nFrozenCols < m_nLeftCol) m_bCanScrollLeft = true;

    if (m_bPendingCell) {
        // Cleared before the move, so that a layout set off by the move does not start it again.
        m_bPendingCell = false;
        MoveActiveCell(m_nPendingRow, m_nPendingCol, true, false, false, false);
    }
}

// ---- Full layout. ----

int CKXBriskList::VScrollbarWidth() const {
    return m_bVScrollShown ? platform::GetSystemMetrics(SM_CXVSCROLL) : 0;
}

void CKXBriskList::PlaceScrollbars() {
    // The page buttons are squares as wide as the bar, one above and one below it. With a client
    // 300 high, a header of 21, a grid line of 1, bars of 17 and the horizontal bar on show, page
    // up covers 22 to 39, the bar 39 to 266 and page down 266 to 283. A client too short for all
    // three gives the bar a height of zero instead of a negative one.
    const int barWidth = platform::GetSystemMetrics(SM_CXVSCROLL);
    const int barHeight = platform::GetSystemMetrics(SM_CYHSCROLL);
    const int hBar = m_bHScrollShown ? barHeight : 0;
    const RECT& c = m_rcClient;
    const int top = c.top + m_nHeaderHeight + m_nGridWid;
    if (m_hWndVScroll)
        platform::MoveWindow(m_hWndVScroll, c.right - barWidth, top + barWidth, barWidth,
                             std::max(0, (c.bottom - barWidth - hBar) - (top + barWidth)), true);
    if (m_hWndPageUp) platform::MoveWindow(m_hWndPageUp, c.right - barWidth, top, barWidth, barWidth, true);
    if (m_hWndPageDown)
        platform::MoveWindow(m_hWndPageDown, c.right - barWidth, c.bottom - hBar - barWidth, barWidth,
                             barWidth, true);
    if (m_hWndHScroll)
        platform::MoveWindow(m_hWndHScroll, c.left, c.bottom - barHeight,
                             (c.right - c.left) - (m_bVScrollShown ? barWidth : 0), barHeight, true);
}

void CKXBriskList::RecalcLayout(HDC hdc) {
    // An empty client area returns before m_bRecalcLayout is cleared, so a pending layout stays
    // pending until there is a size to work with. After that the order matters: the metrics give
    // the row height and column start, the columns need both edges, and the editor needs placed
    // rows and columns.
    if (m_rcClient.right <= m_rcClient.left || m_rcClient.bottom <= m_rcClient.top) return;
    UpdateMetrics(hdc);
    LayoutColumns();
    PlaceScrollbars();

    const int grid = std::max(m_nGridWid, 0);
    // With a border of 1, a header of 21, grid lines of 1 and rows of 16, the rows start at 23, 40
    // and 57, and y ends at 74.
    int y = m_nGridTop + m_nHeaderHeight + grid;
    for (KXListRow& row : m_rows) {
        row.y = y;
        row.height = m_nRowHeight;
        y += m_nRowHeight + grid;
    }
    // Few rows pull the grid's bottom up to their end; with more rows than fit it stays at the
    // client's border.
    if (y < m_nGridBottom) m_nGridBottom = y;

    if (m_nTotalsRowSlot > 0 && !m_pTotalsRow) EnsureTotalsRow();
    if (m_pTotalsRow) {
        // A slot of 2 or more fixes the totals row's place counted from one, and empty bands fill
        // the gap. With slot 6 and three rows, i runs over 3 and 4, so y goes from 74 to 108 and
        // the totals row becomes the sixth band, at 110 after the double gap.
        if (m_nTotalsRowSlot >= 2)
            for (int32_t i = static_cast<int32_t>(m_rows.size()); i < m_nTotalsRowSlot - 1; ++i)
                y += m_nRowHeight + grid;
        m_pTotalsRow->y = y + 2 * grid;
        m_pTotalsRow->height = m_nRowHeight;
        y += 2 * grid + m_nRowHeight + grid;
        // The totals row may lie below the end set above, so the grid is extended again to take it
        // in.
        if (y > m_nGridBottom) m_nGridBottom = y;
    }

    // The editor follows its cell.
    if (m_hWndEditHost && m_nActiveRow >= 0 && m_nActiveRow < static_cast<int32_t>(m_rows.size())) {
        const KXListRow& r = m_rows[static_cast<size_t>(m_nActiveRow)];
        const int clientHeight = m_rcClient.bottom - m_rcClient.top;
        for (int32_t i = 0; i < Count(m_columns); ++i) {
            const KXListColumn& column = m_columns[static_cast<size_t>(i)];
            if (!column.editor || !IsColumnShown(i)) continue;
            RECT rect;
            const int controlType = column.editor->GetControlTypeCode();
            // These two control types get the full cell width and start one pixel down; the last
            // branch insets the editor by a pixel on each side.
            if (controlType == 4 || controlType == 5) {
                rect = {column.x, r.y + 1, column.x + column.width, r.y + r.height};
            } else if (column.uiType == LIST_TYPE_TEXTAREA) {
                rect.left = column.x - 1;
                rect.right = column.x + std::max(column.width + 2, 199);
                // A text area gets half the client's height and opens towards the larger half. In
                // a client 300 high, a row at 40 gives 39 to 190, while a row at 210 that is 16
                // high gives 78 to 228.
                if (r.y < clientHeight / 2) {
                    rect.top = r.y - 1;
                    rect.bottom = r.y + clientHeight / 2;
                } else {
                    rect.bottom = r.y + r.height + 2;
                    rect.top = rect.bottom - clientHeight / 2;
                }
            } else {
                rect = {column.x + 1, r.y + 1, column.x + column.width - 1, r.y + r.height - 1};
            }
            // Keeps the editor off the vertical bar: with the edge at 399 and a bar of 17, a right
            // side of 385 is pulled back to 382.
            if (rect.right + VScrollbarWidth() >= m_nDataRight) rect.right = m_nDataRight - VScrollbarWidth();
            platform::MoveWindow(m_hWndEditHost, rect.left, rect.top, rect.right - rect.left,
                                 rect.bottom - rect.top, false);
        }
    }

    if (m_nDisplayRows > 0) {
        const int natural = ComputeNaturalHeight();
        // The flag is raised on a real difference, so repeated layouts at the same height do not
        // report a change. Lists without a display row count are left out of this.
        if (natural != m_nNaturalHeight) {
            m_nNaturalHeight = natural;
            m_bNaturalHeightChanged = true;
        }
    }
    m_bRecalcLayout = false;
}

int CKXBriskList::ComputeNaturalHeight() const {
    // Counted wide: the row and border sizes come from the page's style sheet; a height past what a window
    // can have stops there.
    const int64_t rows = int64_t{m_nDisplayRows} + (m_nTotalsRowSlot != 0 ? 1 : 0);
    const int64_t hBar = m_bHScrollShown ? platform::GetSystemMetrics(SM_CYHSCROLL) : 0;
    // Ten display rows and a totals row, 16 high with grid lines of 1, a header of 21, a border of
    // 1 and no horizontal bar: 17 * 11 + 21 + 1 + 0 + 2 = 211.
    const int64_t height = (int64_t{m_nGridWid} + m_nRowHeight) * rows + m_nHeaderHeight + m_nGridWid + hBar +
                           2 * int64_t{m_style.borderWidth};
    return static_cast<int>(std::clamp<int64_t>(height, 0, INT32_MAX));
}

HRESULT CKXBriskList::GetNaturalHeight(int32_t* height) {
    if (!height) return E_POINTER;
    *height = ComputeNaturalHeight();
    return S_OK;
}

HRESULT CKXBriskList::DoLayout() {
    RequestLayout();
    Repaint();
    return S_OK;
}

// ---- Rectangles and repainting. ----

void CKXBriskList::Repaint(const RECT* rect) {
    // What lies under the mouse may have changed.
    m_nHoverRow = -1;
    m_nHoverCol = -1;
    if (m_hWnd) platform::InvalidateRect(m_hWnd, rect, false);
}

// Neither index is checked here; callers must do it first, as RepaintCell does.
RECT CKXBriskList::GetCellRect(int32_t row, int32_t col) const {
    const KXListColumn& column = m_columns[static_cast<size_t>(col)];
    const KXListRow& r = m_rows[static_cast<size_t>(row)];
    RECT rect{column.x, r.y, column.x + column.width, r.y + r.height};
    // Columns are laid out underneath the vertical bar, so the rightmost cell gives up the bar's
    // width.
    if (col == m_nRightCol) rect.right -= VScrollbarWidth();
    rect = platform::OffsetRect(rect, m_rcClient.left, m_rcClient.top);
    return rect;
}

RECT CKXBriskList::GetTotalsCellRect(int32_t col) const {
    const KXListColumn& column = m_columns[static_cast<size_t>(col)];
    const int y = m_pTotalsRow ? m_pTotalsRow->y : 0;
    RECT rect{column.x, y, column.x + column.width, y + m_nRowHeight};
    rect = platform::OffsetRect(rect, m_rcClient.left, m_rcClient.top);
    return rect;
}

RECT CKXBriskList::GetRowRect(const KXListRow& row) const {
    // Starts at the row marker rather than at the first column: 14 - 12 - 1 leads back to the
    // border at 1.
    RECT rect{m_nColumnsStartX - m_nIndicatorWidth - m_nGridWid, row.y, m_nDataRight, row.y + row.height};
    rect = platform::OffsetRect(rect, m_rcClient.left, m_rcClient.top);
    return rect;
}

void CKXBriskList::RepaintCell(int32_t row, int32_t col) {
    if (!m_hWnd || row < 0 || col < 0 || row >= static_cast<int32_t>(m_rows.size()) ||
        col >= Count(m_columns))
        return;
    const RECT rect = GetCellRect(row, col);
    Repaint(&rect);
}

void CKXBriskList::RepaintRow(int32_t row) {
    if (!m_hWnd || row < 0 || row >= static_cast<int32_t>(m_rows.size())) return;
    const RECT rect = GetRowRect(m_rows[static_cast<size_t>(row)]);
    Repaint(&rect);
}

// ---- Frozen columns and horizontal scrolling. ----

void CKXBriskList::SetFrozenColumns(int32_t count, bool repaint) {
    if (count > Count(m_columns)) {
        KX_ASSERT_FAILED();
        count = Count(m_columns);
    }
    // The block must end in a column that is on screen, so it shrinks until it does. This has to
    // be judged by the old frozen count and flags, before the loops below change them.
    while (count > 0 && !IsColumnShown(count - 1))
        --count;
    // Columns scrolled away at this moment are hidden, then all from the new block's end onwards
    // are shown again. What stays hidden are scrolled-out columns inside the new block: with none
    // frozen, m_nLeftCol 2 and a count of 4, columns 0 and 1 vanish and 2 and 3 are the visible
    // frozen ones. A count of 0 brings all of them back.
    for (int32_t i = std::max(m_nFrozenCols, 0); i < m_nLeftCol && i < Count(m_columns); ++i)
        m_columns[static_cast<size_t>(i)].shown = false;
    for (int32_t i = std::max(count, 0); i < Count(m_columns); ++i)
        m_columns[static_cast<size_t>(i)].shown = true;
    if (count > 0) m_columns[static_cast<size_t>(count - 1)].shown = true;
    m_nFrozenCols = std::max(count, 0);
    if (repaint) {
        m_nLeftCol = m_nFrozenCols;
        LayoutColumns();
        RequestLayout();
        Repaint();
    } else {
        // Without repaint the layout is left to the caller; m_nLeftCol is just kept inside the
        // list and clear of the frozen block.
        if (m_nLeftCol >= Count(m_columns) && m_nFrozenCols < Count(m_columns))
            m_nLeftCol = Count(m_columns) - 1;
        m_nLeftCol = std::max(m_nLeftCol, m_nFrozenCols);
    }
}

HRESULT CKXBriskList::ToggleFrozenColumns(int32_t col, VARIANT_BOOL* done) {
    if (!done) return E_POINTER;
    *done = VARIANT_FALSE;
    // The caller counts columns from one. Naming the last frozen column releases the whole block,
    // while naming another freezes everything up to it: with two frozen, 2 releases and 3 freezes
    // three.
    const int32_t c = col - 1;
    if (c < 0 || c >= Count(m_columns)) return S_OK;
    int32_t count = 0;
    if (c + 1 != m_nFrozenCols) {
        // Refuses a column that is not on show, and the rightmost one outside the block, since
        // freezing that would leave nothing to scroll.
        if ((c >= m_nRightCol && c >= m_nFrozenCols) || !IsColumnShown(c)) return S_OK;
        count = c + 1;
    }
    SetFrozenColumns(count, true);
    *done = VARIANT_TRUE;
    return S_OK;
}

HRESULT CKXBriskList::ScrollLeftEdge() {
    m_nLeftCol = m_nFrozenCols;
    LayoutColumns();
    RequestLayout();
    Repaint();
    return S_OK;
}

HRESULT CKXBriskList::IsColumnVisible(int32_t col, VARIANT_BOOL* visible) {
    if (!visible) return E_POINTER;
    *visible = platform::ToVariantBool(IsColumnShown(col - 1));
    return S_OK;
}

HRESULT CKXBriskList::CanColumnBeShown(int32_t col, VARIANT_BOOL* canShow) {
    if (!canShow) return E_POINTER;
    *canShow = platform::ToVariantBool(m_columns.empty() || CanActivateColumn(col - 1));
    return S_OK;
}

void CKXBriskList::ScrollColumns(int direction) {
    // Direction 1 goes one column left and 2 one column right. m_nLeftCol stays between the frozen
    // count and the last column, so calling this too often does no harm.
    if (m_columns.empty() || m_nRightCol < m_nFrozenCols) return;
    if (direction == 1 && m_nLeftCol > m_nFrozenCols) {
        --m_nLeftCol;
    } else if (direction == 2 && m_nLeftCol < Count(m_columns) - 1) {
        ++m_nLeftCol;
    } else {
        return;
    }
    LayoutColumns();
    RequestLayout();
    Repaint();
}

void CKXBriskList::GetHScrollRange(int& range, int& position) {
    range = 0;
    position = 0;
    if (m_columns.empty()) return;
    const int g = std::max(m_nGridWid, 0);
    const int count = Count(m_columns);
    int sum = 0;
    // Range and position are in pixels. The sum leaves out the last column, which stretches and
    // has no fixed width of its own.
    for (int i = m_nFrozenCols; i <= count - 2; ++i)
        sum += m_columns[static_cast<size_t>(i)].width + g;
    range = sum;
    const int c = m_nRightCol >= m_nFrozenCols && m_nLeftCol < count
                      ? (m_rcClient.right - m_rcClient.left) - m_columns[static_cast<size_t>(m_nLeftCol)].x
                      : 0;
    // Too little room remains for the last column, so leading columns are dropped until it would
    // have 150. With three columns of 100, grid lines of 1 and 386 pixels of room, sum is 303 and
    // leaves 83; dropping one makes it 202 and leaves 184. The range becomes 303 + 184 = 487,
    // which is 101 more than a page of 386: the width of that one column and its line.
    if (c - sum < 151) {
        int i = m_nFrozenCols;
        while (i < count - 1 && c - sum < 150) {
            sum -= m_columns[static_cast<size_t>(i)].width + g;
            ++i;
        }
        range += c - sum;
        // The list is scrolled further than the last column needs, as after the window was
        // widened, so it is moved back to the first position that suffices.
        if (m_nRightCol == count - 1 && m_nRightCol >= m_nFrozenCols && m_nFrozenCols < m_nLeftCol &&
            c - sum < m_columns.back().width) {
            m_nLeftCol = i;
            LayoutColumns();
        }
        for (int j = m_nFrozenCols; j < m_nLeftCol && j < count; ++j)
            position += m_columns[static_cast<size_t>(j)].width + g;
    } else if (m_nFrozenCols < m_nLeftCol) {
        range = c;
        // Everything fits unscrolled, so the columns return to their start.
        m_nLeftCol = m_nFrozenCols;
        LayoutColumns();
    }
}

void CKXBriskList::UpdateHScrollbar() {
    if (!m_hWnd) return;
    int range = 0;
    int position = 0;
    // Comes before the scroll flags are read, because it may move the columns and lay them out
    // again. It also runs while the thumb is dragged; just the bar itself is left alone then.
    GetHScrollRange(range, position);
    if (m_bThumbTracking) return;
    if (m_bCanScrollLeft || m_bCanScrollRight) {
        ShowHScrollbar(true);
        m_hScroll = {0, range, GetScrollableWidth(), position};
        ShowScrollState(m_hWndHScroll, m_hScroll);
    } else {
        ShowHScrollbar(false);
    }
}

void CKXBriskList::ShowHScrollbar(bool show) {
    if (show && !m_hWndHScroll && m_hWnd) {
        const int barHeight = platform::GetSystemMetrics(SM_CYHSCROLL);
        m_hWndHScroll =
            platform::CreateWindowEx(0, u"ScrollBar", u"", WS_CHILD | WS_VISIBLE | SBS_HORZ | SBS_BOTTOMALIGN,
                                     m_rcClient.left, m_rcClient.bottom - barHeight,
                                     m_rcClient.right - m_rcClient.left, barHeight, m_hWnd, kListScrollBarId);
    }
    if (m_hWndHScroll) platform::ShowWindow(m_hWndHScroll, show ? SW_SHOW : SW_HIDE);
    if (show == m_bHScrollShown) return;
    m_bHScrollShown = show;
    // Counted after the flag is set, because the natural height includes the bar's height while it
    // is shown.
    m_nNaturalHeight = ComputeNaturalHeight();
    if (show) m_bNaturalHeightChanged = true;
}

void CKXBriskList::ShowVScrollbar(bool show) {
    if (show && m_hWnd) {
        if (!m_hWndVScroll)
            m_hWndVScroll = platform::CreateWindowEx(0, u"ScrollBar", u"",
                                                     WS_CHILD | WS_VISIBLE | SBS_VERT | SBS_RIGHTALIGN, 0, 0,
                                                     0, 0, m_hWnd, kListScrollBarId);
        // Each button is made when first needed and again after FreeGdiResources. All start with
        // no size; PlaceScrollbars gives them one.
        for (auto [button, id, code, bitmap] :
             {std::tuple{&m_hWndPageUp, kListPageUpId, SB_PAGEUP, listres::kPageUp},
              std::tuple{&m_hWndPageDown, kListPageDownId, SB_PAGEDOWN, listres::kPageDown}}) {
            if (*button) continue;
            *button = platform::CreateWindowEx(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_BITMAP, 0, 0, 0,
                                               0, m_hWnd, id);
            if (*button) {
                // The button borrows the handle; the bitmap cache remains its owner.
                platform::SendMessage(*button, BM_SETIMAGE, 0, reinterpret_cast<LPARAM>(Bitmap(bitmap)));
                m_pageButtons[code == SB_PAGEUP ? 0 : 1]->Attach(*button);
            }
        }
    }
    for (HWND hwnd : {m_hWndVScroll, m_hWndPageUp, m_hWndPageDown})
        if (hwnd) platform::ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    m_bVScrollShown = show;
    if (show) PlaceScrollbars();
}

HRESULT CKXBriskList::UpdateVScrollbar(int32_t rowNum, int32_t numRows, int32_t hasMore) {
    if (!m_hWnd) return S_OK;
    const int32_t rows = static_cast<int32_t>(m_rows.size());
    // No bar when the reply has no rows, when the rows do not fill the display, or when the loaded
    // rows are the whole set.
    if ((rowNum == -1 && numRows == 0) || rows < m_nDisplayRows || (hasMore == 0 && numRows == rows)) {
        ShowVScrollbar(false);
        return S_OK;
    }
    ShowVScrollbar(true);
    // The row number and count come from a reply: counted wide, and the thumb stops at the ends of its
    // range before the position is a whole number again.
    const int64_t row = rowNum;
    const int64_t count = numRows;
    // The thumb keeps 10 away from the end it is measured from unless the row really is the first
    // or last. A negative row counts from the end. With a range of 0 to 100, row 21 of 101 and
    // nothing more to come, moved is floor(0.2 * 90) = 18 and the position 28; row -21 gives 100 -
    // 18 = 82. If more rows exist, the factor 0.8 makes the first case 14 + 10 = 24.
    const int d = (row == 1 || ((row == count || row == -count) && hasMore == 0)) ? 0 : 10;
    const double f = hasMore != 0 ? 0.8 : 1.0;
    // At least 1, so that a single row does not divide by zero.
    const double span = count > 1 ? static_cast<double>(count - 1) : 1.0;
    const int max = m_vScroll.max;
    const double moved = std::floor(static_cast<double>(row > 0 ? row - 1 : -row - 1) / span * (max - d) * f);
    const double position = row > 0 ? moved + d : max - moved;
    m_vScroll.pos = static_cast<int>(
        std::clamp(position, static_cast<double>(m_vScroll.min), static_cast<double>(m_vScroll.max)));
    ShowScrollState(m_hWndVScroll, m_vScroll);
    return S_OK;
}

// The bar's window draws its thumb where the state puts it.
void CKXBriskList::ShowScrollState(HWND bar, const KXListScrollState& state) {
    if (!bar) return;
    SCROLLINFO info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = state.min;
    info.nMax = state.max;
    // nPage is unsigned, and a negative page would turn into a huge one.
    info.nPage = static_cast<UINT>(std::max(state.page, 0));
    info.nPos = state.pos;
    platform::SetScrollInfo(bar, SB_CTL, &info, true);
}

void CKXBriskList::OnHScroll(int code, int thumbPosition) {
    // The active column is given up before the columns move. If that is refused, the scroll
    // request is dropped.
    if (m_nActiveCol != -1 && !MoveActiveCell(m_nActiveRow, -1, true, false, false, false)) return;
    m_bThumbTracking = false;
    const int count = Count(m_columns);
    const int g = std::max(m_nGridWid, 0);
    auto scrollBy = [this](int n) {
        for (int i = 0; i < std::abs(n); ++i)
            ScrollColumns(n < 0 ? 1 : 2);
    };
    auto lineRight = [&] {
        const bool lastShowsEnough =
            m_nRightCol == count - 1 && count > 0 && GetScrollableWidth() - m_columns.back().x > 149;
        if (!lastShowsEnough) ScrollColumns(2);
    };
    switch (code) {
        case SB_LINELEFT:
            Record(REQID_SCROLLLEFT, {});
            if (m_nFrozenCols < m_nLeftCol) ScrollColumns(1);
            break;
        case SB_LINERIGHT:
            Record(REQID_SCROLLRIGHT, {});
            lineRight();
            break;
        case SB_PAGELEFT: {
            // Counts how many scrolled-away columns fit into the present width, nearest first, and
            // moves by at least one. With 280 pixels, lines of 1 and widths of 100, 150 and 120,
            // the room falls to 179, then 28, then below zero, so two columns move.
            int room = GetScrollableWidth();
            int fit = 0;
            for (int i = m_nLeftCol - 1; i >= m_nFrozenCols; --i) {
                room -= m_columns[static_cast<size_t>(i)].width + g;
                if (room < 0) break;
                ++fit;
            }
            if (fit > 0) {
                scrollBy(-fit);
            } else if (m_nFrozenCols < m_nLeftCol) {
                ScrollColumns(1);
            }
            break;
        }
        case SB_PAGERIGHT: {
            // The rightmost column becomes the first scrolling one, unless m_hScroll.max is
            // smaller: from 2 to 5 moves three. If a single column fills the space, this falls
            // back to one step.
            const int n = std::min(m_nRightCol, m_hScroll.max) - m_nLeftCol;
            if (n != 0) {
                scrollBy(n);
            } else {
                lineRight();
            }
            break;
        }
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            if (code == SB_THUMBTRACK) m_bThumbTracking = true;
            int left = thumbPosition;
            int target = m_nFrozenCols;
            // Turns the pixel position into a column; one is passed once the thumb is beyond half
            // its width. With widths of 100 and lines of 1, position 130 passes the first, leaves
            // 29 and stops at the second.
            while (target < count - 1 && m_columns[static_cast<size_t>(target)].width / 2 < left) {
                left -= m_columns[static_cast<size_t>(target)].width + g;
                ++target;
            }
            if (target != m_nLeftCol) scrollBy(target - m_nLeftCol);
            break;
        }
        default:
            break;
    }
    LayoutColumns();
    RequestLayout();
    Repaint();
}

void CKXBriskList::OnVScroll(int code, int thumbPosition) {
    if (code == SB_LINEUP && m_vScroll.pos <= m_vScroll.min) return;
    if (code == SB_LINEDOWN && m_vScroll.pos >= m_vScroll.max) return;
    // A dropped thumb is turned into a request: the ends mean top and bottom, and anything between
    // means one page in the direction of the drag. The list cannot jump to a row itself, as the
    // owner supplies the rows.
    if (code == SB_THUMBPOSITION) {
        if (thumbPosition <= m_vScroll.min) {
            code = SB_TOP;
        } else if (thumbPosition >= m_vScroll.max) {
            code = SB_BOTTOM;
        } else if (thumbPosition < m_vScroll.pos) {
            code = SB_PAGEUP;
        } else if (thumbPosition > m_vScroll.pos) {
            code = SB_PAGEDOWN;
        }
    }
    RecordVScroll(code);
    // The owner moves the thumb with UpdateVScrollbar once it has the rows.
    FireVScroll(code);
}

bool CKXBriskList::ScrollActiveColumnIntoView() {
    const int32_t col = m_nActiveCol;
    if (!CanActivateColumn(col)) return false;
    if (col >= m_nLeftCol) {
        while (true) {
            if (m_nRightCol == -1) {
                KX_ASSERT_FAILED_MSG(u"Right column is not set");
                return false;
            }
            const bool before = m_nRightCol < col;
            const bool narrowLast =
                m_nRightCol == col && m_columns[static_cast<size_t>(col)].width < 150 && col != m_nLeftCol;
            // Moves on while the column lies beyond the right edge, or is the last on show with
            // under 150 pixels and could still move left. m_nLeftCol grows on each pass and stops
            // at the last column, so the loop ends.
            if (!(before || narrowLast) || m_nLeftCol >= Count(m_columns) - 1) break;
            ++m_nLeftCol;
            LayoutColumns();
        }
    } else if (col >= m_nFrozenCols) {
        // A column scrolled off to the left becomes the first scrolling one. Frozen columns need
        // no scrolling.
        m_nLeftCol = col;
        LayoutColumns();
    }
    Repaint();
    return true;
}

// ---- Resources. ----

void CKXBriskList::FreeGdiResources() {
    m_headerFont.reset();
    m_cellFont.reset();
    m_linkFont.reset();
    m_linkHoverFont.reset();
    m_bitmaps.clear();
    m_cursors.clear();
    for (HWND* child : {&m_hWndHScroll, &m_hWndVScroll, &m_hWndPageUp, &m_hWndPageDown, &m_hWndTooltip}) {
        // A child may already be gone along with its parent. The handle is cleared either way, so
        // ShowHScrollbar and ShowVScrollbar make a new window next time.
        if (*child && platform::IsWindow(*child)) platform::DestroyWindow(*child);
        *child = nullptr;
    }
    m_bHScrollShown = false;
    m_bVScrollShown = false;
    RequestLayout();
}

HRESULT CKXBriskList::FreeResources() {
    FreeGdiResources();
    return S_OK;
}

// ---- Page buttons. ----

void CKXListPageButton::Attach(HWND button) {
    // The old window is let go first, and its pressed state must not carry over to the new one.
    UnsubclassObjectWindow();
    m_bPressed = false;
    (void)SubclassObjectWindow(button);
}

IUnknown* CKXListPageButton::MessageHolder() { return m_list.GetUnknown(); }

void CKXListPageButton::Press() {
    // Kept to recognise, after the owner has been called, whether this is still the same button
    // window.
    const HWND hwnd = m_hWnd;
    platform::TRACKMOUSEEVENT track;
    track.dwFlags = platform::TME_LEAVE;
    track.hwndTrack = hwnd;
    // Asks for WM_MOUSELEAVE, which ends the press when the mouse is dragged off the button.
    platform::_TrackMouseEvent(&track);
    platform::SetFocus(m_list.m_hWnd);
    // Set before the owner is called, so that a release arriving during that call clears it and
    // the repeat timer is not started.
    m_bPressed = true;
    (void)DefaultWindowMessage(hwnd, BM_SETSTATE, 1, 0);
    m_list.Record(m_nCode == SB_PAGEUP ? REQID_PREVROWSET : REQID_NEXTROWSET, {});
    m_list.FireVScroll(m_nCode);
    // The owner may have taken the list out of its page meanwhile, and its buttons with it.
    if (m_hWnd != hwnd || !m_bPressed) return;
    // Repeats at half the double-click time: 250 milliseconds for a setting of 500.
    platform::SetTimer(hwnd, m_nTimerId, platform::GetDoubleClickTime() / 2);
}

void CKXListPageButton::Release() {
    platform::KillTimer(m_hWnd, m_nTimerId);
    m_bPressed = false;
    (void)DefaultWindowMessage(m_hWnd, BM_SETSTATE, 0, 0);
}

bool CKXListPageButton::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    result = 0;
    switch (message) {
        case WM_LBUTTONDOWN:
            Press();
            return true;
        case WM_MOUSEMOVE:
            // Dragging back onto the button with the left button still down presses it again. The
            // exact comparison leaves out moves with another button, Shift or Ctrl held.
            if (!m_bPressed && wParam == MK_LBUTTON) Press();
            return true;
        case WM_TIMER:
            if (wParam != m_nTimerId || !m_bPressed) return false;
            platform::SetFocus(m_list.m_hWnd);
            m_list.FireVScroll(m_nCode);
            return true;
        case WM_LBUTTONUP:
        case WM_MOUSELEAVE:
            Release();
            return true;
        case BM_SETSTATE:
            // The button keeps its pushed look while held.
            return wParam == 0 && m_bPressed;
        case WM_DESTROY:
            platform::KillTimer(m_hWnd, m_nTimerId);
            // Lets a Press still waiting for the owner see that its button has gone. Returning
            // false leaves the message to the default handling.
            m_bPressed = false;
            return false;
        default:
            return false;
    }
}
