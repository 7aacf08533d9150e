/*
 * Connects script, native code and the field control to an applet control. Property calls look up
 * the control behind the face, check it and convert strings and flags on the way. Events take a
 * longer path: they also need the application, are dropped for a closed popup applet, and reach
 * the control only through the event gate.
 */
#include "faces/cocontrol.h"

#include <string>

#include "app/axapp.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/cmcomcro.h"
#include "platform/com/class_factory.h"
#include "views/axapplet.h"
#include "views/axcontrol.h"

using platform::ToVariantBool;

HRESULT CKXCoControl::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoControl>(iid, object);
}

// Null for a face bound to nothing or to an object of another class; the callers check for that.
CKXAxControl* CKXCoControl::Control() const { return dynamic_cast<CKXAxControl*>(GetAxObject()); }

// ----- IKXControl -----

HRESULT CKXCoControl::GetFieldName(BSTR* field) {
    CKXAxControl* control = Control();
    KX_CHECK_SCOPE_AND_OUT(control, field);
    *field = BSTR(control->m_fieldName);
    return S_OK;
}

HRESULT CKXCoControl::GetSelText(BSTR* text) {
    CKXAxControl* control = Control();
    KX_CHECK_SCOPE_AND_OUT(control, text);
    *text = BSTR(control->GetSelText());
    return S_OK;
}

// ----- IKXControlUI -----

HRESULT CKXCoControl::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                                     VARIANT_BOOL* proceed) {
    KX_CHECK_OUT(proceed);
    CKXAxControl* control = Control();
    KX_CHECK_SCOPE(control);
    CKXAxApp* app = faces::ApplicationOf(*this);
    // This test comes before the gate so that an event arriving late from a closed popup never
    // starts processing. A face with no application ends here too, with S_OK and the answer left
    // as the check at the top set it.
    if (!app || app->IsClosedPopupApplet(control->m_pApplet)) return S_OK;
    // The handler call is wrapped in a lambda so that the gate can run it inside its own bracket
    // instead of receiving a finished result.
    return faces::ForwardControlEvent(
        app, control, proceed, [&] { return control->OnControlEvent(event, data, callbackId, proceed); });
}

HRESULT CKXCoControl::StringToFormatted(const VARIANT& data, VARIANT* formatted) {
    return CKXAxControl::StringToFormatted(data, formatted);
}

// ----- IKXControlScript -----

HRESULT CKXCoControl::GetLabelProperty(const BSTR& name, BSTR* value) {
    CKXAxControl* control = Control();
    KX_CHECK_SCOPE_AND_OUT(control, value);
    *value = BSTR(control->GetLabelProperty(name.Text()));
    return S_OK;
}

HRESULT CKXCoControl::GetProperty(const BSTR& name, BSTR* value) {
    CKXAxControl* control = Control();
    KX_CHECK_SCOPE_AND_OUT(control, value);
    // Whether the control knew the property is not passed on: an unknown name and an empty value
    // can look alike to the caller, whereas SetProperty does return its flag.
    std::u16string text;
    (void)control->GetProperty(name.Text(), text);
    *value = BSTR(text);
    return S_OK;
}

HRESULT CKXCoControl::SetLabelProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* done) {
    CKXAxControl* control = Control();
    KX_CHECK_SCOPE_AND_OUT(control, done);
    *done = ToVariantBool(control->SetLabelProperty(name.Text(), value.Text()));
    return S_OK;
}

HRESULT CKXCoControl::SetProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* done) {
    CKXAxControl* control = Control();
    KX_CHECK_SCOPE_AND_OUT(control, done);
    *done = ToVariantBool(control->SetProperty(name.Text(), value.Text()));
    return S_OK;
}
