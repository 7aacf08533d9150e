// IEnumVARIANT: the enumerator of a collection of VARIANTs, as a script array answers it for DISPID_NEWENUM.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

struct IEnumVARIANT : platform::Interface<IUnknown, "{00020404-0000-0000-C000-000000000046}"> {
    // Copies up to `count` items into `items`; S_FALSE when fewer were left. `fetched` may be null.
    virtual HRESULT Next(uint32_t count, VARIANT* items, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
};

namespace platform {

// An enumerator over a copy of `items`, from the first.
ComPtr<IEnumVARIANT> MakeEnumVariant(std::vector<VARIANT> items);

}  // namespace platform
