// CKXCoPDQ: the callback face of the predefined-query object (CKXAxPDQ), whose native control is a field
// control shown as a select box. Only a change of the selection reaches the object (IAxPDQControlOwner),
// through the application's event gate; every other event is answered yes. The face has no script
// interface of its own; it is made by its client object, or through its class object (then detached).
#pragma once

#include <cstdint>

#include "app/coobjectbase.h"
#include "faces/cofacerules.h"
#include "foundation/typelib/ikxcontrolui.h"

class CKXCoPDQ final : public ScriptFace<CKXCoPDQ, IKXControlUI, faces::FaceObjectSafety> {
public:
    static HRESULT CreateInstance(const IID& iid, void** object);

    // ----- IKXControlUI -----
    // A null answer pointer is E_INVALIDARG.
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* proceed) override;
    // Answers S_OK and writes nothing.
    HRESULT StringToFormatted(const VARIANT& data, VARIANT* formatted) override;

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoPDQ() = default;
    ~CKXCoPDQ() override = default;
};
