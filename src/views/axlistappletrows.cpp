// The list applet's rows and cells: the business component's values written into the list control's cells
// (display text, picture, link mark, edit value, query watermark, editability) one row or one field at a
// time, values read back from the cells and the in-place editor, values stored into private fields and
// the business component, and the active row with its in-place editor or, in an HTML list, its field
// controls.
//
// Private fields that hold one value per row are indexed by the workset row everywhere: that is the row
// the list shows, while the business component's active row counts from the start of its whole cache.
#include <string>
#include <utility>

#include "app/axapp.h"
#include "app/axiconmap.h"
#include "busdata/axfield.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/typelib/iaxlocale.h"
#include "platform/base/text.h"
#include "platform/com/safearray.h"
#include "views/axlistapplet.h"
#include "views/axview.h"

namespace {

// A per-row private field's value at a workset row; empty outside its values.
std::u16string RowValue(const CKXAxPrivateField& field, int32_t row) {
    // The negative test comes first because casting -1 to size_t would give a huge index.
    // GetColumnValue passes -1 when there is no business component and so gets an empty string.
    if (row < 0 || static_cast<size_t>(row) >= field.m_values.GetCount()) return {};
    return field.m_values[static_cast<size_t>(row)];
}

}  // namespace

// ----- Rows -----

void CKXAxListApplet::RenderRow(int32_t row) {
    // The row parameter only says where the cells are written. The values come from the workset
    // row the business component already stands on, so the caller has to position it first,
    // whereas RefreshRow does that itself.
    if (m_pBusComp && m_pBusComp->IsHierarchyBusComp() && m_spList) {
        const auto field = [&](std::u16string_view name) {
            return m_pBusComp->GetRowFieldValue(m_ntfyId, name);
        };
        (void)m_spList->SetHierarchyInfo(row, BSTR(field(u"Outline Number")), BSTR(field(u"Last Child Info")),
                                         field(u"Has Children") == u"Y" ? 1 : 0,
                                         field(u"Is Expanded") == u"Y" ? 1 : 0,
                                         m_pBusComp->GetWorksetRow(m_ntfyId));
    }
    for (const auto& column : m_listColArray) {
        const std::u16string value =
            column->m_fieldName.empty() ? std::u16string() : GetColumnValue(column.get());
        SetListCell(row, column.get(), value);
    }
}

void CKXAxListApplet::RefreshRow(int32_t row) {
    const bool inQuery = InQuery();
    // This moves the business component's workset row and does not put it back, so code that runs
    // afterwards must not assume the earlier position. In a query the cells show search
    // specifications instead, and the workset row is left alone.
    if (!inQuery && m_pBusComp) (void)m_pBusComp->SetWorksetRow(m_ntfyId, row);
    for (const auto& column : m_listColArray) {
        std::u16string value;
        if (inQuery) {
            (void)m_pBusComp->GetFieldSearchSpec(column->m_fieldName, value);
        } else {
            value = GetColumnValue(column.get());
        }
        SetListCell(row, column.get(), value);
    }
}

void CKXAxListApplet::UpdateFieldCells(int32_t row, std::u16string_view field) {
    // Only the first column bound to the field is written, because the loop returns after it.
    // Outside a query, a row of 0 or more also becomes the workset row, which GetColumnValue needs
    // for values kept per row.
    for (const auto& column : m_listColArray) {
        if (column->m_fieldName != field) continue;
        std::u16string value;
        if (InQuery()) {
            (void)m_pBusComp->GetFieldSearchSpec(field, value);
        } else if (row >= 0 && m_pBusComp) {
            (void)m_pBusComp->SetWorksetRow(m_ntfyId, row);
            value = GetColumnValue(column.get());
        }
        SetListCell(row, column.get(), value);
        return;
    }
}

bool CKXAxListApplet::OnFieldChanged(const std::u16string& field) {
    UpdateFieldCells(m_activeRow, field);
    return true;
}

// ----- Cells -----

void CKXAxListApplet::SetListCell(int32_t row, CKXAxControl* column, std::u16string_view value) {
    CKXAxApp& app = GetAxApp();
    platform::ComPtr<IAxLocale> locale;
    // The locale is fetched before anything is written, so a failure here leaves the whole cell as
    // it was instead of half updated.
    if (FAILED(app.GetLocale(locale.Receive())) || !locale) {
        KX_ASSERT_FAILED_MSG(u"Cannot retrieve Locale from App.");
        return;
    }
    // Without a list control there are no cells, so the value goes to the column's own control and
    // the row plays no part.
    if (!m_bHaveList || !m_spList) {
        ShowControlValue(column, value);
        return;
    }
    const bool inQuery = InQuery();
    // The list control counts rows from 1 while this class counts from 0, so row 4 here is row 5
    // there. The same shift appears wherever a row is handed to the list.
    const int32_t listRow = row + 1;

    std::u16string picture;
    if (!column->m_iconMapName.empty()) {
        std::u16string key(value);
        // In a query a check box has a third state. "Y" looks up TriState_Y, "N" looks up
        // TriState_N, and everything else, an empty value included, looks up TriState_I. Only the
        // icon key changes; the cell's value stays as passed.
        if (column->m_uiType == u"JCheckBox" && inQuery)
            key = value == u"Y" ? u"TriState_Y" : value == u"N" ? u"TriState_N" : u"TriState_I";
        std::u16string icon;
        // A missing map or an unmapped key leaves the picture empty, and the empty picture is
        // still sent to the cell, so one from an earlier value does not linger.
        if (const CKXAxIconMap* map = app.GetIconMap(column->m_iconMapName); map && map->GetIcon(key, icon))
            picture = icon;
    }
    (void)m_spList->SetCellHTML(listRow, column->m_colNum, BSTR(picture));

    bool link = false;
    std::u16string text = GetCellDisplayText(column, value, link);
    // A cell is a link either because its HTML contains one or because the column's control can
    // navigate; the second question is asked only when the first answer is no.
    if (!link) link = CanNavigate(column->GetName());

    std::u16string watermark;
    // The hint belongs to the active row of a query alone. Other cells are sent an empty watermark
    // in the same call.
    if (column->m_bQueryWatermark && inQuery && row == m_activeRow) {
        BSTR localText;
        if (FAILED(locale->GetLocalString(BSTR(u"IDS_ZOR_CSQ_WATERMARK"), &localText)))
            KX_ASSERT_FAILED_MSG(u"No localized text for IDS_ZOR_CSQ_WATERMARK.");
        watermark = localText.Text();
    }
    // The raw value travels separately only when the display text differs from it. A check box
    // value "Y" is returned unchanged as its text, so an empty VARIANT goes along; a value whose
    // text was rewritten is passed in full so that it can be read back for editing.
    const VARIANT editValue = text != value ? VARIANT(BSTR(value)) : VARIANT();
    (void)m_spList->SetCellValue(listRow, column->m_colNum, BSTR(std::move(text)), link ? 1 : 0, editValue,
                                 BSTR(std::move(watermark)));
    (void)m_spList->SetCellEditable(listRow, column->m_colNum, IsCellTyped(*column) ? 1 : 0);
    // The active control shows the same value as this cell, so it is updated too; otherwise the
    // two would disagree after a change that came from the business component.
    if (row == m_activeRow && column == m_pActiveControl) ShowControlValue(column, value);
}

std::u16string CKXAxListApplet::GetCellDisplayText(CKXAxControl* column, std::u16string_view value,
                                                   bool& bLink) {
    bLink = false;
    // Check boxes and columns that do not show their base form keep the raw value and report no
    // link. For the others the control's HTML is reduced to plain text, and that conversion also
    // sets bLink.
    if (!column->m_bShowBase || column->m_uiType == u"JCheckBox") return std::u16string(value);
    return CKXAxUtil::HTMLToText(m_spDoc.Get(), column->GetValueHTML(value), bLink);
}

// ----- Values -----

std::u16string CKXAxListApplet::GetColumnValue(CKXAxControl* column) {
    // A private field takes precedence over the business component. Its per-row value is picked by
    // the workset row, not the active row, so RefreshRow can read rows other than the active one.
    if (const CKXAxPrivateField* field = GetPrivateField(column->GetName())) {
        if (!field->m_bList) return field->Value();
        return RowValue(*field, m_pBusComp ? m_pBusComp->GetWorksetRow(m_ntfyId) : -1);
    }
    std::u16string value;
    GetDisplayValue(column, true, value);
    return value;
}

std::u16string CKXAxListApplet::GetTotalsText(const CKXAxControl& column, std::u16string total) {
    const CKXAxField* field = m_pBusComp ? m_pBusComp->FindField(column.m_fieldName) : nullptr;
    platform::ComPtr<IAxLocale> locale;
    // Each way of not being able to format returns the total exactly as received, so the caller
    // still has something to show.
    if (total.empty() || !field || FAILED(GetAxApp().GetLocale(locale.Receive())) || !locale) return total;
    // An amount's total is in the currency the totals name in the field of the amounts' codes, as a row
    // names its own: the server totals rows of several currencies in one. Totals that name none are
    // formatted in no currency, as a column without a currency code shows its amounts.
    const AxLocaleCurrencyScope currencyScope(locale.Get(), field->m_scale);
    // The column's own currency field overrides the one set on the business component's field.
    // Only the part before the first '|' names a field: "Code|Other" gives "Code", and a name
    // without '|' is used whole, since substr accepts npos as a length.
    const std::u16string& currField = column.m_currField.empty() ? field->m_currField : column.m_currField;
    const std::u16string codeField = currField.substr(0, currField.find(u'|'));
    std::u16string code;
    if (platform::EqualsNoCase(field->m_dataType, u"currency") && !codeField.empty() &&
        m_pBusComp->FindField(codeField) && m_pBusComp->GetTotalsFieldValue(codeField, code) && !code.empty())
        (void)locale->SetCurrencyCode(BSTR(code));
    BSTR formatted;
    int32_t hasError = 0;
    // A successful call is not enough: the locale may have recorded an error, or the result may be
    // empty. In those cases the unformatted total is returned.
    if (FAILED(locale->StringToFormatted(BSTR(field->m_dataType), BSTR(total), BSTR(column.m_displayFormat),
                                         &formatted)) ||
        (SUCCEEDED(locale->HasErrorMsg(&hasError)) && hasError) || formatted.IsEmpty())
        return total;
    return formatted.Text();
}

void CKXAxListApplet::GetFieldValue(CKXAxControl* control, std::u16string& value) {
    if (const CKXAxPrivateField* field = GetPrivateField(control->GetName())) {
        // Here the active row selects the per-row value, unlike GetColumnValue, which follows the
        // workset row.
        value = field->m_bList ? RowValue(*field, m_activeRow) : field->Value();
        return;
    }
    value = m_pBusComp ? m_pBusComp->GetFieldValue(control->m_fieldName) : std::u16string();
}

void CKXAxListApplet::GetCellValue(int32_t row, CKXAxControl* column, std::u16string& text) {
    text.clear();
    if (m_spList) {
        BSTR value;
        // Without a list control only the active row has controls to read, so another row, like a
        // failed read, leaves the text empty.
        if (SUCCEEDED(m_spList->GetCellValue(row + 1, column->m_colNum, &value))) text = value.Text();
    } else if (row == m_activeRow && column->m_spCtrl) {
        BSTR value;
        if (SUCCEEDED(column->m_spCtrl->get_value(&value))) text = value.Text();
    }
}

void CKXAxListApplet::GetCellEditValue(int32_t row, CKXAxControl* column, std::u16string& text) {
    text.clear();
    BSTR value;
    if (m_spList && SUCCEEDED(m_spList->GetCellEditValue(row + 1, column->m_colNum, &value)))
        text = value.Text();
}

void CKXAxListApplet::GetNativeControlValue(CKXAxControl* column, std::u16string& value) {
    value.clear();
    // The control is asked first because it can hold typed text that has not reached the cell. The
    // active row's cell stands in when the column has no control.
    if (column->m_spCtrl) {
        BSTR text;
        if (SUCCEEDED(column->m_spCtrl->get_value(&text))) value = text.Text();
    } else if (m_spList) {
        GetCellValue(m_activeRow, column, value);
    }
}

bool CKXAxListApplet::SetControlValue(CKXAxControl* control, std::u16string_view value) {
    if (CKXAxPrivateField* field = GetPrivateField(control->GetName())) {
        // An active row of -1 is raised to 0 before the cast, which would otherwise wrap to a huge
        // index. Fields that hold a single value use index 0.
        const size_t index = field->m_bList ? static_cast<size_t>(std::max(m_activeRow, 0)) : 0;
        if (index < field->m_values.GetCount()) {
            if (field->m_values[index] != value) field->m_values.SetAt(index, std::u16string(value));
        } else {
            field->m_values.Add(std::u16string(value));
        }
        // Both flags are needed: ClearPrivateFieldsDirty returns at once unless the applet's flag
        // is set, and only then clears the flags of the fields.
        field->m_bDirty = true;
        m_bPrivateFieldsDirty = true;
        SetListCell(m_activeRow, control, value);
        return true;
    }
    // With no field or no business component there is nothing to store, and that counts as
    // success.
    if (control->m_fieldName.empty() || !m_pBusComp) return true;
    std::u16string old;
    // The old value is read before the store because it is needed twice: to restore the control
    // when the business component refuses the new value, and to tell below whether a bounded pick
    // really changed.
    GetControlValue(control, true, old);
    if (!m_pBusComp->SetFormattedValue(control->m_fieldName, value, control->m_displayFormat, {},
                                       control->m_currField)) {
        CopyErrors(m_pBusComp);
        ShowControlValue(control, old);
        return false;
    }
    const CKXAxField* field = m_pBusComp->FindField(control->m_fieldName);
    // A field marked to post does so even when the value is unchanged. A bounded pick posts only
    // after a real change and only if the business component is not client-only, so storing "A"
    // over "A" ends here with true.
    if (field &&
        (field->m_bPostChanges || (value != old && field->m_bBoundedPick && !m_pBusComp->IsClientOnly())))
        return PostChangeToBC(false, control->m_fieldName, false);
    return true;
}

bool CKXAxListApplet::SetControlValueByName(std::u16string_view name, std::u16string_view value) {
    CKXAxControl* column = FindListColumn(name);
    if (!column) return CKXAxApplet::SetControlValueByName(name, value);
    // Names that are not list columns have gone to the base class by now. A column needs an active
    // row within 0 to m_listRowCount - 1, so the call fails when no row is active.
    if (m_activeRow < 0 || m_activeRow >= m_listRowCount) return false;
    SetListCell(m_activeRow, column, value);
    return UpdateControlValue(column, value);
}

void CKXAxListApplet::GetControlValues(CKXAxPropertySet& values) {
    for (const auto& column : m_listColArray) {
        if (column->m_fieldName.empty() && !IsPrivateField(column->GetName())) continue;
        if (!CanUpdateControl(column->GetName())) continue;
        std::u16string value;
        if (InQuery()) {
            GetFieldOrQueryValue(column.get(), value);
        } else {
            GetControlValue(column.get(), false, value);
        }
        // The key is the column's prefix followed by the zero-based active row: prefix "c_" with
        // row 2 gives "c_2".
        values.SetProperty(column->m_spanPrefix + platform::ToU16(int64_t{m_activeRow}), value);
    }
    CKXAxApplet::GetControlValues(values);
    if (!m_pActiveControl || !FindListColumn(m_pActiveControl->GetName())) return;
    std::u16string native;
    std::u16string current;
    GetNativeControlValue(m_pActiveControl, native);
    GetControlValue(m_pActiveControl, true, current);
    // Text still in the active column's editor is sent only when it differs from the stored value.
    // ZORACTL then names the input, and the text follows under that same name.
    if (native != current) {
        values.SetProperty(u"ZORACTL", m_pActiveControl->GetInputName());
        values.SetProperty(m_pActiveControl->GetInputName(), native);
    }
}

bool CKXAxListApplet::ClearPrivateFieldsDirty() {
    // The return value tells the caller whether anything was dirty, so a second call in a row
    // returns false.
    if (!m_bPrivateFieldsDirty) return false;
    (void)CKXAxApplet::ClearPrivateFieldsDirty();
    m_bPrivateFieldsDirty = false;
    for (const auto& column : m_listColArray) {
        if (CKXAxPrivateField* field = GetPrivateField(column->GetName())) field->m_bDirty = false;
    }
    return true;
}

HRESULT CKXAxListApplet::StringToFormatted(const VARIANT& data, VARIANT* formatted) {
    if (!formatted) return E_POINTER;
    // The list control hands over its editor's request unchanged (value, type, format), as a field
    // control's face gets it; any other element count leaves the answer as the caller passed it.
    const SAFEARRAY* array = data.Dereference().parray();
    if (!array || array->Dimensions() != 1 || array->ElementCount() != 3) return S_OK;
    return CKXAxControl::StringToFormatted(data, formatted);
}

// ----- The active row -----

void CKXAxListApplet::MoveActiveRow(int32_t row) {
    // Negative rows all collapse to -1, so a request for -3 while no row is active counts as no
    // move.
    if (row < 0) row = -1;
    if (row == m_activeRow) return;
    // The old cell must be released before m_activeRow changes, because ReleaseActiveCell uses
    // that member to address the row being left.
    if (m_activeRow >= 0) ReleaseActiveCell();
    m_activeRow = row;
    if (row >= 0) ShowActiveRow();
}

void CKXAxListApplet::ShowActiveRow() {
    // An active row beyond the rows shown is kept in m_activeRow but not displayed.
    if (m_activeRow < 0 || m_activeRow >= m_listRowCount || !m_pBusComp) return;
    (void)m_pBusComp->SetWorksetRow(m_ntfyId, m_activeRow);
    if (m_spList) {
        (void)m_spList->put_ActiveRow(m_activeRow + 1);
        (void)m_spList->UpdateVScrollbar(m_pBusComp->GetCurRowNum(), m_pBusComp->GetNumRows(),
                                         m_pBusComp->IsNumRowsKnown() ? 0 : 1);
        RestoreCellFocus();
        return;
    }
    CKXAxApp& app = GetAxApp();
    for (const auto& column : m_listColArray) {
        if (!m_bIsEditable) column->m_bShowBase = true;
        // A column that already has its control skips the rest, so type, attributes and callback
        // are set when the control is first attached, not on each move.
        if (column->m_spCtrl) continue;
        platform::ComPtr<IHTMLElement> element;
        if (!GetElementById(column->GetInputName(), element.Receive()) || !element ||
            !element.As<IHTMLObjectElement>())
            continue;
        column->m_spCtrl = GetHostedControl<IKXJGenCtrl>(element.Get());
        if (!column->m_spCtrl) {
            KX_ASSERT_FAILED_MSG(u"Error: QueryInterface(IKXJGenCtrl)");
            continue;
        }
        IKXJGenCtrl& native = *column->m_spCtrl;
        const std::u16string type = ColumnTypeText(*column, true);
        BSTR current;
        (void)native.get_ControlType(&current);
        // The type is written only when it differs, ignoring case, and the check box background is
        // set only along with such a change.
        if (!platform::EqualsNoCase(current.Text(), type)) {
            (void)native.put_ControlType(BSTR(type));
            if (column->m_uiType == u"JCheckBox")
                (void)native.SetAttribute(JGC_ATTR_BGCOLOR, VARIANT(BSTR(u"#f0f0f0")));
        }
        (void)native.SetAttribute(JGC_ATTR_TEXTRTL, VARIANT(platform::ToVariantBool(column->m_bRTL)));
        (void)native.SetAttribute(JGC_ATTR_INPUTMETHOD, VARIANT(BSTR(column->m_inputMethod)));

        platform::ComPtr<IKXCoObjectInternal> face;
        platform::ComPtr<IKXControlUI> callback;
        if (FAILED(column->GetCOMObject(face.Receive())) || !face || FAILED(face.As(&callback)) ||
            !callback || FAILED(native.SetCallbackInterface(callback.Get(), 0))) {
            KX_ASSERT_FAILED_MSG(u"Failed to set the column's face as its field control's callback.");
            continue;
        }
        if (app.HasCAS() && !column->m_fieldName.empty() && m_pBusComp->FindField(column->m_fieldName))
            AddAutomationChild(*column);
        SetControlEditable(column.get(), IsCellTyped(*column));
    }
}

void CKXAxListApplet::RestoreCellFocus() {
    if (!m_spList || IsNewRowTakenBack()) return;
    CKXAxApp& app = GetAxApp();
    int32_t target = -1;
    (void)m_spList->GetTargetCol(&target);
    VARIANT_BOOL done = VARIANT_FALSE;
    if (!m_bFocusDefaultControl) {
        // Focus is sought in order: the list's target column, the control last active in this
        // applet, then the mode button. The target counts from 0 and SetActiveCell from 1, so
        // target 2 activates column 3.
        if (target >= 0 && static_cast<size_t>(target) < m_listColArray.size()) {
            (void)m_spList->SetActiveCell(m_activeRow + 1, target + 1, 1, &done);
            return;
        }
        if (app.GetLastActiveControlName().empty() || app.GetLastActiveAppletName() != m_name ||
            !IsActiveApplet())
            return;
        if (CKXAxControl* column = FindListColumn(app.GetLastActiveControlName())) {
            // The cell is rewritten from current data before it is activated.
            UpdateFieldCells(m_activeRow, column->m_fieldName);
            (void)m_spList->SetActiveCell(m_activeRow + 1, column->m_colNum, 1, &done);
            return;
        }
        // The remembered control is not a column of this list, so the default is used, and the
        // flag stays raised for later calls.
        m_bFocusDefaultControl = true;
    }
    FocusModeButton(false);
}

void CKXAxListApplet::ReleaseActiveCell() {
    if (m_activeRow < 0 || m_activeRow >= m_listRowCount || !m_pActiveControl) return;
    // This runs while m_pActiveControl is still set, since the next step may clear it. A control
    // that is not a list column remains the active control.
    RememberLastFocus();
    if (FindListColumn(m_pActiveControl->GetName()) == m_pActiveControl) m_pActiveControl = nullptr;
    VARIANT_BOOL done = VARIANT_FALSE;
    if (m_spList) (void)m_spList->SetActiveCell(m_activeRow + 1, 0, 0, &done);
}
