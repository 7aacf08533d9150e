// The field control as test tools see it (IKXAutomation) and as the recorder hears it: its properties, the
// requests that act as a user would, and the user's own actions reported to the application.
#include <array>
#include <utility>
#include <vector>

#include "fieldctrl/genctrl.h"
#include "fieldctrl/genctrl_internal.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/ctrlutil.h"
#include "platform/base/text.h"
#include "platform/com/call_hold.h"
#include "platform/com/safearray.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/listbox.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

using namespace fieldctrl_detail;

namespace {

// What an encrypted or password field shows to test tools and the recorder in place of its text.
constexpr std::u16string_view kMaskedValue = u"********";

// The names GetAllProperties gathers, in its order.
constexpr std::array<std::u16string_view, 23> kAllPropertyNames{
    u"Name",          u"DisplayName",    u"Type",         u"IsReadOnly",   u"IsRequired", u"Value",
    u"LOVItems",      u"HasPopupApplet", u"DataType",     u"ObjType",      u"HtmlID",     u"IsPopupOpen",
    u"CalcValue",     u"Month",          u"Day",          u"Year",         u"Time",       u"TimeZone",
    u"TimeZoneNames", u"IsEncrypted",    u"CurrencyCode", u"ExchangeDate", u"Amount"};

// GetProperty sends these names on to the date popup. While no such popup exists, each one reads
// as an empty string and still succeeds.
constexpr std::array<std::u16string_view, 6> kDateProperties{u"Month", u"Day",      u"Year",
                                                             u"Time",  u"TimeZone", u"TimeZoneNames"};
// The same arrangement as for the date names, answered by the currency popup.
constexpr std::array<std::u16string_view, 3> kCurrencyProperties{u"CurrencyCode", u"ExchangeDate", u"Amount"};

// Automation property indices.
constexpr size_t kPropName = 0;
// These numbers are positions in the list that SetAutomationProperties decodes, so they must keep
// step with the order in which the caller packs it. With a list of three strings, Name,
// DisplayName and IsRequired can be answered, and index 3 onwards counts as not supplied.
constexpr size_t kPropDisplayName = 1;
constexpr size_t kPropRequired = 2;
constexpr size_t kPropDataType = 3;
constexpr size_t kPropHtmlId = 4;
constexpr size_t kPropObjType = 5;
constexpr size_t kPropEncrypted = 6;

// True as a 16-bit integer with all bits set; the matching false is int16_t 0. HasPopupApplet and
// IsPopupOpen go through ToVariantBool instead.
constexpr int16_t kTrueI2 = -1;

template <size_t N>
bool OneOf(const std::array<std::u16string_view, N>& names, std::u16string_view name) {
    for (std::u16string_view candidate : names)
        if (candidate == name) return true;
    return false;
}

// Element 0 of a request's SAFEARRAY of VARIANTs; VT_EMPTY when there is none.
VARIANT FirstElement(const VARIANT& param) {
    // The type and the array are both read from the dereferenced value, never from param directly.
    const VARIANT& value = param.Dereference();
    VARIANT element;
    const SAFEARRAY* array = value.parray();
    // The type must match exactly: an array of plain strings, for instance, yields VT_EMPTY, and
    // callers then decide by checking the type of what they get.
    if (value.vt() != (VT_ARRAY | VT_VARIANT) || !array || array->ElementCount() == 0) return element;
    int32_t lower = 0;
    // The lower bound need not be 0. In an array that runs from 1 to 3, the first element sits at
    // index 1.
    array->GetLBound(1, &lower);
    array->GetElement({lower}, &element);
    return element;
}

// Decides which requests pass the read-only gate in CarryOutAutoRequest. Focus, Enter and
// double-click pass for any type of field; the two show-popup requests pass only for the types
// listed below. REQID_SHOWLOVS and everything that sets a value are held back.
bool CarriedOutWhenReadOnly(AUTO_REQID request, int32_t type) {
    if (request == REQID_SETFOCUS || request == REQID_ENTER_KEY || request == REQID_DOUBLE_CLICK) return true;
    const bool opensApplet = type == CTRL_PICKLIST || type == CTRL_TEXTAREA || type == CTRL_MVG ||
                             type == CTRL_RICHTEXT || type == CTRL_EDFIELD;
    return opensApplet && (request == REQID_SHOWPOPUPAPPLET || request == REQID_SHOWPOPUP);
}

}  // namespace

HRESULT CKXJGenCtrl::SetAutomationProperties(IKXApp* application, IKXAutomation* parent, const BSTR& props) {
    // Both pointers are checked before any member changes, so a rejected call leaves the earlier
    // set-up intact.
    if (!application) return (KX_ASSERT_FAILED(), E_INVALIDARG);
    if (!parent) return (KX_ASSERT_FAILED(), E_INVALIDARG);
    m_spAutoParent = parent;
    CKXAtlStringArray decoded;
    CKXAxUtil::DecodeStringArray(props.Text(), decoded);
    // A second call replaces the earlier list instead of adding to it, which keeps the kProp
    // positions valid.
    m_autoProps.clear();
    for (size_t i = 0; i < decoded.GetCount(); ++i)
        m_autoProps.push_back(decoded[i]);
    m_spApp = application;
    platform::ComPtr<IKXAutomation> self;
    QueryInterface(IKXAutomation::kIid, reinterpret_cast<void**>(self.Receive()));
    m_pSelfAutomation = self.Get();  // the object itself; its reference goes with `self`
    if (m_pSelfAutomation) m_bAutomationEnabled = true;
    return S_OK;
}

// Entry point for reporting a user's action. Without automation set up it succeeds and does
// nothing, so callers need not check first.
HRESULT CKXJGenCtrl::FireRecorderEvent(AUTO_REQID eventId) {
    if (!AutomationSetUp()) return S_OK;
    switch (eventId) {
        // RecordValue decides for itself whether there is a change worth reporting, so this may
        // succeed without an event going out.
        case REQID_SETVALUE:
            RecordValue();
            return S_OK;
        case REQID_ENTER_KEY:
        case REQID_ENTER_KEY_END:
            Record(eventId);
            return S_OK;
        case REQID_DOUBLE_CLICK: {
            std::u16string name;
            AutomationProperty(kPropName, name);
            // The arguments are a flat run of names and values: Row is -1, ColumnName is the
            // field's name, Area is GENCTRL. If the property list holds no name, ColumnName goes
            // out empty.
            Record(eventId, {u"Row", u"-1", u"ColumnName", name, u"Area", u"GENCTRL"});
            return S_OK;
        }
        default:
            KX_ASSERT_FAILED();
            return E_INVALIDARG;
    }
}

// Sends one event to the application. The arguments become a one-dimensional array of string
// VARIANTs in the order given; with no arguments, args stays VT_EMPTY instead of becoming an empty
// array.
void CKXJGenCtrl::Record(AUTO_REQID request, std::initializer_list<std::u16string_view> arguments) {
    if (!AutomationSetUp()) return;
    VARIANT args;
    if (arguments.size() != 0) {
        SAFEARRAY array(VT_VARIANT, static_cast<uint32_t>(arguments.size()));
        int32_t index = 0;
        for (std::u16string_view argument : arguments)
            array.PutElement({index++}, VARIANT(BSTR(argument)));
        args = VARIANT(std::move(array));
    }
    // The application may end the automation while the tool handles the event.
    platform::ComPtr<IKXApp> app = m_spApp;
    // The hold and the local pointer both last until the event returns, so the call does not
    // depend on m_spApp staying set.
    const platform::CallHold hold(this);
    app->FireRecorderEvent2(request, m_pSelfAutomation, OBJTYPE_CONTROL, args);
}

// Reports the value only when it has changed. Check boxes and radio buttons rely on
// m_bCheckChanged, other fields on the edit window's modified flag, and rich text is reported on
// every call. A field of another type with no edit window reports nothing.
void CKXJGenCtrl::RecordValue() {
    if (!AutomationSetUp()) return;
    const bool checkChanged = IsCheckOrRadio(m_controlType) && m_bCheckChanged;
    const bool always = checkChanged || m_controlType == CTRL_RICHTEXT;
    if (!always && !(m_hWndChild && platform::SendMessage(m_hWndChild, EM_GETMODIFY, 0, 0) != 0)) return;
    // The result is dropped on purpose of the call itself: VisibleValue skips reading the text of
    // a masked field, so this line is what makes the read happen for those too.
    GetValueText();
    Record(REQID_SETVALUE, {u"SetValue", VisibleValue()});
    // Clearing the mark after the report means a second call with no new input sends nothing,
    // except for rich text.
    if (IsCheckOrRadio(m_controlType))
        m_bCheckChanged = false;
    else if (m_hWndChild)
        platform::SendMessage(m_hWndChild, EM_SETMODIFY, 0, 0);
}

// A list too short to hold the flag counts as not encrypted. The comparison ignores case, so "y"
// works as well as "Y".
bool CKXJGenCtrl::IsEncrypted() const {
    std::u16string flag;
    return AutomationProperty(kPropEncrypted, flag) && platform::EqualsNoCase(flag, u"Y");
}

// The single place where masking is applied, used for both the Value property and the recorder.
// The mask has eight characters whatever the text, so it shows neither the length nor whether the
// field is empty.
std::u16string CKXJGenCtrl::VisibleValue() {
    if (m_controlType == CTRL_PASSWORD || IsEncrypted()) return std::u16string(kMaskedValue);
    return GetValueText();
}

// Returns false and leaves text untouched when the list has no such position. Callers rely on this
// to tell a missing property from an empty one.
bool CKXJGenCtrl::AutomationProperty(size_t index, std::u16string& text) const {
    if (index >= m_autoProps.size()) return false;
    text = m_autoProps[index];
    return true;
}

HRESULT CKXJGenCtrl::GetParent(IKXAutomation** parent) {
    if (!parent) return (KX_ASSERT_FAILED(), E_POINTER);
    if (!m_spAutoParent) return (KX_ASSERT_FAILED(), E_FAIL);
    return m_spAutoParent.CopyTo(parent);
}

HRESULT CKXJGenCtrl::GetChild(AUTO_OBJECTTYPE type, const BSTR& name, IKXAutomation** child) {
    if (!child) return E_POINTER;
    *child = nullptr;
    // Only an open currency popup has children to offer. Any other state, including an open date
    // or calculator popup, ends in OLE_E_PROMPTSAVECANCELLED.
    const platform::ComPtr<IKXCurcyPopupControl> currency =
        IsPopupOpen() ? m_spCurcyPopup.As<IKXCurcyPopupControl>() : nullptr;
    if (!currency) return OLE_E_PROMPTSAVECANCELLED;
    return currency->GetChild(type, name, child);
}

HRESULT CKXJGenCtrl::GetChildNames(AUTO_OBJECTTYPE type, VARIANT* names) {
    if (!names) return (KX_ASSERT_FAILED(), E_POINTER);
    const platform::ComPtr<IKXCurcyPopupControl> currency =
        IsPopupOpen() ? m_spCurcyPopup.As<IKXCurcyPopupControl>() : nullptr;
    // On this path names is left as the caller passed it, whereas GetChild has already set its
    // result to null.
    if (!currency) return OLE_E_PROMPTSAVECANCELLED;
    return currency->GetChildNames(type, names);
}

HRESULT CKXJGenCtrl::GetProperty(const BSTR& name, const VARIANT& auxParams, int16_t auxCount,
                                 VARIANT* value) {
    if (!value) return (KX_ASSERT_FAILED(), E_POINTER);
    if (name.IsNull()) KX_ASSERT_FAILED();
    *value = VARIANT();
    const std::u16string key = name.Text();
    // The result is built here and moved out only at the end, so on every failure the caller finds
    // an empty VARIANT.
    VARIANT answer;
    const auto property = [&](size_t index) {
        std::u16string text;
        if (!AutomationProperty(index, text)) return false;
        answer = VARIANT(BSTR(text));
        return true;
    };
    // A missing flag is a failure, not false: the callers turn it into E_INVALIDARG. Any text
    // other than Y gives 0.
    const auto flag = [&](size_t index) {
        std::u16string text;
        if (!AutomationProperty(index, text)) return false;
        answer = VARIANT(platform::EqualsNoCase(text, u"Y") ? kTrueI2 : int16_t{0});
        return true;
    };
    if (key == u"Name") {
        if (!property(kPropName)) return E_INVALIDARG;
    } else if (key == u"DisplayName") {
        if (!property(kPropDisplayName)) return E_INVALIDARG;
    } else if (key == u"Type") {
        BSTR type;
        get_ControlType(&type);
        answer = VARIANT(std::move(type));
    } else if (key == u"IsReadOnly") {
        answer = VARIANT(m_bReadOnly ? kTrueI2 : int16_t{0});
    } else if (key == u"IsRequired") {
        if (!flag(kPropRequired)) return E_INVALIDARG;
    } else if (key == u"Value") {
        answer = VARIANT(BSTR(VisibleValue()));
    } else if (key == u"LOVItems") {
        // Only a list opens and closes again here; the drop button of any other field opens a popup or an
        // applet, which a read must not bring up.
        if (m_controlType == CTRL_COMBO || m_controlType == CTRL_SELECT) {
            // The list is opened first, and the messages are sent synchronously, so
            // m_displayValues is read after the click has been handled. Escape then goes to the
            // list. With no values, the answer stays VT_EMPTY and the call succeeds.
            ClickDropButton();
            if (!m_displayValues.empty()) answer = platform::ToBstrArray(m_displayValues);
            if (m_hWndDropList) platform::SendMessage(m_hWndDropList, WM_KEYDOWN, VK_ESCAPE, 0);
        }
    } else if (key == u"HasPopupApplet") {
        answer = VARIANT(platform::ToVariantBool(m_hButtonBitmap != nullptr));
    } else if (key == u"DataType") {
        if (!property(kPropDataType)) return E_INVALIDARG;
    } else if (key == u"ObjType") {
        std::u16string type;
        if (!AutomationProperty(kPropObjType, type)) return E_INVALIDARG;
        // Any other text leaves the answer VT_EMPTY, and the call still succeeds.
        if (type == u"OBJTYPE_CONTROL") answer = VARIANT(static_cast<int32_t>(OBJTYPE_CONTROL));
        if (type == u"OBJTYPE_SUBCONTROL") answer = VARIANT(static_cast<int32_t>(OBJTYPE_SUBCONTROL));
    } else if (key == u"HtmlID") {
        if (!property(kPropHtmlId)) return E_INVALIDARG;
    } else if (key == u"RBOptions") {
        // One entry per child, with an empty string where a child or its FieldValue is missing, so
        // positions match the children. RBOptions, like HasFocus, is not among the names
        // GetAllProperties gathers.
        std::vector<std::u16string> options;
        for (int i = 0; i < m_radioInfo.GetChildCount(); ++i) {
            std::u16string option;
            if (const CKXAxPropertySet* child = m_radioInfo.GetConstChild(i))
                child->GetProperty(u"FieldValue", option);
            options.push_back(std::move(option));
        }
        if (!options.empty()) answer = platform::ToBstrArray(options);
    } else if (key == u"CalcValue") {
        if (!m_spCalcPopup) {
            answer = VARIANT(BSTR(u""));
        } else {
            const HRESULT hr = m_spCalcPopup->GetProperty(name, auxParams, auxCount, &answer);
            if (FAILED(hr)) return hr;
        }
    } else if (key == u"IsPopupOpen") {
        answer = VARIANT(platform::ToVariantBool(IsPopupOpen()));
    } else if (OneOf(kDateProperties, key)) {
        // What counts is that the popup object exists, not that it is open. A failure from the
        // popup is passed on unchanged.
        if (!m_spDatePopup) {
            answer = VARIANT(BSTR(u""));
        } else {
            const HRESULT hr = m_spDatePopup->GetProperty(name, auxParams, auxCount, &answer);
            if (FAILED(hr)) return hr;
        }
    } else if (OneOf(kCurrencyProperties, key)) {
        const platform::ComPtr<IKXCurcyPopupControl> currency = m_spCurcyPopup.As<IKXCurcyPopupControl>();
        if (!currency) {
            answer = VARIANT(BSTR(u""));
        } else {
            const HRESULT hr = currency->GetProperty(name, auxParams, auxCount, &answer);
            if (FAILED(hr)) return hr;
        }
    } else if (key == u"IsEncrypted") {
        if (!flag(kPropEncrypted)) return E_INVALIDARG;
    } else if (key == u"HasFocus") {
        answer = VARIANT(HasFocusWithin() ? kTrueI2 : int16_t{0});
    } else {
        // An unknown name gets its own code, distinct from the E_INVALIDARG given for a known
        // property that was never supplied.
        return OLE_E_WRONGCOMPOBJ;
    }
    *value = std::move(answer);
    return S_OK;
}

// Reads each name through GetProperty and leaves out those that fail. Because LOVItems is among
// them, the call briefly drops the list of a combo or select field.
HRESULT CKXJGenCtrl::GetAllProperties(VARIANT* properties) {
    if (!properties) return (KX_ASSERT_FAILED(), E_POINTER);
    std::vector<std::pair<std::u16string_view, VARIANT>> kept;
    for (const std::u16string_view name : kAllPropertyNames) {
        VARIANT value;
        if (SUCCEEDED(GetProperty(BSTR(name), VARIANT(), 0, &value)))
            kept.emplace_back(name, std::move(value));
    }
    // Each bound is a count followed by a lower bound: one row per kept property, with the name in
    // column 0 and the value in column 1. With no property list and no popups, seven of the 23
    // names fail, leaving 16 rows.
    SAFEARRAY array(VT_VARIANT, SAFEARRAYBOUND{static_cast<uint32_t>(kept.size()), 0}, SAFEARRAYBOUND{2, 0});
    for (size_t i = 0; i < kept.size(); ++i) {
        const auto row = static_cast<int32_t>(i);
        array.PutElement({row, 0}, VARIANT(BSTR(kept[i].first)));
        array.PutElement({row, 1}, kept[i].second);
    }
    *properties = VARIANT(std::move(array));
    return S_OK;
}

HRESULT CKXJGenCtrl::HandleAutoRequest(AUTO_REQID request, const VARIANT& param, VARIANT*) {
    AcceleratorMessage();
    const platform::CallHold hold(this);
    // A local copy, so both NotifyTimer calls reach the same application even if the request
    // changes m_spApp. The second call is made whether or not the request succeeded.
    platform::ComPtr<IKXApp> app = m_spApp;
    if (app) app->NotifyTimer(0);
    const HRESULT hr = CarryOutAutoRequest(request, param);
    if (app) app->NotifyTimer(1);
    return hr;
}

HRESULT CKXJGenCtrl::CarryOutAutoRequest(AUTO_REQID request, const VARIANT& param) {
    // A request held back by read-only still answers S_OK, so the caller cannot tell from the
    // result that nothing was done.
    if (m_bReadOnly && !CarriedOutWhenReadOnly(request, m_controlType)) return S_OK;
    switch (request) {
        case REQID_SETFOCUS: {
            if (!m_hWndChild) {
                std::u16string id;
                if (!AutomationProperty(kPropHtmlId, id)) return E_INVALIDARG;
                // With no edit window to click, the host page's element is scrolled into view
                // instead, and that outcome is reported as OLE_E_STATIC, not S_OK.
                if (ScrollHostElementIntoView(m_spClientSite.Get(), id)) return OLE_E_STATIC;
                KX_ASSERT_FAILED_MSG(u"The field has no edit window");
                return S_OK;
            }
            // Focus is given by a click just inside the corner, so the window reacts as it would
            // to a user.
            ClickAt(m_hWndChild, POINT{1, 1}, false);
            return S_OK;
        }
        case REQID_CLEARFOCUS:
            if (m_hWndChild && platform::IsWindowVisible(m_hWndChild)) platform::SetFocus(nullptr);
            return S_OK;
        case REQID_SETVALUE: {
            const VARIANT text = FirstElement(param);
            if (text.vt() != VT_BSTR) return E_INVALIDARG;
            // A select field refuses text; its items are chosen through REQID_SELECTLOVITEM.
            if (m_controlType == CTRL_SELECT || m_bReadOnly) return OLE_E_STATIC;
            SetValueText(text.bstrVal().Text());
            if (m_controlType == CTRL_TEXTAREA) m_bDirty = true;
            return S_OK;
        }
        case REQID_SHOWPOPUPAPPLET:
        case REQID_SHOWPOPUP:
        case REQID_SHOWLOVS:
            ClickDropButton();
            return S_OK;
        case REQID_CANCELPOPUP:
            ClosePopup();
            return S_OK;
        case REQID_CLOSEPOPUP:
            // The date and calculator popups handle the request themselves, while the currency
            // popup is closed from here. Whatever the popup returns is ignored.
            if (m_spDatePopup && IsPopupOpen())
                m_spDatePopup->HandleAutoRequest(request, param, nullptr);
            else if (m_spCalcPopup && IsPopupOpen())
                m_spCalcPopup->HandleAutoRequest(request, param, nullptr);
            else if (m_spCurcyPopup && IsPopupOpen())
                ClosePopup();
            return S_OK;
        case REQID_SELECTLOVITEM: {
            const VARIANT item = FirstElement(param);
            const std::u16string text = item.vt() == VT_BSTR ? item.bstrVal().Text() : std::u16string();
            // Radio buttons have no drop list, so the item's text is set directly as the value.
            if (m_controlType == CTRL_RADIO) {
                if (item.vt() == VT_BSTR) SetValueText(text);
                return S_OK;
            }
            // The list must already be open, for example after REQID_SHOWLOVS; otherwise the
            // request succeeds without effect.
            if (text.empty() || !m_hWndDropList) return S_OK;
            LRESULT index = platform::SendMessage(m_hWndDropList, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(text.c_str()));
            if (index == LB_ERR) index = 0;
            // The selection starts at the top and moves by key presses, so the list handles each
            // step as if typed. An item at index 3 takes three Down keys and then Return; index 0
            // takes Return alone.
            platform::SendMessage(m_hWndDropList, LB_SETCURSEL, 0, 0);
            for (LRESULT step = 0; step < index; ++step)
                platform::SendMessage(m_hWndDropList, WM_KEYDOWN, VK_DOWN, 0);
            platform::SendMessage(m_hWndDropList, WM_KEYDOWN, VK_RETURN, 0);
            return S_OK;
        }
        case REQID_SELECTRBITEM:
            return S_OK;
        case REQID_SELECTCALCKEY:
            if (m_spCalcPopup) m_spCalcPopup->HandleAutoRequest(request, param, nullptr);
            return S_OK;
        case REQID_SCROLLMONTHNEXT:
        case REQID_SCROLLMONTHPREV:
        case REQID_SELECTDAY:
        case REQID_SELECTMONTH:
        case REQID_SELECTYEAR:
        case REQID_SETTIME:
        case REQID_SELECTTIMEZONE:
        case REQID_ARROW_KEY:
            if (m_spDatePopup) m_spDatePopup->HandleAutoRequest(request, param, nullptr);
            return S_OK;
        case REQID_ENTER_KEY:
            // The key travels in wParam and the kind of key message in lParam, so whoever handles
            // this message must read them in that order.
            if (m_hWnd) platform::SendMessage(m_hWnd, AcceleratorMessage(), VK_RETURN, WM_KEYDOWN);
            return S_OK;
        case REQID_DOUBLE_CLICK:
            if (m_hWnd) ClickAt(m_hWnd, POINT{1, 1}, true);
            return S_OK;
        default:
            KX_ASSERT_FAILED();
            return E_INVALIDARG;
    }
}

void CKXJGenCtrl::ClickDropButton() {
    if (!m_hWnd) return;
    // The middle of the button in the coordinates of m_hWnd, which is why the click goes there and
    // not to the edit window. A button from 100 to 116 across and 2 to 20 down is clicked at (108,
    // 11).
    const POINT centre{(m_rcDropButton.left + m_rcDropButton.right) / 2,
                       (m_rcDropButton.top + m_rcDropButton.bottom) / 2};
    ClickAt(m_hWnd, centre, false);
}

// Sends the mouse messages straight to the window and waits for each to be handled, without moving
// the real pointer. A double-click follows the order Windows uses: down, up, double-click, up.
void CKXJGenCtrl::ClickAt(HWND hwnd, POINT point, bool doubleClick) {
    const LPARAM at = MAKELPARAM(point.x, point.y);
    platform::SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    platform::SendMessage(hwnd, WM_LBUTTONUP, 0, at);
    if (!doubleClick) return;
    platform::SendMessage(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    platform::SendMessage(hwnd, WM_LBUTTONUP, 0, at);
}

HRESULT CKXJGenCtrl::GetLastErrorCode(int16_t*) { return S_OK; }

HRESULT CKXJGenCtrl::GetLastErrorText(BSTR* text) {
    if (!text) return (KX_ASSERT_FAILED(), E_POINTER);
    *text = BSTR();
    return S_OK;
}
