// The applet's controls in the page and in the data: binding each control to its native field control,
// showing values in the native control or as HTML beside it, storing edits in private fields or the
// business component, posting pending changes, the row counter and the query message, drop-down values,
// and the lookups of controls by name.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "app/axapp.h"
#include "busdata/axfield.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/copropertyset.h"
#include "foundation/typelib/ikxapp.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "platform/base/environment.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/ui/styles.h"
#include "platform/ui/window.h"
#include "views/axapplet.h"
#include "views/axview.h"

namespace {

using platform::EqualsNoCase;

// Whether the native controls get their text alignment: the variable unset, "t", or only for "JText".
std::optional<std::u16string> g_textAlignmentSetting;

// A variable set to anything but "t" narrows the alignment to one type: with "f", JText still gets
// it and JDatePick does not.
bool SendsTextAlignment(std::u16string_view uiType) {
    return !g_textAlignmentSetting || EqualsNoCase(*g_textAlignmentSetting, u"t") || uiType == u"JText";
}

// The platform's input scope for a pen-driven field; 0 without a tablet.
int32_t GetTabletInputScope(std::u16string_view uiType) {
    if (platform::GetSystemMetrics(SM_TABLETPC) == 0) return 0;
    if (uiType == u"URL") return 1;
    if (uiType == u"number") return 29;
    if (uiType == u"JDatePick" || uiType == u"JDateTimePick") return 22;
    if (uiType == u"JCurrencyCalc") return 21;
    if (uiType == u"Mailto") return 5;
    return 0;
}

// The J prefix marks a hosted native control. JavaApplet merely shares the letter, so it is ruled
// out here and started by InitJavaApplet from BindControls instead.
bool HasNativeControl(std::u16string_view uiType) {
    return (uiType.starts_with(u"J") && uiType != u"JavaApplet") || uiType == u"URL" || uiType == u"Mailto";
}

// A null element is accepted, so callers can pass on the result of a lookup that found nothing.
void SetDisplay(IHTMLElement* element, std::u16string_view display) {
    platform::ComPtr<IHTMLStyle> style;
    if (element && SUCCEEDED(element->get_style(style.Receive())) && style)
        (void)style->put_display(BSTR(display));
}

// Whether the element shows this HTML (as the browser writes it back) with this display.
bool Shows(IHTMLElement* element, std::u16string_view html, std::u16string_view display) {
    // A null element or a failed call counts as not showing, so the caller falls back to writing
    // the HTML. The text comparison is exact, including case and spacing.
    platform::ComPtr<IHTMLStyle> style;
    BSTR shown;
    BSTR current;
    return element && SUCCEEDED(element->get_style(style.Receive())) && style &&
           SUCCEEDED(style->get_display(&shown)) && shown.Text() == display &&
           SUCCEEDED(element->get_innerHTML(&current)) && current.Text() == html;
}

// Text made up only of blanks gives an empty string. For "  Name " the first kept position is 2
// and the last is 5, so four characters are copied.
std::u16string Trim(std::u16string_view text) {
    const size_t first = text.find_first_not_of(u" \t\r\n");
    if (first == std::u16string_view::npos) return {};
    const size_t last = text.find_last_not_of(u" \t\r\n");
    return std::u16string(text.substr(first, last - first + 1));
}

}  // namespace

namespace views {

// The setting is kept for the whole process. Until this runs it counts as unset, so all native
// types get their alignment, and a later change of the variable is not noticed without another
// call.
void LoadTextAlignmentSetting() {
    g_textAlignmentSetting = platform::CurrentEnvironment().Get(u"KARVEL_USE_TEXT_ALIGNMENT");
}

}  // namespace views

// ----- Binding a control to the page -----

void CKXAxApplet::CreateGenControl(CKXAxControl* control) {
    // Binding runs in a fixed order: find the page object, take its native interface, set its
    // type, then its attributes, then the callback and last the automation entry. An early return
    // leaves the later steps undone. The other methods take an empty m_spCtrl to mean that there
    // is no native control.
    const std::u16string& uiType = control->m_uiType;
    if (uiType == u"null") return;
    const int32_t inputScope = GetTabletInputScope(uiType);
    if (!HasNativeControl(uiType)) return;

    platform::ComPtr<IHTMLElement> element;
    if (!GetElementById(control->m_inputName, element.Receive()) || !element) return;
    (void)element->setAttribute(BSTR(u"TABINDEX"), VARIANT(control->m_HTMLSequence), 0);
    // Only an OBJECT element can host a native control. Any other element keeps its tab index from
    // the line above, and m_spCtrl is left as it was.
    if (!element.As<IHTMLObjectElement>()) return;
    control->m_spCtrl = GetHostedControl<IKXJGenCtrl>(element.Get());
    if (!control->m_spCtrl) {
        KX_ASSERT_FAILED_MSG(u"Error: QueryInterface(IKXJGenCtrl)");
        return;
    }
    IKXJGenCtrl& native = *control->m_spCtrl;

    std::u16string typeName;
    // The name sent to the native control comes from the first rule that fits: the fixed name for
    // a combo box, the table behind GetNativeControlType, the popup kind for an edit field, and
    // last the type without its leading J. By that last rule JCalculator would become Calculator,
    // while URL stays as it is.
    if (uiType == u"JComboBox") {
        typeName = u"combo";
    } else if (!GetNativeControlType(uiType, typeName)) {
        if (control->m_bEditField) {
            typeName = control->m_popupAppletType == u"Mvg"      ? u"mvg"
                       : control->m_popupAppletType == u"EffDat" ? u"edfield"
                                                                 : u"picklist";
        } else {
            typeName = uiType.starts_with(u"J") ? uiType.substr(1) : uiType;
        }
    }
    const bool inQuery = m_pBusComp && m_pBusComp->IsInQueryState();
    BSTR currentType;
    (void)native.get_ControlType(&currentType);
    // The type is put only when it differs, ignoring case, so binding again does not set it anew.
    // The background and three-state flag go along with a change of type. For check boxes
    // ShowControlValue renews the flag later, as the query state may have changed by then.
    if (!EqualsNoCase(currentType.Text(), typeName)) {
        (void)native.put_ControlType(BSTR(typeName));
        if (uiType == u"JCheckBox" || uiType == u"JRadioButton") {
            (void)native.SetAttribute(JGC_ATTR_BGCOLOR, VARIANT(BSTR(u"#f0f0f0")));
            (void)native.SetAttribute(JGC_ATTR_TRISTATECHECKBOX, VARIANT(platform::ToVariantBool(inQuery)));
        }
    }
    (void)native.SetAttribute(JGC_ATTR_TEXTRTL, VARIANT(platform::ToVariantBool(control->m_bRTL)));
    (void)native.SetAttribute(JGC_ATTR_INPUTMETHOD, VARIANT(BSTR(control->m_inputMethod)));
    (void)native.SetAttribute(JGC_ATTR_DISPLAYFORMAT, VARIANT(BSTR(control->m_displayFormat)));
    (void)native.SetAttribute(JGC_ATTR_HIGHLIGHT, VARIANT(platform::ToVariantBool(control->m_bHighlight)));
    if (SendsTextAlignment(uiType))
        (void)native.SetAttribute(JGC_ATTR_TEXTALIGNMENT, VARIANT(BSTR(control->m_justification)));

    if (uiType == u"JDatePick" || uiType == u"JDateTimePick" || uiType == u"JDateTimeZonePick" ||
        uiType == u"JCalculator" || uiType == u"JCurrencyCalc") {
        if (!control->m_displayFormat.empty())
            (void)native.SetAttribute(JGC_ATTR_DISPLAYFORMAT, VARIANT(BSTR(control->m_displayFormat)));
    } else if (uiType == u"JRTCEmbedded") {
        (void)native.SetAttribute(JGC_ATTR_RTC_ALWAYS_SHOW_TOOLBARS,
                                  VARIANT(platform::ToVariantBool(control->m_bRTCAlwaysShowToolbars)));
        (void)native.SetAttribute(JGC_ATTR_RTC_LAUNCHPAD_ENABLED,
                                  VARIANT(platform::ToVariantBool(control->m_bRTCLaunchpadEnabled)));
        (void)native.SetAttribute(JGC_ATTR_RTC_EMBED_IMAGE_ENABLED,
                                  VARIANT(platform::ToVariantBool(!control->m_RTCGraphicField.empty())));
        (void)native.SetAttribute(JGC_ATTR_RTC_EMBED_LINK_ENABLED,
                                  VARIANT(platform::ToVariantBool(!control->m_RTCLinkField.empty())));
    } else if (uiType == u"JRadioButton") {
        // A radio button cannot be set up without its group's data, so binding stops here, before
        // the focus check and the callback.
        if (!control->m_pRadioGroupPropSet) {
            KX_ASSERT_FAILED_MSG(u"CKXAxApplet::CreateGenControl - radio button group property set is null.");
            return;
        }
        // A copy is handed over, so whatever the conversion does to it, the control's own property
        // set is unchanged for the next binding.
        CKXAxPropertySet copy(*control->m_pRadioGroupPropSet);
        platform::ComPtr<IKXPropertySet> radioInfo;
        platform::ComPtr<IDispatch> radioDispatch;
        if (SUCCEEDED(CKXCoPropertySet::MoveDataIntoNewCOM(copy, radioInfo.Receive())) &&
            SUCCEEDED(radioInfo.As(&radioDispatch))) {
            (void)native.SetAttribute(JGC_ATTR_RADIOINFO, VARIANT(radioDispatch.Get()));
        }
    }
    if (inputScope != 0) (void)native.SetAttribute(JGC_ATTR_TABLET_CTRL_CONTEXT, VARIANT(inputScope));

    // The callback is attached further down, so focus that the native control already holds is
    // asked for here and passed to the view.
    VARIANT_BOOL hasFocus = VARIANT_FALSE;
    if (SUCCEEDED(native.HasFocus(&hasFocus)) && hasFocus == VARIANT_TRUE && m_pView)
        m_pView->SetFocusControl(control);

    // The native control reports back through the control's own COM object, which must offer
    // IKXControlUI. DeleteControls takes this link away again before the control goes.
    platform::ComPtr<IKXCoObjectInternal> face;
    platform::ComPtr<IKXControlUI> callback;
    if (FAILED(control->GetCOMObject(face.Receive())) || !face || FAILED(face.As(&callback)) || !callback ||
        FAILED(native.SetCallbackInterface(callback.Get(), 0))) {
        KX_ASSERT_FAILED_MSG(u"Failed to set the control face as the native control's callback.");
        return;
    }
    if (GetAxApp().HasCAS()) AddAutomationChild(*control);
}

// The description is positional: name, display name, required flag, data type, input name, object
// type, password flag. The receiver gets one encoded string, so the order must not change. A
// control without a component field is described as not required and of type JText. The control
// must already have its native control, as m_spCtrl is used without a test.
void CKXAxApplet::AddAutomationChild(CKXAxControl& control) {
    CKXAtlStringArray description;
    description.Add(control.GetName());
    description.Add(control.m_displayName);
    const CKXAxField* field =
        m_pBusComp && !control.m_fieldName.empty() ? m_pBusComp->FindField(control.m_fieldName) : nullptr;
    description.Add(field && field->m_bIsRequired ? u"Y" : u"N");
    description.Add(field ? field->m_dataType : u"JText");
    description.Add(control.m_inputName);
    description.Add(u"OBJTYPE_CONTROL");
    description.Add(control.m_uiType == u"JPassword" ? u"Y" : u"N");
    std::u16string encoded;
    CKXAxUtil::EncodeStringArray(description, encoded);

    platform::ComPtr<IKXCoObjectInternal> appFace;
    platform::ComPtr<IKXApp> app;
    platform::ComPtr<IKXCoObjectInternal> appletFace;
    platform::ComPtr<IKXAutomation> appletAutomation;
    if (FAILED(GetAxApp().GetCOMObject(appFace.Receive())) || !appFace || FAILED(appFace.As(&app)) ||
        FAILED(GetCOMObject(appletFace.Receive())) || !appletFace ||
        FAILED(appletFace.As(&appletAutomation))) {
        KX_ASSERT_FAILED_MSG(u"Failed to get the faces for the control's automation.");
        return;
    }
    // The child is registered only once the native control has accepted its properties. It is
    // registered under the control's name, and DeleteControls removes it by the same name.
    if (SUCCEEDED(
            control.m_spCtrl->SetAutomationProperties(app.Get(), appletAutomation.Get(), BSTR(encoded))))
        (void)appletFace->AddChild(OBJTYPE_CONTROL, BSTR(control.GetName()), control.m_spCtrl.Get());
}

// ----- Showing values -----

bool CKXAxApplet::BindControls() {
    // Brings the controls in line with the current data, then the toggle selection, buttons,
    // focus, counter and watermark. The result is false only when a Java applet fails to start.
    // The loop then ends at once, so later controls and everything after the loop are not
    // refreshed.
    for (auto& control : m_controlArray) {
        if (control->m_uiType == u"JavaApplet") {
            // Errors that were pending before the start are saved and put back afterwards in their
            // old order, replacing whatever the start left in the list. If there were none, the
            // errors of the start itself stay.
            std::vector<std::pair<std::u16string, std::u16string>> earlier;
            for (int i = 0; i < static_cast<int>(GetErrorCount()); ++i)
                earlier.emplace_back(GetErrorCode(i), GetErrorMsg(i));
            if (!InitJavaApplet(control->GetInputName())) return false;
            if (!earlier.empty()) {
                ClearErrors();
                for (const auto& [code, text] : earlier)
                    (void)AddError(code, text, true);
            }
            continue;
        }
        if (control->m_spCCCtrl) (void)control->m_spCCCtrl->Refresh();
        // Without a component field or a private field there is no value to fetch, so such a
        // control is left as it is, and so is a link.
        if ((control->m_fieldName.empty() && !IsPrivateField(control->GetName())) ||
            control->m_uiType == u"Link")
            continue;
        std::u16string value;
        GetControlValue(control.get(), true, value);
        SetControlEditable(control.get(), CanUpdateControl(control->GetName()));
        ShowControlValue(control.get(), value);
    }
    ShowToggleSelection();
    UpdateButtons();
    if (!m_firstButtonName.empty()) {
        // The name is taken out before it is used, so the focus is moved once and not again at the
        // next binding.
        const std::u16string name = std::exchange(m_firstButtonName, std::u16string());
        FocusControlOrButton(name);
    }
    RefreshRowCounter();
    UpdateCsqWatermark();
    return true;
}

bool CKXAxApplet::RenderControls() {
    // Puts the controls into a blank state before any data is bound. A tab index of -1 takes the
    // object out of the tab order until CreateGenControl gives it its real sequence number.
    for (auto& control : m_controlArray) {
        if (!control) {
            KX_ASSERT_FAILED_MSG(u"Null control in CKXAxApplet::RenderControls.");
            continue;
        }
        platform::ComPtr<IHTMLElement> object;
        if (GetElementById(control->GetInputName(), object.Receive()) && object)
            (void)object->setAttribute(BSTR(u"TABINDEX"), VARIANT(int32_t{-1}), 0);
        (void)UpdateControlHighlight(control.get(), false);
        if (control->m_uiType == u"JavaApplet" || control->m_uiType == u"ActiveXControl") continue;
        if (control->m_spCCCtrl) NotifyCustomControl(*control, 1, VARIANT());
        if ((control->m_fieldName.empty() && !IsPrivateField(control->GetName())) ||
            control->m_uiType == u"Link")
            continue;
        // The control is made editable for now, and BindControls sets the real permission later.
        // An empty value does not take the HTML path of ShowControlValue, so a native control
        // shows itself and not its span.
        SetControlEditable(control.get(), true);
        ShowControlValue(control.get(), u"");
        // ShowControlValue has already done this for a control with a native control. What is left
        // are controls without one, for which it returns before it looks at m_bObjectVisible.
        if (!control->m_bObjectVisible) {
            control->m_bObjectVisible = true;
            SetDisplay(object.Get(), u"block");
            platform::ComPtr<IHTMLElement> span;
            if (GetElementById(control->GetInputName() + u"_s", span.Receive()) && span) {
                SetDisplay(span.Get(), u"none");
                (void)span->put_innerHTML(BSTR(u"&nbsp;"));
            }
        }
    }
    if (m_spRowCounterSpan) (void)m_spRowCounterSpan->put_innerHTML(BSTR(u"."));
    return true;
}

// Shows a value in one of three ways. Without a native control, four types get it written into
// their page element and the others are left alone. With one, a read-only value may appear as HTML
// in a span beside the hidden object, whose id is the input name plus "_s". Otherwise the value
// goes into the native control itself. GetControlText reads back by the same division, so the two
// must be changed together.
void CKXAxApplet::ShowControlValue(CKXAxControl* control, std::u16string_view value) {
    const std::u16string inputName = control->GetInputName();
    if (!control->m_spCtrl) {
        const std::u16string& type = control->m_uiType;
        if (type != u"ChartControl" && type != u"ImageControl" && type != u"null" && type != u"PlainText")
            return;
        platform::ComPtr<IHTMLElement> element;
        if (!GetElementById(inputName, element.Receive()) || !element) return;
        if (type != u"PlainText") {
            // A value is data: an image value shows its picture, and markup only what the allow-list keeps.
            (void)element->put_innerHTML(
                BSTR(type == u"ImageControl" ? CKXAxUtil::ImageHTML(value) : CKXAxUtil::SafeHTML(value)));
            return;
        }
        // In query state plain text is blank, whatever value was passed in. Encoding comes before
        // GetValueHTML, so that the value is escaped and not the markup that call may put around
        // it.
        std::u16string text =
            m_pBusComp && m_pBusComp->IsInQueryState() ? std::u16string() : std::u16string(value);
        if (control->m_bEncodePlainText) text = CKXAxUtil::HTMLEncode(text);
        (void)element->put_innerHTML(BSTR(control->GetValueHTML(text)));
        return;
    }

    IKXJGenCtrl& native = *control->m_spCtrl;
    // A non-breaking space is the filler for an empty span. It is turned back into empty text
    // here, so that the filler does not show up as a value.
    std::u16string text = EqualsNoCase(value, u"&nbsp;") ? std::u16string() : std::u16string(value);
    // The control's object and the span that shows a read-only value are looked for only where they are
    // used: a search walks the page, and an editable control whose object shows has no use for either.
    platform::ComPtr<IHTMLElement> object;
    bool objectSought = false;
    // The flag records that the search was made, not that it succeeded, so a missing element is
    // not looked for twice. After the first call the pointer can be read directly.
    const auto findObject = [&]() -> IHTMLElement* {
        if (!std::exchange(objectSought, true)) (void)GetElementById(inputName, object.Receive());
        return object.Get();
    };
    platform::ComPtr<IHTMLElement> span;
    bool spanSought = false;
    const auto findSpan = [&]() -> IHTMLElement* {
        if (!std::exchange(spanSought, true)) (void)GetElementById(inputName + u"_s", span.Receive());
        return span.Get();
    };
    if (control->m_uiType == u"PlainText") text = CKXAxUtil::HTMLEncode(text);
    // HTML is used for a non-empty, read-only value of a control that asks for it. A check box
    // stays native so that its box is seen. The element lookups stand last, so the cheaper tests
    // can rule them out, and at least one of the two elements must exist for the HTML to have a
    // place.
    const bool asHTML = !text.empty() && control->m_bShowBase && !CanUpdateControl(control->GetName()) &&
                        control->m_uiType != u"JCheckBox" && !control->m_bIsSpan &&
                        (findObject() || findSpan());
    // The condition stops at the object when that is found, so the span may not have been looked
    // for yet. It has to be sought before it is used below, or a second span with the same id
    // would be inserted.
    if (asHTML) {
        (void)findSpan();
        std::u16string html = control->GetValueHTML(text);
        // m_bObjectVisible mirrors what the page shows, so the display is switched only on a
        // change between object and span.
        if (control->m_bObjectVisible) {
            control->m_bObjectVisible = false;
            SetDisplay(object.Get(), u"none");
            SetDisplay(span.Get(), u"inline");
        }
        // The filler keeps the span from being empty, and GetControlText reads it back as an empty
        // value.
        if (html.empty()) html = u"&nbsp;";
        // Without a span the object is sure to exist, since the condition above needed one of the
        // two. The new span goes right after it, with the id by which the next call finds it.
        if (span) {
            (void)span->put_innerHTML(BSTR(html));
        } else {
            (void)object->insertAdjacentHTML(
                BSTR(u"afterEnd"),
                BSTR(u"<SPAN id=\"" + CKXAxUtil::HTMLEncode(inputName + u"_s") + u"\">" + html + u"</SPAN>"));
        }
        (void)native.put_Dirty(VARIANT_FALSE);
        return;
    }

    // The way back from HTML to the native control: the object is shown again, and the span is
    // hidden and blanked so that it does not keep the old value.
    if (!control->m_bObjectVisible) {
        control->m_bObjectVisible = true;
        SetDisplay(findObject(), u"block");
        if (findSpan()) {
            SetDisplay(span.Get(), u"none");
            (void)span->put_innerHTML(BSTR(u"&nbsp;"));
        }
    }
    const bool inQuery = m_pBusComp && m_pBusComp->IsInQueryState();
    if (control->m_uiType == u"JCheckBox")
        (void)native.SetAttribute(JGC_ATTR_TRISTATECHECKBOX, VARIANT(platform::ToVariantBool(inQuery)));
    (void)native.put_value(BSTR(std::move(text)));
    platform::ComPtr<IAxLocale> locale = GetLocaleOrAssert(u"Cannot retrieve Locale from App.");
    if (!locale) return;
    // The text stays empty outside a query, for a control that does not ask for a watermark or for
    // one that cannot be updated. Sending the empty text is what removes a watermark left from an
    // earlier query.
    std::u16string watermark;
    if (inQuery && control->m_bQueryWatermark && CanUpdateControl(control->GetName())) {
        BSTR localText;
        if (SUCCEEDED(locale->GetLocalString(BSTR(u"IDS_ZOR_CSQ_WATERMARK"), &localText)))
            watermark = localText.Text();
    }
    // The active control is skipped, so the watermark does not change in the control being worked
    // in.
    if (control != m_pActiveControl)
        (void)native.SetAttribute(JGC_ATTR_WATERMARKTEXT, VARIANT(BSTR(watermark)));
    (void)native.put_Dirty(VARIANT_FALSE);
}

std::u16string CKXAxApplet::GetControlText(CKXAxControl* control) {
    // Reads the value from where ShowControlValue put it. For a read-only control shown as HTML
    // that is the span, and the result is then its markup as the browser returns it, not the raw
    // value. A missing span reads as empty, which fits an empty value that was not shown as HTML.
    if (!control || !control->m_spCtrl) return {};
    if (!control->m_bShowBase || CanUpdateControl(control->GetName()) || control->m_uiType == u"JCheckBox") {
        BSTR value;
        (void)control->m_spCtrl->get_value(&value);
        return value.Text();
    }
    platform::ComPtr<IHTMLElement> span;
    BSTR html;
    if (!GetElementById(control->GetInputName() + u"_s", span.Receive()) || !span ||
        FAILED(span->get_innerHTML(&html)))
        return {};
    return EqualsNoCase(html.Text(), u"&nbsp;") ? std::u16string() : html.Text();
}

void CKXAxApplet::RefreshFieldControls(std::u16string_view field) {
    // Several controls may show the same field, so the loop does not stop at the first match. The
    // value is fetched for each control anew, because GetControlValue works from the control and
    // not from the field alone.
    for (auto& control : m_controlArray) {
        if (control->m_fieldName != field || control->m_uiType == u"Link") continue;
        std::u16string value;
        GetControlValue(control.get(), true, value);
        ShowControlValue(control.get(), value);
        if (control->m_spCCCtrl) NotifyCustomControl(*control, 4, VARIANT(BSTR(field)));
    }
}

// ----- Reading values -----

std::u16string CKXAxApplet::GetControlValueByName(std::u16string_view name) {
    CKXAxControl* control = GetControl(name);
    return control ? GetControlText(control) : std::u16string();
}

// The out-pointer is cleared before the lookup, so the caller finds null after a failure. On
// success the caller holds a COM reference and must release it.
bool CKXAxApplet::GetControlElement(std::u16string_view name, IHTMLElement** element) {
    if (!element) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApplet::GetControlElement called without an out-pointer.");
        return false;
    }
    *element = nullptr;
    CKXAxControl* control = GetControl(name);
    return control && !control->m_inputName.empty() && GetElementById(control->m_inputName, element);
}

void CKXAxApplet::GetFieldValue(CKXAxControl* control, std::u16string& value) {
    // A private field is found by the control's name, a component field by its field name. The
    // private one wins when both exist, and without a component the value is empty.
    if (const CKXAxPrivateField* field = GetPrivateField(control->GetName())) {
        value = field->Value();
    } else {
        value = m_pBusComp ? m_pBusComp->GetFieldValue(control->m_fieldName) : std::u16string();
    }
}

void CKXAxApplet::GetFieldOrQueryValue(CKXAxControl* control, std::u16string& value) {
    // In query state the result is the search criterion of the component field, not record data. A
    // control without a field name then gives an empty string, as private fields are not consulted
    // on that path.
    value.clear();
    if (!m_pBusComp || !m_pBusComp->IsInQueryState()) {
        GetFieldValue(control, value);
    } else if (!control->m_fieldName.empty()) {
        (void)m_pBusComp->GetFieldSearchSpec(control->m_fieldName, value);
    }
}

void CKXAxApplet::ComposeControlValue(CKXAxControl* control, std::u16string& value) {
    // Fills the control's message template. With 1 mapped to a field holding Smith and 2 to one
    // holding Sales, "%1 (%2)" becomes "Smith (Sales)". Without a component the template is
    // returned with its placeholders in place.
    value = control->m_msgTemplate;
    if (value.empty() || !m_pBusComp) return;
    for (const auto& entry : control->m_msgFieldMap) {
        // As the component shows the field, in its row's currency and with its own decimals; a field it
        // cannot show is its value as it is.
        std::u16string fieldValue;
        if (!m_pBusComp->GetFormattedValue(entry.Value(), u"", fieldValue))
            fieldValue = m_pBusComp->GetFieldValue(entry.Value());
        const std::u16string placeholder = u"%" + entry.Key();
        // The search goes on behind the inserted text, so a value that contains the same
        // placeholder is not expanded again and the loop comes to an end.
        for (size_t pos = 0; (pos = value.find(placeholder, pos)) != std::u16string::npos;
             pos += fieldValue.size())
            value.replace(pos, placeholder.size(), fieldValue);
    }
}

// ----- Storing edits and posting them -----

bool CKXAxApplet::SetControlValueByName(std::u16string_view name, std::u16string_view value) {
    // The value is shown before it is stored. If the component rejects it, SetControlValue shows
    // the old value over it. In the opposite order the rejected value would stay on the page.
    CKXAxControl* control = GetControl(name);
    if (!control) return false;
    ShowControlValue(control, value);
    return UpdateControlValue(control, value);
}

bool CKXAxApplet::UpdateControlValue(CKXAxControl* control, std::u16string_view value) {
    // While the busy state is held nothing is stored, and the call still reports success. After
    // that an unchanged value ends the call too, so it neither marks anything dirty nor causes a
    // post.
    if (GetAxApp().IsBusyHeld()) return true;
    std::u16string current;
    GetControlValue(control, true, current);
    return current == value || SetControlValue(control, value);
}

bool CKXAxApplet::SetControlValue(CKXAxControl* control, std::u16string_view value) {
    // Stores into the private field if the control has one, otherwise into the business component.
    // The old value is read before the store, as it is needed afterwards to undo the display and
    // to tell whether the value changed. A control with neither place to store reports success.
    std::u16string old;
    if (CKXAxPrivateField* field = GetPrivateField(control->GetName())) {
        old = field->Value();
        // A private field holds a list, and the edit goes into its first entry, which is created
        // if the list is empty. Both dirty flags are set even for an equal value; the applet's
        // flag is the one NeedsPost looks at.
        if (field->m_values.IsEmpty()) {
            field->m_values.Add(std::u16string(value));
        } else if (field->m_values[0] != value) {
            field->m_values.SetAt(0, std::u16string(value));
        }
        field->m_bDirty = true;
        m_bPrivateFieldsDirty = true;
    } else {
        if (control->m_fieldName.empty() || !m_pBusComp) return true;
        GetControlValue(control, true, old);
        // If the component refuses the value, its errors are copied to the applet, the old value
        // is shown again and the call fails before anything is posted.
        if (!m_pBusComp->SetFormattedValue(control->m_fieldName, value, control->m_displayFormat, {},
                                           control->m_currField)) {
            CopyErrors(m_pBusComp);
            ShowControlValue(control, old);
            return false;
        }
    }
    const CKXAxField* field =
        m_pBusComp && !control->m_fieldName.empty() ? m_pBusComp->FindField(control->m_fieldName) : nullptr;
    // A field marked to post its changes is posted after each store, changed or not. A bounded
    // pick field is posted only when the value differs from the old one and the component is not
    // client-only.
    if (field &&
        (field->m_bPostChanges || (value != old && field->m_bBoundedPick && !m_pBusComp->IsClientOnly())))
        return PostChangeToBC(false, control->m_fieldName, false);
    return true;
}

bool CKXAxApplet::NeedsPost(std::u16string_view field, bool bWriteRecord) {
    // The field of the active control counts as pending by itself, even if the component has
    // nothing to commit. Dirty private fields count only together with a component, and open files
    // only when the record is to be written.
    if (!field.empty() && m_pActiveControl && m_pActiveControl->m_fieldName == field) return true;
    if (m_pBusComp && (m_bPrivateFieldsDirty || m_pBusComp->IsCommitPending())) return true;
    return bWriteRecord && HasOpenFiles();
}

bool CKXAxApplet::PostChangeToBC(bool bWriteRecord, std::u16string_view field, bool bPostField) {
    CKXAxPropertySet input;
    // With no change and no deletion pending there is nothing to send, and the call succeeds with
    // the error list cleared. A pending deletion alone is enough to go on.
    const bool needsPost = NeedsPost(field, bWriteRecord);
    const bool deletePending = m_pBusComp && m_pBusComp->IsDeletePending();
    if (!needsPost && !deletePending) {
        ClearErrors();
        return true;
    }
    if (bWriteRecord) {
        // The property is set only when the deletion is all there is to write. If there are
        // changes as well, the request goes out without it.
        if (deletePending && !needsPost) input.SetProperty(u"ZORDO", u"1");
        // If the method cannot be invoked now, the call still returns success and sends nothing,
        // so callers cannot take true as proof that a record was written.
        if (CanInvokeMethod(u"WriteRecord")) return InvokeMethod(u"WriteRecord", input);
        ClearErrors();
        return true;
    }
    if (!field.empty()) input.SetProperty(u"ZORPOC", field);
    if (bPostField) input.SetProperty(u"ZORPF", u"Y");
    return InvokeMethod(u"PostChanges", input);
}

bool CKXAxApplet::UndoPendingChanges() {
    // Query state is tested first, so during a query the query is undone, even if the component
    // also reports a pending commit or deletion. Having nothing to undo counts as success.
    if (!m_pBusComp) return true;
    std::u16string_view method;
    if (m_pBusComp->IsInQueryState()) {
        method = u"UndoQuery";
    } else if (m_pBusComp->IsCommitPending() || m_pBusComp->IsDeletePending()) {
        method = u"UndoRecord";
    } else {
        ClearErrors();
        return true;
    }
    CKXAxPropertySet input;
    return InvokeMethod(method, input);
}

// ----- Row counter and query message -----

void CKXAxApplet::GetRowCounterRange(int32_t& first, int32_t& size) {
    // Works out the number of the first row on display and how many rows are displayed, at least
    // one. A first of 0 stands for no records, and a negative one counts from the end, as
    // UpdateRowCounter reads it.
    size = m_pNotifyObj ? m_pNotifyObj->m_worksetSize : 1;
    if (size < 1) size = 1;
    if (!m_pBusComp || (m_pBusComp->IsNumRowsKnown() && m_pBusComp->GetNumRows() == 0)) {
        first = 0;
        return;
    }
    // Current row number less active row gives the number of row 0, and the workset start moves
    // that to the applet's first row. With a start of 10, current row 23 and active row 12, the
    // first row is 21.
    first = m_pBusComp->GetWorksetStart(m_ntfyId) + m_pBusComp->GetCurRowNum() - m_pBusComp->GetActiveRow();
}

int32_t CKXAxApplet::GetFirstRowNumber() {
    int32_t first = 0;
    int32_t size = 1;
    GetRowCounterRange(first, size);
    return first;
}

int32_t CKXAxApplet::GetLastRowNumber() {
    int32_t first = 0;
    int32_t size = 1;
    GetRowCounterRange(first, size);
    // The end of the window is capped by the row count: first 21, size 10 and 25 rows give 25, not
    // 30. A negative window passes through: first -8 and size 5 give -4.
    const int32_t rowCount = m_pBusComp ? m_pBusComp->GetNumRows() : 0;
    return std::min(rowCount, size + first - 1);
}

void CKXAxApplet::UpdateRowCounter() {
    if (!m_spRowCounterSpan) return;
    int32_t first = 0;
    int32_t size = 1;
    GetRowCounterRange(first, size);
    // The template's key is put together from the kind of applet and the position, and the
    // arguments must be added in the order its template expects. A size above 1 means a list and
    // adds the second number of the range.
    std::u16string key = size > 1 ? u"List Row Counter" : u"Form Row Counter";
    CKXAtlStringArray arguments;
    const auto add = [&](int32_t number) { arguments.Add(platform::Format(u"%d", number)); };
    if (first == 0) {
        key = u"No Records";
    } else if (first >= 1) {
        add(first);
        if (size > 1) add(GetLastRowNumber());
        // The component can be used without a test here, because GetRowCounterRange gives 0 when
        // there is none. A list showing rows 21 to 25 of 25 gets the arguments 21, 25, 25.
        add(m_pBusComp->GetNumRows());
        key += m_pBusComp->IsNumRowsKnown() ? u" Total Known" : u" Total Unknown";
    } else if (first >= -size) {
        // The window reaches the end of the set. With first -3 and size 5 a list gets the argument
        // 3, while a form, which comes here with -1, gets none.
        if (size > 1) add(-first);
        key += u" Last Record";
    } else {
        // The window lies wholly before the end, and the arguments are distances from the last
        // row. With first -8 and size 5 the last is -4, so they are 7 and 3.
        add(-first - 1);
        if (size > 1) add(-GetLastRowNumber() - 1);
        key += u" From Last";
    }
    std::u16string counterTemplate;
    GetAxApp().GetRowCounterTemplate(key, counterTemplate);
    const std::u16string html = CKXAxUtil::SubstituteArgs(counterTemplate, arguments);
    // Most refreshes leave the counter as it shows: then nothing is written, as a write lays the page out
    // again.
    if (Shows(m_spRowCounterSpan.Get(), html, u"inline")) return;
    // The new text is written while the span is hidden and shown once complete. The final display
    // must stay the one that the test above compares with, or each refresh would write again.
    SetDisplay(m_spRowCounterSpan.Get(), u"none");
    (void)m_spRowCounterSpan->put_innerHTML(BSTR(html));
    SetDisplay(m_spRowCounterSpan.Get(), u"inline");
}

void CKXAxApplet::RefreshRowCounter() {
    // The old reference is dropped first, because the span may belong to a page that has been
    // replaced. If the new page has no counter it stays empty, and UpdateRowCounter then does
    // nothing.
    m_spRowCounterSpan.Reset();
    if (GetElementById(u"k_" + m_id + u"_rc", m_spRowCounterSpan.Receive()) && m_spRowCounterSpan)
        UpdateRowCounter();
}

void CKXAxApplet::ShowQueryMessage(bool bShow) {
    platform::ComPtr<IAxLocale> locale = GetLocaleOrAssert(u"Cannot retrieve Locale from App.");
    if (!locale) return;
    const bool inQuery = m_pBusComp && m_pBusComp->IsInQueryState();
    // A request to show the message outside a query is ignored. A request to hide it goes on in
    // any state and writes an empty text.
    if (bShow && !inQuery) return;
    std::u16string text;
    if (bShow) {
        BSTR message;
        if (FAILED(locale->GetLocalString(BSTR(u"IDS_ZOR_CSQ_MSG"), &message)) || message.IsEmpty())
            KX_ASSERT_FAILED_MSG(u"Failed to get the query message text.");
        text = message.Text();
    }
    platform::ComPtr<IHTMLElement> element;
    if (GetElementById(u"ZORApplet" + m_id + u"_ctrlmsg", element.Receive()) && element)
        (void)element->put_innerHTML(BSTR(text));
}

// ----- Permissions of controls -----

bool CKXAxApplet::CanUpdateControl(std::u16string_view name) {
    // The tests run by rank. A read-only applet blocks all but private fields, then a flag stored
    // for the control decides, then a private field is allowed. Last the component decides, and in
    // query state it allows the update without asking about the record.
    const bool privateField = IsPrivateField(name);
    if (!m_bIsEditable && !privateField) return false;
    if (const bool* flag = m_canUpdateByName.Find(name)) return *flag;
    if (privateField) return true;
    return m_pBusComp && (m_pBusComp->IsInQueryState() || m_pBusComp->CanUpdate(true));
}

void CKXAxApplet::SetControlEditable(CKXAxControl* control, bool bEditable) {
    if (control && control->m_spCtrl)
        (void)control->m_spCtrl->SetAttribute(JGC_ATTR_READONLY,
                                              VARIANT(platform::ToVariantBool(!bEditable)));
}

// The map holds one character per workset row: with "YN1", rows 0 and 2 can be navigated and row 1
// cannot. A missing entry or a row outside the string means no.
bool CKXAxApplet::CanNavigate(std::u16string_view name) {
    const std::u16string* flags = m_canNavigateMap.Find(name);
    if (!flags || flags->empty() || !m_pBusComp) return false;
    const int32_t row = m_pBusComp->GetWorksetRow(m_ntfyId);
    if (row < 0 || static_cast<size_t>(row) >= flags->size()) return false;
    const char16_t flag = (*flags)[static_cast<size_t>(row)];
    return flag == u'1' || flag == u'Y' || flag == u'y';
}

bool CKXAxApplet::IsPostChangesControl(CKXAxControl* control) {
    if (!control || !m_pBusComp || m_pBusComp->IsInQueryState()) return false;
    const CKXAxField* field = m_pBusComp->FindField(control->m_fieldName);
    return field && field->m_bPostChanges;
}

// ----- Page elements and control lookups -----

bool CKXAxApplet::GetElementById(std::u16string_view id, IHTMLElement** element) {
    // The result is cleared before anything can fail. The browser's call can succeed without
    // finding an element, so the pointer is tested as well as the return code.
    if (element) *element = nullptr;
    if (!m_spDoc) {
        KX_ASSERT_FAILED_MSG(u"Error: m_spDoc is NULL");
        return false;
    }
    platform::ComPtr<IHTMLDocument3> document;
    if (FAILED(m_spDoc.As(&document)) || !document) {
        KX_ASSERT_FAILED_MSG(u"Error: QueryInterface(IHTMLDocument3)");
        return false;
    }
    return SUCCEEDED(document->getElementById(BSTR(id), element)) && element && *element;
}

// The name is tried as given before it is unescaped, so a control whose own name holds a backslash
// is still found. The second search is skipped when unescaping changes nothing. If two controls
// share a name, the first in the list is returned.
CKXAxControl* CKXAxApplet::FindControl(std::u16string_view name,
                                       const std::vector<std::unique_ptr<CKXAxControl>>& controls) {
    const auto named = [&](std::u16string_view wanted) -> CKXAxControl* {
        for (const auto& control : controls) {
            if (control && control->GetName() == wanted) return control.get();
        }
        return nullptr;
    };
    if (CKXAxControl* control = named(name)) return control;
    // A name may come back as the client wrote it into script, escaped for a literal
    // (CKXAxObjectBase::GetJSEscapedName).
    const std::u16string plain = CKXAxUtil::UnescapeJSString(name);
    return plain != name ? named(plain) : nullptr;
}

CKXAxControl* CKXAxApplet::FindControlByInputName(
    std::u16string_view inputName, const std::vector<std::unique_ptr<CKXAxControl>>& controls) {
    // An empty name would match the first control that has no input name, so it is refused.
    if (inputName.empty()) return nullptr;
    for (const auto& control : controls) {
        if (control && control->GetInputName() == inputName) return control.get();
    }
    return nullptr;
}

CKXAxControl* CKXAxApplet::GetControl(std::u16string_view name) { return FindControl(name, m_controlArray); }

CKXAxControl* CKXAxApplet::GetControlByInputName(std::u16string_view inputName) {
    return FindControlByInputName(inputName, m_controlArray);
}

void CKXAxApplet::AddControl(std::unique_ptr<CKXAxControl> control) {
    if (!control) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApplet::AddControl called without a control.");
        return;
    }
    // The index is the slot the control is about to take, so it is read before the control is
    // added: the third one gets 2. The fields are set first because the move leaves the parameter
    // empty.
    control->m_index = m_controlArray.size();
    control->m_pApplet = this;
    m_controlArray.push_back(std::move(control));
}

void CKXAxApplet::DeleteControls() {
    // Takes the controls down in an order that matters: the active control's name is noted while
    // the control still exists, outside links are cut next, and the array is emptied last. With no
    // active control the remembered names are cleared, so that older ones do not survive.
    CKXAxApp& app = GetAxApp();
    if (m_pActiveControl) {
        app.SetLastActiveControlName(m_pActiveControl->GetName());
        app.SetLastActiveAppletName(m_name);
        m_pActiveControl = nullptr;
    } else {
        app.SetLastActiveControlName(u"");
        app.SetLastActiveAppletName(u"");
    }
    // The counterpart of AddAutomationChild. It must run before the array is cleared, since the
    // children are removed by the controls' names.
    if (app.HasCAS()) {
        platform::ComPtr<IKXCoObjectInternal> face;
        if (FAILED(GetCOMObject(face.Receive())) || !face) {
            KX_ASSERT_FAILED_MSG(u"The applet has no script face to remove its controls from.");
        } else {
            for (auto& control : m_controlArray) {
                if (control) (void)face->RemoveChild(OBJTYPE_CONTROL, BSTR(control->GetName()));
            }
        }
    }
    for (auto& control : m_controlArray) {
        if (!control) {
            KX_ASSERT_FAILED_MSG(u"Null control in CKXAxApplet::DeleteControls.");
            continue;
        }
        // The native control belongs to the page and may outlast this object, so it must stop
        // calling back before the control is destroyed.
        if (control->m_spCtrl) (void)control->m_spCtrl->ClearCallbackInterface();
        // Nothing may keep pointing at a control that goes.
        if (m_pView && m_pView->m_pFocusControl == control.get()) m_pView->m_pFocusControl = nullptr;
    }
    m_pSelectedControl = nullptr;
    m_enumCtrlPos = 0;
    m_controlArray.clear();
}

CKXAxPrivateField* CKXAxApplet::GetPrivateField(std::u16string_view name) {
    std::unique_ptr<CKXAxPrivateField>* field = m_privFieldMap.Find(name);
    return field ? field->get() : nullptr;
}

// ----- Drop-down and currency data -----

void CKXAxApplet::SetComboValues(std::u16string_view inputName, const CKXAtlStringArray& values,
                                 size_t first) {
    // A list's cell is named by its column and row, as its form field is by its input name.
    CKXAxControl* control = GetControlByInputName(inputName);
    if (!control || !control->m_spCtrl) return;
    // Entries before the given position are skipped, which lets OnQuickPickInfo pass its whole
    // message and start at its sixth index.
    CKXAtlStringArray plain;
    for (size_t i = first; i < values.GetCount(); ++i)
        plain.Add(values[i]);
    std::u16string displayValues;
    CKXAxUtil::EncodeStringArray(plain, displayValues);
    std::u16string queryValues = displayValues;
    // In a query the drop-down shows the plain values but enters the escaped ones, so that picking
    // a value with a wildcard in it searches for that very text. Outside a query both lists are
    // the same. The loop copies each value, as escaping changes it in place.
    if (m_pBusComp && m_pBusComp->IsInQueryState()) {
        CKXAtlStringArray escaped;
        for (std::u16string value : plain) {
            CKXAxUtil::EscapeWildcards(value);
            escaped.Add(std::move(value));
        }
        CKXAxUtil::EncodeStringArray(escaped, queryValues);
    }
    (void)control->m_spCtrl->SetComboValues(BSTR(queryValues), BSTR(displayValues));
    (void)control->m_spCtrl->ShowPopup();
}

// False means that no such list is cached and the values must come from elsewhere. True means the
// list was found, even if no bound control with that input name was there to take it.
bool CKXAxApplet::SetStaticComboValues(std::u16string_view inputName, std::u16string_view pickList) {
    if (pickList.empty()) return false;
    const CKXAtlStringArray* list = GetAxApp().GetStaticPickList(pickList);
    if (!list) return false;
    SetComboValues(inputName, *list, 0);
    return true;
}

void CKXAxApplet::OnQuickPickInfo(const CKXAtlStringArray& args) {
    // The message is positional: view at 1, applet at 2, input name at 3, static flag at 4, list
    // name at 5, values from 6 on. One meant for another view or applet is dropped. Exactly six
    // entries are valid and give an empty drop-down.
    if (args.GetCount() <= 5 || !m_pView || args[1] != m_pView->GetName() || args[2] != m_name) return;
    const std::u16string& inputName = args[3];
    const bool isStatic = args[4] != u"false";
    const std::u16string& pickList = args[5];
    // A named static list is handed to the application, where SetStaticComboValues finds it later.
    // An empty list is not stored, and any flag other than "false" counts as static.
    if (!pickList.empty() && isStatic && args.GetCount() > 6) {
        auto list = std::make_unique<CKXAtlStringArray>();
        for (size_t i = 6; i < args.GetCount(); ++i)
            list->Add(args[i]);
        GetAxApp().AddStaticPickList(pickList, std::move(list));
    }
    SetComboValues(inputName, args, 6);
}

void CKXAxApplet::UpdateCurrencyInfo(int32_t infoType, const CKXAtlStringArray& args) {
    // Messages must name this view and this applet, except that type 2 may leave the applet name
    // empty.
    if (args.GetCount() < 3 || !m_pView || args[1] != m_pView->GetName()) return;
    if (args[2] != m_name && !(args[2].empty() && infoType == 2)) return;
    // A message of type 0 can name the source control by its input name. It is remembered, so
    // later messages of other types reach the same control without naming it.
    if (infoType == 0 && args.GetCount() > 4) m_currSrcField = args[4];
    CKXAxControl* control = GetControlByInputName(m_currSrcField);
    if (!control || !control->m_spCtrl) return;
    std::u16string encoded;
    CKXAxUtil::EncodeStringArray(args, encoded);
    (void)control->m_spCtrl->UpdateCurrencyInfo(infoType, BSTR(encoded));
}

// ----- Sorting and row ids -----

std::u16string CKXAxApplet::GetSortDirection(std::u16string_view field) {
    // Only the first part of the sort specification counts. With "Name(DESC), City" the result is
    // "descending" for Name and empty for City. A part without a marker is taken as ascending.
    if (!m_pBusComp) return {};
    const std::u16string sortSpec = m_pBusComp->GetSortSpec();
    if (sortSpec.empty()) return {};
    const std::u16string part = sortSpec.substr(0, sortSpec.find(u','));
    // The closing bracket is part of each marker, so "(ASC)" does not match inside "(ASCENDING)"
    // and the order of the entries does not matter. Matching is case-sensitive, and a marker needs
    // text before it to count.
    static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 4> kMarkers = {{
        {u"(ASC)", u"ascending"},
        {u"(ASCENDING)", u"ascending"},
        {u"(DESC)", u"descending"},
        {u"(DESCENDING)", u"descending"},
    }};
    std::u16string sortField = part;
    std::u16string_view direction = u"ascending";
    for (const auto& [marker, markerDirection] : kMarkers) {
        const size_t at = part.find(marker);
        if (at != std::u16string::npos && at > 0) {
            sortField = part.substr(0, at);
            direction = markerDirection;
            break;
        }
    }
    return Trim(sortField) == field ? std::u16string(direction) : std::u16string();
}

bool CKXAxApplet::CollectRowIds(bool bIncludeOwn, CKXAtlStringArray& rowIds) {
    // A child applet passes the request to its topmost parent, so the row ids come from that
    // applet's component and the flag applies there.
    if (m_pParentApplet) return GetTopParentApplet()->CollectRowIds(bIncludeOwn, rowIds);
    if (!m_pBusComp) return false;
    // Without a view there is no walk up the parents: the applet's own active row is the whole
    // result, whatever the flag says.
    if (!m_pView) {
        const std::u16string rowId = m_pBusComp->GetActiveRowId();
        if (rowId.empty()) return false;
        rowIds.Add(rowId);
        return true;
    }
    bool firstVisited = true;
    // The walk goes from the inner component outwards, so the ids are collected innermost first.
    // GetRowIdsString relies on this order.
    for (CKXAxBusComp* busComp = bIncludeOwn ? m_pBusComp : m_pBusComp->GetParentBusComp(); busComp;
         busComp = busComp->GetParentBusComp()) {
        const std::u16string rowId = busComp->GetActiveRowId();
        if (!rowId.empty()) {
            rowIds.Add(rowId);
        } else {
            busComp->ClearErrors();
            // Only the applet's own component, visited first, may lack an active row. A parent
            // without one breaks the chain, and the call fails.
            if (!(firstVisited && bIncludeOwn)) return false;
        }
        firstVisited = false;
    }
    return !rowIds.IsEmpty();
}

std::u16string CKXAxApplet::GetRowIdsString() {
    CKXAtlStringArray rowIds;
    (void)CollectRowIds(m_pParentApplet != nullptr, rowIds);
    std::u16string text;
    // The list is read backwards, so number 0 is the outermost record. Collected ids C3 and A1
    // become "ZORRowId0=A1,ZORRowId1=C3", and an empty list gives an empty string.
    for (size_t j = 0; j < rowIds.GetCount(); ++j) {
        if (j > 0) text += u",";
        text +=
            platform::Format(u"ZORRowId%d", static_cast<int>(j)) + u"=" + rowIds[rowIds.GetCount() - 1 - j];
    }
    return text;
}
