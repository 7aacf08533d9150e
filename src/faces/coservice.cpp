/*
 * Turns calls from script and native code into calls on the bound CKXAxService, which Service()
 * looks up anew for each call, so the face keeps no state of its own. Invoking a method is the
 * long path: the script overload converts its input to a property set and calls the native
 * overload, which runs the service and wraps its result in a new COM set. The property methods and
 * the shadow pass straight through after the guards.
 */
#include "faces/coservice.h"

#include "app/axapp.h"
#include "busdata/axservice.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"
#include "foundation/cmcomcro.h"
#include "foundation/copropertyset.h"
#include "platform/com/class_factory.h"

using platform::ToVariantBool;

HRESULT CKXCoService::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoService>(iid, object);
}

// Null when the face is bound to nothing or to an object that is not a service; callers test it
// before use.
CKXAxService* CKXCoService::Service() const { return dynamic_cast<CKXAxService*>(GetAxObject()); }

// ----- IKXService -----

HRESULT CKXCoService::CanInvokeMethod(const BSTR& method, VARIANT_BOOL* canInvoke) {
    CKXAxService* service = Service();
    KX_CHECK_SCOPE_AND_OUT(service, canInvoke);
    *canInvoke = ToVariantBool(service->CanInvokeMethod(method.Text()));
    return S_OK;
}

// A null input counts as an empty set, but a set whose data cannot be reached ends the call with
// E_FAIL before anything is invoked.
HRESULT CKXCoService::InvokeMethod(const BSTR& method, IKXPropertySet* input, IKXPropertySet** output) {
    CKXAxService* service = Service();
    KX_CHECK_SCOPE_AND_OUT(service, output);
    CKXAxPropertySet empty;
    CKXAxPropertySet* arguments = &empty;
    if (input) {
        arguments = CKXCoPropertySet::GetDataFromCOM(input);
        if (!arguments) {
            KX_TRACE(TRACE_ERROR, TRACE_AREA_OM, u"Unable to get property set class\n");
            return E_FAIL;
        }
    }
    CKXAxApp* app = faces::ApplicationOf(*this);
    if (!app) {
        KX_ASSERT_FAILED();
        return E_FAIL;
    }
    // Stays empty when the method is dropped below, so the caller still receives a set.
    CKXAxPropertySet result;
    // While the application is busy the preferences message would come between a request and its reply;
    // the web engine learns of the changed preferences with the next request anyway.
    if (method.Text() != u"UpdatePrefMsg" || !app->IsBusy()) {
        // The scope ends with this block, before the output object is made. The busy test above
        // has to come first, as it asks about work begun before this call.
        faces::BusyScope busy(*app);
        (void)service->InvokeMethod(method.Text(), *arguments, result);
    }
    const HRESULT hr = CKXCoPropertySet::MoveDataIntoNewCOM(result, output);
    if (FAILED(hr)) KX_ASSERT_FAILED();
    return hr;
}

// ----- IKXServiceScript -----

HRESULT CKXCoService::GetFirstProperty(BSTR* name) {
    // GetFirstProperty and GetNextProperty hold no position here; the place in the list is the
    // service's own.
    CKXAxService* service = Service();
    KX_CHECK_SCOPE_AND_OUT(service, name);
    *name = BSTR(service->GetFirstProperty());
    return S_OK;
}

HRESULT CKXCoService::GetNextProperty(BSTR* name) {
    CKXAxService* service = Service();
    KX_CHECK_SCOPE_AND_OUT(service, name);
    *name = BSTR(service->GetNextProperty());
    return S_OK;
}

HRESULT CKXCoService::GetProperty(const BSTR& name, BSTR* value) {
    CKXAxService* service = Service();
    KX_CHECK_SCOPE_AND_OUT(service, value);
    *value = BSTR(service->GetProperty(name.Text()));
    return S_OK;
}

HRESULT CKXCoService::InvokeMethod(const BSTR& method, const VARIANT& input, IKXPropertySetScript** output) {
    platform::ComPtr<IKXPropertySet> set;
    if (const HRESULT hr = faces::ScriptInputSet(input, set); FAILED(hr)) return hr;
    KX_CHECK_SCOPE_AND_OUT(Service(), output);
    // Holds the native overload's reference only until return; the query below gives the caller a
    // reference of its own.
    platform::ComPtr<IKXPropertySet> result;
    if (const HRESULT hr = InvokeMethod(method, set.Get(), result.Receive()); FAILED(hr)) return hr;
    const HRESULT hr = result->QueryInterface(IKXPropertySetScript::kIid, reinterpret_cast<void**>(output));
    if (FAILED(hr)) KX_ASSERT_FAILED();
    return hr;
}

HRESULT CKXCoService::PropertyExists(const BSTR& name, VARIANT_BOOL* exists) {
    CKXAxService* service = Service();
    KX_CHECK_SCOPE_AND_OUT(service, exists);
    *exists = ToVariantBool(service->PropertyExists(name.Text()));
    return S_OK;
}

HRESULT CKXCoService::RemoveProperty(const BSTR& name, VARIANT_BOOL* removed) {
    CKXAxService* service = Service();
    KX_CHECK_SCOPE_AND_OUT(service, removed);
    *removed = ToVariantBool(service->RemoveProperty(name.Text()));
    return S_OK;
}

HRESULT CKXCoService::SetProperty(const BSTR& name, const BSTR& value, VARIANT_BOOL* done) {
    CKXAxService* service = Service();
    KX_CHECK_SCOPE_AND_OUT(service, done);
    *done = ToVariantBool(service->SetProperty(name.Text(), value.Text()));
    return S_OK;
}

HRESULT CKXCoService::get_shadow(IDispatch** shadow) {
    CKXAxService* service = Service();
    KX_CHECK_SCOPE_AND_OUT(service, shadow);
    const HRESULT hr = service->GetShadow(shadow);
    if (FAILED(hr)) KX_ASSERT_FAILED();
    return hr;
}

HRESULT CKXCoService::put_shadow(IDispatch* shadow) {
    CKXAxService* service = Service();
    KX_CHECK_SCOPE(service);
    service->SetShadow(shadow);
    return S_OK;
}
