// The list's face to test tools (IKXAutomation): how automation is switched on, and the property
// vocabulary a test tool reads the grid with. Replaying requests and recording the user's actions are not
// built yet: HandleAutoRequest refuses every request with E_NOTIMPL.
#include <array>

#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "lists/listctrl.h"
#include "platform/com/safearray.h"

namespace {

// The names GetAllProperties gathers, in its order; "TotalsValue" needs a column and never succeeds there.
constexpr std::array<std::u16string_view, 12> kAllPropertyNames = {
    u"NumRecords",          u"ActiveRow",      u"ListColumnCount", u"AllCellValues",
    u"SelectedRows",        u"IsTotalsRow",    u"TotalsValue",     u"ListColNames",
    u"ListColDisplayNames", u"ListColUITypes", u"ObjType",         u"HtmlID"};

// Element `index` of an array of VARIANTs held by `params`; VT_EMPTY when there is none.
VARIANT Element(const VARIANT& params, int32_t index) {
    VARIANT element;
    const SAFEARRAY* array = params.Dereference().parray();
    if (!array || array->Dimensions() != 1) return element;
    int32_t lower = 0;
    array->GetLBound(1, &lower);
    if (FAILED(array->GetElement({lower + index}, &element))) element.Clear();
    return element;
}

bool ToInt(const VARIANT& value, int32_t& result) {
    VARIANT converted;
    if (FAILED(VariantChangeType(&converted, value.Dereference(), VT_I4))) return false;
    result = converted.lVal();
    return true;
}

VARIANT TextArray(const std::vector<std::u16string>& texts) {
    SAFEARRAY array(VT_BSTR, static_cast<uint32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
        array.PutElement({static_cast<int32_t>(i)}, VARIANT(BSTR(texts[i])));
    return VARIANT(std::move(array));
}

}  // namespace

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
        CKXAxUtil::DecodeStringArray(props.Text(), m_automationProperties);
        if (!application) KX_ASSERT_FAILED();
        // The application also answers whether a test tool plays recorded actions back.
        m_spApp = platform::ComPtr<IKXApp>(application);
        m_pSelfAutomation = this;
        m_bAutomationOn = m_spApp && m_pSelfAutomation;
        if (!m_bAutomationOn) result = E_FAIL;
    }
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

int32_t CKXBriskList::ColumnOfName(const VARIANT& name) const {
    // Columns are known by name only while automation keeps their names.
    if (!m_bAutomationOn || name.Dereference().vt() != VT_BSTR) return -1;
    const std::u16string_view wanted = name.Dereference().bstrVal().Text();
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name == wanted) return static_cast<int32_t>(i);
    return -1;
}

HRESULT CKXBriskList::GetColumnProperty(std::u16string_view name, int32_t col, VARIANT* value) const {
    const KXListColumn& column = m_columns[static_cast<size_t>(col)];
    if (name == u"IsReadOnly") {
        *value = VARIANT(platform::ToVariantBool(!column.editable));
    } else if (name == u"IsRequired") {
        if (m_rows.empty()) return E_INVALIDARG;
        *value = VARIANT(platform::ToVariantBool(column.required));
    } else if (name == u"IsLink") {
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
        const int32_t col = ColumnOfName(Element(auxParams, 0));
        int32_t row = -1;
        if (auxCount < 2 || col < 0 || !ToInt(Element(auxParams, 1), row) || row < 0 || row >= rowCount)
            return E_INVALIDARG;
        BSTR text;
        if (FAILED(GetCellValue(row + 1, col + 1, &text))) return E_INVALIDARG;
        *value = VARIANT(std::move(text));
    } else if (property == u"AllCellValues") {
        SAFEARRAY array(VT_VARIANT, SAFEARRAYBOUND{static_cast<uint32_t>(rowCount), 0},
                        SAFEARRAYBOUND{static_cast<uint32_t>(m_columns.size()), 0});
        for (int32_t r = 0; r < rowCount; ++r)
            for (int32_t c = 0; c < static_cast<int32_t>(m_columns.size()); ++c) {
                const KXListRow& row = m_rows[static_cast<size_t>(r)];
                const std::u16string text = row.cells.empty() ? u"" : row.cells[static_cast<size_t>(c)].value;
                array.PutElement({r, c}, VARIANT(BSTR(text)));
            }
        *value = VARIANT(std::move(array));
    } else if (property == u"SelectedRows") {
        std::vector<int32_t> selected;
        for (int32_t r = 0; r < rowCount; ++r)
            if (m_rows[static_cast<size_t>(r)].selected) selected.push_back(r);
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
        const int32_t col = ColumnOfName(auxParams);
        if (col < 0) return E_INVALIDARG;
        return GetColumnProperty(property, col, value);
    } else if (property == u"ListColNames" || property == u"ListColDisplayNames" ||
               property == u"ListColUITypes") {
        std::vector<std::u16string> texts;
        for (const KXListColumn& column : m_columns)
            texts.push_back(property == u"ListColNames"          ? column.name
                            : property == u"ListColDisplayNames" ? column.heading
                                                                 : column.typeName);
        *value = TextArray(texts);
    } else if (property == u"IsHierRowExpanded") {
        int32_t row = -1;
        if (!m_bHierarchy || !ToInt(Element(auxParams, 0), row) || row < 0 || row >= rowCount)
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

HRESULT CKXBriskList::HandleAutoRequest(AUTO_REQID, const VARIANT&, VARIANT* result) {
    if (!result) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *result = VARIANT();
    // Replaying a request as the user's clicks and scrolls is not built yet; a test tool must not take a
    // request as done.
    return E_NOTIMPL;
}
