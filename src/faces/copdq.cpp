/*
 * Answers a control event through a proceed flag that starts as no; once the gate opens it becomes
 * yes, unless the object refuses a changed selection, and the gate is closed with that same flag.
 */
#include "faces/copdq.h"

#include "app/iaxcontrolowner.h"
#include "foundation/ccf/ccfdbgp.h"
#include "foundation/cmcomcro.h"

HRESULT CKXCoPDQ::OnControlEvent(EVENTTYPE event, const VARIANT& /*data*/, int16_t /*callbackId*/,
                                 VARIANT_BOOL* proceed) {
    if (!proceed) {
        KX_ASSERT_FAILED();
        return E_INVALIDARG;
    }
    *proceed = VARIANT_FALSE;
    CKXAxObjectBase* object = GetAxObject();
    KX_CHECK_SCOPE(object);
    auto* owner = dynamic_cast<IAxPDQControlOwner*>(object);
    if (!owner) return E_NOTIMPL;
    faces::EventScope gate(faces::ApplicationOf(*this), object);
    // A gate that stays shut leaves the answer at no, yet the call succeeds.
    if (!gate.IsOpen()) return S_OK;
    const bool succeeded = event != EVENT_ONLBSELECT || owner->OnControlEvent();
    *proceed = platform::ToVariantBool(succeeded);
    gate.End(succeeded);
    return S_OK;
}
