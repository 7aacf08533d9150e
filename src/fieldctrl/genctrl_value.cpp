// The field's value and the texts and lists beside it, mirrored into the child windows and read back.
#include "fieldctrl/genctrl.h"
#include "fieldctrl/genctrl_internal.h"
#include "foundation/axconsttables.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

using namespace fieldctrl_detail;

// Keeps m_value in step with the child window that shows it: setters change the stored texts and
// then call UpdateWindowText, while get_value goes through GetValueText, which refreshes m_value
// from the window first. What the box shows need not be the value, since a chosen entry's text, a
// pick-only text or a watermark can stand in for it. Both directions therefore test the same
// stored texts, and a setter has to clear the outdated ones before it updates the window.
HRESULT CKXJGenCtrl::get_value(BSTR* value) {
    if (!value) return (KX_ASSERT_FAILED(), E_POINTER);
    const std::u16string& text = GetValueText();
    *value = text.empty() ? BSTR() : BSTR(text);
    return S_OK;
}

HRESULT CKXJGenCtrl::put_value(const BSTR& value) {
    m_displayText.clear();
    m_value.clear();
    m_pickOnlyDisplayText.clear();
    m_shownWatermark.clear();
    if (!value.IsEmpty())
        m_value = m_controlType == CTRL_TEXTAREA ? CKXAxUtil::ConvertLFToCRLF(value.Text()) : value.Text();
    UpdateWindowText();
    return S_OK;
}

HRESULT CKXJGenCtrl::get_Dirty(VARIANT_BOOL* dirty) {
    if (!dirty) return (KX_ASSERT_FAILED(), E_POINTER);
    *dirty = platform::ToVariantBool(m_bDirty);
    return S_OK;
}

// Rich text and tablet ink stay dirty whatever is passed. For other types the test is against
// VARIANT_TRUE, which is -1, so a plain 1 counts as not dirty.
HRESULT CKXJGenCtrl::put_Dirty(VARIANT_BOOL dirty) {
    m_bDirty =
        m_controlType == CTRL_RICHTEXT || m_controlType == CTRL_INKDATA_TABLET || dirty == VARIANT_TRUE;
    return S_OK;
}

// Returns whether the flag changed, not its new state; for rich text and tablet ink that is true
// just once, when the flag first goes up.
bool CKXJGenCtrl::SetDirtyFlag(bool dirty) {
    if (m_controlType == CTRL_RICHTEXT || m_controlType == CTRL_INKDATA_TABLET) {
        const bool was = m_bDirty;
        m_bDirty = true;
        return !was;
    }
    const bool changed = m_bDirty != dirty;
    m_bDirty = dirty;
    return changed;
}

// Changes what the box shows and leaves m_value alone, so get_value still returns the underlying
// value. An empty text is refused, so this call cannot remove an earlier one; put_value does that.
HRESULT CKXJGenCtrl::put_DisplayText(const BSTR& text) {
    if (text.IsNull()) return (KX_ASSERT_FAILED(), E_INVALIDARG);
    if (text.IsEmpty()) return E_INVALIDARG;
    if (!m_bPickOnly) {
        KX_ASSERT_FAILED_MSG(u"This API should only be used by Pick Only Calendar controls!");
        return E_FAIL;
    }
    m_pickOnlyDisplayText = text.Text();
    UpdateWindowText();
    return S_OK;
}

HRESULT CKXJGenCtrl::get_DisplayText(BSTR* text) {
    if (!text) return (KX_ASSERT_FAILED(), E_POINTER);
    if (!m_bPickOnly) {
        KX_ASSERT_FAILED_MSG(u"This API should only be used by Pick Only Calendar controls!");
        return E_FAIL;
    }
    *text = m_pickOnlyDisplayText.empty() ? BSTR() : BSTR(m_pickOnlyDisplayText);
    return S_OK;
}

HRESULT CKXJGenCtrl::SetComboValues(const BSTR& values, const BSTR& displayValues) {
    // Display texts without values are refused before any state changes, so the old lists survive
    // the error.
    if (!displayValues.IsEmpty() && values.IsEmpty()) return E_INVALIDARG;
    CKXAtlStringArray decoded;
    CKXAxUtil::DecodeStringArray(values.Text(), decoded);
    m_comboValues.clear();
    for (size_t i = 0; i < decoded.GetCount(); ++i)
        m_comboValues.push_back(decoded.GetAt(i));
    if (!displayValues.IsEmpty()) {
        CKXAtlStringArray display;
        CKXAxUtil::DecodeStringArray(displayValues.Text(), display);
        std::vector<std::u16string> list;
        for (size_t i = 0; i < display.GetCount(); ++i)
            list.push_back(display.GetAt(i));
        SetDisplayValues(list, false);
    } else {
        // An empty list drops the display texts of the previous call, which would otherwise sit
        // beside the new values.
        SetDisplayValues({}, false);
    }
    return S_OK;
}

// Joins the display texts, not m_comboValues, with a backtick: "Red" and "Blue" give "Red`Blue".
HRESULT CKXJGenCtrl::GetComboValues(BSTR* values) {
    if (!values) return E_POINTER;
    if (m_displayValues.empty()) {
        *values = BSTR();
        return S_OK;
    }
    std::u16string joined;
    for (size_t i = 0; i < m_displayValues.size(); ++i) {
        if (i > 0) joined += u'`';
        joined += m_displayValues[i];
    }
    *values = BSTR(joined);
    return S_OK;
}

HRESULT CKXJGenCtrl::GetSelText(BSTR* text) {
    if (!text) return E_POINTER;
    *text = BSTR();
    if (m_hWndChild && !IsCheckOrRadio(m_controlType)) {
        DWORD start = 0;
        DWORD end = 0;
        platform::SendMessage(m_hWndChild, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                              reinterpret_cast<LPARAM>(&end));
        const std::u16string window = platform::GetWindowText(m_hWndChild);
        // Both ends are ordered and clamped to the text just read, so substr cannot start past its
        // end. With "abcdef", a selection from 2 to 5 gives "cde"; equal ends leave the result
        // empty.
        const size_t from = std::min<size_t>(std::min(start, end), window.size());
        const size_t to = std::min<size_t>(std::max(start, end), window.size());
        if (to > from) *text = BSTR(window.substr(from, to - from));
    }
    return S_OK;
}

// The list holds one slot per non-empty value and, when any value was empty, one empty slot more; each
// value keeps its input position while it fits.
void CKXJGenCtrl::SetDisplayValues(const std::vector<std::u16string>& values, bool trim) {
    m_displayValues.clear();
    DestroyDropList();
    m_bTrimDisplayValues = trim;
    if (values.empty()) return;
    size_t nonEmpty = 0;
    for (const std::u16string& value : values)
        nonEmpty += value.empty() ? 0 : 1;
    // For "a", "", "", "b" there are two non-empty values, so three slots: "a", "", "". The "b" at
    // index 3 no longer fits and is left out.
    const size_t slots = nonEmpty + (nonEmpty < values.size() ? 1 : 0);
    m_displayValues.assign(slots, std::u16string());
    for (size_t i = 0; i < values.size() && i < slots; ++i) {
        if (!values[i].empty()) m_displayValues[i] = values[i];
    }
}

// Unlike put_value, this stores the text without converting line ends and keeps
// m_pickOnlyDisplayText, so a pick-only box that has such a text goes on showing it.
bool CKXJGenCtrl::SetValueText(std::u16string_view text) {
    m_value.clear();
    m_displayText.clear();
    m_shownWatermark.clear();
    if (!text.empty()) m_value = text;
    UpdateWindowText();
    return true;
}

// SetWindowText returns after the window has handled the change, so m_bSettingText is up for
// whatever runs in between. The earlier state is put back rather than false, so a nested call does
// not end the mark of an outer one.
void CKXJGenCtrl::WriteChildText(std::u16string text, bool markSettingText) {
    if (!m_hWndChild) return;
    const bool previous = m_bSettingText;
    m_bSettingText = markSettingText || previous;
    platform::SetWindowText(m_hWndChild, ToWindowText(std::move(text)));
    m_bSettingText = previous;
}

// The order of the branches is the order of precedence: a chosen entry's text, ink, the pick-only
// text, the watermark, then the plain value. Rich text returns early and skips the scroll bar
// update and repaint at the end.
void CKXJGenCtrl::UpdateWindowText() {
    if (!m_hWndChild) return;
    if (m_controlType == CTRL_RICHTEXT) return WriteRTCValue();
    if (m_controlType == CTRL_CHECKBOX) {
        // Read-only is lifted while the check state is set from code and then restored. "Y", "1"
        // and "EXISTS (Y)" check the box, an empty value gives the third state if there is one,
        // and other values uncheck it; a "1" therefore reads back as "Y".
        const bool wasReadOnly = m_bReadOnly;
        m_bReadOnly = false;
        WPARAM check = BST_UNCHECKED;
        if (m_value == u"Y" || m_value == u"1" || m_value == u"EXISTS (Y)")
            check = BST_CHECKED;
        else if (m_value.empty() && m_bTriState)
            check = BST_INDETERMINATE;
        platform::SendMessage(m_hWndChild, BM_SETCHECK, check, 0);
        m_bReadOnly = wasReadOnly;
        m_bCheckChanged = false;
    } else if (m_controlType == CTRL_RADIO) {
        const bool wasReadOnly = m_bReadOnly;
        m_bReadOnly = false;
        int checked = -1;
        for (int i = 0; i < static_cast<int>(m_radioButtons.size()); ++i) {
            const CKXAxPropertySet* option = m_radioInfo.GetConstChild(i);
            std::u16string fieldValue;
            if (option) option->GetProperty(u"FieldValue", fieldValue);
            // An empty value matches no option, even one that has no FieldValue, so it unchecks
            // the whole group.
            const bool match = !m_value.empty() && fieldValue == m_value;
            if (match) checked = i;
            const HWND button = m_radioButtons[static_cast<size_t>(i)];
            const bool isChecked = platform::SendMessage(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
            if (match != isChecked)
                platform::SendMessage(button, BM_SETCHECK, match ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        m_checkedRadio = checked;
        // m_hWndChild follows the checked button; with no match it stays on the button it had, so
        // it does not become null here.
        if (checked >= 0) m_hWndChild = m_radioButtons[static_cast<size_t>(checked)];
        m_bReadOnly = wasReadOnly;
    } else if (!m_displayText.empty()) {
        // The entry chosen keeps its text when its list goes (new values, new windows) until the value
        // changes: the box never shows, nor reads back, the entry's text as the field's value.
        WriteChildText(m_displayText, true);
        m_shownWatermark.clear();
    } else if (m_controlType == CTRL_INKDATA || m_controlType == CTRL_INKDATA_TABLET) {
        if (!m_pInkPicture) m_pInkPicture = std::make_unique<CKXPicture>();
        m_pInkPicture->LoadFromBase64(m_value);
    } else if (m_bPickOnly && !m_pickOnlyDisplayText.empty()) {
        // Written without the setting-text mark, unlike the chosen entry's text above.
        WriteChildText(m_pickOnlyDisplayText, false);
    } else if (m_bWatermarkEnabled && m_value.empty() && m_shownWatermark.empty() &&
               platform::GetFocus() != m_hWndChild) {
        // m_shownWatermark records that the box holds the hint, so GetValueText does not take it
        // for user input. This branch needs that record to be empty, which is why the value
        // setters clear it first.
        WriteChildText(m_watermarkText, false);
        m_shownWatermark = m_watermarkText;
    } else {
        WriteChildText(m_value, false);
    }
    UpdateScrollBar();
    InvalidateControl();
}

// Returns a reference to m_value, so a later change to the value shows through it; copy the text
// to keep it. Without a child window the stored value is returned as it stands.
const std::u16string& CKXJGenCtrl::GetValueText() {
    if (m_hWndChild) {
        if (m_controlType == CTRL_RICHTEXT) {
            ReadRTCValue();
        } else if (m_controlType == CTRL_CHECKBOX) {
            const LRESULT check = platform::SendMessage(m_hWndChild, BM_GETCHECK, 0, 0);
            m_value = check == BST_CHECKED ? u"Y" : check == BST_INDETERMINATE ? u"" : u"N";
        } else if (m_controlType == CTRL_RADIO) {
            // Cleared first so that a group with no checked button reads as empty instead of
            // keeping the last choice.
            m_value.clear();
            for (size_t i = 0; i < m_radioButtons.size(); ++i) {
                if (platform::SendMessage(m_radioButtons[i], BM_GETCHECK, 0, 0) != BST_CHECKED) continue;
                const CKXAxPropertySet* option = m_radioInfo.GetConstChild(static_cast<int>(i));
                if (option) option->GetProperty(u"FieldValue", m_value);
            }
        } else if (m_controlType == CTRL_INKDATA || m_controlType == CTRL_INKDATA_TABLET) {
        } else if (!m_displayText.empty() || !m_pickOnlyDisplayText.empty()) {
        } else if (!m_shownWatermark.empty() ||
                   (m_listPreview.shown && m_hWndDropList && platform::IsWindowVisible(m_hWndDropList))) {
            // The box shows a hint or the open list's preview, not the field's text.
        } else {
            m_value = FromWindowText(platform::GetWindowText(m_hWndChild));
        }
    }
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, GenCtrlTraceTexts[3], m_value);
    return m_value;
}

void CKXJGenCtrl::SetReadOnly(bool readOnly) {
    if (readOnly == m_bReadOnly || m_bReadOnlyLock) return;
    m_bReadOnly = readOnly;
    // This goes one way: making the field writable again does not bring the tablet type back, and
    // the dirty flag is then no longer forced on.
    if (readOnly && m_controlType == CTRL_INKDATA_TABLET) m_controlType = CTRL_INKDATA;
    if (m_controlType == CTRL_RADIO) {
        for (HWND button : m_radioButtons)
            platform::SendMessage(button, EM_SETREADONLY, readOnly ? 1 : 0, 0);
    } else if (m_hWndChild) {
        platform::SendMessage(m_hWndChild, EM_SETREADONLY, readOnly ? 1 : 0, 0);
    }
    DropBrush();
    InvalidateControl();
}

void CKXJGenCtrl::SetMaxLength(int32_t length) {
    // Lengths below 1 are stored as -1, so 0 and -5 end up the same while 20 stays 20. The member
    // is set first because ApplyEditLimit is given no length.
    m_maxLength = length < 1 ? -1 : length;
    ApplyEditLimit();
}
