// Painting of the list grid: it reads the content, the layout and the style and draws the background, the
// row-indicator strip, the heading band with its sort glyphs, the rows with their texts, links, watermarks,
// pictures and tree glyphs, the totals row, the grid lines, a heading being dragged and the border. Apart
// from running a requested layout and recording where each cell's text went (the hit test reads it),
// drawing changes nothing.
#include <algorithm>

#include "foundation/ctrlutil.h"
#include "foundation/kxpicture.h"
#include "lists/listctrl.h"
#include "platform/ui/window.h"
#include "platform/ui/window_surface.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr int kGlyphSize = 18;

// Module bitmaps of the hierarchy glyphs by picture slot, left to right and right to left (0: none).
constexpr int kGlyphBitmaps[kListPictureSlots][2] = {
    {139, 241}, {148, 250}, {147, 249}, {0, 0},     {0, 0},     {138, 240}, {140, 242}, {141, 243},
    {142, 244}, {143, 245}, {144, 246}, {145, 247}, {146, 248}, {149, 149}, {150, 251},
};

// The side a text is aligned to gets 3 pixels of air and the other side 1: a left-aligned column
// at 100, 80 wide, holds text from 103 to 179.
int LeftInset(int32_t alignment) { return alignment == LIST_ALIGN_LEFT ? 3 : 1; }
int RightInset(int32_t alignment) { return alignment == LIST_ALIGN_RIGHT ? 3 : 1; }

// Grid lines are bands of the pen's width centred on their line.
void VLine(HDC hdc, int x, int top, int bottom, int width, COLORREF color) {
    // A width of 0 draws nothing, which is how lines are switched off. Width 3 at x 10 fills 9 to
    // 12, the right edge excluded.
    if (width <= 0 || bottom <= top) return;
    FillSolidRect(hdc, RECT{x - width / 2, top, x - width / 2 + width, bottom}, color);
}

void HLine(HDC hdc, int y, int left, int right, int width, COLORREF color) {
    if (width <= 0 || right <= left) return;
    FillSolidRect(hdc, RECT{left, y - width / 2, right, y - width / 2 + width}, color);
}

int TextWidth(HDC hdc, std::u16string_view text) {
    SIZE size;
    return platform::GetTextExtentPoint32(hdc, text, &size) ? size.cx : 0;
}

// A cell shows a single line, so a CR LF pair becomes one space, and so does a tab. A CR or LF on
// its own is kept, and the cell's stored value is not touched.
std::u16string DisplayText(std::u16string_view value) {
    std::u16string text;
    text.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') {
            text += u' ';
            ++i;
        } else if (value[i] == u'\t') {
            text += u' ';
        } else {
            text += value[i];
        }
    }
    return text;
}

}  // namespace

void CKXBriskList::OnPaint() {
    platform::PAINTSTRUCT paint;
    RECT client;
    platform::GetClientRect(m_hWnd, &client);
    if (platform::IsRectEmpty(client) || !platform::GetUpdateRect(m_hWnd, nullptr)) {
        platform::ValidateRect(m_hWnd, nullptr);
        return;
    }
    if (!platform::BeginPaint(m_hWnd, &paint)) return;
    // Compared before the new rectangle is stored, or a change of size would go unnoticed;
    // DrawList then runs the layout with this paint's DC.
    if (client != m_rcClient) RequestLayout();
    m_rcClient = client;
    DrawList(paint.hdc, false);
    platform::EndPaint(m_hWnd, &paint);
}

// Draws into a DC handed in from outside. Without a window, bounds is the client area and need not
// start at 0, which is why the drawing code adds m_rcClient's left and top. The memory bitmap is
// bypassed for this call, and the true makes DrawRow paint cells that the editor covers on screen.
void CKXBriskList::OnDrawAdvanced(HDC hdc, const RECT& bounds) {
    if (m_hWnd) {
        platform::GetClientRect(m_hWnd, &m_rcClient);
    } else {
        m_rcClient = bounds;
    }
    m_bDoubleBuffer = false;
    DrawList(hdc, true);
    m_bDoubleBuffer = true;
}

// Layout comes first, then the layers from back to front, since later ones overpaint earlier ones.
// With double buffering they go into a memory bitmap that is copied to the target in one step; if
// the DC or the bitmap can't be made, drawing goes to the target directly.
void CKXBriskList::DrawList(HDC target, bool throughContainer) {
    const int width = m_rcClient.right - m_rcClient.left;
    const int height = m_rcClient.bottom - m_rcClient.top;
    platform::UniqueDC memory;
    platform::UniqueGdiObject<HBITMAP> bitmap;
    HDC hdc = target;
    const RECT client = m_rcClient;
    if (m_bDoubleBuffer) {
        memory.reset(platform::CreateCompatibleDC(target));
        bitmap.reset(platform::CreateCompatibleBitmap(target, std::max(width, 1), std::max(height, 1)));
        if (memory && bitmap) {
            platform::SelectObject(memory.get(), bitmap.get());
            hdc = memory.get();
            // The memory bitmap holds the client area alone.
            m_rcClient = RECT{0, 0, width, height};
        }
    }
    // Positions such as column.x and row.y are layout's results, and layout needs a DC, so it
    // waits until a paint supplies one.
    if (m_bRecalcLayout) RecalcLayout(hdc);
    UpdateHScrollbar();

    platform::SetBkMode(hdc, TRANSPARENT);
    FillSolidRect(hdc, m_rcClient, m_style.background);
    DrawRowIndicator(hdc);
    DrawHeader(hdc);
    if (!m_rows.empty() && !m_columns.empty() && m_cellFont) {
        for (size_t i = 0; i < m_rows.size(); ++i)
            DrawRow(hdc, m_rows[i], static_cast<int32_t>(i), false, throughContainer);
        // The index -1 names no ordinary row, but m_nActiveRow can be -1 as well, so DrawRow is
        // told separately that this is the totals row.
        if (m_pTotalsRow) DrawRow(hdc, *m_pTotalsRow, -1, true, throughContainer);
    }
    DrawRowLines(hdc);
    DrawColumnLines(hdc);
    DrawDraggedHeading(hdc);
    DrawBorder(hdc);

    if (hdc != target) {
        platform::BitBlt(target, client.left, client.top, width, height, hdc, 0, 0, SRCCOPY);
        // While drawing, m_rcClient described the bitmap; the real client area has to be back
        // before the owner is called or the hit test reads it.
        m_rcClient = client;
    }
    // Reported last, when no loop over rows or columns is running, because the owner may change
    // the list in response. The flag is cleared first, so a paint started from the handler does
    // not report the same height again.
    if (m_bNaturalHeightChanged) {
        m_bNaturalHeightChanged = false;
        FireLayout(m_nNaturalHeight);
    }
}

void CKXBriskList::DrawRowIndicator(HDC hdc) {
    const RECT& c = m_rcClient;
    if (m_style.headerBackground != m_style.background)
        FillSolidRect(hdc, RECT{c.left, c.top + m_nHeaderHeight, c.left + m_nIndicatorWidth, c.bottom},
                      m_style.chevronBackground);
    if (m_nActiveRow >= 0 && m_nActiveRow < static_cast<int32_t>(m_rows.size())) {
        const KXListRow& row = m_rows[static_cast<size_t>(m_nActiveRow)];
        // A row lower than the marker goes without one. Otherwise it is centred: height 20 and
        // marker 12 leave 4 pixels above.
        if (row.height >= m_nMarkerHeight)
            DrawTransparentBitmap(hdc, Bitmap(m_bRTL ? listres::kRowMarkerRtl : listres::kRowMarker), c.left,
                                  c.top + row.y + (row.height - m_nMarkerHeight) / 2, kWhite);
    }
    VLine(hdc, c.left + m_nIndicatorWidth + m_nGridWid / 2, c.top, c.bottom, m_nGridWid, m_gridColor);
}

void CKXBriskList::DrawHeader(HDC hdc) {
    const RECT& c = m_rcClient;
    const int top = c.top + m_nGridTop;
    if (m_style.headerBackground != m_style.background)
        FillSolidRect(hdc, RECT{c.left, top, c.left + m_nDataRight, top + m_nHeaderHeight},
                      m_style.headerBackground);
    const int32_t first = GetFirstVisibleColumn();
    if (m_nFrozenCols > 0 && first >= 0 && first < m_nFrozenCols)
        FillSolidRect(hdc,
                      RECT{c.left + m_columns[static_cast<size_t>(first)].x, top, c.left + GetFrozenRight(),
                           top + m_nHeaderHeight},
                      m_style.frozenHeaderBackground);
    platform::ScopedSelectObject font(hdc, m_headerFont.get());
    // A heading being dragged is left out here; DrawDraggedHeading paints it after the grid lines.
    const int32_t dragged = m_bPressed && m_nPressArea == LIST_HIT_COLHEAD ? m_nPressCol : -1;
    for (int32_t i = first; i != -1; i = GetNextVisibleColumn(i)) {
        if (i == dragged) continue;
        const KXListColumn& column = m_columns[static_cast<size_t>(i)];
        const bool frozen = i < m_nFrozenCols;
        const COLORREF textColor = frozen ? m_style.frozenHeaderColor : m_style.headerColor;
        // Filled before the test for an empty heading, so a highlighted column without text still
        // shows its colour.
        if (column.highlight)
            FillSolidRect(
                hdc, RECT{c.left + column.x, top, c.left + column.x + column.width, top + m_nHeaderHeight},
                m_style.highlightBackground);
        if (column.heading.empty()) continue;
        if (i != 0 && column.x > m_nDataRight) break;
        DrawHeading(hdc, column, i, column.x, textColor);
    }
}

// The place x is passed apart from column.x, so that a dragged heading can be drawn at dragX by
// the same rules. Text gets the room left after the insets, the sort glyph and, on the last
// column, the scroll glyphs. The caller must have selected m_headerFont, since the text is
// measured here.
void CKXBriskList::DrawHeading(HDC hdc, const KXListColumn& column, int32_t index, int x,
                               COLORREF textColor) {
    const int ox = m_rcClient.left;
    const int top = m_rcClient.top + m_nGridTop;
    RECT rect{ox + x + LeftInset(column.alignment), top, ox + x + column.width - RightInset(column.alignment),
              top + m_nHeaderHeight - 1};
    const bool glyph =
        column.sortable && column.width >= m_sortGlyphSize.cx && column.sortState != LIST_SORT_NONE;
    // A glyph 8 wide in a left-aligned column takes 8 + 1 + 1 = 10 pixels from the text.
    if (glyph) rect.right -= m_sortGlyphSize.cx + 1 + RightInset(column.alignment);
    // When the list can scroll only to the left, the last heading gives up room for two scroll
    // glyphs: at 12 pixels each, 33 in all.
    if (index == static_cast<int32_t>(m_columns.size()) - 1 && m_bCanScrollLeft && !m_bCanScrollRight)
        rect.right -= 2 * m_nScrollLeftGlyphWidth + 9;
    if (rect.left >= rect.right) return;
    platform::SetTextColor(hdc, textColor);
    const int textWidth = TextWidth(hdc, column.heading);
    int32_t drawn = column.alignment;
    if (column.alignment == LIST_ALIGN_CENTER) {
        if (glyph) rect.left += m_sortGlyphSize.cx + 2;
        // A centred text too wide for its room is drawn left-aligned and may start further left,
        // but not nearer than 1 pixel to the column's edge: with the room from 110 to 150, a text
        // of 60 and the column at 95, it starts at 96 and not at 90.
        if (textWidth > rect.right - rect.left) {
            rect.left = std::max(rect.right - textWidth, ox + x + 1);
            drawn = LIST_ALIGN_LEFT;
        }
    } else if (column.alignment == LIST_ALIGN_RIGHT && textWidth > rect.right - rect.left) {
        drawn = LIST_ALIGN_LEFT;
    }
    DrawTextAligned(hdc, column.heading, rect, drawn, column.textRtl, 0);
    if (!glyph) return;
    int glyphX = 0;
    if (column.alignment == LIST_ALIGN_CENTER) {
        glyphX = rect.left + (rect.right - rect.left) / 2 + textWidth / 2 + 1;
    } else if (column.alignment == LIST_ALIGN_RIGHT) {
        glyphX = ox + x + column.width - RightInset(column.alignment) - m_sortGlyphSize.cx;
    } else {
        // The glyph follows the text, but for a text that is cut it goes no further than the space
        // reserved above.
        glyphX = std::min(rect.left + textWidth + 1, rect.right + 1);
    }
    const int glyphY = top + m_nHeaderHeight / 2 - m_sortGlyphSize.cy / 2;
    DrawTransparentBitmap(
        hdc,
        Bitmap(column.sortState == LIST_SORT_ASCENDING ? listres::kSortAscending : listres::kSortDescending),
        glyphX, glyphY, kBlack);
}

// With focus, a multi-select list colours the selected rows and a single-select list the active
// one. Without focus only the active row gets a ground, and its texts keep their ordinary colours.
// The totals row never counts as active or selected.
void CKXBriskList::DrawRow(HDC hdc, KXListRow& row, int32_t index, bool totals, bool throughContainer) {
    const int ox = m_rcClient.left;
    const int oy = m_rcClient.top;
    COLORREF background = m_style.background;
    COLORREF text = m_style.color;
    COLORREF watermark = m_style.requiredColor;
    const bool active = !totals && index == m_nActiveRow;
    if (m_bHasFocus && !totals) {
        if (m_bMultiSelect) {
            if (row.selected) {
                background = m_style.selectedRowBackground;
                text = m_style.selectedRowColor;
                watermark = m_style.requiredSelectedColor;
            }
        } else if (active) {
            background = m_style.activeRowBackground;
            text = m_style.activeRowColor;
            watermark = m_style.requiredActiveColor;
        }
    } else if (!m_bHasFocus && active) {
        background = m_style.inactiveCurrentRowBackground;
    }
    if (background != m_style.background)
        FillSolidRect(hdc,
                      RECT{ox + m_nColumnsStartX, oy + row.y, ox + m_nDataRight, oy + row.y + row.height},
                      background);
    if (row.cells.empty()) return;

    platform::ScopedSelectObject font(hdc, m_cellFont.get());
    const bool editorShown = m_hWndEditHost && platform::IsWindowVisible(m_hWndEditHost);
    for (int32_t i = GetFirstVisibleColumn(); i != -1; i = GetNextVisibleColumn(i)) {
        if (static_cast<size_t>(i) >= row.cells.size()) break;
        const KXListColumn& column = m_columns[static_cast<size_t>(i)];
        KXListCell& cell = row.cells[static_cast<size_t>(i)];
        // Cleared for each cell the loop reaches, so one that draws no text leaves no old place
        // for the hit test and Replay's clicks to use.
        cell.textX = 0;
        cell.textWidth = 0;
        // On screen the editor's window takes the place of these cells; a draw through the
        // container does not include that window, so it needs the text.
        if (active && column.editor && editorShown && !throughContainer) continue;
        const RECT cellRect{ox + column.x, oy + row.y, ox + column.x + column.width, oy + row.y + row.height};
        if (column.uiType == LIST_TYPE_INKDATA) {
            DrawInkCell(hdc, cell, cellRect);
            continue;
        }
        if (!cell.pictureUrl.empty()) {
            m_pictureCache.DrawPicture(cell.pictureUrl, hdc, cellRect);
            continue;
        }
        if (cell.value.empty() && cell.watermark.empty()) continue;
        if (column.x >= m_nDataRight) break;
        const bool showsWatermark = cell.value.empty();
        const COLORREF color = showsWatermark ? watermark : text;
        int32_t alignment = column.alignment;
        int offset = LeftInset(alignment);
        // The test is on creationIndex and not on i, so the tree stays with its column when
        // columns change places. The text follows the glyphs, left-aligned whatever the column
        // says: two glyphs in a left-aligned column put it at 3 + 36 + 3 = 42 pixels.
        if (m_bHierarchy && column.creationIndex == 0 && !totals) {
            const int glyphs = DrawHierarchyGlyphs(hdc, row, column);
            alignment = LIST_ALIGN_LEFT;
            offset = LeftInset(column.alignment) + glyphs + LeftInset(column.alignment);
        }
        const bool link = cell.link && !totals && !showsWatermark;
        const bool hovered = index == m_nHoverLinkRow && i == m_nHoverLinkCol;
        DrawCellText(hdc, column, row, cell, alignment, offset, link, color, hovered);
    }
}

// The value is a picture in base64, decoded anew at each paint and kept one pixel inside the cell,
// clear of the grid lines.
void CKXBriskList::DrawInkCell(HDC hdc, const KXListCell& cell, const RECT& rect) {
    CKXPicture picture;
    picture.LoadFromBase64(cell.value);
    picture.Render(hdc, RECT{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1});
}

// Chooses what the cell shows, draws it cut to its room and records textX and textWidth. Both are
// relative to the client area, so m_rcClient's origin is added only for drawing. When no room is
// left, the zeros stored by DrawRow remain.
void CKXBriskList::DrawCellText(HDC hdc, const KXListColumn& column, const KXListRow& row, KXListCell& cell,
                                int32_t alignment, int offset, bool link, COLORREF color, bool hovered) {
    int left = column.x + offset;
    int right = column.x + column.width - RightInset(alignment);
    const int vbar = m_bVScrollShown ? platform::GetSystemMetrics(SM_CXVSCROLL) : 0;
    // The text stops before the vertical scroll bar: with the data ending at 400 and a bar of 17,
    // a left-aligned text is cut at 382.
    if (right + vbar >= m_nDataRight) right = m_nDataRight - RightInset(alignment) - vbar;
    if (left >= right) return;

    std::u16string text;
    if (cell.value.empty() && !cell.watermark.empty()) {
        text = cell.watermark;
        link = false;
    } else if (column.uiType == LIST_TYPE_PASSWORD) {
        // The fixed five characters keep the password's length out of both the drawing and the
        // recorded width.
        text = u"*****";
    } else {
        text = DisplayText(cell.value);
    }
    HFONT font = link ? (hovered ? m_linkHoverFont.get() : m_linkFont.get()) : m_cellFont.get();
    platform::ScopedSelectObject select(hdc, font);
    platform::SetTextColor(hdc, link ? m_style.linkColor : color);
    const int textWidth = TextWidth(hdc, text);
    const int ox = m_rcClient.left;
    const int oy = m_rcClient.top;
    DrawTextAligned(hdc, text, RECT{ox + left, oy + row.y, ox + right, oy + row.y + row.height - 1},
                    alignment, column.textRtl, 0);
    cell.textWidth = textWidth;
    if (alignment == LIST_ALIGN_LEFT) {
        cell.textX = left;
    } else if (alignment == LIST_ALIGN_RIGHT) {
        // This may lie left of the column when the text is wider than its room: right 180 and
        // width 100 give 80.
        cell.textX = right - textWidth;
    } else {
        cell.textX = left + (right - left - textWidth) / 2;
    }
}

// Left-aligned text in a left-to-right list and right-aligned text in a right-to-left one are
// clipped 3 pixels beyond the aligned side, so overhanging letters are not shaved; the rest goes
// through DrawText. The font must already be selected, as the vertical centring reads its metrics.
// A format of 0 asks for flags made from the alignment.
void CKXBriskList::DrawTextAligned(HDC hdc, std::u16string_view text, RECT rect, int32_t alignment,
                                   bool textRtl, UINT format) {
    TEXTMETRIC metrics;
    platform::GetTextMetrics(hdc, &metrics);
    const int y = rect.top + (rect.bottom - rect.top - metrics.tmHeight) / 2;
    if (alignment == LIST_ALIGN_LEFT && !m_bRTL) {
        const RECT clip{rect.left - 3, rect.top, rect.right, rect.bottom};
        platform::ExtTextOut(hdc, rect.left, y, ETO_CLIPPED, &clip, text);
        return;
    }
    if (alignment == LIST_ALIGN_RIGHT && m_bRTL) {
        const RECT clip{rect.left, rect.top, rect.right + 3, rect.bottom};
        // Alignment is a state of the DC, and the other texts are placed by their left edge, so it
        // is set back right after the call.
        platform::SetTextAlign(hdc, TA_RIGHT);
        platform::ExtTextOut(hdc, rect.right - 1, y, ETO_CLIPPED | (textRtl ? 0 : ETO_RTLREADING), &clip,
                             text);
        platform::SetTextAlign(hdc, TA_LEFT);
        return;
    }
    if (format == 0) {
        format = (alignment == LIST_ALIGN_CENTER  ? DT_CENTER
                  : alignment == LIST_ALIGN_RIGHT ? DT_RIGHT
                                                  : DT_LEFT) |
                 DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
        if (m_bRTL && !textRtl) format |= DT_RTLREADING;
    }
    platform::DrawText(hdc, text, &rect, format);
}

// A picture set for the slot replaces the module's bitmap. Slots 3 and 4 have no bitmap, so
// without a picture they stay blank.
void CKXBriskList::DrawCellGlyph(HDC hdc, int slot, const RECT& rect) {
    const std::u16string& url = m_pictureSlots[static_cast<size_t>(slot)];
    if (!url.empty()) {
        m_pictureCache.DrawPicture(url, hdc, rect);
        return;
    }
    const int id = kGlyphBitmaps[slot][m_bRTL ? 1 : 0];
    if (id) DrawTransparentBitmap(hdc, Bitmap(id), rect.left, rect.top, kWhite);
}

// Draws one glyph for each level above the row, then the branch and the node or leaf, and returns
// the width they take: a leaf with outline 1.2 takes three glyphs, 54 pixels. nodeDrawn and
// drawnCollapsed record how a row with children was last shown.
int CKXBriskList::DrawHierarchyGlyphs(HDC hdc, KXListRow& row, const KXListColumn& column) {
    KXListHierarchy& hierarchy = row.hierarchy;
    std::u16string_view outline = hierarchy.outlineNumber;
    if (outline.empty()) return 0;
    // A final .0 adds no level: 3.0 has depth 0 like 3, and 1.2.0 has depth 1.
    if (outline.size() >= 2 && outline.substr(outline.size() - 2) == u".0") outline.remove_suffix(2);
    const int depth = static_cast<int>(std::count(outline.begin(), outline.end(), u'.'));
    // The string lastChildInfo has one character per level, 1 for a last child. Level 0 counts as
    // last, a level beyond the string as not last.
    auto lastChild = [&](int level) {
        if (level == 0) return true;
        return static_cast<size_t>(level) < hierarchy.lastChildInfo.size() &&
               hierarchy.lastChildInfo[static_cast<size_t>(level)] == u'1';
    };

    const int ox = m_rcClient.left;
    const int oy = m_rcClient.top;
    const int start = column.x + LeftInset(column.alignment);
    int x = start;
    // Centred in the row, but never above its top: at height 12 the offset of -3 is dropped.
    const int y = std::max(row.y, row.y + (row.height - kGlyphSize) / 2);
    auto glyph = [&](int slot) {
        // A glyph that would reach the column's right edge is left out, yet x moves on, so the
        // later ones stay out too and the returned width does not depend on the column's.
        if (x + kGlyphSize < column.x + column.width)
            DrawCellGlyph(hdc, slot, RECT{ox + x, oy + y, ox + x + kGlyphSize, oy + y + kGlyphSize});
        x += kGlyphSize;
    };
    for (int level = 0; level < depth; ++level)
        glyph(lastChild(level) ? 13 : 5);
    if (hierarchy.hasChildren) {
        hierarchy.nodeDrawn = true;
        if (hierarchy.expanded) {
            hierarchy.drawnCollapsed = false;
            glyph(depth == 0 ? 6 : lastChild(depth) ? 7 : 8);
            glyph(1);
        } else {
            hierarchy.drawnCollapsed = true;
            glyph(depth == 0 ? 10 : lastChild(depth) ? 11 : 12);
            glyph(0);
        }
    } else {
        if (depth >= 1) glyph(lastChild(depth) ? 9 : 14);
        glyph(2);
    }
    return x - start;
}

void CKXBriskList::DrawRowLines(HDC hdc) {
    if (m_nGridWid <= 0) return;
    const int ox = m_rcClient.left;
    const int oy = m_rcClient.top;
    for (const KXListRow& row : m_rows) {
        const int y = row.y + row.height;
        if (y > m_nGridBottom) break;
        HLine(hdc, oy + y, ox + m_nColumnsStartX, ox + m_nDataRight, m_nGridWid, m_gridColor);
    }
    if (m_pTotalsRow) {
        // The band ends where the totals row begins: with a grid width of 1 and the row at 200 it
        // fills 197 to 200, or 198 to 200 when the number of rows equals m_nTotalsRowSlot.
        const int width = (static_cast<int32_t>(m_rows.size()) != m_nTotalsRowSlot ? 3 : 2) * m_nGridWid;
        const int y = m_pTotalsRow->y - width;
        if (y <= m_nGridBottom)
            FillSolidRect(hdc, RECT{ox + m_nColumnsStartX, oy + y, ox + m_nDataRight, oy + y + width},
                          m_gridColor);
    }
}

// Without vertical grid lines the ordinary lines end with the heading band; with them they run
// down to the grid's bottom. The separator after the last frozen column has its own width and
// colour and runs the full height either way.
void CKXBriskList::DrawColumnLines(HDC hdc) {
    if (m_columns.empty()) return;
    const int ox = m_rcClient.left;
    const int oy = m_rcClient.top;
    const bool vertical = m_style.verticalGridLines;
    const int ordinaryWidth = vertical ? m_style.verticalGridLineWidth : m_nGridWid;
    const COLORREF ordinaryColor = vertical ? m_style.verticalGridLineColor : m_style.headerGridColor;
    const int top = oy + m_nGridTop;
    const int fullBottom = oy + m_nGridBottom - 1;
    const int headBottom = top + m_nHeaderHeight;
    const int lineBottom = vertical ? fullBottom : headBottom;

    const bool frozenPenFirst = vertical && m_nFrozenCols > 0;
    VLine(hdc, ox + m_nIndicatorWidth + m_nGridWid / 2, top, lineBottom,
          frozenPenFirst ? m_nGridWid : ordinaryWidth, frozenPenFirst ? m_gridColor : ordinaryColor);
    for (int32_t i = GetFirstVisibleColumn(); i != -1; i = GetNextVisibleColumn(i)) {
        const KXListColumn& column = m_columns[static_cast<size_t>(i)];
        const int right = column.x + column.width;
        if (right + m_nGridWid / 2 > m_nDataRight) break;
        if (i == m_nFrozenCols - 1) {
            const int width = m_style.frozenSeparatorWidth;
            VLine(hdc, ox + right + width / 2, top, fullBottom, width, m_style.frozenSeparatorColor);
        } else if (i < m_nFrozenCols) {
            VLine(hdc, ox + right + m_nGridWid / 2, top, lineBottom, m_nGridWid, m_gridColor);
        } else {
            VLine(hdc, ox + right + m_nGridWid / 2, top, lineBottom, ordinaryWidth, ordinaryColor);
        }
    }
}

// Blanks the heading's old place, draws the heading at dragX and marks in red where it would land.
// It has to run after the grid lines, which would otherwise cut through it.
void CKXBriskList::DrawDraggedHeading(HDC hdc) {
    if (!m_bPressed || m_nPressArea != LIST_HIT_COLHEAD || m_nPressCol < 0 ||
        m_nPressCol >= static_cast<int32_t>(m_columns.size()))
        return;
    const int ox = m_rcClient.left;
    const int top = m_rcClient.top + m_nGridTop;
    const KXListColumn& column = m_columns[static_cast<size_t>(m_nPressCol)];
    FillSolidRect(hdc, RECT{ox + column.x, top, ox + column.x + column.width, top + m_nHeaderHeight + 1},
                  m_style.voidHeaderBackground);
    FillSolidRect(hdc, RECT{ox + column.dragX, top, ox + column.dragX + column.width, top + m_nHeaderHeight},
                  column.highlight ? m_style.highlightBackground : m_style.dragHeaderBackground);
    VLine(hdc, ox + column.dragX, top, top + m_nHeaderHeight, m_nGridWid, m_gridColor);
    {
        platform::ScopedSelectObject font(hdc, m_headerFont.get());
        DrawHeading(hdc, column, m_nPressCol, column.dragX, m_style.headerColor);
    }
    const int32_t target = m_nTargetHeadCol;
    if (target < 0 || target == m_nPressCol || target >= static_cast<int32_t>(m_columns.size())) return;
    const KXListColumn& t = m_columns[static_cast<size_t>(target)];
    int x = 0;
    // The mark stands right of the target when the heading moves rightwards and left of it
    // otherwise: with a grid width of 1 and a target at 200, 100 wide, at 300 or 199. For
    // m_nRightCol it is pinned to the data's edge.
    if (target == m_nRightCol) {
        x = m_nDataRight - m_nGridWid / 2;
    } else if (target > m_nPressCol) {
        x = t.x + t.width + m_nGridWid / 2;
    } else {
        x = t.x - m_nGridWid + m_nGridWid / 2;
    }
    x += ox;
    // At least one pixel wide, so the mark shows in a list without grid lines; the loop below
    // thickens it to 5 pixels in the heading band.
    VLine(hdc, x, top, m_rcClient.top + m_nGridBottom - 1, std::max(m_nGridWid, 1), kRed);
    for (int dx = -2; dx <= 2; ++dx)
        VLine(hdc, x + dx, top, top + m_nHeaderHeight, 1, kRed);
}

// Drawn last, so its bands overpaint grid lines and row grounds at the edges. With both scroll
// bars shown, the square where they meet belongs to neither and is filled here.
void CKXBriskList::DrawBorder(HDC hdc) {
    const RECT& c = m_rcClient;
    if (m_bHScrollShown && m_bVScrollShown) {
        const int w = platform::GetSystemMetrics(SM_CXVSCROLL);
        const int h = platform::GetSystemMetrics(SM_CYHSCROLL);
        FillSolidRect(hdc, RECT{c.right - w, c.bottom - h, c.right, c.bottom}, m_style.headerBackground);
    }
    const int width = m_style.borderWidth;
    if (width <= 0) return;
    const COLORREF color = m_style.borderColor;
    FillSolidRect(hdc, RECT{c.left, c.top, c.right, c.top + width}, color);
    FillSolidRect(hdc, RECT{c.left, c.bottom - width, c.right, c.bottom}, color);
    FillSolidRect(hdc, RECT{c.left, c.top, c.left + width, c.bottom}, color);
    FillSolidRect(hdc, RECT{c.right - width, c.top, c.right, c.bottom}, color);
}
