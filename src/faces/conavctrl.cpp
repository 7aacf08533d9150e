/*
 * Sends each event of the native control, its arguments unchanged, to faces::ForwardToReceiver,
 * whose result is the answer; formatting a string succeeds without touching the output variant.
 */
#include "faces/conavctrl.h"

#include "platform/com/class_factory.h"

HRESULT CKXCoNavCtrl::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoNavCtrl>(iid, object);
}

HRESULT CKXCoNavCtrl::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                                     VARIANT_BOOL* proceed) {
    return faces::ForwardToReceiver(*this, event, data, callbackId, proceed);
}

HRESULT CKXCoNavCtrl::StringToFormatted(const VARIANT& /*data*/, VARIANT* /*formatted*/) { return S_OK; }
