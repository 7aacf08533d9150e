// CKXCoCallbackFace: the face of a client object that owns a native control but has no script interface of
// its own (the navigation control, the predefined-query object, the applet toggle). Its one published
// interface, IKXControlUI, is the callback the object registers with its control; every event goes to the
// object's IAxControlEventReceiver through the application's event gate. A face made through its class
// object is detached from the start.
#pragma once

#include <cstdint>

#include "app/coobjectbase.h"
#include "faces/cofacerules.h"
#include "foundation/typelib/ikxcontrolui.h"
#include "platform/com/class_factory.h"

template <typename Derived>
class CKXCoCallbackFace : public ScriptFace<Derived, IKXControlUI, faces::FaceObjectSafety> {
public:
    // The class's creator: a face bound to nothing.
    static HRESULT CreateInstance(const IID& iid, void** object) {
        return platform::CreateInstance<Derived>(iid, object);
    }

    // ----- IKXControlUI -----
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* proceed) override {
        return faces::ForwardToReceiver(*this, event, data, callbackId, proceed);
    }
    // Answers S_OK and writes nothing.
    HRESULT StringToFormatted(const VARIANT& /*data*/, VARIANT* /*formatted*/) override { return S_OK; }
};
