// The argument checks that every COM method of the client starts with, in this order: a script face whose
// client object is gone reports "Wrapper object is out of scope\n" and answers OLE_E_CANT_BINDTOSOURCE; a
// null out-pointer is reported and answers E_POINTER; otherwise each out value is cleared (the null BSTR,
// VT_EMPTY, VARIANT_FALSE, 0, a null interface) before the method does its work. The reports carry this
// header's path and line, not the caller's, as they always have.
//
//     HRESULT CKXCoView::GetName(BSTR* name) {
//         KX_CHECK_SCOPE_AND_OUT(GetAxObject(), name);
//         *name = BSTR(GetAxObject()->GetName());
//         return S_OK;
//     }
#pragma once

#include "foundation/ccf/ccfdbgp.h"
#include "platform/base/hresult.h"

// S_OK while the face is bound to its client object.
inline HRESULT KXCheckInScope(const void* clientObject) {
    if (clientObject) return S_OK;
    ccf::AssertFailedMsg(__FILE__, __LINE__, u"Wrapper object is out of scope\n");
    return OLE_E_CANT_BINDTOSOURCE;
}

// E_POINTER (reported) for a null out-pointer; otherwise clears the out value and answers S_OK.
template <typename T>
HRESULT KXCheckOutPointer(T* out) {
    if (!out) {
        ccf::AssertFailed(__FILE__, __LINE__);
        return E_POINTER;
    }
    *out = T{};
    return S_OK;
}

#define KX_RETURN_IF_FAILED_(check)                                              \
    do {                                                                         \
        if (const HRESULT kxCheck_ = (check); FAILED(kxCheck_)) return kxCheck_; \
    } while (0)

// Returns OLE_E_CANT_BINDTOSOURCE from the calling method when `clientObject` is null.
#define KX_CHECK_SCOPE(clientObject) KX_RETURN_IF_FAILED_(KXCheckInScope(clientObject))
// Returns E_POINTER from the calling method when `out` is null; clears *out otherwise.
#define KX_CHECK_OUT(out) KX_RETURN_IF_FAILED_(KXCheckOutPointer(out))
// Both, the scope first.
#define KX_CHECK_SCOPE_AND_OUT(clientObject, out)           \
    do {                                                    \
        KX_RETURN_IF_FAILED_(KXCheckInScope(clientObject)); \
        KX_RETURN_IF_FAILED_(KXCheckOutPointer(out));       \
    } while (0)
