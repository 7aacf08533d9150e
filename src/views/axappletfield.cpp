// The applet following the user: the Enter and Escape keys and the default method, the field that has the
// focus (entering it, leaving it and committing its text), the display form of a field's value, the popup
// editors, the prompts of query mode, the control that gets the focus in each mode, the query-popup
// watermark, the highlight of single controls, the script properties about buttons and the row counter,
// and the closing of a popup applet.
#include <string>
#include <utility>

#include "app/axapp.h"
#include "app/iaxnavctrlmgr.h"
#include "busdata/axfield.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/typelib/iaxlocale.h"
#include "platform/base/text.h"
#include "views/axapplet.h"
#include "views/axview.h"

namespace {

using platform::EqualsNoCase;

// The first browser version whose combo boxes and focus follow the newer rules.
constexpr int kModernBrowserVersion = 7;
// The longest text a field takes when the object info gives no size.
constexpr int32_t kDefaultMaxLength = 250;

// A missing control or a failed get_Dirty counts as not dirty, so a caller may pass the pointer of
// a control whose native object does not exist.
bool IsDirty(IKXJGenCtrl* control) {
    VARIANT_BOOL dirty = VARIANT_FALSE;
    return control && SUCCEEDED(control->get_Dirty(&dirty)) && dirty == VARIANT_TRUE;
}

}  // namespace

// ----- Keys and the default method -----

bool CKXAxApplet::OnEnterKey() {
    // This matters only for the WriteRecord case below, where text still sitting in the active
    // control is reason enough to write the record.
    const bool dirty = m_pActiveControl && IsDirty(m_pActiveControl->m_spCtrl.Get());
    std::u16string method;
    if (m_pBusComp && m_pBusComp->IsInQueryState()) {
        // The key can arrive while the field still has the focus, before LeaveField has passed its
        // text to the query. The text therefore becomes the field's search spec here, or the query
        // would run without it. A refused spec ends the key with false and no method is run.
        if (m_pActiveControl && !m_pActiveControl->m_fieldName.empty() &&
            !m_pBusComp->SetFieldSearchSpec(m_pActiveControl->m_fieldName,
                                            GetControlText(m_pActiveControl))) {
            m_pBusComp->ProcessError();
            return false;
        }
        // The applet's own query method wins when it is set and can be invoked; otherwise
        // ExecuteQuery is taken without that check. m_defaultMethod plays no part while the
        // business component is in query state.
        method = !m_queryDefaultMethod.empty() && CanInvokeMethod(m_queryDefaultMethod) ? m_queryDefaultMethod
                                                                                        : u"ExecuteQuery";
    } else if (!m_defaultMethod.empty() && CanInvokeMethod(m_defaultMethod)) {
        method = m_defaultMethod;
    } else if (m_pBusComp && (dirty || m_pBusComp->IsCommitPending())) {
        // Reached outside query state when no default method can be invoked. Either uncommitted
        // text in the active control or a record waiting for its commit is enough.
        method = u"WriteRecord";
    } else {
        // There was nothing to run. A refused search spec and a failed method return false as
        // well, so the caller cannot tell these cases apart.
        return false;
    }
    CKXAxPropertySet input;
    // The result is kept before the errors are cleared, so the caller still learns of a failure
    // although the applet's error list is emptied.
    const bool done = InvokeMethod(method, input);
    ClearErrors();
    return done;
}

// Returns true as soon as there is a query or a pending record to undo, even if the undo method
// itself fails. OnEnterKey differs: it hands back the result of its method.
bool CKXAxApplet::OnEscapeKey() {
    std::u16string_view method;
    if (m_pBusComp && m_pBusComp->IsInQueryState()) {
        method = u"UndoQuery";
    } else if (m_pBusComp && m_pBusComp->IsCommitPending()) {
        method = u"UndoRecord";
    } else {
        return false;
    }
    CKXAxPropertySet input;
    (void)InvokeMethod(method, input);
    ClearErrors();
    return true;
}

// True means that the default method was run, not that it succeeded. Query state rules it out, and
// there is no fallback to WriteRecord as there is in OnEnterKey.
bool CKXAxApplet::InvokeDefaultMethod() {
    if ((m_pBusComp && m_pBusComp->IsInQueryState()) || m_defaultMethod.empty() ||
        !CanInvokeMethod(m_defaultMethod))
        return false;
    CKXAxPropertySet input;
    (void)InvokeMethod(m_defaultMethod, input);
    ClearErrors();
    return true;
}

// ----- The active field -----

bool CKXAxApplet::SetActiveControl(CKXAxControl* control) {
    if (!control) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApplet::SetActiveControl called without a control.");
        return false;
    }
    // The view has to accept this applet as the active one before any state of the field changes.
    // If it refuses, the control gives up the focus, the view reports its errors, and
    // m_pActiveControl and m_fieldValue keep their former values.
    if (m_pView && !m_pView->SetActiveApplet(this, false)) {
        if (control->m_spCtrl) (void)control->m_spCtrl->SetFocus(VARIANT_FALSE);
        m_pView->ProcessError();
        return false;
    }
    // For these embedded objects only the applet is made active. They have no text to remember or
    // commit, so the active control is left as it was.
    if (control->m_uiType == u"JavaApplet" || control->m_uiType == u"ActiveXControl") return true;

    // This is the text on entry, which LeaveField later compares with the new display value to
    // decide whether to fire the change event. A check box stores an empty text, so for it a
    // non-empty display value counts as a change.
    m_fieldValue = control->m_uiType == u"JCheckBox" ? std::u16string() : GetControlText(control);
    const bool inQuery = m_pBusComp && m_pBusComp->IsInQueryState();
    if (control->m_spCtrl) {
        (void)control->m_spCtrl->SetAttribute(JGC_ATTR_QUERYMODE, VARIANT(platform::ToVariantBool(inQuery)));
        // In query mode the length is -1 whatever the field's size. Otherwise a size of at least 1
        // is taken as it is and anything smaller gives the default: m_maxSize 30 gives 30,
        // m_maxSize 0 gives 250.
        const int32_t maxLength = inQuery                   ? -1
                                  : control->m_maxSize >= 1 ? control->m_maxSize
                                                            : kDefaultMaxLength;
        (void)control->m_spCtrl->SetAttribute(JGC_ATTR_MAXLENGTH, VARIANT(maxLength));
    }
    m_pActiveControl = control;
    // The counterpart is in LeaveField, which calls ShowQueryMessage(false) when it gives up the
    // active control.
    if (control->m_bQueryWatermark) ShowQueryMessage(true);

    platform::ComPtr<IHTMLWindow2> window;
    platform::ComPtr<IHTMLWindow2> top;
    // The prompt goes to the status line of the window that holds the applet, while the default
    // status of the top window is blanked. Failures here are ignored because the field is already
    // active.
    if (m_spDoc && SUCCEEDED(m_spDoc->get_parentWindow(window.Receive())) && window) {
        if (SUCCEEDED(window->get_top(top.Receive())) && top) (void)top->put_defaultStatus(BSTR(u""));
        (void)window->put_status(BSTR(control->m_promptText));
    }
    SetSelectedControl(control);
    return true;
}

// Commits the text of the field being left. False means that the value was refused and the control
// stays the active one; true lets the caller move the focus on, whether or not there was something
// to commit.
bool CKXAxApplet::LeaveField(CKXAxControl* control, bool bKeepActive) {
    // Writing the value below can lead back into this method for the same control. The flag ends
    // such a nested call at once, so the value is not written twice.
    if (control && control->m_bLeavingField) return true;
    CKXAxApp& app = GetAxApp();
    const bool modernBrowser = GetIEMajorVersion(GetUAStr()) >= kModernBrowserVersion;
    // The active control may already have been given up when the browser reports that the field is
    // left. If the name is that of the control left last, compared without regard to case, it is
    // taken back as active; otherwise the check below would drop its text.
    if (modernBrowser && !m_pActiveControl && control &&
        EqualsNoCase(control->GetName(), app.GetLastActiveControlName())) {
        m_pActiveControl = control;
    }
    // A control that is not the active one has nothing that may be committed. The active control
    // is forgotten and true is returned, so that the move of the focus is not blocked.
    if (!control || control != m_pActiveControl) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApplet::LeaveField called on an invalid control!");
        m_pActiveControl = nullptr;
        return true;
    }
    if (control->m_uiType == u"JavaApplet" || control->m_uiType == u"ActiveXControl") return true;

    // While a box of the application's own is up (a message, a question), the focus is the box's and no
    // value can be taken: the field stays the active one, with what the user typed, to be taken when the
    // user leaves it.
    if (app.IsBusyHeld()) return true;
    // Recorded before the commit, so the names are set even when the value is refused. The test
    // near the top of this method reads the control name back.
    app.SetLastActiveControlName(control->GetName());
    app.SetLastActiveAppletName(m_name);
    const std::u16string text = GetControlText(control);

    // Only text the user has changed is passed on. An untouched control skips straight to the
    // resetting of its attributes.
    if (IsDirty(control->m_spCtrl.Get())) {
        // In query mode the text is a search criterion and not a value, so it goes to the search
        // spec and no update rights are checked. Without a field name it is passed over.
        if (m_pBusComp && m_pBusComp->IsInQueryState()) {
            if (!control->m_fieldName.empty() &&
                !m_pBusComp->SetFieldSearchSpec(control->m_fieldName, text)) {
                m_pBusComp->ProcessError();
                return false;
            }
        } else {
            // Set just before the update and reset both on the refusal path and at the end. A new
            // return in between must reset it too, or later calls for this control would return
            // early without committing.
            control->m_bLeavingField = true;
            // Besides the right to update, an active row is needed: GetActiveRow must give 0 or
            // more.
            const bool updatable =
                CanUpdateControl(control->GetName()) && m_pBusComp && m_pBusComp->GetActiveRow() >= 0;
            // Private fields take the text without an updatable row or even a business component.
            if (updatable || IsPrivateField(control->GetName())) {
                // Holds the typed text while the update runs. It is cleared only after a success,
                // so after a refusal the text is still there.
                m_pendingValue = text;
                const bool isCombo = control->m_uiType == u"JComboBox";
                std::u16string rowValueBefore;
                // For a combo box the old value is read from the row, before the update changes
                // it, because the text on entry is not used for the comparison below.
                if (modernBrowser && isCombo) GetDisplayValue(control, true, rowValueBefore);
                // On a refusal the errors are shown and the event is cancelled. The control stays
                // active and dirty, so the next attempt to leave commits again.
                if (!UpdateControlValue(control, text)) {
                    ProcessError();
                    app.SetEventCancellation();
                    control->m_bLeavingField = false;
                    return false;
                }
                m_pendingValue.clear();
                if (!control->m_fieldName.empty() && HasShadow()) {
                    std::u16string newValue;
                    GetDisplayValue(control, false, newValue);
                    // The display form is compared, not the typed text. If a field was entered
                    // with "5.00", the user types "5" and it is formatted back to "5.00", no event
                    // is fired. A combo box is compared with its former row value, and before
                    // browser version 7 it fires nothing.
                    if ((!isCombo && newValue != m_fieldValue) ||
                        (isCombo && modernBrowser && newValue != rowValueBefore))
                        FireOnChangeFieldValue(control->m_fieldName, newValue);
                }
            }
        }
    }
    // Done for unchanged controls as well, since SetActiveControl may have switched the query mode
    // attribute on. With the dirty mark gone, a second call does not commit the same text again.
    if (control->m_spCtrl) {
        (void)control->m_spCtrl->put_Dirty(VARIANT_FALSE);
        (void)control->m_spCtrl->SetAttribute(JGC_ATTR_QUERYMODE, VARIANT(VARIANT_FALSE));
    }
    // EmbedRTCObject passes true because it replaces the active control itself. The query message
    // is then left showing too.
    if (!bKeepActive) {
        if (m_pActiveControl && m_pActiveControl->m_bQueryWatermark) ShowQueryMessage(false);
        m_pActiveControl = nullptr;
    }
    control->m_bLeavingField = false;
    return true;
}

// ----- Values for display -----

void CKXAxApplet::GetControlValue(CKXAxControl* control, bool bFormatted, std::u16string& value) {
    // The sources are tried in order: the message template, the private field, then the business
    // component. Without any of them the value stays empty.
    value.clear();
    if (!control->m_msgTemplate.empty()) {
        ComposeControlValue(control, value);
    } else if (IsPrivateField(control->GetName())) {
        GetFieldOrQueryValue(control, value);
    } else if (!m_pBusComp) {
        return;
    } else if (m_pBusComp->IsInQueryState() || !bFormatted) {
        (void)m_pBusComp->GetFormattedValue(control->m_fieldName, u"", value);
    } else {
        // Only this branch applies the currency and display format of the control. In query state,
        // or when no formatting is wanted, the branch above passes an empty display format
        // instead.
        GetDisplayValue(control, false, value);
    }
}

// Starts from the raw text and replaces it by the formatted one if that can be had. bRowValue
// selects the value held for the row instead of the current field value; LeaveField uses both to
// see whether a combo box changed.
void CKXAxApplet::GetDisplayValue(CKXAxControl* control, bool bRowValue, std::u16string& value) {
    value.clear();
    if (!m_pBusComp) return;
    // The amount, its currency code and its exchange date are all read through this one function,
    // so they come from the same source and are not mixed between row and current values.
    const auto fieldValue = [&](std::u16string_view field) {
        return bRowValue ? m_pBusComp->GetRowFieldValue(m_ntfyId, field) : m_pBusComp->GetFieldValue(field);
    };
    const std::u16string& field = control->m_fieldName;
    std::u16string raw = fieldValue(field);
    // The raw text is the fallback: without a locale, without a field descriptor or after a failed
    // conversion this is what the caller gets.
    value = raw;

    platform::ComPtr<IAxLocale> locale;
    if (FAILED(GetAxApp().GetLocale(locale.Receive())) || !locale) return;
    const CKXAxField* descriptor = m_pBusComp->FindField(field);
    if (!descriptor) {
        m_pBusComp->SetStatus(u"BCErrNoSuchField", field);
        return;
    }

    // Declared before the currency code and the exchange date are set on the locale, so its
    // destructor runs after them on every return below.
    const AxLocaleCurrencyScope currencyScope(locale.Get());
    // Tells a control without a currency code field from one whose code field is empty. Only the
    // second case is handed to the business component further down.
    bool codeFieldNamed = false;
    std::u16string code;
    // A control that names no currency fields of its own shows its amount in the currency its field
    // names, as the business component formats and reads it: one amount, one currency, on every road. The
    // type name is compared as the locale compares it, without regard to case ("Currency").
    const std::u16string& currField =
        control->m_currField.empty() ? descriptor->m_currField : control->m_currField;
    // The text is a list parted by bars: the code field, then the exchange date field, then parts
    // that are ignored here. "Cur|Date|X" gives the bar at 3, "Cur" as code field, "Date|X" as
    // rest and "Date" as exchange field. Without a bar no currency is set.
    const size_t bar = currField.find(u'|');
    if (platform::EqualsNoCase(descriptor->m_dataType, u"currency") && bar != std::u16string::npos) {
        const std::u16string codeField = currField.substr(0, bar);
        const std::u16string rest = currField.substr(bar + 1);
        const std::u16string exchangeField = rest.substr(0, rest.find(u'|'));
        if (!codeField.empty()) {
            codeFieldNamed = true;
            code = fieldValue(codeField);
            (void)locale->SetCurrencyCode(BSTR(code));
        }
        if (!exchangeField.empty()) {
            if (const std::u16string date = fieldValue(exchangeField); !date.empty())
                (void)locale->SetExchDate(BSTR(date));
        }
    }
    // An empty value is shown as empty, so the conversion and its error check are not run for it.
    if (raw.empty()) return;
    if (codeFieldNamed && code.empty()) {
        // Without a currency code the business component formats the amount in its own currency.
        if (bRowValue) {
            (void)m_pBusComp->GetRowFormattedValue(m_ntfyId, field, control->m_displayFormat, value);
        } else {
            (void)m_pBusComp->GetFormattedValue(field, control->m_displayFormat, value);
        }
        return;
    }
    // raw can be moved away here because value already holds its own copy, which survives if the
    // conversion fails.
    BSTR formatted;
    if (SUCCEEDED(locale->StringToFormatted(BSTR(descriptor->m_dataType), BSTR(std::move(raw)),
                                            BSTR(control->m_displayFormat), &formatted))) {
        value = formatted.Text();
    }
    // The locale can hold an error even though the conversion call succeeded. The error then goes
    // to the business component's status, and the text is emptied so that a wrong value is not
    // displayed.
    int32_t hasError = 0;
    if (SUCCEEDED(locale->HasErrorMsg(&hasError)) && hasError) {
        BSTR errorCode;
        (void)locale->GetErrorCode(&errorCode);
        m_pBusComp->SetStatus(errorCode.Text(), u"");
        value.clear();
    }
}

// ----- Popup editors -----

bool CKXAxApplet::ShowEditPopup() {
    if (!m_pActiveControl) return true;
    CKXAxControl& control = *m_pActiveControl;
    const std::u16string& type = control.m_uiType;
    // The type decides who opens the editor: a combo box asks for its pick list, the text types
    // open an edit popup applet if the control allows it, and the remaining types let their native
    // control show its own popup. Unknown types do nothing, and the result is true in every case.
    if (type == u"JComboBox") {
        (void)GetQuickPickInfo();
    } else if (type == u"JText" || type == u"JPassword" || type == u"URL" || type == u"Mailto") {
        if (control.m_bEditField) EditField();
    } else if (type == u"JDatePick" || type == u"JDateTimePick" || type == u"JDateTimeZonePick" ||
               type == u"JCalculator" || type == u"JCurrencyCalc" || type == u"JTextArea" ||
               type == u"JRTCEmbedded" || type == u"JRTCEmbeddedTextOnly") {
        // A text area's popup is shown with the busy state switched off, unless the performance
        // hooks are enabled.
        if (type == u"JTextArea" && !GetAxApp().IsPerfHooksEnabled()) GetAxApp().SetBusy(false);
        if (control.m_spCtrl) (void)control.m_spCtrl->ShowPopup();
    }
    return true;
}

bool CKXAxApplet::GetQuickPickInfo() {
    // Without an active control no request is made. The result is true either way, so it says
    // nothing about the pick list.
    if (m_pActiveControl) {
        CKXAxPropertySet input;
        input.SetProperty(u"ZORField", m_pActiveControl->GetInputName());
        (void)DoInvokeMethod(u"GetQuickPickInfo", input);
    }
    return true;
}

void CKXAxApplet::EditField() {
    if (!m_pActiveControl) return;
    CKXAxControl& control = *m_pActiveControl;
    TimePopupApplet(control.GetInputName(), u"Start PopupApplet");
    CKXAxPropertySet input;
    input.SetProperty(u"ZORMethod", u"EditField");
    input.SetProperty(u"ZORField", control.GetInputName());
    input.SetProperty(u"ZORSP", u"true");
    input.SetProperty(u"ZORH", platform::ToU16(control.m_popupHeight));
    input.SetProperty(u"ZORW", platform::ToU16(control.m_popupWidth));
    // Set before the call, so that a blur caused by the opening popup already finds it. Nothing in
    // this method resets it.
    m_bIgnoreBlur = true;
    // If the popup did not open, the focus returns to the field. The active control is tested
    // again because the call may have changed it.
    if (!DoInvokeMethod(u"EditField", input) && IsActiveApplet() && m_pActiveControl && IsUIReady())
        FocusActiveControl();
}

bool CKXAxApplet::EmbedRTCObject(std::u16string_view controlName) {
    CKXAxControl* control = GetControl(controlName);
    // The current field is committed first, even if the name turns out to be unknown. The outcome
    // is ignored, so a refused value does not stop the embedding.
    if (m_pActiveControl) (void)LeaveField(m_pActiveControl, true);
    if (!control) return false;
    // EditField works on the active control, so the target takes that place for the duration of
    // the call. Afterwards no field is active.
    m_pActiveControl = control;
    EditField();
    m_pActiveControl = nullptr;
    return true;
}

// ----- Query mode prompts -----

void CKXAxApplet::OnStateChange(std::u16string_view state, int32_t value) {
    platform::ComPtr<IAxLocale> locale = GetLocaleOrAssert(u"Cannot retrieve Locale from App.");
    if (!locale) return;
    // A missing text raises the assertion but still returns an empty string, which blanks the
    // prompt.
    const auto localText = [&](std::u16string_view key) {
        BSTR text;
        if (FAILED(locale->GetLocalString(BSTR(key), &text)) || text.IsEmpty())
            KX_ASSERT_FAILED_MSG(u"Failed to get the query prompt text.");
        return text.Text();
    };
    std::u16string prompt;
    bool show = false;
    // m_querySubMode follows a query through its life. Entering sets 1 and shows the query prompt;
    // leaving turns 1 into 2 and blanks it; bExecuted with value 1 shows the result prompt and
    // keeps 2; an empty state then resets to 0 and blanks it again.
    if (state == u"bInQueryState" && value == 1) {
        prompt = localText(u"Query Mode Prompt");
        m_querySubMode = 1;
        SetMultiSelMode(false);
        show = true;
    } else if (state == u"bInQueryState") {
        SetMultiSelMode(m_pBusComp && m_pBusComp->IsInMultiSelMode());
        if (m_querySubMode == 1) {
            m_querySubMode = 2;
            show = true;
        }
    } else if (state == u"bExecuted") {
        // The result prompt belongs to an execution that follows query mode. Other executions,
        // such as one with sub mode 0, leave the message alone.
        if (value != 1 || m_querySubMode != 2) return;
        prompt = localText(u"Query Result Prompt");
        // Only an applet without a parent reports to the navigation controls.
        if (!m_pParentApplet) {
            if (IAxNavCtrlMgr* navCtrlMgr = GetAxApp().GetNavCtrlMgr()) {
                CKXAxPropertySet info(u"nci");
                CKXAxPropertySet* queries = info.AddNewChild();
                queries->SetType(u"PI");
                queries->SetProperty(u"SHOW_EMPTY_STRING", u"TRUE");
                navCtrlMgr->ProcessObjectInfo(info);
            }
        }
        show = true;
    } else if (state.empty() && m_querySubMode == 2) {
        m_querySubMode = 0;
        show = true;
    }
    // The sub mode and multi-select changes above hold even if the page is not ready; just the
    // message is skipped.
    if (!show || !IsUIReady()) return;
    platform::ComPtr<IHTMLElement> element;
    if (GetElementById(m_id + u"_msg", element.Receive()) && element)
        (void)element->put_innerHTML(BSTR(prompt));
}

// ----- The control to focus in each mode -----

void CKXAxApplet::FocusModeButton(bool bForce) {
    // The flag is a request for one focus move. It is cleared at the end even if no control got
    // the focus, so a caller must set it again, as ClosePopupApplet does.
    if (!m_bFocusDefaultControl) return;
    std::u16string_view mode = u"Edit";
    if (m_pBusComp && m_pBusComp->IsInQueryState()) {
        mode = u"Query";
    } else if ((m_pBusComp && m_pBusComp->IsInsertPending()) || m_bNewRecordFocus) {
        // m_bNewRecordFocus asks for the New mode once and is used up here. While a query is open
        // it is not touched and waits for a later call.
        mode = u"New";
        m_bNewRecordFocus = false;
    }
    // A control mapped to the mode comes first. Without one, Query and New fall back to the
    // default focus, while Edit leaves the focus alone unless bForce is set.
    const std::u16string* name = m_modeDefaultControlMap.Find(mode);
    if (name && !name->empty()) {
        FocusControlOrButton(*name);
    } else if (bForce || mode != u"Edit") {
        (void)SetDefaultFocus();
    }
    m_bFocusDefaultControl = false;
}

bool CKXAxApplet::SetFirstButtonFocus() {
    platform::ComPtr<IHTMLDocument3> document;
    if (!m_spDoc || FAILED(m_spDoc.As(&document)) || !document) {
        KX_ASSERT_FAILED_MSG(u"The applet's document has no IHTMLDocument3.");
        return false;
    }
    platform::ComPtr<IHTMLElementCollection> spans;
    if (FAILED(document->getElementsByTagName(BSTR(u"span"), spans.Receive())) || !spans) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApplet::SetFirstButtonFocus - Error during getElementsByTagName");
        return false;
    }
    int32_t count = 0;
    if (FAILED(spans->get_length(&count))) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxApplet::SetFirstButtonFocus - Error during get_length");
        return false;
    }
    // Spans are visited in document order, so the first matching button on the page wins. Any
    // failing call ends the search with false.
    for (int32_t i = 0; i < count; ++i) {
        platform::ComPtr<IDispatch> item;
        platform::ComPtr<IHTMLElement> element;
        if (FAILED(spans->item(VARIANT(i), VARIANT(), item.Receive())) || !item ||
            FAILED(item.As(&element))) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxApplet::SetFirstButtonFocus - Error during item");
            return false;
        }
        BSTR id;
        if (FAILED(element->get_id(&id))) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"CKXAxApplet::SetFirstButtonFocus - Error during get_id");
            return false;
        }
        // Many spans are not controls; for their ids the lookup gives null and the loop goes on.
        CKXAxControl* control = FindControlByInputName(id.Text());
        if (control && control->m_uiType == u"Button" && control->m_bObjectVisible &&
            !control->m_invokeMethod.empty() && CanInvokeMethod(control->m_invokeMethod)) {
            // The method only records the name of the button found and does not move the focus
            // itself. If nothing is found, the former name stays.
            m_firstButtonName = control->GetJSEscapedName();
            return true;
        }
    }
    return false;
}

void CKXAxApplet::UpdateCsqWatermark() {
    if (!m_pParentApplet) return;
    const bool show = ShowsCsqWatermark(GetControlValueByName(u"PopupQueryCombobox"));
    platform::ComPtr<IAxLocale> locale = GetLocaleOrAssert(u"Cannot retrieve Locale from App.");
    if (!locale) return;
    // Stays empty when the watermark is not wanted, and writing the empty text below takes an
    // earlier one away.
    std::u16string watermark;
    if (show) {
        BSTR text;
        if (SUCCEEDED(locale->GetLocalString(BSTR(u"IDS_ZOR_CSQ_WATERMARK"), &text))) watermark = text.Text();
    }
    for (auto& control : m_controlArray) {
        if (EqualsNoCase(control->GetName(), u"PopupQuerySrchSpec") && control->m_spCtrl)
            (void)control->m_spCtrl->SetAttribute(JGC_ATTR_WATERMARKTEXT, VARIANT(BSTR(watermark)));
    }
}

// ----- Highlight of a control -----

bool CKXAxApplet::UpdateControlHighlight(CKXAxControl* control, bool bOn) {
    if (!control) {
        KX_ASSERT_FAILED_MSG(u"control not found!");
        return false;
    }
    // The stored flag and the button HTML are touched only on a real change, but a native or
    // custom control is told the state each time.
    const bool changed = bOn != control->m_bHighlight;
    bool htmlChanged = false;
    if (changed) {
        control->m_bHighlight = bOn;
        if (!control->m_invokeMethod.empty()) {
            std::u16string& html = control->m_enabledHTML;
            const std::u16string_view from = bOn ? u"miniBtnUICTop" : u"minibuttonHighlight";
            const std::u16string_view to = bOn ? u"minibuttonHighlight" : u"miniBtnUICTop";
            // Every occurrence of the class name is exchanged. Switching on at position 10
            // replaces 13 characters by 19 and goes on at 29, behind the inserted text.
            for (size_t pos = 0; (pos = html.find(from, pos)) != std::u16string::npos; pos += to.size()) {
                html.replace(pos, from.size(), to);
                htmlChanged = true;
            }
        }
    }
    // Before the page is ready only the flag and the HTML are updated.
    if (IsUIReady()) {
        if (control->m_spCtrl) {
            (void)control->m_spCtrl->SetAttribute(JGC_ATTR_HIGHLIGHT, VARIANT(platform::ToVariantBool(bOn)));
        } else if (control->m_spCCCtrl) {
            NotifyCustomControl(*control, 7, VARIANT(platform::ToVariantBool(bOn)));
        } else if (htmlChanged) {
            // A button without a control object is shown through its HTML, so it has to be drawn
            // again.
            UpdateButtons();
        } else if (changed) {
            KX_ASSERT_FAILED_MSG(u"Unsupported type for highlight!");
        }
    }
    return true;
}

bool CKXAxApplet::SetControlHighlight(std::u16string_view name, bool bOn) {
    // An unknown name gives a null control, which UpdateControlHighlight answers with its
    // assertion and false.
    return UpdateControlHighlight(FindControl(name), bOn);
}

// ----- Script properties -----

std::u16string CKXAxApplet::GetRowCounter() {
    // The span is looked up afresh on each call, so one from an earlier page is not read. With
    // m_id "A1" the id is "k_A1_rc"; if it is missing the result is empty.
    m_spRowCounterSpan.Reset();
    BSTR html;
    if (!GetElementById(u"k_" + m_id + u"_rc", m_spRowCounterSpan.Receive()) || !m_spRowCounterSpan ||
        FAILED(m_spRowCounterSpan->get_innerHTML(&html))) {
        KX_TRACE(TRACE_INFO, TRACE_AREA_OM, u"CKXAxApplet::GetRowCounter() can not find the correct span");
        return {};
    }
    return html.Text();
}

bool CKXAxApplet::GetButtonProperty(std::u16string_view property, CKXAtlStringArray& list) {
    for (auto& control : m_controlArray) {
        // Controls without a method, and buttons missing or empty on the page, are left out for
        // every property. The lists for different properties therefore match entry by entry as
        // long as the page stays the same. An unknown property adds nothing and still returns
        // true.
        if (control->m_invokeMethod.empty()) continue;
        platform::ComPtr<IHTMLElement> element;
        BSTR html;
        if (!GetElementById(control->m_inputName, element.Receive()) || !element ||
            FAILED(element->get_innerHTML(&html)) || html.IsEmpty()) {
            continue;
        }
        if (property == u"ButtonNames") {
            list.Add(control->GetName());
        } else if (property == u"ButtonDisplayNames") {
            list.Add(control->m_displayName);
        } else if (property == u"ButtonHTMLIds") {
            list.Add(control->m_inputName + u"_mb");
        } else if (property == u"ButtonStates") {
            list.Add(CanInvokeMethod(control->m_invokeMethod) ? u"Enable" : u"Disable");
        }
    }
    return true;
}

// ----- Popup applets and native controls -----

void CKXAxApplet::ClosePopupApplet() {
    if (!m_pPopupApplet) return;
    CKXAxApplet* popup = m_pPopupApplet;
    // Close hands over the ownership of the popup, and the application takes it. The applet is
    // thus not destroyed here, where its own code may still be running further up the stack.
    std::unique_ptr<CKXAxApplet> closed = popup->Close();
    GetAxApp().AddClosedPopupApplet(std::move(closed));
    m_pPopupApplet = nullptr;
    // A field that is still active keeps its place. Otherwise one focus move is requested, without
    // force, so in Edit mode nothing moves unless a control is mapped.
    if (!m_pActiveControl && m_spDoc) {
        m_bFocusDefaultControl = true;
        FocusModeButton(false);
    }
}

bool CKXAxApplet::AssociateUIControl(std::u16string_view controlName) {
    CKXAxControl* control = GetControl(controlName);
    if (!control) {
        KX_ASSERT_FAILED_MSG(u"Control not found!");
        return false;
    }
    // The native control has to be created before it can be configured or given a value. It may
    // still be missing afterwards, hence the test that follows.
    CreateGenControl(control);
    if (control->m_spCtrl) (void)control->m_spCtrl->SetMSFTPaintReqd(VARIANT_FALSE);
    if ((!control->m_fieldName.empty() || IsPrivateField(control->GetName())) &&
        control->m_uiType != u"Link") {
        std::u16string value;
        GetControlValue(control, true, value);
        SetControlEditable(control, CanUpdateControl(control->GetName()));
        ShowControlValue(control, value);
    }
    return true;
}
