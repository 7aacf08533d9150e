// IObjectSafety: how a control tells its container that it is safe for untrusted script and data, and
// ObjectSafetyImpl, the fixed answer of an object that supports the options `kSupported` and always has
// them enabled.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

struct IObjectSafety : platform::Interface<IUnknown, "{CB5BDC81-93C1-11CF-8F20-00805F2CD064}"> {
    virtual HRESULT GetInterfaceSafetyOptions(const IID& iid, uint32_t* supported, uint32_t* enabled) = 0;
    virtual HRESULT SetInterfaceSafetyOptions(const IID& iid, uint32_t mask, uint32_t enabled) = 0;
};

namespace platform {

template <uint32_t kSupported>
class ObjectSafetyImpl : public IObjectSafety {
public:
    using ImplementedInterface = IObjectSafety;

    HRESULT GetInterfaceSafetyOptions(const IID& /*iid*/, uint32_t* supported, uint32_t* enabled) override {
        if (!supported || !enabled) return E_POINTER;
        *supported = kSupported;
        *enabled = kSupported;
        return S_OK;
    }
    // Options outside the supported ones cannot be enabled.
    HRESULT SetInterfaceSafetyOptions(const IID& /*iid*/, uint32_t mask, uint32_t enabled) override {
        return (mask & enabled & ~kSupported) ? E_FAIL : S_OK;
    }
};

}  // namespace platform
