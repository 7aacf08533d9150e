// CKXCoNavCtrl: the callback face of a logical navigation control (CKXAxNavCtrl), whose native control is
// one of the page's navigation controls. Every event of that control goes to the logical control through
// IAxControlEventReceiver and the application's event gate. The face has no script interface of its own;
// it is made by its client object, or through its class object (then detached).
#pragma once

#include <cstdint>

#include "app/coobjectbase.h"
#include "faces/cofacerules.h"
#include "foundation/typelib/ikxcontrolui.h"

class CKXCoNavCtrl final : public ScriptFace<CKXCoNavCtrl, IKXControlUI, faces::FaceObjectSafety> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    // ----- IKXControlUI -----
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* proceed) override;
    // Answers S_OK and writes nothing.
    HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted) override;

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoNavCtrl() = default;
    ~CKXCoNavCtrl() override = default;
};
