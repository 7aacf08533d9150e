// ISupportErrorInfo: the query by which a caller learns whether an object's interface can describe its
// failures in rich error information. Objects answer S_OK for the interfaces that can, E_FAIL for others.
#pragma once

#include "platform/com/unknown.h"

struct ISupportErrorInfo : platform::Interface<IUnknown, "{DF0B3D60-548F-101B-8E65-08002B2BF9B0}"> {
    virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;
};
