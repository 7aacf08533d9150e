/*
 * Hands the hosted browser a constant download-control value through a COM property getter, and
 * builds the object behind it in a static creation method.
 */
#include "fieldctrl/cortcambientprop.h"

#include "foundation/axconsttables.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/clccftrc.h"

HRESULT CKXCoRTCAmbientProp::get_AmbientDLControl(int32_t* flags) {
    if (!flags) {
        KX_ASSERT_FAILED();
        return E_POINTER;
    }
    *flags = kDownloadControl;
    return S_OK;
}

HRESULT CKXCoRTCAmbientProp::FinalConstruct() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, RTCAmbientPropTraceTexts[0]);
    return S_OK;
}

void CKXCoRTCAmbientProp::FinalRelease() {
    KX_TRACE(TRACE_INFO, TRACE_AREA_UICOMP, RTCAmbientPropTraceTexts[1]);
}

HRESULT CKXCoRTCAmbientProp::CreateInstance(const IID& iid, void** object) {
    platform::ComPtr<CKXCoRTCAmbientProp> created;
    // The local pointer holds its own reference, so the new object goes away on return if
    // QueryInterface refuses the interface.
    if (const HRESULT hr = platform::CreateComObject(&created); FAILED(hr)) return hr;
    return created->QueryInterface(iid, object);
}
