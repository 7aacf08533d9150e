// Binding a list applet to the list control in its page and filling it: the control found and configured
// once (columns, row count, hierarchy pictures, tool tips, natural height), then on every binding the
// business component's workset written into the rows, the active row restored and the totals row written.
#include <array>
#include <set>
#include <utility>

#include "app/axapp.h"
#include "app/axiconmap.h"
#include "busdata/axfield.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/typelib/ikxautomation.h"
#include "platform/base/text.h"
#include "views/axlistapplet.h"
#include "views/axview.h"

namespace {

// The hierarchy pictures by key, at the list's image index of their position.
constexpr std::array<std::u16string_view, 15> kHierarchyBitmapKeys = {u"hcl", u"hop", u"hlf", u"hau", u"had",
                                                                      u"hbr", u"hcp", u"hce", u"hct", u"hel",
                                                                      u"hex", u"hee", u"het", u"hsp", u"hte"};

// TABINDEX of the list element: the list comes after the applet's own controls in the tab order.
constexpr int32_t kListTabIndexBase = 1998;
constexpr int32_t kPopupColumnWidth = 100;

}  // namespace

// Finds the list element and its control, then configures the control in a fixed order: callback
// first, then automation, columns, row counts, tool tips and height. BindControls calls this only
// while m_spList is empty, so a list that is already there is not configured again.
bool CKXAxListApplet::RenderList() {
    platform::ComPtr<IHTMLElement> element;
    if (!GetElementById(u"k_" + m_id + u"_l", element.Receive()) || !element) return false;
    (void)element->setAttribute(BSTR(u"TABINDEX"), VARIANT(m_appletSequence * 1000 + kListTabIndexBase), 0);
    // Only an applet opened from a parent applet widens its page; the width comes from the number
    // of columns, so m_listColArray must already be filled here.
    if (m_pParentApplet) SetPopupMinWidth();

    if (!element.As<IHTMLObjectElement>()) {
        KX_ASSERT_FAILED_MSG(u"Error: QueryInterface(IHTMLObjectElement)");
        return false;
    }
    m_spList = GetHostedControl<IKXBriskList>(element.Get());
    if (!m_spList) {
        KX_ASSERT_FAILED_MSG(u"Error: QueryInterface(IKXBriskList)");
        return false;
    }

    (void)m_spList->EnableDropTarget(m_bEnableDropTarget ? 1 : 0);
    if (!m_listPrefString.empty()) ApplyListLayout();

    platform::ComPtr<IKXCoObjectInternal> face;
    platform::ComPtr<IKXControlUI> callback;
    if (FAILED(GetCOMObject(face.Receive())) || !face || FAILED(face.As(&callback)) || !callback ||
        FAILED(m_spList->SetCallbackInterface(callback.Get()))) {
        KX_ASSERT_FAILED_MSG(u"Failed to set the list applet's face as the list control's callback.");
        // Letting go of the control makes m_spList empty again, so the next BindControls starts
        // over from the element instead of using a list that cannot call back.
        m_spList.Reset();
        return false;
    }

    CKXAxApp& app = GetAxApp();
    // Registration for automation happens only when the application has it switched on. The list
    // gets its element id as an encoded one-item array, and is then added as a child of the
    // applet's own COM object, the same face that serves as its callback.
    if (app.HasCAS()) {
        CKXAtlStringArray items;
        items.Add(u"k_" + m_id + u"_l");
        std::u16string properties;
        CKXAxUtil::EncodeStringArray(items, properties);
        platform::ComPtr<IKXCoObjectInternal> appFace;
        platform::ComPtr<IKXApp> appInterface;
        platform::ComPtr<IKXAutomation> automation;
        platform::ComPtr<IDispatch> document;
        platform::ComPtr<IDispatch> listDispatch;
        if (m_spDoc) (void)m_spDoc.As(&document);
        if (FAILED(app.GetCOMObject(appFace.Receive())) || !appFace || FAILED(appFace.As(&appInterface)) ||
            FAILED(face.As(&automation)) ||
            FAILED(m_spList->SetAutomationProperties(appInterface.Get(), automation.Get(), BSTR(properties),
                                                     document.Get())) ||
            FAILED(m_spList.As(&listDispatch)) ||
            FAILED(face->AddChild(OBJTYPE_LISTCONTROL, BSTR(u"KarvList"), listDispatch.Get()))) {
            KX_ASSERT_FAILED_MSG(u"Failed to register the list control for automation.");
            return false;
        }
    }

    AddColumnsToList();
    m_frozenColumnToRestore = app.GetListFrozenColumn(m_name);
    (void)m_spList->SetAttribute(JLC_ATTR_DISPLAYROWS, VARIANT(m_listRowCount));
    (void)m_spList->SetAttribute(JLC_ATTR_ROWS, VARIANT(m_listRowCount));
    // The totals row is numbered one past the last data row: with m_listRowCount at 10 it is row
    // 11.
    if (m_bHasTotalsRow) (void)m_spList->SetAttribute(JLC_ATTR_TOTALSROW, VARIANT(m_listRowCount + 1));
    if (m_pBusComp && m_pBusComp->IsHierarchyBusComp()) {
        (void)m_spList->SetAttribute(JLC_ATTR_HIERARCHY, VARIANT(VARIANT_TRUE));
        SetHierarchyBitmaps();
    }

    platform::ComPtr<IAxLocale> locale;
    if (FAILED(app.GetLocale(locale.Receive())) || !locale) return false;
    // Looks a tip up in the locale; a failed lookup and an empty string both give the English
    // fallback, so a tip is not left blank.
    const auto tipText = [&](std::u16string_view key, std::u16string_view fallback) {
        BSTR text;
        if (FAILED(locale->GetLocalString(BSTR(key), &text)) || text.IsEmpty())
            return std::u16string(fallback);
        return text.Text();
    };
    (void)m_spList->SetTipText(BSTR(u"sortable"), BSTR(tipText(u"SortableToolTip", u"(Sortable)")));
    (void)m_spList->SetTipText(BSTR(u"notsortable"), BSTR(tipText(u"NotSortableToolTip", u"(Not Sortable)")));

    // The container only ever grows here. A pixel height of 200 with a natural height of 240
    // becomes 240, while a height of 300 stays. If the height cannot be read it counts as 0, so
    // any positive natural height is used.
    platform::ComPtr<IHTMLElement> container;
    platform::ComPtr<IHTMLStyle> style;
    if (GetElementById(u"k_" + m_id + u"_ld", container.Receive()) && container &&
        SUCCEEDED(container->get_style(style.Receive())) && style) {
        int32_t height = 0;
        int32_t natural = 0;
        (void)style->get_pixelHeight(&height);
        if (SUCCEEDED(m_spList->GetNaturalHeight(&natural)) && height < natural)
            (void)style->put_pixelHeight(natural);
    }

    (void)m_spList->DoLayout();
    NotifyListCallZOR();
    return true;
}

void CKXAxListApplet::NotifyListCallZOR() {
    if (m_spList) (void)m_spList->Notify(EVENT_ONCALLZOR);
}

// Allows one column width for each column and one more: 4 columns give 5 * 100 = 500. In a shuttle
// whose parent business component has an association list, two such widths and another 100 are
// needed, so the same 4 columns give 1100.
void CKXAxListApplet::SetPopupMinWidth() {
    int32_t width = static_cast<int32_t>(m_listColArray.size() + 1) * kPopupColumnWidth;
    const CKXAxBusComp* parentBusComp = m_pParentApplet ? m_pParentApplet->GetBusComp() : nullptr;
    if (m_pParentApplet && m_pParentApplet->IsInShuttle() && parentBusComp && parentBusComp->HasAssocList())
        width = 2 * width + kPopupColumnWidth;
    platform::ComPtr<IHTMLElement> body;
    if (!m_spDoc || FAILED(m_spDoc->get_body(body.Receive())) || !body) return;
    (void)body->setAttribute(BSTR(u"minWidth"), VARIANT(width), 1);
}

// The columns stand in the list's order: for each position i from the first, the first column at or after
// it whose number is i + 1 is swapped into it; a position no column is numbered for keeps its column. The
// columns still to place are kept by (number, position), so that each lookup is a search, not a walk of
// the columns after it.
void CKXAxListApplet::OrderColumnsByNumber() {
    const size_t count = m_listColArray.size();
    std::set<std::pair<int32_t, size_t>> waiting;
    // Only numbers from 1 to the column count are ever looked for. A column numbered outside that
    // range is left out of the set and moves only when another column takes its position.
    const auto numbered = [count](int32_t number) {
        return number >= 1 && static_cast<size_t>(number) <= count;
    };
    for (size_t i = 0; i < count; ++i)
        if (numbered(m_listColArray[i]->m_colNum)) waiting.emplace(m_listColArray[i]->m_colNum, i);
    // Columns numbered 3, 1, 2 go as follows: position 0 wants 1 and swaps with position 1, giving
    // 1, 3, 2; position 1 wants 2 and swaps with position 2, giving 1, 2, 3; position 2 already
    // holds its column.
    for (size_t i = 0; i < count; ++i) {
        const int32_t here = m_listColArray[i]->m_colNum;
        // Starting the search at (i + 1, i) finds the nearest column at or after i. With duplicate
        // numbers the first one is placed, and the later one stays where it is unless it is
        // displaced.
        const auto wanted = waiting.lower_bound({static_cast<int32_t>(i + 1), i});
        const bool found = wanted != waiting.end() && wanted->first == static_cast<int32_t>(i + 1);
        const size_t j = found ? wanted->second : i;
        if (found) waiting.erase(wanted);
        // Position i is settled; the column that stood there waits at the other's place now.
        if (numbered(here)) waiting.erase({here, i});
        if (j == i) continue;
        std::swap(m_listColArray[i], m_listColArray[j]);
        if (numbered(here)) waiting.emplace(here, j);
    }
}

void CKXAxListApplet::AddColumnsToList() {
    if (!m_spList) {
        KX_ASSERT_FAILED_MSG(u"CKXAxListApplet::AddColumnsToList without a list control.");
        return;
    }
    // The order has to be settled before columns are added, because the control receives them in
    // array order and BindControls later writes the totals by array position, not by m_colNum.
    OrderColumnsByNumber();

    VARIANT columns;
    (void)m_spList->GetAttribute(JLC_ATTR_COLS, &columns);
    // A control that already has columns keeps them, and only their highlighting is brought up to
    // date; adding them again would double them.
    if (columns.lVal() > 0) {
        for (const auto& column : m_listColArray)
            (void)m_spList->SetColAttribute(JLC_COL_ATTR_HIGHLIGHT, column->m_colNum,
                                            VARIANT(platform::ToVariantBool(column->m_bHighlight)));
        return;
    }
    for (const auto& column : m_listColArray) {
        // A column without a field name, or an applet without a business component, gives a null
        // field here, and the column is then added as not required.
        const CKXAxField* field =
            m_pBusComp && !column->m_fieldName.empty() ? m_pBusComp->FindField(column->m_fieldName) : nullptr;
        int32_t number = 0;
        (void)m_spList->AddColumn(BSTR(column->m_displayName), BSTR(ColumnTypeText(*column, true)),
                                  column->m_pickAppletName.empty() ? 0 : 1, BSTR(column->m_justification),
                                  column->m_bHaveSorts ? 1 : 0, BSTR(u""), 1, column->m_HTMLWidth,
                                  BSTR(column->GetName()), field && field->m_bIsRequired ? 1 : 0, &number);
        // The number the control hands back replaces the earlier m_colNum. The attribute calls
        // below and the sort mark in BindControls address the column by it.
        column->m_colNum = number;
        // In a list that is not editable, cells can still be activated in columns whose popup type
        // is "mvg", compared without regard to case.
        const bool activatable = m_bIsEditable || platform::EqualsNoCase(column->m_popupAppletType, u"mvg");
        (void)m_spList->SetColActivatable(column->m_colNum, activatable ? 1 : 0);
        (void)m_spList->SetColAttribute(JLC_COL_ATTR_TEXTRTL, column->m_colNum,
                                        VARIANT(platform::ToVariantBool(column->m_bRTL)));
        (void)m_spList->SetColAttribute(JLC_COL_ATTR_INPUTMETHOD, column->m_colNum,
                                        VARIANT(BSTR(column->m_inputMethod)));
        (void)m_spList->SetColAttribute(JLC_COL_ATTR_HIGHLIGHT, column->m_colNum,
                                        VARIANT(platform::ToVariantBool(column->m_bHighlight)));
    }
}

// The position in kHierarchyBitmapKeys is the image index, so "hcl" goes to 0 and "hlf" to 2;
// reordering the keys would show the wrong pictures. A key missing from the map leaves its index
// unset and does not shift those after it.
void CKXAxListApplet::SetHierarchyBitmaps() {
    const CKXAxHierBitmapMap* map = GetAxApp().GetHierBitmapMap(m_hierBitmap);
    if (!map || !m_spList) return;
    for (size_t index = 0; index < kHierarchyBitmapKeys.size(); ++index) {
        std::u16string html;
        if (map->GetBitmap(kHierarchyBitmapKeys[index], html))
            (void)m_spList->SetBitmap(static_cast<int16_t>(index), BSTR(html));
    }
}

// The cell is released while m_activeRow still names its row; only then is the row set to -1,
// which stands for no active row. A second call does nothing.
void CKXAxListApplet::ClearActiveRow() {
    if (m_activeRow == -1) return;
    ReleaseActiveCell();
    m_activeRow = -1;
}

// Binds the base applet, renders the list if there is none yet, sets its mode and sort mark, and
// then takes one of four ways: query row, rows in a list, rows without a list, or no rows. It
// returns true even when no list could be rendered.
bool CKXAxListApplet::BindControls() {
    CleanUpOpenFiles();
    (void)CKXAxApplet::BindControls();
    const bool inQuery = InQuery();
    bool rowsExist = false;
    // Besides testing for rows, this puts the workset on its first row, which the row loops below
    // rely on as their starting point. In query mode the workset is not touched.
    if (!inQuery && m_pBusComp) {
        (void)m_pBusComp->FirstWorksetRow(m_ntfyId);
        rowsExist = m_pBusComp->GetWorksetRow(m_ntfyId) >= 0;
    }
    // A failed InitAlphaTab clears the flag, so later bindings do not try again.
    if (m_bAlphaTabReady && !m_spAlphaTab) m_bAlphaTabReady = InitAlphaTab();

    m_bHaveList = static_cast<bool>(m_spList);
    if (!m_bHaveList) {
        m_bHaveList = RenderList();
        if (m_bHaveList) (void)m_spList->put_HasFocus(IsActiveApplet() ? 1 : 0);
    }

    if (m_bHaveList) {
        if (inQuery) {
            SetMultiSelMode(false);
            (void)m_spList->SetAttribute(JLC_ATTR_QUERYMODE, VARIANT(VARIANT_TRUE));
        } else {
            SetMultiSelMode(m_pBusComp && m_pBusComp->IsInMultiSelMode());
            (void)m_spList->SetAttribute(JLC_ATTR_QUERYMODE, VARIANT(VARIANT_FALSE));
        }
        // The loop stops at the first column that has a sort direction, so at most one column is
        // marked. When none is marked, column 1 is given an empty direction instead.
        bool marked = false;
        for (const auto& column : m_listColArray) {
            const std::u16string direction = GetSortDirection(column->m_fieldName);
            if (direction.empty()) continue;
            if (column->m_colNum >= 0) {
                (void)m_spList->SetSortState(column->m_colNum, BSTR(direction));
                marked = true;
            }
            break;
        }
        if (!marked && !m_listColArray.empty()) (void)m_spList->SetSortState(1, BSTR(u""));
        (void)m_spList->DoSetDropTypes(BSTR(m_dropTypes));
    }

    if (inQuery) {
        ClearActiveRow();
        if (m_bHaveList) {
            (void)m_spList->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{0}));
            (void)m_spList->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{1}));
            (void)m_spList->SetRowEditable(1, 1);
        }
        // The applet counts rows from 0 and the list control from 1, so this row 0 is the
        // control's row 1; hence the + 1 in the calls to the control.
        MoveActiveRow(0);
        // Each cell of the query row shows the search specification its field already has; a
        // column without a field gets an empty cell.
        for (const auto& column : m_listColArray) {
            std::u16string spec;
            if (!column->m_fieldName.empty()) (void)m_pBusComp->GetFieldSearchSpec(column->m_fieldName, spec);
            SetListCell(0, column.get(), spec);
        }
        if (m_bHaveList) (void)m_spList->put_ActiveRow(m_activeRow + 1);
    } else if (rowsExist && m_bHaveList) {
        m_activeRow = -1;
        (void)m_spList->SetAttribute(JLC_ATTR_ROWS, VARIANT(m_listRowCount));
        int32_t written = 0;
        int32_t activeRow = -1;
        // The row count is set to the full page before the loop and cut to the rows written after
        // it. With room for 10 and 4 rows in the workset, NextWorksetRow fails after the fourth,
        // written ends at 4, and the list is left with 4 rows.
        for (bool more = true; more && written < m_listRowCount; ++written) {
            (void)m_spList->SetRowEditable(written + 1, 1);
            // This must be asked before NextWorksetRow, since it concerns the row the workset
            // stands on.
            if (m_pBusComp->IsActiveRow(m_ntfyId)) activeRow = written;
            RenderRow(written);
            more = m_pBusComp->NextWorksetRow(m_ntfyId);
        }
        (void)m_spList->SetAttribute(JLC_ATTR_ROWS, VARIANT(written));
        if (activeRow >= 0) MoveActiveRow(activeRow);
        // In multi-selection mode the selected rows are applied in place of the single active row.
        if (m_pBusComp->IsInMultiSelMode()) {
            ApplyRowSelection();
        } else if (m_activeRow >= 0) {
            (void)m_spList->put_ActiveRow(m_activeRow + 1);
        }
    } else if (rowsExist) {
        ClearActiveRow();
        bool more = true;
        // Without a list only one row is shown, so the workset is moved on to its active row, or
        // to where it ends if no row is active.
        while (!m_pBusComp->IsActiveRow(m_ntfyId) && more)
            more = m_pBusComp->NextWorksetRow(m_ntfyId);
        const int32_t row = m_pBusComp->GetWorksetRow(m_ntfyId);
        MoveActiveRow(row);
        if (row >= 0) RenderRow(row);
    } else {
        ClearActiveRow();
        if (m_bHaveList) {
            (void)m_spList->SetAttribute(JLC_ATTR_ROWS, VARIANT(int32_t{0}));
            (void)m_spList->UpdateVScrollbar(-1, 0, 0);
        } else {
            MoveActiveRow(0);
        }
    }

    if (m_bHaveList && m_bHasTotalsRow) {
        // Every column is written, even with an empty value, so that totals from an earlier
        // binding do not stay in view in query mode or when a field has no total.
        for (size_t i = 0; i < m_listColArray.size(); ++i) {
            const CKXAxControl& column = *m_listColArray[i];
            std::u16string value;
            if (!inQuery && !column.m_fieldName.empty() && m_pBusComp &&
                m_pBusComp->GetTotalsFieldValue(column.m_fieldName, value))
                value = GetTotalsText(column, std::move(value));
            (void)m_spList->SetTotalsValue(static_cast<int32_t>(i + 1), BSTR(value));
        }
    }
    return true;
}
