// The applet and the page: its script shadow and the events fired on it, the keyboard focus, page
// elements, the applet menu and context menu, the highlight of the applet's region, the release of a
// native control, the closing of a popup applet, the browser's user-agent text, the timer stages and the
// small accessors.
#include "app/axapp.h"
#include "busdata/axbusobj.h"
#include "foundation/axutil.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/copropertyset.h"
#include "foundation/ctrlutil.h"
#include "foundation/typelib/iaxtimer.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "views/axapplet.h"
#include "views/axview.h"

namespace {

// The shadow's events and their bits in m_eventMask.
constexpr uint32_t kPreInvokeMethodEvent = 1;
// Each event needs a bit of its own, because FireShadowEvent tests and clears them one at a time.
constexpr uint32_t kInvokeMethodEvent = 2;
constexpr uint32_t kChangeFieldValueEvent = 4;
constexpr uint32_t kChangeRecordEvent = 8;

}  // namespace

// ----- Script shadow -----

void CKXAxApplet::SetShadow(IDispatch* shadow) {
    // Needed only for the assertion texts; an applet without a view reports an empty view name.
    const std::u16string viewName = m_pView ? m_pView->GetName() : std::u16string();
    if (!shadow) {
        KX_ASSERT_FAILED_MSG(
            platform::Format(u"NULL shadow object set for applet : '%s' in view : '%s'", m_name, viewName));
    } else {
        if (m_spShadow) {
            KX_ASSERT_FAILED_MSG(platform::Format(
                u"SetShadow should not be called more than once for applet : '%s' in view : '%s'", m_name,
                viewName));
        }
        // A second shadow is reported above but still replaces the first.
        m_spShadow = shadow;
    }
    // Runs for a null shadow as well, so the application hears about a declared shadow even when
    // none arrived.
    if (m_bShadowDeclared) GetAxApp().SetShadowLoaded();
}

HRESULT CKXAxApplet::GetShadow(IDispatch** shadow) {
    if (!shadow) return E_POINTER;
    return m_spShadow.CopyTo(shadow);
}

ShadowAnswer CKXAxApplet::FireShadowEvent(uint32_t bit, std::u16string_view event,
                                          std::span<const VARIANT> args) {
    if (!(m_eventMask & bit) || !HasShadow()) return {};
    // A handler that fails once is not called again for the life of this applet.
    const ShadowAnswer answer = AskShadow(m_spShadow.Get(), event, args, ShadowFault::DropHandler);
    // Only the failing event is switched off: if m_eventMask is 15 and OnChangeRecord is dropped,
    // 7 remains and the other three events still fire.
    if (answer.dropHandler) m_eventMask &= ~bit;
    return answer;
}

ShadowAnswer CKXAxApplet::FireWithPropertySet(uint32_t bit, std::u16string_view event,
                                              std::u16string_view method, CKXAxPropertySet& input) {
    // FireShadowEvent makes the same test, but it has to come first here too, so that the
    // arguments are not moved into a script object when nobody listens.
    if (!(m_eventMask & bit) || !HasShadow()) return {};
    // The script works on the method's own arguments: what it changes is what the request sends.
    platform::ComPtr<IKXPropertySet> set;
    platform::ComPtr<IDispatch> scriptSet;
    if (FAILED(CKXCoPropertySet::MoveDataIntoNewCOM(input, set.Receive())) || FAILED(set.As(&scriptSet))) {
        KX_ASSERT_FAILED_MSG(u"Failed to make a script property set for the shadow event.");
        return {};
    }
    // Script calls the set's methods, so it gets the object as a script object.
    const VARIANT args[] = {VARIANT(BSTR(method)), VARIANT(scriptSet.Get())};
    const ShadowAnswer answer = FireShadowEvent(bit, event, args);
    // Brings the contents back into the caller's input whatever the handler answered. Without this
    // step the script's changes would stay in the temporary set.
    if (const CKXAxPropertySet* data = CKXCoPropertySet::GetDataFromCOM(set.Get())) input.Copy(*data);
    return answer;
}

bool CKXAxApplet::FireOnPreInvokeMethod(std::u16string_view method, CKXAxPropertySet& input, bool& bCancel) {
    const ShadowAnswer answer =
        FireWithPropertySet(kPreInvokeMethodEvent, u"OnPreInvokeMethod", method, input);
    // The flag is overwritten on each call and needs a string answer that matches exactly,
    // including case. It is separate from the returned answer.allowed, so a caller has to look at
    // both results.
    bCancel = answer.answered && answer.value.vt() == VT_BSTR && answer.value.bstrVal() == u"CancelOperation";
    return answer.allowed;
}

void CKXAxApplet::FireOnInvokeMethod(std::u16string_view method, CKXAxPropertySet& input) {
    (void)FireWithPropertySet(kInvokeMethodEvent, u"OnInvokeMethod", method, input);
}

void CKXAxApplet::FireOnChangeFieldValue(std::u16string_view field, std::u16string_view value) {
    const VARIANT args[] = {VARIANT(BSTR(field)), VARIANT(BSTR(value))};
    (void)FireShadowEvent(kChangeFieldValueEvent, u"OnChangeFieldValue", args);
}

void CKXAxApplet::FireOnChangeRecord() { (void)FireShadowEvent(kChangeRecordEvent, u"OnChangeRecord", {}); }

// ----- Focus -----

void CKXAxApplet::FocusActiveControl() {
    if (!m_pActiveControl) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApplet::FocusActiveControl called without an active control.");
        return;
    }
    // An active control without a native counterpart passes silently; only a missing active
    // control is asserted.
    if (m_pActiveControl->m_spCtrl) (void)m_pActiveControl->m_spCtrl->SetFocus(VARIANT_TRUE);
}

bool CKXAxApplet::RefocusActiveControl() {
    // These tests keep FocusActiveControl from asserting. The true that follows means the focus
    // was requested, not that the control took it.
    if (!IsActiveApplet() || !m_pActiveControl || !IsUIReady()) return false;
    FocusActiveControl();
    return true;
}

void CKXAxApplet::SetFocusOnControl(std::u16string_view name) {
    CKXAxControl* control = FindControl(name);
    if (!control) {
        KX_ASSERT_FAILED_MSG(u"Cannot focus on control.");
        return;
    }
    // A native control is preferred; a custom one has no SetFocus here and is told through Notify
    // instead. A control with neither is left alone without an assertion.
    if (control->m_spCtrl) {
        (void)control->m_spCtrl->SetFocus(VARIANT_TRUE);
    } else if (control->m_spCCCtrl) {
        NotifyCustomControl(*control, 2, VARIANT());
    }
}

bool CKXAxApplet::FocusFirstControl() {
    // In query state the user types search values, so fields that could not be edited in a record
    // still qualify for the focus.
    const bool inQuery = m_pBusComp && m_pBusComp->IsInQueryState();
    for (auto& control : m_controlArray) {
        // Controls are tried in array order, and those without a native object or with a type not
        // starting with "J" are passed over. Outside a query, both the field and the control must
        // be updatable when there is a business component.
        if (!control->m_spCtrl || !control->m_uiType.starts_with(u"J")) continue;
        const bool focusable =
            !m_pBusComp || inQuery ||
            (m_pBusComp->CanUpdateField(control->m_fieldName) && CanUpdateControl(control->GetName()));
        if (!focusable) continue;
        (void)control->m_spCtrl->SetFocus(VARIANT_TRUE);
        // The search ends at the first suitable control even if its SetFocus call fails.
        return true;
    }
    return false;
}

bool CKXAxApplet::SetDefaultFocus() {
    (void)FocusFirstControl();
    return false;
}

void CKXAxApplet::FocusControlOrButton(std::u16string_view name) {
    if (CKXAxControl* control = FindControl(name)) {
        FocusControlOrButton(*control);
    } else {
        // An unknown name is passed on so that SetFocusOnControl raises its assertion.
        SetFocusOnControl(name);
    }
}

void CKXAxApplet::FocusControlOrButton(CKXAxControl& control) {
    // A control with a method to invoke is drawn as a button, so the focus goes to its page
    // element. An input name of "f1" leads to the element "f1_mb".
    if (control.m_invokeMethod.empty()) {
        SetFocusOnControl(control.GetName());
        return;
    }
    platform::ComPtr<IHTMLElement> element;
    if (!GetElementById(control.m_inputName + u"_mb", element.Receive()) || !element) {
        KX_ASSERT_FAILED_MSG(u"Button not found.");
        return;
    }
    // focus() belongs to IHTMLElement2, not to IHTMLElement, hence the second interface.
    platform::ComPtr<IHTMLElement2> focusable;
    if (FAILED(element.As(&focusable)) || !focusable) {
        KX_ASSERT_FAILED_MSG(u"QueryInterface failed.");
        return;
    }
    if (FAILED(focusable->focus())) KX_ASSERT_FAILED_MSG(u"Focus on HTML element failed.");
}

void CKXAxApplet::FocusTopHidden() {
    platform::ComPtr<IHTMLElement> element;
    // A page without this element is accepted quietly, whereas a missing button is asserted.
    if (!GetElementById(u"ZORTopHidden" + m_id, element.Receive()) || !element) return;
    platform::ComPtr<IHTMLElement2> focusable;
    if (FAILED(element.As(&focusable)) || !focusable) {
        KX_ASSERT_FAILED_MSG(u"QueryInterface failed.");
        return;
    }
    if (FAILED(focusable->focus())) KX_ASSERT_FAILED_MSG(u"Focus on HTML element failed.");
}

bool CKXAxApplet::SetActiveCtrlValue() {
    // An editor the applet does not name holds what the user typed as well: the write that follows, or the
    // page that goes, would leave it behind.
    const platform::ComPtr<IKXJGenCtrl> native =
        m_pActiveControl ? m_pActiveControl->m_spCtrl : UnnamedEditor();
    if (native) {
        // Losing the focus makes the native control report its pending edit.
        (void)native->SetFocus(VARIANT_FALSE);
    } else if (m_pActiveControl && m_pActiveControl->m_spCCCtrl) {
        NotifyCustomControl(*m_pActiveControl, 3, VARIANT());
    } else {
        // With no editor to flush, nothing can have been refused, so the caller may go on.
        return true;
    }
    // The handlers run while the edit is being reported may cancel the event; false then tells the
    // caller to stop before it loses or overwrites the value.
    return !GetAxApp().IsEventCancelled();
}

// ----- Menus -----

bool CKXAxApplet::GetAppletMenuElement(IHTMLElement2** element) {
    if (!element) {
        KX_ASSERT_FAILED_MSG(u"CKXAxApplet::GetAppletMenuElement called without an out-pointer.");
        return false;
    }
    *element = nullptr;
    platform::ComPtr<IHTMLElement> menu;
    // An applet without a menu element is an ordinary case and gives false without an assertion.
    if (!GetElementById(u"k_at_m_" + m_id, menu.Receive()) || !menu) return false;
    platform::ComPtr<IHTMLElement2> focusable;
    if (FAILED(menu.As(&focusable)) || !focusable) {
        KX_ASSERT_FAILED_MSG(u"QueryInterface failed.");
        return false;
    }
    return SUCCEEDED(focusable.CopyTo(element));
}

bool CKXAxApplet::ShowAppletMenu() {
    // Having no menu counts as success here, while ShowContextMenu returns false for it.
    if (!m_spMenu) return true;
    if (FAILED(m_spMenu->ShowAppletMenu(BSTR(m_name), GetAxApp().IsRTL() ? 1 : 0))) {
        KX_ASSERT_FAILED_MSG(u"Failed to show Applet menu.");
        return false;
    }
    return true;
}

bool CKXAxApplet::ShowContextMenu(int32_t x, int32_t y) {
    CKXAxApp& app = GetAxApp();
    // While a popup is up, a right click in the view only brings the popup forward.
    if (!m_pParentApplet && app.SetPopupvisible(true, false)) return false;
    // The applet has to become active before its menu opens. If the view refuses the switch, its
    // error is processed and no menu appears.
    if (m_pView && !m_pView->SetActiveApplet(this, false)) {
        m_pView->ProcessError();
        return false;
    }
    if (!m_spMenu) return false;
    // The menu interface takes 16-bit coordinates, so x and y are expected to lie between -32768
    // and 32767.
    if (FAILED(m_spMenu->ShowContextMenu(static_cast<int16_t>(x), static_cast<int16_t>(y), BSTR(m_name),
                                         app.IsRTL() ? 1 : 0))) {
        KX_ASSERT_FAILED_MSG(u"Failed to show the context menu.");
        return false;
    }
    return true;
}

// ----- Native controls and highlight -----

bool CKXAxApplet::DisassociateUIControl(std::u16string_view controlName) {
    CKXAxControl* control = GetControl(controlName);
    if (!control) {
        KX_ASSERT_FAILED_MSG(u"Control not found");
        return false;
    }
    if (!control->m_spCtrl) {
        KX_TRACE(TRACE_ERROR, TRACE_AREA_OM,
                 u"CKXAxApplet::DisassociateUIControl(): No physical control is mapped.");
        return false;
    }
    // The callback is cut before the reference is dropped, because the native control may be held
    // elsewhere and would go on calling back. On failure m_spCtrl is kept, so the mapping stays
    // whole.
    if (FAILED(control->m_spCtrl->ClearCallbackInterface())) {
        KX_ASSERT_FAILED_MSG(u"Failed to clear the native control's callback.");
        return false;
    }
    control->m_spCtrl.Reset();
    return true;
}

void CKXAxApplet::SetHighlightInfo(std::u16string_view elementId, std::u16string_view activeClass,
                                   std::u16string_view inactiveClass) {
    CKXAxApp& app = GetAxApp();
    m_highlightElementID = elementId;
    // The class names are looked up once here, so UpdateHighlight can compare them directly with
    // the element's class.
    m_highlightClassActive = app.LookupCachedString(activeClass);
    m_highlightClassInactive = app.LookupCachedString(inactiveClass);
}

void CKXAxApplet::UpdateHighlight(bool bActive, bool bSet) {
    // An applet without a highlight element, or one whose page is not ready, has nothing to mark.
    if (!IsUIReady() || m_highlightElementID.empty()) return;
    platform::ComPtr<IHTMLElement> element;
    if (!GetElementById(m_highlightElementID, element.Receive()) || !element) return;
    BSTR current;
    (void)element->get_className(&current);
    // With bSet the class for the active or inactive state is applied and remembered. Without it
    // bActive is ignored, and the remembered class is put back if the page has changed it since.
    if (bSet) {
        const std::u16string& wanted = bActive ? m_highlightClassActive : m_highlightClassInactive;
        // The class is written only when it differs, which spares the browser a needless style
        // update.
        if (current.Text() != wanted) (void)element->put_className(BSTR(wanted));
        // The class is read back from the element, so the remembered value is what the page really
        // holds, even if the write failed.
        BSTR now;
        if (SUCCEEDED(element->get_className(&now))) m_oldHighlightState = now.Text();
    } else if (current.Text() != m_oldHighlightState) {
        (void)element->put_className(BSTR(m_oldHighlightState));
    }
}

void CKXAxApplet::SetSelectedControl(CKXAxControl* control) {
    if (!control) {
        KX_ASSERT_FAILED_MSG(u"SetSelected Control called with a null control.");
        return;
    }
    // With tracking off, neither the highlight nor m_pSelectedControl changes.
    if (!m_bTrackSelectedControl) return;
    // The old highlight goes before the new one comes. In the opposite order, selecting the same
    // control twice would leave it unhighlighted.
    if (m_pSelectedControl) (void)SetControlHighlight(m_pSelectedControl->GetName(), false);
    m_pSelectedControl = control;
    (void)SetControlHighlight(control->GetName(), true);
}

CKXAxControl* CKXAxApplet::EnumControls(bool restart) {
    // The position lives in the applet, so two enumerations cannot overlap. With two controls,
    // calls with true, false, false give the first, the second and null. The applet keeps
    // ownership of what is returned.
    if (restart) m_enumCtrlPos = 0;
    return m_enumCtrlPos < m_controlArray.size() ? m_controlArray[m_enumCtrlPos++].get() : nullptr;
}

void CKXAxApplet::NotifyCustomControl(CKXAxControl& control, int32_t operation, const VARIANT& value) {
    if (control.m_spCCCtrl) (void)control.m_spCCCtrl->Notify(operation, value);
}

// ----- Popup applets -----

std::unique_ptr<CKXAxApplet> CKXAxApplet::Close() {
    // A repeated call does nothing and returns null, so closing twice cannot detach the applet a
    // second time.
    if (m_bClosed) return nullptr;
    CKXAxApp& app = GetAxApp();
    app.ClearPopupWasVisible();
    (void)app.SetPopupvisible(false, false);
    // A popup opened from this applet goes first, while this applet still has its view and its
    // parent.
    ClosePopupApplet();

    // Kept in a local because the member is cleared before the applet leaves the view.
    CKXAxApplet* parent = m_pParentApplet;
    if (IsActiveApplet() || IsActiveAppletOnLoad()) {
        // A parent without an active control gets back the one that opened the popup, if its type
        // qualifies: "JText" does, as do "URL" and "Mailto", but "JavaApplet" does not. An active
        // control the parent already has is left alone.
        if (parent && !parent->m_popupControl.empty() && !parent->m_pActiveControl) {
            CKXAxControl* control = parent->GetControl(parent->m_popupControl);
            const std::u16string type = control ? control->m_uiType : std::u16string();
            if (control &&
                ((type.starts_with(u"J") && type != u"JavaApplet") || type == u"URL" || type == u"Mailto"))
                parent->m_pActiveControl = control;
        }
        // Updates go off before the view switches applets, so notifications raised by the switch
        // do not redraw an applet that is closing.
        SetEnableUIUpdate(false);
        if (m_pView) {
            // A parent that is itself a popup is only noted as the applet to activate on load; any
            // other parent, or none, is passed to the view at once.
            if (parent && parent->m_pParentApplet) {
                m_pView->SetActiveAppletOnLoad(parent);
            } else {
                (void)m_pView->SetActiveApplet(parent, false);
            }
        }
    }
    // The parent forgets the popup even if this applet was not the active one. This must follow
    // the block above, which still reads m_popupControl.
    if (parent) {
        parent->m_popupMethod.clear();
        parent->m_popupControl.clear();
    }
    m_pNotifyObj.reset();
    // A business component shared with the parent stays in the business object, since the parent
    // goes on using it. Only one of the popup's own is removed.
    if (m_pBusComp && (!parent || m_pBusComp != parent->m_pBusComp)) {
        if (CKXAxBusObj* busObj = m_pBusComp->GetBusObj()) (void)busObj->RemoveBusComp(m_pBusComp);
    }
    m_pBusComp = nullptr;
    m_pParentApplet = nullptr;
    // The view gives up its ownership here, and self keeps the object alive for the lines that
    // follow. The caller receives it and decides when this applet is destroyed.
    std::unique_ptr<CKXAxApplet> self = m_pView ? m_pView->RemoveApplet(this) : nullptr;
    m_bClosed = true;
    return self;
}

// ----- Object info and notifications -----

void CKXAxApplet::ProcessAppletInfo(CKXAxPropertySet& info) {
    if (info.GetType() != u"ai") {
        KX_ASSERT_FAILED_MSG(u"Wrong property set type in CKXAxApplet::ProcessAppletInfo()!");
        return;
    }
    const std::u16string varName = info.GetValue();
    // The first info fixes the variable name. Later ones must repeat it, and one with a different
    // name is rejected before any of its contents are processed.
    if (m_varName.empty()) {
        m_varName = varName;
    } else if (varName != m_varName) {
        KX_ASSERT_FAILED_MSG(u"Applet variable name changed in CKXAxApplet::ProcessAppletInfo()!");
        return;
    }
    // The applet's own properties are taken in before those of its children.
    ProcessObjectInfo(info);
    for (int i = 0; i < info.GetChildCount(); ++i)
        DoProcessObjectChildPropSet(*info.GetChild(i));
}

void CKXAxApplet::OnBeginRow(const CKXAtlStringArray& args) {
    // The first argument names the applet and the second gives the row; a message for another
    // applet, or one arriving without a sink, is ignored.
    if (args.GetCount() < 2 || args[0] != m_name || !m_pNotifyObj) return;
    int32_t row = -1;
    // The reader accepts -1, but a negative row is then dropped. With a start of 0, "5" moves the
    // start to 5, and a second "5" returns here without marking anything.
    if (!CKXAxUtil::ReadReplyNumber(u"BeginRow", args[1], -1, CKXAxBusComp::kMaxRowNumber, row) || row < 0 ||
        row == m_pNotifyObj->m_worksetStart)
        return;
    m_pNotifyObj->m_worksetStart = row;
    // The start is stored even before the page is ready, but only a ready page is marked for
    // refresh.
    if (IsUIReady()) m_pNotifyObj->m_bDataDirty = true;
}

void CKXAxApplet::UpdateLayoutCacheability(std::u16string_view method) {
    // These two methods change which parts of the applet are shown, so a stored layout would no
    // longer match. Other methods leave the setting as it is.
    if ((method == u"ToggleTo" || method == u"ColumnsDisplayed") && m_pView)
        m_pView->SetLayoutCacheable(false);
}

std::u16string CKXAxApplet::GetActiveMode() {
    if (!m_pBusComp) return {};
    // A record still waiting to be inserted gives "New"; in any other state the answer is "Edit".
    return m_pBusComp->IsInsertPending() ? u"New" : u"Edit";
}

// ----- Browser and timer -----

std::u16string CKXAxApplet::GetUAStr() {
    if (!m_spDoc) return u"User Agent Unknown";
    return DocumentUserAgent(m_spDoc.Get());
}

int CKXAxApplet::GetIEMajorVersion(std::u16string_view userAgent) {
    return CKXAxUtil::GetIEMajorVersion(userAgent);
}

void CKXAxApplet::TimeInvokeMethod(std::u16string_view view, std::u16string_view applet,
                                   std::u16string_view method, std::u16string_view stage) {
    CKXAxApp& app = GetAxApp();
    IAxTimer* timer = app.GetTimer();
    // Timing costs nothing beyond this test unless the hooks are on and a timer exists.
    if (!app.IsPerfHooksEnabled() || !timer) return;
    // The timer can refuse in two ways, by a failed call or by a result of -1 from a successful
    // one, so both are checked.
    int16_t result = 0;
    if (FAILED(timer->TimeInvokeMethod(BSTR(view), BSTR(applet), BSTR(method), BSTR(stage), &result)) ||
        result == -1)
        KX_ASSERT_FAILED_MSG(u"The timer refused the InvokeMethod stage.");
}

void CKXAxApplet::TimePopulateApplet() {
    CKXAxApp& app = GetAxApp();
    IAxTimer* timer = app.GetTimer();
    if (!app.IsPerfHooksEnabled() || !timer) return;
    // Starts at 0 so that a timer that leaves the result unset is not taken for a refusal.
    int16_t result = 0;
    if (FAILED(timer->TimePopulateApplet(BSTR(m_name), BSTR(u"Finished Populate Applet"), &result)) ||
        result == -1)
        KX_ASSERT_FAILED_MSG(u"The timer refused the PopulateApplet stage.");
}

void CKXAxApplet::TimePopupApplet(std::u16string_view applet, std::u16string_view stage) {
    CKXAxApp& app = GetAxApp();
    IAxTimer* timer = app.GetTimer();
    if (!app.IsPerfHooksEnabled() || !timer) return;
    int16_t result = 0;
    if (FAILED(timer->TimePopupApplet(BSTR(applet), BSTR(stage), &result)) || result == -1)
        KX_ASSERT_FAILED_MSG(u"The timer refused the PopupApplet stage.");
}

// ----- Accessors and defaults -----

void CKXAxApplet::SetEnableUIUpdate(bool bEnable) {
    m_bEnableUIUpdate = bEnable;
    // The sink has its own copy of the setting, which its handlers test, so both must change
    // together. The sink may be absent, as it is after Close.
    if (m_pNotifyObj) m_pNotifyObj->m_bEnabled = bEnable;
}

bool CKXAxApplet::IsActiveApplet() const { return m_pView && m_pView->IsActiveApplet(this); }

bool CKXAxApplet::IsActiveAppletOnLoad() const { return m_pView && m_pView->m_pActiveAppletOnLoad == this; }

CKXAxApplet* CKXAxApplet::GetTopParentApplet() {
    // Starts at this applet, so one without a parent returns itself; a popup opened from a popup
    // climbs to the applet beneath both.
    CKXAxApplet* applet = this;
    while (applet->m_pParentApplet)
        applet = applet->m_pParentApplet;
    return applet;
}

bool CKXAxApplet::OnFieldChanged(const std::u16string& field) {
    RefreshFieldControls(field);
    return true;
}

bool CKXAxApplet::ClearPrivateFieldsDirty() {
    // The applet-wide flag spares the walk over the controls when nothing is dirty. The result
    // tells whether there was something to clear, so a second call in a row returns false.
    if (!m_bPrivateFieldsDirty) return false;
    m_bPrivateFieldsDirty = false;
    for (auto& control : m_controlArray) {
        // Not every control has a private field; those without one are skipped.
        if (CKXAxPrivateField* field = GetPrivateField(control->GetName())) field->m_bDirty = false;
    }
    return true;
}

platform::ComPtr<IAxLocale> CKXAxApplet::GetLocaleOrAssert(std::u16string_view message) {
    platform::ComPtr<IAxLocale> locale;
    // A call that succeeds but yields no locale counts as a failure too. Callers still have to
    // test for null, as the assertion does not stop them.
    if (FAILED(GetAxApp().GetLocale(locale.Receive())) || !locale) {
        KX_ASSERT_FAILED_MSG(message);
        return nullptr;
    }
    return locale;
}
