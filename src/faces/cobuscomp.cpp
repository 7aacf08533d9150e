/*
 * Answers COM calls on a business component by finding the client object behind the face and
 * handing the call on, converting strings and flags on the way. A method that needs the component
 * looks it up anew and checks it before use, since a face can exist without one. The script and
 * IDispatch forms of InvokeMethod only turn their input into a property set interface and end in
 * the typed form, which does the work. When the component refuses a write, the HRESULT is still
 * S_OK and only the returned flag tells.
 */
#include "faces/cobuscomp.h"

#include <string>

#include "busdata/axbuscomp.h"
#include "busdata/axbusobj.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/cmcomcro.h"
#include "foundation/copropertyset.h"
#include "platform/com/class_factory.h"

using platform::ToVariantBool;

HRESULT CKXCoBusComp::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoBusComp>(iid, object);
}

// Null when the face is bound to no object or to one of another class, so callers check the result
// before they use it.
CKXAxBusComp* CKXCoBusComp::BusComp() const { return dynamic_cast<CKXAxBusComp*>(GetAxObject()); }

// ----- IKXBusComp -----

HRESULT CKXCoBusComp::IsInQueryState(VARIANT_BOOL* inQuery) {
    CKXAxBusComp* busComp = BusComp();
    KX_CHECK_SCOPE_AND_OUT(busComp, inQuery);
    *inQuery = ToVariantBool(busComp->IsInQueryState());
    return S_OK;
}

HRESULT CKXCoBusComp::InvokeMethod(const BSTR& method, IKXPropertySet* input, VARIANT_BOOL* succeeded) {
    // The input is copied before the component is looked up, so an unreadable property set is
    // reported first, even on a face without a component. A null input gives an empty set and the
    // method still runs.
    CKXAxPropertySet arguments;
    if (const HRESULT hr = faces::CopyInputSet(input, arguments); FAILED(hr)) return hr;
    CKXAxBusComp* busComp = BusComp();
    KX_CHECK_SCOPE_AND_OUT(busComp, succeeded);
    bool ok = false;
    {
        // The inner block bounds the busy state: the destructor clears it as soon as the component
        // returns, also when the call throws, and before the result is stored.
        faces::BusyScope busy(busComp->GetAxApp());
        ok = busComp->InvokeMethod(method.Text(), arguments);
    }
    *succeeded = ToVariantBool(ok);
    return S_OK;
}

HRESULT CKXCoBusComp::InvokeMethodDisp(const BSTR& method, IDispatch* input, VARIANT_BOOL* succeeded) {
    if (!input) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    // The query result is dropped on purpose: for an object that is no property set the pointer
    // stays null, which the typed form takes as empty input.
    platform::ComPtr<IKXPropertySet> set;
    (void)platform::QueryInterfaceTo(input, &set);
    return InvokeMethod(method, set.Get(), succeeded);
}

// ----- IKXBusCompScript -----

HRESULT CKXCoBusComp::GetBusObj(IDispatch** busObj) {
    CKXAxBusComp* busComp = BusComp();
    KX_CHECK_SCOPE_AND_OUT(busComp, busObj);
    return faces::FaceOf(busComp->GetBusObj(), busObj);
}

HRESULT CKXCoBusComp::GetFieldSearchSpec(const BSTR& field, BSTR* searchSpec) {
    CKXAxBusComp* busComp = BusComp();
    KX_CHECK_SCOPE_AND_OUT(busComp, searchSpec);
    // The component's own result is discarded, so if it writes nothing the caller gets an empty
    // string with S_OK.
    std::u16string text;
    (void)busComp->GetFieldSearchSpec(field.Text(), text);
    *searchSpec = BSTR(text);
    return S_OK;
}

HRESULT CKXCoBusComp::GetFieldValue(const BSTR& field, BSTR* value) {
    CKXAxBusComp* busComp = BusComp();
    KX_CHECK_SCOPE_AND_OUT(busComp, value);
    *value = BSTR(busComp->GetFieldValue(field.Text()));
    return S_OK;
}

HRESULT CKXCoBusComp::GetFormattedValue(const BSTR& field, const BSTR& format, BSTR* value) {
    CKXAxBusComp* busComp = BusComp();
    KX_CHECK_SCOPE_AND_OUT(busComp, value);
    std::u16string text;
    (void)busComp->GetFormattedValue(field.Text(), format.Text(), text);
    *value = BSTR(text);
    return S_OK;
}

HRESULT CKXCoBusComp::GetSearchSpec(BSTR* searchSpec) {
    CKXAxBusComp* busComp = BusComp();
    KX_CHECK_SCOPE_AND_OUT(busComp, searchSpec);
    *searchSpec = BSTR(busComp->GetSearchSpec());
    return S_OK;
}

HRESULT CKXCoBusComp::InvokeMethod(const BSTR& method, const VARIANT& input, VARIANT_BOOL* succeeded) {
    // Stricter than InvokeMethodDisp: an object that is no property set ends the call with the
    // query's error, while an empty or null variant goes on as a null set.
    platform::ComPtr<IKXPropertySet> set;
    if (const HRESULT hr = faces::ScriptInputSet(input, set); FAILED(hr)) return hr;
    return InvokeMethod(method, set.Get(), succeeded);
}

HRESULT CKXCoBusComp::SetFieldValue(const BSTR& field, const BSTR& value, VARIANT_BOOL* done) {
    CKXAxBusComp* busComp = BusComp();
    KX_CHECK_SCOPE_AND_OUT(busComp, done);
    *done = ToVariantBool(busComp->SetFieldValue(field.Text(), value.Text()));
    return S_OK;
}

HRESULT CKXCoBusComp::SetFormattedValue(const BSTR& field, const BSTR& value, const BSTR& format,
                                        VARIANT_BOOL* done) {
    CKXAxBusComp* busComp = BusComp();
    KX_CHECK_SCOPE_AND_OUT(busComp, done);
    *done = ToVariantBool(busComp->SetFormattedValue(field.Text(), value.Text(), format.Text()));
    return S_OK;
}

HRESULT CKXCoBusComp::WriteRecord(VARIANT_BOOL* done) {
    CKXAxBusComp* busComp = BusComp();
    KX_CHECK_SCOPE_AND_OUT(busComp, done);
    *done = ToVariantBool(busComp->WriteRecord());
    return S_OK;
}

HRESULT CKXCoBusComp::get_shadow(IDispatch** shadow) {
    CKXAxBusComp* busComp = BusComp();
    KX_CHECK_SCOPE_AND_OUT(busComp, shadow);
    const HRESULT hr = busComp->GetShadow(shadow);
    if (FAILED(hr)) KX_ASSERT_FAILED();
    return hr;
}

HRESULT CKXCoBusComp::put_shadow(const VARIANT& shadow) {
    CKXAxBusComp* busComp = BusComp();
    KX_CHECK_SCOPE(busComp);
    platform::ComPtr<IDispatch> object;
    // A wrong argument type returns here, before SetShadow, so the present shadow stays untouched.
    // A null variant passes and hands a null object to the component.
    if (const HRESULT hr = faces::ShadowArgument(shadow, object); FAILED(hr)) return hr;
    busComp->SetShadow(object.Get());
    return S_OK;
}
