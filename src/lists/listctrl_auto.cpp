// The list's face to test tools (IKXAutomation): how automation is switched on, the property vocabulary a
// test tool reads the grid with, the replay of recorded requests as the user's own clicks and scrolls, and
// the records of what the user does.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "lists/listctrl.h"
#include "lists/listctrl_internal.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/safearray.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

// The names GetAllProperties gathers, in its order; "TotalsValue" needs a column and never succeeds there.
constexpr std::array<std::u16string_view, 12> kAllPropertyNames = {
    u"NumRecords",          u"ActiveRow",      u"ListColumnCount", u"AllCellValues",
    u"SelectedRows",        u"IsTotalsRow",    u"TotalsValue",     u"ListColNames",
    u"ListColDisplayNames", u"ListColUITypes", u"ObjType",         u"HtmlID"};

// Converts into a separate VARIANT, so the caller's argument keeps its type, and a number sent as
// text, such as "12", is accepted. On failure result is untouched, which is why callers start it
// at -1.
bool ToInt(const VARIANT& value, int32_t& result) {
    VARIANT converted;
    if (FAILED(VariantChangeType(&converted, value.Dereference(), VT_I4))) return false;
    result = converted.lVal();
    return true;
}

}  // namespace

// The first call stores parent, application and ids and switches automation on; while it is on, a
// further call replaces only the parent. Either way the list's HTML element is looked up again in
// htmlDocument. A failed lookup asserts but leaves the returned code as it was; HandleAutoRequest
// checks for the element itself.
HRESULT CKXBriskList::SetAutomationProperties(IKXApp* application, IKXAutomation* parent, const BSTR& props,
                                              IDispatch* htmlDocument) {
    HRESULT result = S_OK;
    if (m_bAutomationOn) {
        m_spParentAutomation = platform::ComPtr<IKXAutomation>(parent);
    } else {
        if (!parent || !htmlDocument) {
            KX_ASSERT_FAILED();
            return E_INVALIDARG;
        }
        m_spParentAutomation = platform::ComPtr<IKXAutomation>(parent);
        m_automationProperties.RemoveAll();
        // The first decoded string is the id of the list's HTML element: the lookup below and the
        // "HtmlID" property both read index 0.
        CKXAxUtil::DecodeStringArray(props.Text(), m_automationProperties);
        if (!application) KX_ASSERT_FAILED();
        // The application also answers whether a test tool plays recorded actions back.
        m_spApp = platform::ComPtr<IKXApp>(application);
        m_pSelfAutomation = this;
        // Without an application the flag stays false and the result is E_FAIL, so the next call
        // takes this full branch again.
        m_bAutomationOn = m_spApp && m_pSelfAutomation;
        if (!m_bAutomationOn) result = E_FAIL;
    }
    // Dropped before the lookup, so that a failure leaves no element instead of one from an
    // earlier document.
    m_spHtmlElement.Reset();
    platform::ComPtr<IHTMLDocument3> document;
    if (FAILED(platform::QueryInterfaceTo(htmlDocument, &document))) {
        KX_ASSERT_FAILED_MSG(u"Failed to get IHTMLDocument3 from IDispatch");
        return result;
    }
    if (m_automationProperties.IsEmpty()) return E_INVALIDARG;
    if (FAILED(document->getElementById(BSTR(m_automationProperties[0]), m_spHtmlElement.Receive())) ||
        !m_spHtmlElement)
        KX_ASSERT_FAILED_MSG(u"Failed to acquire IHTMLElement from IHTMLDocument3");
    return result;
}

HRESULT CKXBriskList::GetParent(IKXAutomation** parent) {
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

// The cell editor's control is the one child offered, so type and name are ignored. Without an
// editor, or with one that lacks IKXAutomation, the answer is OLE_E_INVALIDRECT and *child stays
// null.
HRESULT CKXBriskList::GetChild(AUTO_OBJECTTYPE, const BSTR&, IKXAutomation** child) {
    if (!child) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *child = nullptr;
    platform::ComPtr<IKXAutomation> editor;
    if (!m_pEditCtrl || FAILED(platform::QueryInterfaceTo(m_pEditCtrl->GetDispatch(), &editor)))
        return OLE_E_INVALIDRECT;
    return editor.CopyTo(child);
}

HRESULT CKXBriskList::GetChildNames(AUTO_OBJECTTYPE, VARIANT* names) {
    if (!names) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    platform::ComPtr<IKXAutomation> editor;
    if (!m_pEditCtrl || FAILED(platform::QueryInterfaceTo(m_pEditCtrl->GetDispatch(), &editor)))
        return OLE_E_INVALIDHWND;
    editor->GetProperty(BSTR(u"Name"), VARIANT(), 0, names);
    return S_OK;
}

HRESULT CKXBriskList::GetLastErrorCode(int16_t* code) {
    if (!code) return E_POINTER;
    *code = 0;
    return S_OK;
}

HRESULT CKXBriskList::GetLastErrorText(BSTR* text) {
    if (!text) return E_POINTER;
    *text = BSTR();
    return S_OK;
}

// Returns the index in m_columns, or -1 when automation is off, the argument is no string or the
// name is unknown. The match is exact, case included, and the first of two equal names wins. The
// index goes stale when other columns are bound.
int32_t CKXBriskList::ColumnOfName(const VARIANT& name) const {
    // Columns are known by name only while automation keeps their names.
    if (!m_bAutomationOn || name.Dereference().vt() != VT_BSTR) return -1;
    const std::u16string_view wanted = name.Dereference().bstrVal().Text();
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name == wanted) return static_cast<int32_t>(i);
    return -1;
}

// GetProperty has already checked the name and got col from ColumnOfName; neither is checked again
// here. A name that matches no branch is taken for "TotalsValue", so a new column property needs
// its own branch besides its place in GetProperty's condition.
HRESULT CKXBriskList::GetColumnProperty(std::u16string_view name, int32_t col, VARIANT* value) const {
    const KXListColumn& column = m_columns[static_cast<size_t>(col)];
    if (name == u"IsReadOnly") {
        *value = VARIANT(platform::ToVariantBool(!column.editable));
    } else if (name == u"IsRequired") {
        if (m_rows.empty()) return E_INVALIDARG;
        *value = VARIANT(platform::ToVariantBool(column.required));
    } else if (name == u"IsLink") {
        // Links are marked per cell, so the first row stands for the whole column; without that
        // row, or with too few cells in it, there is no answer.
        if (m_rows.empty() || m_rows[0].cells.size() <= static_cast<size_t>(col)) return E_INVALIDARG;
        *value = VARIANT(platform::ToVariantBool(m_rows[0].cells[static_cast<size_t>(col)].link));
    } else if (name == u"HasPopupApplet") {
        *value = VARIANT(
            platform::ToVariantBool(column.uiType == LIST_TYPE_PICKLIST || column.uiType == LIST_TYPE_MVG));
    } else if (name == u"ListColumnSortState") {
        *value = VARIANT(column.sortState);
    } else if (name == u"DataType") {
        *value = VARIANT(BSTR(column.typeName));
    } else {  // "TotalsValue"
        if (!m_pTotalsRow || m_pTotalsRow->cells.size() <= static_cast<size_t>(col)) return E_INVALIDARG;
        *value = VARIANT(BSTR(m_pTotalsRow->cells[static_cast<size_t>(col)].value));
    }
    return S_OK;
}

// The value is emptied first, so a failing request leaves an empty VARIANT. Rows are zero-based
// and columns go by name. E_INVALIDARG means that the arguments fit nothing or the list has
// nothing to answer with; an unknown property name gives OLE_E_WRONGCOMPOBJ.
HRESULT CKXBriskList::GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                                  VARIANT* value) {
    if (!value) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *value = VARIANT();
    const std::u16string_view property = name.Text();
    const auto rowCount = static_cast<int32_t>(m_rows.size());
    if (property == u"Name") {
        *value = VARIANT(u"KarvList");
    } else if (property == u"NumRecords") {
        *value = VARIANT(rowCount);
    } else if (property == u"ActiveRow") {
        *value = VARIANT(m_nActiveRow);
    } else if (property == u"ListColumnCount") {
        *value = VARIANT(static_cast<int32_t>(m_columns.size()));
    } else if (property == u"CellValue") {
        const int32_t col = ColumnOfName(platform::ArrayElement(auxParams, 0));
        int32_t row = -1;
        if (auxCount < 2 || col < 0 || !ToInt(platform::ArrayElement(auxParams, 1), row) || row < 0 ||
            row >= rowCount)
            return E_INVALIDARG;
        BSTR text;
        // GetCellValue counts from 1: row 0 and column 2 are asked for as 1 and 3.
        if (FAILED(GetCellValue(row + 1, col + 1, &text))) return E_INVALIDARG;
        *value = VARIANT(std::move(text));
    } else if (property == u"AllCellValues") {
        SAFEARRAY array(VT_VARIANT, SAFEARRAYBOUND{static_cast<uint32_t>(rowCount), 0},
                        SAFEARRAYBOUND{static_cast<uint32_t>(m_columns.size()), 0});
        for (int32_t r = 0; r < rowCount; ++r)
            for (int32_t c = 0; c < static_cast<int32_t>(m_columns.size()); ++c) {
                // A row without cells gives empty texts; a row that has some is indexed by column
                // number, so it must hold one cell for each column.
                const KXListRow& row = m_rows[static_cast<size_t>(r)];
                const std::u16string text = row.cells.empty() ? u"" : row.cells[static_cast<size_t>(c)].value;
                array.PutElement({r, c}, VARIANT(BSTR(text)));
            }
        *value = VARIANT(std::move(array));
    } else if (property == u"SelectedRows") {
        std::vector<int32_t> selected;
        for (int32_t r = 0; r < rowCount; ++r)
            if (m_rows[static_cast<size_t>(r)].selected) selected.push_back(r);
        // With nothing selected the value stays an empty VARIANT and the call still succeeds.
        // Otherwise the row indexes come in ascending order, such as 1 and 3 for the second and
        // fourth rows.
        if (!selected.empty()) {
            SAFEARRAY array(VT_I4, static_cast<uint32_t>(selected.size()));
            for (size_t i = 0; i < selected.size(); ++i)
                array.PutElement({static_cast<int32_t>(i)}, VARIANT(selected[i]));
            *value = VARIANT(std::move(array));
        }
    } else if (property == u"IsTotalsRow") {
        *value = VARIANT(platform::ToVariantBool(m_pTotalsRow != nullptr));
    } else if (property == u"IsReadOnly" || property == u"IsRequired" || property == u"IsLink" ||
               property == u"HasPopupApplet" || property == u"ListColumnSortState" ||
               property == u"DataType" || property == u"TotalsValue") {
        // These take the column's name as the bare argument, not inside an array as "CellValue"
        // does. An empty VARIANT is no string and gives -1, which is why "TotalsValue" fails when
        // GetAllProperties asks.
        const int32_t col = ColumnOfName(auxParams);
        if (col < 0) return E_INVALIDARG;
        return GetColumnProperty(property, col, value);
    } else if (property == u"ListColNames" || property == u"ListColDisplayNames" ||
               property == u"ListColUITypes") {
        // "ListColUITypes" yields the type names, the same text "DataType" gives for one column,
        // and not the numeric uiType.
        std::vector<std::u16string> texts;
        for (const KXListColumn& column : m_columns)
            texts.push_back(property == u"ListColNames"          ? column.name
                            : property == u"ListColDisplayNames" ? column.heading
                                                                 : column.typeName);
        *value = platform::ToBstrArray(texts);
    } else if (property == u"IsHierRowExpanded") {
        int32_t row = -1;
        if (!m_bHierarchy || !ToInt(platform::ArrayElement(auxParams, 0), row) || row < 0 || row >= rowCount)
            return E_INVALIDARG;
        *value = VARIANT(platform::ToVariantBool(m_rows[static_cast<size_t>(row)].hierarchy.expanded));
    } else if (property == u"ObjType") {
        *value = VARIANT(static_cast<int32_t>(OBJTYPE_LISTCONTROL));
    } else if (property == u"HtmlID") {
        if (m_automationProperties.IsEmpty()) return E_INVALIDARG;
        *value = VARIANT(BSTR(m_automationProperties[0]));
    } else {
        return OLE_E_WRONGCOMPOBJ;
    }
    return S_OK;
}

// Asks GetProperty for one name after another and keeps what returns S_OK, as rows of {name,
// value} without gaps. With automation properties present that makes 11 rows of the 12 names,
// without them 10, so a reader should look entries up by name and not by position.
HRESULT CKXBriskList::GetAllProperties(VARIANT* properties) {
    if (!properties) return E_POINTER;
    std::vector<std::pair<std::u16string_view, VARIANT>> kept;
    for (const std::u16string_view name : kAllPropertyNames) {
        VARIANT value;
        if (GetProperty(BSTR(name), VARIANT(), 0, &value) == S_OK) kept.emplace_back(name, std::move(value));
    }
    SAFEARRAY array(VT_VARIANT, SAFEARRAYBOUND{static_cast<uint32_t>(kept.size()), 0}, SAFEARRAYBOUND{2, 0});
    for (size_t i = 0; i < kept.size(); ++i) {
        const auto row = static_cast<int32_t>(i);
        array.PutElement({row, 0}, VARIANT(BSTR(kept[i].first)));
        array.PutElement({row, 1}, kept[i].second);
    }
    *properties = VARIANT(std::move(array));
    return S_OK;
}

// The outcome lies in the returned code: result is only emptied, as Replay does not fill it.
HRESULT CKXBriskList::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT* result) {
    if (!result) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *result = VARIANT();
    // Done once. The flag is set only after a successful scroll, so when this fails the next
    // request tries again.
    if (!m_bScrolledIntoView) {
        if (!m_spHtmlElement) {
            KX_ASSERT_FAILED_MSG(u"List control HTMLElement not found or is NULL.");
            return OLE_E_STATIC;
        }
        if (FAILED(m_spHtmlElement->scrollIntoView(VARIANT(VARIANT_TRUE)))) {
            KX_ASSERT_FAILED_MSG(u"List control HTMLElement couldn't be scrolled into view.");
            return OLE_E_STATIC;
        }
        m_bScrolledIntoView = true;
    }
    // The application holds its idle work back while the replayed input runs.
    if (m_spApp) m_spApp->NotifyTimer(0);
    const VARIANT args = param.Dereference();
    // The owner may let go of the list while it handles the replayed input.
    const platform::CallHold hold(this);
    // The code is kept instead of returned at once, so a refused request reaches NotifyTimer(1)
    // too. The hold is still alive then, which keeps m_spApp readable even if the owner has let go
    // of the list.
    const HRESULT hr = Replay(request, args);
    if (m_spApp) m_spApp->NotifyTimer(1);
    return hr;
}

// SendMessage returns only after the window has handled the message, so the list has acted on the
// click, and its owner may have reacted, by the time this returns. Without a window nothing is
// sent.
void CKXBriskList::SendClick(POINT point, WPARAM keys, bool doubleClick) {
    if (!m_hWnd) return;
    const LPARAM position = MAKELPARAM(point.x, point.y);
    platform::SendMessage(m_hWnd, WM_LBUTTONDOWN, keys, position);
    platform::SendMessage(m_hWnd, WM_LBUTTONUP, keys, position);
    if (!doubleClick) return;
    // Windows delivers the second press of a double click as WM_LBUTTONDBLCLK in place of another
    // WM_LBUTTONDOWN, hence down, up, double click, up.
    platform::SendMessage(m_hWnd, WM_LBUTTONDBLCLK, keys, position);
    platform::SendMessage(m_hWnd, WM_LBUTTONUP, keys, position);
}

// Scrolls col to the left end of the scrolling columns, as near as ScrollColumns gets. Nothing
// reports that the active cell refused to close and stopped the scroll, so callers look their
// column up again and let ClickOn verify what lies under the point.
void CKXBriskList::ScrollToColumn(int32_t col) {
    if (m_hWndHScroll) {
        // Where a thumb dropped at the column's left edge would scroll, counted in columns: a position in
        // pixels travels in 16 bits, which a few wide columns pass.
        if (m_nActiveCol != -1 && !MoveActiveCell(m_nActiveRow, -1, true, false, false, false)) return;
        m_bThumbTracking = false;
        // The owner may have bound other columns while it handled the cell's events.
        const int32_t count = static_cast<int32_t>(m_columns.size());
        // Frozen columns do not scroll, so the target lies between the first unfrozen column and
        // the last one: with 2 frozen of 10, column 0 becomes 2 and column 12 becomes 9.
        const int32_t target = std::max(m_nFrozenCols, std::min(col, count - 1));
        // The number of steps is fixed at the start as the distance, so the loop ends even if
        // ScrollColumns cannot move m_nLeftCol. Going from 2 to 5 allows three calls.
        for (int32_t steps = std::abs(target - m_nLeftCol); steps > 0 && target != m_nLeftCol; --steps)
            ScrollColumns(target < m_nLeftCol ? 1 : 2);
        LayoutColumns();
        RequestLayout();
        Repaint();
    }
    // The scroll only asked for a repaint; the texts' places are painting's.
    if (m_hWnd) platform::UpdateWindow(m_hWnd);
}

// The point must hit one of the given areas at exactly this row and column before a click is sent;
// otherwise the click could act on something else. A missing part is named with -1: a heading has
// row -1, a row indicator column -1.
HRESULT CKXBriskList::ClickOn(POINT point, std::initializer_list<int32_t> areas, int32_t row, int32_t col,
                              WPARAM keys, bool doubleClick) {
    const HitResult hit = HitTest(point);
    if (std::find(areas.begin(), areas.end(), hit.area) == areas.end() || hit.row != row || hit.col != col) {
        KX_ASSERT_FAILED_MSG(u"The list's cell couldn't be scrolled into view to be clicked.");
        return OLE_E_STATIC;
    }
    SendClick(point, keys, doubleClick);
    return S_OK;
}

// Arguments are read by position, and the request decides their meaning: REQID_SETCELLFOCUS takes
// the column's name at 0 and the row at 1, REQID_SELECTROW the row at 0 and the kind of click at
// 1. A request the switch does not name succeeds and does nothing.
HRESULT CKXBriskList::Replay(AUTO_REQID request, const VARIANT& args) {
    // Scrolling to a column closes the active cell with its events, and the owner may bind other rows and
    // columns while it handles them: what a request names is looked up again after each scroll, and no row,
    // column or cell is held across one. A click lands only on what the request names, scrolled into view:
    // rows do not scroll inside the list, so a row below its window is not there to click.
    const int indicatorX = m_nColumnsStartX - 1;
    // The number is written to row as soon as it converts, even when out of range, so row counts
    // only when this returns true.
    auto rowArg = [&](int32_t index, int32_t& row) {
        return ToInt(platform::ArrayElement(args, index), row) && row >= 0 &&
               row < static_cast<int32_t>(m_rows.size());
    };
    auto cellOf = [&](int32_t row, int32_t col) -> const KXListCell* {
        if (row < 0 || row >= static_cast<int32_t>(m_rows.size()) || col < 0) return nullptr;
        const KXListRow& r = m_rows[static_cast<size_t>(row)];
        return static_cast<size_t>(col) < r.cells.size() ? &r.cells[static_cast<size_t>(col)] : nullptr;
    };
    auto rowY = [&](int32_t row) { return m_rcClient.top + m_rows[static_cast<size_t>(row)].y; };
    // The middle of the part of the heading the list shows.
    auto headingPoint = [&](int32_t col) {
        const KXListColumn& column = m_columns[static_cast<size_t>(col)];
        // For a column at 300, 200 wide, with the data ending at 400, the right edge is cut to 400
        // and the click goes to 350; the uncut middle, 400, would already lie on the edge.
        const int right = std::min(column.x + column.width, m_nDataRight);
        return POINT{m_rcClient.left + (column.x + right) / 2, m_rcClient.top + m_nGridTop};
    };
    // The row's indicator, clicked once the list has laid its rows out.
    auto clickRow = [&](int32_t index, WPARAM keys, bool doubleClick) {
        int32_t row = -1;
        if (!rowArg(index, row)) return E_INVALIDARG;
        // Painting runs a requested layout and may report a new height to the owner, so the row is
        // checked again afterwards and its y is read only then.
        if (m_hWnd) platform::UpdateWindow(m_hWnd);
        if (!rowArg(index, row)) return E_INVALIDARG;
        return ClickOn({indicatorX, rowY(row)}, {LIST_HIT_ROWINDICATOR}, row, -1, keys, doubleClick);
    };
    // The column's heading, scrolled into view.
    auto clickHeading = [&](int32_t index, bool doubleClick) {
        if (ColumnOfName(platform::ArrayElement(args, index)) < 0) return E_INVALIDARG;
        ScrollToColumn(ColumnOfName(platform::ArrayElement(args, index)));
        const int32_t col = ColumnOfName(platform::ArrayElement(args, index));
        if (col < 0) return E_INVALIDARG;
        return ClickOn(headingPoint(col), {LIST_HIT_COLHEAD}, -1, col, 0, doubleClick);
    };
    switch (request) {
        case REQID_SETFOCUS:
            SendClick({1, 1}, 0, false);
            return S_OK;
        case REQID_SETROWFOCUS:
            return clickRow(0, 0, false);
        case REQID_SELECTROW: {
            int32_t kind = -1;
            if (!ToInt(platform::ArrayElement(args, 1), kind) || kind < 0 || kind > 3) return E_INVALIDARG;
            return clickRow(0, kind == 1 ? MK_CONTROL : kind == 2 ? MK_SHIFT : 0, kind == 3);
        }
        case REQID_SORTCOLUMN:
            return clickHeading(0, false);
        case REQID_SETCELLFOCUS: {
            int32_t col = ColumnOfName(platform::ArrayElement(args, 0));
            int32_t row = -1;
            if (col < 0 || !rowArg(1, row)) return E_INVALIDARG;
            ScrollToColumn(col);
            col = ColumnOfName(platform::ArrayElement(args, 0));
            if (col < 0 || !rowArg(1, row)) return E_INVALIDARG;
            const KXListColumn& column = m_columns[static_cast<size_t>(col)];
            // In a hierarchical list this column starts with tree glyphs, so a point near its left
            // edge could land on them. The cell is made active directly, without a click; if that
            // is refused, the editor is refocused and the request still succeeds.
            if (m_bHierarchy && column.creationIndex == 0) {
                if (!MoveActiveCell(row, col, true, m_bMultiSelect, false, false)) RefocusEditor(true);
                return S_OK;
            }
            return ClickOn({m_rcClient.left + m_nGridWid + column.x + 1, rowY(row)},
                           {LIST_HIT_VALUE, LIST_HIT_LINK, LIST_HIT_CELL}, row, col, 0, false);
        }
        case SETCELREQID_LVALUE:
            KX_ASSERT_FAILED_MSG(u"AutoRequest SETCELREQID_LVALUE is not supported.");
            return OLE_E_STATIC;
        case REQID_CLICKHIERARCHYNODE: {
            // The request has no arguments and means the node of the active row. A row without an
            // outline number gets no glyphs from DrawHierarchyGlyphs, so it has no node to click.
            auto nodeRow = [&]() -> const KXListRow* {
                const KXListCell* first = cellOf(m_nActiveRow, 0);
                if (!first || m_columns.empty() || !m_bHierarchy) return nullptr;
                const KXListRow& row = m_rows[static_cast<size_t>(m_nActiveRow)];
                return row.hierarchy.outlineNumber.empty() ? nullptr : &row;
            };
            if (!nodeRow()) return E_INVALIDARG;
            ScrollToColumn(0);
            // Asked for again, since the scroll may have changed the active row or the rows
            // themselves. textX is painting's result, brought up to date by the UpdateWindow at
            // the end of ScrollToColumn.
            const KXListRow* row = nodeRow();
            if (!row) return E_INVALIDARG;
            // Just left of the first cell's text lies the node.
            return ClickOn({row->cells[0].textX - 1, rowY(m_nActiveRow)}, {LIST_HIT_HIERNODE}, m_nActiveRow,
                           0, 0, false);
        }
        case REQID_SCROLLUP:
        case REQID_SCROLLDOWN: {
            int32_t code = -1;
            if (!ToInt(platform::ArrayElement(args, 0), code) || (code != 0 && code != 1))
                return E_INVALIDARG;
            if (!m_bVScrollShown) return OLE_E_STATIC;
            const bool up = request == REQID_SCROLLUP;
            // Code 1 goes straight to an end, with 0 and 100 as the outer positions; code 0 moves
            // by one, so going up from 40 asks for 39.
            const int position = code == 1 ? (up ? 0 : 100) : m_vScroll.pos + (up ? -1 : 1);
            platform::SendMessage(m_hWnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, position), 0);
            return S_OK;
        }
        case REQID_SCROLLLEFT:
        case REQID_SCROLLRIGHT:
            if (!m_bHScrollShown) return E_INVALIDARG;
            platform::SendMessage(m_hWnd, WM_HSCROLL,
                                  request == REQID_SCROLLLEFT ? SB_LINELEFT : SB_LINERIGHT, 0);
            return S_OK;
        case REQID_DRILLDOWNCOL: {
            int32_t row = -1;
            // Sets the outer row while it looks the cell up, so the second call after the scroll
            // refreshes both together.
            auto link = [&]() -> const KXListCell* {
                if (!rowArg(1, row)) return nullptr;
                const KXListCell* cell = cellOf(row, ColumnOfName(platform::ArrayElement(args, 0)));
                return cell && cell->link ? cell : nullptr;
            };
            if (!link()) return E_INVALIDARG;
            ScrollToColumn(ColumnOfName(platform::ArrayElement(args, 0)));
            const KXListCell* cell = link();
            if (!cell) return E_INVALIDARG;
            return ClickOn({cell->textX + 1, rowY(row)}, {LIST_HIT_LINK}, row,
                           ColumnOfName(platform::ArrayElement(args, 0)), 0, false);
        }
        case REQID_NEXTROWSET:
        case REQID_PREVROWSET: {
            // The buttons show beside the vertical scroll bar: without it there is none to click.
            const HWND button = request == REQID_NEXTROWSET ? m_hWndPageDown : m_hWndPageUp;
            if (!button || !m_bVScrollShown) return E_INVALIDARG;
            platform::SendMessage(button, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
            platform::SendMessage(button, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
            return S_OK;
        }
        case REQID_NEXTROW:
        case REQID_PREVROW:
            if (!m_bVScrollShown) return E_INVALIDARG;
            platform::SendMessage(m_hWnd, WM_VSCROLL, request == REQID_NEXTROW ? SB_LINEDOWN : SB_LINEUP, 0);
            return S_OK;
        case REQID_DOUBLE_CLICK: {
            int32_t row = -1;
            // A usable row at 0 wins; otherwise the name at 1 is taken for a heading. A row of -1
            // therefore leads to the heading.
            if (rowArg(0, row)) return clickRow(0, 0, true);
            return clickHeading(1, true);
        }
        default:
            return S_OK;
    }
}

// ---- Recording. ----

void CKXBriskList::Record(AUTO_REQID request, std::initializer_list<std::u16string_view> namesAndValues) {
    // Names and values alternate in one flat array, such as "Row", "3", "KeyDown", "Shift", and
    // numbers travel as text. With automation off nothing is sent.
    if (!m_bAutomationOn || !m_spApp) return;
    SAFEARRAY array(VT_VARIANT, static_cast<uint32_t>(namesAndValues.size()));
    int32_t index = 0;
    for (const std::u16string_view text : namesAndValues)
        if (FAILED(array.PutElement({index++}, VARIANT(BSTR(text))))) throw platform::ComError(E_OUTOFMEMORY);
    m_spApp->FireRecorderEvent2(request, m_pSelfAutomation, OBJTYPE_LISTCONTROL, VARIANT(std::move(array)));
}

// Turns a click into one or two records: first what it does to the row, then to the cell. It reads
// m_nActiveRow and the sort state as they were before the click, so it has to run before the list
// acts. A plain click on a link in row 4 while row 2 is active records REQID_SETROWFOCUS, then
// REQID_DRILLDOWNCOL.
void CKXBriskList::RecordClick(int32_t area, int32_t row, int32_t col, WPARAM keys) {
    if (!m_bAutomationOn) return;
    const std::u16string rowText = platform::ToU16(row);
    const std::u16string columnName = col >= 0 && col < static_cast<int32_t>(m_columns.size())
                                          ? m_columns[static_cast<size_t>(col)].name
                                          : u"";
    const bool cellArea =
        area == LIST_HIT_VALUE || area == LIST_HIT_LINK || area == LIST_HIT_CELL || area == LIST_HIT_HIERNODE;
    // The mouse button bits in keys are masked off for the exact comparisons below. Ctrl and Shift
    // held together match neither and are recorded as REQID_SETROWFOCUS.
    const WPARAM modifiers = keys & (MK_CONTROL | MK_SHIFT);
    if (area == LIST_HIT_NOTHING) {
        Record(REQID_SETFOCUS, {});
    } else if (area == LIST_HIT_COLHEAD) {
        // The record names the order the click will bring: a column now ascending gives FALSE, an
        // unsorted or descending one TRUE. col must be a real column here.
        const bool ascending = m_columns[static_cast<size_t>(col)].sortState == LIST_SORT_ASCENDING;
        Record(REQID_SORTCOLUMN, {u"ColumnName", columnName, u"Ascending", ascending ? u"FALSE" : u"TRUE"});
    } else if (area == LIST_HIT_ROWINDICATOR || (cellArea && (row != m_nActiveRow || modifiers != 0))) {
        if (modifiers == MK_CONTROL) {
            Record(REQID_SELECTROW, {u"Row", rowText, u"KeyDown", u"Control"});
        } else if (modifiers == MK_SHIFT) {
            Record(REQID_SELECTROW, {u"Row", rowText, u"KeyDown", u"Shift"});
        } else {
            Record(REQID_SETROWFOCUS, {u"Row", rowText});
        }
    } else {
        // A plain click on a cell of the active row changes no row, so REQID_NULL fills the first
        // place; areas not handled above get the same.
        Record(REQID_NULL, {});
    }
    if (area == LIST_HIT_LINK) {
        Record(REQID_DRILLDOWNCOL, {u"ColumnName", columnName, u"Row", rowText});
    } else if (area == LIST_HIT_HIERNODE) {
        Record(REQID_CLICKHIERARCHYNODE, {});
    } else if (area == LIST_HIT_VALUE || area == LIST_HIT_CELL) {
        Record(REQID_SETCELLFOCUS, {u"ColumnName", columnName, u"Row", rowText});
    }
}

// A heading is recorded with its column's name. Cells and row indicators are recorded alike, as
// the row with a blank column and H_CHEVRON, which fits Replay's double click on the row's
// indicator. Tree nodes and other areas give REQID_NULL.
void CKXBriskList::RecordDoubleClick(int32_t area, int32_t row, int32_t col) {
    if (!m_bAutomationOn) return;
    const std::u16string rowText = platform::ToU16(row);
    if (area == LIST_HIT_COLHEAD) {
        Record(REQID_DOUBLE_CLICK, {u"Row", rowText, u"ColumnName", m_columns[static_cast<size_t>(col)].name,
                                    u"Area", u"H_COLHEAD"});
    } else if (area == LIST_HIT_VALUE || area == LIST_HIT_LINK || area == LIST_HIT_CELL ||
               area == LIST_HIT_ROWINDICATOR) {
        Record(REQID_DOUBLE_CLICK, {u"Row", rowText, u"ColumnName", u"", u"Area", u"H_CHEVRON"});
    } else {
        Record(REQID_NULL, {});
    }
}

void CKXBriskList::RecordVScroll(int code) {
    // A page step becomes ScrollCode 0, which Replay performs as a move by one position, and a
    // jump to an end becomes ScrollCode 1. Codes without a branch, the thumb's among them, are
    // recorded as REQID_NULL.
    switch (code) {
        case SB_ENDSCROLL:
            // This code only closes a scroll whose earlier code has had its record, so a record
            // here would count it twice.
            return;
        case SB_LINEUP:
            return Record(REQID_PREVROW, {});
        case SB_LINEDOWN:
            return Record(REQID_NEXTROW, {});
        case SB_PAGEUP:
            return Record(REQID_SCROLLUP, {u"ScrollCode", u"0"});
        case SB_PAGEDOWN:
            return Record(REQID_SCROLLDOWN, {u"ScrollCode", u"0"});
        case SB_TOP:
            return Record(REQID_SCROLLUP, {u"ScrollCode", u"1"});
        case SB_BOTTOM:
            return Record(REQID_SCROLLDOWN, {u"ScrollCode", u"1"});
        default:
            return Record(REQID_NULL, {});
    }
}
