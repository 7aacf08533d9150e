/*
 * Answers script calls on a business object by handing them to the client object behind the face
 * and returning the components it finds as script faces. The face keeps no enumeration position of
 * its own.
 */
#include "faces/cobusobj.h"

#include "busdata/axbuscomp.h"
#include "busdata/axbusobj.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/cmcomcro.h"
#include "platform/com/class_factory.h"

HRESULT CKXCoBusObj::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoBusObj>(iid, object);
}

CKXAxBusObj* CKXCoBusObj::BusObj() const { return dynamic_cast<CKXAxBusObj*>(GetAxObject()); }

HRESULT CKXCoBusObj::EnumBusComps(VARIANT_BOOL first, IDispatch** busComp) {
    CKXAxBusObj* busObj = BusObj();
    KX_CHECK_SCOPE_AND_OUT(busObj, busComp);
    CKXAxBusComp* next = nullptr;
    // S_FALSE counts as success under SUCCEEDED, so a caller looping over components must test for
    // it or for the null pointer.
    if (!busObj->EnumBusComps(faces::IsTrue(first), next) || !next) return S_FALSE;
    return faces::FaceOf(next, busComp);
}

HRESULT CKXCoBusObj::GetBusCompByName(const BSTR& name, IDispatch** busComp) {
    CKXAxBusObj* busObj = BusObj();
    KX_CHECK_SCOPE_AND_OUT(busObj, busComp);
    CKXAxBusComp* found = nullptr;
    // A miss is no error here, unlike the S_FALSE that ends an enumeration.
    if (!busObj->GetBusCompByName(name.Text(), found)) return S_OK;
    return faces::FaceOf(found, busComp);
}

HRESULT CKXCoBusObj::get_shadow(IDispatch** shadow) {
    CKXAxBusObj* busObj = BusObj();
    KX_CHECK_SCOPE_AND_OUT(busObj, shadow);
    const HRESULT hr = busObj->GetShadow(shadow);
    if (FAILED(hr)) KX_ASSERT_FAILED();
    return hr;
}

HRESULT CKXCoBusObj::put_shadow(IDispatch* shadow) {
    CKXAxBusObj* busObj = BusObj();
    KX_CHECK_SCOPE(busObj);
    busObj->SetShadow(shadow);
    return S_OK;
}
