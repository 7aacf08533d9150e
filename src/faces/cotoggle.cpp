/*
 * Hands every event of the native control on through faces::ForwardToReceiver and returns its
 * result as it comes, while StringToFormatted reports success and leaves both of its arguments
 * alone.
 */
#include "faces/cotoggle.h"

#include "platform/com/class_factory.h"

HRESULT CKXCoToggle::CreateInstance(const IID& iid, void** object) {
    return platform::CreateInstance<CKXCoToggle>(iid, object);
}

HRESULT CKXCoToggle::OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                                    VARIANT_BOOL* proceed) {
    return faces::ForwardToReceiver(*this, event, data, callbackId, proceed);
}

HRESULT CKXCoToggle::StringToFormatted(const VARIANT& /*data*/, VARIANT* /*formatted*/) { return S_OK; }
