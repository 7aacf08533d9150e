// The base of a test's listener of a browser's events: an IDispatch with neither names nor type
// information, whose Invoke the listener writes.
//
//     class Listener final : public platform::ComObject<Listener, testsupport::EventSinkStub> {
//         HRESULT Invoke(DISPID dispid, uint16_t, DISPPARAMS& params, VARIANT*) override { ... }
//     };
#pragma once

#include "platform/com/dispatch.h"

namespace testsupport {

class EventSinkStub : public IDispatch {
public:
    using ImplementedInterface = IDispatch;

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetIDsOfNames(std::span<const std::u16string_view>, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
};

}  // namespace testsupport
