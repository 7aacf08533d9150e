// CKXCoPDQ: the callback face of the predefined-query object (CKXAxPDQ), whose native control is a field
// control shown as a select box. Only a change of the selection reaches the object (IAxPDQControlOwner),
// through the application's event gate; every other event is answered yes.
#pragma once

#include <cstdint>

#include "faces/cocallbackface.h"

class CKXCoPDQ final : public CKXCoCallbackFace<CKXCoPDQ> {
public:
    // A null answer pointer is E_INVALIDARG.
    HRESULT OnControlEvent(EVENTTYPE event, const VARIANT& data, int16_t callbackId,
                           VARIANT_BOOL* proceed) override;

private:
    template <typename T, typename... Args>
    friend HRESULT platform::CreateComObject(platform::ComPtr<T>* object, Args&&... args);

    CKXCoPDQ() = default;
    ~CKXCoPDQ() override = default;
};
