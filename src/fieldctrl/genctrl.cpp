/*
 * Holds a field control's settings and its life from creation to teardown. Attributes arrive as
 * variants and type names as text; both are checked, stored in members, and followed by dropping
 * whatever was derived from the old value: the background brush, the fonts or the child windows. A
 * change of type also rereads the colours, font and list size from the style properties, so the
 * type code has to be stored first. State common to the fields of the process, such as the
 * registered message ids and the last blurred field, sits in one shared object, and the destructor
 * removes its own traces from it before its windows go.
 */
#include "fieldctrl/genctrl.h"

#include <algorithm>
#include <array>

#include "fieldctrl/genctrl_internal.h"
#include "fieldctrl/popupctrl.h"
#include "fieldctrl/texteditor.h"
#include "foundation/axconsttables.h"
#include "foundation/axuiproperty.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/ctrlutil.h"
#include "foundation/typelib/classids.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

using namespace fieldctrl_detail;

namespace fieldctrl_detail {

// The object is built on the first call and then lives as long as the process, so no caller
// depends on the order in which static objects are initialised.
SharedState& Shared() {
    static SharedState state;
    return state;
}

UINT AcceleratorMessage() {
    // An id of 0 means not registered yet. The reference writes straight into the shared state, so
    // a registration that yields 0 is tried again on the next call.
    UINT& id = Shared().acceleratorMessage;
    if (id == 0) id = platform::RegisterWindowMessage(u"WM_KARVEL_ACCELERATOR");
    return id;
}

UINT CaptureMessage() {
    UINT& id = Shared().captureMessage;
    if (id == 0) id = platform::RegisterWindowMessage(u"WM_KARVEL_CAPTURE");
    return id;
}

// The parameter is a copy, so the mapping never alters the text the caller keeps. FromWindowText
// runs the opposite mapping on the way back.
std::u16string ToWindowText(std::u16string text) {
    MapWaveDashToFullwidthTilde(text);
    return text;
}

std::u16string FromWindowText(std::u16string text) {
    MapFullwidthTildeToWaveDash(text);
    return text;
}

bool IsCheckOrRadio(int32_t type) { return type == CTRL_CHECKBOX || type == CTRL_RADIO; }

bool HasPopupControl(int32_t type) {
    return type == CTRL_NUMBER || type == CTRL_CURRENCY || type == CTRL_DATE || type == CTRL_DATETIME ||
           type == CTRL_UTCDATETIME;
}

std::u16string Trim(std::u16string_view text) {
    // Just these four characters count as blank, so a no-break or ideographic space stays. "\t a b
    // \r\n" becomes "a b", and text made up of blanks alone becomes empty.
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::u16string(text);
}

}  // namespace fieldctrl_detail

namespace {

// One name that a caller may give for a type. The flag is needed because two names share a code:
// "textarea" and "rtcembeddedtextonly" both give 13, and textOnly alone tells them apart.
struct TypeName {
    std::u16string_view accepted;
    int32_t code;
    bool textOnly;
};

// Names are compared without regard to case, so "inkdata" finds the InkData row.
// CTRL_INKDATA_TABLET has no name here and can only be set by its code. The last row has an empty
// name and is passed over by ParseControlType.
constexpr std::array<TypeName, 20> kTypeNames{{
    {u"text", CTRL_TEXT, false},
    {u"combo", CTRL_COMBO, false},
    {u"picklist", CTRL_PICKLIST, false},
    {u"checkbox", CTRL_CHECKBOX, false},
    {u"radiobutton", CTRL_RADIO, false},
    {u"select", CTRL_SELECT, false},
    {u"number", CTRL_NUMBER, false},
    {u"currency", CTRL_CURRENCY, false},
    {u"date", CTRL_DATE, false},
    {u"time", CTRL_TIME, false},
    {u"datetime", CTRL_DATETIME, false},
    {u"utcdatetime", CTRL_UTCDATETIME, false},
    {u"textarea", CTRL_TEXTAREA, false},
    {u"rtcembeddedtextonly", CTRL_TEXTAREA, true},
    {u"password", CTRL_PASSWORD, false},
    {u"mvg", CTRL_MVG, false},
    {u"rtcembedded", CTRL_RICHTEXT, false},
    {u"InkData", CTRL_INKDATA, false},
    {u"edfield", CTRL_EDFIELD, false},
    {u"", CTRL_NONE, false},
}};

// Indexed by the type code, so the order must follow KXControlType and a new code needs its entry
// at the same position. These names are for reading and differ in places from the accepted ones: a
// type set as "radiobutton" (5) reads back as "radio", and "rtcembeddedtextonly" (13) as
// "textarea".
constexpr std::array<std::u16string_view, 20> kReturnedNames{
    u"none",     u"text",     u"combo",       u"picklist", u"checkbox", u"radio",       u"select",
    u"number",   u"currency", u"date",        u"time",     u"datetime", u"utcdatetime", u"textarea",
    u"password", u"mvg",      u"rtcembedded", u"InkData",  u"InkData",  u"edfield"};

// The style class part of each type, for the selector ".clsJGC" + part + "3D".
std::u16string_view StyleClassPart(int32_t code) {
    switch (code) {
        case CTRL_COMBO:
        case CTRL_PICKLIST:
        case CTRL_SELECT:
        case CTRL_NUMBER:
        case CTRL_CURRENCY:
        case CTRL_DATE:
        case CTRL_TIME:
        case CTRL_DATETIME:
        case CTRL_UTCDATETIME:
        case CTRL_MVG:
        case CTRL_EDFIELD:
            return u"ComboBox";
        case CTRL_CHECKBOX:
        case CTRL_RADIO:
            return u"CheckBox";
        case CTRL_TEXTAREA:
        case CTRL_RICHTEXT:
        case CTRL_INKDATA_TABLET:
        case CTRL_INKDATA:
            return u"TextArea";
        // Plain text and password fields end up here, and so does a code outside the enumeration.
        default:
            return u"TextBox";
    }
}

// The selector goes in before the key, as the lookup takes the two names as a path. The callers
// use the value only when the result is true.
bool StyleKey(std::u16string_view selector, std::u16string_view key, std::u16string& value) {
    CKXAtlStringArray names;
    names.Add(std::u16string(selector));
    names.Add(std::u16string(key));
    return CKXAxUIProperty::GetStyleProperty(names, value);
}

// Hands back the code it was given, so a caller can report and return in one statement.
HRESULT Refuse(HRESULT hr) {
    KX_ASSERT_FAILED();
    return hr;
}

VARIANT TextVariant(std::u16string_view text) { return VARIANT(BSTR(text)); }

}  // namespace

CKXJGenCtrl::CKXJGenCtrl() {
    // In this colour mode both greys start as 0xC0C0C0 instead of the 0xDEDEDE of the member
    // defaults. Style keys read later, when a type is set, can still replace them.
    if (GetDisplayColorMode() == 1) m_readOnlyBgColor = m_disabledBgColor = 0xC0C0C0;
    ShareUIProperties();
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, GenCtrlTraceTexts[0], m_stripConfirmText);
}

// The order matters: first nothing may call into the object any more, then the shared state
// forgets it, then the windows go, and last the drawing objects those windows may have been using.
CKXJGenCtrl::~CKXJGenCtrl() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_GENCTL, GenCtrlTraceTexts[4]);
    // The windows must not reach the object while it goes: their procedures are put back first.
    DetachWindow();
    // Nor the document's browser, which may outlive the field.
    DropRTCEvents();
    // Reset by hand, because members are otherwise destroyed only after this body has run, when
    // the windows below would already be gone.
    for (auto& listener : m_rtcListeners)
        listener.reset();
    for (auto& toolbar : m_rtcToolbars)
        toolbar.reset();
    // The shared state holds plain handles and pointers that would dangle after this. They are
    // cleared only when they mean this field, since another field may have stored its own
    // meanwhile.
    if (Shared().refocusMarker && Shared().refocusMarker == m_hWndChild) Shared().refocusMarker = nullptr;
    if (Shared().lastBlurred == this) Shared().lastBlurred = nullptr;
    // The loop ends only because Unsubclass takes the entry out of the map; a version that kept it
    // would spin here for ever. The handle is passed by value, so it stays valid once its entry is
    // erased.
    while (!m_previousProcs.empty())
        Unsubclass(m_previousProcs.begin()->first);
    {
        // Destroying a window that has the focus sends focus messages, and these must fire no
        // events to the owner from a field that is half gone. The block keeps the guard in force
        // just while the popups and windows go.
        EventsOff off;
        ReleasePopups();
        for (HWND hwnd : m_radioButtons)
            platform::DestroyWindow(hwnd);
        m_radioButtons.clear();
        // The control's own window comes last: destroying a parent destroys its children as well,
        // which would leave the handles before it in this list stale.
        for (HWND* hwnd : {&m_hWndChild, &m_hWndDropList, &m_hWndScrollBar, &m_hWndPopupHost, &m_hWnd}) {
            if (*hwnd) platform::DestroyWindow(*hwnd);
            *hwnd = nullptr;
        }
    }
    DropBrush();
    DropFonts();
}

// Refused arguments are reported and answered without changing the control.
HRESULT CKXJGenCtrl::GetAttribute(JGC_ATTRIBUTE attribute, VARIANT* value) {
    if (!value) return Refuse(E_INVALIDARG);
    switch (attribute) {
        case JGC_ATTR_AUTOPOPUP:
            *value = VARIANT(platform::ToVariantBool(m_bAutoPopup));
            return S_OK;
        case JGC_ATTR_BGCOLOR:
            *value = TextVariant(ColorToHTMLString(m_bgColor));
            return S_OK;
        case JGC_ATTR_DISPLAYFORMAT:
            *value = TextVariant(m_displayFormat);
            return S_OK;
        case JGC_ATTR_FONTNAME:
            *value = TextVariant(m_fontName);
            return S_OK;
        // The size is handed out as the double it is stored as, while SetAttribute accepts it only
        // as VT_I4.
        case JGC_ATTR_FONTSIZE:
            *value = VARIANT(m_fontSize);
            return S_OK;
        // Only one flag is kept, so a style set as "oblique" reads back as "italic".
        case JGC_ATTR_FONTSTYLE:
            *value = TextVariant(m_bItalic ? u"italic" : u"normal");
            return S_OK;
        case JGC_ATTR_FONTWEIGHT:
            *value = VARIANT(static_cast<int32_t>(m_fontWeight));
            return S_OK;
        case JGC_ATTR_MAXLENGTH:
            *value = VARIANT(m_maxLength);
            return S_OK;
        case JGC_ATTR_QUERYMODE:
            *value = VARIANT(platform::ToVariantBool(m_bQueryMode));
            return S_OK;
        case JGC_ATTR_READONLY:
            *value = VARIANT(platform::ToVariantBool(m_bReadOnly));
            return S_OK;
        case JGC_ATTR_ROFROMCTRLPROPERTY:
            *value = VARIANT(platform::ToVariantBool(m_bReadOnlyLock));
            return S_OK;
        case JGC_ATTR_SEARCHSTRING:
            *value = TextVariant(m_searchString);
            return S_OK;
        case JGC_ATTR_TEXTALIGNMENT: {
            // The stored alignment follows the reading direction and not the screen: 1 is the side
            // where a line starts, 2 the side where it ends, and anything else is centred. A
            // stored 1 therefore reads as "left" in a left-to-right field and as "right" in a
            // right-to-left one.
            const bool rtl = m_bRightToLeft;
            std::u16string_view name = u"center";
            if (m_textAlignment == 1) name = rtl ? u"right" : u"left";
            if (m_textAlignment == 2) name = rtl ? u"left" : u"right";
            *value = TextVariant(name);
            return S_OK;
        }
        case JGC_ATTR_TEXTCOLOR:
            *value = TextVariant(ColorToHTMLString(m_textColor));
            return S_OK;
        case JGC_ATTR_RTC_EMBED_IMAGE_ENABLED:
            *value = VARIANT(platform::ToVariantBool(m_bRtcEmbedImage));
            return S_OK;
        case JGC_ATTR_RTC_EMBED_LINK_ENABLED:
            *value = VARIANT(platform::ToVariantBool(m_bRtcEmbedLink));
            return S_OK;
        case JGC_ATTR_RTC_LAUNCHPAD_ENABLED:
            *value = VARIANT(platform::ToVariantBool(m_bRtcLaunchPad));
            return S_OK;
        case JGC_ATTR_RTC_ALWAYS_SHOW_TOOLBARS:
            *value = VARIANT(platform::ToVariantBool(m_bRtcAlwaysShowToolbars));
            return S_OK;
        case JGC_ATTR_TRISTATECHECKBOX:
            *value = VARIANT(platform::ToVariantBool(m_bTriState));
            return S_OK;
        case JGC_ATTR_PDQ_CNTRL:
            *value = VARIANT(platform::ToVariantBool(m_bPdqControl));
            return S_OK;
        // Some attributes can be set but not read, among them the highlight, the radio set, the
        // watermark and the input method; asking for them is refused here.
        default:
            return Refuse(E_INVALIDARG);
    }
}

// Each case checks the variant's type before it touches a member, so a call with the wrong type
// leaves the field as it was. The cases that affect existing windows or drawing objects then drop
// or update these.
HRESULT CKXJGenCtrl::SetAttribute(JGC_ATTRIBUTE attribute, const VARIANT& value) {
    const VARTYPE vt = value.vt();
    const auto expect = [vt](VARTYPE wanted) { return vt == wanted; };
    // Both values are read before the type is known and mean something only after expect() has
    // agreed. Only VARIANT_TRUE (-1) counts as true, so a VT_BOOL that holds 1 is taken as false.
    const bool flag = value.boolVal() == VARIANT_TRUE;
    const std::u16string text = value.bstrVal().Text();
    switch (attribute) {
        case JGC_ATTR_AUTOPOPUP:
            if (!expect(VT_BOOL)) return Refuse(E_INVALIDARG);
            m_bAutoPopup = flag;
            return S_OK;
        case JGC_ATTR_BGCOLOR: {
            if (!expect(VT_BSTR)) return Refuse(E_INVALIDARG);
            // Parsing goes into a copy, so text that is not a colour leaves the present background
            // in place.
            COLORREF color = m_bgColor;
            if (!ParseHTMLColor(text, color)) return Refuse(E_INVALIDARG);
            m_bgColor = color;
            DropBrush();
            InvalidateControl();
            return S_OK;
        }
        case JGC_ATTR_DISPLAYFORMAT:
            if (!expect(VT_BSTR)) return Refuse(E_INVALIDARG);
            m_displayFormat = text;
            return S_OK;
        case JGC_ATTR_FONTNAME:
            if (!expect(VT_BSTR)) return Refuse(E_INVALIDARG);
            m_fontName = text;
            DropFonts();
            m_bRelayout = true;
            InvalidateControl();
            return S_OK;
        case JGC_ATTR_FONTSIZE:
            if (!expect(VT_I4) || value.lVal() < 1 || value.lVal() > kMaxFontPoints)
                return Refuse(E_INVALIDARG);
            m_fontSize = value.lVal();
            DropFonts();
            return S_OK;
        case JGC_ATTR_FONTSTYLE:
            if (!expect(VT_BSTR)) return Refuse(E_INVALIDARG);
            // Any other word is accepted too and makes the font upright.
            m_bItalic = platform::EqualsNoCase(text, u"italic") || platform::EqualsNoCase(text, u"oblique");
            DropFonts();
            return S_OK;
        case JGC_ATTR_FONTWEIGHT:
            if (!expect(VT_I4)) return Refuse(E_INVALIDARG);
            m_fontWeight = value.lVal();
            DropFonts();
            return S_OK;
        case JGC_ATTR_MAXLENGTH:
            if (!expect(VT_I4)) return Refuse(E_INVALIDARG);
            SetMaxLength(value.lVal());
            return S_OK;
        case JGC_ATTR_QUERYMODE:
            if (!expect(VT_BOOL)) return Refuse(E_INVALIDARG);
            m_bQueryMode = flag;
            return S_OK;
        case JGC_ATTR_READONLY:
            if (!expect(VT_BOOL)) return Refuse(E_INVALIDARG);
            SetReadOnly(flag);
            return S_OK;
        case JGC_ATTR_ROFROMCTRLPROPERTY:
            if (!expect(VT_BOOL)) return Refuse(E_INVALIDARG);
            m_bReadOnlyLock = flag;
            return S_OK;
        case JGC_ATTR_SEARCHSTRING:
            if (!expect(VT_BSTR)) return Refuse(E_INVALIDARG);
            m_searchString = text;
            return S_OK;
        case JGC_ATTR_TEXTALIGNMENT: {
            if (!expect(VT_BSTR)) return Refuse(E_INVALIDARG);
            int alignment;
            // The inverse of the mapping in GetAttribute: "left" in a right-to-left field is
            // stored as 2 and reads back as "left". Unlike the font style, the names are compared
            // exactly, so "Left" is refused.
            if (text == u"left")
                alignment = m_bRightToLeft ? 2 : 1;
            else if (text == u"right")
                alignment = m_bRightToLeft ? 1 : 2;
            else if (text == u"center")
                alignment = 0;
            else
                return E_INVALIDARG;
            SetTextAlignment(alignment);
            return S_OK;
        }
        case JGC_ATTR_TEXTCOLOR:
            if (!expect(VT_BSTR)) return Refuse(E_INVALIDARG);
            // Empty text succeeds and keeps the present colour.
            if (!text.empty()) {
                // A name that is not a colour paints black.
                ParseHTMLColor(text, m_textColor);
                if (!IsCheckOrRadio(m_controlType)) InvalidateControl();
            }
            return S_OK;
        case JGC_ATTR_RTC_EMBED_IMAGE_ENABLED:
        case JGC_ATTR_RTC_EMBED_LINK_ENABLED:
        case JGC_ATTR_RTC_LAUNCHPAD_ENABLED:
        case JGC_ATTR_RTC_ALWAYS_SHOW_TOOLBARS: {
            if (!expect(VT_BOOL)) return Refuse(DISP_E_TYPEMISMATCH);
            // The four switches share one path, and the reference picks the member once. It must
            // be compared with the new flag before it is overwritten, or no change would ever be
            // seen.
            bool& target = attribute == JGC_ATTR_RTC_EMBED_IMAGE_ENABLED  ? m_bRtcEmbedImage
                           : attribute == JGC_ATTR_RTC_EMBED_LINK_ENABLED ? m_bRtcEmbedLink
                           : attribute == JGC_ATTR_RTC_LAUNCHPAD_ENABLED  ? m_bRtcLaunchPad
                                                                          : m_bRtcAlwaysShowToolbars;
            const bool changed = target != flag;
            target = flag;
            // Without a rich-text host window there are no bars to update, so the flag is just
            // stored.
            if (!changed || !m_hWndRTCHost) return S_OK;
            // The first three switches need the toolbars made again. The last one only shows or
            // hides the main bar in row 0, and does so at once just when the focus is outside an
            // editable field; otherwise the bars stay as they are.
            if (attribute != JGC_ATTR_RTC_ALWAYS_SHOW_TOOLBARS) {
                CreateRTCToolbars();
            } else if (!HasFocusWithin() && !m_bReadOnly) {
                ShowRTCToolbar(0, flag ? RTC_MAIN : RTC_NONE, true);
            }
            return S_OK;
        }
        case JGC_ATTR_HIGHLIGHT:
            if (!expect(VT_BOOL)) return Refuse(E_INVALIDARG);
            m_bHighlighted = flag;
            DropBrush();
            InvalidateControl();
            return S_OK;
        case JGC_ATTR_RADIOINFO: {
            if (!expect(VT_DISPATCH)) return Refuse(E_INVALIDARG);
            platform::ComPtr<IKXPropertySet> set;
            // A variant can have the type VT_DISPATCH and still hold a null pointer, so the
            // pointer is tested before the call.
            if (!value.pdispVal() || FAILED(value.pdispVal()->QueryInterface(
                                         IKXPropertySet::kIid, reinterpret_cast<void**>(set.Receive()))))
                return Refuse(E_INVALIDARG);
            const CKXAxPropertySet* data = CKXCoPropertySet::GetDataFromCOM(set.Get());
            if (!data) return Refuse(E_INVALIDARG);
            // The data is reached through a plain pointer, and `set` gives up its reference at the
            // end of this block, so the field takes its own copy. Buttons already on show belong
            // to the old set and are released.
            m_radioInfo.Copy(*data);
            ReleaseChildWindows();
            return S_OK;
        }
        case JGC_ATTR_TEXTRTL:
            if (!expect(VT_BOOL)) return Refuse(E_INVALIDARG);
            m_bTextRtl = flag;
            ApplyTextDirection();
            return S_OK;
        case JGC_ATTR_PICKONLY:
            if (!expect(VT_BOOL)) return Refuse(E_INVALIDARG);
            m_bPickOnly = flag;
            ReleaseChildWindows();
            return S_OK;
        case JGC_ATTR_INPUTMETHOD:
            if (!expect(VT_BSTR)) return Refuse(E_INVALIDARG);
            SetInputMethod(text);
            return S_OK;
        case JGC_ATTR_TRISTATECHECKBOX: {
            // Any boolean form is taken here, as page script passes it.
            VARIANT converted;
            // A value that cannot be converted switches the third state off and is not refused.
            const bool triState = SUCCEEDED(VariantChangeType(&converted, value, VT_BOOL)) &&
                                  converted.boolVal() != VARIANT_FALSE;
            // An existing check box is changed in place, without making a new window. The test
            // needs the old flag, which is why m_bTriState is stored only afterwards; for another
            // type, or before the window exists, storing it is all that happens.
            if (triState != m_bTriState && m_controlType == CTRL_CHECKBOX && m_hWndChild) {
                platform::SendMessage(m_hWndChild, BM_SETSTYLE, triState ? BS_AUTO3STATE : BS_AUTOCHECKBOX,
                                      1);
                // The check state does not survive the switch: the box starts as indeterminate
                // when the third state comes and as unchecked when it goes.
                platform::SendMessage(m_hWndChild, BM_SETCHECK, triState ? BST_INDETERMINATE : BST_UNCHECKED,
                                      0);
                InvalidateControl();
            }
            m_bTriState = triState;
            return S_OK;
        }
        case JGC_ATTR_WATERMARKTEXT:
            if (!expect(VT_BSTR)) return Refuse(E_INVALIDARG);
            // Check boxes and radio groups take no watermark; the text is dropped and the call
            // still succeeds.
            m_watermarkText = IsCheckOrRadio(m_controlType) ? std::u16string() : text;
            // A field whose background is the colour for required fields gets no watermark. This
            // is worked out from the colours as they are at this call.
            m_bWatermarkEnabled = !m_watermarkText.empty() && m_bgColor != m_requiredColor;
            m_shownWatermark.clear();
            UpdateWindowText();
            return S_OK;
        case JGC_ATTR_TABLET_CTRL_CONTEXT:
            if (!expect(VT_I4)) return Refuse(E_INVALIDARG);
            m_tabletContext = value.lVal();
            m_bRelayout = true;
            return S_OK;
        case JGC_ATTR_PDQ_CNTRL:
            if (!expect(VT_BOOL)) return Refuse(E_INVALIDARG);
            m_bPdqControl = flag;
            return S_OK;
        default:
            return Refuse(E_INVALIDARG);
    }
}

// The two results are written only on a match, so after false the caller still has the values it
// passed in.
bool CKXJGenCtrl::ParseControlType(std::u16string_view name, int32_t& code, bool& textOnly) {
    if (name.empty()) return false;
    for (const TypeName& entry : kTypeNames) {
        if (entry.code == CTRL_NONE || !platform::EqualsNoCase(name, entry.accepted)) continue;
        code = entry.code;
        // InkData on a Tablet PC would take its ink overlay; this platform has none, so it is shown as a
        // picture everywhere.
        textOnly = entry.textOnly;
        return true;
    }
    return false;
}

HRESULT CKXJGenCtrl::get_ControlType(BSTR* type) {
    if (!type) return Refuse(E_POINTER);
    // SetControlTypeCode takes any number, so the code is checked before it is used as an index;
    // one outside the table reads as "none".
    const size_t index = m_controlType >= 0 && m_controlType < static_cast<int32_t>(kReturnedNames.size())
                             ? static_cast<size_t>(m_controlType)
                             : 0;
    *type = BSTR(kReturnedNames[index]);
    return S_OK;
}

HRESULT CKXJGenCtrl::put_ControlType(const BSTR& type) {
    int32_t code = CTRL_NONE;
    bool textOnly = false;
    if (!ParseControlType(type.Text(), code, textOnly)) return Refuse(E_INVALIDARG);
    // Stored apart from the code, because SetControlTypeCode returns early when the code stays the
    // same: going from "textarea" to "rtcembeddedtextonly" keeps 13 and changes only this flag.
    m_bTextOnly = textOnly;
    SetControlTypeCode(code);
    return S_OK;
}

// The new code must be in place before the style keys are read, as it selects the style class. The
// brush is dropped after that, since the background may have changed, and the children go because
// their kind depends on the code. The result is true on every path.
bool CKXJGenCtrl::SetControlTypeCode(int32_t code) {
    if (code == m_controlType) return true;
    m_controlType = code;
    ReadStyleKeys();
    DropBrush();
    InvalidateControl();
    ReleaseChildWindows();
    return true;
}

// Takes the look of the present type from the style properties. A key that is absent leaves its
// member alone, so a value set earlier, even one read for the previous type, stays in force.
void CKXJGenCtrl::ReadStyleKeys() {
    std::u16string_view part = StyleClassPart(m_controlType);
    if (m_controlType < CTRL_TEXT || m_controlType > CTRL_EDFIELD) {
        KX_ASSERT_FAILED();
        part = u"TextBox";
    }
    // For CTRL_DATE (9) this gives ".clsJGCComboBox3D", and for CTRL_PASSWORD (14)
    // ".clsJGCTextBox3D".
    const std::u16string selector = u".clsJGC" + std::u16string(part) + u"3D";
    std::u16string value;
    // The lookups in this method share the one buffer `value`, so its content is good only until
    // the next lookup.
    const auto color = [&](std::u16string_view key, COLORREF& member) {
        if (StyleKey(selector, key, value)) ParseHTMLColor(value, member);
    };
    color(u"JBACKGROUND-COLOR", m_bgColor);
    color(u"JBACKGROUND-COLOR-DISABLED", m_disabledBgColor);
    color(u"JBACKGROUND-COLOR-READONLY", m_readOnlyBgColor);
    color(u"JCOLOR-CASE-REQUIRED", m_requiredColor);
    color(u"JBORDER-COLOR", m_borderColor);
    m_borderStyle = IsCheckOrRadio(m_controlType) ? 0 : 1;
    if (StyleKey(selector, u"JCOLOR", value)) {
        ParseHTMLColor(value, m_textColor);
        DropFonts();
    }
    if (StyleKey(selector, u"JFONT-FAMILY", value)) {
        m_fontName = SelectAvailableFontFamily(value, popup_detail::UICharSet());
        DropFonts();
    }
    if (StyleKey(selector, u"JFONT-SIZE", value)) {
        // The limits are those of JGC_ATTR_FONTSIZE. "12" is used; "0" is a number out of range,
        // so it is reported and the old size stays; text that is no number is passed over without
        // a report.
        if (const auto size = platform::ParseInt32(value); size && *size >= 1 && *size <= kMaxFontPoints) {
            m_fontSize = *size;
        } else if (size) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_GENCTL, u"CKXJGenCtrl - the font size %s of %s is not used",
                     value, selector);
        }
    }
    // A key that is present but not a number sets 0 rows, while an absent key keeps the earlier
    // count.
    if (StyleKey(selector, u"JVISIBLEITEMS", value))
        m_visibleListRows = platform::ParseInt32(value).value_or(0);
    color(u"JBACKGROUND-COLOR-HIGHLIGHT", m_highlightColor);
    // Read last on purpose of order: the colour of the main class wins over the one the type's own
    // class gave just before.
    if (StyleKey(u".clsJGCMain", u"JBACKGROUND-COLOR-HIGHLIGHT", value))
        ParseHTMLColor(value, m_highlightColor);
}

HRESULT CKXJGenCtrl::SetMSFTPaintReqd(VARIANT_BOOL required) {
    m_bMSFTPaintRequired = required == VARIANT_TRUE;
    return S_OK;
}

// The field stays usable afterwards: its settings and windows are kept, and the flag asks for a
// new layout.
HRESULT CKXJGenCtrl::FreeResources() {
    DropBrush();
    DropFonts();
    m_hButtonBitmap = nullptr;
    m_bRelayout = true;
    return S_OK;
}

// A null site means that the host lets the control go. The window is then hidden and not
// destroyed, so a later site finds it and no second one is made. The answer is S_OK even when the
// base class or the making of the window fails.
HRESULT CKXJGenCtrl::SetClientSite(IOleClientSite* site) {
    if (!site) {
        ReleasePopups();
        // The window lives in the site's window: left on show there, it would stay over the page that
        // replaces this one (a frame navigated away from the view keeps showing the view's fields).
        if (m_hWnd) platform::ShowWindow(m_hWnd, SW_HIDE);
    }
    // The element hosts this control in turn: holding it past the page would keep both alive.
    m_spHostElement.Reset();
    (void)WindowedControl::SetClientSite(site);
    // The control is always windowed: its window lives in the site's window from the moment it is sited.
    if (site && !m_hWnd)
        (void)CreateWindowInSite(site, [this](HWND parent) {
            // The window starts with an empty rectangle, as its place is not known yet;
            // SetObjectRects gives it one later. A null result tells the caller that no window was
            // made.
            return CreateControlWindow(parent, RECT{0, 0, 0, 0}) ? m_hWnd : nullptr;
        });
    return S_OK;
}

void CKXJGenCtrl::SetBackgroundColor(COLORREF color) {
    // An unchanged colour costs neither a new brush nor a repaint.
    if (color == m_bgColor) return;
    m_bgColor = color;
    DropBrush();
    InvalidateControl();
}

void CKXJGenCtrl::SetTextAlignment(int alignment) {
    if (alignment == m_textAlignment) return;
    m_textAlignment = alignment;
    // The present children were made for the old alignment, so they are released to be made again.
    ReleaseChildWindows();
}

// Sets the whole format at once, with the three characters kept in the order given. There is no
// test for an unchanged format, so each call releases the child windows.
void CKXJGenCtrl::SetNumberFormat(int32_t fractionDigits, uint16_t first, uint16_t second, uint16_t third,
                                  int32_t groupSize, int32_t value) {
    m_numberFormat.fractionDigits = fractionDigits;
    m_numberFormat.formatChars[0] = first;
    m_numberFormat.formatChars[1] = second;
    m_numberFormat.formatChars[2] = third;
    m_numberFormat.groupSize = groupSize;
    m_numberFormat.formatValue = value;
    ReleaseChildWindows();
}

bool CKXJGenCtrl::SetCurrencyCode(std::u16string_view code) {
    // An empty code is refused and the earlier one stays; SetExchangeDate treats an empty date in
    // the same way.
    if (code.empty()) return false;
    m_currencyCode = code;
    return true;
}

bool CKXJGenCtrl::SetExchangeDate(std::u16string_view date) {
    if (date.empty()) return false;
    m_exchangeDate = date;
    return true;
}

bool CKXJGenCtrl::EventsEnabled() { return Shared().eventsEnabled; }
const std::u16string& CKXJGenCtrl::CachedUserAgent() { return Shared().userAgent; }
bool CKXJGenCtrl::SharedSetHandled() { return Shared().sharedSetHandled; }

void CKXJGenCtrl::SetSharedSetHandledForTesting(bool handled) { Shared().sharedSetHandled = handled; }

HRESULT CreateFieldControl(const IID& iid, void** object) {
    // The local pointer holds the object while it is asked for the interface, and the caller gets
    // a reference of its own. If the interface is not supported, the local release is the last one
    // and the object goes.
    platform::ComPtr<CKXJGenCtrl> control;
    const HRESULT hr = platform::CreateComObject(&control);
    if (FAILED(hr)) return hr;
    return control->QueryInterface(iid, object);
}
